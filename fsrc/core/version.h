// The engine's version, shown by the VERSION command and the batch runner.
#pragma once

#include <string_view>

namespace tbk {

std::string_view EngineVersion();

}  // namespace tbk
