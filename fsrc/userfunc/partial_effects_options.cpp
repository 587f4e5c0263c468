// PARTIALS and SIMULATE, options stage: the command's words, the fixed settings, the categories
// and the specification of the effects.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace partial_effects_internal;

namespace {

// The level starts from the shared optimizer settings. A ;LEV value counts only from 0.1 to 0.99,
// so 95 typed as a percentage is ignored, and an accepted one is also written back to those
// settings.
void ReadConfidenceLevel(Options& o) {
  double level = OptimizerSettings.confidence_level;
  std::string text;
  if (Option("LEV", &text)) {
    double v = 0.0;
    if (ReadNumber(text, v) && v >= 0.1 && v <= 0.99) {
      // Cuts the level to two decimals, so 0.956 gives 0.95. The 1e-9 keeps a product that falls
      // just below a whole number from losing a hundredth. The clamp then lifts anything under
      // 0.80, so 0.5 is taken as 0.80.
      v = std::trunc(v * 100.0 + 1e-9) / 100.0;
      level = std::clamp(v, 0.80, 0.99);
      OptimizerSettings.confidence_level = level;
    }
  }
  // The added 0.005 makes the cut to a whole number round: 0.95 gives 95.5 and so 95.
  o.percent = static_cast<int>((level + 0.005) * 100.0);
  // Two-sided limits leave half of the rest in each tail: level 0.95 asks for the 0.975 point,
  // about 1.96.
  o.z = InverseNormalCdfNewtonEntry((1.0 + level) / 2.0);
}

}  // namespace

namespace partial_effects_internal {

// The entry checks and switches. false when the command ends.
bool ReadOptions(Options& o, const UserFunctionOptionsRecord& keys) {
  o.simulate = keys.simulate != 0;
  o.means = Option("MEA");
  o.kr = Option("K&R");
  std::string text;
  // ;PTS is tried first, and ;DRA is looked at only without it. A value below 1 or one that cannot
  // be read keeps the default of 250 draws.
  if (Option("PTS", &text) || Option("DRA", &text)) {
    double v = 0.0;
    if (ReadNumber(text, v) && v >= 1.0) o.draws = static_cast<int>(v);
  }
  // With both words given ;DET wins. ComputeRow only asks whether adjust is nonzero, and then adds
  // the sampling variance to the delta-method variance.
  if (Option("DET")) o.adjust = 2;
  if (o.adjust == 0 && Option("ADJ")) o.adjust = 1;
  o.list = Option("LIS");
  // Saving has a different word in each command: ;SAV for PARTIALS, and ;KEE with a variable name
  // for SIMULATE.
  o.save = !o.simulate && Option("SAV");
  if (o.simulate && Option("KEE", &text)) {
    o.save = true;
    const std::string name = TrimmedText(text);
    int conflict = 0, err = 0;
    // The name is cut to 8 characters only so that it can be built. A longer, empty or invalid
    // name is not used, and the results then go to FUNCTION.
    EngineName n(name.substr(0, std::min<std::size_t>(name.size(), 8)));
    if (!name.empty() && name.size() <= 8) CheckNameValidity(n, kVariableKind, conflict, err);
    o.keep = !name.empty() && name.size() <= 8 && err == 0 ? n.upper().str() : "FUNCTION";
  }
  o.quantiles = o.simulate && Option("QUA");
  if (Option("PLO", &text)) {
    std::string whole;
    FindUserFunctionSubcommandText("PLO", whole);
    // "(C)" has to be tested before "(C", which would match it as well.
    o.plot = whole.find("(C)") != std::string::npos  ? 3
             : whole.find("(C") != std::string::npos ? 2
                                                     : 1;
  }
  o.transition = Option("TRA");
  o.summary = Option("SUM");
  o.did = o.simulate && Option("DID");
  if (Option("WTS", &text)) {
    const int v = FindVariable(EngineName(TrimmedText(text)));
    // Any result of 1 or less keeps the default weight variable 1.
    if (v > 1) o.weight = v;
  }
  // At the means SumRow makes a single visit with weight 1.0, so a ;WTS variable is dropped here.
  // This has to come after ;WTS is read.
  if (o.means) o.weight = 1;
  ReadConfidenceLevel(o);
  const bool outcome_all = Option("OUT", &text) && TrimmedText(text) == "*";
  // A transition matrix excludes these forms. Each test overwrites the code before it, so with
  // several conflicts the last one is reported: ;K&R together with ;List gives 217, not 214.
  if (o.transition) {
    int code = 0;
    if (o.simulate) code = 212;
    if (o.plot != 0) code = 211;
    if (o.save || Option("KEE")) code = 213;
    if (o.kr) code = 214;
    if (Option("DID")) code = 215;
    if (outcome_all) code = 216;
    if (o.list) code = 217;
    if (Option("QUA")) code = 218;
    if (code != 0) return SpecError(code);
  }
  // ComputeRow takes the Krinsky-Robb standard error from the spread of the simulated averages, so
  // there is no delta-method variance for an adjustment to add to.
  if (o.kr) {
    o.adjust = 0;
    o.quantiles = false;
  }
  o.outcome_word = keys.outcome;
  if (Option("ATE") || Option("ATT")) {
    // The treatment effects of the stored recursive bivariate probit and of the probit with an
    // endogenous treatment, linear or probit; ;ATET averages over the treated.
    const PartialsModelSetupRecord& s = PartialsModelSetup;
    const FittedFunction f = s.fitted_function();
    if (Option("FUN") || (f != FittedFunction::kRecursiveBivariateProbit &&
                          f != FittedFunction::kRecursiveBivariateOrderedProbit &&
                          f != FittedFunction::kTreatmentEffectsProbit &&
                          f != FittedFunction::kTreatmentEffectsLinear))
      return NotAvailableForm("PARTIALS;ATET or ;ATE for this model");
    std::string key;
    FindUserFunctionSubcommandText("ATE", key);
    // The treated form can be asked for in three ways: by ;ATT, by a text under ATE that begins
    // with ATET, or by a switch that is already set. The switch must be read here, because the
    // lines below overwrite it.
    const bool treated = Option("ATT") || TrimmedText(key).starts_with("ATET") ||
                         TrimmedText(key).starts_with("atet") ||
                         ModelCommandSwitches.Word(kAtetSwitch) != 0;
    o.treatment = treated ? 2 : 1;
    // Exactly one of the two switches is left on, whichever way the form was asked for.
    ModelCommandSwitches.Word(kAtetSwitch) = treated ? 1 : 0;
    ModelCommandSwitches.Word(kAteSwitch) = treated ? 0 : 1;
    // The treatment: y1 of the recursive bivariate probit, y2 of the recursive bivariate
    // ordered probit.
    if (treated) o.treated = f == FittedFunction::kRecursiveBivariateOrderedProbit ? s.y2 : s.y1;
  }
  return true;
}

// ;List and ;Crosstab after a stored ordered model hand the command to the ordered family's
// listing of predictions and cross tabulations (with the set-up's outcome count, thresholds
// and coefficients). true when the command ends here.
bool ListOrderedModel(const State& st) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const bool crosstab = Option("CRO");
  const bool ordered = !st.m.user_function && IsOrderedModel(s.fitted_function());
  // For a model that is not ordered ;Crosstab ends the command with a message, while ;List alone
  // returns false, so that the command goes on and the observations are listed as they are
  // visited.
  if (!ordered) {
    if (crosstab) NotAvailableForm("PARTIALS;Crosstab for this model");
    return crosstab;
  }
  if (!st.o.list && !crosstab) return false;
  // The listing has no variance function, and grouped shares have no outcome variable.
  if (s.K2 > 0 || s.y1 <= 1 || PredictionHooks.list_ordered_predictions == nullptr) {
    NotAvailableForm("PARTIALS;List or ;Crosstab for this ordered model");
    return true;
  }
  // The listing reads its switch from the shared words. It is set to 0 for ;Crosstab alone, and
  // the former value returns when this function ends.
  const RestoreOnExit list(ModelCommandSwitches.Word(kListSwitch), st.o.list ? 1 : 0);
  PredictionHooks.list_ordered_predictions(s.y1, s.codes.base(), s.K1, s.b.data(),
                                           s.b.data() + s.K1, s.type, s.second_counts[1] + 1);
  return true;
}

}  // namespace partial_effects_internal

namespace {

// The label field is 17 characters wide. The sample labels, the "change by" label and the blank
// one all have that length, which keeps the values in one column.
void WriteSettingLine(const std::string& name, std::string_view label, double value) {
  WriteOutputFormat("(A8,A3,A17,1X,F11.4)", {name, std::string(" = "), std::string(label), value});
}

}  // namespace

namespace partial_effects_internal {

// ;Set: name = value, ... (the messages call it ;Fix:). false after an error.
bool ReadFixedSettings(State& st) {
  std::string text;
  if (!Option("SET", &text)) return true;
  std::size_t from = 0;
  bool first = true;
  // The loop stops when the text is used up, so a comma at the end adds no empty item: "X=1," is
  // one setting.
  while (from < text.size()) {
    std::size_t end = std::min(text.find(',', from), text.size());
    std::string item = text.substr(from, end - from);
    // A value a(b)c holds no comma; a name = value item always holds "=".
    const std::size_t eq = item.find('=');
    // Up to 10 characters may stand before "=", which leaves room for an 8-character name, an
    // operator and a blank. The name itself is held to 8 below.
    if (eq == std::string::npos || eq > 10) return SpecError(210);
    std::string name = item.substr(0, eq);
    int op = 0;
    // The operator must stand directly before "=", since this test comes before the blanks are
    // trimmed: "X*=2" multiplies X by 2. Changes compare the function before and after, which is
    // done for SIMULATE only.
    if (!name.empty() && (name.back() == '*' || name.back() == '+' || name.back() == '-')) {
      op = name.back() == '*' ? 1 : name.back() == '+' ? 2 : 3;
      name.pop_back();
      if (!st.o.simulate) return SpecError(228);
    }
    name = TrimmedText(name);
    const int v = name.size() <= 8 ? FindVariable(EngineName(name)) : 0;
    if (v < 1) return SpecError(206);
    if (static_cast<int>(st.settings.size()) >= kFixedSettingLimit)
      return RefuseWithText(kSpecErrorCode, "At most 250 fixed settings in ;Set:.");
    const std::string value_text = TrimmedText(item.substr(eq + 1));
    double value = 0.0;
    std::string_view label = "                 ";
    // The three words take the value from the sample statistics in the state, which must therefore
    // be filled before this function is called.
    if (value_text == "MEAN") {
      value = st.mean[Z(v)];
      label = "sample mean     =";
    } else if (value_text == "MIN") {
      value = st.minimum[Z(v)];
      label = "sample minimum  =";
    } else if (value_text == "MAX") {
      value = st.maximum[Z(v)];
      label = "sample maximum  =";
    } else if (!value_text.empty() && value_text[0] == 'M') {
      // Any other word that begins with M is refused here and never tried as a number.
      return SpecError(207);
    } else if (!ReadNumber(value_text, value)) {
      return SpecError(207);
    }
    // The heading waits for the first valid setting, so an error in the first item leaves no
    // heading without lines.
    if (first) {
      WriteOutputLine(kDashes69);
      WriteOutputLine("Simulation and partial effects are computed with fixed settings");
      first = false;
    }
    std::string change_label(label);
    if (op != 0)
      change_label =
          recio::FormatLine("('change by ',A1,'     =')", {std::string(1, op == 1   ? '*'
                                                                          : op == 2 ? '+'
                                                                                    : '-')});
    WriteSettingLine(VariableText(v), change_label, value);
    // The order is kept and matters. ApplySettings applies the plain settings, where a later one
    // for the same variable wins, and EvaluateHere then applies the changes on top. With X=2,X*=3
    // the result is the function at X = 6 minus the function at X = 2.
    st.settings.push_back({v, value, op});
    if (op != 0) st.changes = true;
    from = end + 1;
  }
  if (st.changes)
    WriteOutputLine("Simulation is computed with fixed settings and discrete changes");
  if (!first) WriteOutputLine(kDashes69);
  return true;
}

// The value category k stands for (YEAR: the year).
int CategoryValue(const Category& c, int k) {
  // A stored year of 80 is shown as 1921 + 80 = 2001.
  return c.values[Z(k)] + (c.year ? kYearBase : 0);
}

}  // namespace partial_effects_internal

namespace {

void WriteCategoryBox(const Category& c) {
  const ExpandList& l = ExpandListTable.list[At(c.lists.front())];
  const int n = c.Count();
  // At least 1, so that the fractions of an empty sample are 0 and not a division by zero.
  const double all = std::max(1, c.observations);
  WriteOutputFormat("('Simulation and partial effects based on ','categorical variable ',A8)",
                    {c.name});
  WriteOutputLine("Results computed by setting all observations to category value and");
  WriteOutputLine("comparing to base value.");
  WriteOutputLine("Sample proportions apply to full sample before @ settings in command");
  WriteOutputLine(kDashes69);
  WriteOutputLine("Category Dummy  Sample | Fraction  Category");
  auto row = [](std::string_view label, int value, int count, double fraction,
                const EngineName& dummy) {
    WriteOutputFormat("(A10,I4,I8,F10.5,1X,2X,A8)",
                      {std::string(label), value, count, fraction, std::string(dummy.padded())});
  };
  // The base comes first in values and counts, but its dummy is the last in the list, at n + 1.
  row("Base value", CategoryValue(c, 0), c.counts[0], c.counts[0] / all, l.name[At(n + 1)]);
  for (int i = 1; i <= n; ++i)
    row("          ", CategoryValue(c, i), c.counts[Z(i)], c.counts[Z(i)] / all, l.name[At(i)]);
  if (c.missing > 0) row("Missing   ", kMissingCategory, c.missing, c.missing / all, EngineName());
  if (c.interacting.empty()) return;
  WriteOutputLine("Results include interactions of category variable with");
  const int shown = std::min<int>(kInteractingShown, static_cast<int>(c.interacting.size()));
  // Six names go on a line, and at most 12 are shown however many interactions there are.
  for (int i = 0; i < shown; i += 6) {
    std::string line;
    for (int k = i; k < std::min(shown, i + 6); ++k)
      line += " " + VariableText(c.interacting[Z(k)]);
    WriteOutputLine(line);
  }
}

// #name: the categorical variable among the lists the model expanded, found by the stem of its
// plain dummies (its first five characters and "=xx"), else of its first multiplied list
// ("<|>"); every list of that variable takes part. Counts the sample's categories (a negative
// or missing value is missing; a value no dummy stands for counts as the base) and writes the
// table of categories. false after an error.
bool ReadCategory(State& st, std::string_view text, EffectItem& effect) {
  std::string five = TrimmedText(text).substr(0, 5);
  // The stem holds the name padded to five characters, so a shorter name needs its blanks before
  // the mark: ED is looked up as "ED   =xx".
  five.resize(5, ' ');
  const ExpandListTableRecord& t = ExpandListTable;
  // All lists are searched for the plain mark before the multiplied one is tried, and the first
  // match stays because the inner loop runs only while found is 0.
  int found = 0;
  for (const char* mark : {"=xx", "<|>"})
    for (int k = 1; k <= t.count && found == 0; ++k)
      if (t.list[At(k)].stem.upper() == EngineName(five + mark).upper()) found = k;
  if (found == 0) return SpecError(227);
  const ExpandList& f = t.list[At(found)];
  Category c;
  c.variable = f.variable;
  c.name = VariableText(f.variable);
  c.year = EngineName(TrimmedText(c.name)).upper() == EngineName("YEAR");
  // Entry 0 is the base, so the loop takes one value more than there are model dummies, and
  // Count() gives back the number of dummies.
  for (int j = 0; j <= f.model_dummies; ++j) c.values.push_back(f.value[Z(j)]);
  // The list found first stays at the front: the table of categories takes its dummy names from
  // there.
  c.lists.push_back(found);
  for (int k = 1; k <= t.count; ++k)
    if (k != found && t.list[At(k)].variable == f.variable) c.lists.push_back(k);
  // The dummies must still be the variables the model command made.
  for (int k : c.lists) {
    const ExpandList& l = t.list[At(k)];
    // The upper bound takes in the base dummy at model_dummies + 1, since SetCategory writes to
    // that variable too.
    for (int j = 1; j <= l.model_dummies + 1; ++j)
      if (FindVariable(l.name[At(j)]) != l.dummy[At(j)]) return SpecError(227);
    if (l.multiplier != 1) c.interacting.push_back(l.multiplier);
  }
  if (c.Count() < 1) return SpecError(227);
  // The stored model must hold the dummies in its list (a ;Function= names them itself).
  if (!st.m.user_function) {
    const PartialsModelSetupRecord& s = PartialsModelSetup;
    bool used = false;
    // One dummy of any of the lists among the model's codes is enough. The base dummy is not
    // looked for.
    for (int k : c.lists) {
      const ExpandList& l = t.list[At(k)];
      for (int j = 1; j <= l.model_dummies; ++j)
        for (int i = 1; i <= s.code_count; ++i) used = used || s.codes[At(i)] == l.dummy[At(j)];
    }
    if (!used) return SpecError(227);
  }
  c.counts.assign(c.values.size(), 0);
  // The counts are unweighted and cover each observation of the walk, including those with no
  // positive weight.
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    ++c.observations;
    const double v = X(c.variable);
    if (IsMissingValue(v) || v < 0.0) {
      ++c.missing;
      return;
    }
    // The 0.1 protects the cut to a whole number from a value stored slightly too low: 2.9999999
    // counts as 3. For YEAR, 2001 becomes 80, the form held in the lists.
    const int value = static_cast<int>(v + 0.1) - (c.year ? kYearBase : 0);
    std::size_t at = 0;
    for (std::size_t i = 1; i < c.values.size(); ++i)
      if (c.values[i] == value) at = i;
    ++c.counts[at];
  });
  WriteCategoryBox(c);
  // The index is taken before the push, so it is the place the new category is about to get.
  effect.category = static_cast<int>(st.categories.size());
  st.categories.push_back(std::move(c));
  return true;
}

}  // namespace

namespace partial_effects_internal {

// Category row k (0 the base) in every list of the categorical variable: the dummy of the
// category's value takes 1 (times the interacting variable), all others 0.
void SetCategory(const Category& c, int k) {
  // The category is matched by its value in each list and not by its position, so the lists need
  // not hold their dummies in the same order.
  const int value = c.values[Z(k)];
  for (int index : c.lists) {
    const ExpandList& l = ExpandListTable.list[At(index)];
    const int n = l.model_dummies;
    // Starts at the base dummy and stays there when no other dummy has the value. With base 1 and
    // categories 2 and 3, k = 2 has value 3 and picks dummy 2, while k = 0 has value 1 and picks
    // dummy 3, the base.
    int target = n + 1;
    for (int j = 1; j <= n; ++j)
      if (l.value[Z(j)] == value) target = j;
    for (int j = 1; j <= n + 1; ++j) X(l.dummy[At(j)]) = 0.0;
    // The interacting variable is read as it stands now, so fixed settings and W must be applied
    // before this call, as ApplySettings does. The callers rebuild the observation's terms
    // afterwards.
    X(l.dummy[At(target)]) = l.multiplier == 1 ? 1.0 : X(l.multiplier);
  }
}

// One specification (the text between ;Effects: or ;Scenario: and "/", ";" or "$").
bool ParseSpec(State& st, const std::string& text, EffectItem& effect,
               std::vector<EffectItem>& members) {
  const Options& o = st.o;
  // A mark that is absent has the largest possible position, so the comparisons and minimums below
  // treat it as lying beyond the end of the text.
  std::size_t bar = text.find('|'), amp = text.find('&'), at = text.find('@');
  const std::size_t first = std::min({bar, amp, at, text.size()});
  std::string var = TrimmedText(text.substr(0, first));
  if (o.transition) {
    if (bar != std::string::npos || amp != std::string::npos || at != std::string::npos)
      return SpecError(219);
    if (!var.empty() && std::string_view("[<{(").find(var[0]) != std::string_view::npos)
      return SpecError(220);
    const int list = var.size() <= 8 ? FindNamelist(EngineName(var)) : 0;
    if (list == 0) return SpecError(221);
    const int n = NamelistTable.size[At(list)];
    if (n > kTransitionGroupLimit) return SpecError(222);
    for (int i = 1; i <= n; ++i) effect.transition.push_back(NamelistTable.member[At(list)][At(i)]);
    effect.list_name = var;
    effect.list_name.resize(8, ' ');
    // The groups are held in effect itself, and members stays empty.
    return true;
  }
  const bool categorical = !var.empty() && var[0] == '#';
  // @ D: the subsample variable and its values.
  if (at != std::string::npos) {
    std::string part = text.substr(at + 1, std::min({bar, amp, text.size()}) - at - 1);
    if (bar < at) part = text.substr(at + 1);
    const std::size_t eq = part.find('=');
    const std::string dname = TrimmedText(part.substr(0, eq));
    effect.d = dname.size() <= 8 ? FindVariable(EngineName(dname)) : 0;
    if (effect.d <= 1) return SpecError(203);
    std::vector<double> values;
    if (eq != std::string::npos) {
      if (!ReadNumbers(part.substr(eq + 1), values) ||
          static_cast<int>(values.size()) > kSubsampleValueLimit)
        return SpecError(204);
    } else {
      // Without "=" the subsamples are the distinct values found in the sample, missing ones left
      // out. The limit of 10 applies to them as well.
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double v = X(effect.d);
        if (IsMissingValue(v)) return;
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
      });
      if (static_cast<int>(values.size()) > kSubsampleValueLimit) return SpecError(204);
    }
    for (double v : values) {
      // InSubsample compares whole numbers after a cut, so a negative or fractional value could
      // not be matched properly.
      if (v < 0.0 || v != std::floor(v)) return SpecError(205);
      effect.d_values.push_back(static_cast<int>(v));
    }
    std::sort(effect.d_values.begin(), effect.d_values.end());
  }
  // | W = values, or W(labels) = values.
  if (bar != std::string::npos) {
    // The part ends at the nearest mark that follows the bar, and marks before it are ignored:
    // "X|W=0,1@D=1" gives "W=0,1".
    const std::size_t end =
        std::min({amp > bar ? amp : text.size(), at > bar ? at : text.size(), text.size()});
    const std::string part = text.substr(bar + 1, end - bar - 1);
    const std::size_t eq = part.find('=');
    // The "=" may stand no further than position 8, or 68 when labels in parentheses come before
    // it.
    if (eq == std::string::npos || eq > 8 + (part.find('(') != std::string::npos ? 60 : 0))
      return SpecError(192);
    std::string wname = TrimmedText(part.substr(0, eq));
    const std::size_t open = wname.find('(');
    if (open != std::string::npos) {
      const std::size_t close = wname.find(')', open);
      std::string labels = wname.substr(open + 1, close - open - 1);
      std::size_t from = 0;
      // The comparison includes the end of the text, so a comma at the end gives a last, empty
      // label.
      while (from <= labels.size()) {
        const std::size_t comma = std::min(labels.find(',', from), labels.size());
        effect.w_labels.push_back(TrimmedText(labels.substr(from, comma - from)));
        from = comma + 1;
      }
      wname = TrimmedText(wname.substr(0, open));
    }
    effect.w = wname.size() <= 8 ? FindVariable(EngineName(wname)) : 0;
    if (effect.w <= 1) return SpecError(193);
    if (!ReadNumbers(part.substr(eq + 1), effect.w_values) ||
        static_cast<int>(effect.w_values.size()) > kWValueLimit)
      return SpecError(194);
  }
  // & Z = L(D)U.
  if (amp != std::string::npos) {
    const std::size_t end =
        std::min({bar > amp ? bar : text.size(), at > amp ? at : text.size(), text.size()});
    const std::string part = text.substr(amp + 1, end - amp - 1);
    const std::size_t eq = part.find('=');
    const std::string zname = TrimmedText(part.substr(0, std::min(eq, part.size())));
    // Without "=" the variable stays 0 and the error below ends the reading, before eq is used for
    // the values.
    effect.z = zname.size() <= 8 && eq != std::string::npos ? FindVariable(EngineName(zname)) : 0;
    if (effect.z <= 1) return SpecError(195);
    std::vector<double> values;
    // L(D)U must give exactly three numbers, the lower end, the step and the upper end, with the
    // upper end strictly above the lower.
    if (!ReadNumbers(part.substr(eq + 1), values) || values.size() != 3 || values[2] <= values[0])
      return SpecError(196);
    effect.lo = values[0];
    effect.step = values[1];
    effect.hi = values[2];
    if (!(effect.step > 0.0)) return SpecError(198);
    // One of the added 2 is the starting point, the other a spare that is dropped below if it
    // passes the upper end. 0(0.5)2 gives 4 + 2 = 6, the sixth point would be 2.5, so 5 remain.
    // For 0(0.1)0.3 the quotient falls just under 3, and the spare keeps the point 0.3: 2 + 2 = 4.
    effect.points = static_cast<int>(std::floor((effect.hi - effect.lo) / effect.step)) + 2;
    if (effect.lo + (effect.points - 1) * effect.step > effect.hi + 1e-9 * std::fabs(effect.hi))
      --effect.points;
  }
  if (o.plot != 0 && effect.z == 0) return SpecError(199);
  // A variable cannot be both fixed and varied: ApplySettings would write the scenario's W or Z
  // over the fixed value. Roles not in use are 0 and pass.
  for (int s : {effect.d, effect.w, effect.z})
    for (const Setting& f : st.settings)
      if (s > 1 && f.variable == s) return SpecError(208);
  if (categorical) {
    if (effect.z > 1) return NotAvailableForm("#categorical variable with & Z");
    if (!ReadCategory(st, std::string_view(var).substr(1), effect)) return false;
    // The effect of a category is a difference of two function values, formed by SubtractBase, so
    // the kind is the function itself. SIMULATE leaves out the subtraction.
    effect.kind = kEffectFunctionValue;
    effect.name = o.simulate ? "Function" : TrimmedText(st.categories.back().name);
    members.push_back(effect);
    return true;
  }
  // SIMULATE needs no effect variable, so text before the marks is not examined, and members stays
  // empty.
  if (o.simulate) {
    effect.kind = kEffectFunctionValue;
    effect.name = "Function";
    return true;
  }
  // The variable part: [x] elasticity, <x> log derivative, {x} semielasticity, (x) binary.
  bool forced_binary = false;
  // Only a matching pair is removed. With a single bracket the name keeps it and is looked up that
  // way.
  if (var.size() >= 2) {
    const char open = var.front(), close = var.back();
    if (open == '[' && close == ']') effect.measure = kEffectElasticity;
    if (open == '<' && close == '>') effect.measure = kEffectSemiElasticity;
    if (open == '{' && close == '}') effect.measure = kEffectTimesX;
    if (open == '(' && close == ')') forced_binary = true;
    if (effect.measure != kEffectUnscaled || forced_binary)
      var = TrimmedText(var.substr(1, var.size() - 2));
  }
  // One name is tried as a namelist first, so a namelist takes precedence over a variable of the
  // same name.
  const int list =
      var.size() <= 8 && var.find(',') == std::string::npos ? FindNamelist(EngineName(var)) : 0;
  if (list > 0) {
    for (int i = 1; i <= NamelistTable.size[At(list)]; ++i) {
      const int v = NamelistTable.member[At(list)][At(i)];
      // Variable 1 is passed over quietly in a namelist, whereas typed by name it is error 202.
      if (v == 1) continue;
      // Each member is a copy and so carries the same W, Z, subsample and measure as the
      // specification.
      EffectItem one = effect;
      one.x = v;
      one.name = TrimmedText(VariableText(v));
      members.push_back(one);
    }
    if (members.empty()) return SpecError(191);
  } else {
    std::vector<int> vars;
    std::size_t from = 0;
    // As the end of the text is included, an empty text or a comma at the end gives an empty name,
    // and so error 191.
    while (from <= var.size()) {
      const std::size_t comma = std::min(var.find(',', from), var.size());
      const std::string n = TrimmedText(var.substr(from, comma - from));
      const int v = !n.empty() && n.size() <= 8 ? FindVariable(EngineName(n)) : 0;
      if (v < 1) return SpecError(191);
      vars.push_back(v);
      from = comma + 1;
    }
    if (vars.empty() || vars.size() > 2) return SpecError(191);
    for (int v : vars)
      if (v == 1) return SpecError(202);
    EffectItem one = effect;
    one.x = vars[0];
    one.name = TrimmedText(VariableText(vars[0]));
    // Two names, as in D1,D2, ask for the switch between two dummies. One name stays a derivative
    // until the test below finds it binary.
    if (vars.size() == 2) {
      one.x2 = vars[1];
      one.kind = kEffectCategorySwitch;
    }
    members.push_back(one);
  }
  for (EffectItem& one : members) {
    if (one.kind == kEffectCategorySwitch) {
      if (one.measure != kEffectUnscaled) return SpecError(201);
      continue;
    }
    bool binary = forced_binary;
    // A variable counts as binary until a value speaks against it, so one without a valid range
    // must be kept out: with no usable values it would otherwise pass as binary.
    if (!binary && st.minimum[Z(one.x)] <= st.maximum[Z(one.x)]) {
      binary = true;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double v = X(one.x);
        // Rows with a missing value or no positive weight do not decide, so a 5 in a row of weight
        // 0 leaves a dummy binary.
        if (IsMissingValue(v) || !(Weight() > 0.0)) return true;
        // Values within 0.0001 of 0 or 1 pass, so 0.00005 counts as 0, while a single 0.5 settles
        // that the variable is not binary.
        if (std::fabs(v) > 1e-4 && std::fabs(v - 1.0) > 1e-4) {
          binary = false;
          return false;
        }
        return true;
      });
    }
    // A first difference replaces the derivative, and an elasticity is then reported in the <x>
    // measure. The {x} measure is refused, and one binary member is enough to refuse a whole
    // namelist.
    if (binary) {
      one.kind = kEffectDiscreteChange;
      if (one.measure == kEffectElasticity) one.measure = kEffectSemiElasticity;
      if (one.measure == kEffectTimesX) return SpecError(201);
    }
  }
  return true;
}

}  // namespace partial_effects_internal

}  // namespace tbk
