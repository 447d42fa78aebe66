// The agent's command line run in-process: option rules, messages and exit
// statuses, the table list file, and the settings the options fill.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../engine/engine_test_support.h"
#include "../tk/tk_test_support.h"
#include "agent/agent_command_line.h"
#include "agent/agent_main.h"
#include "agent/agent_progress.h"
#include "agent_test_server.h"
#include "engine/qmoor_convertor.h"
#include "tk/tk_file_name.h"
#include "tk/tk_trace.h"

namespace {

using engine_test::captured_stream;
using tk_test::temp_dir;

// argv built from strings, with "$T" replaced by a folder of the test.
class arguments {
 public:
  // Builds argv from the strings with "QMAGENT" in front, replacing every "$T" in each argument
  // with folder; for example "--dest=$T/out" with folder "/tmp/d" becomes "--dest=/tmp/d/out".
  arguments(const std::vector<std::string>& args, const std::string& folder) {
    storage_.push_back("QMAGENT");
    for (std::string a : args) {
      for (auto pos = a.find("$T"); pos != std::string::npos; pos = a.find("$T"))
        a.replace(pos, 2, folder);
      storage_.push_back(a);
    }
    // The pointers are taken only once storage_ is complete, because a push_back that grows the
    // vector may move the strings and leave earlier data() pointers dangling.
    for (auto& s : storage_)
      argv_.push_back(s.data());
    // argv ends with a null pointer as main's argv does; argc() counts only storage_, so
    // argv()[argc()] is that null.
    argv_.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(storage_.size()); }
  char** argv() { return argv_.data(); }
  // Reads through argv_ rather than storage_, so it returns an argument as the parser left it
  // after any change made in place, such as the blanked password.
  std::string arg(int i) const { return argv_[i]; }

 private:
  std::vector<std::string> storage_;
  std::vector<char*> argv_;
};

struct outcome {
  int status;
  std::string out, err;
};

// Runs agent_main in this process with the test server's connection options appended, capturing
// both streams; a -1 here is what the separate program reports as exit status 255.
outcome run_agent(const std::vector<std::string>& args, const std::string& folder) {
  arguments a(agent_test::with_test_server(args), folder);
  captured_stream out, err;
  int status = agent_main(a.argc(), a.argv(), out.file(), err.file());
  return {status, out.text(), err.text()};
}

const std::string k_usage = agent_usage_text() + "\n";
const std::string k_tab_file =
    "Table names file does not exist.\nPlease verify the correct path/name was given.\n";
const std::string k_bad_mode = "Invalid merge/overwrite mode\n";
const std::string k_no_source = "Error:\nUnknown database 'a'\n";

// Each row gives the arguments, the status and the exact standard output and error text; "$T" in
// the expected output is replaced with the test folder as in the arguments.
TEST(AgentCommandLine, OptionRulesMessagesAndStatuses) {
  temp_dir dir;
  std::filesystem::create_directory(dir / "folder.mdb");
  struct row {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  const std::string ok_dest = "--dest=$T/out";
  // Options apply in order: "--src=a --help --mode=9" stops at --help with the usage text, while
  // "--mode=9 --help" fails on the mode before --help is reached; a mode must be a single digit
  // from 0 to 3 written as is, so "03", "+2", " 2" and "-0" are all refused.
  const row rows[] = {
      {{}, -1, "", k_usage},
      {{"--help"}, -1, "", k_usage},
      {{"--helpme"}, -1, "", k_usage},
      {{"--src=a", "--help", "--mode=9"}, -1, "", k_usage},
      {{"--mode=9", "--help"}, -1, "", k_bad_mode},
      {{"--bogus", "--src=a", ok_dest, "--acc_ver=1"}, -1, "", k_usage},
      {{"--src=a", ok_dest, "--acc_ver=1", "--HELP"}, -1, "", k_usage},
      {{"--src", ok_dest, "--acc_ver=1"}, -1, "", k_usage},  // "--src" lacks its '='
      // Accepted command lines go on to the conversion, which needs an
      // existing destination in mode 3 and a source database that exists.
      {{"--mode=3", "--src=a", ok_dest, "--acc_ver=1"},
       -1,
       "Error:\nFile '$T/out.mdb' does not comply with MS Access format.\n",
       ""},
      {{"--mode=03"}, -1, "", k_bad_mode},
      {{"--mode=-0"}, -1, "", k_bad_mode},
      {{"--mode="}, -1, "", k_bad_mode},
      {{"--mode=+2"}, -1, "", k_bad_mode},
      {{"--mode= 2"}, -1, "", k_bad_mode},
      {{"--mode=2x"}, -1, "", k_bad_mode},
      {{"--mode=4"}, -1, "", k_bad_mode},
      {{"--mode=-1"}, -1, "", k_bad_mode},
      {{"--mode=99999999999999999999"}, -1, "", k_bad_mode},
      {{"--mode=1", "--bogus"}, -1, "", k_usage},
      {{"--bogus", "--mode=7"}, -1, "", k_bad_mode},  // options apply in order
      {{ok_dest, "--acc_ver=1"}, -1, "", "You should enter source MySQL database name\n"},
      {{"--acc_ver=1"}, -1, "", "You should enter source MySQL database name\n"},
      {{"--src=a", "--acc_ver=1"},
       -1,
       "",
       "You should enter destination MS Access database name\n"},
      {{"--src=a", ok_dest},
       -1,
       "",
       "You should specify MS Access format version (use '--acc_ver' option)\n"},
      {{"--src=a", ok_dest, "--acc_ver=-1"},
       -1,
       "",
       "You should specify MS Access format version (use '--acc_ver' option)\n"},
      // A format that is not a number is refused, not read as Access 95/97.
      {{"--src=a", ok_dest, "--acc_ver=abc"}, -1, "", k_usage},
      {{"--src=a", ok_dest, "--acc_ver="}, -1, "", k_usage},
      {{"--src=a", ok_dest, "--acc_ver=2x"}, -1, "", k_usage},
      {{"--src=a", ok_dest, "--acc_ver=0", "--skip_idx=1", "--tab_define", "--port="},
       -1,
       k_no_source,
       ""},
      {{"--src=a", ok_dest, "--acc_ver=1", "--tab_file=$T/missing.txt"}, -1, "", k_tab_file},
      {{"--tab_file=$T", "--src=a"}, -1, "", k_tab_file},  // a folder is no list
      {{"--src=a", "--dest=$T/folder.mdb", "--acc_ver=1"},
       -1,
       "Error:\nDestination name should specify a file, not folder.\n",
       ""},
      {{"--src=a", "--dest=$T/folder", "--acc_ver=1"},  // .mdb is appended first
       -1,
       "Error:\nDestination name should specify a file, not folder.\n",
       ""},
      {{"--src=a", "--dest=$T/missing/out", "--acc_ver=1"},
       -1,
       "Error:\nDestination path does not exist. Please verify the correct path was given.\n",
       ""},
      // A name ending with a slash names a folder, existing or not.
      {{"--src=a", "--dest=$T/", "--acc_ver=1"},
       -1,
       "Error:\nDestination name should specify a file, not folder.\n",
       ""},
      {{"--src=a", "--dest=$T/missing/", "--acc_ver=1"},
       -1,
       "Error:\nDestination name should specify a file, not folder.\n",
       ""},
      {{"--src=a", "--dest=$T/.", "--acc_ver=1"},
       -1,
       "Error:\nDestination name should specify a file, not folder.\n",
       ""},
  };
  for (const row& r : rows) {
    std::string joined;
    for (const auto& a : r.args)
      joined += a + " ";
    SCOPED_TRACE(joined);
    outcome o = run_agent(r.args, dir.path().string());
    std::string out = r.out;
    // The same "$T" replacement the arguments get, so expected texts can name files under the test
    // folder.
    for (auto pos = out.find("$T"); pos != std::string::npos; pos = out.find("$T"))
      out.replace(pos, 2, dir.path().string());
    EXPECT_EQ(o.status, r.status);
    EXPECT_EQ(o.out, out);
    EXPECT_EQ(o.err, r.err);
  }
}

// Thirty unknown words in a row still end in the usage text and status -1.
TEST(AgentCommandLine, ManyUnrecognisedArgumentsGiveTheUsageText) {
  std::vector<std::string> args;
  for (int i = 0; i < 30; ++i)
    args.push_back("bogus" + std::to_string(i));
  outcome o = run_agent(args, "");
  EXPECT_EQ(o.status, -1);
  EXPECT_EQ(o.err, k_usage);
}

// One conv serves every parse call in a test, so a later parse starts from the settings an earlier
// one left; the port test relies on this.
class AgentSettings : public ::testing::Test {
 protected:
  // Parses args into conv; the parse must be accepted.
  void parse(const std::vector<std::string>& args) {
    arguments a(args, dir.path().string());
    captured_stream err;
    // ASSERT_TRUE here only leaves parse, not the test that called it, so the test's later checks
    // still run on a refused line.
    ASSERT_TRUE(parse_cmd_line(a.argc(), a.argv(), conv, err.file()));
    EXPECT_EQ(err.text(), "");
    // Kept after parsing, through arg(), so tests can see what the parser left in argv.
    last_argv.clear();
    for (int i = 0; i < a.argc(); ++i)
      last_argv.push_back(a.arg(i));
  }
  // The smallest accepted line: a source, a destination and a format.
  std::vector<std::string> base() { return {"--src=a", "--dest=$T/x", "--acc_ver=1"}; }
  std::vector<std::string> with(std::vector<std::string> extra) {
    auto args = base();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  temp_dir dir;
  qmoor_convertor conv{-1};
  std::vector<std::string> last_argv;
};

// The first parse without --skip_rel shows relationships stay on by default; the second then
// checks that each option's value is taken as given.
TEST_F(AgentSettings, LaterOptionsWinAndValuesAreTakenAsGiven) {
  parse(with({"--src=b", "--acc_ver=7", "--mode=2", "--tab_def", "--skip_idx", "--mysqlu=me"}));
  EXPECT_FALSE(conv.skip_rel);  // relationships are made unless switched off
  parse(with({"--src=b", "--acc_ver=7", "--mode=2", "--tab_def", "--skip_idx", "--skip_rel",
              "--mysqlu=me"}));
  EXPECT_TRUE(conv.skip_rel);
  EXPECT_EQ(conv.src, "b");
  EXPECT_EQ(conv.format, 7);
  EXPECT_EQ(conv.mode, 2);
  EXPECT_TRUE(conv.tab_def);
  EXPECT_TRUE(conv.skip_idx);
  EXPECT_EQ(conv.user, "me");
  EXPECT_EQ(conv.host, "");  // no --mysqlh: the local server
  EXPECT_EQ(conv.port, "3306");
  EXPECT_FALSE(conv.blob2memo);
}

TEST_F(AgentSettings, FormatIsAWholeNumber) {
  struct row {
    const char* value;
    int format;
  };
  // Unlike the mode, the format accepts a sign and a leading blank, and a number too large for int
  // becomes 2147483647.
  const row rows[] = {{"0", 0}, {"-0", 0}, {"+3", 3}, {" 1", 1}, {"99999999999", 2147483647}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    parse(with({std::string("--acc_ver=") + r.value}));
    EXPECT_EQ(conv.format, r.format);
  }
}

// The second parse keeps "3307x" only because conv still holds the first parse's value.
TEST_F(AgentSettings, PortTextIsKeptForTheConnectionAndAnEmptyOneKeepsTheDefault) {
  parse(with({"--port=3307x"}));
  EXPECT_EQ(conv.port, "3307x");
  parse(with({"--port="}));
  EXPECT_EQ(conv.port, "3307x");  // an empty value leaves the port as it was
}

TEST_F(AgentSettings, DestinationBecomesAFullPathEndingInMdb) {
  const std::string here = tk_test::cwd() + "/";
  struct row {
    std::string value, dest;
  };
  // Only the last extension is replaced with .mdb ("archive.tar.gz" gives "archive.tar.mdb"); a
  // relative name is resolved against the working directory with ".." collapsed, and a trailing
  // slash or "." leaves a folder name ending in "/".
  const row rows[] = {
      {"report.txt", here + "report.mdb"},
      {"out", here + "out.mdb"},
      {"sub/../shop.sql", here + "shop.mdb"},
      {"/data/x/out.accdb", "/data/x/out.mdb"},
      {"/data/x/archive.tar.gz", "/data/x/archive.tar.mdb"},
      {"/data/x/", "/data/x/"},  // a folder, refused by the destination check
      {"/data/x/.", "/data/x/"},
      {"", tk_get_module_dir() + ".mdb"},  // the agent's own folder
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.value);
    parse({"--src=a", "--acc_ver=1", "--dest=" + r.value});
    EXPECT_EQ(conv.dest, r.dest);
  }
}

// The braces end the trace log before the file is read below.
TEST_F(AgentSettings, PasswordIsKeptButBlankedInTheArgumentsAndNeverTraced) {
  const auto trace = dir / "trace.log";
  {
    tk_trace_log log(trace, 1, true, true, false);
    parse(with({"--mysqlp=s3cret!", "--mysqlh=db"}));
  }
  EXPECT_EQ(conv.pswd, "s3cret!");
  EXPECT_EQ(conv.host, "db");
  // Index 4 is the first extra option after "QMAGENT" and the three base options; the seven x's
  // match the seven characters of "s3cret!".
  EXPECT_EQ(last_argv[4], "--mysqlp=xxxxxxx");
  std::ifstream in(trace);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_NE(ss.str(), "");
  EXPECT_EQ(ss.str().find("s3cret"), std::string::npos);
}

TEST_F(AgentSettings, TableListFile) {
  struct row {
    const char* name;
    std::string content;
    std::vector<std::string> tables;
  };
  const std::string long_name(5000, 'n');
  // Lines are split on "\n", and a "\r" is dropped only at a line's end; blank lines are dropped
  // but lines of spaces or tabs are kept, and a byte-order mark is removed only from the very
  // start of the file.
  const row rows[] = {
      {"blank lines are skipped", "orders\n\ncustomers\n", {"orders", "customers"}},
      {"blanks and tabs are kept", "orders \n\tx\n  \n", {"orders ", "\tx", "  "}},
      {"Windows line ends", "a\r\nb\r\n\r\nc", {"a", "b", "c"}},
      {"a carriage return at the very end", "a\nlast\r", {"a", "last"}},
      {"a carriage return inside a line stays", "a\rb\n", {"a\rb"}},
      {"duplicates stay, case is kept", "T\nt\nT\n", {"T", "t", "T"}},
      {"a byte-order mark at the start is dropped", "\xEF\xBB\xBForders\nx\n", {"orders", "x"}},
      {"only at the start",
       "a\n\xEF\xBB\xBF"
       "b\n",
       {"a",
        "\xEF\xBB\xBF"
        "b"}},
      {"a mark alone", "\xEF\xBB\xBF", {}},
      {"an empty file gives an empty list", "", {}},
      {"very long lines are accepted", long_name + "\nshort\n", {long_name, "short"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Preset to a list the file does not hold, so each row shows that the file's list replaces the
    // earlier one rather than adding to it, even when the file is empty.
    conv.tables = {"earlier"};
    const std::string file = dir.write("tables.txt", r.content);
    parse(with({"--tab_file=" + file}));
    EXPECT_EQ(conv.tables, r.tables);
  }
}

// Two --tab_file options: only the list of the last one remains.
TEST_F(AgentSettings, ALaterTableListReplacesAnEarlierOne) {
  const std::string one = dir.write("one.txt", "a\nb\n");
  const std::string two = dir.write("two.txt", "c\n");
  parse(with({"--tab_file=" + one, "--tab_file=" + two}));
  EXPECT_EQ(conv.tables, std::vector<std::string>{"c"});
}

// The progress line's text: rows done of the count, or the rows alone while
// the count is not in; cut to the terminal's width between characters.
TEST(AgentProgress, LineText) {
  // A count of 0 with rows done drops "of N"; a width of 4 keeps the four characters "t", "å",
  // "b", "l", five bytes in UTF-8, so the cut falls between characters rather than inside the
  // two-byte "å".
  struct Case {
    const char* table;
    std::uint32_t done, count;
    std::size_t width;
    const char* line;
  } cases[] = {
      {"t", 5, 10, 80, "t: 5 of 10 rows, 42 rows/s"},
      {"t", 0, 0, 80, "t: 0 of 0 rows, 42 rows/s"},
      {"t", 7, 0, 80, "t: 7 rows, 42 rows/s"},
      {"t\u00E5ble", 1, 2, 4, "t\u00E5bl"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(agent_progress::format_line(c.table, c.done, c.count, 42.0, c.width), c.line);
}

}  // namespace
