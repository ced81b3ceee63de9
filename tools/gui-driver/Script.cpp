#include "Script.h"

#include <windows.h>

#include <cwchar>
#include <set>

namespace corvane::gui {
namespace {

// Names that an unquoted NAME=VALUE token may use as an option.
const std::set<std::wstring>& OptionNames() {
  static const std::set<std::wstring> names = {L"title", L"prefix", L"class", L"pid",    L"owner",
                                               L"timeout", L"as",   L"window", L"index", L"font"};
  return names;
}

std::wstring Trim(const std::wstring& s) {
  size_t a = s.find_first_not_of(L" \t"), b = s.find_last_not_of(L" \t");
  return a == std::wstring::npos ? L"" : s.substr(a, b - a + 1);
}

std::wstring Expand(const std::wstring& text) {
  if (text.find(L'%') == std::wstring::npos) return text;
  DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
  if (n == 0) return text;
  std::wstring out(n, L'\0');
  n = ::ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
  if (n == 0 || n > out.size()) return text;
  out.resize(n - 1);
  return out;
}

// Sorts one token into the command: option or argument.
void AddToken(Command& command, const std::wstring& token, bool quoted) {
  std::wstring text = Expand(token);
  if (command.verb.empty()) {
    command.verb = text;
    return;
  }
  size_t eq = token.find(L'=');
  if (!quoted && eq != std::wstring::npos && OptionNames().count(token.substr(0, eq))) {
    command.options[token.substr(0, eq)] = Expand(token.substr(eq + 1));
    return;
  }
  command.arguments.push_back(text);
}

bool SetCheck(Command& command, const std::wstring& marker, const std::wstring& expected, std::wstring& error) {
  if (command.verb.empty()) {
    error = L"an answer check (" + marker + L") without a command";
    return false;
  }
  command.check = marker == L"=>" ? Command::Check::kEquals : Command::Check::kContains;
  command.expected = Expand(expected);
  return true;
}

}  // namespace

bool ParseLine(const std::wstring& raw, int line, Command& command, std::wstring& error) {
  command = Command();
  command.line = line;
  std::wstring text = raw;
  if (!text.empty() && text.back() == L'\r') text.pop_back();
  command.source = Trim(text);
  if (command.source.empty() || command.source[0] == L'#') return true;

  size_t at = 0;
  while (true) {
    while (at < text.size() && (text[at] == L' ' || text[at] == L'\t')) ++at;
    if (at >= text.size()) break;
    // A token runs to the next blank outside quotation marks; quoted parts
    // (title="Corvane Setup") keep their blanks and lose their marks.
    size_t begin = at;
    std::wstring token;
    bool quoted = text[at] == L'"', inQuotes = false;
    while (at < text.size() && (inQuotes || (text[at] != L' ' && text[at] != L'\t'))) {
      if (text[at] == L'"') {
        if (inQuotes && at + 1 < text.size() && text[at + 1] == L'"') {
          token += L'"';
          at += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++at;
        continue;
      }
      token += text[at++];
    }
    if (inQuotes) {
      error = L"a quotation mark is not closed";
      return false;
    }
    if (!quoted && (token == L"=>" || token == L"=~") && at - begin == 2) {
      std::wstring expected = Trim(text.substr(at));
      // "quoted" as a whole: the text between the marks, "" as one mark.
      if (expected.size() >= 2 && expected.front() == L'"' && expected.back() == L'"') {
        std::wstring inner;
        bool whole = true;
        for (size_t i = 1; i + 1 < expected.size(); ++i) {
          if (expected[i] == L'"') {
            if (i + 2 < expected.size() && expected[i + 1] == L'"') {
              inner += L'"';
              ++i;
              continue;
            }
            whole = false;
            break;
          }
          inner += expected[i];
        }
        if (whole) expected = inner;
      }
      return SetCheck(command, token, expected, error);
    }
    AddToken(command, token, quoted);
  }
  return true;
}

bool ParseArguments(const std::vector<std::wstring>& words, Command& command, std::wstring& error) {
  command = Command();
  for (size_t i = 0; i < words.size(); ++i) {
    if (!command.source.empty()) command.source += L' ';
    command.source += words[i];
  }
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i] == L"=>" || words[i] == L"=~") {
      std::wstring expected;
      for (size_t j = i + 1; j < words.size(); ++j) expected += (j > i + 1 ? L" " : L"") + words[j];
      return SetCheck(command, words[i], expected, error);
    }
    AddToken(command, words[i], false);
  }
  return true;
}

std::wstring EscapeLine(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\r') out += L"\\r";
    else if (c == L'\n') out += L"\\n";
    else if (c == L'\t') out += L"\\t";
    else if (c < 0x20 || c == 0x7F) {
      wchar_t hex[8];
      std::swprintf(hex, 8, L"\\x%02X", static_cast<unsigned>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return L"";
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(n > 0 ? n : 0, L'\0');
  if (n > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return "";
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace corvane::gui
