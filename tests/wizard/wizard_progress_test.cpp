// The conversion seen from the wizard: the worker thread, the progress page,
// the error dialogs the worker asks for, Cancel, and the finish page; on a
// stand-in backend whose conversion goes through the real bracket, counters,
// stop points and error handler.
#include <QClipboard>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QUrlQuery>

#include "tk/tk_exception.h"
#include "wizard/finish_page.h"
#include "wizard/progress_page.h"
#include "wizard/sel_tables_page.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

TEST(ProgressPercent, TablesAndRecordsShareTheBar) {
  const struct {
    std::uint32_t table_index, table_count, record_index, record_count;
    unsigned percent;
  } cases[] = {
      {0, 2, 500, 1000, 25},  // the first of two tables half done
      {1, 2, 0, 1000, 50},    // the second table starts
      {1, 2, 7, 0, 50},       // a table without records: only the tables count
      {0, 0, 0, 0, 0},        // nothing to convert
      {2, 3, 1, 3, 77},       // 66 + 33 / 3, remainders dropped
      {0, 1, 4000000000u, 4000000000u, 100},
      {3, 3, 2, 2, 100},  // the run has ended: the last table's records stay counted
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_percent(c.table_index, c.table_count, c.record_index, c.record_count),
              c.percent)
        << c.table_index << "/" << c.table_count << " " << c.record_index << "/" << c.record_count;
}

tk_exception error_of(int level, const std::string& text, int code = 0) {
  tk_exception e(text, level);
  e.code = code;
  return e;
}

class ConversionTest : public wizard_fixture {
 protected:
  void SetUp() override {
    wizard_fixture::SetUp();
    fake->database_names = {"shop"};
    fake->table_names = {"orders", "customers", "empty"};
    fake->records = {{"orders", 1000}, {"customers", 30}};
    conv->src = "shop";
    conv->dest = out.file("shop.mdb");
  }

  // Chooses every table (converted in the order customers, empty, orders)
  // and starts the conversion.
  void start() {
    go_to(wizard_shell::k_tables);
    page<sel_tables_page>(wizard_shell::k_tables).add_all_button()->click();
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
  }
  void wait_for_finish() {
    ASSERT_TRUE(run_until([&] { return shell->currentId() == wizard_shell::k_finish; }));
  }
  progress_page& progress() { return page<progress_page>(wizard_shell::k_progress); }
  gui_finish_page& finish() { return page<gui_finish_page>(wizard_shell::k_finish); }
  QStringList listed_errors() {
    QString text = finish().error_box()->toPlainText();
    QStringList paragraphs = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    return paragraphs;
  }

  temp_dir out;
};

TEST_F(ConversionTest, AConversionWithoutErrorsEndsWithTheSuccessText) {
  start();
  EXPECT_FALSE(shell->button(QWizard::BackButton)->isEnabled());
  EXPECT_FALSE(shell->button(QWizard::CommitButton)->isEnabled());
  EXPECT_TRUE(shell->button(QWizard::CancelButton)->isEnabled());
  wait_for_finish();
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers", "empty", "orders"}));
  EXPECT_EQ(conv->table_index, 3u);
  EXPECT_EQ(finish().result_label()->text(),
            "Wizard has converted your MySQL database into\nMS Access format successfully.\n\n"
            "Click 'Finish' to exit the wizard.");
  EXPECT_FALSE(finish().error_box()->isVisibleTo(shell.get()));
  EXPECT_FALSE(shell->button(QWizard::CancelButton)->isEnabled());
  EXPECT_FALSE(shell->button(QWizard::HelpButton)->isEnabled());
  EXPECT_FALSE(shell->button(QWizard::BackButton)->isEnabled());
  EXPECT_FALSE(progress().worker_running());
  EXPECT_TRUE(dialogs.seen.empty());
  shell->button(QWizard::FinishButton)->click();
  EXPECT_FALSE(shell->isVisible());
  EXPECT_NE(shell->result(), 0);
}

TEST_F(ConversionTest, TheBarFollowsTheCountersAndNamesTheTable) {
  fake->table_names = {"a", "b"};
  fake->records = {{"a", 1000}, {"b", 10}};
  fake->close_gate("a", 500);
  start();
  ASSERT_TRUE(run_until([&] { return progress().bar()->value() == 25; }));
  emit shell->helpRequested();  // the help's front page
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_TRUE(dialogs.opened[0].path().endsWith("/index.html"));
  EXPECT_TRUE(
      run_until([&] { return progress().table_label()->text() == "Processing table 'a'"; }));
  EXPECT_EQ(shell->currentId(), wizard_shell::k_progress);
  fake->open_gate();
  wait_for_finish();
}

TEST_F(ConversionTest, ErrorsAreShownAsTheyHappenAndListedInOrder) {
  fake->record_errors.emplace(std::make_pair("customers", 1u),
                              error_of(0, "dup", 0x10BCE));  // mapped text
  fake->record_errors.emplace(std::make_pair("customers", 9u), error_of(0, "line one\nline two"));
  fake->record_errors.emplace(std::make_pair("orders", 0u), error_of(0, "third"));
  for (int i = 0; i < 3; ++i)
    dialogs.then(continue_run());
  start();
  wait_for_finish();
  ASSERT_EQ(dialogs.seen.size(), 3u);
  EXPECT_EQ(dialogs.seen[0].kind, "continue");
  EXPECT_EQ(dialogs.seen[0].title, "Quillmoor 3.1  Error");
  EXPECT_EQ(dialogs.seen[0].text,
            "customers, record #2: Duplicate field values being used for an unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.");
  EXPECT_EQ(dialogs.seen[1].text, "customers, record #10: line one line two");
  EXPECT_EQ(fake->converted.size(), 3u);  // Continue let every table through
  EXPECT_EQ(finish().result_label()->text(),
            "There were some errors while converting the database.\nClick 'Finish' to exit the "
            "wizard.");
  EXPECT_TRUE(finish().error_box()->isVisibleTo(shell.get()));
  EXPECT_TRUE(finish().error_box()->isReadOnly());
  EXPECT_EQ(listed_errors(),
            QStringList({dialogs.seen[0].text, dialogs.seen[1].text, "orders, record #1: third"}));
}

TEST_F(ConversionTest, SilencedErrorsAreStillListedUpToTwenty) {
  for (std::uint32_t r = 0; r < 25; ++r)
    fake->record_errors.emplace(std::make_pair("orders", r), error_of(0, "e" + std::to_string(r)));
  dialogs.then(continue_run(true));  // "Do not show this dialog box again"
  start();
  wait_for_finish();
  EXPECT_EQ(dialogs.seen.size(), 1u);
  EXPECT_TRUE(handler->dont_show_again);
  const QStringList listed = listed_errors();
  ASSERT_EQ(listed.size(), 20);
  EXPECT_EQ(listed.front(), "orders, record #1: e0");
  EXPECT_EQ(listed.back(), "orders, record #20: e19");
}

TEST_F(ConversionTest, AbortStopsTheConversion) {
  fake->record_errors.emplace(std::make_pair("customers", 3u), error_of(0, "bad"));
  dialogs.then(abort_run());
  start();
  wait_for_finish();
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers"}));
  EXPECT_EQ(listed_errors(), QStringList({"customers, record #4: bad"}));
}

TEST_F(ConversionTest, ALevelOneErrorIsBoxedAndStopsTheConversion) {
  fake->record_errors.emplace(std::make_pair("customers", 0u), error_of(1, "fatal here"));
  dialogs.then(ok());
  start();
  wait_for_finish();
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, "box");
  EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(dialogs.seen[0].text, "customers, record #1: fatal here");
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers"}));
  EXPECT_EQ(listed_errors().size(), 1);
}

TEST_F(ConversionTest, AnInternalErrorEndsTheWizardWithFailure) {
  fake->record_errors.emplace(std::make_pair("customers", 0u), tk_mail_assertion("tk_singl", 59));
  dialogs.then(click([](QDialog& d) { return static_cast<dlg_error_ex&>(d).ok_button(); }));
  start();
  ASSERT_TRUE(run_until([&] { return shell->end_requested(); }));
  EXPECT_EQ(shell->end_status(), -1);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, "internal");
  EXPECT_EQ(dialogs.seen[0].text, "Internal error: \ncode=746b5f73696e676c5c3539");
  EXPECT_FALSE(progress().worker_running());
}

TEST_F(ConversionTest, CancelStopsTheWorkerAndClosesTheWizard) {
  fake->close_gate("orders", 5);
  start();
  ASSERT_TRUE(run_until([&] { return fake->at_gate(); }));
  dialogs.then(yes());
  shell->reject();
  EXPECT_FALSE(shell->isVisible());
  EXPECT_EQ(shell->result(), 0);
  EXPECT_TRUE(fake->stopped);  // unwound at its stop point, not killed
  EXPECT_FALSE(progress().worker_running());
  EXPECT_TRUE(conv->done);
  EXPECT_TRUE(dialogs.answers.empty());
}

TEST_F(ConversionTest, CancelAnsweredNoLetsTheConversionGoOn) {
  fake->close_gate("orders", 5);
  start();
  ASSERT_TRUE(run_until([&] { return fake->at_gate(); }));
  dialogs.then(no());
  shell->reject();
  EXPECT_TRUE(shell->isVisible());
  EXPECT_TRUE(progress().worker_running());
  fake->open_gate();
  wait_for_finish();
  EXPECT_FALSE(fake->stopped);
}

// A dialog the worker waits for while the wizard is cancelled: the worker is
// answered without a dialog and stops.
TEST_F(ConversionTest, CancelWhileTheWorkerWaitsForAnAnswer) {
  fake->record_errors.emplace(std::make_pair("customers", 0u), error_of(0, "first"));
  dialogs.then([&](QDialog&) {
    // The user confirms Cancel on the wizard while this dialog is up.
    dialogs.then(yes());
    shell->reject();
    return static_cast<int>(dlg_error_continue::k_continue);
  });
  start();
  ASSERT_TRUE(run_until([&] { return !shell->isVisible(); }));
  EXPECT_FALSE(progress().worker_running());
  EXPECT_TRUE(conv->done);
}

using HandlerTest = wizard_fixture;

// Outcomes where the caller ends anyway (outer true): nothing is raised.
TEST_F(HandlerTest, OuterErrorsReturnAfterTheirDialog) {
  dialogs.then(ok());
  EXPECT_NO_THROW(handler->handle(error_of(1, "one"), true));
  dialogs.then(abort_run());
  EXPECT_NO_THROW(handler->handle(error_of(0, "zero"), true));
  dialogs.then(abort_run());
  EXPECT_THROW(handler->handle(error_of(0, "zero"), false), tk_final_exception);
  dialogs.then(ok());
  EXPECT_THROW(handler->handle(error_of(1, "one"), false), tk_final_exception);
  EXPECT_EQ(dialogs.seen.size(), 4u);
  EXPECT_TRUE(shell->error_list().empty());  // the wizard was never shown
  dialogs.then(ok());
  EXPECT_THROW(handler->handle(tk_mail_assertion("x", 1), true), tk_exit_request);
}

TEST_F(HandlerTest, TheInternalErrorDialogCopiesAndMails) {
  const QString message = "Internal error: a & b = c #1\nline";
  {
    dlg_error_ex dlg(message);
    EXPECT_EQ(dlg.windowTitle(), "Error");  // before the wizard is shown
    EXPECT_TRUE(dlg.send_bug_button()->isDefault());
    dlg.copy_button()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), message);
  }
  go_to(wizard_shell::k_welcome);
  dlg_error_ex dlg(message);
  EXPECT_EQ(dlg.windowTitle(), "Quillmoor 3.1  Error");
  dlg.send_bug_button()->click();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  const QUrl url = dialogs.opened[0];
  EXPECT_EQ(url.scheme(), "mailto");
  EXPECT_EQ(url.path(), "support@corvanta.example");
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Bug report on Quillmoor 3.1 ");
  EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), message);
  EXPECT_EQ(query.queryItems().size(), 2);
}

TEST_F(HandlerTest, TheContinueDialogTreatsEscapeAsContinue) {
  dlg_error_continue dlg("m");
  EXPECT_TRUE(dlg.continue_button()->isDefault());
  EXPECT_FALSE(dlg.dont_show_again());
  dlg.reject();
  EXPECT_EQ(dlg.result(), dlg_error_continue::k_continue);
  dlg.dont_show_box()->click();
  EXPECT_TRUE(dlg.dont_show_again());
}

}  // namespace
}  // namespace wizard_test
