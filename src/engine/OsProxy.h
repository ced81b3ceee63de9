// COsProxy: the installer's client of the OS proxy, a program of its own
// shipped in the package (tools/os-proxy) that answers, as a local
// automation server, which processes have given modules loaded and what a
// process's executable is. Only its 64-bit build sees the modules of 64-bit
// processes, which is why the 32-bit installer asks another program at all.
//
// One instance per process. Init registers the server ("/regserver") and
// connects to it; Uninit lets go of it, unregisters it ("/unregserver",
// waited for up to 5 s) and removes its class key itself when the server
// left it behind. Both start the proxy by its full path, in its own folder. Both queries are late-bound IDispatch calls: the
// dispatch id is looked up by name and the method invoked with the system
// default locale.
//
// Results: 0 on success; else a system error code (87 no connection or no
// output, 111 the path does not fit the caller's buffer, 122 more processes
// than the caller has room for, 487 no proxy path, or the code of a failed
// process start) or the failing COM call's HRESULT.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

// The OS proxy's class: {39EB65F6-AC23-4366-8F1E-0A6B68846549}.
inline constexpr CLSID kOsProxyClsid = {0x39EB65F6, 0xAC23, 0x4366, {0x8F, 0x1E, 0x0A, 0x6B, 0x68, 0x84, 0x65, 0x49}};

// The module list of the configuration ("a|bc") as the OS proxy takes it:
// each path followed by a NUL, then one more NUL. The text is copied into a
// zero-filled buffer two characters longer than itself and every "|"
// becomes a NUL.
std::vector<wchar_t> MakeModuleMultiString(const std::wstring& list);

// Number of characters of a multi-string, every NUL up to and including the
// final one counted ("a", NUL, "bc", NUL, NUL: 6). An empty multi-string is
// its single NUL.
UINT MultiStringLength(const wchar_t* multi);

// The command line that registers the OS proxy at `path`: the path in
// quotation marks, then "/regserver".
std::wstring RegisterCommandLine(const wchar_t* path);

class COsProxy {
 public:
  static COsProxy* GetInstance();

  // Registers the OS proxy at `path` and connects to it. `flag` is not used
  // (callers pass 1). 0 when connected or already connected.
  DWORD Init(const wchar_t* path, int flag);
  // Releases the connection and unregisters the OS proxy that Init
  // registered (waited for, bounded); its class key is gone afterwards.
  void Uninit();

  // The ids of the processes holding any module of `modules` (a
  // multi-string). *count: the capacity of `ids` in, the number written out.
  // Only an answer of type VT_ARRAY|VT_UI4 or VT_ARRAY|VT_I4 is read.
  DWORD EnumProcessOcupyingModules(const wchar_t* modules, DWORD* ids, DWORD* count);
  // The executable path of process `pid` into `buffer` of `capacity`
  // characters (terminator included).
  DWORD GetProcessPathViaPid(DWORD pid, wchar_t* buffer, DWORD capacity);

  // The path of the registered OS proxy; empty when none is registered.
  const wchar_t* GetProxyPath() const { return proxyPath; }
  bool IsConnected() const { return dispatch != nullptr; }

  COsProxy();
  ~COsProxy();
  COsProxy(const COsProxy&) = delete;
  COsProxy& operator=(const COsProxy&) = delete;

 private:
  // GetIDsOfNames for `name`, then Invoke as a method.
  HRESULT Call(const wchar_t* name, DISPPARAMS* params, VARIANT* result);

  wchar_t proxyPath[MAX_PATH];
  IDispatch* dispatch;  // owned; null when not connected
};
