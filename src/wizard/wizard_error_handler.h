// The wizard's error handler: the message rules of every program's handler,
// shown in the wizard's dialogs and collected for the finish page.
//
//   internal (level 2)  the internal-error dialog, then the program ends
//            (status -1);
//   ends_conversion (level 1)  the error box (unless silenced); then, where
//            the caller could go on (outer false), the conversion is stopped
//            with tk_final_exception;
//   reported (level 0)  the recoverable-error dialog (unless silenced):
//            Continue goes on,
//            Abort stops the conversion where the caller could go on; its
//            check box silences the dialogs and boxes of levels 0 and 1 for
//            the rest of the run.
// Messages of levels 0 and 1 go to the shell's error list once the wizard is
// shown. The handler runs on the conversion's worker thread: its dialogs are
// shown by the user-interface thread, which the worker waits for. While the
// wizard is closing (Cancel during a conversion) no dialog is shown and the
// conversion is stopped.
#pragma once

#include <string>

#include "engine/error_handler.h"

// The wizard's wording of a message of the shared error rows: the agent's
// texts stay as they are (scripts read them); the wizard corrects their
// English and drops line breaks that were laid out for a fixed-width box.
std::string wizard_wording(std::string text);

class wizard_error_handler : public error_handler {
 public:
  // Loads the Access rows, then the MySQL rows.
  wizard_error_handler();

  void handle(const tk_exception& e, bool outer) override;
};
