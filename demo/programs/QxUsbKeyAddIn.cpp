// The browser add-in (dravik_qxusbkey.dll, dravik_qxusbkey_64.dll): an
// in-process COM server. The web page creates the control by its class; the
// demo control offers only IUnknown, which is enough for the installer to
// register, hold in use and unregister a genuine COM server.
//
// DllRegisterServer writes the class and its ProgIDs under
// HKLM\Software\Classes in the registry view of the DLL's own word size (the
// view a process of that size sees without flags); DllUnregisterServer
// removes exactly those keys.
#include <windows.h>
#include <objbase.h>

#include <new>
#include <string>

#include "QxUsbKeyAddIn.h"

#ifndef SELFREG_E_CLASS
#define SELFREG_E_CLASS ((HRESULT)0x80040201L)
#endif

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer();

namespace {

HMODULE g_module = nullptr;
LONG g_objects = 0;  // live objects and factories
LONG g_locks = 0;    // IClassFactory::LockServer

const CLSID& ControlClsid() {
  static CLSID clsid = [] {
    CLSID value{};
    CLSIDFromString(DRAVIK_QX_CLSID_TEXT, &value);
    return value;
  }();
  return clsid;
}

// One COM object implementing Interface: counted among the server's live
// objects, reference counted, and answering IUnknown and Interface.
template <class Interface>
class ComObject : public Interface {
 public:
  ComObject() { InterlockedIncrement(&g_objects); }
  virtual ~ComObject() { InterlockedDecrement(&g_objects); }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, __uuidof(Interface))) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

 private:
  LONG refs_ = 1;
};

// The control: reference counting and IUnknown only.
class UsbKeyControl final : public ComObject<IUnknown> {};

class ControlFactory final : public ComObject<IClassFactory> {
 public:
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* control = new (std::nothrow) UsbKeyControl();
    if (!control) return E_OUTOFMEMORY;
    HRESULT hr = control->QueryInterface(iid, out);
    control->Release();
    return hr;
  }
  STDMETHODIMP LockServer(BOOL lock) override {
    if (lock)
      InterlockedIncrement(&g_locks);
    else
      InterlockedDecrement(&g_locks);
    return S_OK;
  }
};

// HKLM\Software\Classes\<path>, created; the default value and optionally one
// named value are set. Returns a Win32 error code.
LONG WriteClassKey(const std::wstring& path, const std::wstring& value, const wchar_t* name = nullptr,
                   const std::wstring& named = std::wstring()) {
  HKEY key = nullptr;
  std::wstring full = L"Software\\Classes\\" + path;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, full.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_SET_VALUE, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  rc = RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (rc == ERROR_SUCCESS && name)
    rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(named.c_str()),
                        static_cast<DWORD>((named.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return rc;
}

LONG DeleteClassTree(const std::wstring& path) {
  std::wstring full = L"Software\\Classes\\" + path;
  LONG rc = RegDeleteTreeW(HKEY_LOCAL_MACHINE, full.c_str());
  if (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND) {
    rc = RegDeleteKeyW(HKEY_LOCAL_MACHINE, full.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
  }
  return rc;
}

const std::wstring kClassKey = std::wstring(L"CLSID\\") + DRAVIK_QX_CLSID_TEXT;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, ControlClsid())) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new (std::nothrow) ControlFactory();
  if (!factory) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(iid, out);
  factory->Release();
  return hr;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllCanUnloadNow() {
  return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(g_module, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return SELFREG_E_CLASS;
  LONG rc = WriteClassKey(kClassKey, DRAVIK_QX_DESCRIPTION);
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(kClassKey + L"\\InprocServer32", path, L"ThreadingModel", L"Apartment");
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(kClassKey + L"\\ProgID", DRAVIK_QX_PROGID);
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(kClassKey + L"\\VersionIndependentProgID", DRAVIK_QX_PROGID_INDEPENDENT);
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(DRAVIK_QX_PROGID, DRAVIK_QX_DESCRIPTION);
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(std::wstring(DRAVIK_QX_PROGID) + L"\\CLSID", DRAVIK_QX_CLSID_TEXT);
  if (rc == ERROR_SUCCESS) rc = WriteClassKey(DRAVIK_QX_PROGID_INDEPENDENT, DRAVIK_QX_DESCRIPTION);
  if (rc == ERROR_SUCCESS)
    rc = WriteClassKey(std::wstring(DRAVIK_QX_PROGID_INDEPENDENT) + L"\\CLSID", DRAVIK_QX_CLSID_TEXT);
  if (rc == ERROR_SUCCESS)
    rc = WriteClassKey(std::wstring(DRAVIK_QX_PROGID_INDEPENDENT) + L"\\CurVer", DRAVIK_QX_PROGID);
  if (rc != ERROR_SUCCESS) {
    DllUnregisterServer();  // leave no half registration behind
    return SELFREG_E_CLASS;
  }
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  LONG results[] = {DeleteClassTree(kClassKey), DeleteClassTree(DRAVIK_QX_PROGID),
                    DeleteClassTree(DRAVIK_QX_PROGID_INDEPENDENT)};
  for (LONG rc : results)
    if (rc != ERROR_SUCCESS) return SELFREG_E_CLASS;
  return S_OK;
}
