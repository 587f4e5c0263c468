// Routines of the discrete choice family that the binary choice family reaches: the dispatch
// layer installs them; an empty slot means the form is not available.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The branches of a nested multinomial logit of the LOGIT command: per branch its 8-character
// label and its member outcomes (positions 1..E in the outcome label list).
inline constexpr int kNestedMlogitBranchLimit = 10;
struct NestedMlogitTree {
  std::vector<std::string> label;
  std::vector<std::vector<int>> members;
  int Branches() const { return static_cast<int>(label.size()); }
};

// Reads the branch list that starts at text[0] (it ends at the first ";" or "$") over
// the outcome labels; returns 0, or 543 with its message in MessageBuffer.
using NestedMlogitTreeReader = int (*)(std::string_view text, std::span<const EngineName> labels,
                                       NestedMlogitTree& tree);

struct ChoiceModelHandoversRecord {
  NestedMlogitTreeReader parse_nested_mlogit_tree = nullptr;
};

}  // namespace tbk
