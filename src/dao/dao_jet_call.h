// Calls into the Jet engine from the Access driver: a failure of the engine
// (jet::error) leaves as a dao_exception with Jet's number and text.
#pragma once

#include "dao/dao_exception.h"
#include "jet/error.h"

template <class F>
decltype(auto) dao_call(F&& f) {
  try {
    return f();
  } catch (const jet::size_limit_error& e) {
    throw dao_exception(e);
  } catch (const jet::temp_file_error& e) {
    throw dao_exception(e);
  } catch (const jet::error& e) {
    throw dao_exception(e);
  }
}
