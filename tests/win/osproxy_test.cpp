// The OS proxy (tools/os-proxy) on its own, through a late-bound client as
// the installer uses it: registration in the registry view of the server's
// word size with a quoted path, and the two queries against real processes
// that have a product DLL loaded, or not.
// Arguments: --arch=win64|win32 (which prefix runs the test; win64 uses
//            OsProxy64.exe and adds a 64-bit holder)
//            --proxy32= --helper32= --fixture32=   the 32-bit builds
//            --proxy64= --helper64= --fixture64=   the 64-bit builds
#include <gtest/gtest.h>
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>
#include <psapi.h>

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "ServerSecurity.h"
#include "util/ScopedCom.h"
#include "win_test_util.h"

using namespace corvane::wintest;

namespace {

std::string g_arch = "win64";
std::wstring g_proxy32, g_helper32, g_fixture32, g_proxy64, g_helper64, g_fixture64;

const CLSID kClsid = {0x39EB65F6, 0xAC23, 0x4366, {0x8F, 0x1E, 0x0A, 0x6B, 0x68, 0x84, 0x65, 0x49}};
const wchar_t kClsidKey[] = L"Software\\Classes\\CLSID\\{39EB65F6-AC23-4366-8F1E-0A6B68846549}";
const LCID kSystemDefault = 0x0800;

bool Wow64Prefix() { return g_arch == "win64"; }
REGSAM ServerView() { return Wow64Prefix() ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

std::wstring Upper(std::wstring text) {
  CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

// The default value of LocalServer32 in `view`; `found` false when absent.
std::wstring LocalServer(REGSAM view, bool* found) {
  *found = false;
  HKEY key = nullptr;
  std::wstring path = std::wstring(kClsidKey) + L"\\LocalServer32";
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return {};
  wchar_t value[1024] = {};
  DWORD size = sizeof value - sizeof(wchar_t), type = 0;
  LONG status = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
  RegCloseKey(key);
  *found = status == ERROR_SUCCESS && type == REG_SZ;
  return value;
}

bool ClassKeyExists(REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kClsidKey, 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void RemoveRegistration(REGSAM view) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClsidKey) + L"\\LocalServer32").c_str(), view, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClsidKey, view, 0);
}

// Executable path of a running process, or empty.
std::wstring ImagePath(DWORD pid) {
  corvane::ScopedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return {};
  wchar_t buffer[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  return QueryFullProcessImageNameW(process.Get(), 0, buffer, &size) ? std::wstring(buffer, size) : std::wstring();
}

// Ids of the running processes started from `exe`.
std::vector<DWORD> ProcessesOf(const std::wstring& exe) {
  std::vector<DWORD> ids(4096), found;
  if (exe.empty()) return found;
  DWORD bytes = 0;
  if (!EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return found;
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD pid : ids)
    if (pid && lstrcmpiW(ImagePath(pid).c_str(), exe.c_str()) == 0) found.push_back(pid);
  return found;
}

// Removes the test's flat folder (files only), retrying while a process
// that ran from it is still going away.
void RemoveFolder(const std::wstring& dir) {
  if (dir.empty()) return;
  for (int attempt = 0; attempt < 50; ++attempt) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((dir + data.cFileName).c_str());
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    if (RemoveDirectoryW(dir.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
    Sleep(100);
  }
}

// The late-bound client: GetIDsOfNames then Invoke, as the installer calls.
class Client {
 public:
  HRESULT Connect() {
    return CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, dispatch_.ReceiveVoid());
  }
  void Disconnect() { dispatch_.Reset(); }

  HRESULT Occupying(const std::vector<std::wstring>& modules, std::vector<DWORD>* ids) {
    // Each path followed by NUL, then one more NUL; the length counts them all.
    std::wstring multi;
    for (const auto& m : modules) multi += m + L'\0';
    multi += L'\0';
    BSTR text = SysAllocStringLen(multi.data(), static_cast<UINT>(multi.size()));
    VARIANT arg;
    VariantInit(&arg);
    V_VT(&arg) = VT_BSTR;
    V_BSTR(&arg) = text;
    DISPPARAMS params = {&arg, nullptr, 1, 0};
    VARIANT result;
    VariantInit(&result);
    HRESULT hr = Call(L"GetProcOcupyingModules", &params, &result);
    SysFreeString(text);
    ids->clear();
    if (SUCCEEDED(hr)) {
      EXPECT_EQ(V_VT(&result), VT_ARRAY | VT_UI4);
      SAFEARRAY* array = V_ARRAY(&result);
      if (!array || SafeArrayGetDim(array) != 1) {
        ADD_FAILURE() << "no one-dimensional safe array";
      } else {
        LONG low = 0, high = -1;
        SafeArrayGetLBound(array, 1, &low);
        SafeArrayGetUBound(array, 1, &high);
        void* data = nullptr;
        if (high >= low && SUCCEEDED(SafeArrayAccessData(array, &data))) {
          const DWORD* p = static_cast<const DWORD*>(data);
          ids->assign(p, p + (high - low + 1));
          SafeArrayUnaccessData(array);
        }
      }
    }
    VariantClear(&result);
    return hr;
  }

  HRESULT PathOf(DWORD pid, std::wstring* path, bool* nullPath) {
    BSTR out = SysAllocString(L"");
    VARIANT args[2];
    VariantInit(&args[0]);
    VariantInit(&args[1]);
    V_VT(&args[1]) = VT_UI4;  // the first argument comes last
    V_UI4(&args[1]) = pid;
    V_VT(&args[0]) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&args[0]) = &out;
    DISPPARAMS params = {args, nullptr, 2, 0};
    HRESULT hr = Call(L"GetProcessPathViaPid", &params, nullptr);
    *nullPath = out == nullptr;
    *path = out ? std::wstring(out, SysStringLen(out)) : std::wstring();
    SysFreeString(out);
    return hr;
  }

 private:
  HRESULT Call(const wchar_t* name, DISPPARAMS* params, VARIANT* result) {
    if (!dispatch_) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
    HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, names, 1, kSystemDefault, &id);
    if (FAILED(hr)) return hr;
    return dispatch_->Invoke(id, IID_NULL, kSystemDefault, DISPATCH_METHOD, params, result, nullptr, nullptr);
  }

  corvane::ScopedComPtr<IDispatch> dispatch_;
};

class OsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Wow64Prefix() && g_proxy64.empty()) GTEST_SKIP() << "no win64 tree (--proxy64=)";
    const std::wstring& proxy = Wow64Prefix() ? g_proxy64 : g_proxy32;
    ASSERT_FALSE(proxy.empty() || g_helper32.empty() || g_fixture32.empty()) << "pass --proxy/--helper/--fixture";
    // A folder with a blank in its name: the registered command line must
    // keep the path in one piece.
    dir_ = TempPath(L"corvane osproxy " + std::to_wstring(GetCurrentProcessId()) + L"\\");
    CreateDirectoryW(dir_.c_str(), nullptr);
    proxy_ = dir_ + (Wow64Prefix() ? L"OsProxy64.exe" : L"OsProxy.exe");
    ASSERT_TRUE(CopyFileW(proxy.c_str(), proxy_.c_str(), FALSE)) << GetLastError();
  }

  void TearDown() override {
    client_.Disconnect();
    for (auto& holder : holders_) holder.Kill();
    // Unregistration by the server, then by hand should it have failed.
    Child unregister;
    if (unregister.Start(proxy_, L"/unregserver")) unregister.Wait(60000);
    RemoveRegistration(KEY_WOW64_32KEY);
    RemoveRegistration(KEY_WOW64_64KEY);
    // A server still running ends by itself; give it time, then end it.
    for (int i = 0; i < 300 && !ProcessesOf(proxy_).empty(); ++i) Sleep(100);
    for (DWORD pid : ProcessesOf(proxy_)) {
      corvane::ScopedHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
      if (process) {
        TerminateProcess(process.Get(), 9);
        WaitForSingleObject(process.Get(), 5000);
      }
    }
    holders_.clear();
    RemoveFolder(dir_);
  }

  void Register() {
    Child child;
    ASSERT_TRUE(child.Start(proxy_, L"/regserver"));
    ASSERT_EQ(child.Wait(60000), 0) << "/regserver failed";
  }

  // Starts the helper copied as `name` holding the DLL copied as `dll`
  // ("--load") or only a plain file ("--hold"); its id.
  DWORD StartHolder(const std::wstring& helper, const std::wstring& name, const std::wstring& mode,
                    const std::wstring& file) {
    const std::wstring exe = dir_ + name;
    if (!CopyFileW(helper.c_str(), exe.c_str(), FALSE)) {
      ADD_FAILURE() << "copy " << GetLastError();
      return 0;
    }
    const std::wstring event = L"CorvaneOsProxyTest" + std::to_wstring(GetCurrentProcessId()) + L"_" + name;
    corvane::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, event.c_str()));
    holders_.emplace_back();
    Child& holder = holders_.back();
    if (!holder.Start(exe, mode + L" " + event + L" \"" + file + L"\"")) {
      ADD_FAILURE() << "cannot start " << GetLastError();
      return 0;
    }
    if (WaitForSingleObject(ready.Get(), 60000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the holder did not get ready";
      return 0;
    }
    std::vector<DWORD> ids = ProcessesOf(exe);
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? 0 : ids[0];
  }

  std::wstring dir_, proxy_;
  std::list<Child> holders_;
  Client client_;
};

TEST_F(OsProxyTest, RegistersInItsOwnViewWithAQuotedPathAndUnregisters) {
  Register();
  bool found = false;
  EXPECT_EQ(LocalServer(ServerView(), &found), L"\"" + proxy_ + L"\"");
  EXPECT_TRUE(found);
  if (Wow64Prefix()) {
    LocalServer(KEY_WOW64_32KEY, &found);
    EXPECT_FALSE(found) << "the 64-bit server registered in the 32-bit view";
  }
  Child unregister;
  ASSERT_TRUE(unregister.Start(proxy_, L"/unregserver"));
  EXPECT_EQ(unregister.Wait(60000), 0);
  EXPECT_FALSE(ClassKeyExists(ServerView()));
  // A second removal finds nothing and still succeeds.
  Child again;
  ASSERT_TRUE(again.Start(proxy_, L"/unregserver"));
  EXPECT_EQ(again.Wait(60000), 0);
}

// On the WoW64 prefix the 32-bit build lands in the 32-bit view only.
TEST_F(OsProxyTest, The32BitBuildRegistersInThe32BitView) {
  if (!Wow64Prefix()) GTEST_SKIP() << "one view only in a 32-bit prefix";
  const std::wstring proxy32 = dir_ + L"OsProxy.exe";
  ASSERT_TRUE(CopyFileW(g_proxy32.c_str(), proxy32.c_str(), FALSE));
  Child child;
  ASSERT_TRUE(child.Start(proxy32, L"/regserver"));
  ASSERT_EQ(child.Wait(60000), 0);
  bool found = false;
  EXPECT_EQ(LocalServer(KEY_WOW64_32KEY, &found), L"\"" + proxy32 + L"\"");
  EXPECT_TRUE(found);
  LocalServer(KEY_WOW64_64KEY, &found);
  EXPECT_FALSE(found);
  Child unregister;
  ASSERT_TRUE(unregister.Start(proxy32, L"/unregserver"));
  EXPECT_EQ(unregister.Wait(60000), 0);
  EXPECT_FALSE(ClassKeyExists(KEY_WOW64_32KEY));
}

TEST_F(OsProxyTest, ReportsTheProcessesHoldingAModuleAndTheirPaths) {
  const std::wstring dll32 = dir_ + L"Product Module.dll";
  ASSERT_TRUE(CopyFileW(g_fixture32.c_str(), dll32.c_str(), FALSE));
  const DWORD holder32 = StartHolder(g_helper32, L"holder32.exe", L"--load", dll32);
  ASSERT_NE(holder32, 0u);
  // A process without the module: it only keeps a file open.
  const std::wstring other = dir_ + L"other.txt";
  ASSERT_TRUE(WriteFileBytes(other, "x"));
  const DWORD bystander = StartHolder(g_helper32, L"bystander.exe", L"--hold", other);
  ASSERT_NE(bystander, 0u);
  std::vector<std::wstring> modules = {Upper(dll32), dir_ + L"absent.dll"};
  std::vector<DWORD> expected = {holder32};
  if (Wow64Prefix() && !g_helper64.empty()) {
    const std::wstring dll64 = dir_ + L"Product Module64.dll";
    ASSERT_TRUE(CopyFileW(g_fixture64.c_str(), dll64.c_str(), FALSE));
    const DWORD holder64 = StartHolder(g_helper64, L"holder64.exe", L"--load", dll64);
    ASSERT_NE(holder64, 0u);
    modules.push_back(dll64);
    expected.push_back(holder64);
  }

  Register();
  ASSERT_EQ(client_.Connect(), S_OK);
  std::vector<DWORD> ids;
  ASSERT_EQ(client_.Occupying(modules, &ids), S_OK);
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ids, expected);

  // A module nobody has loaded: nobody. No paths at all: nobody.
  ASSERT_EQ(client_.Occupying({dir_ + L"absent.dll"}, &ids), S_OK);
  EXPECT_TRUE(ids.empty());
  ASSERT_EQ(client_.Occupying({}, &ids), S_OK);
  EXPECT_TRUE(ids.empty());

  std::wstring path;
  bool nullPath = true;
  for (DWORD pid : expected) {
    ASSERT_EQ(client_.PathOf(pid, &path, &nullPath), S_OK);
    EXPECT_FALSE(nullPath);
    EXPECT_EQ(lstrcmpiW(path.c_str(), ImagePath(pid).c_str()), 0) << path;
    EXPECT_EQ(Upper(path.substr(0, dir_.size())), Upper(dir_)) << path;
  }
  ASSERT_EQ(client_.PathOf(bystander, &path, &nullPath), S_OK);
  EXPECT_EQ(lstrcmpiW(path.c_str(), (dir_ + L"bystander.exe").c_str()), 0) << path;

  // An id no process has: no path.
  HRESULT hr = client_.PathOf(0x7FFFFFFC, &path, &nullPath);
  EXPECT_TRUE(FAILED(hr) || nullPath) << std::hex << hr;

  // Once the client lets go, the server ends by itself.
  client_.Disconnect();
  bool ended = false;
  for (int i = 0; i < 300 && !ended; ++i) {
    ended = ProcessesOf(proxy_).empty();
    if (!ended) Sleep(100);
  }
  EXPECT_TRUE(ended) << "the server kept running after its last object was released";
}

}  // namespace

TEST(OsProxySecurity, OnlyAdministratorsAndTheSystemMayCall) {
  // The descriptor the server gives COM (CoInitializeSecurity): checked
  // here against this process's token and the same token with the
  // Administrators group made deny-only, as a standard user's would be.
  // (Wine's COM does not enforce it; the check is the system's own.)
  corvane::osproxy::ServerSecurity security;
  ASSERT_NE(security.Descriptor(), nullptr);
  HANDLE process = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &process));
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof administrators;
  ASSERT_TRUE(CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size));
  SID_AND_ATTRIBUTES denied = {administrators, 0};
  HANDLE standard = nullptr;
  ASSERT_TRUE(CreateRestrictedToken(process, 0, 1, &denied, 0, nullptr, 0, nullptr, &standard));
  auto allowed = [&](HANDLE token) {
    HANDLE impersonation = nullptr;
    if (!DuplicateToken(token, SecurityImpersonation, &impersonation)) return false;
    GENERIC_MAPPING mapping = {corvane::osproxy::kComRightsExecuteLocal, corvane::osproxy::kComRightsExecuteLocal,
                               corvane::osproxy::kComRightsExecuteLocal, corvane::osproxy::kComRightsExecuteLocal};
    PRIVILEGE_SET privileges = {};
    DWORD privilegesSize = sizeof privileges, granted = 0;
    BOOL status = FALSE;
    const BOOL checked = AccessCheck(security.Descriptor(), impersonation, corvane::osproxy::kComRightsExecuteLocal,
                                     &mapping, &privileges, &privilegesSize, &granted, &status);
    CloseHandle(impersonation);
    return checked && status;
  };
  EXPECT_TRUE(allowed(process)) << "an administrator is refused";
  EXPECT_FALSE(allowed(standard)) << "a standard user may call";
  CloseHandle(standard);
  CloseHandle(process);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* key, std::wstring* out) {
      std::string k = key;
      if (a.rfind(k, 0) == 0) *out = FromArgument(argv[i] + k.size());
    };
    if (a.rfind("--arch=", 0) == 0) g_arch = a.substr(7);
    value("--proxy32=", &g_proxy32);
    value("--helper32=", &g_helper32);
    value("--fixture32=", &g_fixture32);
    value("--proxy64=", &g_proxy64);
    value("--helper64=", &g_helper64);
    value("--fixture64=", &g_fixture64);
  }
  corvane::ScopedComInit com;
  return RUN_ALL_TESTS();
}
