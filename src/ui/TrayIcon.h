// An icon in the taskbar's notification area with a balloon tip; the silent
// installation tells the user its result through it.
//
// A balloon hides itself: ShowBalloonTip starts a one-shot multimedia timer
// (the system's timer thread runs its callback) that clears the balloon after
// its time-out plus one second, or after ten seconds when no time-out is
// given. One hide timer is pending at a time in the whole process: a new
// balloon replaces the pending timer, and Remove and the destructor cancel
// it, so the callback never touches an icon that is gone.
#pragma once

#include <windows.h>
#include <shellapi.h>

namespace corvane {

class CTrayIcon {
 public:
  CTrayIcon();
  // Removes the icon and cancels its hide timer.
  virtual ~CTrayIcon();
  CTrayIcon(const CTrayIcon&) = delete;
  CTrayIcon& operator=(const CTrayIcon&) = delete;

  // Adds the icon for `owner` (an existing window) with the tool tip `tip`
  // (at most 127 characters are shown). `callbackMessage` 0: the icon sends
  // no messages. True when the icon was added.
  BOOL Create(HWND owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT id);
  // Shows a balloon with `text` (255 characters) and `title` (63 characters),
  // either may be null, and the balloon icon `iconFlags` (NIIF_INFO = 1 ...).
  // It is hidden after `timeoutMs` + 1000 ms, or 10 s when `timeoutMs` is 0.
  // The shell's result.
  BOOL ShowBalloonTip(const wchar_t* text, const wchar_t* title, UINT timeoutMs, DWORD iconFlags);
  // Takes the icon out of the notification area if it is there, and cancels
  // the pending hide timer.
  void Remove();

  // The version of the system's shell32.dll as (major << 16) | minor; 0 when
  // it cannot be read.
  static DWORD GetShell32DllVersion();
  // The record size the shell of `shellVersion` understands: 956 bytes from
  // 6.1 on, 952 for 6.0, 936 from 5.0, else (and for 0) 152.
  static DWORD NotifyIconDataSize(DWORD shellVersion);
  // How long a balloon with `timeoutMs` stays before it is hidden.
  static UINT HideDelay(UINT timeoutMs) { return timeoutMs == 0 ? 10000 : timeoutMs + 1000; }

  BOOL created() const { return created_; }

 private:
  static void CALLBACK TimerHideBalloon(UINT timerId, UINT message, DWORD_PTR data, DWORD_PTR, DWORD_PTR);
  // Cancels the pending hide timer (caller holds the timer lock).
  static void KillHideTimer();

  BOOL created_ = FALSE;
  NOTIFYICONDATAW iconData_;
  UINT menuId_ = 0;
  DWORD shellVersion_ = 0;
};

}  // namespace corvane
