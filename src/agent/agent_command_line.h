// QMAGENT's command line: the option table, the parser that fills the
// converter's settings, the table list file and the usage text.
//
// Every refusal ends the program through exit_with_message, which throws
// tk_exit_request(-1) for the entry point to turn into the exit status; a
// refused command line therefore never leaves a partly parsed state in use.
#pragma once

#include <cstdio>
#include <string>

class qmoor_convertor;

// Option identifiers, in the order of the option table.
enum agent_option : int {
  k_opt_acc_ver = 0,
  k_opt_dest = 1,
  k_opt_help = 2,
  k_opt_mode = 3,
  k_opt_mysqlh = 4,
  k_opt_mysqlu = 5,
  k_opt_mysqlp = 6,
  k_opt_port = 7,
  k_opt_skip_idx = 8,
  k_opt_src = 9,
  k_opt_tab_def = 10,
  k_opt_tab_file = 11,
  k_opt_ssl_mode = 12,
  k_opt_ssl_ca = 13,
  k_opt_ssl_cert = 14,
  k_opt_ssl_key = 15,
  k_opt_skip_rel = 16,
};

// The usage text (without a final newline).
std::string agent_usage_text();

// Traces `text` at level 3, writes it and a newline on `err`, flushes, and
// ends the program with status -1 (by throwing tk_exit_request).
[[noreturn]] void exit_with_message(std::FILE* err, const std::string& text);

// Reads the table list file: one name per line, taken as written (blanks kept),
// empty lines skipped, a carriage return before the line end dropped, lines of
// any length. The names replace conv.tables. A file that cannot be read ends
// the program with the table-list message.
void process_tab_file(const std::string& path, qmoor_convertor& conv, std::FILE* err);

// Applies the options in argv[1..argc-1] to `conv`, in order, then checks that
// the source, the destination and the format were given. Returns false when an
// argument was not recognised (the caller prints the usage text); ends the
// program through exit_with_message on the other refusals. The characters of a
// password given on the command line are overwritten in argv once read, so
// that other users' process listings do not show it.
bool parse_cmd_line(int argc, char** argv, qmoor_convertor& conv, std::FILE* err);
