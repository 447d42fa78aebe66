// The conversion seen from the wizard: the worker thread, the progress page,
// the error dialogs the worker asks for, Cancel, and the finish page; on a
// stand-in backend whose conversion goes through the real bracket, counters,
// stop points and error handler.
#include <QClipboard>
#include <QKeyEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QUrlQuery>
#include <thread>

#include "tk/tk_exception.h"
#include "wizard/gui_finish_page.h"
#include "wizard/progress_page.h"
#include "wizard/sel_tables_page.h"
#include "wizard_test_support.h"

namespace wizard_test {
namespace {

// progress_percent gives each table an equal share of 100 and fills the current table's share by
// its record fraction, dropping remainders. For example, 0 of 2 tables with 500 of 1000 records
// gives a share of 50, half of which is 25. The case with 4000000000 records can only give 100 if
// the record fraction is computed without wrapping 32-bit arithmetic.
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
  // The streamed counters name the failing case, since every case shares one EXPECT.
  for (const auto& c : cases)
    EXPECT_EQ(progress_percent(c.table_index, c.table_count, c.record_index, c.record_count),
              c.percent)
        << c.table_index << "/" << c.table_count << " " << c.record_index << "/" << c.record_count;
}

// Builds a tk_exception with the given severity and, optionally, a numeric code. The tests place
// these in fake->record_errors so that the backend raises them at a chosen record.
tk_exception error_of(tk_severity level, const std::string& text, int code = 0) {
  tk_exception e(text, level);
  e.code = code;
  return e;
}

// Gives every conversion test a three-table database whose destination lies in a fresh temporary
// folder, so the finish page can report whether the file exists.
class ConversionTest : public wizard_fixture {
 protected:
  void SetUp() override {
    wizard_fixture::SetUp();
    // The "empty" table has no entry in records, so it converts with zero records. The total of
    // 1,030 records seen on the finish page is 1000 + 30.
    fake->database_names = {"shop"};
    fake->table_names = {"orders", "customers", "empty"};
    fake->records = {{"orders", 1000}, {"customers", 30}};
    conv->src = "shop";
    conv->dest = out.file("shop.mdb");
  }

  // Chooses every table (converted in the order customers, empty, orders)
  // and starts the conversion.
  void start() {
    // Choosing every table through the Add-all button exercises the real selection page rather
    // than setting the table list directly.
    go_to(wizard_shell::k_tables);
    page<sel_tables_page>(wizard_shell::k_tables).add_all_button()->click();
    // Next on the tables page commits and starts the worker. The ASSERT ends only this helper, so
    // callers continue even if the progress page was not reached.
    shell->next();
    ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
  }
  void wait_for_finish() {
    // run_until serves Qt events until the predicate holds, which lets the worker's queued signals
    // move the wizard to the finish page.
    ASSERT_TRUE(run_until([&] { return shell->currentId() == wizard_shell::k_finish; }));
  }
  progress_page& progress() { return page<progress_page>(wizard_shell::k_progress); }
  gui_finish_page& finish() { return page<gui_finish_page>(wizard_shell::k_finish); }
  // Messages in the error box are separated by blank lines. A message's own newline is shown as a
  // space, so splitting on "\n\n" yields one entry per error. An empty box gives an empty list.
  QStringList listed_errors() {
    QString text = finish().error_box()->toPlainText();
    QStringList paragraphs = text.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
    return paragraphs;
  }

  // Holds the destination file and any saved error list; each test gets its own folder.
  temp_dir out;
};

TEST_F(ConversionTest, AConversionWithoutErrorsEndsWithTheSuccessText) {
  start();
  // While the worker runs, only Cancel stays active: going Back or committing again would act on a
  // conversion still in progress.
  EXPECT_FALSE(shell->button(QWizard::BackButton)->isEnabled());
  EXPECT_FALSE(shell->button(QWizard::CommitButton)->isEnabled());
  EXPECT_TRUE(shell->button(QWizard::CancelButton)->isEnabled());
  wait_for_finish();
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers", "empty", "orders"}));
  // table_index ends equal to the table count, 3, which is the ended-run state that
  // progress_percent maps to 100.
  EXPECT_EQ(conv->table_index, 3u);
  EXPECT_EQ(finish().result_label()->text(),
            "The wizard has converted your MySQL database into MS Access format.\n\n"
            "Click 'Finish' to exit the wizard.");
  EXPECT_FALSE(finish().error_box()->isVisibleTo(shell.get()));
  EXPECT_EQ(finish().title_label()->text(), "Conversion completed");
  EXPECT_TRUE(finish().figures_label()->text().contains(
      "Tables: 3 written, 0 skipped, 0 failed\nRecords: 1,030 written, 0 failed\nTime taken: "))
      << finish().figures_label()->text().toStdString();
  EXPECT_FALSE(finish().copy_errors_button()->isVisibleTo(shell.get()));
  EXPECT_FALSE(shell->button(QWizard::CancelButton)->isEnabled());
  EXPECT_TRUE(shell->button(QWizard::HelpButton)->isEnabled());
  EXPECT_FALSE(shell->button(QWizard::BackButton)->isEnabled());
  EXPECT_FALSE(progress().worker_running());
  EXPECT_TRUE(dialogs.seen.empty());
  shell->button(QWizard::FinishButton)->click();
  EXPECT_FALSE(shell->isVisible());
  // Finish accepts the dialog, so result() is nonzero. This contrasts with the cancelled run
  // below, which ends with 0.
  EXPECT_NE(shell->result(), 0);
}

TEST_F(ConversionTest, TheBarFollowsTheCountersAndNamesTheTable) {
  fake->table_names = {"a", "b"};
  fake->records = {{"a", 1000}, {"b", 10}};
  // The gate holds the worker at record 500 of table a, so the page can be inspected mid-table.
  // With 0 of 2 tables and 500 of 1000 records, the bar reads 25.
  fake->close_gate("a", 500);
  start();
  ASSERT_TRUE(run_until([&] { return progress().bar()->value() == 25; }));
  // Help must open while the worker is held, without blocking it. The URL is captured in
  // dialogs.opened instead of being shown.
  emit shell->helpRequested();  // the help's front page
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_TRUE(dialogs.opened[0].path().endsWith("/index.html"));
  EXPECT_TRUE(
      run_until([&] { return progress().table_label()->text() == "Processing table 'a'"; }));
  // The records of the table and the state of every table.
  EXPECT_TRUE(run_until(
      [&] { return progress().records_label()->text() == "Records of this table: 500 of 1,000"; }));
  ASSERT_EQ(progress().table_list()->count(), 2);
  EXPECT_EQ(progress().table_list()->item(0)->text(), QString::fromUtf8("a \u2013 converting"));
  EXPECT_EQ(progress().table_list()->item(1)->text(), QString::fromUtf8("b \u2013 waiting"));
  // The page does not move on while the worker waits at the gate.
  EXPECT_EQ(shell->currentId(), wizard_shell::k_progress);
  // Releasing the gate lets both tables finish, so every list entry changes to "written".
  fake->open_gate();
  wait_for_finish();
  EXPECT_EQ(progress().table_list()->item(0)->text(), QString::fromUtf8("a \u2013 written"));
  EXPECT_EQ(progress().table_list()->item(1)->text(), QString::fromUtf8("b \u2013 written"));
}

TEST_F(ConversionTest, ErrorsAreShownAsTheyHappenAndListedInOrder) {
  // Record keys are zero-based, while the messages count from one: index 1 becomes "record #2".
  // The code 0x10BCE replaces the text "dup" with a mapped message.
  fake->record_errors.emplace(std::make_pair("customers", 1u),
                              error_of(tk_severity::reported, "dup", 0x10BCE));  // mapped text
  fake->record_errors.emplace(std::make_pair("customers", 9u),
                              error_of(tk_severity::reported, "line one\nline two"));
  fake->record_errors.emplace(std::make_pair("orders", 0u),
                              error_of(tk_severity::reported, "third"));
  // Queues one Continue answer for each of the three errors, in the order the worker asks.
  for (int i = 0; i < 3; ++i)
    dialogs.then(continue_run());
  start();
  wait_for_finish();
  ASSERT_EQ(dialogs.seen.size(), 3u);
  EXPECT_EQ(dialogs.seen[0].kind, "continue");
  EXPECT_EQ(dialogs.seen[0].title, "Quillmoor 3.1  Error");
  EXPECT_EQ(dialogs.seen[0].text,
            "customers, record #2: Duplicate field values being used for a unique index were "
            "found. See 'Troubleshooting' article of the product documentation for solution.");
  // The newline inside the error text is flattened to a space in the dialog message.
  EXPECT_EQ(dialogs.seen[1].text, "customers, record #10: line one line two");
  EXPECT_EQ(fake->converted.size(), 3u);  // Continue let every table through
  EXPECT_EQ(finish().result_label()->text(),
            "The database was converted, but there were errors; they are listed below.\nClick "
            "'Finish' to exit the wizard.");
  EXPECT_TRUE(finish().error_box()->isVisibleTo(shell.get()));
  EXPECT_TRUE(finish().error_box()->isReadOnly());
  EXPECT_EQ(listed_errors(),
            QStringList({dialogs.seen[0].text, dialogs.seen[1].text, "orders, record #1: third"}));
  EXPECT_EQ(finish().title_label()->text(), "Conversion completed with errors");
  // Three failed records leave 1030 − 3 = 1,027 written.
  EXPECT_TRUE(finish().figures_label()->text().contains("Records: 1,027 written, 3 failed"));
  // The list can be copied and saved as it is (each message whole).
  const QString whole =
      dialogs.seen[0].text + "\n\n" + dialogs.seen[1].text + "\n\norders, record #1: third\n";
  ASSERT_TRUE(finish().copy_errors_button()->isVisibleTo(shell.get()));
  finish().copy_errors_button()->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), whole.toStdString());
  const std::string saved = out.file("errors.txt");
  // The save_as answer fills the file dialog with this path. The file is then read in binary so
  // that the newline bytes are compared exactly.
  dialogs.then(save_as(QString::fromStdString(saved)));
  finish().save_errors_button()->click();
  std::ifstream in(saved, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), whole.toStdString());
  // The stand-in wrote no file: there is no folder to show.
  EXPECT_FALSE(finish().open_folder_button()->isVisibleTo(shell.get()));
}

TEST_F(ConversionTest, SilencedErrorsAreStillListedUpToTwenty) {
  // Twenty-five record errors in orders, with indexes 0 to 24.
  for (std::uint32_t r = 0; r < 25; ++r)
    fake->record_errors.emplace(std::make_pair("orders", r),
                                error_of(tk_severity::reported, "e" + std::to_string(r)));
  dialogs.then(continue_run(true));  // "Do not show this dialog box again"
  start();
  wait_for_finish();
  // Ticking "do not show again" on the first dialog silences the other 24, so only one dialog
  // appears.
  EXPECT_EQ(dialogs.seen.size(), 1u);
  EXPECT_TRUE(handler->dont_show_again);
  const QStringList listed = listed_errors();
  // The list stops at 20 entries: e0 through e19, shown as records #1 to #20.
  ASSERT_EQ(listed.size(), 20);
  EXPECT_EQ(listed.front(), "orders, record #1: e0");
  EXPECT_EQ(listed.back(), "orders, record #20: e19");
}

TEST_F(ConversionTest, AbortStopsTheConversion) {
  fake->record_errors.emplace(std::make_pair("customers", 3u),
                              error_of(tk_severity::reported, "bad"));
  // Abort at record index 3 of customers ends the run. customers is converted first, so empty and
  // orders never start.
  dialogs.then(abort_run());
  start();
  wait_for_finish();
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers"}));
  EXPECT_EQ(listed_errors(), QStringList({"customers, record #4: bad"}));
  EXPECT_EQ(finish().title_label()->text(), "Conversion aborted");
  EXPECT_EQ(finish().result_label()->text().toStdString(),
            "You chose Abort at an error, so the conversion was stopped. No file was created: " +
                conv->dest + " does not exist.");
}

// An ends_conversion error gets a critical box with only OK instead of the Continue dialog, and
// the run stops after the table where it occurred.
TEST_F(ConversionTest, ALevelOneErrorIsBoxedAndStopsTheConversion) {
  fake->record_errors.emplace(std::make_pair("customers", 0u),
                              error_of(tk_severity::ends_conversion, "fatal here"));
  dialogs.then(ok());
  start();
  wait_for_finish();
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, "box");
  EXPECT_EQ(dialogs.seen[0].icon, QMessageBox::Critical);
  EXPECT_EQ(dialogs.seen[0].text, "customers, record #1: fatal here");
  EXPECT_EQ(fake->converted, (std::vector<std::string>{"customers"}));
  EXPECT_EQ(listed_errors().size(), 1);
  EXPECT_EQ(finish().title_label()->text(), "Conversion stopped by an error");
  EXPECT_TRUE(finish().result_label()->text().startsWith(
      "An error stopped the conversion before it finished. No file was created: "));
}

TEST_F(ConversionTest, AnInternalErrorEndsTheWizardWithFailure) {
  // tk_mail_assertion stands for an internal error. It is shown in dlg_error_ex, and the test
  // answers by clicking that dialog's OK button.
  fake->record_errors.emplace(std::make_pair("customers", 0u), tk_mail_assertion("tk_singl", 59));
  dialogs.then(click([](QDialog& d) { return static_cast<dlg_error_ex&>(d).ok_button(); }));
  start();
  // An internal error ends the wizard itself with status -1 instead of showing the finish page.
  // The message text is compared literally.
  ASSERT_TRUE(run_until([&] { return shell->end_requested(); }));
  EXPECT_EQ(shell->end_status(), -1);
  ASSERT_EQ(dialogs.seen.size(), 1u);
  EXPECT_EQ(dialogs.seen[0].kind, "internal");
  EXPECT_EQ(dialogs.seen[0].text, "Internal error: \ncode=746b5f73696e676c5c3539");
  EXPECT_FALSE(progress().worker_running());
}

// Cancel, Escape and the window's close button: while the question is open
// the worker waits at its next stop point; Yes stops it and the last page says
// so, No lets it go on.
TEST_F(ConversionTest, WhileCancelIsAskedTheConversionWaits) {
  // Three ways to ask for cancellation, each paired with the answer given to the confirmation
  // question.
  const struct {
    const char* how;
    std::function<void(wizard_shell&)> cancel;
    bool confirm;
  } cases[] = {
      {"Cancel, Yes", [](wizard_shell& w) { w.button(QWizard::CancelButton)->click(); }, true},
      {"Escape, No",
       [](wizard_shell& w) {
         QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
         QApplication::sendEvent(&w, &escape);
       },
       false},
      {"close, Yes", [](wizard_shell& w) { w.close(); }, true},
  };
  // Each case runs from a fresh fixture. TearDown releases the previous shell and worker,
  // including those from the fixture's own first SetUp, before SetUp builds new ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    TearDown();
    SetUp();
    fake->close_gate("orders", 500);
    start();
    // The question is asked only after the worker sits at the gate, so its position is known when
    // cancellation starts.
    ASSERT_TRUE(run_until([&] { return fake->at_gate(); }));
    std::uint32_t held_at = 0;
    // This answer runs while the question is modal. It opens the gate, waits for the worker to
    // park, and then checks that it stays parked.
    dialogs.then([&](QDialog& d) {
      EXPECT_EQ(static_cast<QMessageBox&>(d).text(), "Are you sure you want to exit the wizard?");
      // The worker goes on to its next stop point and waits there.
      fake->open_gate();
      EXPECT_TRUE(run_until([&] { return progress().worker_held(); }));
      held_at = conv->record_index;
      // A counter predicate makes run_until serve a fixed number of event rounds. This gives the
      // worker time to move on if it were not held.
      run_until([n = 0]() mutable { return ++n > 20; });
      EXPECT_EQ(conv->record_index, held_at);
      EXPECT_FALSE(conv->done);
      return static_cast<int>(c.confirm ? QMessageBox::Yes : QMessageBox::No);
    });
    c.cancel(*shell);
    EXPECT_TRUE(shell->isVisible());
    // At the gate's own stop point or the next record's.
    EXPECT_TRUE(held_at == 500u || held_at == 501u) << held_at;
    if (c.confirm) {
      EXPECT_EQ(shell->currentId(), wizard_shell::k_finish);
      EXPECT_TRUE(fake->stopped);  // unwound at its stop point, not killed
      EXPECT_FALSE(progress().worker_running());
      EXPECT_EQ(finish().title_label()->text(), "Conversion cancelled");
      EXPECT_EQ(finish().result_label()->text().toStdString(),
                "You cancelled the conversion before it finished. No file was created: " +
                    conv->dest + " does not exist.");
      shell->button(QWizard::FinishButton)->click();
      EXPECT_FALSE(shell->isVisible());
      // A confirmed cancel leaves result 0, as a plain Cancel does, even though Finish closes the
      // last page.
      EXPECT_EQ(shell->result(), 0);  // as after Cancel: nothing was changed
    } else {
      wait_for_finish();
      EXPECT_FALSE(fake->stopped);
      EXPECT_EQ(finish().title_label()->text(), "Conversion completed");
    }
    // Every queued answer was consumed, so no dialog expected by the case went unasked.
    EXPECT_TRUE(dialogs.answers.empty());
  }
}

// The run had put its file in place before the question could hold it.
TEST_F(ConversionTest, CancelAfterTheRunEndedSaysTheFileIsComplete) {
  start();
  // Waits without serving events, so that the page has not moved on yet.
  while (!conv->done)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(shell->currentId(), wizard_shell::k_progress);
  dialogs.then(yes());
  // reject() asks the exit question, answered Yes. Because conv->done is already set, the finish
  // page reports a complete file instead of a cancelled one.
  shell->reject();
  ASSERT_EQ(shell->currentId(), wizard_shell::k_finish);
  EXPECT_EQ(finish().title_label()->text(), "Conversion cancelled");
  EXPECT_EQ(finish().result_label()->text().toStdString(),
            "The conversion had already finished and written " + conv->dest +
                " before it could be stopped: the file is complete.");
}

TEST_F(ConversionTest, NoTableChosenIsNothingToDo) {
  go_to(wizard_shell::k_tables);
  // With no table chosen, Next asks for confirmation. Yes runs a conversion that has nothing to
  // convert.
  dialogs.then(yes());  // "There are no tables selected. Continue anyway?"
  shell->next();
  wait_for_finish();
  EXPECT_TRUE(fake->converted.empty());
  EXPECT_EQ(finish().title_label()->text(), "Nothing to convert");
  EXPECT_EQ(finish().result_label()->text().toStdString(),
            "No table was chosen. No file was created: " + conv->dest + " does not exist.");
}

// A dialog the worker waits for while the wizard is cancelled: the worker is
// answered without a dialog and stops.
TEST_F(ConversionTest, CancelWhileTheWorkerWaitsForAnAnswer) {
  fake->record_errors.emplace(std::make_pair("customers", 0u),
                              error_of(tk_severity::reported, "first"));
  // The error dialog's answer queues a Yes and then calls reject(), so the exit question is asked
  // and confirmed while the worker is still waiting for this error's answer.
  dialogs.then([&](QDialog&) {
    // The user confirms Cancel on the wizard while this dialog is up.
    dialogs.then(yes());
    shell->reject();
    // Although Continue is returned, the worker is expected to stop: the wizard closes and
    // conv->done is set.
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
  // With outer true, ends_conversion after OK and reported after Abort both return. With outer
  // false, the same outcomes throw tk_final_exception.
  EXPECT_NO_THROW(handler->handle(error_of(tk_severity::ends_conversion, "one"), true));
  dialogs.then(abort_run());
  EXPECT_NO_THROW(handler->handle(error_of(tk_severity::reported, "zero"), true));
  dialogs.then(abort_run());
  EXPECT_THROW(handler->handle(error_of(tk_severity::reported, "zero"), false), tk_final_exception);
  dialogs.then(ok());
  EXPECT_THROW(handler->handle(error_of(tk_severity::ends_conversion, "one"), false),
               tk_final_exception);
  // Each of the four handle calls showed exactly one dialog.
  EXPECT_EQ(dialogs.seen.size(), 4u);
  EXPECT_TRUE(shell->error_list().empty());  // the wizard was never shown
  dialogs.then(ok());
  // An internal error throws tk_exit_request even when outer is true.
  EXPECT_THROW(handler->handle(tk_mail_assertion("x", 1), true), tk_exit_request);
}

TEST_F(HandlerTest, TheInternalErrorDialogCopiesAndMails) {
  // The ampersand, hash, equals sign and newline check that the mail link encodes the body and
  // that it decodes back unchanged.
  const QString message = "Internal error: a & b = c #1\nline";
  {
    dlg_error_ex dlg(message);
    // Before any wizard page is shown, the dialog title is the bare "Error". After go_to, the
    // title carries the wizard's name.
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
  // The link carries only subject and body, so no other field reaches the mail program.
  EXPECT_EQ(query.queryItems().size(), 2);
}

TEST_F(HandlerTest, TheContinueDialogTreatsEscapeAsContinue) {
  dlg_error_continue dlg("m");
  EXPECT_TRUE(dlg.continue_button()->isDefault());
  EXPECT_FALSE(dlg.dont_show_again());
  // reject(), which Escape triggers, records k_continue rather than a cancel result.
  dlg.reject();
  EXPECT_EQ(dlg.result(), dlg_error_continue::k_continue);
  dlg.dont_show_box()->click();
  EXPECT_TRUE(dlg.dont_show_again());
  // A plain message gets no help button.
  EXPECT_EQ(dlg.help_button(), nullptr);
  // A message that points to the troubleshooting article offers it.
  dlg_error_continue pointing(
      "t, record #2: Duplicate field values being used for a unique index were found. See "
      "'Troubleshooting' article of the product documentation for solution.");
  // A message that points to the troubleshooting article gets a help button.
  ASSERT_NE(pointing.help_button(), nullptr);
  pointing.help_button()->click();
  ASSERT_EQ(dialogs.opened.size(), 1u);
  EXPECT_TRUE(dialogs.opened[0].path().endsWith("1014.html"));
  // Opening the help page leaves the dialog open, so its result is still 0.
  EXPECT_EQ(pointing.result(), 0);  // still open
}

}  // namespace
}  // namespace wizard_test
