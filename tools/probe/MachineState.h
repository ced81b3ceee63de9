// Reads the real state of the machine and compares it with an expectation
// file. An expectation file lists what must exist and what must not:
//
//   # comment
//   file.present   %ProgramFiles(x86)%\Dravik\Corvane\KeyTool.exe  version=2.5.0.35  [machine=x86|x64]
//   file.absent    %TEMP%\TesselV2Package_*            (the last part may hold * and ?)
//   dir.present    %ProgramFiles%\Dravik
//   dir.absent     %TEMP%\Corvane
//   reg.present    HKLM\SOFTWARE\Dravik\Corvane  view=32  [value=Version|@]  [data=2.5.0.35 | data.expanded=%X%\y]
//   reg.absent     HKLM\SOFTWARE\Dravik\Corvane  view=64  [value=Version]
//   reg.present    HKCU\...\ClearableListData  value=UserFilter  binary=411F0000...
//                  (or binary.prefix=HEX, binary.contains=HEX: the value's raw bytes)
//   cert.present   ROOT  thumbprint=SHA1HEX | "subject=Common Name"  [location=machine|user]
//   cert.absent    CA    thumbprint=SHA1HEX | "subject=CN=..., O=..."  [location=machine|user]
//   file.size      %TEMP%\marker.dat  512
//   task.present   DravikQxAutoRunTask  [application=PATH]  [parameters="/RunMode AutoRun"]
//   task.absent    DravikQxAutoRunTask
//   process.running  "%ProgramFiles(x86)%\Dravik\KeyTool.exe"  [arguments="/RunMode AutoRun"]
//   process.absent   "%ProgramFiles(x86)%\Dravik\KeyTool.exe"
//   shortcut.present "%ProgramData%\Microsoft\Windows\Start Menu\Programs\Dravik\Key Tool.lnk"
//                    [target=PATH]  [arguments=TEXT]  [directory=PATH]
//   shortcut.absent  "%PUBLIC%\Desktop\Key Tool.lnk"
//   com.registered {6F1E2A53-...}  view=64  [server="%windir%\Downloaded Program Files\x.dll"]
//   com.absent     {6F1E2A53-...}  view=32
//   reboot.delete  %windir%\TEMP\_@*.tmp  [version=3.0.0.6]
//   [os=64] file.present %windir%\SysWOW64\x.dll     (a line for 64-bit Windows only)
//
// Tokens are separated by blanks; "double quotes" keep a path with blanks in
// one token, and "" inside them is one quotation mark ("data=""C:\x.exe"" /a"
// is the text "C:\x.exe" /a). "machine" is the word size a program or DLL is
// built for (its PE header). "value=@" is the key's default value; "data"
// compares the text as written, "data.expanded" after expanding its
// %VARIABLES%. "reboot.delete": a file matching the pattern exists and
// PendingFileRenameOperations lists it for deletion at the next restart.
// Conditions in [brackets] before a line: [os=64] or [os=32] (the word size
// of Windows), [lang=N] (the system's default language, decimal); a line
// whose condition does not hold is skipped. Environment variables in paths are expanded. "view=32" or "view=64" picks the
// registry view (default: 32, this process's own). Files are looked up with
// WOW64 file-system redirection off, so %windir%\System32 means the real one.
// Certificates are looked up in a system store of the local machine
// (default) or of the current user, by SHA-1 thumbprint or by subject (its
// common name or its whole X.500 text); "present" wants exactly one copy.
// Tasks are read through the Task Scheduler 1.0 interfaces (the application
// compared without regard to case). A process is found by the full path of
// its executable, in any letter case; "arguments" compares its command line
// after the program part (a process of the probe's word size). A COM class is
// registered when HKLM\SOFTWARE\Classes\CLSID\{...}\InprocServer32 exists in
// the view with a default value; "server" compares that path without regard
// to case.
// Shortcuts are read through IShellLinkW: the target as stored (it need not
// exist) and the working directory compared without regard to case, the
// arguments exactly ("arguments=" alone: a link without arguments).
#pragma once

#include <string>
#include <vector>

namespace corvane::probe {

struct Difference {
  int line = 0;
  std::string text;  // what differs, by name
};

// Checks every line of the expectation text; returns the differences (empty
// when the machine matches). Malformed lines are differences too.
std::vector<Difference> CheckState(const std::string& expectationUtf8);

// Leading conditions of a state or scenario line: "[os=64]" or "[os=32]"
// (the word size of Windows) and "[lang=2052]" (the system's default
// language, in decimal). Removes them from the line; false when one does not
// hold on this machine (the line is skipped) or, with `error` set, when one
// is malformed.
bool LineApplies(std::string& line, std::string* error);

// Splits a line at blanks; "double quotes" keep a token with blanks together,
// and "" inside them is one quotation mark.
std::vector<std::string> SplitTokens(const std::string& line);

// "reg-set HKLM\KEY [view=32|64] value=NAME data=TEXT | dword=N": writes one
// REG_SZ or REG_DWORD value (value=@ is the key's default value), creating
// the key. Returns "" on success, else what failed.
std::string SetRegistryValue(const std::string& line);

// The files matching a pattern (WOW64 file-system redirection off, like the
// expectations) and their last-write times.
struct FileTime {
  std::wstring path;
  unsigned long long time = 0;
};
std::vector<FileTime> FileTimes(const std::wstring& pattern);

// Removes every file and folder (with its content) matching a pattern, as the
// probe sees the file system (redirection on); links are not followed.
// Returns the paths that could not be removed ("" when all went).
std::string RemoveMatching(const std::wstring& pattern);

// Helpers shared with the scenario driver.
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
std::wstring ExpandEnvironment(const std::wstring& text);
// A whole file's bytes (empty when it cannot be read); others may be writing it.
std::string ReadFileText(const std::wstring& path);

}  // namespace corvane::probe
