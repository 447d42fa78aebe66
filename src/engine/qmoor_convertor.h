// The converter: every setting of one conversion and its progress counters.
//
// Each program creates exactly one qmoor_convertor (a tk_singleton). The front
// end fills the settings before the conversion starts and does not change them
// while it runs. The conversion, which in the wizard runs on a worker thread,
// writes the progress counters, the current table name and `done`; the
// wizard's user-interface thread reads them while it runs. The counters and
// `done` are atomics and the table name is behind a lock, so those reads are
// safe; a reader may see counters of two neighbouring moments, which only
// moves the displayed percentage. There is one writer: a relaxed store of the
// next value is enough to advance a counter.
//
// Layers (each a base of the next): tk_converter (done, source, destination;
// tk/tk_converter.h), udb_converter (mode, table list, options, progress;
// udb/udb_converter.h), mysql_converter_impl (MySQL connection settings;
// engine/mysql_converter_impl.h), qmoor_convertor (Access format, BLOB
// handling; this file).
#pragma once

#include <cstdio>

#include "engine/mysql_converter_impl.h"
#include "tk/tk_singleton.h"
#include "udb/udb_converter.h"

class qmoor_convertor : public udb_converter,
                        public mysql_converter_impl,
                        public tk_singleton<qmoor_convertor> {
 public:
  // `initial_format` is -1 in the agent (meaning "not given") and 1 in the wizard.
  explicit qmoor_convertor(int initial_format);
  ~qmoor_convertor() override;

  // The conversion: opens the source and the destination and runs the table
  // loop over `tables`, inside a conversion bracket. Defined with the
  // conversion run.
  void operator()();

  // Access format of a new destination: 0 Access 95/97 (Jet 3), any other
  // value Access 2000 (Jet 4); -1 until the agent's options give it.
  int format;
  bool blob2memo = false;  // every MySQL BLOB column becomes an Access memo column

  // Set by the conversion when it has gone through the whole table list and
  // the destination holds the result; a conversion that an error ended
  // before that leaves it false (the agent then ends with the failure status).
  bool completed = false;
  // Set when the run put its database in the destination's place; a
  // completed run that touched no table of an existing file leaves it false.
  bool published = false;

  // Where the agent's conversion prints its progress lines and the names of
  // missing tables (the standard output, with the errors), and an unexpected
  // failure's text (the standard error); both null in the wizard, which shows
  // progress on its own page.
  std::FILE* console_out = nullptr;
  std::FILE* console_err = nullptr;
};
