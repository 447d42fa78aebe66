// Errors of the OLE value layer.
#pragma once

#include "tk/tk_exception.h"

// A value type that a conversion does not support. Level 1: the current
// conversion ends. Thrown by ole_variant::from_string / change_type for a
// target type they cannot produce, and by the Access driver for a column type
// that has no Access type.
class ole_type_exception : public tk_exception {
 public:
  static constexpr const char* k_text = "The operating type is not supported yet";
  ole_type_exception() : tk_exception(k_text, tk_severity::ends_conversion) {}
};
