// Shared by the engine's tests: the demo package unpacked once per test
// program (engine_test_environment.cpp), the log the engine writes, a
// recording progress observer, and registry readers for both views.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "capturing_logger.h"
#include "config/UIConfig.h"
#include "config/InstallConfig.h"
#include "engine/Context.h"
#include "engine/Items.h"
#include "engine/PackageExecutor.h"
#include "package/PackageParser.h"
#include "util/FileUtils.h"
#include "util/ScopedRegKey.h"

namespace enginetest {

// Every record the engine logged since the last Take().
corvane::CapturingLogger& Log();

// The working directory of the unpacked demo package (trailing backslash).
std::wstring ExtractDir();

// Makes the string table at `path` active (the demo's English one when empty).
bool UseTable(const std::wstring& path = std::wstring());

// The word size of the Windows the test expects to run on (CORVANE_TEST_OS_BITS).
inline int OsBits() {
  const char* bits = std::getenv("CORVANE_TEST_OS_BITS");
  return bits && std::string(bits) == "32" ? 32 : 64;
}

// The fixture tables that vary the demo's English table.
inline std::wstring DataPath(const std::wstring& leaf) {
  std::wstring dir;
  for (const char* p = CORVANE_ENGINE_DATA_DIR; *p; ++p) dir += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return dir + L"\\" + leaf;
}

// Runs corvane-probe check on an expectation text; its exit code (0 the
// machine matches, 1 it differs) and what it printed.
int ProbeCheck(const std::string& expectation, std::string* output);

// A context for running the engine's items alone: the process's
// configuration, tables and package, the engine's program-files directory,
// `host` (may be null).
inline std::unique_ptr<corvane::engine::Context> NewContext(CProgressObserver* host = nullptr) {
  CPackageExecutor engine(host);
  return std::make_unique<corvane::engine::Context>(*corvane::CInstallConfig::GetInstance(),
                                                    *corvane::CUIConfig::GetInstance(),
                                                    *CPackageParser::GetInstance(), engine.programFilesDir, host);
}

// Runs an item as a successful run does: Do, then Commit when it succeeded.
// The item's status.
template <class Item, class... Arguments>
corvane::engine::Status DoItem(corvane::engine::Context& context, Arguments... arguments) {
  Item item(arguments...);
  const corvane::engine::Status status = item.Do(context);
  if (status.ok()) item.Commit(context);
  return status;
}

// The installation's registry items (the product's registration and the
// Run values) and the removal's (the registration and the uninstall entry).
inline corvane::engine::Status InstallRegistry(corvane::engine::Context& context) {
  corvane::engine::Status status = DoItem<corvane::engine::ProductRegistrationItem>(context, 0);
  status.Also(DoItem<corvane::engine::RunValuesItem>(context, 0));
  return status;
}
inline corvane::engine::Status RemoveRegistry(corvane::engine::Context& context) {
  corvane::engine::Status status = DoItem<corvane::engine::RegistrationRemovalItem>(context, 0);
  status.Also(DoItem<corvane::engine::UninstallEntryRemovalItem>(context, 0));
  return status;
}

// Back to a machine without the product: what a removal leaves, and the
// shared files (which a removal keeps) too.
inline void RemoveProduct(const std::vector<corvane::CInstallFileInfo>& files) {
  CPackageExecutor cleaner(nullptr);
  cleaner.Uninstall();
  corvane::ScopedWow64FsRedirectionOff native;
  for (const corvane::CInstallFileInfo& f : files)
    if (f.share) DeleteFileW(f.dest.GetWide());
  Log().Take();
}

// The destination of the file entry whose destination ends with `leaf`
// (empty, and a failure, when none does).
inline std::wstring DestOf(const std::vector<corvane::CInstallFileInfo>& files, const std::wstring& leaf) {
  for (const corvane::CInstallFileInfo& f : files) {
    const std::wstring dest = f.dest.GetWide();
    if (dest.size() >= leaf.size() && _wcsicmp(dest.c_str() + dest.size() - leaf.size(), leaf.c_str()) == 0)
      return dest;
  }
  ADD_FAILURE() << "no file entry ends with the " << leaf.size() << " characters asked for";
  return std::wstring();
}

class RecordingObserver : public CProgressObserver {
 public:
  int OnProgress(int percent) override {
    seen.push_back(percent);
    return 1;
  }
  std::vector<int> seen;
};

// Records at `level` whose text contains `part`.
inline int CountLog(const std::vector<corvane::LogRecord>& records, int level, const std::string& part) {
  int n = 0;
  for (const corvane::LogRecord& r : records)
    if (r.level == level && r.source == ".\\PackageExecutor" && r.text.find(part) != std::string::npos) ++n;
  return n;
}

constexpr REGSAM kView32 = KEY_WOW64_32KEY;
constexpr REGSAM kView64 = KEY_WOW64_64KEY;

inline bool KeyExists(HKEY root, const std::wstring& path, REGSAM view) {
  corvane::ScopedRegKey key;
  return ::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive()) == ERROR_SUCCESS;
}

// A value's type and bytes; false when the key or the value is missing.
inline bool ReadValue(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view, DWORD* type,
                      std::vector<BYTE>* data) {
  corvane::ScopedRegKey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, key.Receive()) != ERROR_SUCCESS) return false;
  DWORD size = 0;
  if (::RegQueryValueExW(key.Get(), name, nullptr, type, nullptr, &size) != ERROR_SUCCESS) return false;
  data->assign(size, 0);
  return ::RegQueryValueExW(key.Get(), name, nullptr, type, data->data(), &size) == ERROR_SUCCESS;
}

// A REG_SZ value without its terminator; "<missing>" or "<type N>" otherwise.
inline std::wstring ReadString(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(root, path, name, view, &type, &data)) return L"<missing>";
  if (type != REG_SZ) return L"<type " + std::to_wstring(type) + L">";
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  if (text.empty() || text.back() != L'\0') return L"<unterminated>";
  text.pop_back();
  return text;
}

// A REG_DWORD value; -1 when missing or of another type.
inline long long ReadDword(HKEY root, const std::wstring& path, const wchar_t* name, REGSAM view) {
  DWORD type = 0;
  std::vector<BYTE> data;
  if (!ReadValue(root, path, name, view, &type, &data) || type != REG_DWORD || data.size() != 4) return -1;
  return *reinterpret_cast<const DWORD*>(data.data());
}

}  // namespace enginetest
