// Unpacks the demo package once for the engine's tests, with the process
// logger capturing what the engine writes, and removes it at the end. The
// English string table is made active directly, without selecting a
// language in the package parser (one test selects it itself).
#include <gtest/gtest.h>

#include "engine_test_support.h"
#include "package_test_environment.h"
#include "util/ScopedHandle.h"
#include "win_test_util.h"

namespace enginetest {
namespace {

corvane::CapturingLogger g_log;

class EngineEnvironment : public corvane::wintest::PackageTestEnvironment {
 public:
  EngineEnvironment() : PackageTestEnvironment(&g_log) {}
  void SetUp() override {
    PackageTestEnvironment::SetUp();
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(corvane::CUIConfig::GetInstance()->SetCommonFile(
        (ExtractDir() + L"PackageFiles\\InstallConfig_Common.ini").c_str()));
    ASSERT_TRUE(UseTable());
  }
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

}  // namespace

corvane::CapturingLogger& Log() { return g_log; }

std::wstring ExtractDir() {
  wchar_t dir[MAX_PATH] = {};
  CPackageParser::GetInstance()->GetExtractDir(dir, MAX_PATH);
  return dir;
}

bool UseTable(const std::wstring& path) {
  const std::wstring table = path.empty() ? ExtractDir() + L"PackageFiles\\InstallConfig_EN.ini" : path;
  return corvane::CUIConfig::GetInstance()->Load(table.c_str());
}

}  // namespace enginetest

namespace enginetest {

int ProbeCheck(const std::string& expectation, std::string* output) {
  using corvane::wintest::TempPath;
  const std::wstring state = TempPath(L"corvane-engine-probe.state");
  const std::wstring printed = TempPath(L"corvane-engine-probe.out");
  if (!corvane::wintest::WriteFileBytes(state, expectation)) return -3;
  long code = -2;
  {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    corvane::ScopedFileHandle out(CreateFileW(printed.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                              CREATE_ALWAYS, 0, nullptr));
    code = corvane::wintest::RunToEnd(corvane::wintest::FromArgument(CORVANE_PROBE), L"check \"" + state + L"\"",
                                      out.Get());
  }
  *output = corvane::wintest::ReadFileBytes(printed);
  DeleteFileW(state.c_str());
  DeleteFileW(printed.c_str());
  return static_cast<int>(code);
}

}  // namespace enginetest
