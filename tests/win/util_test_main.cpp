// Entry of the utility tests. Argument: --arch=win64|win32, the prefix kind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util_test_support.h"
#include "win_test_util.h"

namespace utiltest {
namespace {
std::string g_arch = "win64";
}

const std::string& Arch() { return g_arch; }

std::wstring FreshTempDirectory(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + name + L"_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
  RemoveTree(dir);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

void RemoveTree(const std::wstring& directory) {
  std::wstring dir = directory;
  if (!dir.empty() && dir.back() != L'\\') dir += L'\\';
  WIN32_FIND_DATAW entry = {};
  HANDLE find = FindFirstFileW((dir + L"*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(dir + name + L"\\");
      } else {
        SetFileAttributesW((dir + name).c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW((dir + name).c_str());
      }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

bool Helper::Start(const std::wstring& mode, const std::wstring& argument) {
  const std::wstring eventName = L"CorvaneUtilHelperReady_" + std::to_wstring(GetCurrentProcessId());
  // Ready, or the helper ended (it could not do what was asked).
  return corvane::wintest::StartReadyHelper(BesideProgram(L"corvane_util_helper.exe"), mode, argument, eventName,
                                            process_, pid_);
}

void Helper::Stop() {
  if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.Get(), 0);
    WaitForSingleObject(process_.Get(), 10000);
  }
  process_.Reset();
}

}  // namespace utiltest

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--arch=", 7) == 0) utiltest::g_arch = argv[i] + 7;
  }
  return RUN_ALL_TESTS();
}
