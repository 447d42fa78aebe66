#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tk/tk_exception.h"
#include "tk/tk_trace.h"

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(TkException, EmptyTextIsUnknown) {
  tk_exception e("", tk_severity::ends_conversion);
  EXPECT_STREQ(e.what(), "Unknown exception");
  EXPECT_EQ(e.level, tk_severity::ends_conversion);
  EXPECT_EQ(e.code, 0);
}

TEST(TkException, FormatWithOneArgument) {
  tk_exception e("Table %s not found", std::string("film"), tk_severity::reported);
  EXPECT_EQ(e.message, "Table film not found");
  EXPECT_EQ(e.level, tk_severity::reported);
}

TEST(TkException, MailAssertionEncodesLocationInHex) {
  tk_mail_assertion a("tk_singl", 59);
  EXPECT_EQ(a.message, "Internal error: \ncode=746b5f73696e676c5c3539");
  EXPECT_EQ(a.level, tk_severity::internal);
}

TEST(TkException, ExCarriesErrnoAndSystemText) {
  tk_exception_ex e(ENOENT);
  EXPECT_EQ(e.code, ENOENT);
  EXPECT_EQ(e.message, std::string(std::strerror(ENOENT)));
}

TEST(TkException, SourceStemDropsFolderAndExtension) {
  EXPECT_EQ(tk_source_stem("src/tk/tk_file_name.cpp"), "tk_file_name");
  EXPECT_EQ(tk_source_stem("tk_error_converter"), "tk_error_converter");
}

struct probe : tk_singleton<probe> {
  probe() = default;
};

TEST(TkSingleton, SecondInstanceAndMissingInstanceAssert) {
  EXPECT_FALSE(probe::exists());
  EXPECT_THROW(probe::instance(), tk_mail_assertion);
  {
    probe p;
    EXPECT_EQ(&probe::instance(), &p);
    EXPECT_THROW(probe second, tk_mail_assertion);
  }
  EXPECT_FALSE(probe::exists());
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
