// The main function of every test executable. It runs the tests as GoogleTest's own main does and,
// when tests were skipped (no root, no namespaces here) and none failed, ends with the status that
// CTest reports as skipped (position_test sets SKIP_RETURN_CODE), so a run without root does not
// look like a full pass. A failure still ends with GoogleTest's failure status.
#include <gtest/gtest.h>

namespace {

constexpr int kSkippedStatus = 77;

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && ::testing::UnitTest::GetInstance()->skipped_test_count() > 0) {
    return kSkippedStatus;
  }
  return status;
}
