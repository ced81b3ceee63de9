// The tray icon as the shell sees it: this program's import of
// Shell_NotifyIconW is pointed at a recorder that passes every call on to the
// real shell32 and keeps the record it was given, the owner window as it was
// at the call, the answer and the time.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "import_patch.h"

namespace corvane::wintest {

using NotifyClock = std::chrono::steady_clock;

struct NotifyCall {
  DWORD message;
  DWORD size;
  UINT flags, id, callback;
  HWND window;
  bool hasIcon;
  std::wstring tip, text, title;
  UINT timeout;
  DWORD infoFlags;
  BOOL result;
  NotifyClock::time_point at;
  // The owner window as it was at the call.
  bool ownerVisibleWithArea, ownerToolWindow;
};

namespace notify_detail {
inline std::mutex lock;
inline std::vector<NotifyCall> calls;
inline decltype(&::Shell_NotifyIconW) real = nullptr;

inline BOOL WINAPI Record(DWORD message, PNOTIFYICONDATAW data) {
  RECT owner = {};
  GetWindowRect(data->hWnd, &owner);
  const bool visibleWithArea =
      IsWindowVisible(data->hWnd) && owner.right - owner.left > 0 && owner.bottom - owner.top > 0;
  const bool toolWindow = (GetWindowLongW(data->hWnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0;
  const BOOL result = real(message, data);
  NotifyCall call{message,          data->cbSize,     data->uFlags,      data->uID,
                  data->uCallbackMessage, data->hWnd, data->hIcon != nullptr, data->szTip,
                  data->szInfo,     data->szInfoTitle, data->uTimeout,   data->dwInfoFlags,
                  result,           NotifyClock::now(), visibleWithArea, toolWindow};
  std::lock_guard<std::mutex> guard(lock);
  calls.push_back(call);
  return result;
}
}  // namespace notify_detail

// Starts recording (once per program); false when the program does not
// import Shell_NotifyIconW from shell32.
inline bool RecordNotifyCalls() {
  if (!notify_detail::real)
    notify_detail::real = reinterpret_cast<decltype(&::Shell_NotifyIconW)>(
        PatchImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void*>(&notify_detail::Record)));
  return notify_detail::real != nullptr;
}

inline std::vector<NotifyCall> NotifyCalls() {
  std::lock_guard<std::mutex> guard(notify_detail::lock);
  return notify_detail::calls;
}

inline void ClearNotifyCalls() {
  std::lock_guard<std::mutex> guard(notify_detail::lock);
  notify_detail::calls.clear();
}

}  // namespace corvane::wintest
