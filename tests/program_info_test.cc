#include "common/program_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace caldex {
namespace {

TEST(OwnProgramPath, NamesTheRunningProgramsFile) {
  HostPath self;
  ASSERT_TRUE(OwnProgramPath(&self));
  const std::filesystem::path path(std::string(self.view()));
  EXPECT_TRUE(path.is_absolute());
  EXPECT_EQ(path.filename(), "program_info_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
}  // namespace caldex
