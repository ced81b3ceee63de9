// The older product generation ("Selmont Bank USB Key" V1) in one program:
//
//   DRAVIK_QX_Uninstall.exe /UNINSTALL [/SILENT]
//       The packaged uninstaller. The installer extracts it as Uninstall.exe
//       into its working directory and runs it when an older product of a
//       version up to the configured limit is registered. It removes that
//       product's files and its uninstall entry, which is what the installer
//       checks afterwards.
//   DRAVIK_QX_Uninstall.exe /SETUP VERSION FOLDER [/PLAIN]
//       Sets up an older product on a test machine: the program copies
//       itself into FOLDER as uninst.exe, writes the product's files there
//       and registers the uninstall entry with DisplayVersion VERSION and an
//       UninstallString of the usual form "FOLDER\uninst.exe" /x, or with
//       /PLAIN the bare path FOLDER\uninst.exe (no quotation marks, no
//       arguments).
//   uninst.exe [/x]
//       The older product's own uninstall command, what its UninstallString
//       runs: removes the files and the entry; its own file and the folder
//       cannot go while it runs and are deleted at the next restart.
//
// Exit codes: 0 done (or nothing installed), 1 failed, 2 usage.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "OldProduct.h"

namespace {

constexpr REGSAM kView = KEY_WOW64_32KEY;  // the older product was a 32-bit program
constexpr const wchar_t* kOwnUninstaller = L"uninst.exe";
// The product's files besides its uninstaller.
constexpr const wchar_t* kProductFiles[] = {L"QxKeyV1.dat", L"Readme.txt"};

struct Arguments {
  int count = 0;
  wchar_t** values = nullptr;
  Arguments() { values = CommandLineToArgvW(GetCommandLineW(), &count); }
  ~Arguments() { if (values) LocalFree(values); }
  bool Has(const wchar_t* wanted) const {
    for (int i = 1; i < count; ++i)
      if (_wcsicmp(values[i], wanted) == 0) return true;
    return false;
  }
};

std::wstring OwnPath() {
  wchar_t path[MAX_PATH] = {};
  DWORD size = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return (size && size < MAX_PATH) ? std::wstring(path) : std::wstring();
}

std::wstring FileName(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool SetText(HKEY key, const wchar_t* name, const std::wstring& value) {
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// The folder the entry names as the product's location; empty without one.
std::wstring InstallLocation() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, 0, KEY_QUERY_VALUE | kView, &key) !=
      ERROR_SUCCESS)
    return std::wstring();
  wchar_t folder[MAX_PATH + 1] = {};
  DWORD size = MAX_PATH * sizeof(wchar_t);
  DWORD type = 0;
  LONG rc = RegQueryValueExW(key, L"InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return std::wstring();
  return folder;  // the extra element keeps it terminated
}

int DeleteEntry() {
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY);
  if (rc == ERROR_FILE_NOT_FOUND) return 0;
  if (rc != ERROR_SUCCESS) return 1;
  rc = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, kView, 0);
  return (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) ? 0 : 1;
}

// Removes the product's files from its folder; the uninstaller's own file
// too unless it is the running program, which is left for the next restart.
void DeleteFiles(const std::wstring& folder, bool running) {
  if (folder.empty()) return;
  for (const wchar_t* name : kProductFiles) DeleteFileW((folder + L"\\" + name).c_str());
  std::wstring uninstaller = folder + L"\\" + kOwnUninstaller;
  if (running) {
    MoveFileExW(uninstaller.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
    MoveFileExW(folder.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  } else {
    DeleteFileW(uninstaller.c_str());
    RemoveDirectoryW(folder.c_str());
  }
}

int Setup(const std::wstring& version, const std::wstring& folder, bool plain) {
  if (version.empty() || folder.empty() || folder.find(L'"') != std::wstring::npos) return 2;
  std::wstring uninstaller = folder + L"\\" + kOwnUninstaller;
  if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return 1;
  std::wstring self = OwnPath();
  if (self.empty() || !CopyFileW(self.c_str(), uninstaller.c_str(), FALSE)) return 1;
  for (const wchar_t* name : kProductFiles) {
    HANDLE file = CreateFileW((folder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    static const char kText[] = "Selmont Bank USB Key V1\r\n";
    DWORD written = 0;
    WriteFile(file, kText, sizeof kText - 1, &written, nullptr);
    CloseHandle(file);
  }
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, DRAVIK_OLD_PRODUCT_UNINSTALL_KEY, 0, nullptr, 0, KEY_SET_VALUE | kView,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    return 1;
  std::wstring command = plain ? uninstaller : L"\"" + uninstaller + L"\" /x";
  bool ok = SetText(key, L"DisplayName", L"Selmont Bank USB Key V1") && SetText(key, L"DisplayVersion", version) &&
            SetText(key, L"Publisher", L"Selmont Bank") && SetText(key, L"InstallLocation", folder) &&
            SetText(key, L"UninstallString", command);
  RegCloseKey(key);
  return ok ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Arguments arguments;
  if (!arguments.values) return 2;
  if (arguments.count >= 4 && _wcsicmp(arguments.values[1], L"/SETUP") == 0)
    return Setup(arguments.values[2], arguments.values[3], arguments.Has(L"/PLAIN"));
  if (arguments.Has(L"/UNINSTALL")) {
    DeleteFiles(InstallLocation(), false);
    return DeleteEntry();
  }
  // The installed copy is the product's own uninstaller, with or without /x.
  if (_wcsicmp(FileName(OwnPath()).c_str(), kOwnUninstaller) == 0) {
    DeleteFiles(InstallLocation(), true);
    return DeleteEntry();
  }
  return 2;
}
