#include "ui/TrayIcon.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>
#include <string>

#include "base/Locks.h"
#include "base/Log.h"
#include "util/LogText.h"
#include "util/SystemLibrary.h"

namespace corvane {

namespace {

constexpr const char* kSource = ".\\TrayIcon";

constexpr UINT kTipCapacity = 128;          // NOTIFYICONDATAW::szTip
constexpr UINT kBalloonTextCapacity = 256;  // szInfo
constexpr UINT kBalloonTitleCapacity = 64;  // szInfoTitle
static_assert(sizeof(NOTIFYICONDATAW::szTip) / sizeof(wchar_t) == kTipCapacity, "tool-tip capacity");
static_assert(sizeof(NOTIFYICONDATAW::szInfo) / sizeof(wchar_t) == kBalloonTextCapacity, "balloon capacity");
static_assert(sizeof(NOTIFYICONDATAW::szInfoTitle) / sizeof(wchar_t) == kBalloonTitleCapacity, "title capacity");

// The record's size for each shell generation (32-bit layout): with the
// balloon icon (Vista on), with the item GUID (XP), with balloons (2000), and
// the first one.
constexpr DWORD kRecordSizeVista = 956;
constexpr DWORD kRecordSizeXp = 952;
constexpr DWORD kRecordSize2000 = 936;
constexpr DWORD kRecordSizeFirst = 152;
#if defined(__i386__)
static_assert(sizeof(NOTIFYICONDATAW) == kRecordSizeVista, "the record holds every field of the newest layout");
#endif

// Multimedia timers live in winmm.dll, which is not a known DLL: bound at run
// time from the system directory.
using TimeSetEventFn = decltype(&::timeSetEvent);
using TimeKillEventFn = decltype(&::timeKillEvent);

MMRESULT StartTimer(UINT delay, LPTIMECALLBACK callback, DWORD_PTR data) {
  static const auto setEvent = SystemFunction<TimeSetEventFn>(L"winmm.dll", "timeSetEvent");
  return setEvent ? setEvent(delay, 1, callback, data, TIME_ONESHOT) : 0;
}

void StopTimer(UINT id) {
  static const auto killEvent = SystemFunction<TimeKillEventFn>(L"winmm.dll", "timeKillEvent");
  if (killEvent && id) killEvent(id);
}

// The one pending hide timer of the process and the icon record it hides.
// The timer callback runs on the system's timer thread: it touches the record
// only while it holds the lock and only while its timer is still the pending
// one. Cancelling a timer clears the pending one under the lock first, so
// once a cancel has returned no callback touches that record again.
SRWLOCK g_timerLock = SRWLOCK_INIT;
UINT balloonTimerId = 0;
const NOTIFYICONDATAW* g_timerRecord = nullptr;


// Clears the pending timer when `record` is null or its record is `record`;
// the id to stop (outside the lock), or 0.
UINT TakePendingTimer(const NOTIFYICONDATAW* record) {
  corvane::ExclusiveLockGuard lock(g_timerLock);
  if (!balloonTimerId || (record && g_timerRecord != record)) return 0;
  const UINT id = balloonTimerId;
  balloonTimerId = 0;
  g_timerRecord = nullptr;
  return id;
}

// At most capacity - 1 characters of `text` (empty for null) into `out`.
void CopyBounded(wchar_t* out, size_t capacity, const wchar_t* text) {
  out[0] = L'\0';
  if (!text) return;
  size_t n = 0;
  while (n + 1 < capacity && text[n]) {
    out[n] = text[n];
    ++n;
  }
  out[n] = L'\0';
}

}  // namespace

CTrayIcon::CTrayIcon() { std::memset(&iconData_, 0, sizeof iconData_); }

// Remove also cancels this icon's hide timer, created or not.
CTrayIcon::~CTrayIcon() { Remove(); }

DWORD CTrayIcon::NotifyIconDataSize(DWORD shellVersion) {
  if (shellVersion > MAKELONG(0, 6)) return kRecordSizeVista;
  if (shellVersion == MAKELONG(0, 6)) return kRecordSizeXp;
  if (shellVersion >= MAKELONG(0, 5)) return kRecordSize2000;
  return kRecordSizeFirst;
}

DWORD CTrayIcon::GetShell32DllVersion() {
  DWORD version = 0;
  wchar_t system[MAX_PATH] = {};
  const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
  if (length > 0 && length < MAX_PATH) {
    const std::wstring path = std::wstring(system, length) + L"\\Shell32.dll";
    WriteLog(kLogInfo, kSource, __LINE__, "pwszSlotApiPath = %s", ToLogText(path).c_str());
    // By its full path: never a shell32.dll from anywhere else.
    if (HMODULE shell32 = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) {
      if (auto getVersion = GetTypedProcAddress<DLLGETVERSIONPROC>(shell32, "DllGetVersion")) {
        WriteLog(kLogInfo, kSource, __LINE__, "DllGetVersion exist!");
        DLLVERSIONINFO2 info;
        std::memset(&info, 0, sizeof info);
        info.info1.cbSize = sizeof info;
        if (SUCCEEDED(getVersion(&info.info1))) {
          WriteLog(kLogInfo, kSource, __LINE__, "GetShell32DllVersion()->DllGetVersion success!");
          version = (info.info1.dwMajorVersion << 16) | (info.info1.dwMinorVersion & 0xFFFF);
        }
      }
      ::FreeLibrary(shell32);
    }
  }
  WriteLog(kLogInfo, kSource, __LINE__, "dwVersion = %08x", static_cast<unsigned>(version));
  return version;
}

BOOL CTrayIcon::Create(HWND owner, UINT callbackMessage, const wchar_t* tip, HICON icon, UINT id) {
  if (LOBYTE(LOWORD(::GetVersion())) < 4 || !::IsWindow(owner)) {
    created_ = FALSE;
    return FALSE;
  }
  menuId_ = id;
  shellVersion_ = GetShell32DllVersion();
  iconData_.cbSize = NotifyIconDataSize(shellVersion_);
  iconData_.hWnd = owner;
  iconData_.hIcon = icon;
  iconData_.uCallbackMessage = callbackMessage;
  iconData_.uID = id;
  iconData_.uFlags = NIF_TIP | NIF_ICON | NIF_MESSAGE;
  CopyBounded(iconData_.szTip, kTipCapacity, tip);
  created_ = ::Shell_NotifyIconW(NIM_ADD, &iconData_) ? TRUE : FALSE;
  return created_;
}

BOOL CTrayIcon::ShowBalloonTip(const wchar_t* text, const wchar_t* title, UINT timeoutMs, DWORD iconFlags) {
  // The balloon shown before goes with its timer.
  StopTimer(TakePendingTimer(nullptr));

  iconData_.cbSize = NotifyIconDataSize(shellVersion_);
  iconData_.uTimeout = timeoutMs;
  iconData_.dwInfoFlags = iconFlags;
  iconData_.uFlags = NIF_INFO;
  CopyBounded(iconData_.szInfo, kBalloonTextCapacity, text);
  CopyBounded(iconData_.szInfoTitle, kBalloonTitleCapacity, title);
  const BOOL shown = ::Shell_NotifyIconW(NIM_MODIFY, &iconData_);
  if (!shown) {
    WriteLog(kLogInfo, kSource, __LINE__,
             "CTrayIcon::ShowBalloonTip()->Failed to call Shell_NotifyIcon, last error: %d",
             static_cast<int>(::GetLastError()));
  }
  // A zero move wakes the shell's idle detection, which holds balloons back
  // while the user seems away.
  ::mouse_event(MOUSEEVENTF_MOVE, 0, 0, 0, 0);

  corvane::ExclusiveLockGuard lock(g_timerLock);
  // Started under the lock: the callback cannot look before the id is kept.
  const UINT id =
      StartTimer(HideDelay(timeoutMs), &CTrayIcon::TimerHideBalloon, reinterpret_cast<DWORD_PTR>(&iconData_));
  balloonTimerId = id;
  g_timerRecord = id ? &iconData_ : nullptr;
  return shown;
}

void CALLBACK CTrayIcon::TimerHideBalloon(UINT timerId, UINT, DWORD_PTR data, DWORD_PTR, DWORD_PTR) {
  WriteLog(kLogInfo, kSource, __LINE__, "TimerHideBalloon enter!");
  corvane::ExclusiveLockGuard lock(g_timerLock);
  // Cancelled while this call waited: the record may belong to an icon that
  // is gone.
  if (timerId != balloonTimerId) return;
  auto* record = reinterpret_cast<NOTIFYICONDATAW*>(data);
  record->uFlags = NIF_INFO;
  record->szInfo[0] = L'\0';
  record->szInfoTitle[0] = L'\0';
  if (!::Shell_NotifyIconW(NIM_MODIFY, record)) {
    WriteLog(kLogInfo, kSource, __LINE__, "CTrayIcon::TimerHideBalloon()->Failed to call HideBalloon, last error: %d",
             static_cast<int>(::GetLastError()));
  }
  balloonTimerId = 0;
  g_timerRecord = nullptr;
  StopTimer(timerId);
}

void CTrayIcon::Remove() {
  // The hide timer of this icon goes first: its callback must not modify an
  // icon that is no longer there (or an object that is being destroyed).
  StopTimer(TakePendingTimer(&iconData_));
  if (!created_) return;
  iconData_.uFlags = 0;
  ::Shell_NotifyIconW(NIM_DELETE, &iconData_);
  created_ = FALSE;
}

}  // namespace corvane
