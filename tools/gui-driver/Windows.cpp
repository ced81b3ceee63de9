#include "Windows.h"

#include <oleacc.h>

#include <commctrl.h>

#include <cwchar>

namespace corvane::gui {
namespace {

// How long the driver waits for another process to answer one message.
const UINT kAnswerMilliseconds = 5000;

bool Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  DWORD_PTR answer = 0;
  if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerMilliseconds,
                             &answer))
    return false;
  result = static_cast<LRESULT>(answer);
  return true;
}

std::wstring NoAnswer(HWND window) {
  return L"the window " + DescribeWindow(window) + L" does not answer (error " + std::to_wstring(::GetLastError()) + L")";
}

struct FindState {
  const WindowFilter* filter;
  HWND found;
};

BOOL CALLBACK MatchTopWindow(HWND window, LPARAM context) {
  auto* state = reinterpret_cast<FindState*>(context);
  const WindowFilter& f = *state->filter;
  if (!::IsWindowVisible(window)) return TRUE;
  if (f.pid) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(window, &pid);
    if (pid != f.pid) return TRUE;
  }
  if (f.owner && ::GetWindow(window, GW_OWNER) != f.owner) return TRUE;
  if (f.unowned && ::GetWindow(window, GW_OWNER)) return TRUE;
  if (f.byClass && ClassOf(window) != f.className) return TRUE;
  if (f.byTitle || f.byPrefix) {
    // The stored caption, without a message to the window's thread: a hung
    // program does not slow the search down.
    wchar_t caption[1024] = L"";
    int n = ::GetWindowTextW(window, caption, 1024);
    std::wstring title(caption, n > 0 ? n : 0);
    if (f.byTitle && title != f.title) return TRUE;
    if (f.byPrefix && title.compare(0, f.prefix.size(), f.prefix) != 0) return TRUE;
  }
  state->found = window;
  return FALSE;
}

struct ControlSearch {
  int id;
  HWND found;
};

BOOL CALLBACK MatchControl(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<ControlSearch*>(context);
  if (::GetDlgCtrlID(window) == search->id) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// Same word size as this process: LVITEMW and HDITEMW hold pointers, so
// their layout in the other process must be ours.
bool SameWordSize(HANDLE process) {
  typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
  auto isWow64 = reinterpret_cast<IsWow64ProcessFn>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "IsWow64Process")));
  if (!isWow64) return true;  // a system without WOW64: every process is 32-bit
  BOOL self = FALSE, other = FALSE;
  if (!isWow64(::GetCurrentProcess(), &self) || !isWow64(process, &other)) return false;
  return self == other;
}

// A block of memory in another process, freed on every path.
class RemoteBlock {
 public:
  RemoteBlock(HANDLE process, size_t size) : process_(process), size_(size) {
    address_ = ::VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  }
  ~RemoteBlock() {
    if (address_) ::VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
  }
  RemoteBlock(const RemoteBlock&) = delete;
  RemoteBlock& operator=(const RemoteBlock&) = delete;
  explicit operator bool() const { return address_ != nullptr; }
  char* At(size_t offset) const { return static_cast<char*>(address_) + offset; }
  bool Write(size_t offset, const void* data, size_t size) const {
    SIZE_T done = 0;
    return offset + size <= size_ && ::WriteProcessMemory(process_, At(offset), data, size, &done) && done == size;
  }
  bool Read(size_t offset, void* data, size_t size) const {
    SIZE_T done = 0;
    return offset + size <= size_ && ::ReadProcessMemory(process_, At(offset), data, size, &done) && done == size;
  }

 private:
  HANDLE process_;
  size_t size_;
  void* address_ = nullptr;
};

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
  ~OwnedHandle() {
    if (handle_) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Texts of list views and headers are read into this many characters (the
// last stays NUL, whatever the other process writes).
const size_t kRemoteTextChars = 1024;

std::wstring TextFromBuffer(const wchar_t* buffer) {
  size_t n = 0;
  while (n + 1 < kRemoteTextChars && buffer[n]) ++n;
  return std::wstring(buffer, n);
}

bool Usable(HWND window, const wchar_t* what, std::wstring& error) {
  if (!::IsWindow(window)) {
    error = std::wstring(what) + L" no longer exists";
    return false;
  }
  if (!::IsWindowVisible(window)) {
    error = std::wstring(what) + L" " + DescribeWindow(window) + L" is hidden";
    return false;
  }
  if (!::IsWindowEnabled(window)) {
    error = std::wstring(what) + L" " + DescribeWindow(window) + L" is disabled";
    return false;
  }
  // A control of a disabled dialog (one that shows a modal window) cannot
  // be used either, though the control itself is enabled.
  for (HWND up = ::GetAncestor(window, GA_PARENT); up && up != ::GetDesktopWindow(); up = ::GetAncestor(up, GA_PARENT)) {
    if (!::IsWindowEnabled(up)) {
      error = std::wstring(what) + L" " + DescribeWindow(window) + L" lies in the disabled window " +
              DescribeWindow(up) + L" (is a modal window open?)";
      return false;
    }
  }
  return true;
}

}  // namespace

HWND FindTopWindow(const WindowFilter& filter) {
  FindState state = {&filter, nullptr};
  ::EnumWindows(MatchTopWindow, reinterpret_cast<LPARAM>(&state));
  return state.found;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = L"";
  int n = ::GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

std::wstring DescribeWindow(HWND window) {
  wchar_t handle[32];
  std::swprintf(handle, 32, L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
  std::wstring text, ignored;
  ReadText(window, text, ignored);
  return std::wstring(handle) + L" \"" + text + L"\" (" + ClassOf(window) + L")";
}

HWND FindControl(HWND parent, int id) {
  if (HWND direct = ::GetDlgItem(parent, id)) return direct;
  ControlSearch search = {id, nullptr};
  ::EnumChildWindows(parent, MatchControl, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = ::GetWindow(parent, GW_CHILD); child && children.size() < 10000;
       child = ::GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

bool ReadText(HWND window, std::wstring& text, std::wstring& error) {
  // WM_GETTEXT (marshalled across processes by the system) rather than
  // GetWindowTextW, which does not ask a control of another process. The
  // text may change between the two messages (the program sets it on a
  // thread of its own): a read is taken only when the length is the same
  // before and after it, so that no cut text is ever answered.
  for (int attempt = 0; attempt < 20; ++attempt) {
    LRESULT length = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, length)) {
      error = L"no answer to WM_GETTEXTLENGTH";
      return false;
    }
    if (length < 0 || length > 1 << 20) length = 1 << 20;
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 2, L'\0');
    LRESULT copied = 0;
    if (!Send(window, WM_GETTEXT, buffer.size() - 1, reinterpret_cast<LPARAM>(buffer.data()), copied)) {
      error = L"no answer to WM_GETTEXT";
      return false;
    }
    if (copied < 0 || static_cast<size_t>(copied) >= buffer.size()) copied = 0;
    LRESULT after = 0;
    if (!Send(window, WM_GETTEXTLENGTH, 0, 0, after)) {
      error = L"no answer to WM_GETTEXTLENGTH";
      return false;
    }
    if (after == length) {
      text.assign(buffer.data(), static_cast<size_t>(copied));
      return true;
    }
    ::Sleep(10);
  }
  error = L"the text keeps changing";
  return false;
}

bool ReadListView(HWND list, std::vector<std::wstring>& header, std::vector<std::vector<std::wstring>>& rows,
                  std::wstring& error) {
  header.clear();
  rows.clear();
  DWORD pid = 0;
  ::GetWindowThreadProcessId(list, &pid);
  OwnedHandle process(
      ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE | PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process.Get()) {
    error = L"cannot open process " + std::to_wstring(pid) + L" (error " + std::to_wstring(::GetLastError()) + L")";
    return false;
  }
  if (!SameWordSize(process.Get())) {
    error = L"process " + std::to_wstring(pid) + L" has another word size than the driver: its list views cannot be read";
    return false;
  }
  // One block: the item structure, then the text buffer it points to.
  const size_t textAt = 64 * ((sizeof(LVITEMW) > sizeof(HDITEMW) ? sizeof(LVITEMW) : sizeof(HDITEMW)) / 64 + 1);
  RemoteBlock block(process.Get(), textAt + kRemoteTextChars * sizeof(wchar_t));
  if (!block) {
    error = L"cannot reserve memory in process " + std::to_wstring(pid);
    return false;
  }
  std::vector<wchar_t> text(kRemoteTextChars);
  const wchar_t empty[1] = {L'\0'};
  auto readBack = [&](std::wstring& out) {
    if (!block.Read(textAt, text.data(), text.size() * sizeof(wchar_t))) return false;
    out = TextFromBuffer(text.data());
    return true;
  };

  LRESULT result = 0;
  if (!Send(list, LVM_GETHEADER, 0, 0, result)) {
    error = NoAnswer(list);
    return false;
  }
  HWND headerWindow = reinterpret_cast<HWND>(result);
  int columns = 0;
  if (headerWindow && Send(headerWindow, HDM_GETITEMCOUNT, 0, 0, result) && result > 0) columns = static_cast<int>(result);
  for (int c = 0; c < columns; ++c) {
    HDITEMW item = {};
    item.mask = HDI_TEXT;
    item.pszText = reinterpret_cast<LPWSTR>(block.At(textAt));
    item.cchTextMax = static_cast<int>(kRemoteTextChars);
    std::wstring name;
    if (!block.Write(textAt, empty, sizeof empty) || !block.Write(0, &item, sizeof item) ||
        !Send(headerWindow, HDM_GETITEMW, c, reinterpret_cast<LPARAM>(block.At(0)), result) || !readBack(name)) {
      error = L"cannot read column " + std::to_wstring(c) + L" of " + DescribeWindow(list);
      return false;
    }
    header.push_back(name);
  }

  if (!Send(list, LVM_GETITEMCOUNT, 0, 0, result)) {
    error = NoAnswer(list);
    return false;
  }
  int count = static_cast<int>(result);
  for (int r = 0; r < count; ++r) {
    std::vector<std::wstring> row;
    for (int c = 0; c < (columns > 0 ? columns : 1); ++c) {
      LVITEMW item = {};
      item.mask = LVIF_TEXT;
      item.iItem = r;
      item.iSubItem = c;
      item.pszText = reinterpret_cast<LPWSTR>(block.At(textAt));
      item.cchTextMax = static_cast<int>(kRemoteTextChars);
      std::wstring cell;
      if (!block.Write(textAt, empty, sizeof empty) || !block.Write(0, &item, sizeof item) ||
          !Send(list, LVM_GETITEMTEXTW, r, reinterpret_cast<LPARAM>(block.At(0)), result) || !readBack(cell)) {
        error = L"cannot read item " + std::to_wstring(r) + L", column " + std::to_wstring(c) + L" of " +
                DescribeWindow(list);
        return false;
      }
      row.push_back(cell);
    }
    rows.push_back(row);
  }
  return true;
}

bool ReadComboBox(HWND combo, std::vector<std::wstring>& items, int& selected, std::wstring& error) {
  items.clear();
  LRESULT count = 0, current = 0;
  if (!Send(combo, CB_GETCOUNT, 0, 0, count) || !Send(combo, CB_GETCURSEL, 0, 0, current)) {
    error = NoAnswer(combo);
    return false;
  }
  if (count < 0) {
    error = DescribeWindow(combo) + L" is not a combo box";
    return false;
  }
  for (LRESULT i = 0; i < count; ++i) {
    // CB_GETLBTEXT is marshalled by the system: the buffer is ours.
    LRESULT length = 0;
    if (!Send(combo, CB_GETLBTEXTLEN, i, 0, length) || length < 0) {
      error = L"cannot read item " + std::to_wstring(i) + L" of " + DescribeWindow(combo);
      return false;
    }
    // CB_GETLBTEXT has no size: room to spare in case the item grew since.
    if (length > 1 << 16) length = 1 << 16;
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1 + 1024, L'\0');
    LRESULT copied = 0;
    if (!Send(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buffer.data()), copied) || copied < 0 ||
        static_cast<size_t>(copied) >= buffer.size()) {
      error = L"cannot read item " + std::to_wstring(i) + L" of " + DescribeWindow(combo);
      return false;
    }
    buffer.back() = L'\0';
    items.push_back(buffer.data());
  }
  selected = static_cast<int>(current);
  return true;
}

bool SelectComboItem(HWND combo, int index, std::wstring& error) {
  if (!Usable(combo, L"the combo box", error)) return false;
  LRESULT result = 0;
  if (!Send(combo, CB_SETCURSEL, index, 0, result)) {
    error = NoAnswer(combo);
    return false;
  }
  if (result != index) {
    error = L"the combo box " + DescribeWindow(combo) + L" refused item " + std::to_wstring(index);
    return false;
  }
  // Sent, not posted: the program has relabelled whatever it relabels when
  // the driver reads the next text. A program that opens a modal window in
  // its handler keeps the answer back; that is not a failure.
  DWORD_PTR ignored = 0;
  ::SendMessageTimeoutW(::GetParent(combo), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(combo), CBN_SELCHANGE),
                        reinterpret_cast<LPARAM>(combo), SMTO_ABORTIFHUNG, kAnswerMilliseconds, &ignored);
  return true;
}

bool ClickButton(HWND button, std::wstring& error) {
  if (!Usable(button, L"the button", error)) return false;
  if (!::PostMessageW(button, BM_CLICK, 0, 0)) {
    error = L"cannot post BM_CLICK to " + DescribeWindow(button);
    return false;
  }
  return true;
}

namespace {

// A key's down and up messages posted to `window` (WM_KEYDOWN/WM_KEYUP, or
// WM_SYSKEYDOWN/WM_SYSKEYUP for a system key) with the key's scan code.
bool PostKey(HWND window, UINT virtualKey, bool systemKey, std::wstring& error) {
  UINT scan = ::MapVirtualKeyW(virtualKey, 0 /* MAPVK_VK_TO_VSC */);
  LPARAM down = 1 | (static_cast<LPARAM>(scan & 0xFF) << 16);
  LPARAM up = down | (1 << 30) | (static_cast<LPARAM>(1) << 31);
  if (!::PostMessageW(window, systemKey ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, down) ||
      !::PostMessageW(window, systemKey ? WM_SYSKEYUP : WM_KEYUP, virtualKey, up)) {
    error = L"cannot post the key to " + DescribeWindow(window);
    return false;
  }
  return true;
}

}  // namespace

bool PressKey(HWND window, UINT virtualKey, std::wstring& error) {
  return Usable(window, L"the window", error) && PostKey(window, virtualKey, false, error);
}

HWND FocusedWindow(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  return thread && ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

bool PressKeyAtFocus(HWND window, UINT virtualKey, std::wstring& error) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  const DWORD thread = ::GetWindowThreadProcessId(window, nullptr);
  if (!thread || !::GetGUIThreadInfo(thread, &info)) {
    error = L"cannot read the keyboard state of " + DescribeWindow(window);
    return false;
  }
  const bool systemKey = !info.hwndFocus;
  HWND target = info.hwndFocus ? info.hwndFocus : info.hwndActive ? info.hwndActive : window;
  if (!PostKey(target, virtualKey, systemKey, error)) return false;
  // A keyboard sends each key to the window that has the focus when the key
  // is taken from the queue: the next key is pressed only once the program
  // has handled this one. A message sent to a thread is handled when it next
  // looks at its queue, so a few sent round trips with short pauses between
  // them pass the posted key (a key that opens a modal window handles the
  // sent ones in that window's loop).
  for (int round = 0; round < 3; ++round) {
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &ignored);
    ::Sleep(20);
  }
  return true;
}

bool AccessibleName(HWND window, std::wstring& name, std::wstring& error) {
  static const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  (void)initialised;
  name.clear();
  IAccessible* accessible = nullptr;
  if (FAILED(::AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                          reinterpret_cast<void**>(&accessible))) ||
      !accessible) {
    error = L"no accessible object for " + DescribeWindow(window);
    return false;
  }
  VARIANT self;
  ::VariantInit(&self);
  self.vt = VT_I4;
  self.lVal = CHILDID_SELF;
  BSTR text = nullptr;
  if (SUCCEEDED(accessible->get_accName(self, &text)) && text) {
    name.assign(text, ::SysStringLen(text));
    ::SysFreeString(text);
  }
  accessible->Release();
  return true;
}

bool TextFits(HWND window, HFONT font, bool& fits, std::wstring& why, std::wstring& error) {
  std::wstring text;
  if (!ReadText(window, text, error)) return false;
  RECT client = {};
  ::GetClientRect(window, &client);
  const std::wstring type = ClassOf(window);
  HDC dc = ::CreateCompatibleDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font);
  RECT need = {0, 0, client.right, 0};
  int roomX = client.right, roomY = client.bottom;
  const bool isStatic = _wcsicmp(type.c_str(), L"Static") == 0;
  if (isStatic) {
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_WORDBREAK);
  } else {
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &need, DT_CALCRECT | DT_SINGLELINE);
    // A button's frame and focus rectangle, a combo box's frame and arrow.
    const int frame = ::GetSystemMetrics(SM_CXEDGE) * 2 + 2;
    roomX -= 2 * frame;
    roomY -= 2;
    if (_wcsicmp(type.c_str(), L"ComboBox") == 0) roomX -= ::GetSystemMetrics(SM_CXVSCROLL);
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  const int width = need.right - need.left, height = need.bottom - need.top;
  fits = width <= roomX && height <= roomY;
  why = L"text " + std::to_wstring(width) + L"x" + std::to_wstring(height) + L", room " + std::to_wstring(roomX) +
        L"x" + std::to_wstring(roomY);
  return true;
}

bool TypeText(HWND window, const std::wstring& text, std::wstring& error) {
  if (!Usable(window, L"the window", error)) return false;
  for (wchar_t c : text) {
    if (!::PostMessageW(window, WM_CHAR, c, 1)) {
      error = L"cannot post characters to " + DescribeWindow(window);
      return false;
    }
  }
  return true;
}

bool CloseWindow(HWND window, std::wstring& error) {
  if (!::PostMessageW(window, WM_CLOSE, 0, 0)) {
    error = L"cannot post WM_CLOSE to " + DescribeWindow(window);
    return false;
  }
  return true;
}

}  // namespace corvane::gui
