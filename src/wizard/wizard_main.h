// The wizard's entry point, as a function so that tests can build the same
// wizard around a backend of their own.
#pragma once

#include <memory>

class wizard_backend;
class wizard_shell;

// Adds the six pages, in their order, to `shell`.
void add_wizard_pages(wizard_shell& shell);

// Runs the wizard: the error handler, the converter with its saved settings,
// the shell and its pages; answers the program's exit status (non-zero after
// Finish, 0 after Cancel, -1 after an internal error). Needs a QApplication.
int wizard_main(std::unique_ptr<wizard_backend> backend);
