// What the programs that run on the linked-in demo package bring up before
// their tests, as the installer's start-up does: a process logger that
// captures every record, the signature check of the string tables and the
// package parser (which unpacks the package); taken down in reverse order.
#pragma once

#include <gtest/gtest.h>

#include "base/Log.h"
#include "capturing_logger.h"
#include "package/PackageParser.h"
#include "support/SignedContainer.h"

namespace corvane::wintest {

class PackageTestEnvironment : public ::testing::Environment {
 public:
  explicit PackageTestEnvironment(corvane::CapturingLogger* log) : log_(log) {}
  void SetUp() override {
    previous_ = corvane::ExchangeProcessLogger(log_);
    ASSERT_EQ(corvane::CryptoStartup(), 0u);
    ASSERT_TRUE(CPackageParser::GetInstance()->Initialize());
  }
  void TearDown() override {
    CPackageParser::GetInstance()->Finalize();
    corvane::CryptoCleanup();
    corvane::ExchangeProcessLogger(previous_);
  }

 private:
  corvane::CapturingLogger* log_;
  corvane::ILogger* previous_ = nullptr;
};

}  // namespace corvane::wintest
