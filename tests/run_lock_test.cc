// The run lock's timeout setting.
#include "common/run_lock.h"

#include <gtest/gtest.h>

#include <vector>

namespace caldex {
namespace {

TEST(LockTimeoutSecondsTest, ReadsSecondsOffAndFallsBackToTheDefault) {
  struct Case {
    const char* setting;
    double seconds;
  };
  const std::vector<Case> cases = {
      {nullptr, kDefaultLockTimeoutSeconds},
      {"", kDefaultLockTimeoutSeconds},
      {"3", 3},
      {"0", 0},
      {"0.25", 0.25},
      {"off", -1},
      {"-1", -1},
      {"OFF", kDefaultLockTimeoutSeconds},
      {"off ", kDefaultLockTimeoutSeconds},
      {"5s", kDefaultLockTimeoutSeconds},
      {"nan", kDefaultLockTimeoutSeconds},
      {"1e9", 3600},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(LockTimeoutSeconds(c.setting), c.seconds)
        << (c.setting == nullptr ? "unset" : c.setting);
  }
}

}  // namespace
}  // namespace caldex
