// The entry point of every test binary: GoogleTest's, plus a handler that turns the platform's
// programming errors (a queue task that threw, a main-thread-only call made elsewhere) into a
// failure of the running test instead of a line on stderr.
#include <gtest/gtest.h>

#include "tests/support/test_environment.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  vorla::testing::installFailingProgrammingErrorHandler();
  return RUN_ALL_TESTS();
}
