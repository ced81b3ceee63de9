// Closing the product's programs: every process running one of them, by its
// full path in any letter case, is ended; others are left alone. And ending
// one process for the kill dialog, Internet Explorer first.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <cwctype>
#include <string>
#include <vector>

#include "engine/HoldingProcesses.h"
#include "engine_process_helper.h"
#include "engine_test_support.h"
#include "util/LogText.h"
#include "util/OsUtil.h"
#include "util/ScopedHandle.h"

using namespace enginetest;

namespace {

const std::wstring kScratch = L"C:\\Corvane Close Test\\";

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

class CloseAppsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseTable());
    Log().Take();
  }
  void TearDown() override {
    for (HelperProcess& p : processes_) p.Stop();
    for (const std::wstring& file : copies_) DeleteFileW(file.c_str());
    EXPECT_TRUE(observer_.seen.empty());
  }
  // A copy of the helper at `path`, removed again after the test.
  std::wstring Place(const std::wstring& path) {
    EXPECT_TRUE(CopyInto(HelperProgram(), path)) << corvane::ToLogText(path);
    copies_.push_back(path);
    return path;
  }

  RecordingObserver observer_;
  CPackageExecutor engine_{&observer_};
  std::unique_ptr<corvane::engine::Context> context_ = NewContext(&observer_);
  HelperProcess processes_[6];
  std::vector<std::wstring> copies_;
};

}  // namespace

TEST_F(CloseAppsTest, EveryCopyOfEveryProductProgramIsEnded) {
  const std::wstring tools = engine_.programFilesDir + L"DRAVIKEbankTools\\Selmont\\";
  const std::wstring manager = Place(tools + L"SelmontKeyManager.exe");
  const std::wstring monitor = Place(tools + L"DravikKeyMonitor.exe");
  const std::wstring host =
      Place(engine_.programFilesDir + L"DRAVIKEbankTools\\DRAVIKEbankPlugin\\dravik.chrome.QX.NativeHost.exe");
  const std::wstring bystander = Place(kScratch + L"SelmontKeyManager.exe");

  HelperProcess& first = processes_[0];
  HelperProcess& second = processes_[1];
  HelperProcess& upperCase = processes_[2];
  HelperProcess& windowed = processes_[3];
  HelperProcess& nativeHost = processes_[4];
  HelperProcess& other = processes_[5];
  ASSERT_TRUE(first.Start(manager, L"--load", L"kernel32.dll"));
  ASSERT_TRUE(second.Start(manager, L"--load", L"kernel32.dll"));
  // Started by the same path in capitals: the path it runs from differs in case only.
  ASSERT_TRUE(upperCase.Start(Upper(manager), L"--load", L"kernel32.dll"));
  {
    // The system reports that copy under a path in other letter case (Wine
    // keeps the capitals of the parts it did not look up), so only a
    // comparison without regard to case finds it.
    corvane::ScopedHandle query(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, upperCase.pid()));
    wchar_t image[MAX_PATH] = {};
    HMODULE module = nullptr;
    DWORD needed = 0;
    ASSERT_TRUE(query && EnumProcessModules(query.Get(), &module, sizeof module, &needed));
    ASSERT_TRUE(GetModuleFileNameExW(query.Get(), module, image, MAX_PATH));
    EXPECT_NE(std::wstring(image), manager);
    EXPECT_EQ(Upper(image), Upper(manager));
  }
  ASSERT_TRUE(windowed.Start(monitor, L"--window", L"Corvane monitor stand-in"))
      << "the helper could not open its window (is DISPLAY set?)";
  ASSERT_TRUE(nativeHost.Start(host, L"--load", L"kernel32.dll"));
  ASSERT_TRUE(other.Start(bystander, L"--load", L"kernel32.dll"));

  EXPECT_TRUE(DoItem<corvane::engine::CloseProgramsItem>(*context_, 0).ok());
  std::vector<corvane::LogRecord> log = Log().Take();
  for (HelperProcess* p : {&first, &second, &upperCase, &windowed, &nativeHost}) {
    EXPECT_TRUE(p->Ended(5000)) << "pid " << p->pid();
    EXPECT_EQ(CountLog(log, 1, "CPackageExecutor::KillProcess()->Kill process, pid = " + std::to_string(p->pid()) + "."),
              1);
  }
  EXPECT_FALSE(other.Ended()) << "a program of the same name elsewhere is not the product's";
  // One scan per product program: the manager tool, the interface (the
  // manager tool again in the demo), the monitor and the native host.
  EXPECT_EQ(CountLog(log, 1, "Enter CPackageExecutor::KillProcess(" + corvane::ToLogText(manager) + ")..."), 2);
  EXPECT_EQ(CountLog(log, 1, "Enter CPackageExecutor::KillProcess(" + corvane::ToLogText(monitor) + ")..."), 1);
  EXPECT_EQ(CountLog(log, 1, "Enter CPackageExecutor::KillProcess(" + corvane::ToLogText(host) + ")..."), 1);
  EXPECT_EQ(CountLog(log, 1, "Exit CPackageExecutor::KillProcess()."), 4);
  EXPECT_EQ(CountLog(log, 3, "Failed to terminate"), 0);
  EXPECT_FALSE(context_->needReboot);

  // Nothing left to end: the scan still succeeds.
  EXPECT_EQ(corvane::engine::EndProgramsRunning(*context_, manager.c_str()), 1);
  EXPECT_FALSE(other.Ended());
}

TEST_F(CloseAppsTest, EndHoldingProcessEndsInternetExplorerFirstThenTheProcess) {
  const std::wstring browser = Place(kScratch + L"Internet Explorer\\iexplore.exe");
  HelperProcess& ie = processes_[0];
  HelperProcess& target = processes_[1];
  HelperProcess& other = processes_[2];
  ASSERT_TRUE(ie.Start(browser, L"--load", L"kernel32.dll"));
  ASSERT_TRUE(target.Start(HelperProgram(), L"--window", L"Corvane kill dialog target"))
      << "the helper could not open its window (is DISPLAY set?)";
  ASSERT_TRUE(other.Start(HelperProgram(), L"--load", L"kernel32.dll"));

  corvane::ScopedHandle opened(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE,
                                             target.pid()));
  ASSERT_TRUE(opened);
  EXPECT_EQ(EndHoldingProcess(opened.Get(), target.pid()), 1);
  EXPECT_TRUE(target.Ended(5000));
  EXPECT_TRUE(ie.Ended(5000)) << "Internet Explorer holds add-ins: it is ended too";
  EXPECT_FALSE(other.Ended());
  int logged = 0;
  for (const corvane::LogRecord& r : Log().Take())
    if (r.level == 1 && r.source == ".\\Utils" &&
        r.text == "OsUtil::KillProcess()->Kill process, pid = " + std::to_string(ie.pid()) + ".")
      ++logged;
  EXPECT_EQ(logged, 1);

  // An id that names no process opens no handle: nothing to end.
  EXPECT_EQ(EndHoldingProcess(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, 0x7FFFFFF0), 0x7FFFFFF0), 0);
  EXPECT_FALSE(other.Ended());
}
