// Process and module queries bound at run time.
//
// kernel32 has them from Windows 7 on (K32EnumProcesses and its siblings);
// before that they live only in psapi.dll, which is not a known DLL there and
// so is never imported: it is loaded from the system directory when kernel32
// lacks a function (util/SystemLibrary.h). The functions take the arguments
// of their psapi namesakes; when neither DLL has one, the call fails with
// ERROR_PROC_NOT_FOUND.
#pragma once

#include <windows.h>

#include <vector>

namespace corvane::ProcessApi {

// EnumProcesses: the ids of the running processes into `ids` (`bytes` long).
BOOL EnumAllProcesses(DWORD* ids, DWORD bytes, DWORD* bytesReturned);
// The ids of every running process, however many there are (the list grows
// until the system's answer fits). False when the list cannot be read.
bool RunningProcessIds(std::vector<DWORD>* ids);
// EnumProcessModules: the modules of `process`, its executable first.
BOOL EnumModules(HANDLE process, HMODULE* modules, DWORD bytes, DWORD* bytesNeeded);
// GetModuleFileNameExW: the path of a module of `process` (null: its executable).
DWORD ModuleFileName(HANDLE process, HMODULE module, wchar_t* name, DWORD capacity);
// GetProcessImageFileNameW: the executable of `process` as a device path.
DWORD ImageFileName(HANDLE process, wchar_t* name, DWORD capacity);
// GetMappedFileNameW: the native path of the file mapped at `address` of
// `process` ("\Device\HarddiskVolume2\..." on Windows, "\??\C:\..." under Wine).
DWORD MappedFileName(HANDLE process, void* address, wchar_t* name, DWORD capacity);

}  // namespace corvane::ProcessApi
