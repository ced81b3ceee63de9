// The logger and the collector together, in a prefix set to Windows XP
// (where the channel's names work under Wine).
// Arguments: --collector=Z:/path/CorvaneLogCollector.exe --installer=Z:/path/Corvane.exe
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "base/Log.h"
#include "support/SupportLibrary.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

using namespace corvane;
using namespace corvane::wintest;

namespace {

std::wstring g_collector, g_installer;

class LoggerWithCollector : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(g_collector.empty()) << "pass --collector=PATH";
    log_ = TempPath(L"corvane-logger-e2e-" + std::to_wstring(GetCurrentProcessId()) + L".log");
    DeleteFileW(log_.c_str());
    // The installer's own session: what a support engineer collects.
    ASSERT_TRUE(StartLogCollector(collector_, g_collector, log_, 240, connected_));
  }
  void TearDown() override {
    collector_.Kill();
    DeleteFileW(log_.c_str());
  }
  std::vector<std::string> StopAndRead() {
    EXPECT_EQ(RunToEnd(g_collector, L"--stop"), 0);
    EXPECT_EQ(collector_.Wait(30000), 0);
    return Lines(ReadFileBytes(log_));
  }
  static bool EndsWith(const std::string& line, const std::string& tail) {
    return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
  }

  std::wstring log_;
  Child collector_;
  ScopedHandle connected_;
};

}  // namespace

TEST_F(LoggerWithCollector, TheInstallersLogReachesTheCollector) {
  ASSERT_FALSE(g_installer.empty()) << "pass --installer=PATH";
  EXPECT_EQ(RunToEnd(g_installer, L"/SILENT"), 0);
  std::vector<std::string> lines = StopAndRead();
  bool found = false;
  for (const std::string& line : lines) {
    if (EndsWith(line, "CCorvaneApp::InitInstance()->Installation mode: 1.")) {
      found = true;
      EXPECT_NE(line.find(" INFO  .\\Corvane:"), std::string::npos) << line;
    }
  }
  EXPECT_TRUE(found) << "collected " << lines.size() << " lines";
}

TEST_F(LoggerWithCollector, TheLastRecordBeforeTheLibraryStopsIsDelivered) {
  ASSERT_EQ(SupportLibraryStartup(), 0);
  WriteLog(1, ".\\Test", 10, "first %d", 1);
  WriteLog(2, ".\\Test", 11, "100%% sure");
  WriteLog(3, ".\\Test", 12, "the last act before the stop");
  ASSERT_EQ(SupportLibraryCleanup(), 0);  // the destructor's flush delivers all three
  std::vector<std::string> lines = StopAndRead();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(EndsWith(lines[0], "INFO  .\\Test:10 first 1")) << lines[0];
  EXPECT_TRUE(EndsWith(lines[1], "WARN  .\\Test:11 100% sure")) << lines[1];
  EXPECT_TRUE(EndsWith(lines[2], "ERROR .\\Test:12 the last act before the stop")) << lines[2];
}

TEST_F(LoggerWithCollector, ThreadsLoseNothingAndKeepTheirOrder) {
  ASSERT_EQ(SupportLibraryStartup(), 0);
  const int threads = 3, each = 200;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([t] {
      for (int i = 0; i < each; ++i) WriteLog(1, ".\\Test", 100 + t, "thread %d record %d", t, i);
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(SupportLibraryCleanup(), 0);
  std::vector<std::string> lines = StopAndRead();
  std::map<int, int> next;
  int total = 0;
  for (const std::string& line : lines) {
    int t = -1, i = -1;
    size_t at = line.find("thread ");
    ASSERT_NE(at, std::string::npos) << line;
    ASSERT_EQ(sscanf(line.c_str() + at, "thread %d record %d", &t, &i), 2) << line;
    EXPECT_EQ(i, next[t]) << "thread " << t << " out of order";
    next[t] = i + 1;
    ++total;
  }
  EXPECT_EQ(total, threads * each);
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--collector=", 0) == 0) g_collector = FromArgument(argv[i] + 12);
    if (a.rfind("--installer=", 0) == 0) g_installer = FromArgument(argv[i] + 12);
  }
  return RUN_ALL_TESTS();
}
