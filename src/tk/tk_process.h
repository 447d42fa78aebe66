// Start-up care of the process itself.
#pragma once

// Makes the standard descriptors 0, 1 and 2 valid: each one that is closed
// (a scheduler may start a job with `<&- 2>&-`) is opened on /dev/null, so
// that no file or socket the program opens later takes its number and
// receives what is written to the standard output or error. Call it first
// in main(), before anything opens a file. Returns false when /dev/null
// cannot be opened (the descriptors stay as they were).
bool tk_open_standard_descriptors();
