// COsProxy, the installer's client of the OS proxy, against the real server
// shipped in the demo package: registration from a folder whose name has a
// blank, the processes that hold a module (32- and 64-bit holders on a
// 64-bit system), their paths, the result codes for buffers that are too
// small, and unregistration.
#include <gtest/gtest.h>
#include <windows.h>

#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "config/InstallConfig.h"
#include "engine/OsProxy.h"
#include "occupancy_test_support.h"
#include "support/CodePageString.h"
#include "util/LogText.h"

using namespace enginetest;
using namespace occtest;

namespace {
std::wstring Recorder() { return Argument(CORVANE_ENGINE_RECORDER); }
}  // namespace

namespace {

const std::wstring kFolder = L"C:\\Corvane Occupancy Test\\";

// The OS proxy the package carries for this system.
std::wstring PackagedProxy() {
  corvane::CCodePageString modules, proxy, exclude;
  if (!corvane::CInstallConfig::GetInstance()->GetCheckModules(modules, proxy, exclude)) return std::wstring();
  return proxy.GetWide();
}

class OsProxyClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RemoveRegistration();
    const std::wstring packaged = PackagedProxy();
    ASSERT_NE(GetFileAttributesW(packaged.c_str()), INVALID_FILE_ATTRIBUTES)
        << "the package carries no OS proxy at " << corvane::ToLogText(packaged);
    proxy_ = kFolder + packaged.substr(packaged.find_last_of(L'\\') + 1);
    ASSERT_TRUE(CopyInto(packaged, proxy_));
    Log().Take();
  }
  void TearDown() override {
    COsProxy::GetInstance()->Uninit();
    EXPECT_TRUE(WaitUnregistered());
    for (HelperProcess& holder : holders_) holder.Stop();
    RemoveRegistration();
  }

  // The helper copied to the test folder as `name`, loading `dll`.
  bool StartHolder(HelperProcess& holder, const std::wstring& helper, const std::wstring& name,
                   const std::wstring& dll) {
    return CopyInto(helper, kFolder + name) && holder.Start(kFolder + name, L"--load", dll);
  }

  std::wstring proxy_;
  HelperProcess holders_[4];
};

TEST(OsProxyMultiString, EachPathEndsWithANulAndTheListWithAnother) {
  const std::vector<wchar_t> multi = MakeModuleMultiString(L"a|bc");
  EXPECT_EQ(std::wstring(multi.data(), multi.size()), std::wstring(L"a\0bc\0\0", 6));
  EXPECT_EQ(MultiStringLength(multi.data()), 6u);
  const std::vector<wchar_t> empty = MakeModuleMultiString(L"");
  EXPECT_EQ(empty.size(), 2u);
  EXPECT_EQ(MultiStringLength(empty.data()), 1u);
}

TEST(OsProxyCommandLine, ThePathIsQuoted) {
  EXPECT_EQ(RegisterCommandLine(L"C:\\Users\\John Smith\\OsProxy64.exe"),
            L"\"C:\\Users\\John Smith\\OsProxy64.exe\" /regserver");
}

TEST_F(OsProxyClientTest, RegistersFromAFolderWithABlankConnectsAndUnregisters) {
  // The program an unquoted command line would start instead: C:\Corvane.exe
  // for C:\Corvane Occupancy Test\... (it would register itself).
  const std::wstring planted = L"C:\\Corvane.exe";
  ASSERT_TRUE(CopyFileW(proxy_.c_str(), planted.c_str(), FALSE));
  COsProxy* client = COsProxy::GetInstance();
  const DWORD result = client->Init(proxy_.c_str(), 1);
  DeleteFileW(planted.c_str());
  ASSERT_EQ(result, 0u);
  EXPECT_TRUE(client->IsConnected());
  EXPECT_EQ(std::wstring(client->GetProxyPath()), proxy_);
  EXPECT_TRUE(Registered());
  EXPECT_EQ(LocalServer(), L"\"" + proxy_ + L"\"");
  // OsProxy64.exe registers in the 64-bit view only.
  if (Wow64()) {
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, ClassKey(), KEY_WOW64_32KEY));
  }
  // Connected already: nothing is started again.
  EXPECT_EQ(client->Init(L"C:\\nowhere\\OsProxy.exe", 1), 0u);
  EXPECT_TRUE(Log().Saw("COsProxy::Init()-> enter"));
  EXPECT_TRUE(Log().Saw("COsProxy::Init()-> leaver dwResult = 00000000"));

  client->Uninit();
  EXPECT_FALSE(client->IsConnected());
  EXPECT_EQ(std::wstring(client->GetProxyPath()), L"");
  // Uninit waits for "/unregserver": the class is gone when it returns.
  EXPECT_FALSE(Registered()) << "the class is still registered after Uninit";
}

TEST_F(OsProxyClientTest, AClassKeyTheServerLeavesBehindIsRemovedByTheClient) {
  // A registration that outlives the installer would have COM start,
  // elevated, whatever later lies at that path. Here one the server cannot
  // remove itself: its class key holds a subkey it does not know.
  COsProxy* client = COsProxy::GetInstance();
  ASSERT_EQ(client->Init(proxy_.c_str(), 1), 0u);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(ClassKey()) + L"\\Corvane Left Over").c_str(), 0,
                            nullptr, 0, KEY_SET_VALUE | ServerView(), nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  Log().Take();
  client->Uninit();
  EXPECT_FALSE(Registered());
  EXPECT_TRUE(Log().Saw("COsProxy::Uninit()->The OS proxy left its class key in the "));
}

TEST_F(OsProxyClientTest, TheProxyIsStartedByItsPathInItsOwnFolder) {
  // A stand-in that records how it is started (and registers nothing, so
  // the connection fails and Uninit follows at once).
  const std::wstring recorder = kFolder + L"Recorder Proxy\\OsProxy.exe";
  ASSERT_TRUE(CopyInto(Recorder(), recorder));
  DeleteFileW((recorder + L".txt").c_str());
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(L"C:\\users\\Public");
  EXPECT_NE(COsProxy::GetInstance()->Init(recorder.c_str(), 1), 0u);
  SetCurrentDirectoryW(previous);
  // The last start, "/unregserver", has ended when Uninit returns.
  const std::string record = corvane::wintest::ReadFileBytes(recorder + L".txt");
  EXPECT_EQ(record, corvane::ToLogText(kFolder + L"Recorder Proxy\n\"" + recorder + L"\" /unregserver\n"));
}

namespace {

// A stand-in for the OS proxy's object, registered by the test process
// itself: it answers "GetProcOcupyingModules" with an array of `type`.
class FakeProxyObject : public IDispatch, public IClassFactory {
 public:
  explicit FakeProxyObject(VARTYPE type) : type_(type) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID* ids) override {
    ids[0] = 1;
    return S_OK;
  }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    SAFEARRAY* array = SafeArrayCreateVector(type_, 0, 1);
    if (!array) return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (type_ == VT_BSTR) {
      *static_cast<BSTR*>(data) = SysAllocString(L"1234");
    } else {
      *static_cast<DWORD*>(data) = 1234;  // 1234, or the float of these bits
    }
    SafeArrayUnaccessData(array);
    VariantInit(result);
    V_VT(result) = static_cast<VARTYPE>(VT_ARRAY | type_);
    V_ARRAY(result) = array;
    return S_OK;
  }
  STDMETHODIMP CreateInstance(IUnknown*, REFIID iid, void** out) override { return QueryInterface(iid, out); }
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  VARTYPE type_;
};

}  // namespace

TEST_F(OsProxyClientTest, OnlyAnArrayOf32BitIntegersIsTakenAsProcessIds) {
  struct Case {
    VARTYPE type;
    DWORD result;
  } cases[] = {
      {VT_UI4, 0},
      {VT_I4, 0},
      {VT_R4, static_cast<DWORD>(DISP_E_TYPEMISMATCH)},    // four bytes each, but no ids
      {VT_BSTR, static_cast<DWORD>(DISP_E_TYPEMISMATCH)},  // four-byte pointers in a 32-bit process
  };
  const std::wstring recorder = kFolder + L"Recorder Proxy\\OsProxy.exe";
  ASSERT_TRUE(CopyInto(Recorder(), recorder));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    FakeProxyObject fake(c.type);
    DWORD cookie = 0;
    ASSERT_HRESULT_SUCCEEDED(CoRegisterClassObject(kOsProxyClsid, static_cast<IClassFactory*>(&fake),
                                                   CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie));
    COsProxy* client = COsProxy::GetInstance();
    if (client->Init(recorder.c_str(), 1) != 0) {
      CoRevokeClassObject(cookie);
      GTEST_SKIP() << "COM does not hand out a class object of this process here";
    }
    DWORD ids[4] = {7, 7, 7, 7};
    DWORD count = 4;
    const std::vector<wchar_t> multi = MakeModuleMultiString(L"C:\\a.dll");
    EXPECT_EQ(client->EnumProcessOcupyingModules(multi.data(), ids, &count), c.result);
    if (c.result == 0) {
      EXPECT_EQ(count, 1u);
      EXPECT_EQ(ids[0], 1234u);
    } else {
      EXPECT_EQ(count, 4u) << "the count changed";
      EXPECT_EQ(ids[0], 7u) << "an id was written";
    }
    client->Uninit();
    CoRevokeClassObject(cookie);
  }
}

TEST_F(OsProxyClientTest, WithoutAPathOrAConnectionNothingIsAsked) {
  COsProxy* client = COsProxy::GetInstance();
  EXPECT_EQ(client->Init(L"", 1), 487u);
  EXPECT_EQ(client->Init(nullptr, 1), 487u);
  EXPECT_FALSE(client->IsConnected());
  DWORD ids[4] = {};
  DWORD count = 4;
  const std::vector<wchar_t> multi = MakeModuleMultiString(L"C:\\a.dll");
  EXPECT_EQ(client->EnumProcessOcupyingModules(multi.data(), ids, &count), 87u);
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(client->GetProcessPathViaPid(GetCurrentProcessId(), path, MAX_PATH), 87u);

  // A program that cannot be started: its system error code, logged.
  EXPECT_EQ(client->Init((kFolder + L"absent.exe").c_str(), 1), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(Log().Saw("COsProxy::Init()->Register server failed dwResult = 00000002"));
  EXPECT_EQ(std::wstring(client->GetProxyPath()), L"") << "nothing to unregister";
  EXPECT_FALSE(Registered());
}

TEST_F(OsProxyClientTest, ReportsTheHoldersOfAModuleAndTheirPaths) {
  // Two 32-bit holders of the module, and a process with only other modules.
  const std::wstring dll32 = kFolder + L"Product Module.dll";
  ASSERT_TRUE(CopyInto(Fixture32(), dll32));
  ASSERT_TRUE(StartHolder(holders_[0], Helper32(), L"Browser One.exe", dll32));
  ASSERT_TRUE(StartHolder(holders_[1], Helper32(), L"browser2.exe", dll32));
  ASSERT_TRUE(StartHolder(holders_[2], Helper32(), L"bystander.exe", L"kernel32.dll"));
  // The module comes second in the list (the server sees it only if the
  // whole multi-string arrives, NULs included), in other letter case.
  std::wstring list = kFolder + L"absent.dll|" + dll32;
  CharUpperBuffW(&list[0], static_cast<DWORD>(list.size()));
  std::vector<DWORD> expected = {holders_[0].pid(), holders_[1].pid()};
  if (Wow64() && !Helper64().empty()) {
    const std::wstring dll64 = kFolder + L"Product Module64.dll";
    ASSERT_TRUE(CopyInto(Fixture64(), dll64));
    ASSERT_TRUE(StartHolder(holders_[3], Helper64(), L"browser64.exe", dll64));
    list += L"|" + dll64;
    expected.push_back(holders_[3].pid());
  }

  COsProxy* client = COsProxy::GetInstance();
  ASSERT_EQ(client->Init(proxy_.c_str(), 1), 0u);
  const std::vector<wchar_t> multi = MakeModuleMultiString(list);
  DWORD ids[128] = {};
  DWORD count = 128;
  ASSERT_EQ(client->EnumProcessOcupyingModules(multi.data(), ids, &count), 0u);
  std::vector<DWORD> got(ids, ids + count);
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(Log().Saw("COsProxy::EnumProcessOcupyingModules()->Leave hr = 00000000"));

  // Room for fewer ids than the answer has: refused, nothing written.
  DWORD few[1] = {0xFFFFFFFF};
  DWORD room = 1;
  EXPECT_EQ(client->EnumProcessOcupyingModules(multi.data(), few, &room), 122u);
  EXPECT_EQ(room, 1u);
  EXPECT_EQ(few[0], 0xFFFFFFFFu);
  EXPECT_TRUE(Log().Saw("COsProxy::EnumProcessOcupyingModules()->Leave hr = 0000007a"));

  // Nobody holds a module that no process loaded.
  const std::vector<wchar_t> absent = MakeModuleMultiString(kFolder + L"absent.dll");
  count = 128;
  ASSERT_EQ(client->EnumProcessOcupyingModules(absent.data(), ids, &count), 0u);
  EXPECT_EQ(count, 0u);

  // Paths: exactly; a buffer with no room for the terminator gives 111.
  const std::wstring firstPath = kFolder + L"Browser One.exe";
  wchar_t path[MAX_PATH] = {};
  ASSERT_EQ(client->GetProcessPathViaPid(holders_[0].pid(), path, MAX_PATH), 0u);
  EXPECT_EQ(lstrcmpiW(path, firstPath.c_str()), 0) << corvane::ToLogText(path);
  const DWORD exact = static_cast<DWORD>(firstPath.size());
  EXPECT_EQ(client->GetProcessPathViaPid(holders_[0].pid(), path, exact), 111u);
  EXPECT_EQ(client->GetProcessPathViaPid(holders_[0].pid(), path, exact + 1), 0u);
  EXPECT_EQ(lstrcmpiW(path, firstPath.c_str()), 0);
  if (holders_[3].pid()) {
    ASSERT_EQ(client->GetProcessPathViaPid(holders_[3].pid(), path, MAX_PATH), 0u);
    EXPECT_EQ(lstrcmpiW(path, (kFolder + L"browser64.exe").c_str()), 0) << corvane::ToLogText(path);
  }
  EXPECT_EQ(client->GetProcessPathViaPid(holders_[0].pid(), nullptr, MAX_PATH), 87u);
  // An id no process has: a failure.
  EXPECT_NE(client->GetProcessPathViaPid(0x7FFFFFFC, path, MAX_PATH), 0u);
  EXPECT_TRUE(Log().Saw("COsProxy::GetProcessPathViaPid()->Enter()"));
  EXPECT_TRUE(Log().Saw("COsProxy::GetProcessPathViaPid()->Leave hr = 0000006f"));
}

}  // namespace
