// Base-40 packing of an 8-character name into one double: observation tags are held in
// data cells this way, and names are written into numeric files. Each character becomes
// its position in kPackingAlphabet (1 to 38) or 40 when it is not in it; the first
// character is the least significant digit. Every packed value is an exact integer (below
// 40^8 for names over the alphabet).
#pragma once

#include <string_view>

#include "fsrc/core/engine_name.h"

namespace tbk {

inline constexpr std::string_view kPackingAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_ ";
static_assert(kPackingAlphabet.size() == 38);

double PackNameToNumber(const EngineName& name);
// The inverse of PackNameToNumber for the alphabet's characters. A character outside the
// alphabet comes back as a blank without disturbing its neighbours; a value that is not a
// packed name (negative, not finite, a digit 39) gives blanks where it has no character.
EngineName UnpackNumberToName(double x);

}  // namespace tbk
