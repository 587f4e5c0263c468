// Storage of the compiled user functions and the small helpers on their codes (see the header).
#include "fsrc/userfunc/compiled_user_functions.h"

#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

// Holds the one shared record of compiled user functions, turns subexpression numbers into
// two-letter names and back, and clears the record for one function or for the whole command,
// raising the generation number on each clearing.
CompiledUserFunctionsRecord CompiledUserFunctions;

std::array<char, 2> InternalNameOf(int t) {
  return {static_cast<char>('a' + (t - 1) / 26), static_cast<char>('a' + (t - 1) % 26)};
}

int SubexpressionOfInternalName(std::string_view text) {
  if (text.size() != 2) return 0;
  const char a = text[0];
  const char b = text[1];
  if (a < 'a' || a > 'z' || b < 'a' || b > 'z') return 0;
  return (a - 'a') * 26 + (b - 'a') + 1;
}

void ClearFunctionCounts(int f) {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  // Zeroing the counts is enough to empty the function: its old steps stay in the tables until
  // overwritten, and the raised generation makes the evaluator drop its decoded copy.
  c.SubexpressionCount[At(f)] = 0;
  c.StepCount[At(f)] = 0;
  c.ThreeValueCount[At(f)] = 0;
  ++c.generation;
}

void ClearCompiledUserFunctions() {
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  // The assignment below would set the generation back to 0, and a decoded copy could then match a
  // number used before; it is carried over and raised instead.
  const long long generation = c.generation;
  c = CompiledUserFunctionsRecord{};
  c.generation = generation + 1;
  for (int i = 1; i <= kOneArgumentSlots; ++i)
    c.OneArgumentFunctionSlots[At(i)] = kOneArgumentCreateSlots[At(i)];
}

void ResetUserFunctionRecords() {
  ClearCompiledUserFunctions();
  ResetUserFunctionEvaluation();
  ResetUserFunctionErrorCounts();
}

}  // namespace tbk
