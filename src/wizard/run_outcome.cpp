#include "wizard/run_outcome.h"

#include <QStringList>
#include <filesystem>
#include <system_error>

#include "engine/qmoor_convertor.h"
#include "engine/run_summary.h"
#include "wizard/wizard_texts.h"

namespace {

QString text(const char* s) {
  return QString::fromUtf8(s);
}

QString count(std::uint64_t n) {
  return QString::fromStdString(summary_count(n));
}

}  // namespace

void run_outcome::take_totals(const qmoor_convertor& conv) {
  dest = conv.dest;
  tables_written = conv.tables_written.load();
  tables_skipped = conv.tables_skipped.load();
  tables_failed = conv.tables_failed.load();
  records_written = conv.records_written.load();
  records_failed = conv.records_failed.load();
  std::error_code ec;
  file_size = std::filesystem::file_size(dest, ec);
  file_now = !ec;
  if (ec)
    file_size = 0;
}

run_ending run_outcome::decide(const qmoor_convertor& conv, bool ran, bool cancelled, bool aborted,
                               std::size_t errors) {
  if (!ran)
    return run_ending::nothing_to_do;
  if (conv.completed) {
    if (cancelled)
      return conv.published ? run_ending::cancelled_too_late : run_ending::cancelled;
    if (!conv.published)
      return run_ending::nothing_to_do;
    if (errors != 0 || conv.tables_failed.load() != 0 || conv.records_failed.load() != 0 ||
        conv.records_reported.load() != 0 || conv.table_reports.load() != 0)
      return run_ending::completed_with_errors;
    return run_ending::completed;
  }
  if (cancelled)
    return run_ending::cancelled;
  return aborted ? run_ending::aborted : run_ending::failed;
}

bool run_outcome::wrote_file() const {
  return ending == run_ending::completed || ending == run_ending::completed_with_errors ||
         ending == run_ending::cancelled_too_late;
}

QString run_outcome::title() const {
  switch (ending) {
    case run_ending::completed:
      return text(wizard_text::k_end_completed);
    case run_ending::completed_with_errors:
      return text(wizard_text::k_end_completed_errors);
    case run_ending::cancelled:
    case run_ending::cancelled_too_late:
      return text(wizard_text::k_end_cancelled);
    case run_ending::aborted:
      return text(wizard_text::k_end_aborted);
    case run_ending::failed:
      return text(wizard_text::k_end_failed);
    case run_ending::nothing_to_do:
    case run_ending::none:
      break;
  }
  return text(wizard_text::k_end_nothing);
}

QString run_outcome::result_text() const {
  const QString path = QString::fromStdString(dest);
  // What happened to the destination, when the run did not replace it.
  const QString unchanged = existed_before ? text(wizard_text::k_end_left_as_it_was).arg(path)
                                           : text(wizard_text::k_end_no_file).arg(path);
  switch (ending) {
    case run_ending::completed:
      return text(wizard_text::k_finish_success);
    case run_ending::completed_with_errors:
      return text(wizard_text::k_finish_failure);
    case run_ending::cancelled:
      return text(wizard_text::k_end_cancelled_text) + QLatin1Char(' ') + unchanged;
    case run_ending::cancelled_too_late:
      return text(wizard_text::k_end_too_late_text).arg(path);
    case run_ending::aborted:
      return text(wizard_text::k_end_aborted_text) + QLatin1Char(' ') + unchanged;
    case run_ending::failed:
      return text(wizard_text::k_end_failed_text) + QLatin1Char(' ') + unchanged;
    case run_ending::nothing_to_do:
    case run_ending::none:
      break;
  }
  return (tables_skipped != 0 ? text(wizard_text::k_end_all_kept)
                              : text(wizard_text::k_end_no_tables)) +
         QLatin1Char(' ') + unchanged;
}

QString run_outcome::figures_text() const {
  QStringList lines;
  if (file_now && (wrote_file() || existed_before))
    lines << text(wizard_text::k_sum_file)
                 .arg(QString::fromStdString(dest),
                      QString::fromStdString(summary_size(file_size)));
  else
    lines << text(wizard_text::k_sum_no_file).arg(QString::fromStdString(dest));
  if (!wrote_file() && ending != run_ending::nothing_to_do)
    lines << text(wizard_text::k_sum_not_kept);
  lines << text(wizard_text::k_sum_tables)
               .arg(count(tables_written), count(tables_skipped), count(tables_failed));
  lines << text(wizard_text::k_sum_records).arg(count(records_written), count(records_failed));
  lines << text(wizard_text::k_sum_time).arg(QString::fromStdString(summary_duration(seconds)));
  return lines.join(QLatin1Char('\n'));
}
