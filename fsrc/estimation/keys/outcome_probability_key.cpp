// The ;Prob(...) reader of PARTIALS (see outcome_probability_key.h).
#include "fsrc/estimation/keys/outcome_probability_key.h"

#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

namespace {

// The text window searched for the closing parenthesis.
constexpr int kCloseWindow = 30;

// ParseOutcomeProbabilityKey's fail(code) picks the text at code - 1, so the order here must
// follow the err numbers 1 to 5.
constexpr std::string_view kSpecTexts[] = {
    "Partials...;Prob(...) did not find ending )",
    "Partials...;Prob(name = value) value not 0 or 1",
    "Partials...;Prob(name...) name not recognized",
    "Partials...;Prob(name...) name not in the model",
    "Bivariate Prob(...) not permitted for this model",
};

// The largest outcome value an item may name: 1, or 20 for the categories of the bivariate
// ordered probits.
int LargestOutcome() {
  const FittedFunction f = PartialsModelSetup.fitted_function();
  return f == FittedFunction::kBivariateOrderedProbit ||
                 f == FittedFunction::kRecursiveBivariateOrderedProbit
             ? 20
             : 1;
}

// One item "name=v": the variable and its value (0 or 1; 0 to 20 after a bivariate ordered
// probit). err 2 or 3 on failure.
int ReadItem(std::string_view item, int& variable, int& value) {
  const std::size_t eq = item.find('=');
  // Refuses an empty name, a missing value and more than two digits after "=". With "y=20" the
  // size less eq is 3 and passes; with "y=100" it is 4 and fails, so value stays below 100 before
  // the range test.
  if (eq == std::string_view::npos || eq == 0 || eq + 1 >= item.size() || item.size() - eq > 3)
    return 2;
  value = 0;
  for (std::size_t i = eq + 1; i < item.size(); ++i) {
    if (item[i] < '0' || item[i] > '9') return 2;
    value = 10 * value + (item[i] - '0');
  }
  if (value > LargestOutcome()) return 2;
  const std::string_view name = item.substr(0, eq);
  // A name too long for EngineName counts as not found rather than being cut to a shorter name
  // that might match.
  variable = name.empty() || name.size() > static_cast<std::size_t>(EngineName::kLength)
                 ? 0
                 : FindVariable(EngineName(name));
  // Index 1 is refused as well as 0, so an item can name only variables from 2 up.
  return variable >= 2 ? 0 : 3;
}

}  // namespace

// The set-up is written only after the checks of the form at hand have passed, so a failure leaves
// the earlier outcome settings as they were.
void ParseOutcomeProbabilityKey(int& err, int pos) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  // The ")" must be among the 30 characters from pos, or the key fails with 1.
  const std::string_view text = CommandBuffer.View(pos, pos + kCloseWindow - 1);
  auto fail = [&](int code) {
    err = code;
    SetMessage(kSpecTexts[code - 1]);
  };
  const std::size_t close = text.find(')');
  if (close == std::string_view::npos) return fail(1);
  const std::string_view inside = text.substr(0, close);
  const std::size_t split = inside.find_first_of(",|");
  const std::string_view last = split == std::string_view::npos ? inside : inside.substr(split + 1);
  int v2 = 0, x2 = 0;
  // The last value is checked first.
  if (ReadItem(last, v2, x2) == 2) return fail(2);
  if (split == std::string_view::npos) {
    // Here last is the whole text and its value has already passed, so only an unknown name (3)
    // can still fail.
    if (const int code = ReadItem(inside, v2, x2); code != 0) return fail(code);
    if (v2 != s.y1 && v2 != s.y2) return fail(4);
    if (v2 == s.y1) {
      s.analysis_mode = kMarginalFirst;
      s.value1 = x2;
    } else {
      s.analysis_mode = kMarginalSecond;
      s.value2 = x2;
    }
    err = 0;
    return;
  }
  // Tested after the last value's format but before either name is looked up: a bad last value
  // gives 2 even where the joint form is forbidden.
  if (s.joint_forbidden != 0) return fail(5);
  int v1 = 0, x1 = 0;
  if (const int code = ReadItem(inside.substr(0, split), v1, x1); code != 0) return fail(code);
  if (const int code = ReadItem(last, v2, x2); code != 0) return fail(code);
  const bool known = (v1 == s.y1 || v1 == s.y2) && (v2 == s.y1 || v2 == s.y2);
  // With both names known and different, one is y1 and the other y2, so the two assignments below
  // fill value1 and value2 once each, whatever order the names came in.
  if (!known || v1 == v2) return fail(4);
  (v1 == s.y1 ? s.value1 : s.value2) = x1;
  (v2 == s.y1 ? s.value1 : s.value2) = x2;
  // The name before the bar is the outcome, the one after it the condition: "y2=1|y1=0" sets
  // value2 = 1, value1 = 0 and kSecondGivenFirst. With a comma the order does not matter.
  if (inside[split] == ',')
    s.analysis_mode = kJointOutcomes;
  else
    s.analysis_mode = v1 == s.y2 ? kSecondGivenFirst : kFirstGivenSecond;
  err = 0;
}

}  // namespace tbk
