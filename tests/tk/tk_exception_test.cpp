#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "tk/tk_exception.h"

namespace {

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

}  // namespace
