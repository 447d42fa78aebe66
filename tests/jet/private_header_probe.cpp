// Not part of any test program: the test jet_private_headers_refused
// compiles this file the way a module outside the engine is compiled (the
// project's src/ folder as an include root, qm_jet linked) and expects the
// compiler to refuse the private header.
#include "jet/table_store.h"
