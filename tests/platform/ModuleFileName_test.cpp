/*
 * Checks that GetModuleFileName returns no error and an absolute path to an existing regular file
 * that has this test program's file name.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/ModuleFileName.h"

TEST(ModuleFileNameTest, GivesThisTestProgram) {
  const auto [path, error] = GetModuleFileName();
  ASSERT_FALSE(error) << error->what();
  const std::filesystem::path program{std::string(path)};
  EXPECT_TRUE(program.is_absolute());
  EXPECT_EQ(program.filename(), "platform_ModuleFileName_test");
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
}
