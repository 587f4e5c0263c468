// Whether the current command gives a sub-command: the test the estimators make of a flag
// such as ;List or ;OLS, or of a key they read later by its value.
#pragma once

#include <string_view>

#include "fsrc/core/scanners.h"

namespace tbk {

// True when key4 (up to 4 characters, as FindSubcommand compares them) starts a sub-command of
// the current command.
inline bool SubcommandGiven(std::string_view key4) {
  int pos = 0, end = 0;
  FindSubcommand(key4, pos, end);
  return pos != 0;
}

}  // namespace tbk
