// Base-40 name packing: PackNameToNumber and its inverse. See name_packing.h.
#include "fsrc/core/name_packing.h"

#include <cmath>

namespace tbk {

namespace {

constexpr double kBase = 40.0;
constexpr int kNotInAlphabet = 40;

int DigitOf(char c) {
  const std::size_t at = kPackingAlphabet.find(c);
  return at == std::string_view::npos ? kNotInAlphabet : static_cast<int>(at) + 1;
}

}  // namespace

double PackNameToNumber(const EngineName& name) {
  double value = 0.0;
  double place = 1.0;
  for (int j = 0; j < EngineName::kLength; ++j) {
    value += DigitOf(name[j]) * place;
    place *= kBase;
  }
  return value;
}

EngineName UnpackNumberToName(double x) {
  EngineName name;
  if (!std::isfinite(x) || x < 0.0 || x >= 1e15) return name;
  // Packed digits run from 1 to 40, so the number is read as a bijective base-40 numeral
  // from its least significant place: a 40 (a character outside the alphabet) is its own
  // digit, not a carry into the next character. For names over the alphabet this is the
  // plain positional reading.
  auto rest = static_cast<long long>(x);
  for (int j = 0; j < EngineName::kLength && rest > 0; ++j) {
    long long d = rest % 40;
    if (d == 0) d = kNotInAlphabet;
    if (d <= static_cast<long long>(kPackingAlphabet.size()))
      name[j] = kPackingAlphabet[static_cast<std::size_t>(d) - 1];
    rest = (rest - d) / 40;
  }
  return name;
}

}  // namespace tbk
