/*
 * Constructs and destroys the converter singleton, setting its Access format and tracing both
 * ends.
 */
#include "engine/qmoor_convertor.h"

#include "tk/tk_trace.h"

qmoor_convertor::qmoor_convertor(int initial_format) : format(initial_format) {
  tk_trace(2, "qmoor_convertor::ctor");
}

qmoor_convertor::~qmoor_convertor() {
  tk_trace(2, "qmoor_convertor::dtor");
}
