// The scenario grammar and the change of attributes (see choice_scenario.h).
#include "fsrc/discrete/choice_scenario.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/table.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/numerics/panel_group_check.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The terminator of a value must stand within 100 positions of its "=".
constexpr int kValueWindow = 101;
// The "}" must be among the first 11 characters of the value, which leaves at most 9 between the
// braces.
constexpr int kBraceWindow = 11;

// The command's end: its "$" or the buffer's end.
int CommandEnd(int from) {
  // Without a "$" or a null character the result is one past the buffer, so callers can treat it
  // as an exclusive end.
  for (int p = from; p <= kCommandBufferLength; ++p)
    if (CommandBuffer[p] == '$' || CommandBuffer[p] == '\0') return p;
  return kCommandBufferLength + 1;
}

// An empty span, such as the value in "X=;", gives an empty string rather than a reversed view.
std::string Text(int first, int last) {
  return last < first ? std::string() : TrimmedText(CommandBuffer.View(first, last));
}

// A number, or the value of a scalar; false when it is neither.
bool NumberOrScalar(const std::string& text, double& value) {
  // A number is tried before a scalar name, and the text must be used up entirely to count as one.
  // value may be overwritten even when the result is false.
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (end != nullptr && *end == '\0') return true;
  if (text.size() > 8) return false;
  int missing = 0;
  GetScalarByName(EngineName(text).upper(), value, missing);
  return missing == 0;
}

// The alternative named by text, 0 when no alternative has that name.
int ChoiceNumber(const ChoiceSetTablesRecord& t, const std::string& text) {
  // Both names are put in upper case, so the match ignores case.
  if (text.empty() || text.size() > 8) return 0;
  const EngineName name = EngineName(text).upper();
  for (int a = 1; a <= t.nalt; ++a)
    if (t.name[At(a)].upper() == name) return a;
  return 0;
}

// Hands back the error number so that a caller can return it together with its message.
int Fail(std::string& message, int n, std::string_view text) {
  message = std::string(text);
  return n;
}

// The alternatives list between "(" at open and ")" at close.
bool ReadAlternatives(const ChoiceSetTablesRecord& t, int open, int close, std::vector<int>& out) {
  // The ")" closes the last name just as a comma closes the others. An empty name is unknown, so
  // "()" and "(A,,B)" both fail, and a successful read has at least one alternative.
  out.clear();
  int from = open + 1;
  for (int p = open + 1; p <= close; ++p) {
    if (p < close && CommandBuffer[p] != ',') continue;
    const int a = ChoiceNumber(t, Text(from, p - 1));
    if (a == 0) return false;
    out.push_back(a);
    from = p + 1;
  }
  return !out.empty();
}

// The value text of a specification: its type and value. 0 or an error number.
int ReadValue(const std::string& text, ScenarioSpecification& spec, std::string& message) {
  // Splits off an optional prefix and then reads what is left as the value. "{0.5} 1" gives a base
  // of 0.5 and a value of 1, "[*]1.25" scales by 1.25, and "10" alone fixes the attribute at 10.
  std::string rest = text;
  spec.type = kScenarioFix;
  if (!rest.empty() && rest[0] == '{') {
    const std::size_t close = rest.find('}');
    if (close != std::string::npos && close < kBraceWindow) {
      const std::string inside = TrimmedText(std::string_view(rest).substr(1, close - 1));
      if (inside == "*") {
        spec.type = kScenarioFixStar;
      } else {
        if (!NumberOrScalar(inside, spec.base_value))
          return Fail(message, 40, "Cannot identify RHS value in scenario spec.");
        spec.type = kScenarioBaseAndValue;
      }
      rest = TrimmedText(std::string_view(rest).substr(close + 1));
    }
  } else if (rest.size() >= 3 && rest[0] == '[' && rest[2] == ']' &&
             std::string_view("+*-/").find(rest[1]) != std::string_view::npos) {
    // The operator's place in "+*-/" is added to kScenarioAdd, so the four types must stay
    // numbered consecutively in the order add, scale, reduce, divide.
    spec.type = kScenarioAdd + static_cast<int>(std::string_view("+*-/").find(rest[1]));
    rest = TrimmedText(std::string_view(rest).substr(3));
  }
  if (!NumberOrScalar(rest, spec.value)) {
    // A plain value that names a data variable replaces the attribute by that variable.
    const int v = rest.size() <= 8 && !rest.empty() ? FindVariable(EngineName(rest).upper()) : 0;
    // Only a plain value may name a variable; after a "{...}" or "[op]" prefix the value must be a
    // number or a scalar.
    if (spec.type != kScenarioFix || v <= 1)
      return Fail(message, 40, "Cannot identify RHS value in scenario spec.");
    spec.type = kScenarioReplace;
    spec.replacement = v;
    spec.value = 1.0e6;
    return 0;
  }
  // The divisor is checked here, once, because Changed divides without a test. A scalar has
  // already been turned into its value by now.
  if (spec.type == kScenarioDivide && std::fabs(spec.value) <= 1.0e-6)
    return Fail(message, 41, "Transformation asks for divide by zero.");
  return 0;
}

// Whether the value at p starts with "[PLOT]".
bool PlotValueAt(int p) {
  // Case is ignored. The cast is needed because toupper is undefined for negative character
  // values.
  static constexpr std::string_view kPlot = "[PLOT]";
  for (std::size_t i = 0; i < kPlot.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(CommandBuffer[p + static_cast<int>(i)])) !=
        kPlot[i])
      return false;
  return true;
}

// A range lo:step:hi written with colons; false when text is not one.
bool ColonRange(const std::string& text, double& lo, double& step, double& hi) {
  // Exactly two colons are required, and the step stands in the middle: "10:5:50" runs from 10 to
  // 50 by 5.
  const std::size_t a = text.find(':');
  const std::size_t b = a == std::string::npos ? a : text.find(':', a + 1);
  if (b == std::string::npos || text.find(':', b + 1) != std::string::npos) return false;
  return NumberOrScalar(TrimmedText(text.substr(0, a)), lo) &&
         NumberOrScalar(TrimmedText(text.substr(a + 1, b - a - 1)), step) &&
         NumberOrScalar(TrimmedText(text.substr(b + 1)), hi);
}

// The value list of a [PLOT] specification from `from` to the terminator at `stop`.
int ReadPlotValues(int from, int stop, std::vector<double>& out, std::string& message) {
  // The colon form is tried first and other texts go to the general value parser. That parser may
  // also report a range, so both routes meet in the expansion below, while plain lists are checked
  // and sorted at the end.
  constexpr double kRangeTolerance = 1.0e-4;
  constexpr double kSmallestStep = 1.0e-5;
  out.clear();
  double range[3] = {0.0, 0.0, 0.0};
  bool is_range = ColonRange(Text(from, stop - 1), range[0], range[1], range[2]);
  if (!is_range) {
    // The list is read up to a ";", put in place of the terminator while it is read.
    const char terminator = CommandBuffer[stop];
    CommandBuffer[stop] = ';';
    DynamicTable<double> values;
    int count = 0, status = -7;
    ParseValueSpec(from, values, count, status);
    // The terminator is put back before the status is looked at, so an error return leaves the
    // command text as it was; the caller reads this character again.
    CommandBuffer[stop] = terminator;
    if (status != 0 || count < 1) return Fail(message, 41, "Problem reading [PLOT]list scenario");
    // The parsed values start at index 1. The size test must come before values[4] is read, since
    // that entry marks three numbers as a range rather than a list.
    is_range = count == 3 && static_cast<int>(values.size()) > 4 &&
               std::fabs(values[4] - kValueSpecTripleMark) < kRangeTolerance;
    if (is_range) {
      for (int i = 0; i < 3; ++i) range[i] = values[static_cast<std::size_t>(i) + 1];
    } else {
      for (int i = 1; i <= count; ++i) out.push_back(values[static_cast<std::size_t>(i)]);
    }
  }
  if (is_range) {
    // The step divides the range just below, so one near zero is refused. As an example of the
    // cap, 0:1:100 would give 101 values, so its step becomes 5.
    if (std::fabs(range[1]) <= kSmallestStep)
      return Fail(message, 41, "Problem reading [PLOT]list scenario");
    // A step that would give more than 25 values becomes a twentieth of the range.
    if ((range[2] - range[0]) / range[1] + 1.0 > kMaxPlotValues)
      range[1] = (range[2] - range[0]) * 0.05;
    // The expansion writes through a raw pointer, so the vector is given its full length first and
    // cut to the count afterwards.
    out.assign(kMaxPlotValues, 0.0);
    int count = 0, status = 0;
    ExpandRangeSpec(range, out.data(), kMaxPlotValues, count, status);
    out.resize(static_cast<std::size_t>(status == 0 ? count : 0));
    if (status != 0) return Fail(message, 41, "Problem reading [PLOT]list scenario");
    return 0;
  }
  if (static_cast<int>(out.size()) > kMaxPlotValues)
    return Fail(message, 42, "PLOT specification must be <= 25 values.");
  std::sort(out.begin(), out.end());
  // After sorting, last <= first means that all the values are equal. A list thus needs four
  // values that are not all the same, though some may repeat.
  if (out.size() < 4 || out.back() <= out.front())
    return Fail(message, 41, "Problem reading [PLOT]list scenario");
  return 0;
}

// The arithmetic of the types on one value.
double Changed(const ScenarioSpecification& spec, double x, int row) {
  // The old value x matters only to the four arithmetic types. The default returns the given
  // value, which covers both fixed types and the new value of a base-and-value change.
  switch (spec.type) {
    case kScenarioAdd:
      return x + spec.value;
    case kScenarioScale:
      return x * spec.value;
    case kScenarioReduce:
      return x - spec.value;
    case kScenarioDivide:
      return x / spec.value;
    case kScenarioReplace:
      // Variable numbers start at 1 and data columns at 0, hence the subtraction.
      return FetchDataCell(row, spec.replacement - 1);
    default:
      return spec.value;
  }
}

}  // namespace

// Reads one scenario, such as ":COST(CAR)=[*]1.25/TIME=10&", from the separator at colon.
// Specifications are split by "/", and the return is 0 or an error number with its text in
// message.
int ReadChoiceScenario(const ChoiceSetTablesRecord& t, int colon, ChoiceScenario& out,
                       std::string& message) {
  out = ChoiceScenario();
  message.clear();
  // An "&" is accepted as the start too, because out.next points at the "&" that ended the
  // previous scenario and can be passed straight back in.
  if (colon <= 0 || (CommandBuffer[colon] != ':' && CommandBuffer[colon] != '&'))
    return Fail(message, 34, "Specification error. Scenario must begin with a colon.");
  const int end = CommandEnd(colon);
  int at = colon;
  while (true) {
    // at is the separator before the attribute name: the opening mark for the first specification,
    // a "/" for later ones.
    int eq = at + 1;
    while (eq < end && CommandBuffer[eq] != '=') ++eq;
    if (eq >= end) return Fail(message, 35, "Expected to find Scenario: specification = value)");
    if (static_cast<int>(out.specs.size()) >= kMaxScenarioSpecifications)
      return Fail(message, 42, "A scenario may have at most 20 specifications.");
    ScenarioSpecification spec;
    int name_end = eq - 1;
    while (name_end > at && CommandBuffer[name_end] == ' ') --name_end;
    // A ")" just before the "=" means a list of alternatives, which is then traced back to its
    // "("; without one the whole text is the attribute name.
    if (CommandBuffer[name_end] == ')') {
      int open = name_end - 1;
      while (open > at && CommandBuffer[open] != '(') --open;
      if (open <= at) return Fail(message, 36, "Unbalanced parentheses in scenario specified.");
      if (!ReadAlternatives(t, open, name_end, spec.alternatives))
        return Fail(message, 37, "Choice in scenario: attr() is not in model");
      name_end = open - 1;
    }
    const std::string name = Text(at + 1, name_end);
    spec.attribute = name.empty() || name.size() > 8 ? 0 : FindVariable(EngineName(name).upper());
    if (spec.attribute <= 0)
      return Fail(message, 38, "Cannot identify attribute specified in scenario.");
    // An empty list can only mean that no parentheses were given, as ReadAlternatives refuses an
    // empty pair; the change then applies to all alternatives.
    if (spec.alternatives.empty())
      for (int a = 1; a <= t.nalt; ++a) spec.alternatives.push_back(a);
    int stop = eq + 1;
    while (stop < end && CommandBuffer[stop] == ' ') ++stop;
    // The operator of [/] is no terminator.
    if (CommandBuffer[stop] == '[' && CommandBuffer[stop + 2] == ']') stop += 3;
    // A "/" ends the value here, so a quotient such as 1/2 cannot be written as a value.
    while (stop <= end && stop < eq + kValueWindow &&
           std::string_view("/;$&").find(CommandBuffer[stop]) == std::string_view::npos)
      ++stop;
    if (stop > end || stop >= eq + kValueWindow)
      return Fail(message, 39, "Value after = in scenario spec is > 100 characters.");
    int value = eq + 1;
    while (value < stop && CommandBuffer[value] == ' ') ++value;
    // The plot mark is tested first, since ReadValue knows nothing of it. The values start 6
    // characters on, after "[PLOT]".
    if (PlotValueAt(value)) {
      if (out.plot != 0) return Fail(message, 40, "Scenario can only specify one [PLOT]");
      const int read = ReadPlotValues(value + 6, stop, spec.plot_values, message);
      if (read != 0) return read;
      spec.type = kScenarioPlot;
      spec.value = 1.0e10;
      // The position is counted from 1, so 0 can mean that there is no plot; the specification
      // itself is added just below.
      out.plot = static_cast<int>(out.specs.size()) + 1;
    } else if (const int read = ReadValue(Text(eq + 1, stop - 1), spec, message); read != 0) {
      return read;
    }
    out.specs.push_back(spec);
    const char terminator = stop < end ? CommandBuffer[stop] : '$';
    if (terminator == '/') {
      at = stop;
      continue;
    }
    // After "&" another scenario follows and next gives its starting mark; any other terminator
    // ends the reading with next = 0.
    out.more = terminator == '&';
    out.next = out.more ? stop : 0;
    return 0;
  }
}

namespace {

// Cell x of coefficient k in alternative a (data row `row`) as spec changes it.
void ChangeCell(const ChoiceModelParameterLayoutRecord& L, const ScenarioSpecification& spec,
                int code, int row, bool arc_base, double& x) {
  // An attribute can stand in a cell directly, under a Box-Cox code, as a logarithm or within a
  // sum, and each needs its own change. The first two hold the plain value, so the change applies
  // to them as it is.
  if (code == spec.attribute || code == spec.attribute + kBoxCoxTermBase) {
    x = arc_base ? spec.base_value : Changed(spec, x, row);
    return;
  }
  if (arc_base) return;
  // A negative code marks a logarithm, so the change is made on the original scale. With x = log
  // 20, scaling by 1.25 gives log 25; subtracting 30 would give -10, which has no logarithm, so x
  // stays.
  if (code == -spec.attribute) {
    const double changed = Changed(spec, std::exp(x), row);
    if (changed > 0.0) x = std::log(changed);
    return;
  }
  // A sum is altered only by types numbered up to kScenarioDivide, so the order of the type
  // constants matters here as well.
  if (code < kTermSetBase || spec.type > kScenarioDivide) return;
  // A sum of terms: the member's old value out, its new value in.
  std::vector<int> terms;
  L.Terms(code, terms);
  for (int t : terms) {
    if (t != spec.attribute) continue;
    // Only the member's difference is added, as the other terms are not known from x alone. In a
    // sum 20 + 5 = 25, scaling the 20 by 1.25 adds 5 and gives 30.
    const double old = FetchDataCell(row, t - 1);
    x += Changed(spec, old, row) - old;
  }
}

}  // namespace

namespace {

// The data cells a scenario changed for the situation in hand, old values, undone in reverse.
struct ChangedCell {
  // var is the data column counted from 0, one less than the variable number.
  int row, var;
  double old;
};
// Holds the changes of one situation at a time, shared by ChangeScenarioCells and
// RestoreChoiceScenarioCells.
std::vector<ChangedCell> changed_cells;

}  // namespace

// The reverse order matters when two specifications change one cell: for 10 to 12 to 24 the
// records are 10 and 12, and undoing the last first ends at 10. The list is then emptied, so a
// second call does nothing.
void RestoreChoiceScenarioCells() {
  for (auto c = changed_cells.rbegin(); c != changed_cells.rend(); ++c)
    StoreDataCell(c->row, c->var, c->old);
  changed_cells.clear();
}

namespace {

// Utilities that read the data rows themselves see the scenario in the data cells of the
// situation's rows; RestoreChoiceScenarioCells puts the data back.
void ChangeScenarioCells(const ChoiceSetTablesRecord& t, const ChoiceScenario& scenario,
                         const ChoiceSituationDataRecord& s, bool arc_base) {
  // Undoing the earlier changes first keeps them from piling up over situations or passes. After
  // the last situation the caller must restore the cells itself, or the sample stays changed.
  RestoreChoiceScenarioCells();
  for (const ScenarioSpecification& spec : scenario.specs) {
    if (arc_base && spec.type != kScenarioBaseAndValue) continue;
    for (int a : spec.alternatives) {
      const int p = t.position_of[At(a)];
      // Alternatives without a tree position or not present in this situation are skipped. present
      // goes by tree position, row_number by alternative.
      if (p < 1 || s.present[At(p)] == 0) continue;
      const int row = s.row_number[At(a)], var = spec.attribute - 1;
      // The cell is read after any earlier specification has written to it, so several changes to
      // one attribute build on each other in the order given.
      const double old = FetchDataCell(row, var);
      changed_cells.push_back({row, var, old});
      StoreDataCell(row, var, arc_base ? spec.base_value : Changed(spec, old, row));
    }
  }
}

}  // namespace

void ApplyChoiceScenario(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                         const ChoiceScenario& scenario, ChoiceSituationDataRecord& s,
                         bool arc_base) {
  // Nonlinear utilities get the scenario through the data cells, and s itself is left alone.
  // Otherwise only the assembled attributes in s change and the data are not touched.
  if (NonlinearUtilitiesInForce(L.form)) {
    ChangeScenarioCells(t, scenario, s, arc_base);
    return;
  }
  for (const ScenarioSpecification& spec : scenario.specs) {
    // The arc-base pass sets attributes to their "{...}" base value, so specifications without one
    // have no part in it.
    if (arc_base && spec.type != kScenarioBaseAndValue) continue;
    for (int a : spec.alternatives) {
      const int p = t.position_of[At(a)];
      if (p < 1 || s.present[At(p)] == 0) continue;
      // Every coefficient is looked at, because one attribute may enter the utility several times,
      // for instance plainly and as a logarithm.
      for (int k = 1; k <= L.nb; ++k)
        ChangeCell(L, spec, L.Usage(a, k), s.row_number[At(a)], arc_base, s.Attribute(p, k));
    }
  }
}

// Gives the scenario for plot value s, counted from 0: with values 10, 20, 30, 40 and s = 2 the
// plotted attribute is fixed at 30. The original is left unchanged, and without a plot the result
// is a plain copy.
ChoiceScenario PlotStep(const ChoiceScenario& scenario, int s) {
  ChoiceScenario step = scenario;
  if (scenario.plot > 0) {
    ScenarioSpecification& spec = step.specs[static_cast<std::size_t>(scenario.plot - 1)];
    spec.type = kScenarioFix;
    spec.value = spec.plot_values[static_cast<std::size_t>(s)];
  }
  return step;
}

// Each text is 19 characters wide, trailing blanks included, so new ones should keep that width. A
// base of 0.5 gives "Chg base   0.500 to".
std::string ScenarioChangeText(const ScenarioSpecification& spec) {
  switch (spec.type) {
    case kScenarioPlot:
      return "Plot probabilities ";
    case kScenarioAdd:
      return "Add value to base  ";
    case kScenarioScale:
      return "Scale base by value";
    case kScenarioReduce:
      return "Reduce base by val.";
    case kScenarioDivide:
      return "Divide base by val.";
    case kScenarioBaseAndValue:
      return recio::FormatLine("('Chg base',F8.3,' to')", {spec.base_value});
    case kScenarioReplace: {
      EngineName name;
      GetVariableName(spec.replacement, name);
      return recio::FormatLine("('Replace w/ ',A8)", {std::string(name.padded())});
    }
    default:
      return "Fix base at new vlu";
  }
}

}  // namespace tbk
