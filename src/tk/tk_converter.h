// tk_converter: the first layer of the program's converter (see
// engine/qmoor_convertor.h): whether the conversion has ended, and the names
// of its source database and destination file.
#pragma once

#include <atomic>
#include <string>

class tk_converter {
 public:
  virtual ~tk_converter() = default;

  // Set by the conversion bracket when a conversion ends, whatever its outcome.
  std::atomic<bool> done{false};
  std::string src;   // name of the source MySQL database
  std::string dest;  // full path of the destination Access file
};
