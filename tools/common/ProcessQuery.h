// Running processes as the probe and the tests look at them: which ones run
// a given executable, and with which command line.
#pragma once

#include <windows.h>
#include <psapi.h>

#include <string>
#include <vector>

namespace corvane::tools {

// The full image path of a process; empty when it cannot be read.
inline std::wstring ProcessImagePath(HANDLE process) {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return std::wstring();
  return std::wstring(path, size);
}

// Ids of the processes whose image is `path` (letter case ignored).
inline std::vector<DWORD> FindProcessesByPath(const std::wstring& path) {
  std::vector<DWORD> found;
  std::vector<DWORD> ids(4096);
  DWORD bytes = 0;
  if (!::EnumProcesses(ids.data(), static_cast<DWORD>(ids.size() * sizeof(DWORD)), &bytes)) return found;
  ids.resize(bytes / sizeof(DWORD));
  for (DWORD id : ids) {
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) continue;
    const std::wstring image = ProcessImagePath(process);
    ::CloseHandle(process);
    if (!image.empty() && ::CompareStringOrdinal(image.c_str(), -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
      found.push_back(id);
  }
  return found;
}

// A text of a process's parameters (RTL_USER_PROCESS_PARAMETERS) at the
// given offsets for 32- and 64-bit processes, read from a process of this
// program's word size; empty when unreadable.
inline std::wstring ProcessParameterText(DWORD pid, SIZE_T offset32, SIZE_T offset64) {
  struct BasicInformation {  // PROCESS_BASIC_INFORMATION
    LONG_PTR exitStatus;
    void* pebBaseAddress;
    ULONG_PTR affinityMask;
    LONG_PTR basePriority;
    ULONG_PTR processId;
    ULONG_PTR parentProcessId;
  };
  struct CountedString {  // UNICODE_STRING
    USHORT length;
    USHORT maximumLength;
    wchar_t* buffer;
  };
  using QueryFn = LONG(WINAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll");
  auto query = ntdll ? reinterpret_cast<QueryFn>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")))
                     : nullptr;
  if (!query) return std::wstring();
  HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return std::wstring();
  std::wstring out;
  BasicInformation basic = {};
  // PEB: ProcessParameters after two pointers' worth of flags and the
  // mutant and image base (0x10 / 0x20).
  const SIZE_T parametersOffset = sizeof(void*) == 4 ? 0x10 : 0x20;
  const SIZE_T textOffset = sizeof(void*) == 4 ? offset32 : offset64;
  void* parameters = nullptr;
  CountedString text = {};
  if (query(process, 0, &basic, sizeof basic, nullptr) >= 0 && basic.pebBaseAddress &&
      ::ReadProcessMemory(process, static_cast<char*>(basic.pebBaseAddress) + parametersOffset, &parameters,
                          sizeof parameters, nullptr) &&
      parameters &&
      ::ReadProcessMemory(process, static_cast<char*>(parameters) + textOffset, &text, sizeof text, nullptr) &&
      text.buffer && text.length > 0) {
    std::wstring value(text.length / sizeof(wchar_t), L'\0');
    if (::ReadProcessMemory(process, text.buffer, value.data(), text.length, nullptr)) out = value;
  }
  ::CloseHandle(process);
  return out;
}

// The command line a process was started with (CommandLine at 0x40 / 0x70).
inline std::wstring ProcessCommandLine(DWORD pid) { return ProcessParameterText(pid, 0x40, 0x70); }

// A process's current folder (CurrentDirectory.DosPath at 0x24 / 0x38), with
// its trailing backslash as the system keeps it.
inline std::wstring ProcessCurrentDirectory(DWORD pid) { return ProcessParameterText(pid, 0x24, 0x38); }

}  // namespace corvane::tools
