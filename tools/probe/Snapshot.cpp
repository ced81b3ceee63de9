#include "Snapshot.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <set>

namespace corvane::probe {
namespace {

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

std::wstring Expand(const std::wstring& text) {
  DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (n == 0) return text;
  std::wstring out(n, L'\0');
  n = ::ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
  out.resize(n > 0 ? n - 1 : 0);
  return out;
}

std::string Hex(const BYTE* data, size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (size_t i = 0; i < size; ++i) {
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
  return out;
}

// A 64-bit hash of the bytes, eight at a time (FNV-1a's constants over
// words): enough to tell two contents apart in a test, and quick in an
// emulated process.
struct Hash {
  unsigned long long value = 1469598103934665603ULL;
  void Add(const BYTE* data, size_t size) {
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      unsigned long long word;
      std::memcpy(&word, data + i, 8);
      value = (value ^ word) * 1099511628211ULL;
      value ^= value >> 29;
    }
    for (; i < size; ++i) value = (value ^ data[i]) * 1099511628211ULL;
  }
  std::string Text() const {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", value);
    return text;
  }
};

bool Is64BitWindows() {
  BOOL wow64 = FALSE;
  return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

class RegistryReader {
 public:
  RegistryReader(const wchar_t* view, REGSAM flags, const std::vector<std::wstring>& excluded,
                 std::vector<std::string>* lines)
      : view_(view), flags_(flags), excluded_(excluded), lines_(lines) {}

  void Read(HKEY root, const std::wstring& rootName, const std::wstring& path) {
    const std::wstring name = rootName + L"\\" + path;
    const std::wstring lower = Lower(name);
    for (const std::wstring& e : excluded_)
      if (lower == e || StartsWith(lower, e + L"\\")) return;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | flags_, &key) != ERROR_SUCCESS) return;
    lines_->push_back(Utf8(L"key   " + view_ + L" " + lower));
    // One question for the sizes, then one call per value and per child.
    DWORD children = 0, longestChild = 0, values = 0, longestName = 0, longestData = 0;
    if (::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &children, &longestChild, nullptr, &values, &longestName,
                           &longestData, nullptr, nullptr) != ERROR_SUCCESS) {
      ::RegCloseKey(key);
      return;
    }
    std::vector<wchar_t> valueName(longestName + 2);
    std::vector<BYTE> data(longestData + 2);
    for (DWORD i = 0; i < values; ++i) {
      DWORD nameSize = static_cast<DWORD>(valueName.size()), type = 0, got = static_cast<DWORD>(data.size());
      if (::RegEnumValueW(key, i, valueName.data(), &nameSize, nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
        continue;
      std::string shown;
      if (got <= 64) {
        shown = Hex(data.data(), got);
      } else {
        Hash hash;
        hash.Add(data.data(), got);
        shown = "size=" + std::to_string(got) + " hash=" + hash.Text();
      }
      lines_->push_back(Utf8(L"value " + view_ + L" " + lower + L" : \"" +
                             Lower(std::wstring(valueName.data(), nameSize)) + L"\" = ") +
                        std::to_string(type) + " " + shown);
    }
    std::vector<std::wstring> names;
    std::vector<wchar_t> child(longestChild + 2);
    for (DWORD i = 0; i < children; ++i) {
      DWORD size = static_cast<DWORD>(child.size());
      if (::RegEnumKeyExW(key, i, child.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      names.push_back(std::wstring(child.data(), size));
    }
    ::RegCloseKey(key);
    for (const std::wstring& name : names) Read(root, rootName, path + L"\\" + name);
  }

 private:
  std::wstring view_;
  REGSAM flags_;
  const std::vector<std::wstring>& excluded_;
  std::vector<std::string>* lines_;
};

bool SplitRegistryRoot(const std::wstring& text, HKEY* root, std::wstring* rootName, std::wstring* path) {
  const size_t slash = text.find(L'\\');
  const std::wstring head = Lower(text.substr(0, slash));
  if (head == L"hklm" || head == L"hkey_local_machine") {
    *root = HKEY_LOCAL_MACHINE;
    *rootName = L"HKLM";
  } else if (head == L"hkcu" || head == L"hkey_current_user") {
    *root = HKEY_CURRENT_USER;
    *rootName = L"HKCU";
  } else {
    return false;
  }
  *path = slash == std::wstring::npos ? std::wstring() : text.substr(slash + 1);
  return true;
}

// A shortcut by what it holds (its bytes also hold the target's times,
// which a reinstallation changes): "target=... arguments=... directory=...
// icon=...,N description=...".
std::string ShortcutText(const std::wstring& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&link))))
    return "unreadable";
  std::string text = "unreadable";
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      wchar_t target[MAX_PATH] = {}, arguments[1024] = {}, directory[MAX_PATH] = {}, icon[MAX_PATH] = {},
              description[1024] = {};
      int iconIndex = 0;
      link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH);
      link->GetArguments(arguments, 1024);
      link->GetWorkingDirectory(directory, MAX_PATH);
      link->GetIconLocation(icon, MAX_PATH, &iconIndex);
      link->GetDescription(description, 1024);
      text = Utf8(L"target=" + Lower(target) + L" arguments=" + arguments + L" directory=" + Lower(directory) +
                  L" icon=" + Lower(icon) + L"," + std::to_wstring(iconIndex) + L" description=" + description);
    }
    file->Release();
  }
  link->Release();
  return text;
}

// A Task Scheduler 1.0 job without what changes each time it is written or
// run: its id (bytes 4-19), its run record (exit code, status, last run,
// bytes 40-47 and 52-67) and its instance count (bytes 68-69), which the
// scheduler service updates while the task runs.
void AddJob(Hash& hash, const BYTE* data, size_t size) {
  if (size < 70) {
    hash.Add(data, size);
    return;
  }
  hash.Add(data, 4);
  hash.Add(data + 20, 20);
  hash.Add(data + 48, 4);
  hash.Add(data + 70, size - 70);
}

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
  const size_t n = wcslen(tail);
  return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

void ReadFolder(const std::wstring& folder, std::vector<std::string>* lines) {
  const DWORD attributes = ::GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    lines->push_back(Utf8(L"link  " + Lower(folder)));
    return;
  }
  WIN32_FIND_DATAW found{};
  HANDLE listing = ::FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return;
  lines->push_back(Utf8(L"dir   " + Lower(folder)));
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A linked folder is listed, not followed (Wine links a user's
      // folders to the host's home).
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
        lines->push_back(Utf8(L"link  " + Lower(path)));
      else
        folders.push_back(path);
      continue;
    }
    Hash hash;
    std::string content = "unreadable";
    if (EndsWith(path, L".lnk")) {
      content = ShortcutText(path);
    } else {
      HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        std::vector<BYTE> bytes;
        BYTE buffer[65536];
        DWORD got = 0;
        const bool job = EndsWith(path, L".job");
        while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
          if (job)
            bytes.insert(bytes.end(), buffer, buffer + got);
          else
            hash.Add(buffer, got);
        }
        ::CloseHandle(file);
        if (job) AddJob(hash, bytes.data(), bytes.size());
        content = "hash=" + hash.Text();
      }
    }
    const unsigned long long size = (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    lines->push_back(Utf8(L"file  " + Lower(path)) + " size=" + std::to_string(size) + " " + content +
                     " attributes=" + std::to_string(found.dwFileAttributes & ~FILE_ATTRIBUTE_ARCHIVE));
  } while (::FindNextFileW(listing, &found));
  ::FindClose(listing);
  for (const std::wstring& f : folders) ReadFolder(f, lines);
}

void ReadSystemFolder(const std::wstring& folder, const std::vector<std::wstring>& patterns,
                      std::vector<std::string>* lines) {
  for (const std::wstring& pattern : patterns) {
    WIN32_FIND_DATAW found{};
    HANDLE listing = ::FindFirstFileW((folder + L"\\" + pattern).c_str(), &found);
    if (listing == INVALID_HANDLE_VALUE) continue;
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      const unsigned long long size =
          (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      Hash hash;
      std::string content = "unreadable";
      HANDLE file = ::CreateFileW((folder + L"\\" + found.cFileName).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
      if (file != INVALID_HANDLE_VALUE) {
        BYTE buffer[65536];
        DWORD got = 0;
        while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) hash.Add(buffer, got);
        ::CloseHandle(file);
        content = "hash=" + hash.Text();
      }
      lines->push_back(Utf8(L"sysfile " + Lower(folder + L"\\" + found.cFileName)) + " size=" +
                       std::to_string(size) + " " + content);
    } while (::FindNextFileW(listing, &found));
    ::FindClose(listing);
  }
}

// Running programs whose file lies in one of the folders.
void ReadProcesses(const std::vector<std::wstring>& folders, std::vector<std::string>* lines) {
  HANDLE all = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (all == INVALID_HANDLE_VALUE) return;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(all, &entry); more; more = ::Process32NextW(all, &entry)) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (!process) continue;
    wchar_t image[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    const bool named = ::QueryFullProcessImageNameW(process, 0, image, &size) != FALSE;
    ::CloseHandle(process);
    if (!named) continue;
    const std::wstring path = Lower(image);
    for (const std::wstring& folder : folders)
      if (StartsWith(path, folder + L"\\")) {
        lines->push_back(Utf8(L"process " + path));
        break;
      }
  }
  ::CloseHandle(all);
}

}  // namespace

SnapshotScope ProductScope() {
  SnapshotScope scope;
  scope.registryRoots = {L"HKLM\\SOFTWARE",
                         L"HKCU\\Software",
                         L"HKLM\\SOFTWARE\\Classes\\CLSID\\{6F1E2A53-8C4D-4B7E-9A21-3D5C7B9E0F14}",
                         L"HKLM\\SOFTWARE\\Classes\\DravikQx.UsbKey",
                         L"HKLM\\SOFTWARE\\Classes\\DravikQx.UsbKey.1"};
  // The class registrations of the whole system are many thousand keys:
  // only the product's own are read. The rest are keys Wine or the shell
  // write on their own while programs run.
  scope.registryExcluded = {L"hklm\\software\\classes",
                            L"hklm\\software\\wow6432node\\classes",
                            L"hkcu\\software\\classes",
                            L"hklm\\software\\wow6432node",
                            L"hkcu\\software\\wine",
                            L"hklm\\software\\wine",
                            L"hklm\\software\\microsoft\\cryptography\\rng",
                            L"hkcu\\software\\microsoft\\windows\\currentversion\\explorer",
                            L"hkcu\\software\\microsoft\\windows\\shell",
                            L"hkcu\\software\\microsoft\\windows\\shellnoroam",
                            L"hklm\\software\\microsoft\\windows nt\\currentversion\\perflib",
                            L"hklm\\software\\microsoft\\windows nt\\currentversion\\schedule"};
  const std::wstring programFiles = Is64BitWindows() ? L"%ProgramFiles(x86)%" : L"%ProgramFiles%";
  scope.folders = {programFiles + L"\\DRAVIKEbankTools",
                   L"%ProgramFiles%\\DRAVIKEbankTools",
                   L"%windir%\\Downloaded Program Files",
                   L"%ALLUSERSPROFILE%\\Microsoft\\Windows\\Start Menu",
                   L"%ALLUSERSPROFILE%\\Start Menu",
                   L"%APPDATA%\\Microsoft\\Windows\\Start Menu",
                   L"%PUBLIC%\\Desktop",
                   L"%ALLUSERSPROFILE%\\Desktop",
                   L"%windir%\\system32\\Tasks",
                   L"%windir%\\Tasks",
                   L"%LOCALAPPDATA%\\Microsoft\\Edge"};
  scope.systemFolders = {L"%windir%\\System32", L"%windir%\\SysWOW64"};
  scope.systemPatterns = {L"dravik*", L"*.kyf", L"*CorvaneUndo*"};
  return scope;
}

std::vector<std::string> TakeSnapshot(const SnapshotScope& scope) {
  // Wine copies the host's root certificates into the machine's ROOT store
  // the first time a process opens it: done before reading, so that the
  // copy is not taken for a change.
  if (HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT")) ::CertCloseStore(root, 0);
  std::vector<std::string> lines;
  std::vector<std::wstring> excluded;
  for (const std::wstring& e : scope.registryExcluded) excluded.push_back(Lower(e));
  const bool wide = Is64BitWindows();
  for (const std::wstring& rootText : scope.registryRoots) {
    HKEY root = nullptr;
    std::wstring rootName, path;
    if (!SplitRegistryRoot(rootText, &root, &rootName, &path)) {
      lines.push_back("error: no registry root " + Utf8(rootText));
      continue;
    }
    // A root listed on its own is read even inside an excluded subtree.
    std::vector<std::wstring> rootExcluded;
    const std::wstring lowerRoot = Lower(rootName + L"\\" + path);
    for (const std::wstring& e : excluded)
      if (!StartsWith(lowerRoot, e)) rootExcluded.push_back(e);
    RegistryReader(L"32", KEY_WOW64_32KEY, rootExcluded, &lines).Read(root, rootName, path);
    if (wide) RegistryReader(L"64", KEY_WOW64_64KEY, rootExcluded, &lines).Read(root, rootName, path);
  }

  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);  // for the shortcuts
  PVOID redirection = nullptr;
  const bool off = ::Wow64DisableWow64FsRedirection(&redirection) != FALSE;
  std::set<std::wstring> seen;  // %ProgramFiles% and the (x86) one are the same on 32-bit Windows
  std::vector<std::wstring> folders;
  for (const std::wstring& f : scope.folders) {
    const std::wstring folder = Expand(f);
    if (folder.find(L'%') != std::wstring::npos || !seen.insert(Lower(folder)).second) continue;
    folders.push_back(Lower(folder));
    ReadFolder(folder, &lines);
  }
  for (const std::wstring& f : scope.systemFolders) {
    const std::wstring folder = Expand(f);
    if (!seen.insert(Lower(folder)).second) continue;
    ReadSystemFolder(folder, scope.systemPatterns, &lines);
  }
  if (off) ::Wow64RevertWow64FsRedirection(redirection);
  if (SUCCEEDED(com)) ::CoUninitialize();
  ReadProcesses(folders, &lines);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The path a line names: after its kind (and, for the registry, its view),
// up to the value's name or the file's details.
std::string PathOf(const std::string& line) {
  size_t at = line.find(' ');
  if (at == std::string::npos) return line;
  at = line.find_first_not_of(' ', at);
  const std::string kind = line.substr(0, line.find(' '));
  if (kind == "key" || kind == "value") at = line.find(' ', at) + 1;
  std::string rest = line.substr(at);
  for (const char* tail : {" : \"", " size=", " target="}) {
    const size_t end = rest.find(tail);
    if (end != std::string::npos) rest.resize(end);
  }
  return rest;
}

std::vector<std::string> CompareSnapshots(const std::vector<std::string>& before,
                                          const std::vector<std::string>& after,
                                          const std::vector<std::string>& ignored) {
  auto keep = [&](const std::string& line) {
    const std::string path = PathOf(line);
    for (const std::string& pattern : ignored) {
      if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "\\*") == 0) {
        if (path.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0) return false;
      } else if (path == pattern) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::string> out;
  size_t i = 0, j = 0;
  while (i < before.size() || j < after.size()) {
    if (j == after.size() || (i < before.size() && before[i] < after[j])) {
      if (keep(before[i])) out.push_back("- " + before[i]);
      ++i;
    } else if (i == before.size() || after[j] < before[i]) {
      if (keep(after[j])) out.push_back("+ " + after[j]);
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
  return out;
}

bool SaveSnapshot(const std::wstring& path, const std::vector<std::string>& lines) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  for (const std::string& line : lines) {
    const std::string text = line + "\n";
    DWORD written = 0;
    ok = ok && ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
  }
  return ::CloseHandle(file) && ok;
}

bool LoadSnapshot(const std::wstring& path, std::vector<std::string>* lines) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  ::CloseHandle(file);
  lines->clear();
  size_t start = 0;
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
    lines->push_back(text.substr(start, end - start));
  return true;
}

}  // namespace corvane::probe
