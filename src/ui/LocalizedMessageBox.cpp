#include "ui/LocalizedMessageBox.h"

#include <windows.h>

#include <cstdint>

#include "config/UIConfig.h"

namespace corvane {

namespace {

constexpr uint32_t kButtonTextCapacity = 128;

// The hook of the message box this thread is opening. One per thread, so
// that message boxes of two threads never take each other's hook.
thread_local HHOOK t_hook = nullptr;

void RemoveHook() {
  if (!t_hook) return;
  ::UnhookWindowsHookEx(t_hook);
  t_hook = nullptr;
}

// Sets the text of the box's button `id`, if the box has that button.
void Relabel(HWND box, int id, const wchar_t* text) {
  if (HWND button = ::GetDlgItem(box, id)) ::SetWindowTextW(button, text);
}

// The first activation on this thread after the hook was set is the message
// box's own: its buttons take the table's texts, and the hook goes.
LRESULT CALLBACK ActivationHook(int code, WPARAM wParam, LPARAM) {
  if (code == HCBT_ACTIVATE) {
    const HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t ok[kButtonTextCapacity] = {};
    wchar_t cancel[kButtonTextCapacity] = {};
    uint32_t okCapacity = kButtonTextCapacity;
    uint32_t cancelCapacity = kButtonTextCapacity;
    CUIConfig* texts = CUIConfig::GetInstance();
    if (texts->GetString(L"IDS_OK", ok, &okCapacity) && ok[0]) {
      Relabel(box, IDYES, ok);
      Relabel(box, IDOK, ok);
    }
    if (texts->GetString(L"IDS_CANCEL", cancel, &cancelCapacity) && cancel[0]) {
      Relabel(box, IDNO, cancel);
      Relabel(box, IDCANCEL, cancel);
    }
    RemoveHook();
  }
  return 0;
}

}  // namespace

int ShowLocalizedMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style) {
  RemoveHook();
  t_hook = ::SetWindowsHookExW(WH_CBT, &ActivationHook, nullptr, ::GetCurrentThreadId());
  const int pressed = ::MessageBoxW(owner, text, caption, style);
  // A box that never showed leaves its hook behind; it must not relabel the
  // next window this thread activates.
  RemoveHook();
  return pressed;
}

}  // namespace corvane
