#include "engine/error_handler.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "../tk/tk_test_support.h"
#include "engine_test_support.h"
#include "tk/tk_trace.h"

namespace {

using engine_test::captured_stream;

const char k_duplicate_key[] =
    "Duplicate field values being used for an unique index were found. See 'Troubleshooting' "
    "article of the product documentation for solution.";

tk_exception with_code(const char* text, int code, tk_severity level) {
  tk_exception e(text, level);
  e.code = code;
  return e;
}

TEST(ErrorHandler, ComposesContextMappedTextAndFoldsLineFeeds) {
  struct row {
    const char* name;
    std::string context;  // "" none; "#" record context orders/12
    tk_exception error;
    std::string expected;      // the composed message
    std::string printed = "";  // the printed line, when not the message itself
  };
  const row rows[] = {
      {"record context and a mapped Access code", "#",
       with_code("Jet says 3022", 0x10BCE, tk_severity::reported),
       std::string("orders, record #12: ") + k_duplicate_key},
      {"the MySQL twin of the duplicate-key text", "film",
       with_code("Duplicate entry", 0x400426, tk_severity::reported),
       std::string("film: ") + k_duplicate_key},
      {"unmapped code, no context: the exception's own text", "",
       with_code("Something failed", 12345, tk_severity::reported), "Something failed"},
      {"line feeds of the driver's text become blanks, carriage returns stay but are printed "
       "escaped, as every control character",
       "",
       with_code("line one\nline two\r\nline three\x1B[2J", 0x400000 + 1146, tk_severity::reported),
       "line one line two\r line three\x1B[2J", "line one line two\\x0D line three\\x1B[2J"},
      {"an empty message", "", tk_exception("", tk_severity::reported), "Unknown exception"},
      {"quoted option name and a final line feed", "film",
       with_code("x", 0x40042F, tk_severity::reported),
       "film: Primary key in the original database is too long. Restart the program with \"Skip "
       "converting indexes\" checkbox selected in order to resolve the conflict. "},
      {"the support address", "", with_code("x", 0x10D5D, tk_severity::reported),
       "Data type conversion error. Please contact support@corvanta.example for the solution."},
      {"level 1 composes the same way", "t", with_code("x", 0x4007D5, tk_severity::ends_conversion),
       "t: Can't connect to the MySQL server. Check to verify that MySQL server is launched and "
       "the correct host/port values were given."},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    captured_stream out;
    console_error_handler handler(out.file());
    if (r.context == "#")
      handler.set_record_context("orders", 12);
    else
      handler.set_context(r.context);
    EXPECT_EQ(handler.compose_message(r.error), r.expected);
    if (r.error.level == tk_severity::reported) {
      handler.handle(r.error, false);
      EXPECT_EQ(out.text(), "Error:\n" + (r.printed.empty() ? r.expected : r.printed) + "\n");
    }
  }
}

TEST(ErrorHandler, AgentOutcomePerLevel) {
  captured_stream out;
  console_error_handler handler(out.file());
  handler.set_context("orders");

  EXPECT_NO_THROW(handler.handle(tk_exception("skippable", tk_severity::reported), true));
  EXPECT_EQ(out.text(), "Error:\norders: skippable\n");

  try {
    handler.handle(tk_exception("Invalid port number", tk_severity::ends_conversion), false);
    FAIL() << "level 1 must end the program";
  } catch (const tk_exit_request& r) {
    EXPECT_EQ(r.status, -1);
  }
  EXPECT_EQ(out.text(), "Error:\norders: skippable\nError:\norders: Invalid port number\n");

  // An internal error is printed as it is: no context, no map, line feeds kept.
  tk_mail_assertion internal("tk_singl", 59);
  try {
    handler.handle(internal, false);
    FAIL() << "level 2 must end the program";
  } catch (const tk_exit_request& r) {
    EXPECT_EQ(r.status, -1);
  }
  EXPECT_EQ(out.text(),
            "Error:\norders: skippable\nError:\norders: Invalid port number\n"
            "Internal error: Internal error: \ncode=746b5f73696e676c5c3539\n");
}

TEST(ErrorHandler, SeventeenDistinctRowsAndOneHandlerAtATime) {
  std::set<int> codes;
  for (auto rows : {access_error_rows(), mysql_error_rows()})
    for (const tk_error_row& r : rows) {
      EXPECT_NE(std::string(r.text), "");
      codes.insert(r.code);
    }
  EXPECT_EQ(access_error_rows().size(), 6u);
  EXPECT_EQ(codes.size(), 17u);

  captured_stream out;
  console_error_handler handler(out.file());
  EXPECT_EQ(&error_handler::instance(), &handler);
  EXPECT_THROW(console_error_handler second(out.file()), tk_mail_assertion);
  // Shared texts are the same words under both codes.
  const int twins[][2] = {
      {0x10C65, 0x10D1E}, {0x4003F3, 0x40041B}, {0x4007D3, 0x4007D5}, {0x4004E1, 0x4004E2}};
  for (const auto& t : twins)
    EXPECT_EQ(handler.compose_message(with_code("a", t[0], tk_severity::reported)),
              handler.compose_message(with_code("b", t[1], tk_severity::reported)));
}

TEST(InitConversion, SetsDoneLastAndTracesStartAndEnd) {
  tk_test::temp_dir dir;
  const std::string file = dir / "bracket.log";
  std::atomic<bool> done{false};
  {
    tk_trace_log log(file, 3, true, true, false);
    {
      init_conversion bracket(done);
      EXPECT_FALSE(done.load());
    }
    EXPECT_TRUE(done.load());
  }
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // Day/month/year, then the time; the message's own line feed comes before
  // the trace's CR LF.
  const std::regex expected(
      "Conversion started on \\d\\d/\\d\\d/\\d{4} at \\d\\d:\\d\\d:\\d\\d\n\r\n"
      "Conversion ended on \\d\\d/\\d\\d/\\d{4} at \\d\\d:\\d\\d:\\d\\d\n\r\n");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

}  // namespace
