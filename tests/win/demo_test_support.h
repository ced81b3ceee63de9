// Shared helpers of the demo package tests: where the assembled package
// folder is, text conversions, and small owners for registry keys and
// process runs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "util/ScopedHandle.h"

namespace demo_test {

// Every key of "UIStringTable" that some part of the installer reads.
inline const char* const kUiKeys[] = {
    "IDS_PRODUCT_CODE", "IDS_MAIN_UI_INSTALL_TITLE", "IDS_MAIN_UI_UNINSTALL_TITLE", "IDS_HIGHER_VERSION_INSTALLED",
    "IDS_EQUAL_VERSION_INSTALLED", "IDS_INSTANCE_EXISTED", "IDS_CSP_NAME", "IDS_INSTALL_PROGRAM_ROOT_PATH",
    "IDS_INSTALL_PROGRAM_SHARE_PATH", "IDS_PRODUCT_NAME", "IDS_PUBLISHER", "IDS_ICON",
    "IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", "IDS_SHORT_CUT_PATH", "IDS_SHORT_CUT_PATH_2", "IDS_SHORT_CUT_PATH_V1",
    "IDS_SHORT_CUT_PATH_V1_2", "IDS_SHORT_CUT_MANAGER_TOOL", "IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL",
    "IDS_SHORT_CUT_EBANK_PAGE", "IDS_SHORT_CUT_EBANK_PAGE_V1", "IDS_SHORT_CUT_UNINSTALL", "IDS_SHORT_CUT_HELP_DOC",
    "IDS_SHORT_CUT_TARGET_PATH_HELP_DOC", "IDS_AUTO_RUN_COMPATIBLE", "IDS_AUTO_RUN_NAME_MAN_TOOL",
    "IDS_PATH_MANAGER_TOOL", "IDS_PATH_FAKE_BACK_STAGE", "IDS_URL", "IDS_PATH_UI", "IDS_KILL_PROCESS_TITLE",
    "IDS_KILL_PROCESS_TIP", "IDS_KILL_PROCESS_COL_PID", "IDS_KILL_PROCESS_COL_NAME", "IDS_KILL_PROCESS_OK",
    "IDS_KILL_PROCESS_CANCEL", "IDS_OLD_PRODUCT_CODE", "IDS_MAX_OLD_PRODUCT_VERSION", "IDS_MIN_PRODUCT_WDC_VERSION",
    "IDS_INSTALL", "IDS_UNINSTALL", "IDS_CANCEL", "IDS_FINISH", "IDS_WELCOME", "IDS_WELCOME_UNINSTALL",
    "IDS_NEED_ADMIN", "IDS_TIP_INSTALLING_PRODUCT", "IDS_TIP_UNINSTALLING_PRODUCT", "IDS_INSTALL_OK",
    "IDS_INSTALL_FAILED", "IDS_REBOOT", "IDS_UNINSTALL_OK", "IDS_UNINSTALL_REBOOT", "IDS_UNINSTALL_FAILED", "IDS_PROMPT_UNINSTALL_OLD_PRODUCT",
    "IDS_UNINSTALLING_OLD_PRODUCT", "IDS_UNINSTALL_OLD_PRODUCT_OK", "IDS_UNINSTALL_OL_PRODUCT_FAILED",
    "IDS_UI_TITLE_SELECT_LANG", "IDS_SELECT_LANG", "IDS_OK"};
inline const char* const kConstKeys[] = {"HideMainUi",  "LangSwitch",        "DualVendor",        "UninstallOldProduct",
                                  "Splash",      "SetShortcut",       "AutoRunCompatible", "OpenUrlWhenInstalled"};
// Texts that are paths or folder names: the installer turns backslash-n into
// a line break, so none of them may contain it once properties are in.
inline const char* const kPathKeys[] = {"IDS_ICON", "IDS_INSTALL_PROGRAM_ROOT_PATH", "IDS_INSTALL_PROGRAM_SHARE_PATH",
                                 "IDS_SHORT_CUT_TARGET_PATH_UNINSTALL", "IDS_SHORT_CUT_PATH", "IDS_SHORT_CUT_PATH_2",
                                 "IDS_SHORT_CUT_PATH_V1", "IDS_SHORT_CUT_PATH_V1_2", "IDS_SHORT_CUT_MANAGER_TOOL",
                                 "IDS_SHORT_CUT_TARGET_PATH_MANAGER_TOOL", "IDS_SHORT_CUT_EBANK_PAGE",
                                 "IDS_SHORT_CUT_EBANK_PAGE_V1", "IDS_SHORT_CUT_UNINSTALL", "IDS_SHORT_CUT_HELP_DOC",
                                 "IDS_SHORT_CUT_TARGET_PATH_HELP_DOC", "IDS_PATH_MANAGER_TOOL",
                                 "IDS_PATH_FAKE_BACK_STAGE", "IDS_PATH_UI"};

// The package folder of the build tree (Wine's Z: drive), with backslashes.
inline std::wstring PackageDir() {
  std::string narrow = CORVANE_DEMO_PACKAGE_DIR;
  std::wstring wide(narrow.begin(), narrow.end());  // the build path is ASCII
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

inline std::string Narrow(const std::wstring& wide) {  // to the system ANSI code page
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 1, '\0');
  if (n > 0) WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out.data(), n, nullptr, nullptr);
  out.resize(out.size() - 1);
  return out;
}

inline std::wstring Wide(const char* text, UINT codePage) {
  if (!text) return {};
  int n = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
  std::wstring out(n > 0 ? n : 1, L'\0');
  if (n > 0) MultiByteToWideChar(codePage, 0, text, -1, out.data(), n);
  out.resize(out.size() - 1);
  return out;
}

class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;
  HKEY* Out() { return &key_; }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// Does HKLM\<path> exist in the given view (KEY_WOW64_32KEY or KEY_WOW64_64KEY)?
inline bool KeyExists(const std::wstring& path, REGSAM view) {
  ScopedKey key;
  return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, key.Out()) == ERROR_SUCCESS;
}

// The default (or named) string value of HKLM\<path> in a view; empty when absent.
inline std::wstring ReadString(const std::wstring& path, REGSAM view, const wchar_t* name = nullptr) {
  ScopedKey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, key.Out()) != ERROR_SUCCESS)
    return {};
  wchar_t buffer[1024] = {};
  DWORD size = sizeof buffer - sizeof(wchar_t);
  DWORD type = 0;
  if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  return buffer;
}

// Runs a command line, waits up to `timeoutMs` and returns its exit code;
// -1 when it could not be started or did not end in time (then it is ended).
inline long RunProcess(std::wstring commandLine, DWORD timeoutMs = 60000) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  corvane::ScopedHandle process(pi.hProcess), thread(pi.hThread);
  if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.Get(), 1);
    WaitForSingleObject(process.Get(), 5000);
    return -1;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process.Get(), &code)) return -1;
  return static_cast<long>(code);
}

inline std::vector<char> ReadFileBytes(const std::wstring& path) {
  corvane::ScopedFileHandle file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  std::vector<char> out;
  if (!file) return out;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.insert(out.end(), buffer, buffer + got);
  return out;
}

// Every file below `dir` (recursively), as paths relative to it.
inline void ListFiles(const std::wstring& dir, const std::wstring& prefix, std::vector<std::wstring>* out) {
  WIN32_FIND_DATAW data;
  struct FindCloser {
    void operator()(HANDLE h) const { FindClose(h); }
  };
  HANDLE first = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (first == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<void, FindCloser> find(first);
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      ListFiles(dir + L"\\" + name, prefix + name + L"\\", out);
    else
      out->push_back(prefix + name);
  } while (FindNextFileW(find.get(), &data));
}

}  // namespace demo_test
