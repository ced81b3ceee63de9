// Helpers of the wizard tests: the demo's string tables read from their XML
// sources (the texts the wizard must show), the GUI driver run on a script,
// the font links a language needs on the screenshots, and the processes
// behind windows.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "util/ScopedHandle.h"
#include "win_test_util.h"

namespace wizardtest {

using corvane::wintest::FromArgument;
using corvane::wintest::ReadFileBytes;
using corvane::wintest::TempPath;
using corvane::wintest::WriteFileBytes;

inline std::wstring Utf8ToWide(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
  return out;
}

inline std::string WideToUtf8(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

// A text as the driver prints it: CR, LF and tab as \r \n \t.
inline std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r')
      out += L"\\r";
    else if (c == L'\n')
      out += L"\\n";
    else if (c == L'\t')
      out += L"\\t";
    else
      out += c;
  }
  return out;
}

// A script word in quotation marks (blanks kept, a mark doubled).
inline std::wstring Quoted(const std::wstring& text) {
  std::wstring out = L"\"";
  for (wchar_t c : text) out += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
  return out + L"\"";
}

// One language of the demo product: its LANGID, the suffix of its table
// (demo/tables/InstallConfig_<suffix>.xml) and a Unix locale whose system
// default language it is under Wine.
struct Language {
  LANGID id;
  const wchar_t* suffix;
  const wchar_t* locale;
};

inline const std::vector<Language>& Languages() {
  static const std::vector<Language> languages = {
      {2052, L"CN", L"zh_CN.UTF-8"}, {1028, L"TC", L"zh_TW.UTF-8"}, {1033, L"EN", L"en_US.UTF-8"},
      {1049, L"RU", L"ru_RU.UTF-8"}, {1036, L"FR", L"fr_FR.UTF-8"}, {1041, L"JP", L"ja_JP.UTF-8"},
      {1042, L"KR", L"ko_KR.UTF-8"}, {1025, L"AR", L"ar_SA.UTF-8"}, {1057, L"ID", L"id_ID.UTF-8"},
      {1045, L"PL", L"pl_PL.UTF-8"}, {1054, L"TH", L"th_TH.UTF-8"}, {1031, L"DE", L"de_DE.UTF-8"},
      {1087, L"KZ", L"kk_KZ.UTF-8"}, {1043, L"NL", L"nl_NL.UTF-8"}};
  return languages;
}

inline const Language* FindLanguage(LANGID id) {
  for (const Language& language : Languages())
    if (language.id == id) return &language;
  return nullptr;
}

// The texts of one string table as the wizard shows them: "$(Name)"
// replaced from the PropertyTable (repeatedly), backslash-n as CR LF, the
// XML entities decoded. Read from the UTF-8 source, independently of the
// installer's XML layer.
class TableTexts {
 public:
  bool Load(const std::wstring& path) {
    text_ = ReadFileBytes(path);
    return Section("UIStringTable", ui_) && Section("PropertyTable", properties_);
  }

  std::wstring Get(const std::string& key) const {
    std::string value = Element(ui_, key);
    for (int round = 0; round < 32; ++round) {
      size_t open = value.find("$(");
      if (open == std::string::npos) break;
      size_t close = value.find(')', open);
      if (close == std::string::npos) break;
      value.replace(open, close + 1 - open, Element(properties_, value.substr(open + 2, close - open - 2)));
    }
    for (size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 2))
      value.replace(at, 2, "\r\n");
    return Utf8ToWide(Decode(value));
  }

 private:
  bool Section(const std::string& name, std::string& out) const {
    size_t begin = text_.find("<" + name + ">");
    size_t end = text_.find("</" + name + ">");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return false;
    out = text_.substr(begin, end - begin);
    return true;
  }
  static std::string Element(const std::string& section, const std::string& key) {
    size_t begin = section.find("<" + key + ">");
    if (begin == std::string::npos) return "<missing " + key + ">";
    begin += key.size() + 2;
    size_t end = section.find("</" + key + ">", begin);
    return end == std::string::npos ? "<missing " + key + ">" : section.substr(begin, end - begin);
  }
  static std::string Decode(std::string value) {
    static const char* const entities[][2] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& entity : entities)
      for (size_t at = value.find(entity[0]); at != std::string::npos; at = value.find(entity[0], at + 1))
        value.replace(at, std::string(entity[0]).size(), entity[1]);
    return value;
  }

  std::string text_, ui_, properties_;
};

inline std::wstring TablePath(const Language& language) {
  return FromArgument(CORVANE_DEMO_TABLES) + L"\\InstallConfig_" + language.suffix + L".xml";
}

// What the GUI driver printed for a script: one entry per answer line (as
// printed, with \r \n escapes), and its exit code.
struct DriverRun {
  long code = -1;
  std::vector<std::wstring> lines;
  std::wstring Line(size_t i) const { return i < lines.size() ? lines[i] : L"<no line " + std::to_wstring(i) + L">"; }
};

// Runs GuiDriver.exe on `script` (one command a line) and waits for it.
inline DriverRun Drive(const std::wstring& script, DWORD milliseconds = 900000) {
  const std::wstring file = TempPath(L"corvane-wizard-gui.txt");
  const std::wstring printed = TempPath(L"corvane-wizard-gui.out");
  DriverRun run;
  if (!WriteFileBytes(file, WideToUtf8(script))) return run;
  {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    corvane::ScopedFileHandle out(
        CreateFileW(printed.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr));
    corvane::wintest::Child driver;
    if (!out || !driver.Start(FromArgument(CORVANE_GUI_DRIVER), L"run \"" + file + L"\"", out.Get())) return run;
    run.code = driver.Wait(milliseconds);
  }
  for (const std::string& line : corvane::wintest::Lines(ReadFileBytes(printed))) run.lines.push_back(Utf8ToWide(line));
  DeleteFileW(file.c_str());
  DeleteFileW(printed.c_str());
  return run;
}

// Runs `drive` on a thread of its own while this thread runs `dialog`
// modally (a dialog of this process answers the driver only while its
// thread pumps messages); returns DoModal's result once both are done.
template <typename Dialog, typename Drive>
INT_PTR RunModalWhile(Dialog& dialog, Drive drive) {
  std::thread driver(drive);
  INT_PTR result = dialog.DoModal();
  driver.join();
  return result;
}

// "X Y WIDTH HEIGHT" as the driver's rect and workarea print them.
inline RECT ParseRect(const std::wstring& text) {
  long x = 0, y = 0, w = 0, h = 0;
  if (swscanf(text.c_str(), L"%ld %ld %ld %ld", &x, &y, &w, &h) != 4) return RECT{-1, -1, -1, -1};
  return RECT{x, y, x + w, y + h};
}

// Whether `window` lies in the middle of `work` (to a pixel, for odd sizes).
inline bool CentredIn(const RECT& window, const RECT& work) {
  const long dx = (window.left - work.left) - (work.right - window.right);
  const long dy = (window.top - work.top) - (work.bottom - window.bottom);
  return window.right > window.left && window.bottom > window.top && dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
}

inline std::string Describe(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

// Start-up asks for the language first (LangSwitch = 1 in the demo
// tables): the dialog opens in the system's language, and OK keeps it.
// Answers: the dialog's handle and title.
inline DriverRun AcceptLanguageDialog() { return Drive(L"find class=#32770 timeout=120\ntext\nclick 1\ngone timeout=30\n"); }

inline HWND ParseWindow(const std::wstring& handle) {
  return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(wcstoull(handle.c_str(), nullptr, 16)));
}

inline std::wstring HandleText(HWND window) {
  wchar_t text[32];
  swprintf(text, 32, L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
  return text;
}

// The process that owns `window`, opened to wait for it and read its exit code.
inline corvane::ScopedHandle OpenWindowProcess(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return corvane::ScopedHandle(pid ? OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid) : nullptr);
}

// The exit code of `process`, or -1 when it does not end in time.
inline long WaitExit(HANDLE process, DWORD milliseconds) {
  if (!process || WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<long>(code);
}

// The first entry of the font links behind the dialog faces, in both
// registry views (a 32-bit program reads the 32-bit one). This Wine takes
// only the first entry of a link list: WenQuanYi covers Chinese, Japanese,
// Korean, Cyrillic and Latin (and Arabic through Wine's Tahoma); Thai needs
// FreeSerif.
inline bool SetDialogFontLink(LANGID language) {
  const std::wstring link = language == 1054 ? L"FreeSerif.ttf,FreeSerif" : L"wqy-microhei.ttc,WenQuanYi Micro Hei";
  std::wstring value = link + L'\0' + L'\0';
  bool ok = true;
  for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\FontLink\\SystemLink",
                        0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
      ok = false;
      continue;
    }
    for (const wchar_t* face : {L"Tahoma", L"MS Shell Dlg", L"MS Shell Dlg 2", L"Microsoft Sans Serif", L"Segoe UI",
                                L"Arial", L"FreeSerif", L"SimSun"})
      ok = RegSetValueExW(key, face, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(value.data()),
                          static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS && ok;
    RegCloseKey(key);
  }
  return ok;
}

// Copies the installer to `path` (its folders made first).
inline bool CopyInstaller(const std::wstring& path) {
  for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  return CopyFileW(FromArgument(CORVANE_INSTALLER).c_str(), path.c_str(), FALSE) != FALSE;
}

inline std::wstring ArtifactDir(const std::wstring& leaf) { return FromArgument(CORVANE_WIZARD_ARTIFACTS) + L"\\" + leaf; }

// The extent of the pixels of `colour` inside `area` (screen coordinates),
// read from the screen: left, top, right, bottom relative to the area (right
// and bottom exclusive); all 0 when there is none.
inline RECT ColourExtent(const RECT& area, COLORREF colour) {
  RECT extent = {0, 0, 0, 0};
  const int width = area.right - area.left, height = area.bottom - area.top;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && width > 0 && height > 0) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    bool any = false;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        DWORD p = pixels[y * width + x];
        COLORREF rgb = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
        if (rgb != colour) continue;
        if (!any) extent = {x, y, x + 1, y + 1};
        any = true;
        extent.left = std::min<LONG>(extent.left, x);
        extent.top = std::min<LONG>(extent.top, y);
        extent.right = std::max<LONG>(extent.right, x + 1);
        extent.bottom = std::max<LONG>(extent.bottom, y + 1);
      }
    SelectObject(memory, previous);
  }
  if (bitmap) DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return extent;
}

}  // namespace wizardtest
