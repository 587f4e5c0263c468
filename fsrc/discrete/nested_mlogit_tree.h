// The branch list of the LOGIT command's nested multinomial form:
// ;Tree=(a,b),(c) or ;Tree=Fast(a,b),Slow(c). Each parenthesised list is a branch of
// outcomes named by the outcome labels (or their positions 1..E); a text of two or more
// characters before "(" labels the branch, otherwise it is Branch01, Branch02, ... Every
// outcome must lie in exactly one branch; at most 10 branches.
#pragma once

#include <span>
#include <string_view>

#include "fsrc/core/engine_name.h"
#include "fsrc/estimation/records/choice_model_hooks.h"

namespace tbk {

inline constexpr int kNestedMlogitTreeError = 543;
inline constexpr std::string_view kNestedMlogitTreeMessage =
    "Error in tree specification for NestedMLOGIT model";

// Reads the branch list at text[0] up to the first ";" or "$" (at most 10,000 characters)
// into tree. Returns 0, or 543 with kNestedMlogitTreeMessage in MessageBuffer (the caller
// reports it).
int ParseNestedMlogitTree(std::string_view text, std::span<const EngineName> labels,
                          NestedMlogitTree& tree);

}  // namespace tbk
