// The one conversion of an int position (one-based or zero-based, as the caller counts) to the
// index type of a std::vector or std::array: the engine counts in int, the containers in size_t.
// And the one name of the vector of doubles the estimators hold their working values in.
#pragma once

#include <cstddef>
#include <vector>

namespace tbk {

// Z(i): position i as a container index (i >= 0).
constexpr std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// A working vector of doubles (parameters, gradients, a row's values).
using Vec = std::vector<double>;

}  // namespace tbk
