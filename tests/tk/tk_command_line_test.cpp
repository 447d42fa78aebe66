#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tk/tk_command_line.h"
#include "tk/tk_exception.h"

namespace {

const tk_cmdli_option k_options[] = {
    {0, "--acc_ver="}, {2, "--help"},       {8, "--skip_idx"},
    {10, "--tab_def"}, {11, "--tab_file="}, {-7, ""},
};

struct seen {
  int id;
  std::string value;
  bool operator==(const seen&) const = default;
};

struct walked {
  std::vector<seen> args;
  int unrecognised_count;
  std::vector<std::string> kept;
};

walked walk_all(std::vector<const char*> args) {
  args.insert(args.begin(), "prog");
  tk_cmdli cl(static_cast<int>(args.size()), args.data(), k_options);
  walked w;
  for (; cl.more(); cl.next())
    w.args.push_back({cl.id(), cl.value()});
  w.unrecognised_count = cl.unrecognised_count();
  w.kept = cl.unrecognised();
  return w;
}

std::vector<seen> walk(std::vector<const char*> args) {
  return walk_all(std::move(args)).args;
}

TEST(TkCmdli, ClassifiesByFirstMatchingPrefix) {
  struct row {
    const char* arg;
    int id;
    const char* value;
  };
  const row rows[] = {
      {"--acc_ver=1", 0, "1"},
      {"--acc_ver=", 0, ""},
      {"--help", 2, ""},
      {"--helpme", 2, "me"},  // a plain prefix test
      {"--tab_define", 10, "ine"},
      {"--tab_file=x=y", 11, "x=y"},
      {"--skip_idx=1", 8, "=1"},
      {"--HELP", -1, "--HELP"},        // case-sensitive
      {"--acc_ver", -1, "--acc_ver"},  // the '=' is part of the prefix
      {"", -1, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.arg);
    EXPECT_EQ(walk({r.arg}), (std::vector<seen>{{r.id, r.value}}));
  }
}

TEST(TkCmdli, CountsUnrecognisedAndKeepsTheFirstTwenty) {
  std::vector<std::string> texts;
  std::vector<const char*> args;
  for (int i = 0; i < 25; ++i)
    texts.push_back("bogus" + std::to_string(i));
  for (const auto& t : texts)
    args.push_back(t.c_str());
  args.push_back("--help");
  walked w = walk_all(args);
  ASSERT_EQ(w.args.size(), 26u);
  EXPECT_EQ(w.args.back(), (seen{2, ""}));
  EXPECT_EQ(w.unrecognised_count, 25);
  ASSERT_EQ(w.kept.size(), 20u);
  EXPECT_EQ(w.kept.front(), "bogus0");
  EXPECT_EQ(w.kept.back(), "bogus19");
}

TEST(TkCmdli, NoArgumentsAndReadingPastTheEnd) {
  const char* argv[] = {"prog", "--help"};
  tk_cmdli none(1, argv, k_options);
  EXPECT_FALSE(none.more());
  EXPECT_EQ(none.unrecognised_count(), 0);
  EXPECT_THROW(none.next(), tk_mail_assertion);
  EXPECT_THROW(none.value(), tk_mail_assertion);

  tk_cmdli one(2, argv, k_options);
  EXPECT_EQ(one.index(), 1);
  one.next();
  EXPECT_FALSE(one.more());
  EXPECT_THROW(one.next(), tk_mail_assertion);
}

}  // namespace
