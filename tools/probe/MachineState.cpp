#include "MachineState.h"

#include <windows.h>
#include <mstask.h>
#include <shlobj.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "common/ProcessQuery.h"
#include "util/FileUtils.h"
#include "util/ScopedCom.h"
#include "util/ScopedHandle.h"
#include "util/ScopedRegKey.h"

namespace corvane::probe {

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ReadFileText(const std::wstring& path) {
  ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  std::string out;
  if (!file) return out;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  return out;
}

std::wstring ExpandEnvironment(const std::wstring& text) {
  // "%%" stands for a "%" of its own (a name such as "%I%" that must reach
  // the machine unexpanded): kept aside as a private-use character.
  std::wstring in = text;
  for (size_t at = in.find(L"%%"); at != std::wstring::npos; at = in.find(L"%%", at + 1)) in.replace(at, 2, 1, L'\uE025');
  std::wstring out = in;
  DWORD n = ::ExpandEnvironmentStringsW(in.c_str(), nullptr, 0);
  if (n != 0) {
    out.assign(n, L'\0');
    n = ::ExpandEnvironmentStringsW(in.c_str(), out.data(), n);
    out.resize(n > 0 ? n - 1 : 0);
  }
  for (wchar_t& c : out)
    if (c == L'\uE025') c = L'%';
  return out;
}

namespace {

struct Matches {
  std::vector<std::wstring> paths;
  std::vector<DWORD> attributes;
  std::vector<ULONGLONG> sizes;
};

Matches Find(const std::wstring& pattern) {
  Matches m;
  size_t slash = pattern.rfind(L'\\');
  std::wstring dir = slash == std::wstring::npos ? L"" : pattern.substr(0, slash + 1);
  WIN32_FIND_DATAW data;
  HANDLE h = ::FindFirstFileW(pattern.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return m;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    m.paths.push_back(dir + name);
    m.attributes.push_back(data.dwFileAttributes);
    m.sizes.push_back((static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
  } while (::FindNextFileW(h, &data));
  ::FindClose(h);
  return m;
}

std::string FileVersion(const std::wstring& path) {
  DWORD ignored = 0;
  DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return "";
  std::vector<char> info(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, info.data())) return "";
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  if (!::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &len) || !fixed) return "";
  std::ostringstream s;
  s << HIWORD(fixed->dwFileVersionMS) << '.' << LOWORD(fixed->dwFileVersionMS) << '.'
    << HIWORD(fixed->dwFileVersionLS) << '.' << LOWORD(fixed->dwFileVersionLS);
  return s.str();
}

// The machine a program or DLL is built for, from its PE header: "x86",
// "x64", another value in hex, or "" when the file is no PE image.
std::string ImageMachine(const std::wstring& path) {
  ScopedFileHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return "";
  IMAGE_DOS_HEADER dos = {};
  DWORD got = 0;
  if (!::ReadFile(file.Get(), &dos, sizeof dos, &got, nullptr) || got != sizeof dos || dos.e_magic != IMAGE_DOS_SIGNATURE ||
      dos.e_lfanew < 0 || ::SetFilePointer(file.Get(), dos.e_lfanew, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER)
    return "";
  struct {
    DWORD signature;
    IMAGE_FILE_HEADER header;
  } nt = {};
  if (!::ReadFile(file.Get(), &nt, sizeof nt, &got, nullptr) || got != sizeof nt || nt.signature != IMAGE_NT_SIGNATURE)
    return "";
  if (nt.header.Machine == IMAGE_FILE_MACHINE_I386) return "x86";
  if (nt.header.Machine == IMAGE_FILE_MACHINE_AMD64) return "x64";
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", nt.header.Machine);
  return text;
}

// The files that PendingFileRenameOperations lists for deletion at the next
// restart (entries whose target is empty), without the "\??\" prefix.
std::vector<std::wstring> PendingDeletions() {
  std::vector<std::wstring> out;
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return out;
  DWORD size = 0;
  std::vector<wchar_t> data;
  if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    data.assign(size / sizeof(wchar_t) + 2, L'\0');
    if (::RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                           &size) != ERROR_SUCCESS)
      data.clear();
  }
  ::RegCloseKey(key);
  // Pairs of strings: source, then target ("" to delete).
  std::vector<std::wstring> strings;
  for (size_t i = 0; i < data.size();) {
    std::wstring s(&data[i]);
    i += s.size() + 1;
    strings.push_back(s);
  }
  for (size_t i = 0; i + 1 < strings.size(); i += 2) {
    if (strings[i].empty() || !strings[i + 1].empty()) continue;
    std::wstring source = strings[i];
    if (source.compare(0, 4, L"\\??\\") == 0) source = source.substr(4);
    out.push_back(source);
  }
  return out;
}

bool SplitRoot(const std::wstring& path, HKEY& root, std::wstring& sub) {
  static const struct {
    const wchar_t* name;
    HKEY key;
  } roots[] = {{L"HKLM\\", HKEY_LOCAL_MACHINE}, {L"HKCU\\", HKEY_CURRENT_USER}, {L"HKCR\\", HKEY_CLASSES_ROOT},
               {L"HKU\\", HKEY_USERS}};
  for (const auto& r : roots) {
    size_t n = wcslen(r.name);
    if (path.compare(0, n, r.name) == 0) {
      root = r.key;
      sub = path.substr(n);
      return true;
    }
  }
  return false;
}

// Reads a value as text: REG_SZ / REG_EXPAND_SZ as is, REG_DWORD in decimal.
bool ReadValue(HKEY key, const std::wstring& name, std::wstring& text) {
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
    return false;
  std::vector<BYTE> data(size + 2);
  if (::RegQueryValueExW(key, name.empty() ? nullptr : name.c_str(), nullptr, &type, data.data(), &size) !=
      ERROR_SUCCESS)
    return false;
  if (type == REG_DWORD && size >= 4) {
    text = std::to_wstring(*reinterpret_cast<DWORD*>(data.data()));
  } else if (type == REG_SZ || type == REG_EXPAND_SZ) {
    text.assign(reinterpret_cast<wchar_t*>(data.data()), size / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
  } else {
    text = L"<binary>";
  }
  return true;
}

// A value's raw bytes, whatever its type.
bool ReadRawValue(HKEY key, const std::wstring& name, std::vector<BYTE>& data) {
  DWORD size = 0;
  const wchar_t* n = name.empty() ? nullptr : name.c_str();
  if (::RegQueryValueExW(key, n, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return false;
  data.assign(size, 0);
  if (::RegQueryValueExW(key, n, nullptr, nullptr, data.data(), &size) != ERROR_SUCCESS) return false;
  data.resize(size);
  return true;
}

std::string Hex(const BYTE* data, size_t size) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

// Hexadecimal text (blanks, ":" and "-" between pairs allowed) to bytes;
// false for anything else or an odd number of digits.
bool ParseHex(const std::string& text, std::vector<BYTE>& out) {
  out.clear();
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ':' || c == '-') continue;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<BYTE>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

// The certificates of a system store that match a thumbprint (SHA-1, hex) or
// a subject (its common name or its whole X.500 text); -1 when the store
// cannot be opened.
int CountCertificates(const std::wstring& store, bool machine, const std::vector<BYTE>& thumbprint,
                      const std::wstring& subject) {
  HCERTSTORE s = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                 (machine ? CERT_SYSTEM_STORE_LOCAL_MACHINE : CERT_SYSTEM_STORE_CURRENT_USER) |
                                     CERT_STORE_READONLY_FLAG | CERT_STORE_OPEN_EXISTING_FLAG,
                                 store.c_str());
  if (!s) return -1;
  int n = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = ::CertEnumCertificatesInStore(s, cert)) != nullptr) {
    bool match = false;
    if (!thumbprint.empty()) {
      BYTE hash[20] = {};
      DWORD size = sizeof hash;
      match = ::CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size) &&
              std::vector<BYTE>(hash, hash + size) == thumbprint;
    } else {
      wchar_t name[512] = {};
      ::CertGetNameStringW(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, 512);
      wchar_t x500[1024] = {};
      ::CertNameToStrW(X509_ASN_ENCODING, &cert->pCertInfo->Subject, CERT_X500_NAME_STR, x500, 1024);
      match = subject == name || subject == x500;
    }
    if (match) ++n;
  }
  ::CertCloseStore(s, 0);
  return n;
}

}  // namespace

// Splits at blanks; "double quotes" keep a token with blanks together, and
// inside them "" is one quotation mark (a value that holds a quoted path).
std::vector<std::string> SplitTokens(const std::string& line) {
  std::vector<std::string> out;
  std::string token;
  bool quoted = false, any = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"' && quoted && i + 1 < line.size() && line[i + 1] == '"') {
      token += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) out.push_back(token);
      token.clear();
      any = false;
    } else {
      token += c;
      any = true;
    }
  }
  if (any) out.push_back(token);
  return out;
}

namespace {

std::vector<std::string> Tokens(const std::string& line) { return SplitTokens(line); }

std::string Option(const std::vector<std::string>& tokens, const std::string& key) {
  for (size_t i = 2; i < tokens.size(); ++i)
    if (tokens[i].rfind(key + "=", 0) == 0) return tokens[i].substr(key.size() + 1);
  return "";
}

// What the Task Scheduler knows of a task.
struct TaskFacts {
  bool exists = false;
  std::wstring application, parameters;
};

TaskFacts ReadTask(const std::wstring& name) {
  TaskFacts facts;
  ScopedComInit com;
  if (!com.usable()) return facts;
  ScopedComPtr<ITaskScheduler> scheduler;
  if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                scheduler.ReceiveVoid())))
    return facts;
  ScopedComPtr<ITask> task;
  if (FAILED(scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Receive())))) return facts;
  facts.exists = true;
  LPWSTR text = nullptr;
  if (SUCCEEDED(task->GetApplicationName(&text)) && text) facts.application = text;
  ::CoTaskMemFree(text);
  text = nullptr;
  if (SUCCEEDED(task->GetParameters(&text)) && text) facts.parameters = text;
  ::CoTaskMemFree(text);
  return facts;
}

// What a shell link (.lnk) points at, read through IShellLinkW.
struct LinkFacts {
  bool exists = false;
  bool readable = false;
  std::wstring target, arguments, directory;
};

LinkFacts ReadLink(const std::wstring& path) {
  LinkFacts facts;
  DWORD attributes = ::GetFileAttributesW(path.c_str());
  facts.exists = attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
  if (!facts.exists) return facts;
  ScopedComInit com;
  if (!com.usable()) return facts;
  ScopedComPtr<IShellLinkW> link;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                link.ReceiveVoid())))
    return facts;
  ScopedComPtr<IPersistFile> file;
  if (FAILED(link.As(IID_IPersistFile, file)) || FAILED(file->Load(path.c_str(), STGM_READ))) return facts;
  facts.readable = true;
  wchar_t text[1024] = {};
  // The path as stored: the target need not exist on this machine yet.
  if (SUCCEEDED(link->GetPath(text, 1024, nullptr, SLGP_RAWPATH))) facts.target = text;
  text[0] = L'\0';
  if (SUCCEEDED(link->GetArguments(text, 1024))) facts.arguments = text;
  text[0] = L'\0';
  if (SUCCEEDED(link->GetWorkingDirectory(text, 1024))) facts.directory = text;
  return facts;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A command line without its program part (quoted or not) and the blanks after it.
std::wstring ArgumentsOf(const std::wstring& commandLine) {
  size_t i = 0;
  if (!commandLine.empty() && commandLine[0] == L'"') {
    i = commandLine.find(L'"', 1);
    i = i == std::wstring::npos ? commandLine.size() : i + 1;
  } else {
    while (i < commandLine.size() && commandLine[i] != L' ' && commandLine[i] != L'\t') ++i;
  }
  while (i < commandLine.size() && (commandLine[i] == L' ' || commandLine[i] == L'\t')) ++i;
  return commandLine.substr(i);
}

}  // namespace

bool LineApplies(std::string& line, std::string* error) {
  bool applies = true;
  for (;;) {
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] != '[') return applies;
    size_t end = line.find(']', start);
    if (end == std::string::npos) {
      if (error) *error = "unclosed condition";
      return false;
    }
    const std::string condition = line.substr(start + 1, end - start - 1);
    line = line.substr(end + 1);
    if (condition == "os=64" || condition == "os=32") {
      BOOL wow64 = FALSE;
      ::IsWow64Process(::GetCurrentProcess(), &wow64);
      // The probe is a 32-bit program: under WOW64 the system is 64-bit.
      applies = applies && (condition == "os=64") == (wow64 != FALSE);
    } else if (condition.rfind("lang=", 0) == 0 && condition.size() > 5) {
      applies = applies && std::to_string(::GetSystemDefaultLangID()) == condition.substr(5);
    } else {
      if (error) *error = "unknown condition [" + condition + "]";
      return false;
    }
  }
}

std::string SetRegistryValue(const std::string& line) {
  std::vector<std::string> t = Tokens(line);
  HKEY root;
  std::wstring sub;
  if (t.size() < 3 || !SplitRoot(ExpandEnvironment(Widen(t[1])), root, sub)) return "malformed line: " + line;
  const std::string view = Option(t, "view"), value = Option(t, "value"), data = Option(t, "data"),
                    dword = Option(t, "dword");
  bool hasData = false, hasDword = false;
  for (size_t i = 2; i < t.size(); ++i) {
    hasData = hasData || t[i].rfind("data=", 0) == 0;
    hasDword = hasDword || t[i].rfind("dword=", 0) == 0;
  }
  if (value.empty() || hasData == hasDword) return "malformed line: " + line;
  ScopedRegKey key;
  const REGSAM sam = KEY_SET_VALUE | (view == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
  LONG rc = ::RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, sam, nullptr, key.Receive(), nullptr);
  if (rc != ERROR_SUCCESS) return "cannot create " + t[1] + " (error " + std::to_string(rc) + ")";
  const std::wstring name = value == "@" ? std::wstring() : Widen(value);
  if (!dword.empty()) {
    const DWORD number = std::strtoul(dword.c_str(), nullptr, 0);
    rc = ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  } else {
    const std::wstring text = Widen(data);
    rc = ::RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  return rc == ERROR_SUCCESS ? "" : "cannot write " + value + " in " + t[1] + " (error " + std::to_string(rc) + ")";
}

std::vector<FileTime> FileTimes(const std::wstring& pattern) {
  ScopedWow64FsRedirectionOff redirection;
  std::vector<FileTime> out;
  Matches m = Find(ExpandEnvironment(pattern));
  for (const std::wstring& path : m.paths) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) continue;
    out.push_back({path, (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                             data.ftLastWriteTime.dwLowDateTime});
  }
  return out;
}

namespace {

// Deletes a file, or a folder with everything in it; a link is removed
// itself, never followed.
bool RemoveTree(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ::DeleteFileW(path.c_str()) != FALSE;
  bool ok = true;
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    Matches m = Find(path + L"\\*");
    for (const std::wstring& child : m.paths) ok = RemoveTree(child) && ok;
  }
  return ::RemoveDirectoryW(path.c_str()) != FALSE && ok;
}

}  // namespace

std::string RemoveMatching(const std::wstring& pattern) {
  std::string failed;
  Matches m = Find(ExpandEnvironment(pattern));
  for (const std::wstring& path : m.paths)
    if (!RemoveTree(path)) failed += (failed.empty() ? "" : ", ") + Narrow(path);
  return failed;
}

std::vector<Difference> CheckState(const std::string& expectation) {
  std::vector<Difference> diffs;
  // The probe looks at the real System32 on 64-bit Windows.
  ScopedWow64FsRedirectionOff redirection;
  std::istringstream in(expectation);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto differ = [&](const std::string& text) { diffs.push_back({number, text}); };
    std::string why;
    if (!LineApplies(line, &why)) {
      if (!why.empty()) differ(why + ": " + line);
      continue;
    }
    std::vector<std::string> t = Tokens(line);
    if (t.empty() || t[0][0] == '#') continue;
    if (t.size() < 2) {
      differ("malformed line: " + line);
      continue;
    }
    const std::string& kind = t[0];
    std::wstring path = ExpandEnvironment(Widen(t[1]));
    std::string shown = t[1] + (Narrow(path) != t[1] ? " (" + Narrow(path) + ")" : "");

    if (kind == "file.present" || kind == "file.absent" || kind == "dir.present" || kind == "dir.absent" ||
        kind == "file.size") {
      bool want_dir = kind.rfind("dir.", 0) == 0;
      Matches m = Find(path);
      std::vector<size_t> hits;
      for (size_t i = 0; i < m.paths.size(); ++i)
        if (((m.attributes[i] & FILE_ATTRIBUTE_DIRECTORY) != 0) == want_dir) hits.push_back(i);
      if (kind == "file.absent" || kind == "dir.absent") {
        for (size_t i : hits) differ(std::string(want_dir ? "directory" : "file") + " must not exist: " + Narrow(m.paths[i]));
      } else if (hits.empty()) {
        differ(std::string(want_dir ? "directory" : "file") + " missing: " + shown);
      } else if (kind == "file.size") {
        if (t.size() < 3) differ("malformed line: " + line);
        else if (std::to_string(m.sizes[hits[0]]) != t[2])
          differ("file " + Narrow(m.paths[hits[0]]) + " has " + std::to_string(m.sizes[hits[0]]) + " bytes, expected " + t[2]);
      } else {
        std::string version = Option(t, "version"), machine = Option(t, "machine");
        for (size_t i : hits) {
          std::string got = version.empty() ? version : FileVersion(m.paths[i]);
          if (got != version)
            differ("file " + Narrow(m.paths[i]) + " has version " + (got.empty() ? "<none>" : got) + ", expected " + version);
          got = machine.empty() ? machine : ImageMachine(m.paths[i]);
          if (got != machine)
            differ("file " + Narrow(m.paths[i]) + " is built for " + (got.empty() ? "<no machine>" : got) +
                   ", expected " + machine);
        }
      }
      continue;
    }

    if (kind == "reboot.delete") {
      // A file that waits for its deletion at the next restart: it exists,
      // matches the pattern and is listed in PendingFileRenameOperations.
      Matches m = Find(path);
      const std::vector<std::wstring> pending = PendingDeletions();
      std::string version = Option(t, "version");
      bool listed = false;
      std::string seen;  // the versions of the listed files that match
      for (size_t i = 0; i < m.paths.size() && !listed; ++i) {
        bool found = false;
        for (const std::wstring& p : pending) found = found || SamePath(p, m.paths[i]);
        if (!found) continue;
        std::string got = version.empty() ? version : FileVersion(m.paths[i]);
        listed = got == version;
        seen += (seen.empty() ? "" : ", ") + Narrow(m.paths[i]) + " " + (got.empty() ? "<no version>" : got);
      }
      if (!listed) {
        std::string names;
        for (const std::wstring& p : pending) names += (names.empty() ? "" : ", ") + Narrow(p);
        differ("no file matching " + shown + (version.empty() ? "" : " with version " + version) +
               " is to be deleted at restart (listed: " + (names.empty() ? "none" : names) +
               (seen.empty() ? "" : "; matching: " + seen) + ")");
      }
      continue;
    }

    if (kind == "reboot.none") {
      // No deletion at the next restart is queued for the path (or for a
      // file matching the pattern).
      Matches m = Find(path);
      m.paths.push_back(path);
      for (const std::wstring& p : PendingDeletions()) {
        bool same = false;
        for (const std::wstring& candidate : m.paths) same = same || SamePath(p, candidate);
        if (same) differ(Narrow(p) + " is to be deleted at the next restart");
      }
      continue;
    }

    if (kind == "reg.present" || kind == "reg.absent") {
      HKEY root;
      std::wstring sub;
      if (!SplitRoot(path, root, sub)) {
        differ("unknown registry root: " + t[1]);
        continue;
      }
      std::string view = Option(t, "view");
      REGSAM sam = KEY_READ | (view == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
      // value=@ is the key's default value; data.expanded= is compared after
      // %VARIABLES% in it are expanded, data= as written.
      std::string value = Option(t, "value"), data = Option(t, "data");
      if (data.empty() && !Option(t, "data.expanded").empty()) data = Narrow(ExpandEnvironment(Widen(Option(t, "data.expanded"))));
      const bool defaultValue = value == "@";
      if (defaultValue) value = "(default)";
      std::string binary = Option(t, "binary"), binaryPrefix = Option(t, "binary.prefix"),
                  binaryContains = Option(t, "binary.contains");
      std::string where = t[1] + " (" + (view == "64" ? "64" : "32") + "-bit view)";
      HKEY key = nullptr;
      bool exists = ::RegOpenKeyExW(root, sub.c_str(), 0, sam, &key) == ERROR_SUCCESS;
      std::wstring got;
      const std::wstring valueName = defaultValue ? std::wstring() : Widen(value);
      bool has_value = exists && (value.empty() || ReadValue(key, valueName, got));
      if (exists) ::RegCloseKey(key);
      if (kind == "reg.absent") {
        if (has_value) differ(value.empty() ? "key must not exist: " + where : "value must not exist: " + where + " " + value);
      } else if (!exists) {
        differ("key missing: " + where);
      } else if (!value.empty() && !has_value) {
        differ("value missing: " + where + " " + value);
      } else if (!data.empty() && Narrow(got) != data) {
        differ("value " + where + " " + value + " is \"" + Narrow(got) + "\", expected \"" + data + "\"");
      } else if (!binary.empty() || !binaryPrefix.empty() || !binaryContains.empty()) {
        // The value's bytes: all of them, their start, or a run anywhere.
        std::vector<BYTE> bytes, wanted;
        ScopedRegKey again;
        const std::string& text = !binary.empty() ? binary : !binaryPrefix.empty() ? binaryPrefix : binaryContains;
        if (!ParseHex(text, wanted)) {
          differ("malformed line: " + line);
        } else if (::RegOpenKeyExW(root, sub.c_str(), 0, sam, again.Receive()) != ERROR_SUCCESS ||
                   !ReadRawValue(again.Get(), valueName, bytes)) {
          differ("value missing: " + where + " " + value);
        } else {
          bool ok = !binary.empty()         ? bytes == wanted
                    : !binaryPrefix.empty() ? bytes.size() >= wanted.size() &&
                                                  std::equal(wanted.begin(), wanted.end(), bytes.begin())
                                            : std::search(bytes.begin(), bytes.end(), wanted.begin(), wanted.end()) !=
                                                  bytes.end();
          if (!ok)
            differ("value " + where + " " + value + " holds " + Hex(bytes.data(), bytes.size()) + ", expected " +
                   (!binary.empty() ? "" : !binaryPrefix.empty() ? "it to start with " : "it to contain ") +
                   Hex(wanted.data(), wanted.size()));
        }
      }
      continue;
    }
    if (kind == "cert.present" || kind == "cert.absent") {
      std::string location = Option(t, "location");
      std::string thumbprintText = Option(t, "thumbprint"), subject = Option(t, "subject");
      std::vector<BYTE> thumbprint;
      if ((location != "" && location != "machine" && location != "user") ||
          (thumbprintText.empty() == subject.empty()) ||
          (!thumbprintText.empty() && (!ParseHex(thumbprintText, thumbprint) || thumbprint.size() != 20))) {
        differ("malformed line: " + line);
        continue;
      }
      const bool machine = location != "user";
      const std::string which = !thumbprint.empty() ? "thumbprint " + Hex(thumbprint.data(), thumbprint.size())
                                                    : "subject \"" + subject + "\"";
      const std::string where = std::string(machine ? "machine" : "user") + " store " + t[1];
      const int n = CountCertificates(Widen(t[1]), machine, thumbprint, Widen(subject));
      if (kind == "cert.absent") {
        if (n > 0) differ("certificate must not exist: " + which + " in " + where);
      } else if (n < 0) {
        differ("certificate store missing: " + where);
      } else if (n == 0) {
        differ("certificate missing: " + which + " in " + where);
      } else if (n > 1) {
        differ("certificate " + which + " is in " + where + " " + std::to_string(n) + " times");
      }
      continue;
    }
    if (kind == "task.present" || kind == "task.absent") {
      TaskFacts task = ReadTask(Widen(t[1]));
      if (kind == "task.absent") {
        if (task.exists) differ("scheduled task must not exist: " + t[1]);
        continue;
      }
      if (!task.exists) {
        differ("scheduled task missing: " + t[1]);
        continue;
      }
      std::string application = Option(t, "application"), parameters = Option(t, "parameters");
      if (!application.empty()) {
        std::wstring wanted = ExpandEnvironment(Widen(application));
        if (::CompareStringOrdinal(task.application.c_str(), -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL)
          differ("scheduled task " + t[1] + " runs \"" + Narrow(task.application) + "\", expected \"" +
                 Narrow(wanted) + "\"");
      }
      if (!parameters.empty() && Narrow(task.parameters) != parameters)
        differ("scheduled task " + t[1] + " has parameters \"" + Narrow(task.parameters) + "\", expected \"" +
               parameters + "\"");
      continue;
    }

    if (kind == "shortcut.present" || kind == "shortcut.absent") {
      LinkFacts link = ReadLink(path);
      if (kind == "shortcut.absent") {
        if (link.exists) differ("shortcut must not exist: " + shown);
        continue;
      }
      if (!link.exists) {
        differ("shortcut missing: " + shown);
        continue;
      }
      if (!link.readable) {
        differ("shortcut unreadable: " + shown);
        continue;
      }
      std::string target = Option(t, "target"), directory = Option(t, "directory");
      bool wantArguments = false;
      std::string arguments;
      for (size_t i = 2; i < t.size(); ++i)
        if (t[i].rfind("arguments=", 0) == 0) {
          wantArguments = true;
          arguments = t[i].substr(10);
        }
      if (!target.empty() && !SamePath(link.target, ExpandEnvironment(Widen(target))))
        differ("shortcut " + shown + " points at \"" + Narrow(link.target) + "\", expected \"" +
               Narrow(ExpandEnvironment(Widen(target))) + "\"");
      // "arguments=" with nothing after it asks for a link without arguments.
      if (wantArguments && Narrow(link.arguments) != arguments)
        differ("shortcut " + shown + " has arguments \"" + Narrow(link.arguments) + "\", expected \"" + arguments +
               "\"");
      if (!directory.empty() && !SamePath(link.directory, ExpandEnvironment(Widen(directory))))
        differ("shortcut " + shown + " starts in \"" + Narrow(link.directory) + "\", expected \"" +
               Narrow(ExpandEnvironment(Widen(directory))) + "\"");
      continue;
    }

    if (kind == "process.running" || kind == "process.absent") {
      std::vector<DWORD> ids = corvane::tools::FindProcessesByPath(path);
      if (kind == "process.absent") {
        for (DWORD id : ids) differ("process must not run: " + shown + " (pid " + std::to_string(id) + ")");
        continue;
      }
      if (ids.empty()) {
        differ("process not running: " + shown);
        continue;
      }
      std::string arguments = Option(t, "arguments");
      if (!arguments.empty()) {
        bool matched = false;
        std::string seen;
        for (DWORD id : ids) {
          std::string got = Narrow(ArgumentsOf(corvane::tools::ProcessCommandLine(id)));
          if (got == arguments) matched = true;
          seen = got;
        }
        if (!matched)
          differ("process " + shown + " runs with arguments \"" + seen + "\", expected \"" + arguments + "\"");
      }
      // directory=PATH: the current folder of a process (any letter case,
      // with or without the trailing backslash).
      std::string directory = Option(t, "directory");
      if (!directory.empty()) {
        auto folder = [](std::wstring path) {
          while (path.size() > 3 && path.back() == L'\\') path.pop_back();
          return path;
        };
        std::wstring wanted = folder(ExpandEnvironment(Widen(directory)));
        bool matched = false;
        std::wstring seen;
        for (DWORD id : ids) {
          std::wstring got = corvane::tools::ProcessCurrentDirectory(id);
          if (SamePath(folder(got), wanted)) matched = true;
          seen = got;
        }
        if (!matched)
          differ("process " + shown + " works in \"" + Narrow(seen) + "\", expected \"" + Narrow(wanted) + "\"");
      }
      continue;
    }
    if (kind == "com.registered" || kind == "com.absent") {
      // A COM class by its CLSID, in the class registration of one view:
      // CLSID\{...}\InprocServer32 with the server's path as default value.
      std::string view = Option(t, "view");
      REGSAM sam = KEY_READ | (view == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
      std::string where = t[1] + " (" + (view == "64" ? "64" : "32") + "-bit view)";
      std::wstring sub = L"SOFTWARE\\Classes\\CLSID\\" + Widen(t[1]) + L"\\InprocServer32";
      HKEY key = nullptr;
      bool exists = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, sam, &key) == ERROR_SUCCESS;
      std::wstring server;
      bool has_server = exists && ReadValue(key, std::wstring(), server);
      if (exists) ::RegCloseKey(key);
      if (kind == "com.absent") {
        if (exists) differ("COM class must not be registered: " + where);
        continue;
      }
      if (!has_server) {
        differ("COM class not registered: " + where);
        continue;
      }
      std::string wanted = Option(t, "server");
      if (!wanted.empty()) {
        std::wstring expanded = ExpandEnvironment(Widen(wanted));
        if (::CompareStringOrdinal(server.c_str(), -1, expanded.c_str(), -1, TRUE) != CSTR_EQUAL)
          differ("COM class " + where + " is served by \"" + Narrow(server) + "\", expected \"" + Narrow(expanded) +
                 "\"");
      }
      continue;
    }
    differ("unknown expectation: " + kind);
  }
  return diffs;
}

}  // namespace corvane::probe
