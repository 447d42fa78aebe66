#include "ole/ole_number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

TEST(OleNumber, AtoiReadsLikeTheCRuntime) {
  struct Case {
    const char* text;
    std::int32_t want;
  } cases[] = {
      {"42", 42},
      {"  -7x", -7},
      {"+5", 5},
      {"abc", 0},
      {"", 0},
      {"12.9", 12},
      {"- 3", 0},
      {"\t\n9", 9},
      {"99999999999", std::numeric_limits<std::int32_t>::max()},
      {"-99999999999", std::numeric_limits<std::int32_t>::min()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
      {"2147483648", std::numeric_limits<std::int32_t>::max()},
      {"000000000000000000000042", 42},  // more digits than 64 bits hold, value small
  };
  for (const auto& c : cases)
    EXPECT_EQ(ole_atoi(c.text), c.want) << c.text;
}

TEST(OleNumber, SixtyFourBitAndUnsignedScans) {
  EXPECT_EQ(ole_atoi64("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(ole_atoi64("9223372036854775807"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ole_atoi64("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ole_scan_uint("4294967295"), 4294967295u);
  EXPECT_EQ(ole_scan_uint("-1"), 4294967295u);  // strtoul negates
  EXPECT_EQ(ole_scan_uint("4294967296"), 4294967295u);
  EXPECT_EQ(ole_scan_uint("x"), 0u);
  EXPECT_EQ(ole_scan_uint64("18446744073709551615"), 18446744073709551615ull);
  EXPECT_EQ(ole_scan_uint64("18446744073709551616"), 18446744073709551615ull);
  EXPECT_EQ(ole_scan_uint64(" 7"), 7u);
}

TEST(OleNumber, AtofReadsTheLongestNumberPrefix) {
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1.5", 1.5}, {" 2e3", 2000.0}, {"1,5", 1.0}, {"abc", 0.0},    {"-0.25", -0.25}, {"+-1", 0.0},
      {".5", 0.5},  {"7abc", 7.0},    {"", 0.0},    {"1e-400", 0.0}, {"3.25e", 3.25},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ole_atof(c.text), c.want) << c.text;
  EXPECT_EQ(ole_atof("1e400"), HUGE_VAL);
  EXPECT_EQ(ole_atof("-1e400"), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(ole_atof("nan")));
}

TEST(OleNumber, CurrencyFromTextRoundsToFourDecimalsHalfToEven) {
  struct Case {
    const char* text;
    ole_result result;
    std::int64_t want;
  } cases[] = {
      {"12.34", ole_s_ok, 123400},
      {"-0.5", ole_s_ok, -5000},
      {" 7 ", ole_s_ok, 70000},
      {"1.23456", ole_s_ok, 12346},
      {"0.00005", ole_s_ok, 0},  // tie: to even
      {"0.00015", ole_s_ok, 2},
      {"0.00025", ole_s_ok, 2},
      {"0.000250000000000000000000000000000000000000000001", ole_s_ok, 3},
      {"1e3", ole_s_ok, 10000000},
      {"1.5E-2", ole_s_ok, 150},
      {"922337203685477.5807", ole_s_ok, std::numeric_limits<std::int64_t>::max()},
      {"-922337203685477.5808", ole_s_ok, std::numeric_limits<std::int64_t>::min()},
      {"922337203685477.5808", ole_e_overflow, 0},
      {"1e30", ole_e_overflow, 0},
      {"1.2.3", ole_e_type_mismatch, 0},
      {"12,34", ole_e_type_mismatch, 0},
      {"", ole_e_type_mismatch, 0},
      {"-", ole_e_type_mismatch, 0},
      {"1e", ole_e_type_mismatch, 0},
      {"abc", ole_e_type_mismatch, 0},
  };
  for (const auto& c : cases) {
    ole_cy cy{-1};
    EXPECT_EQ(ole_cy_from_str(c.text, cy), c.result) << c.text;
    EXPECT_EQ(cy.int64, c.result == ole_s_ok ? c.want : -1) << c.text;
  }
}

TEST(OleNumber, CurrencyPrintsTheShortestExactText) {
  struct Case {
    std::int64_t value;
    const char* want;
  } cases[] = {
      {123400, "12.34"},
      {-5000, "-0.5"},
      {70000, "7"},
      {0, "0"},
      {1, "0.0001"},
      {-1, "-0.0001"},
      {std::numeric_limits<std::int64_t>::max(), "922337203685477.5807"},
      {std::numeric_limits<std::int64_t>::min(), "-922337203685477.5808"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ole_cy_to_string(ole_cy{c.value}), c.want) << c.value;
}

TEST(OleNumber, DecimalRoundTripsThroughText) {
  struct Case {
    const char* text;
    ole_result result;
    const char* printed;
  } cases[] = {
      {"1.50", ole_s_ok, "1.50"},
      {"-0.001", ole_s_ok, "-0.001"},
      {"0.00", ole_s_ok, "0.00"},
      {"-0", ole_s_ok, "0"},
      {"1e-3", ole_s_ok, "0.001"},
      {"1e3", ole_s_ok, "1000"},
      {"  123456789.123456789 ", ole_s_ok, "123456789.123456789"},
      {"79228162514264337593543950335", ole_s_ok, "79228162514264337593543950335"},
      {"-79228162514264337593543950335", ole_s_ok, "-79228162514264337593543950335"},
      // 29 significant digits at most: the scale gives way, rounding half to even.
      {"12345678901234567890123456789.5", ole_s_ok, "12345678901234567890123456790"},
      {"1.2345678901234567890123456789", ole_s_ok, "1.2345678901234567890123456789"},
      {"0.12345678901234567890123456789", ole_s_ok, "0.1234567890123456789012345679"},
      {"1e-40", ole_s_ok, "0.0000000000000000000000000000"},
      {"79228162514264337593543950336", ole_e_overflow, ""},
      {"1e29", ole_e_overflow, ""},
      {"1,5", ole_e_type_mismatch, ""},
      {"", ole_e_type_mismatch, ""},
  };
  for (const auto& c : cases) {
    ole_decimal d{};
    EXPECT_EQ(ole_dec_from_str(c.text, d), c.result) << c.text;
    if (c.result == ole_s_ok) {
      EXPECT_EQ(ole_dec_to_string(d), c.printed) << c.text;
    }
  }
}

TEST(OleNumber, DecimalToLongRoundsHalfToEvenAndChecksRange) {
  struct Case {
    const char* text;
    ole_result result;
    std::int32_t want;
  } cases[] = {
      {"2.5", ole_s_ok, 2},
      {"3.5", ole_s_ok, 4},
      {"-2.5", ole_s_ok, -2},
      {"2.5000000001", ole_s_ok, 3},
      {"2147483647.4", ole_s_ok, 2147483647},
      {"-2147483648", ole_s_ok, -2147483647 - 1},
      {"2147483647.5", ole_e_overflow, 0},
      {"79228162514264337593543950335", ole_e_overflow, 0},
  };
  for (const auto& c : cases) {
    ole_decimal d;
    ASSERT_EQ(ole_dec_from_str(c.text, d), ole_s_ok) << c.text;
    std::int32_t v = 0;
    EXPECT_EQ(ole_i4_from_dec(d, v), c.result) << c.text;
    if (c.result == ole_s_ok) {
      EXPECT_EQ(v, c.want) << c.text;
    }
  }
}

TEST(OleNumber, DecimalAndCurrencyToDouble) {
  ole_decimal d;
  ASSERT_EQ(ole_dec_from_str("-1234.5678", d), ole_s_ok);
  EXPECT_EQ(ole_r8_from_dec(d), -1234.5678);
  EXPECT_EQ(ole_r8_from_cy(ole_cy{123400}), 12.34);
}

TEST(OleNumber, ExponentFormHasThreeExponentDigits) {
  struct Case {
    double value;
    int precision;
    const char* want;
  } cases[] = {
      {1.5, 15, "1.500000000000000e+000"}, {1.5, 6, "1.500000e+000"},
      {-1e-100, 6, "-1.000000e-100"},      {0.0, 6, "0.000000e+000"},
      {123456.0, 2, "1.23e+005"},          {1e300, 1, "1.0e+300"},
  };
  for (const auto& c : cases) {
    char buf[32];
    EXPECT_EQ(std::string(buf, ole_print_exponent(c.value, c.precision, buf)), c.want);
  }
}

}  // namespace
