// The client of the OS proxy: registration and connection, and the two
// late-bound queries with their BSTR and SAFEARRAY rules.
#include "engine/OsProxy.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "base/Log.h"
#include "base/Singleton.h"
#include "engine/RegistryAccess.h"
#include "util/FileUtils.h"
#include "util/OsUtil.h"
#include "util/ScopedCom.h"
#include "util/ScopedProcessInformation.h"
#include "util/StartProgram.h"
#include "util/SystemLibrary.h"

using namespace corvane;

namespace {

constexpr const char* kSource = ".\\OsProxy";

// The system default locale (LOCALE_SYSTEM_DEFAULT).
constexpr LCID kSystemDefaultLocale = 0x0800;
// The command line that registers the OS proxy.
constexpr size_t kCommandLineCapacity = 520;
// How long the registration, and its removal, may take.
constexpr DWORD kRegisterTimeoutMs = 5000;
constexpr DWORD kUnregisterTimeoutMs = 5000;
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{39EB65F6-AC23-4366-8F1E-0A6B68846549}";

// The OS proxy's class key in HKLM, in each registry view of the system
// (the proxy registers in the view of its own word size): removed with
// everything below it, and logged, where it is still there.
void RemoveLeftRegistration() {
  const bool twoViews = Is64BitOs() != 0;
  for (REGSAM view : {static_cast<REGSAM>(KEY_WOW64_64KEY), static_cast<REGSAM>(KEY_WOW64_32KEY)}) {
    const engine::RegistryPlace place{HKEY_LOCAL_MACHINE, kClassKey, twoViews ? view : 0};
    if (engine::RegistryKeyExists(place)) {
      WriteLog(kLogError, kSource, __LINE__,
               "COsProxy::Uninit()->The OS proxy left its class key in the %d-bit view: removed.",
               view == KEY_WOW64_64KEY && twoViews ? 64 : 32);
      // A key that will not go is logged there.
      engine::DeleteRegistryTree(place);
    }
    if (!twoViews) break;
  }
}

}  // namespace

std::vector<wchar_t> MakeModuleMultiString(const std::wstring& list) {
  std::vector<wchar_t> multi(list.size() + 2, L'\0');
  for (size_t i = 0; i < list.size(); ++i) multi[i] = list[i] == L'|' ? L'\0' : list[i];
  return multi;
}

UINT MultiStringLength(const wchar_t* multi) {
  if (!multi) return 0;
  const wchar_t* p = multi;
  // Entries until the empty one that ends the list.
  while (*p) p += std::wcslen(p) + 1;
  return static_cast<UINT>(p - multi) + 1;
}

std::wstring RegisterCommandLine(const wchar_t* path) {
  // Unquoted, a folder with a blank ("C:\Users\John Smith\...") would start
  // C:\Users\John.exe.
  return L"\"" + std::wstring(path ? path : L"") + L"\" /regserver";
}

COsProxy* COsProxy::GetInstance() { return Singleton<COsProxy>::Get(); }

COsProxy::COsProxy() : proxyPath{}, dispatch(nullptr) {}

COsProxy::~COsProxy() { Uninit(); }

DWORD COsProxy::Init(const wchar_t* path, int /*flag*/) {
  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::Init()-> enter");
  if (dispatch) return 0;

  DWORD result = 0;
  const size_t length = path ? std::wcslen(path) : 0;
  if (length == 0) {
    result = ERROR_INVALID_ADDRESS;  // 487: no OS proxy to start
  } else if (length >= MAX_PATH) {
    // It could be neither kept in proxyPath nor unregistered later.
    result = ERROR_FILENAME_EXCED_RANGE;
    WriteLog(kLogError, kSource, __LINE__, "COsProxy::Init()->Register server failed dwResult = %08x",
             static_cast<unsigned>(result));
  } else {
    // The path quoted in the command line, and given as the program to
    // start as well, so that no search for the program takes place. A path
    // under 260 characters always fits the 520 of the command line.
    const std::wstring line = RegisterCommandLine(path).substr(0, kCommandLineCapacity - 1);
    ScopedProcessInformation process;
    // It works in its own folder, not in one inherited from the installer.
    if (!StartProgram(path, line, FolderOf(path), ProgramWindow::kHidden, &process)) {
      result = ::GetLastError();
      WriteLog(kLogError, kSource, __LINE__, "COsProxy::Init()->Register server failed dwResult = %08x",
               static_cast<unsigned>(result));
    } else {
      ::WaitForSingleObject(process.process(), kRegisterTimeoutMs);
      process.Reset();
      std::wcsncpy(proxyPath, path, MAX_PATH - 1);
      proxyPath[MAX_PATH - 1] = L'\0';
      // Single-threaded apartment for this thread, left initialised: the
      // sequence that called us keeps using COM on it.
      ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
      result = static_cast<DWORD>(::CoCreateInstance(kOsProxyClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                                     reinterpret_cast<void**>(&dispatch)));
      if (result != 0 && dispatch) {
        dispatch->Release();
        dispatch = nullptr;
      }
    }
  }

  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::Init()-> leaver dwResult = %08x", static_cast<unsigned>(result));
  if (result != 0) Uninit();
  return result;
}

void COsProxy::Uninit() {
  if (dispatch) {
    dispatch->Release();
    dispatch = nullptr;
  }
  if (proxyPath[0]) {
    // The proxy unregisters itself; it is waited for (a while), and its
    // class key must be gone afterwards: a registration left behind would
    // have COM start, elevated, whatever later lies at that path.
    const std::wstring path = proxyPath;
    proxyPath[0] = L'\0';
    const std::wstring line = L"\"" + path + L"\" /unregserver";
    ScopedProcessInformation process;
    if (StartProgram(path, line, FolderOf(path), ProgramWindow::kHidden, &process)) {
      if (::WaitForSingleObject(process.process(), kUnregisterTimeoutMs) != WAIT_OBJECT_0)
        WriteLog(kLogError, kSource, __LINE__, "COsProxy::Uninit()->The OS proxy did not unregister within %u ms.",
                 static_cast<unsigned>(kUnregisterTimeoutMs));
    } else {
      WriteLog(kLogError, kSource, __LINE__, "COsProxy::Uninit()->Unregister server failed dwResult = %08x",
               static_cast<unsigned>(::GetLastError()));
    }
    RemoveLeftRegistration();
  }
}

HRESULT COsProxy::Call(const wchar_t* name, DISPPARAMS* params, VARIANT* result) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[1] = {const_cast<LPOLESTR>(name)};
  HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, kSystemDefaultLocale, &id);
  if (FAILED(hr)) return hr;
  return dispatch->Invoke(id, IID_NULL, kSystemDefaultLocale, DISPATCH_METHOD, params, result, nullptr, nullptr);
}

DWORD COsProxy::EnumProcessOcupyingModules(const wchar_t* modules, DWORD* ids, DWORD* count) {
  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::EnumProcessOcupyingModules()->Enter");
  if (!dispatch || !count || !ids || !modules) return ERROR_INVALID_PARAMETER;

  // The whole multi-string, its NULs and the final one included.
  ScopedBstr text(modules, MultiStringLength(modules));
  VARIANT argument;
  ::VariantInit(&argument);
  V_VT(&argument) = VT_BSTR;
  V_BSTR(&argument) = text.Get();
  DISPPARAMS params = {&argument, nullptr, 1, 0};
  VARIANT answer;
  ::VariantInit(&answer);
  HRESULT hr = text ? Call(L"GetProcOcupyingModules", &params, &answer) : E_OUTOFMEMORY;
  text.Reset();

  DWORD result = static_cast<DWORD>(hr);
  if (SUCCEEDED(hr)) {
    // Only a one-dimensional array of 32-bit integers is read; anything else
    // the server might send is not taken as a list of ids.
    const VARTYPE type = V_VT(&answer);
    SAFEARRAY* array = type == (VT_ARRAY | VT_UI4) || type == (VT_ARRAY | VT_I4) ? V_ARRAY(&answer) : nullptr;
    if (!array || ::SafeArrayGetDim(array) != 1 || ::SafeArrayGetElemsize(array) != sizeof(DWORD)) {
      result = static_cast<DWORD>(DISP_E_TYPEMISMATCH);
    } else {
      const ULONG elements = array->rgsabound[0].cElements;
      void* data = nullptr;
      if (elements > *count) {
        result = ERROR_INSUFFICIENT_BUFFER;  // 122
      } else if (elements == 0) {
        *count = 0;
      } else if (FAILED(::SafeArrayAccessData(array, &data))) {
        result = static_cast<DWORD>(E_UNEXPECTED);
      } else {
        std::memcpy(ids, data, elements * sizeof(DWORD));
        ::SafeArrayUnaccessData(array);
        *count = elements;
      }
    }
  }
  ::VariantClear(&answer);
  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::EnumProcessOcupyingModules()->Leave hr = %08x",
           static_cast<unsigned>(result));
  return result;
}

DWORD COsProxy::GetProcessPathViaPid(DWORD pid, wchar_t* buffer, DWORD capacity) {
  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::GetProcessPathViaPid()->Enter()");
  if (!buffer || !dispatch) return ERROR_INVALID_PARAMETER;
  if (capacity) buffer[0] = L'\0';

  // The arguments in reverse order: [1] the id, [0] the path by reference.
  BSTR path = ::SysAllocString(L"");
  VARIANT arguments[2];
  ::VariantInit(&arguments[0]);
  ::VariantInit(&arguments[1]);
  V_VT(&arguments[1]) = VT_UI4;
  V_UI4(&arguments[1]) = pid;
  V_VT(&arguments[0]) = VT_BSTR | VT_BYREF;
  V_BSTRREF(&arguments[0]) = &path;
  DISPPARAMS params = {arguments, nullptr, 2, 0};
  HRESULT hr = Call(L"GetProcessPathViaPid", &params, nullptr);

  DWORD result = static_cast<DWORD>(hr);
  if (SUCCEEDED(hr)) {
    if (!path) {
      result = 1;
    } else {
      const UINT length = ::SysStringLen(path);
      if (length >= capacity) {
        result = ERROR_BUFFER_OVERFLOW;  // 111
      } else {
        std::wmemcpy(buffer, path, length);
        buffer[length] = L'\0';
      }
    }
  }
  ::SysFreeString(path);
  WriteLog(kLogInfo, kSource, __LINE__, "COsProxy::GetProcessPathViaPid()->Leave hr = %08x",
           static_cast<unsigned>(result));
  return result;
}
