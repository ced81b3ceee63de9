// The installation log a support engineer asks for ("/LOG=<file>"): every
// record the logger produces, written at once as one readable UTF-8 line in
// the format of the log collector's decoder (local time, process, thread,
// level, source:line, text).
//
// The file is the process's: opened once at start-up, written by the logger
// under its lock, closed at the end. Writing it never blocks or fails the
// installation: the first failed write closes it and is reported once on the
// log channel (see CWinLogger::Log), and nothing is written after that.
#pragma once

#include <windows.h>

#include <string>

#include "core/log_record.h"

namespace corvane {

// Opens `path` for appending: a file created new, or an existing file that is
// a plain file on a disk with one name (never a link, a directory or a
// device), lying directly in its folder as named. Only an absolute path is
// taken; its folder is held while the file is opened and refused when a
// folder on its path is a link or it resolves elsewhere (util/HeldFolder.h).
// A file created here and then refused is deleted again through its handle.
// 0 on success, else a system error code (nothing is opened). On success
// `fullPath` holds the file's full path (what a copy of the program is given
// to go on writing the same file).
DWORD OpenInstallLog(const std::wstring& path, std::wstring* fullPath);

// Whether a log file is open.
bool InstallLogIsOpen();

// Appends the record's line (text and source converted from the ANSI code
// page to UTF-8; line breaks inside them shown as \r and \n). Returns false
// for the write that failed, after which the file is closed and
// `failedPath` and `error` tell which file and why; true otherwise
// (nothing open counts as success).
bool WriteInstallLog(const logrec::Record& record, std::wstring* failedPath, DWORD* error);

// Closes the file; later writes do nothing.
void CloseInstallLog();

// The line WriteInstallLog writes for `record`, without its line end.
std::string InstallLogLine(const logrec::Record& record);

// Tests: makes `file` (an open handle, owned from now on) the log file.
void SetInstallLogHandleForTesting(HANDLE file, const std::wstring& path);

}  // namespace corvane
