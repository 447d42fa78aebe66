#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tk/tk_trace.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class TkTrace : public ::testing::Test {
 protected:
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("qm_trace_" + std::to_string(::getpid()) + ".log");
  void TearDown() override { std::filesystem::remove(file); }
};

TEST_F(TkTrace, NoSinkTouchesNothingAndEvaluatesNoArgument) {
  int evaluated = 0;
  tk_trace(3, "%d", ++evaluated);
  EXPECT_EQ(evaluated, 0);
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TkTrace, DisabledSinkCreatesNoFile) {
  tk_trace_log log(file.string(), 1, true, false, false);
  tk_trace(3, "error %s", "x");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TkTrace, FirstCallEmptiesOldFileEvenBelowMinimumLevel) {
  { std::ofstream(file) << "left by an earlier run"; }
  tk_trace_log log(file.string(), 2, true, true, false);
  tk_trace(1, "detail");
  EXPECT_EQ(read_all(file), "");
  tk_trace(2, "flow %d", 7);
  tk_trace(3, "error");
  EXPECT_EQ(read_all(file), "flow 7\r\nerror\r\n");
}

TEST_F(TkTrace, TimestampPrefixIsEightCharactersAndABlank) {
  tk_trace_log log(file.string(), 1, false, true, true);
  tk_trace(2, "x");
  std::string s = read_all(file);
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[2], ':');
  EXPECT_EQ(s[5], ':');
  EXPECT_EQ(s.substr(8), " x");
}

}  // namespace
