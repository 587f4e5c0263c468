// PARTIALS and SIMULATE (see partial_effects_command.h).
//
// The command runs in three stages: the model (the stored set-up or a compiled ;Function=,
// with its parameters and covariance), the sample pass (means, minima and maxima of every
// variable, loaded at the means with ;Means), then per specification the result rows: an
// average over the sample (or one evaluation at the means) of the function or the effect and
// its gradient, with the delta-method or Krinsky-Robb standard error, and the scenario grid.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/wald_functions.h"

namespace tbk {

using namespace partial_effects_internal;

PartialEffectRowsRecord PartialEffectRows;
PartialEffectsBlockSettingsRecord PartialEffectsBlockSettings;

namespace {}  // namespace

namespace partial_effects_internal {

std::string VariableText(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

// The first sub-command whose name begins with key: true when present, with its value (the
// text after "=" or ":", empty when neither follows the name).
bool Option(std::string_view key, std::string* value) {
  std::string text;
  if (!FindUserFunctionSubcommandText(key, text)) return false;
  if (value != nullptr) {
    const std::size_t at = text.find_first_of("=:");
    *value = at == std::string::npos ? std::string() : text.substr(at + 1);
  }
  return true;
}

// Reports a specification error by its code (785) and returns false.
bool SpecError(int code) {
  int err = 0;
  ReportEffectsSpecError(code, err);
  return false;
}
// A form not built, in a text of its own (the error line shows 59 characters).
bool NotAvailableForm(std::string_view form) {
  ReportFormNotAvailable(form);
  return false;
}

// Reads a number (or MEAN/MIN/MAX handled by the caller, a scalar or a literal).
bool ReadNumber(std::string_view text, double& value) {
  const std::string t = TrimmedText(text);
  if (t.empty()) return false;
  const int slot = FindScalar(EngineName(t));
  if (t.size() <= 8 && slot > 0) {
    value = ScalarTable.value[At(slot)];
    return true;
  }
  try {
    std::size_t used = 0;
    value = std::stod(t, &used);
    return used == t.size();
  } catch (...) {
    return false;
  }
}

// Values separated by commas (a(b)c gives three values, the parentheses read as separators).
bool ReadNumbers(std::string_view text, std::vector<double>& values) {
  values.clear();
  std::string t(text);
  for (char& ch : t)
    if (ch == '(' || ch == ')') ch = ',';
  std::size_t from = 0;
  while (from <= t.size()) {
    const std::size_t comma = std::min(t.find(',', from), t.size());
    double v = 0.0;
    if (!ReadNumber(std::string_view(t).substr(from, comma - from), v)) return false;
    values.push_back(v);
    from = comma + 1;
  }
  return !values.empty();
}

// The state of the running command, set by RunPartialEffectsCommand for its duration.
State*& St() {
  static State* state = nullptr;
  return state;
}

double Weight() {
  const ModelVariableListRecord& l = ModelVariableList;
  const int w = St()->o.weight;
  const double value = w > 1 && w <= kObservationSlots ? X(w) : 1.0;
  const double weight = value * (w > 1 ? l.weight_scale : 1.0);
  // ;ATET: the untreated (and an observation whose treatment is missing) weigh nothing.
  const int d = St()->o.treated;
  if (d > 1 && d <= kObservationSlots) return IsMissingValue(X(d)) ? 0.0 : weight * X(d);
  return weight;
}

}  // namespace partial_effects_internal

namespace {

bool PrepareSavedVariables(State& st) {
  if (!st.o.save) return true;
  if (st.o.means) return SpecError(190);
  const EngineName value(st.o.simulate ? st.o.keep : "PARTLFCT");
  const EngineName se(st.o.simulate ? "SE_FNCTN" : "SE_PARTL");
  const int need = (FindVariable(value) > 1 ? 0 : 1) + (FindVariable(se) > 1 ? 0 : 1);
  if (DataAreaShape.VariableCount + need + 1 > DataAreaShape.ColumnsPerRow) return SpecError(200);
  st.save_value = PrepareResultVariable(value);
  st.save_se = st.save_value > 0 ? PrepareResultVariable(se) : 0;
  return st.save_value > 0 && st.save_se > 0;
}

// SIMULATE;DiD over a ;Function=: every evaluation of the user's function becomes the four
// passes over the three dummies, (post_t, post_c, pre_t) = (1,0,0), (0,1,0), (0,0,1), (0,0,0),
// giving (F1 - F2) - (F3 - F4); the dummies are put back after each pass. (The stored model's
// function runs the passes itself.)
using Evaluator = void (*)(double&, const double*, int&);
Evaluator UserFunctionEvaluator = nullptr;

void EvaluateDifferenceInDifferences(double& result, const double* b, int& err) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  for (int pass = 0; pass < 4; ++pass) {
    double kept[3];
    for (int j = 0; j < 3; ++j) {
      double& x = X(s.did_variables[Z(j + 1)]);
      kept[j] = x;
      x = j == pass ? 1.0 : 0.0;
    }
    BuildFittedObservationTerms();
    UserFunctionEvaluator(p[pass], b, err);
    for (int j = 0; j < 3; ++j) X(s.did_variables[Z(j + 1)]) = kept[j];
    BuildFittedObservationTerms();
    if (err != 0) return;
  }
  result = (p[0] - p[1]) - (p[2] - p[3]);
}

bool ReadDid(State& st) {
  if (!st.o.did) return true;
  std::string text;
  Option("DID", &text);
  std::vector<int> vars;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string n = TrimmedText(text.substr(from, comma - from));
    vars.push_back(!n.empty() && n.size() <= 8 ? FindVariable(EngineName(n)) : 0);
    from = comma + 1;
  }
  bool ok = vars.size() == 3;
  for (int v : vars) ok = ok && v > 1;
  if (!ok) {
    int err = 0;
    ReportErrorText(451, ";DiD = setup requires 3 dummy variables,post_t,post_c,pre_t", err);
    return false;
  }
  PartialsModelSetupRecord& s = PartialsModelSetup;
  s.did_mode = 3;
  for (int j = 1; j <= 3; ++j) s.did_variables[Z(j)] = vars[Z(j - 1)];
  if (st.m.user_function && PredictionHooks.evaluate_user_function != nullptr) {
    // Until the command ends (RunPartialEffectsCommand puts the evaluator back).
    UserFunctionEvaluator = PredictionHooks.evaluate_user_function;
    PredictionHooks.evaluate_user_function = &EvaluateDifferenceInDifferences;
  }
  return true;
}

}  // namespace

void RunPartialEffectsCommand(const std::string& saved, const PlotRequestBlockRecord& texts,
                              const UserFunctionOptionsRecord& keys) {
  State st;
  St() = &st;
  PartialsModelSetupRecord& setup = PartialsModelSetup;
  struct Leave {
    ~Leave() {
      PartialsModelSetup.source = 0;
      PartialsModelSetup.did_mode = 0;
      if (UserFunctionEvaluator != nullptr) {
        PredictionHooks.evaluate_user_function = UserFunctionEvaluator;
        UserFunctionEvaluator = nullptr;
      }
      St() = nullptr;
    }
  } leave;
  ResetObservationEffectsReports();
  PartialEffectRows = PartialEffectRowsRecord{};
  if (!ReadOptions(st.o, keys)) return;
  // The treatment effects of the recursive model are changes in the margin of its second
  // outcome, y2 = 1, with the first (the treatment) among its regressors.
  // The recursive bivariate ordered probit: changes in the margin of the first outcome's
  // category asked for (1 unless ;Prob(y1=j) names another), with the treatment y2 among the
  // first equation's regressors.
  const bool ordered_treatment =
      st.o.treatment != 0 &&
      setup.fitted_function() == FittedFunction::kRecursiveBivariateOrderedProbit;
  const bool recursive_treatment =
      ordered_treatment ||
      (st.o.treatment != 0 && setup.fitted_function() == FittedFunction::kRecursiveBivariateProbit);
  const RestoreOnExit mode(setup.analysis_mode, ordered_treatment     ? kMarginalFirst
                                                : recursive_treatment ? kMarginalSecond
                                                                      : setup.analysis_mode);
  const RestoreOnExit value2(setup.value2,
                             recursive_treatment && !ordered_treatment ? 1 : setup.value2);
  if (!SetUpModel(saved, st.m)) return;
  if (!ChooseOutcomes(st)) return;
  if (st.o.treatment != 0) {
    LabelModelFunction(1, 0, st.o.treatment, st.m.title);
    st.m.title = TrimmedText(st.m.title);
    st.m.title.resize(40, ' ');
  }
  CommandBuffer.Assign(saved);
  if (ListOrderedModel(st)) return;
  if (st.o.kr) {
    // Krinsky-Robb needs the Cholesky factor of the covariance; without it the delta method.
    Vec C;
    if (st.m.K < 1 || !Cholesky(st.m.V, st.m.K, C)) {
      WriteOutputLine("Unable to compute Cholesky matrix for K&R");
      st.o.kr = false;
    }
  }
  if (!SamplePass(st)) return;
  if (st.used == 0) {
    SpecError(197);
    return;
  }
  if (!ReadFixedSettings(st)) return;
  if (!ReadDid(st)) return;
  std::string text;
  const bool has_spec = st.o.simulate ? Option("SCE", &text) : Option("EFF", &text);
  std::vector<EffectItem> effects;
  if (!has_spec && st.o.treatment != 0) {
    // ;ATE/;ATET alone: the change of the treatment in the recursive model; the treatment
    // model's function is the effect itself.
    EffectItem effect;
    if (recursive_treatment) {
      const int treatment = ordered_treatment ? setup.y2 : setup.y1;
      effect.kind = kEffectDiscreteChange;
      effect.x = treatment;
      effect.name = VariableText(treatment);
    } else {
      effect.kind = kEffectFunctionValue;
      effect.name = "Function";
    }
    effects.push_back(effect);
  } else if (!has_spec) {
    if (!st.o.simulate) return void(SpecError(191));
    EffectItem effect;
    effect.kind = kEffectFunctionValue;
    effect.name = "Function";
    effects.push_back(effect);
  } else {
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t slash =
          st.o.simulate ? text.size() : std::min(text.find('/', from), text.size());
      EffectItem effect;
      std::vector<EffectItem> members;
      if (!ParseSpec(st, text.substr(from, slash - from), effect, members)) return;
      if (!effect.transition.empty()) {
        effects.push_back(effect);
      } else if (st.o.simulate) {
        effects.push_back(effect);
      } else {
        effects.insert(effects.end(), members.begin(), members.end());
      }
      from = slash + 1;
    }
  }
  if (st.outcome_loop)
    for (const EffectItem& effect : effects)
      if (!effect.w_values.empty() || effect.z > 1)
        return void(NotAvailableForm(";Outcome=* with a W or Z scenario"));
  if (!effects.empty() && effects.front().transition.empty() && !PrepareSavedVariables(st)) return;
  for (std::size_t i = 0; i < effects.size(); ++i) {
    if (i > 0) {
      st.save_value = 0;
      st.save_se = 0;
    }
    if (!effects[i].transition.empty()) {
      if (!RunTransition(effects[i])) return;
      continue;
    }
    if (!RunSpecification(effects[i], texts)) return;
  }
  if (st.o.summary && !st.o.transition) WriteSummary();
}

}  // namespace tbk
