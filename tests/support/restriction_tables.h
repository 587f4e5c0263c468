// Restriction tables built directly for criterion tests, as a fit's ;Rst= list would leave
// them: the fixed parameters held at their values, the others free in order.
#pragma once

#include <utility>
#include <vector>

#include "fsrc/estimation/keys/parameter_restrictions.h"

namespace tbk::testing {

// n parameters; each (number, value) of `fixed` (1-based) held at its value.
inline ParameterRestrictionTable FixedParameterTable(
    int n, const std::vector<std::pair<int, double>>& fixed) {
  ParameterRestrictionTable t;
  t.n = n;
  t.active = 1;
  for (const auto& [number, value] : fixed) {
    t.map[static_cast<std::size_t>(number)] = -number;
    t.fixed_value[static_cast<std::size_t>(number)] = value;
  }
  int free = 0;
  for (int i = 1; i <= n; ++i)
    if (t.map[static_cast<std::size_t>(i)] == 0) t.map[static_cast<std::size_t>(i)] = ++free;
  t.nfree = free;
  return t;
}

}  // namespace tbk::testing
