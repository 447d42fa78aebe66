// How a conversion in the wizard ended and what it did: what the progress page
// learns when the run is over and the finish page tells the user.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

class qmoor_convertor;

enum class run_ending {
  none,                   // no conversion has run yet
  completed,              // the whole list went through without an error
  completed_with_errors,  // the whole list went through; some records or tables failed
  cancelled,              // the user stopped it: the destination is as it was
  cancelled_too_late,     // Cancel came after the run had published its file
  aborted,                // the user chose Abort at an error: the destination is as it was
  failed,                 // an error stopped it: the destination is as it was
  nothing_to_do,          // no table chosen, or every table kept: the destination is as it was
};

struct run_outcome {
  run_ending ending = run_ending::none;
  std::string dest;             // the destination's full path
  bool existed_before = false;  // the destination was there when the run started
  bool file_now = false;        // a file is there now
  std::uint64_t file_size = 0;  // its size when there
  std::uint32_t tables_written = 0;
  std::uint32_t tables_skipped = 0;
  std::uint32_t tables_failed = 0;
  std::uint64_t records_written = 0;
  std::uint64_t records_failed = 0;
  double seconds = 0;
  std::size_t errors = 0;  // messages in the shell's error list

  // Takes the converter's totals and looks at the destination on the disk.
  void take_totals(const qmoor_convertor& conv);
  // The ending from what the run did: `cancelled` when the user confirmed
  // Cancel, `aborted` when the user chose Abort at an error.
  static run_ending decide(const qmoor_convertor& conv, bool ran, bool cancelled, bool aborted,
                           std::size_t errors);

  // The finish page's title and the sentence that says what happened to the
  // destination.
  QString title() const;
  QString result_text() const;
  // The figures, one per line: file, tables, records, time.
  QString figures_text() const;
  // True when the destination holds what this run wrote.
  bool wrote_file() const;
};
