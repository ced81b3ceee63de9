// GuiDriver: finds windows of other programs, reads what they show and acts
// on them as a person would, for tests under Wine and Xvfb. One command from
// the command line, or a script of commands in one process (every 32-bit
// process start is slow under qemu). See the usage text below and README.md.
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

#include "Script.h"
#include "Windows.h"

using namespace corvane::gui;

namespace {

const char kUsage[] =
    "usage: GuiDriver COMMAND [ARGUMENT | NAME=VALUE]... [=> ANSWER | =~ PART]\n"
    "       GuiDriver run FILE     a script, one command a line (FILE - : standard input)\n"
    "\n"
    "Windows (the current window is the last one found or used):\n"
    "  find [title=T] [prefix=T] [class=C] [pid=N] [owner=W] [as=NAME]\n"
    "                       wait for a visible top-level window; prints its handle\n"
    "  use W                make window W (a name given by as=, or 0xHANDLE) current\n"
    "  gone [title=..]...   wait until the current (or a matching) window is gone\n"
    "Reading (ID: a control id, decimal, 0xHEX or IDOK, IDCANCEL, IDYES, IDNO...):\n"
    "  text [ID]            the window's or the control's text\n"
    "  state [ID]           visible|hidden enabled|disabled\n"
    "  rect [ID]            X Y WIDTH HEIGHT on the screen\n"
    "  workarea             X Y WIDTH HEIGHT of the work area of the window's monitor\n"
    "  controls             every child: ID CLASS visible|hidden enabled|disabled TEXT\n"
    "  list ID [header | count | row N]    list view: header, then one line a row,\n"
    "                       cells separated by \" | \"\n"
    "  combo ID [count | selected | index | item N]   combo box items\n"
    "  message              the text of a message box (control 65535)\n"
    "Acting:\n"
    "  click ID             press a button (BM_CLICK, posted)\n"
    "  select ID TEXT | select ID index=N   choose a combo-box item (CBN_SELCHANGE)\n"
    "  key [ID] KEY         ENTER ESCAPE TAB SPACE UP DOWN LEFT RIGHT HOME END F1..F12,\n"
    "                       a letter or digit, or a virtual-key code\n"
    "  type ID TEXT         characters into an edit control\n"
    "  close                WM_CLOSE, as the close box sends it\n"
    "  screenshot FILE      save the window as PNG; prints WIDTHxHEIGHT\n"
    "  sleep SECONDS        echo TEXT\n"
    "\n"
    "Options of every command: window=W (instead of the current window),\n"
    "timeout=SECONDS (keep trying while the command fails or its answer differs;\n"
    "find and gone wait 20 s by default, the others try once).\n"
    "=> ANSWER: the answer must be exactly ANSWER; =~ PART: must contain PART.\n"
    "Answers are UTF-8, one line each (CR, LF, tab shown as \\r \\n \\t).\n"
    "Exit code: 0 success, 1 a failure (message on standard error), 2 usage.\n";

void WriteUtf8(DWORD which, const std::string& bytes) {
  HANDLE out = ::GetStdHandle(which);
  DWORD written = 0;
  if (out && out != INVALID_HANDLE_VALUE) ::WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

void Print(const std::wstring& line) { WriteUtf8(STD_OUTPUT_HANDLE, Narrow(EscapeLine(line)) + "\n"); }

void Complain(const Command& command, const std::wstring& text) {
  std::wstring where = command.line > 0 ? L"line " + std::to_wstring(command.line) + L": " : L"";
  WriteUtf8(STD_ERROR_HANDLE, "GuiDriver: " + Narrow(where + command.source + L": " + text) + "\n");
}

bool ParseNumber(const std::wstring& text, long long& value) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  bool hex = text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X');
  value = std::wcstoll(text.c_str(), &end, hex ? 16 : 10);
  return end && *end == L'\0';
}

bool ParseSeconds(const std::wstring& text, DWORD& milliseconds) {
  wchar_t* end = nullptr;
  double seconds = std::wcstod(text.c_str(), &end);
  if (text.empty() || !end || *end != L'\0' || !(seconds >= 0) || seconds > 3600) return false;
  milliseconds = static_cast<DWORD>(seconds * 1000);
  return true;
}

bool ParseControlId(const std::wstring& text, int& id) {
  static const std::map<std::wstring, int> named = {
      {L"IDOK", IDOK},       {L"IDCANCEL", IDCANCEL}, {L"IDABORT", IDABORT},       {L"IDRETRY", IDRETRY},
      {L"IDIGNORE", IDIGNORE}, {L"IDYES", IDYES},     {L"IDNO", IDNO},             {L"IDCLOSE", IDCLOSE},
      {L"IDHELP", IDHELP},   {L"IDTRYAGAIN", 10},     {L"IDCONTINUE", 11}};
  auto it = named.find(text);
  if (it != named.end()) {
    id = it->second;
    return true;
  }
  long long value = 0;
  if (!ParseNumber(text, value) || value < -1 || value > 0xFFFFFFFFLL) return false;
  id = static_cast<int>(value);
  return true;
}

bool ParseKey(const std::wstring& text, UINT& key) {
  static const std::map<std::wstring, UINT> named = {
      {L"ENTER", VK_RETURN}, {L"RETURN", VK_RETURN}, {L"ESCAPE", VK_ESCAPE}, {L"ESC", VK_ESCAPE},
      {L"TAB", VK_TAB},      {L"SPACE", VK_SPACE},   {L"BACKSPACE", VK_BACK}, {L"DELETE", VK_DELETE},
      {L"UP", VK_UP},        {L"DOWN", VK_DOWN},     {L"LEFT", VK_LEFT},      {L"RIGHT", VK_RIGHT},
      {L"HOME", VK_HOME},    {L"END", VK_END},       {L"PAGEUP", VK_PRIOR},   {L"PAGEDOWN", VK_NEXT}};
  std::wstring upper;
  for (wchar_t c : text) upper += static_cast<wchar_t>(std::towupper(c));
  auto it = named.find(upper);
  if (it != named.end()) {
    key = it->second;
    return true;
  }
  if (upper.size() >= 2 && upper.size() <= 3 && upper[0] == L'F') {
    long long n = 0;
    if (ParseNumber(upper.substr(1), n) && n >= 1 && n <= 12) {
      key = VK_F1 + static_cast<UINT>(n - 1);
      return true;
    }
  }
  if (upper.size() == 1 && ((upper[0] >= L'A' && upper[0] <= L'Z') || (upper[0] >= L'0' && upper[0] <= L'9'))) {
    key = upper[0];
    return true;
  }
  long long code = 0;
  if (upper.size() > 1 && ParseNumber(text, code) && code > 0 && code < 256) {
    key = static_cast<UINT>(code);
    return true;
  }
  return false;
}

std::wstring Hex(HWND window) {
  wchar_t text[32];
  std::swprintf(text, 32, L"0x%08lX", static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(window)));
  return text;
}

std::wstring Join(const std::vector<std::wstring>& cells, const wchar_t* separator) {
  std::wstring line;
  for (size_t i = 0; i < cells.size(); ++i) line += (i ? separator : L"") + cells[i];
  return line;
}

// Runs commands; keeps the current window and the named ones between them.
class Driver {
 public:
  // Returns false when the command failed (the reason in error); answer
  // holds the lines it prints.
  bool Execute(const Command& c, std::vector<std::wstring>& answer, std::wstring& error);

 private:
  bool ResolveWindow(const std::wstring& reference, HWND& window, std::wstring& error);
  bool Target(const Command& c, HWND& window, std::wstring& error);
  bool Control(const Command& c, size_t argument, HWND& control, std::wstring& error);
  bool Filter(const Command& c, WindowFilter& filter, std::wstring& error);

  HWND current_ = nullptr;
  std::map<std::wstring, HWND> names_;
};

bool Driver::ResolveWindow(const std::wstring& reference, HWND& window, std::wstring& error) {
  auto it = names_.find(reference);
  long long handle = 0;
  if (it != names_.end()) {
    window = it->second;
  } else if (reference.size() > 2 && reference[0] == L'0' && ParseNumber(reference, handle)) {
    window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle));
  } else {
    error = L"no window named " + reference;
    return false;
  }
  if (!::IsWindow(window)) {
    error = L"the window " + reference + L" (" + Hex(window) + L") no longer exists";
    return false;
  }
  return true;
}

bool Driver::Target(const Command& c, HWND& window, std::wstring& error) {
  auto it = c.options.find(L"window");
  if (it != c.options.end()) return ResolveWindow(it->second, window, error);
  if (!current_) {
    error = L"no window yet: find one first";
    return false;
  }
  window = current_;
  if (!::IsWindow(window)) {
    error = L"the window " + Hex(window) + L" no longer exists";
    return false;
  }
  return true;
}

bool Driver::Control(const Command& c, size_t argument, HWND& control, std::wstring& error) {
  HWND window = nullptr;
  if (!Target(c, window, error)) return false;
  if (argument >= c.arguments.size()) {
    control = window;
    return true;
  }
  int id = 0;
  if (!ParseControlId(c.arguments[argument], id)) {
    error = L"not a control id: " + c.arguments[argument];
    return false;
  }
  control = FindControl(window, id);
  if (!control) {
    error = L"no control " + c.arguments[argument] + L" in " + DescribeWindow(window);
    return false;
  }
  return true;
}

bool Driver::Filter(const Command& c, WindowFilter& filter, std::wstring& error) {
  auto option = [&](const wchar_t* name, std::wstring& value) {
    auto it = c.options.find(name);
    if (it == c.options.end()) return false;
    value = it->second;
    return true;
  };
  filter.byTitle = option(L"title", filter.title);
  filter.byPrefix = option(L"prefix", filter.prefix);
  filter.byClass = option(L"class", filter.className);
  std::wstring text;
  if (option(L"pid", text)) {
    long long pid = 0;
    if (!ParseNumber(text, pid) || pid <= 0 || pid > 0xFFFFFFFFLL) {
      error = L"not a process id: " + text;
      return false;
    }
    filter.pid = static_cast<DWORD>(pid);
  }
  if (option(L"owner", text)) {
    if (text == L"none")
      filter.unowned = true;
    else if (!ResolveWindow(text, filter.owner, error))
      return false;
  }
  return filter.byTitle || filter.byPrefix || filter.byClass || filter.pid || filter.owner || filter.unowned;
}

bool Driver::Execute(const Command& c, std::vector<std::wstring>& answer, std::wstring& error) {
  const std::wstring& verb = c.verb;
  const auto& args = c.arguments;
  HWND window = nullptr, control = nullptr;

  if (verb == L"find") {
    WindowFilter filter;
    if (!Filter(c, filter, error)) {
      if (error.empty()) error = L"find needs title=, prefix=, class=, pid= or owner=";
      return false;
    }
    window = FindTopWindow(filter);
    if (!window) {
      error = L"no visible window of that kind";
      return false;
    }
    current_ = window;
    auto as = c.options.find(L"as");
    if (as != c.options.end()) names_[as->second] = window;
    answer.push_back(Hex(window));
    return true;
  }
  if (verb == L"use") {
    if (args.size() != 1 || !ResolveWindow(args[0], window, error)) {
      if (error.empty()) error = L"use needs one window";
      return false;
    }
    current_ = window;
    return true;
  }
  if (verb == L"gone") {
    WindowFilter filter;
    if (Filter(c, filter, error)) {
      window = FindTopWindow(filter);
    } else {
      if (!error.empty()) return false;
      // The window itself: by name, by handle, or the current one. A
      // handle that no longer exists is gone.
      auto it = c.options.find(L"window");
      long long handle = 0;
      if (it == c.options.end()) {
        window = current_;
      } else if (names_.count(it->second)) {
        window = names_[it->second];
      } else if (ParseNumber(it->second, handle)) {
        window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(handle));
      } else {
        error = L"no window named " + it->second;
        return false;
      }
      if (!window) {
        error = L"no window yet: find one first";
        return false;
      }
      if (!::IsWindow(window) || !::IsWindowVisible(window)) window = nullptr;
    }
    if (window) {
      error = L"still there: " + DescribeWindow(window);
      return false;
    }
    return true;
  }
  if (verb == L"text" || verb == L"state" || verb == L"rect") {
    if (args.size() > 1) {
      error = verb + L" takes at most a control id";
      return false;
    }
    if (!Control(c, 0, control, error)) return false;
    if (verb == L"text") {
      std::wstring text;
      if (!ReadText(control, text, error)) return false;
      answer.push_back(text);
    } else if (verb == L"state") {
      answer.push_back(std::wstring(::IsWindowVisible(control) ? L"visible" : L"hidden") +
                       (::IsWindowEnabled(control) ? L" enabled" : L" disabled"));
    } else {
      RECT r;
      if (!::GetWindowRect(control, &r)) {
        error = L"the window no longer exists";
        return false;
      }
      answer.push_back(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                       std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
    }
    return true;
  }
  if (verb == L"client" || verb == L"focus" || verb == L"name" || verb == L"fits") {
    if (args.size() > 1 || (verb == L"focus" && !args.empty())) {
      error = verb + (verb == L"focus" ? L" takes no arguments" : L" takes at most a control id");
      return false;
    }
    if (!Control(c, 0, control, error)) return false;
    if (verb == L"client") {
      RECT r = {};
      ::GetClientRect(control, &r);
      answer.push_back(std::to_wstring(r.right) + L" " + std::to_wstring(r.bottom));
    } else if (verb == L"focus") {
      // The focused control's id; "window" for the window itself, "none"
      // when nothing in its thread has the focus.
      HWND focus = FocusedWindow(control);
      answer.push_back(!focus ? L"none" : focus == control ? L"window"
                                                           : std::to_wstring(::GetDlgCtrlID(focus)));
    } else if (verb == L"name") {
      std::wstring name;
      if (!AccessibleName(control, name, error)) return false;
      answer.push_back(name);
    } else {
      // The dialogs' font (face,points) at the driver's DPI, which is the
      // system's: the driver is DPI aware.
      std::wstring face = L"Tahoma";
      long long points = 8;
      auto it = c.options.find(L"font");
      if (it != c.options.end()) {
        const size_t comma = it->second.find(L',');
        face = it->second.substr(0, comma);
        if (comma != std::wstring::npos && !ParseNumber(it->second.substr(comma + 1), points)) points = 0;
      }
      HDC screen = ::GetDC(nullptr);
      const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
      ::ReleaseDC(nullptr, screen);
      HFONT font = ::CreateFontW(-::MulDiv(static_cast<int>(points), dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                 OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, PROOF_QUALITY, FF_DONTCARE, face.c_str());
      bool fits = false;
      std::wstring why;
      const bool measured = font && TextFits(control, font, fits, why, error);
      if (font) ::DeleteObject(font);
      if (!measured) {
        if (error.empty()) error = L"cannot make the font " + face;
        return false;
      }
      answer.push_back(fits ? L"fits" : L"does not fit: " + why);
    }
    return true;
  }
  if (verb == L"dpi") {
    HDC screen = ::GetDC(nullptr);
    answer.push_back(std::to_wstring(::GetDeviceCaps(screen, LOGPIXELSY)));
    ::ReleaseDC(nullptr, screen);
    return true;
  }
  if (verb == L"workarea") {
    if (!args.empty()) {
      error = L"workarea takes no arguments";
      return false;
    }
    if (!Target(c, window, error)) return false;
    // The monitor the window is on (the nearest for a window of no size).
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof monitor;
    HMONITOR handle = ::MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
    if (!handle || !::GetMonitorInfoW(handle, &monitor)) {
      error = L"no monitor for " + DescribeWindow(window);
      return false;
    }
    const RECT& r = monitor.rcWork;
    answer.push_back(std::to_wstring(r.left) + L" " + std::to_wstring(r.top) + L" " +
                     std::to_wstring(r.right - r.left) + L" " + std::to_wstring(r.bottom - r.top));
    return true;
  }
  if (verb == L"message") {
    if (!Target(c, window, error)) return false;
    control = FindControl(window, 0xFFFF);
    std::wstring text;
    if (!control) {
      error = DescribeWindow(window) + L" is not a message box (no static text 65535)";
      return false;
    }
    if (!ReadText(control, text, error)) return false;
    answer.push_back(text);
    return true;
  }
  if (verb == L"controls") {
    if (!Target(c, window, error)) return false;
    for (HWND child : ChildWindows(window)) {
      std::wstring text;
      ReadText(child, text, error);
      answer.push_back(std::to_wstring(::GetDlgCtrlID(child)) + L" " + ClassOf(child) +
                       (::IsWindowVisible(child) ? L" visible" : L" hidden") +
                       (::IsWindowEnabled(child) ? L" enabled " : L" disabled ") + text);
    }
    error.clear();
    return true;
  }
  if (verb == L"list") {
    if (args.empty() || !Control(c, 0, control, error)) {
      if (error.empty()) error = L"list needs a control id";
      return false;
    }
    std::vector<std::wstring> header;
    std::vector<std::vector<std::wstring>> rows;
    if (!ReadListView(control, header, rows, error)) return false;
    std::wstring part = args.size() > 1 ? args[1] : L"";
    long long row = -1;
    if (part.empty()) {
      answer.push_back(Join(header, L" | "));
      for (const auto& cells : rows) answer.push_back(Join(cells, L" | "));
    } else if (part == L"header" && args.size() == 2) {
      answer.push_back(Join(header, L" | "));
    } else if (part == L"count" && args.size() == 2) {
      answer.push_back(std::to_wstring(rows.size()));
    } else if (part == L"row" && args.size() == 3 && ParseNumber(args[2], row) && row >= 0) {
      if (static_cast<size_t>(row) >= rows.size()) {
        error = L"the list has " + std::to_wstring(rows.size()) + L" rows";
        return false;
      }
      answer.push_back(Join(rows[static_cast<size_t>(row)], L" | "));
    } else {
      error = L"list ID [header | count | row N]";
      return false;
    }
    return true;
  }
  if (verb == L"combo" || verb == L"select") {
    if (args.empty() || !Control(c, 0, control, error)) {
      if (error.empty()) error = verb + L" needs a control id";
      return false;
    }
    std::vector<std::wstring> items;
    int selected = -1;
    if (!ReadComboBox(control, items, selected, error)) return false;
    if (verb == L"select") {
      long long index = -1;
      auto it = c.options.find(L"index");
      if (it != c.options.end()) {
        if (!ParseNumber(it->second, index) || index < 0 || static_cast<size_t>(index) >= items.size()) {
          error = L"no item " + it->second + L" among " + std::to_wstring(items.size());
          return false;
        }
      } else if (args.size() == 2) {
        for (size_t i = 0; i < items.size() && index < 0; ++i)
          if (items[i] == args[1]) index = static_cast<long long>(i);
        if (index < 0) {
          error = L"no item \"" + args[1] + L"\"; the items: " + Join(items, L" | ");
          return false;
        }
      } else {
        error = L"select ID TEXT | select ID index=N";
        return false;
      }
      return SelectComboItem(control, static_cast<int>(index), error);
    }
    std::wstring part = args.size() > 1 ? args[1] : L"";
    long long item = -1;
    if (part.empty()) {
      answer = items;
    } else if (part == L"count" && args.size() == 2) {
      answer.push_back(std::to_wstring(items.size()));
    } else if (part == L"selected" && args.size() == 2) {
      answer.push_back(selected >= 0 && static_cast<size_t>(selected) < items.size() ? items[selected] : L"");
    } else if (part == L"index" && args.size() == 2) {
      answer.push_back(std::to_wstring(selected));
    } else if (part == L"item" && args.size() == 3 && ParseNumber(args[2], item) && item >= 0) {
      if (static_cast<size_t>(item) >= items.size()) {
        error = L"the combo box has " + std::to_wstring(items.size()) + L" items";
        return false;
      }
      answer.push_back(items[static_cast<size_t>(item)]);
    } else {
      error = L"combo ID [count | selected | index | item N]";
      return false;
    }
    return true;
  }
  if (verb == L"click") {
    if (args.size() != 1) {
      error = L"click needs one control id";
      return false;
    }
    return Control(c, 0, control, error) && ClickButton(control, error);
  }
  if (verb == L"key") {
    UINT key = 0;
    if (args.empty() || args.size() > 2 || !ParseKey(args.back(), key)) {
      error = L"key [ID] KEY";
      return false;
    }
    if (args.size() == 2) {
      if (!Control(c, 0, control, error)) return false;
    } else if (!Target(c, control, error)) {
      return false;
    }
    return PressKey(control, key, error);
  }
  if (verb == L"press") {
    UINT key = 0;
    if (args.size() != 1 || !ParseKey(args[0], key)) {
      error = L"press KEY";
      return false;
    }
    return Target(c, window, error) && PressKeyAtFocus(window, key, error);
  }
  if (verb == L"type") {
    if (args.size() != 2) {
      error = L"type ID TEXT";
      return false;
    }
    return Control(c, 0, control, error) && TypeText(control, args[1], error);
  }
  if (verb == L"close") {
    return Target(c, window, error) && CloseWindow(window, error);
  }
  if (verb == L"screenshot") {
    if (args.size() != 1) {
      error = L"screenshot FILE";
      return false;
    }
    int width = 0, height = 0;
    if (!Target(c, window, error) || !SaveScreenshot(window, args[0], width, height, error)) return false;
    answer.push_back(std::to_wstring(width) + L"x" + std::to_wstring(height));
    return true;
  }
  if (verb == L"sleep") {
    DWORD milliseconds = 0;
    if (args.size() != 1 || !ParseSeconds(args[0], milliseconds)) {
      error = L"sleep SECONDS";
      return false;
    }
    ::Sleep(milliseconds);
    return true;
  }
  if (verb == L"echo") {
    answer.push_back(Join(args, L" "));
    return true;
  }
  error = L"unknown command " + verb;
  return false;
}

const std::vector<std::wstring>& KnownVerbs() {
  static const std::vector<std::wstring> verbs = {L"find",  L"use",      L"gone",   L"text",   L"state",
                                                  L"rect",  L"workarea", L"message", L"controls", L"list", L"combo",
                                                  L"select", L"click",   L"key",    L"type",   L"close",
                                                  L"screenshot", L"sleep", L"echo", L"client", L"focus",
                                                  L"name", L"fits", L"dpi", L"press"};
  return verbs;
}

// Commands that only read: tried again while their answer differs. The
// others act, and act once.
bool OnlyReads(const std::wstring& verb) {
  for (const wchar_t* v : {L"find", L"text", L"state", L"rect", L"workarea", L"controls", L"list", L"combo", L"message",
                           L"echo", L"client", L"focus", L"name", L"fits", L"dpi"})
    if (verb == v) return true;
  return false;
}

// Commands with an answer that "=>" or "=~" can check.
bool Answers(const std::wstring& verb) { return OnlyReads(verb) || verb == L"screenshot"; }

bool Matches(const Command& c, const std::vector<std::wstring>& answer) {
  if (c.check == Command::Check::kNone) return true;
  if (answer.size() != 1) return false;
  std::wstring shown = EscapeLine(answer[0]);
  return c.check == Command::Check::kEquals ? shown == c.expected : shown.find(c.expected) != std::wstring::npos;
}

// Runs one command with its retries. Returns 0 (done), 1 (its answer
// differs: later commands may still run) or 2 (it failed: stop).
int RunCommand(Driver& driver, const Command& c) {
  DWORD patience = (c.verb == L"find" || c.verb == L"gone") ? 20000 : 0;
  auto timeout = c.options.find(L"timeout");
  if (timeout != c.options.end() && !ParseSeconds(timeout->second, patience)) {
    Complain(c, L"not a number of seconds: " + timeout->second);
    return 2;
  }
  const DWORD start = ::GetTickCount();
  std::vector<std::wstring> answer;
  std::wstring error;
  bool ok = false;
  while (true) {
    answer.clear();
    error.clear();
    ok = driver.Execute(c, answer, error);
    if ((ok && (Matches(c, answer) || !OnlyReads(c.verb))) || ::GetTickCount() - start >= patience) break;
    ::Sleep(100);
  }
  for (const std::wstring& line : answer) Print(line);
  if (!ok) {
    wchar_t waited[48] = L"";
    if (patience) std::swprintf(waited, 48, L" (after %.1f s)", patience / 1000.0);
    Complain(c, error + waited);
    return 2;
  }
  if (!Matches(c, answer)) {
    std::wstring got = answer.size() == 1 ? L"\"" + EscapeLine(answer[0]) + L"\""
                                          : std::to_wstring(answer.size()) + L" lines";
    Complain(c, L"the answer is " + got + L", expected " +
                    (c.check == Command::Check::kEquals ? L"\"" : L"a text containing \"") + c.expected + L"\"");
    return 1;
  }
  return 0;
}

std::string ReadAll(HANDLE file) {
  std::string bytes;
  char chunk[4096];
  DWORD n = 0;
  while (::ReadFile(file, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
  return bytes;
}

// A command the driver knows, with an answer check only where it answers.
bool Check(const Command& command) {
  bool known = false;
  for (const auto& verb : KnownVerbs()) known = known || verb == command.verb;
  if (!known) {
    Complain(command, L"unknown command " + command.verb);
    return false;
  }
  if (command.check != Command::Check::kNone && !Answers(command.verb)) {
    Complain(command, command.verb + L" gives no answer to check");
    return false;
  }
  return true;
}

// Parses a whole script first: a script with a mistake does not run half-way.
bool ParseScript(const std::string& bytes, std::vector<Command>& commands) {
  std::string text = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
  bool ok = true;
  int number = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string raw = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? text.size() : end + 1;
    ++number;
    Command command;
    std::wstring error;
    if (!ParseLine(Widen(raw), number, command, error)) {
      Complain(command, error);
      ok = false;
      continue;
    }
    if (command.verb.empty()) continue;
    if (!Check(command)) {
      ok = false;
      continue;
    }
    commands.push_back(command);
  }
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  ::SetConsoleOutputCP(CP_UTF8);
  // Positions and sizes as the screen has them: the system scales neither
  // what the driver reads nor what it captures.
  ::SetProcessDPIAware();
  std::vector<std::wstring> words(argv + 1, argv + argc);
  if (words.empty()) {
    WriteUtf8(STD_ERROR_HANDLE, kUsage);
    return 2;
  }
  if (words[0] == L"help" || words[0] == L"--help" || words[0] == L"-h" || words[0] == L"/?") {
    WriteUtf8(STD_OUTPUT_HANDLE, kUsage);
    return 0;
  }

  std::vector<Command> commands;
  if (words[0] == L"run") {
    if (words.size() > 2) {
      WriteUtf8(STD_ERROR_HANDLE, "usage: GuiDriver run [FILE | -]\n");
      return 2;
    }
    std::string bytes;
    if (words.size() == 1 || words[1] == L"-") {
      bytes = ReadAll(::GetStdHandle(STD_INPUT_HANDLE));
    } else {
      std::wstring path = words[1];
      for (wchar_t& ch : path)
        if (ch == L'/') ch = L'\\';
      HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        WriteUtf8(STD_ERROR_HANDLE, "GuiDriver: cannot read " + Narrow(path) + "\n");
        return 2;
      }
      bytes = ReadAll(file);
      ::CloseHandle(file);
    }
    if (!ParseScript(bytes, commands)) return 2;
  } else {
    Command command;
    std::wstring error;
    if (!ParseArguments(words, command, error)) {
      Complain(command, error);
      return 2;
    }
    if (!Check(command)) {
      WriteUtf8(STD_ERROR_HANDLE, kUsage);
      return 2;
    }
    commands.push_back(command);
  }

  Driver driver;
  int status = 0;
  for (const Command& c : commands) {
    int result = RunCommand(driver, c);
    if (result == 2) return 1;
    if (result == 1) status = 1;
  }
  return status;
}
