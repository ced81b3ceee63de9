#include "util/DesktopUser.h"

#include <vector>

#include "util/OsUtil.h"
#include "util/ScopedHandle.h"
#include "util/ScopedProcessInformation.h"
#include "util/SystemLibrary.h"

namespace corvane {
namespace {

using CreateProcessWithTokenWFn = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                                LPSTARTUPINFOW, LPPROCESS_INFORMATION);

bool SessionOf(HANDLE token, DWORD* session) {
  DWORD got = 0;
  return ::GetTokenInformation(token, TokenSessionId, session, sizeof *session, &got) != FALSE;
}

// The desktop user's token, duplicated as a primary token; null with the
// reason in `why`.
ScopedHandle DesktopUserToken(const char** why) {
  HWND shell = ::GetShellWindow();
  DWORD pid = 0;
  if (!shell || !::GetWindowThreadProcessId(shell, &pid) || pid == 0) {
    *why = "no shell window on the desktop";
    return {};
  }
  if (pid == ::GetCurrentProcessId()) {
    *why = "the shell window is the installer's own";
    return {};
  }
  ScopedHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process) process.Reset(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  HANDLE raw = nullptr;
  if (!process || !::OpenProcessToken(process.Get(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY, &raw)) {
    *why = "the shell's token cannot be read";
    return {};
  }
  ScopedHandle shellToken(raw);

  // Checked before use: a token of another session, or of a service or the
  // system, is nobody's desktop.
  HANDLE ownRaw = nullptr;
  DWORD ownSession = 0, shellSession = 0;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &ownRaw)) {
    *why = "the installer's token cannot be read";
    return {};
  }
  ScopedHandle ownToken(ownRaw);
  if (!SessionOf(ownToken.Get(), &ownSession) || !SessionOf(shellToken.Get(), &shellSession) ||
      ownSession != shellSession) {
    *why = "the shell runs in another session";
    return {};
  }
  BYTE buffer[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)] = {};
  DWORD got = 0;
  if (!::GetTokenInformation(shellToken.Get(), TokenUser, buffer, sizeof buffer, &got) ||
      IsServiceOrSystemSid(reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid)) {
    *why = "the shell's user is no desktop user";
    return {};
  }
  HANDLE primary = nullptr;
  if (!::DuplicateTokenEx(shellToken.Get(),
                          TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY | TOKEN_ADJUST_DEFAULT |
                              TOKEN_ADJUST_SESSIONID,
                          nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
    *why = "the shell's token cannot be duplicated";
    return {};
  }
  return ScopedHandle(primary);
}

}  // namespace

DesktopStart StartForDesktopUser(const std::wstring& application, const std::wstring& commandLine,
                                 const std::wstring& directory, WORD show) {
  DesktopStart result;
  ScopedHandle token = DesktopUserToken(&result.why);
  if (!token) return result;
  auto createWithToken =
      GetTypedProcAddress<CreateProcessWithTokenWFn>(::GetModuleHandleW(L"advapi32.dll"), "CreateProcessWithTokenW");
  if (!createWithToken) {
    result.why = "the system cannot start a program with another token";
    return result;
  }
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = show;
  wchar_t desktop[] = L"winsta0\\default";
  startup.lpDesktop = desktop;
  ScopedProcessInformation process;
  // No environment given: the new process gets its user's own.
  if (!createWithToken(token.Get(), 0, application.c_str(), line.data(), CREATE_UNICODE_ENVIRONMENT, nullptr,
                       directory.c_str(), &startup, process.Receive())) {
    result.error = ::GetLastError();
    result.why = "the program could not be started with the shell's token";
    return result;
  }
  result.started = true;
  return result;
}

}  // namespace corvane
