// The 8-character names the plotting commands put on their axes, legends and messages.
#pragma once

#include <string>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The first 8 characters of a name, blank-padded.
std::string Name8(const EngineName& name);

}  // namespace tbk
