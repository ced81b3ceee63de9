// OsProxy: a local automation server with two late-bound methods.
//
//   OsProxy /regserver     registers the class as a local server (this
//                          program, path in quotation marks) in the registry
//                          view of the program's own word size
//   OsProxy /unregserver   removes that registration
//   OsProxy -Embedding     started by COM: serves objects until the last is
//                          released, then exits; only Administrators and
//                          SYSTEM may call it (ServerSecurity.h)
//
// Methods of the object's IDispatch (no type library; names are looked up by
// GetIDsOfNames):
//   GetProcOcupyingModules(BSTR modules) -> SAFEARRAY of VT_UI4
//     `modules` is a multi-string (full paths separated by NUL, its length
//     counting every character); the answer lists the id of every process
//     that has any of them loaded, paths compared case-insensitively.
//   GetProcessPathViaPid(UI4 pid, BSTR* path)
//     fills `path` with the process's executable path.
//
// The 64-bit build sees the modules of 32- and 64-bit processes; a 32-bit
// build cannot list the modules of 64-bit processes and skips them.
#include <windows.h>
#include <ole2.h>
#include <oleauto.h>

#include "ServerSecurity.h"

#include <new>
#include <string>
#include <vector>

#ifndef LIST_MODULES_ALL
#define LIST_MODULES_ALL 0x03  // 32- and 64-bit modules (psapi.h)
#endif

namespace {

const CLSID kClsid = {0x39EB65F6, 0xAC23, 0x4366, {0x8F, 0x1E, 0x0A, 0x6B, 0x68, 0x84, 0x65, 0x49}};
const wchar_t kClsidKey[] = L"Software\\Classes\\CLSID\\{39EB65F6-AC23-4366-8F1E-0A6B68846549}";

const DISPID kDispidOccupying = 1;
const DISPID kDispidPath = 2;

#ifdef _WIN64
const REGSAM kOwnView = KEY_WOW64_64KEY;
#else
const REGSAM kOwnView = KEY_WOW64_32KEY;
#endif

// How long a started server waits for its first object before giving up.
const UINT kIdleTimeoutMs = 60000;

DWORD g_mainThread = 0;
LONG g_objects = 0;
LONG g_locks = 0;
bool g_servedAny = false;

void QuitIfUnused() {
  if (InterlockedCompareExchange(&g_objects, 0, 0) == 0 && InterlockedCompareExchange(&g_locks, 0, 0) == 0)
    PostThreadMessageW(g_mainThread, WM_QUIT, 0, 0);
}

// Process and module queries: kernel32 has them from Windows 7 on (K32...);
// before that they live in psapi.dll, which is loaded from the system
// directory by its full path (it is not a known DLL there). Looked up at run
// time so the program starts everywhere.
using EnumProcessesFn = BOOL(WINAPI*)(DWORD*, DWORD, DWORD*);
using EnumModulesExFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*, DWORD);
using ModuleFileNameFn = DWORD(WINAPI*)(HANDLE, HMODULE, wchar_t*, DWORD);
using QueryImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);

template <class Fn>
Fn Kernel32(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

HMODULE SystemPsapi() {
  static HMODULE module = [] {
    wchar_t dir[MAX_PATH] = {};
    UINT length = GetSystemDirectoryW(dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH - 12) return static_cast<HMODULE>(nullptr);
    return LoadLibraryExW((std::wstring(dir, length) + L"\\psapi.dll").c_str(), nullptr,
                          LOAD_WITH_ALTERED_SEARCH_PATH);
  }();
  return module;
}

// kernel32's "K32" + name, else psapi's name.
template <class Fn>
Fn ProcessQuery(const char* name) {
  if (Fn fn = Kernel32<Fn>((std::string("K32") + name).c_str())) return fn;
  HMODULE psapi = SystemPsapi();
  return psapi ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(psapi, name))) : nullptr;
}

std::wstring Lower(std::wstring text) {
  if (!text.empty()) CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
  return text;
}

std::vector<DWORD> AllProcessIds() {
  std::vector<DWORD> ids;
  auto enumProcesses = ProcessQuery<EnumProcessesFn>("EnumProcesses");
  if (!enumProcesses) return ids;
  for (DWORD capacity = 1024; capacity <= (1u << 20); capacity *= 2) {
    ids.assign(capacity, 0);
    DWORD bytes = 0;
    if (!enumProcesses(ids.data(), capacity * sizeof(DWORD), &bytes)) return {};
    if (bytes < capacity * sizeof(DWORD)) {
      ids.resize(bytes / sizeof(DWORD));
      return ids;
    }
  }
  return {};
}

// The lower-cased full paths of the modules `process` has loaded; empty when
// they cannot be read (no access, or a 64-bit process seen from 32 bits).
std::vector<std::wstring> LoadedModules(HANDLE process) {
  std::vector<std::wstring> paths;
  auto enumModules = ProcessQuery<EnumModulesExFn>("EnumProcessModulesEx");
  auto moduleName = ProcessQuery<ModuleFileNameFn>("GetModuleFileNameExW");
  if (!enumModules || !moduleName) return paths;
  std::vector<HMODULE> modules(256);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD bytes = 0;
    if (!enumModules(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &bytes,
                     LIST_MODULES_ALL))
      return paths;
    const size_t count = bytes / sizeof(HMODULE);
    if (count <= modules.size()) {
      modules.resize(count);
      break;
    }
    modules.resize(count + 64);  // modules were loaded meanwhile: ask again
  }
  for (HMODULE module : modules) {
    std::vector<wchar_t> name(32768);
    DWORD length = moduleName(process, module, name.data(), static_cast<DWORD>(name.size()));
    if (length) paths.push_back(Lower(std::wstring(name.data(), length)));
  }
  return paths;
}

std::vector<DWORD> ProcessesHolding(const std::vector<std::wstring>& wanted) {
  std::vector<DWORD> holders;
  if (wanted.empty()) return holders;
  for (DWORD pid : AllProcessIds()) {
    if (pid == 0) continue;
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) continue;
    bool holds = false;
    for (const std::wstring& loaded : LoadedModules(process)) {
      for (const std::wstring& path : wanted)
        if (loaded == path) holds = true;
      if (holds) break;
    }
    CloseHandle(process);
    if (holds) holders.push_back(pid);
  }
  return holders;
}

// The executable path of process `pid`, or an empty text with the error in
// `error`.
std::wstring ProcessPath(DWORD pid, DWORD* error) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) {
    *error = GetLastError();
    return {};
  }
  std::vector<wchar_t> buffer(32768);
  std::wstring path;
  if (auto query = Kernel32<QueryImageNameFn>("QueryFullProcessImageNameW")) {
    DWORD size = static_cast<DWORD>(buffer.size());
    if (query(process, 0, buffer.data(), &size)) path.assign(buffer.data(), size);
  }
  if (path.empty()) {
    if (auto moduleName = ProcessQuery<ModuleFileNameFn>("GetModuleFileNameExW")) {
      DWORD length = moduleName(process, nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length) path.assign(buffer.data(), length);
    }
  }
  *error = path.empty() ? GetLastError() : 0;
  if (path.empty() && *error == 0) *error = ERROR_INVALID_DATA;
  CloseHandle(process);
  return path;
}

// The entries of a multi-string BSTR, lower-cased; empty entries are skipped.
std::vector<std::wstring> SplitMultiString(BSTR text) {
  std::vector<std::wstring> entries;
  if (!text) return entries;
  const UINT length = SysStringLen(text);
  std::wstring current;
  for (UINT i = 0; i < length; ++i) {
    if (text[i] == L'\0') {
      if (!current.empty()) entries.push_back(Lower(current));
      current.clear();
    } else {
      current.push_back(text[i]);
    }
  }
  if (!current.empty()) entries.push_back(Lower(current));
  return entries;
}

class OsProxyObject final : public IDispatch {
 public:
  OsProxyObject() { InterlockedIncrement(&g_objects); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = InterlockedDecrement(&refs_);
    if (left == 0) {
      delete this;
      InterlockedDecrement(&g_objects);
      QuitIfUnused();
    }
    return left;
  }

  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    HRESULT result = S_OK;
    for (UINT i = 0; i < count; ++i) {
      ids[i] = DISPID_UNKNOWN;
      if (i == 0 && names[0] && lstrcmpiW(names[0], L"GetProcOcupyingModules") == 0)
        ids[0] = kDispidOccupying;
      else if (i == 0 && names[0] && lstrcmpiW(names[0], L"GetProcessPathViaPid") == 0)
        ids[0] = kDispidPath;
      else
        result = DISP_E_UNKNOWNNAME;
    }
    return result;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                      UINT* argError) override {
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
    if (!params) return E_INVALIDARG;
    if (params->cNamedArgs) return DISP_E_NONAMEDARGS;
    if (id == kDispidOccupying) return Occupying(params, result, argError);
    if (id == kDispidPath) return PathOf(params, argError);
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  HRESULT Occupying(DISPPARAMS* params, VARIANT* result, UINT* argError) {
    if (params->cArgs != 1) return DISP_E_BADPARAMCOUNT;
    VARIANT& arg = params->rgvarg[0];
    BSTR modules = nullptr;
    if (V_VT(&arg) == VT_BSTR)
      modules = V_BSTR(&arg);
    else if (V_VT(&arg) == (VT_BSTR | VT_BYREF) && V_BSTRREF(&arg))
      modules = *V_BSTRREF(&arg);
    else {
      if (argError) *argError = 0;
      return DISP_E_TYPEMISMATCH;
    }
    const std::vector<DWORD> holders = ProcessesHolding(SplitMultiString(modules));
    if (!result) return S_OK;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI4, 0, static_cast<ULONG>(holders.size()));
    if (!array) return E_OUTOFMEMORY;
    if (!holders.empty()) {
      void* data = nullptr;
      if (FAILED(SafeArrayAccessData(array, &data))) {
        SafeArrayDestroy(array);
        return E_UNEXPECTED;
      }
      memcpy(data, holders.data(), holders.size() * sizeof(DWORD));
      SafeArrayUnaccessData(array);
    }
    VariantInit(result);
    V_VT(result) = VT_ARRAY | VT_UI4;
    V_ARRAY(result) = array;
    return S_OK;
  }

  HRESULT PathOf(DISPPARAMS* params, UINT* argError) {
    if (params->cArgs != 2) return DISP_E_BADPARAMCOUNT;
    // Arguments arrive in reverse order: [1] the id, [0] the path.
    VARIANT pid;
    VariantInit(&pid);
    if (FAILED(VariantChangeType(&pid, &params->rgvarg[1], 0, VT_UI4))) {
      if (argError) *argError = 0;
      return DISP_E_TYPEMISMATCH;
    }
    VARIANT& out = params->rgvarg[0];
    if (V_VT(&out) != (VT_BSTR | VT_BYREF) || !V_BSTRREF(&out)) {
      if (argError) *argError = 1;
      return DISP_E_TYPEMISMATCH;
    }
    DWORD error = 0;
    const std::wstring path = ProcessPath(V_UI4(&pid), &error);
    SysFreeString(*V_BSTRREF(&out));
    *V_BSTRREF(&out) = nullptr;
    if (path.empty()) return HRESULT_FROM_WIN32(error);
    *V_BSTRREF(&out) = SysAllocStringLen(path.data(), static_cast<UINT>(path.size()));
    return *V_BSTRREF(&out) ? S_OK : E_OUTOFMEMORY;
  }

  LONG refs_ = 1;
};

class ClassFactory final : public IClassFactory {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The factory is a static object living as long as the process.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    OsProxyObject* object = new (std::nothrow) OsProxyObject();
    if (!object) return E_OUTOFMEMORY;
    g_servedAny = true;
    HRESULT hr = object->QueryInterface(iid, out);
    object->Release();  // the caller's reference, if any, keeps it alive
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_locks);
    } else {
      InterlockedDecrement(&g_locks);
      QuitIfUnused();
    }
    return S_OK;
  }
};

// Drops the current folder from the DLL search and, where the system has it,
// limits the search to the system directory, before anything loads a DLL by
// name on this program's behalf.
void RestrictDllSearch() {
  using SetDefaultDirsFn = BOOL(WINAPI*)(DWORD);
  if (auto setDefault = Kernel32<SetDefaultDirsFn>("SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  SetDllDirectoryW(L"");
}

std::wstring OwnPath() {
  std::vector<wchar_t> buffer(32768);
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 || length >= buffer.size()) return {};
  return std::wstring(buffer.data(), length);
}

LONG SetDefaultValue(HKEY parent, const wchar_t* subkey, const std::wstring& value) {
  HKEY key = nullptr;
  LONG status = RegCreateKeyExW(parent, subkey, 0, nullptr, 0, KEY_SET_VALUE | kOwnView, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  status = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status;
}

int RegisterServer() {
  const std::wstring path = OwnPath();
  if (path.empty()) return static_cast<int>(GetLastError() ? GetLastError() : ERROR_INVALID_DATA);
  LONG status = SetDefaultValue(HKEY_LOCAL_MACHINE, kClsidKey, L"Corvane OS Proxy");
  // In quotation marks: the folder may contain blanks ("C:\Users\John Smith").
  if (status == ERROR_SUCCESS)
    status = SetDefaultValue(HKEY_LOCAL_MACHINE, (std::wstring(kClsidKey) + L"\\LocalServer32").c_str(),
                             L"\"" + path + L"\"");
  return static_cast<int>(status);
}

int UnregisterServer() {
  LONG status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kClsidKey) + L"\\LocalServer32").c_str(),
                                kOwnView, 0);
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return static_cast<int>(status);
  status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kClsidKey, kOwnView, 0);
  return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<int>(status);
}

int Serve() {
  g_mainThread = GetCurrentThreadId();
  MSG message;
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // the thread's queue
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 1;
  // Only Administrators and SYSTEM may connect and call (ServerSecurity.h);
  // without that the server does not serve at all.
  static corvane::osproxy::ServerSecurity security;
  if (!security.Descriptor() ||
      FAILED(CoInitializeSecurity(security.Descriptor(), -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_DEFAULT,
                                  RPC_C_IMP_LEVEL_IDENTIFY, nullptr, EOAC_NONE, nullptr))) {
    CoUninitialize();
    return 3;
  }
  static ClassFactory factory;
  DWORD cookie = 0;
  HRESULT hr = CoRegisterClassObject(kClsid, &factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie);
  if (FAILED(hr)) {
    CoUninitialize();
    return 2;
  }
  // A server nobody connects to does not stay around.
  const UINT_PTR idle = SetTimer(nullptr, 0, kIdleTimeoutMs, nullptr);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (message.message == WM_TIMER && message.wParam == idle && message.hwnd == nullptr) {
      KillTimer(nullptr, idle);
      if (!g_servedAny) break;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoRevokeClassObject(cookie);
  CoUninitialize();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int) {
  RestrictDllSearch();
  const std::wstring arguments = commandLine ? commandLine : L"";
  auto has = [&](const wchar_t* word) {
    std::wstring a = Lower(arguments), w = Lower(word);
    return a.find(w) != std::wstring::npos;
  };
  if (has(L"/unregserver") || has(L"-unregserver")) return UnregisterServer();
  if (has(L"/regserver") || has(L"-regserver")) return RegisterServer();
  return Serve();
}
