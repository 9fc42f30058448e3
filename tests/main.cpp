// The test program's start. A run that skips tests and fails none ends with its own status, so
// that ctest counts it as skipped rather than passed (tests/CMakeLists.txt names the status).
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  if (status == 0 && testing::UnitTest::GetInstance()->skipped_test_count() > 0)
    return SKEIN_SKIPPED_STATUS;
  return status;
}
