// Keeps the senders' log lines out of the test output unless a test captures them: every test of
// this program starts with a sink that drops them, and a log capture puts that sink back when it
// goes.
#include <gtest/gtest.h>

#include "shared/logging/logger.h"

namespace position::itclient::testing {
namespace {

class QuietLog : public ::testing::Environment {
 public:
  void SetUp() override {
    logging::SetSink([](std::string_view) {});
  }
  void TearDown() override { logging::ResetSink(); }
};

[[maybe_unused]] ::testing::Environment* const quietLog =
    ::testing::AddGlobalTestEnvironment(new QuietLog);

}  // namespace
}  // namespace position::itclient::testing
