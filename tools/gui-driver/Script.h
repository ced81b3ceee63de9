// The driver's command language: one command per line,
//
//   VERB [ARGUMENT | NAME=VALUE]... [=> ANSWER | =~ PART]
//
// Tokens are separated by blanks; "double quotes" keep a token with blanks
// together ("" inside quotes is one quotation mark). An unquoted NAME=VALUE
// whose NAME is one of the driver's option names is an option; everything
// else (and every quoted token) is an argument. Everything after an unquoted
// "=>" is the answer the command must give (exactly; quotes around the whole
// of it are removed), after "=~" a part the answer must contain. Lines that
// are empty or start with # are skipped. %NAME% is replaced by the
// environment variable NAME where one is set.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace corvane::gui {

struct Command {
  int line = 0;                  // in the script; 0 for a command line
  std::wstring source;           // as written, for messages
  std::wstring verb;
  std::vector<std::wstring> arguments;
  std::map<std::wstring, std::wstring> options;
  enum class Check { kNone, kEquals, kContains } check = Check::kNone;
  std::wstring expected;
};

// Parses one script line; false with a reason for a malformed line (an
// unclosed quotation mark, an answer check with no command). An empty or
// comment line gives a command with an empty verb.
bool ParseLine(const std::wstring& text, int line, Command& command, std::wstring& error);

// A command given as the program's arguments (already split by the shell).
bool ParseArguments(const std::vector<std::wstring>& words, Command& command, std::wstring& error);

// A text as one output line: CR, LF and tab become \r, \n and \t, other
// control characters \xNN. Answers are printed and compared in this form.
std::wstring EscapeLine(const std::wstring& text);

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace corvane::gui
