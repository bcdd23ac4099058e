// A test fixture that gives every test a Sandbox of its own, made before the test and removed after
// it; where sandboxes cannot be made (not root, no unshare or ip) the test is skipped.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "testsupport/process/sandbox.h"

namespace position::process {

class SandboxedTest : public ::testing::Test {
 protected:
  // A fixture that sets up more calls this first, and returns when IsSkipped() or
  // HasFatalFailure() is true afterwards.
  void SetUp() override {
    if (!SandboxesAvailable()) GTEST_SKIP() << "needs root, unshare and ip";
    auto created = Sandbox::Create();
    ASSERT_TRUE(created) << created.error().Text();
    box_ = std::move(*created);
  }

  // Kills `service` if there is one, waits for its output and drops it; in the sanitizer builds,
  // fails the test on any report it wrote.
  static void EndService(std::unique_ptr<Child>& service) {
    if (!service) return;
    service->Kill();
    service->WaitForOutputEnd();
    EXPECT_EQ(service->Stderr().find("Sanitizer"), std::string::npos) << service->Stderr();
    service.reset();
  }

  // Declared before the members of a derived fixture, so destroyed after everything started in it.
  std::unique_ptr<Sandbox> box_;
};

}  // namespace position::process
