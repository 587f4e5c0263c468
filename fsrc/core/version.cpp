/*
 * Returns a view of a string literal, so it never dangles.
 */
#include "fsrc/core/version.h"

namespace tbk {

std::string_view EngineVersion() { return "0.1.0"; }

}  // namespace tbk
