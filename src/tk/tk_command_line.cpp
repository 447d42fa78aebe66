/*
 * Implements the argument walker: the constructor and next() each classify the argument at index_
 * as soon as it becomes current, so id() and value() are ready with no separate call, and
 * remaining_ counts the arguments still to visit.
 */
#include "tk/tk_command_line.h"

#include <cstring>

#include "tk/tk_exception.h"

tk_cmdli::tk_cmdli(int argc, const char* const* argv, const tk_cmdli_option* options)
    : argv_(argv), options_(options), remaining_(argc > 0 ? argc - 1 : 0) {
  TK_ASSERT(options != nullptr);
  TK_ASSERT(remaining_ == 0 || argv != nullptr);
  if (remaining_ > 0)
    classify();
}

void tk_cmdli::next() {
  TK_ASSERT(more());
  ++index_;
  --remaining_;
  if (remaining_ > 0)
    classify();
}

const std::string& tk_cmdli::value() const {
  TK_ASSERT(more());
  return value_;
}

void tk_cmdli::classify() {
  const char* arg = argv_[index_];
  TK_ASSERT(arg != nullptr);
  // The first matching row wins, so a shorter prefix listed before a longer one shadows it.
  for (const tk_cmdli_option* row = options_; row->prefix != nullptr && *row->prefix != '\0';
       ++row) {
    const std::size_t n = std::strlen(row->prefix);
    if (std::strncmp(arg, row->prefix, n) == 0) {
      id_ = row->id;
      value_.assign(arg + n);
      return;
    }
  }
  id_ = -1;
  value_.assign(arg);
  // Only the first k_max_kept texts are stored, but the count goes on past them.
  if (unrecognised_count_ < k_max_kept)
    unrecognised_.push_back(value_);
  ++unrecognised_count_;
}
