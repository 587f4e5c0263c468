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
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "fsrc/userfunc/userfunc_options.h"
#include "fsrc/userfunc/wald_functions.h"
#include "platform/recio/format.h"

namespace tbk {

PartialEffectRowsRecord PartialEffectRows;
PartialEffectsBlockSettingsRecord PartialEffectsBlockSettings;

namespace {

using Vec = std::vector<double>;

constexpr int kSpecErrorCode = 785;
constexpr int kNotAvailableCode = 890;
constexpr int kFixedSettingLimit = 250;
constexpr int kSummaryRowLimit = 100;
constexpr int kDefaultDraws = 250;
constexpr int kSubsampleValueLimit = 10;
constexpr int kWValueLimit = 5;
constexpr int kTransitionGroupLimit = 10;
constexpr int kYearBase = 1921;          // the expanded lists of YEAR hold the year minus this
constexpr int kMissingCategory = 99999;  // the value shown for the missing category
constexpr int kInteractingShown = 12;
constexpr std::string_view kDashes69 =
    "---------------------------------------------------------------------";

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The observation being computed: the current one, or on a worker lane the lane's own.
double& X(int v) {
  return FittedObservation()[v];
}

std::string VariableText(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

std::string Trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && s[a] == ' ') ++a;
  while (b > a && s[b - 1] == ' ') --b;
  return std::string(s.substr(a, b - a));
}

// The first sub-command whose name begins with key: true when present, with its value (the
// text after "=" or ":", empty when neither follows the name).
bool Option(std::string_view key, std::string* value = nullptr) {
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
bool SpecText(std::string_view text) {
  int err = 0;
  ReportErrorText(kSpecErrorCode, text, err);
  return false;
}
// A form not built, in a text of its own (the error line shows 59 characters).
bool NotAvailableForm(std::string_view form) {
  ReportFormNotAvailable(form);
  return false;
}

// Reads a number (or MEAN/MIN/MAX handled by the caller, a scalar or a literal).
bool ReadNumber(std::string_view text, double& value) {
  const std::string t = Trimmed(text);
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

// ---------------------------------------------------------------- the command's state

struct Setting {
  int variable = 0;
  double value = 0.0;
  int op = 0;  // 0 set, 1 multiply, 2 add, 3 subtract
};

struct EffectItem {
  int kind = kEffectDerivative;  // 0 the function (SIMULATE), 1 derivative, 2 binary, 3 switch
  int measure = kEffectUnscaled;
  int x = 0;
  int x2 = 0;
  std::string name;
  int d = 0;
  std::vector<int> d_values;
  int w = 0;
  std::vector<double> w_values;
  std::vector<std::string> w_labels;
  int z = 0;
  double lo = 0.0, step = 0.0, hi = 0.0;
  int points = 0;
  std::vector<int> transition;  // the group dummies of a transition matrix
  std::string list_name;
  int category = -1;  // the categorical variable (index into State::categories), -1 none
};

// A categorical variable of the model (#name in its list): its category values (the base, the
// lowest, first), the sample counts, and every list of the model that expands it (the plain
// dummies and those multiplied by an interacting variable).
struct Category {
  int variable = 0;
  std::string name;         // 8 characters
  bool year = false;        // YEAR: the lists hold the year minus 1921
  std::vector<int> values;  // [0] the base, [1..n] the other categories
  std::vector<int> counts;  // per value, as values
  int missing = 0;
  int observations = 0;
  std::vector<int> lists;  // ExpandListTable entries of the variable, the one found first
  std::vector<int> interacting;
  int Count() const { return static_cast<int>(values.size()) - 1; }
};

struct Model {
  int K = 0;
  Vec b;  // 1-based
  Vec V;  // 1-based K x K by rows
  std::string title;
  bool user_function = false;
};

struct Options {
  bool simulate = false;
  bool means = false;
  bool kr = false;
  int draws = kDefaultDraws;
  int adjust = 0;  // 1 ;Adj, 2 ;Det
  bool list = false;
  bool save = false;
  std::string keep = "FUNCTION";
  bool quantiles = false;
  int plot = 0;
  bool transition = false;
  bool summary = false;
  bool did = false;
  double z = 1.959963984540054;
  int percent = 95;
  int weight = 1;
  int outcome_word = -1;  // ;Outcome=: -1 not given, -2 "*", else the outcome
  // ;ATE (1) or ;ATET (2) after a model with an endogenous treatment; for ;ATET the treatment
  // dummy that weights the averages.
  int treatment = 0;
  int treated = 0;
};

// One observation's scenario: W, Z and a subsample value.
struct Scenario {
  bool has_w = false;
  double w_value = 0.0;
  bool has_z = false;
  double z_value = 0.0;
  bool has_d = false;
  int d_value = 0;
  int category = -1;  // the category row: 0 the base, i the i-th category, -1 as observed
};

struct Sums {
  double W = 0.0, sv = 0.0, svv = 0.0;
  Vec G;
  int count = 0;
};

struct Result {
  double value = 0.0, se = 0.0, t = 0.0, lower = 0.0, upper = 0.0;
  double delta_var = 0.0, sampling_var = 0.0;
};

struct SummaryRow {
  std::string marker, name;
  Result r;
  int category = -1;
};

struct State {
  Options o;
  Model m;
  std::vector<Setting> settings;
  bool changes = false;
  Vec mean, minimum, maximum, weight_sum;
  int nv = 0;
  int used = 0;  // observations with a positive weight
  std::vector<SummaryRow> summary;
  int save_value = 0, save_se = 0;  // variables receiving the per-observation results
  // The outcomes analysed for a multinomial logit (0..J, one row each when looping), else
  // the single entry -1.
  std::vector<int> outcomes{-1};
  bool outcome_loop = false;
  std::vector<Category> categories;
  // The rows of the sample's observations, found at the first pass in blocks.
  std::vector<int> rows;
  int rows_found = 0;
};

State* St = nullptr;

double Weight() {
  const ModelVariableListRecord& l = ModelVariableList;
  const int w = St->o.weight;
  const double value = w > 1 && w <= kObservationSlots ? X(w) : 1.0;
  const double weight = value * (w > 1 ? l.weight_scale : 1.0);
  // ;ATET: the untreated (and an observation whose treatment is missing) weigh nothing.
  const int d = St->o.treated;
  if (d > 1 && d <= kObservationSlots) return IsMissingValue(X(d)) ? 0.0 : weight * X(d);
  return weight;
}

// ---------------------------------------------------------------- the model

// The five-line box of a PARTIALS that finds no stored set-up.
void WriteNoSetupBox() {
  const std::string_view dashes = "------------------------------------------------------";
  WriteOutputLine(dashes);
  WriteOutputLine("Previous model did not store model setup for PARTIALS.");
  WriteOutputLine("Check model setup and output for errors. Setup does   ");
  WriteOutputLine("not occur if model command contains Expand(variable). ");
  WriteOutputLine(dashes);
}

void TakeStoredEstimates(Model& m, int K) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  m.K = K;
  m.b.assign(Z(K + 1), 0.0);
  m.V.assign(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K && i < static_cast<int>(s.b.size()); ++i) m.b[Z(i)] = s.b[Z(i)];
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const std::size_t k = Z((i - 1) * s.K + j);
      if (i <= s.K && j <= s.K && k < s.V.size()) m.V[Z((i - 1) * K + j)] = s.V[k];
    }
}

// ;Function=: labels, values and covariance, then the compiled function. false after an error.
bool SetUpUserFunction(const std::string& saved, Model& m) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const bool labels = Option("LAB");
  const bool start = Option("STA");
  const bool covariance = Option("COV");
  m.user_function = true;
  m.title = "User Specified Function";
  m.title.resize(40, ' ');
  if (!labels && !start && !covariance) {
    if (s.fitted_function() == FittedFunction::kNone)
      return SpecText("No model has been stored yet.");
    if (s.fitted_function() != FittedFunction::kUserFunction || s.labels.size() < Z(s.K + 1))
      return SpecText("PARTIALS or DECOMPOSE w/ ;Function... must provide Labels");
    TakeStoredEstimates(m, s.K);
    c.ParameterCount = s.K;
    for (int i = 1; i <= s.K; ++i) c.ParameterLabels[At(i)] = s.labels[Z(i)].upper();
  } else {
    if (!labels) {
      int err = 0;
      ReportErrorText(572, "PARTIALS or DECOMPOSE;Function... must provide ;Labels", err);
      return false;
    }
    int value_position = 0;
    std::string value;
    FindUserFunctionSubcommand("LAB", value_position, value);
    DynamicTable<EngineName> names;
    int count = -kUserParameterLimit;
    ReadNameList(value_position, names, count);
    if (count < 1 || count > kUserParameterLimit) {
      int err = 0;
      ReportError(215, err);
      return false;
    }
    c.ParameterCount = count;
    for (int i = 1; i <= count; ++i) c.ParameterLabels[At(i)] = names[At(i)].upper();
    if (!start && !covariance) {
      if (s.fitted_function() == FittedFunction::kNone)
        return SpecText("No model has been stored yet.");
      TakeStoredEstimates(m, count);
    } else {
      m.K = count;
      m.b.assign(Z(count + 1), 0.0);
      m.V.assign(Z(count * count + 1), 0.0);
      if (start) {
        FindUserFunctionSubcommand("STA", value_position, value);
        DynamicTable<double> values(16, 0.0);
        int n = 0;
        int status = -7;
        ParseValueSpec(value_position, values, n, status);
        if (status != 0 || n != count) {
          int err = 0;
          ReportError(242, err);
          return false;
        }
        for (int i = 1; i <= count; ++i) m.b[Z(i)] = values[At(i)];
      }
      if (covariance) {
        if (!ReadUserFunctionCovariance()) return false;
        const UserFunctionSetupRecord& u = UserFunctionSetup;
        for (int i = 1; i <= count * count; ++i) m.V[Z(i)] = u.covariance[At(i)];
      }
    }
  }
  return CompilePartialsFunction(saved);
}

// The model of the command. false when the command ends.
bool SetUpModel(const std::string& saved, Model& m) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  if (Option("FUN")) return SetUpUserFunction(saved, m);
  if (s.fitted_function() == FittedFunction::kNone) {
    // The box explains; the numbered error marks the command as failed.
    WriteNoSetupBox();
    return SpecText("No model has been stored yet.");
  }
  // A user's model (LASTMODEL, the user-function estimators) keeps its estimates and labels
  // but not its function: the command must give it.
  if (s.fitted_function() == FittedFunction::kUserFunction)
    return SpecText("Stored user model: give its ;Function= with ;Labels=");
  if (!StoredModelFunctionAvailable(s.type))
    return NotAvailableForm(recio::FormatLine("('PARTIALS of stored model type',I4)", {s.type}));
  TakeStoredEstimates(m, s.K);
  LabelModelFunction(1, 0, 0, m.title);
  m.title = Trimmed(m.title);
  m.title.resize(40, ' ');
  PartialsModelSetup.source = -2;
  return true;
}

// The ordered models: the probability of an outcome under one of the five links.
bool IsOrderedModel(FittedFunction f) {
  switch (f) {
    case FittedFunction::kOrderedProbit:
    case FittedFunction::kOrderedLogit:
    case FittedFunction::kOrderedComplementaryLogLog:
    case FittedFunction::kOrderedGompertz:
    case FittedFunction::kOrderedArctangent:
      return true;
    default:
      return false;
  }
}

// The outcomes of a stored multinomial logit: ;Outcome=j analyses outcome j's probability,
// ;Outcome=* (or no ;Outcome=) every outcome 0..J in turn. false when the command ends.
bool ChooseOutcomes(State& st) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const bool ordered = IsOrderedModel(s.fitted_function());
  if (st.m.user_function || (s.fitted_function() != FittedFunction::kMultinomialLogit && !ordered))
    return true;
  // Outcomes 0..J: the multinomial logit keeps J in K2, the ordered models in the second count.
  const int J = ordered ? s.second_counts[1] : s.K2;
  const int word = st.o.outcome_word;
  // Without ;Outcome= an ordered model keeps the outcome its set-up names.
  if (ordered && word == -1) return true;
  if (word > J)
    return SpecText(
        recio::FormatLine("(';Outcome=',I3,' is above the last outcome,',I3)", {word, J}));
  st.outcomes.clear();
  if (word >= 0) {
    st.outcomes.push_back(word);
  } else {
    st.outcome_loop = true;
    for (int j = 0; j <= J; ++j) st.outcomes.push_back(j);
    if (st.o.transition) return SpecError(216);
    // The closing summary collects no rows of the outcome loop: the rows are shown instead.
    st.o.summary = false;
  }
  s.outcome = st.outcomes.front();
  LabelModelFunction(st.outcome_loop ? -1 : s.outcome, 0, 0, st.m.title);
  st.m.title = Trimmed(st.m.title);
  st.m.title.resize(40, ' ');
  return true;
}

// ---------------------------------------------------------------- options

void ReadConfidenceLevel(Options& o) {
  double level = OptimizerSettings.confidence_level;
  std::string text;
  if (Option("LEV", &text)) {
    double v = 0.0;
    if (ReadNumber(text, v) && v >= 0.1 && v <= 0.99) {
      v = std::trunc(v * 100.0 + 1e-9) / 100.0;
      level = std::clamp(v, 0.80, 0.99);
      OptimizerSettings.confidence_level = level;
    }
  }
  o.percent = static_cast<int>((level + 0.005) * 100.0);
  o.z = InverseNormalCdfNewtonEntry((1.0 + level) / 2.0);
}

// The entry checks and switches. false when the command ends.
bool ReadOptions(Options& o) {
  o.simulate = ModelCommandSwitches.Word(kSimulateSwitch) != 0;
  o.means = Option("MEA");
  o.kr = Option("K&R");
  std::string text;
  if (Option("PTS", &text) || Option("DRA", &text)) {
    double v = 0.0;
    if (ReadNumber(text, v) && v >= 1.0) o.draws = static_cast<int>(v);
  }
  if (Option("DET")) o.adjust = 2;
  if (o.adjust == 0 && Option("ADJ")) o.adjust = 1;
  o.list = Option("LIS");
  o.save = !o.simulate && Option("SAV");
  if (o.simulate && Option("KEE", &text)) {
    o.save = true;
    const std::string name = Trimmed(text);
    int conflict = 0, err = 0;
    EngineName n(name.substr(0, std::min<std::size_t>(name.size(), 8)));
    if (!name.empty() && name.size() <= 8) CheckNameValidity(n, kVariableKind, conflict, err);
    o.keep = !name.empty() && name.size() <= 8 && err == 0 ? n.upper().str() : "FUNCTION";
  }
  o.quantiles = o.simulate && Option("QUA");
  if (Option("PLO", &text)) {
    std::string whole;
    FindUserFunctionSubcommandText("PLO", whole);
    o.plot = whole.find("(C)") != std::string::npos  ? 3
             : whole.find("(C") != std::string::npos ? 2
                                                     : 1;
  }
  o.transition = Option("TRA");
  o.summary = Option("SUM");
  o.did = o.simulate && Option("DID");
  if (Option("WTS", &text)) {
    const int v = FindVariable(EngineName(Trimmed(text)));
    if (v > 1) o.weight = v;
  }
  if (o.means) o.weight = 1;
  ReadConfidenceLevel(o);
  const bool outcome_all = Option("OUT", &text) && Trimmed(text) == "*";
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
  if (o.kr) {
    o.adjust = 0;
    o.quantiles = false;
  }
  o.outcome_word = UserFunctionOptions.outcome;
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
    const bool treated = Option("ATT") || Trimmed(key).starts_with("ATET") ||
                         Trimmed(key).starts_with("atet") ||
                         ModelCommandSwitches.Word(kAtetSwitch) != 0;
    o.treatment = treated ? 2 : 1;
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
  const RestoreOnExit list(ModelCommandSwitches.Word(kListSwitch), st.o.list ? 1 : 0);
  PredictionHooks.list_ordered_predictions(s.y1, s.codes.base(), s.K1, s.b.data(),
                                           s.b.data() + s.K1, s.type, s.second_counts[1] + 1);
  return true;
}

// ---------------------------------------------------------------- the sample pass

bool SamplePass(State& st) {
  st.nv = std::min(DataAreaShape.VariableCount + 1, kObservationSlots);
  const int nv = st.nv;
  st.mean.assign(Z(nv + 1), 0.0);
  st.weight_sum.assign(Z(nv + 1), 0.0);
  st.minimum.assign(Z(nv + 1), 1e10);
  st.maximum.assign(Z(nv + 1), -1e10);
  st.used = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight();
    if (!(w > 0.0)) return;
    ++st.used;
    for (int v = 1; v <= nv; ++v) {
      const double x = X(v);
      if (!IsNotMissingValue(x)) continue;
      st.mean[Z(v)] += w * x;
      st.weight_sum[Z(v)] += w;
      st.minimum[Z(v)] = std::min(st.minimum[Z(v)], x);
      st.maximum[Z(v)] = std::max(st.maximum[Z(v)], x);
    }
  });
  for (int v = 1; v <= nv; ++v)
    if (st.weight_sum[Z(v)] > 0.0) st.mean[Z(v)] /= st.weight_sum[Z(v)];
  return true;
}

// Loads the means (of the observations whose D equals value, when d > 0) into the observation.
void LoadMeans(int d, int value) {
  if (d == 0) {
    LoadSampleMeans();
    return;
  }
  const int nv = St->nv;
  Vec sum(Z(nv + 1), 0.0), weight(Z(nv + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (IsMissingValue(X(d)) || static_cast<int>(X(d) + 0.1) != value) return;
    for (int v = 1; v <= nv; ++v)
      if (IsNotMissingValue(X(v))) {
        sum[Z(v)] += X(v);
        weight[Z(v)] += 1.0;
      }
  });
  for (int v = 1; v <= nv; ++v) X(v) = weight[Z(v)] > 0.0 ? sum[Z(v)] / weight[Z(v)] : 0.0;
  X(1) = 1.0;
  BuildFittedObservationTerms();
}

// ---------------------------------------------------------------- fixed settings

void WriteSettingLine(const std::string& name, std::string_view label, double value) {
  WriteOutputFormat("(A8,A3,A17,1X,F11.4)", {name, std::string(" = "), std::string(label), value});
}

// ;Set: name = value, ... (the messages call it ;Fix:). false after an error.
bool ReadFixedSettings(State& st) {
  std::string text;
  if (!Option("SET", &text)) return true;
  std::size_t from = 0;
  bool first = true;
  while (from < text.size()) {
    std::size_t end = std::min(text.find(',', from), text.size());
    std::string item = text.substr(from, end - from);
    // A value a(b)c holds no comma; a name = value item always holds "=".
    const std::size_t eq = item.find('=');
    if (eq == std::string::npos || eq > 10) return SpecError(210);
    std::string name = item.substr(0, eq);
    int op = 0;
    if (!name.empty() && (name.back() == '*' || name.back() == '+' || name.back() == '-')) {
      op = name.back() == '*' ? 1 : name.back() == '+' ? 2 : 3;
      name.pop_back();
      if (!st.o.simulate) return SpecError(228);
    }
    name = Trimmed(name);
    const int v = name.size() <= 8 ? FindVariable(EngineName(name)) : 0;
    if (v < 1) return SpecError(206);
    if (static_cast<int>(st.settings.size()) >= kFixedSettingLimit)
      return SpecText("At most 250 fixed settings in ;Set:.");
    const std::string value_text = Trimmed(item.substr(eq + 1));
    double value = 0.0;
    std::string_view label = "                 ";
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
      return SpecError(207);
    } else if (!ReadNumber(value_text, value)) {
      return SpecError(207);
    }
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
    st.settings.push_back({v, value, op});
    if (op != 0) st.changes = true;
    from = end + 1;
  }
  if (st.changes)
    WriteOutputLine("Simulation is computed with fixed settings and discrete changes");
  if (!first) WriteOutputLine(kDashes69);
  return true;
}

// ---------------------------------------------------------------- categorical variables

// The value category k stands for (YEAR: the year).
int CategoryValue(const Category& c, int k) {
  return c.values[Z(k)] + (c.year ? kYearBase : 0);
}

void WriteCategoryBox(const Category& c) {
  const ExpandList& l = ExpandListTable.list[At(c.lists.front())];
  const int n = c.Count();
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
  row("Base value", CategoryValue(c, 0), c.counts[0], c.counts[0] / all, l.name[At(n + 1)]);
  for (int i = 1; i <= n; ++i)
    row("          ", CategoryValue(c, i), c.counts[Z(i)], c.counts[Z(i)] / all, l.name[At(i)]);
  if (c.missing > 0) row("Missing   ", kMissingCategory, c.missing, c.missing / all, EngineName());
  if (c.interacting.empty()) return;
  WriteOutputLine("Results include interactions of category variable with");
  const int shown = std::min<int>(kInteractingShown, static_cast<int>(c.interacting.size()));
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
  std::string five = Trimmed(text).substr(0, 5);
  five.resize(5, ' ');
  const ExpandListTableRecord& t = ExpandListTable;
  int found = 0;
  for (const char* mark : {"=xx", "<|>"})
    for (int k = 1; k <= t.count && found == 0; ++k)
      if (t.list[At(k)].stem.upper() == EngineName(five + mark).upper()) found = k;
  if (found == 0) return SpecError(227);
  const ExpandList& f = t.list[At(found)];
  Category c;
  c.variable = f.variable;
  c.name = VariableText(f.variable);
  c.year = EngineName(Trimmed(c.name)).upper() == EngineName("YEAR");
  for (int j = 0; j <= f.model_dummies; ++j) c.values.push_back(f.value[Z(j)]);
  c.lists.push_back(found);
  for (int k = 1; k <= t.count; ++k)
    if (k != found && t.list[At(k)].variable == f.variable) c.lists.push_back(k);
  // The dummies must still be the variables the model command made.
  for (int k : c.lists) {
    const ExpandList& l = t.list[At(k)];
    for (int j = 1; j <= l.model_dummies + 1; ++j)
      if (FindVariable(l.name[At(j)]) != l.dummy[At(j)]) return SpecError(227);
    if (l.multiplier != 1) c.interacting.push_back(l.multiplier);
  }
  if (c.Count() < 1) return SpecError(227);
  // The stored model must hold the dummies in its list (a ;Function= names them itself).
  if (!st.m.user_function) {
    const PartialsModelSetupRecord& s = PartialsModelSetup;
    bool used = false;
    for (int k : c.lists) {
      const ExpandList& l = t.list[At(k)];
      for (int j = 1; j <= l.model_dummies; ++j)
        for (int i = 1; i <= s.code_count; ++i) used = used || s.codes[At(i)] == l.dummy[At(j)];
    }
    if (!used) return SpecError(227);
  }
  c.counts.assign(c.values.size(), 0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    ++c.observations;
    const double v = X(c.variable);
    if (IsMissingValue(v) || v < 0.0) {
      ++c.missing;
      return;
    }
    const int value = static_cast<int>(v + 0.1) - (c.year ? kYearBase : 0);
    std::size_t at = 0;
    for (std::size_t i = 1; i < c.values.size(); ++i)
      if (c.values[i] == value) at = i;
    ++c.counts[at];
  });
  WriteCategoryBox(c);
  effect.category = static_cast<int>(st.categories.size());
  st.categories.push_back(std::move(c));
  return true;
}

// Category row k (0 the base) in every list of the categorical variable: the dummy of the
// category's value takes 1 (times the interacting variable), all others 0.
void SetCategory(const Category& c, int k) {
  const int value = c.values[Z(k)];
  for (int index : c.lists) {
    const ExpandList& l = ExpandListTable.list[At(index)];
    const int n = l.model_dummies;
    int target = n + 1;
    for (int j = 1; j <= n; ++j)
      if (l.value[Z(j)] == value) target = j;
    for (int j = 1; j <= n + 1; ++j) X(l.dummy[At(j)]) = 0.0;
    X(l.dummy[At(target)]) = l.multiplier == 1 ? 1.0 : X(l.multiplier);
  }
}

// ---------------------------------------------------------------- the specification

// One specification (the text between ;Effects: or ;Scenario: and "/", ";" or "$").
bool ParseSpec(State& st, const std::string& text, EffectItem& effect,
               std::vector<EffectItem>& members) {
  const Options& o = st.o;
  std::size_t bar = text.find('|'), amp = text.find('&'), at = text.find('@');
  const std::size_t first = std::min({bar, amp, at, text.size()});
  std::string var = Trimmed(text.substr(0, first));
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
    return true;
  }
  const bool categorical = !var.empty() && var[0] == '#';
  // @ D: the subsample variable and its values.
  if (at != std::string::npos) {
    std::string part = text.substr(at + 1, std::min({bar, amp, text.size()}) - at - 1);
    if (bar < at) part = text.substr(at + 1);
    const std::size_t eq = part.find('=');
    const std::string dname = Trimmed(part.substr(0, eq));
    effect.d = dname.size() <= 8 ? FindVariable(EngineName(dname)) : 0;
    if (effect.d <= 1) return SpecError(203);
    std::vector<double> values;
    if (eq != std::string::npos) {
      if (!ReadNumbers(part.substr(eq + 1), values) ||
          static_cast<int>(values.size()) > kSubsampleValueLimit)
        return SpecError(204);
    } else {
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double v = X(effect.d);
        if (IsMissingValue(v)) return;
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
      });
      if (static_cast<int>(values.size()) > kSubsampleValueLimit) return SpecError(204);
    }
    for (double v : values) {
      if (v < 0.0 || v != std::floor(v)) return SpecError(205);
      effect.d_values.push_back(static_cast<int>(v));
    }
    std::sort(effect.d_values.begin(), effect.d_values.end());
  }
  // | W = values, or W(labels) = values.
  if (bar != std::string::npos) {
    const std::size_t end =
        std::min({amp > bar ? amp : text.size(), at > bar ? at : text.size(), text.size()});
    const std::string part = text.substr(bar + 1, end - bar - 1);
    const std::size_t eq = part.find('=');
    if (eq == std::string::npos || eq > 8 + (part.find('(') != std::string::npos ? 60 : 0))
      return SpecError(192);
    std::string wname = Trimmed(part.substr(0, eq));
    const std::size_t open = wname.find('(');
    if (open != std::string::npos) {
      const std::size_t close = wname.find(')', open);
      std::string labels = wname.substr(open + 1, close - open - 1);
      std::size_t from = 0;
      while (from <= labels.size()) {
        const std::size_t comma = std::min(labels.find(',', from), labels.size());
        effect.w_labels.push_back(Trimmed(labels.substr(from, comma - from)));
        from = comma + 1;
      }
      wname = Trimmed(wname.substr(0, open));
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
    const std::string zname = Trimmed(part.substr(0, std::min(eq, part.size())));
    effect.z = zname.size() <= 8 && eq != std::string::npos ? FindVariable(EngineName(zname)) : 0;
    if (effect.z <= 1) return SpecError(195);
    std::vector<double> values;
    if (!ReadNumbers(part.substr(eq + 1), values) || values.size() != 3 || values[2] <= values[0])
      return SpecError(196);
    effect.lo = values[0];
    effect.step = values[1];
    effect.hi = values[2];
    if (!(effect.step > 0.0)) return SpecError(198);
    effect.points = static_cast<int>(std::floor((effect.hi - effect.lo) / effect.step)) + 2;
    if (effect.lo + (effect.points - 1) * effect.step > effect.hi + 1e-9 * std::fabs(effect.hi))
      --effect.points;
  }
  if (o.plot != 0 && effect.z == 0) return SpecError(199);
  for (int s : {effect.d, effect.w, effect.z})
    for (const Setting& f : st.settings)
      if (s > 1 && f.variable == s) return SpecError(208);
  if (categorical) {
    if (effect.z > 1) return NotAvailableForm("#categorical variable with & Z");
    if (!ReadCategory(st, std::string_view(var).substr(1), effect)) return false;
    effect.kind = kEffectFunctionValue;
    effect.name = o.simulate ? "Function" : Trimmed(st.categories.back().name);
    members.push_back(effect);
    return true;
  }
  if (o.simulate) {
    effect.kind = kEffectFunctionValue;
    effect.name = "Function";
    return true;
  }
  // The variable part: [x] elasticity, <x> log derivative, {x} semielasticity, (x) binary.
  bool forced_binary = false;
  if (var.size() >= 2) {
    const char open = var.front(), close = var.back();
    if (open == '[' && close == ']') effect.measure = kEffectElasticity;
    if (open == '<' && close == '>') effect.measure = kEffectSemiElasticity;
    if (open == '{' && close == '}') effect.measure = kEffectTimesX;
    if (open == '(' && close == ')') forced_binary = true;
    if (effect.measure != kEffectUnscaled || forced_binary)
      var = Trimmed(var.substr(1, var.size() - 2));
  }
  const int list =
      var.size() <= 8 && var.find(',') == std::string::npos ? FindNamelist(EngineName(var)) : 0;
  if (list > 0) {
    for (int i = 1; i <= NamelistTable.size[At(list)]; ++i) {
      const int v = NamelistTable.member[At(list)][At(i)];
      if (v == 1) continue;
      EffectItem one = effect;
      one.x = v;
      one.name = Trimmed(VariableText(v));
      members.push_back(one);
    }
    if (members.empty()) return SpecError(191);
  } else {
    std::vector<int> vars;
    std::size_t from = 0;
    while (from <= var.size()) {
      const std::size_t comma = std::min(var.find(',', from), var.size());
      const std::string n = Trimmed(var.substr(from, comma - from));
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
    one.name = Trimmed(VariableText(vars[0]));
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
    if (!binary && st.minimum[Z(one.x)] <= st.maximum[Z(one.x)]) {
      binary = true;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        const double v = X(one.x);
        if (IsMissingValue(v) || !(Weight() > 0.0)) return true;
        if (std::fabs(v) > 1e-4 && std::fabs(v - 1.0) > 1e-4) {
          binary = false;
          return false;
        }
        return true;
      });
    }
    if (binary) {
      one.kind = kEffectDiscreteChange;
      if (one.measure == kEffectElasticity) one.measure = kEffectSemiElasticity;
      if (one.measure == kEffectTimesX) return SpecError(201);
    }
  }
  return true;
}

// ---------------------------------------------------------------- evaluation

// Sets variable v to value; the dummies of the model's #name*v terms follow it.
void SetVariable(int v, double value) {
  const ExpandProductsFollower products(FittedObservation(), v);
  X(v) = value;
  products.Follow();
}

void ApplySettings(const Scenario& sc, const EffectItem& effect) {
  for (const Setting& f : St->settings)
    if (f.op == 0) SetVariable(f.variable, f.value);
  if (sc.has_w) SetVariable(effect.w, sc.w_value);
  if (sc.has_z) SetVariable(effect.z, sc.z_value);
  if (effect.category >= 0 && sc.category >= 0)
    SetCategory(St->categories[Z(effect.category)], sc.category);
  BuildFittedObservationTerms();
}

// The value (function or effect) and its gradient at the observation as it stands; with
// discrete changes, the value after the changes minus the value before. np 0: no gradient.
bool EvaluateHere(const EffectItem& effect, Vec& b, int np, double& v, Vec& g) {
  const int kind =
      np == 0 && effect.kind == kEffectFunctionValue ? kEffectEvaluateOnly : effect.kind;
  int err = 0;
  double f = 0.0;
  v = ComputeObservationEffects(effect.x, effect.x2, kind, effect.measure, b.data(), np, g.data(),
                                err, f);
  if (err != 0) return false;
  if (!St->changes) return true;
  std::vector<std::pair<int, double>> kept;
  std::vector<ExpandProductsFollower> products;
  for (const Setting& s : St->settings) {
    if (s.op == 0) continue;
    products.emplace_back(FittedObservation(), s.variable);
    double& x = X(s.variable);
    kept.emplace_back(s.variable, x);
    if (s.op == 1) x *= s.value;
    if (s.op == 2) x += s.value;
    if (s.op == 3) x -= s.value;
    products.back().Follow();
  }
  BuildFittedObservationTerms();
  Vec g1(g.size(), 0.0);
  const double v1 = ComputeObservationEffects(effect.x, effect.x2, kind, effect.measure, b.data(),
                                              np, g1.data(), err, f);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) X(it->first) = it->second;
  for (auto it = products.rbegin(); it != products.rend(); ++it) it->Restore();
  BuildFittedObservationTerms();
  if (err != 0) return false;
  v = v1 - v;
  for (int i = 1; i <= np; ++i) g[Z(i)] = g1[Z(i)] - g[Z(i)];
  return true;
}

// PARTIALS of a categorical variable: the effect is the function minus the function with the
// base category (all the variable's dummies 0).
bool SubtractBase(const EffectItem& effect, Vec& b, int np, double& v, Vec& g) {
  SetCategory(St->categories[Z(effect.category)], 0);
  BuildFittedObservationTerms();
  Vec g0(g.size(), 0.0);
  double v0 = 0.0;
  if (!EvaluateHere(effect, b, np, v0, g0)) return false;
  v -= v0;
  for (int i = 1; i <= np; ++i) g[Z(i)] -= g0[Z(i)];
  return true;
}

double QuadraticForm(const Vec& g, const Vec& V, int K) {
  double q = 0.0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) q += g[Z(i)] * V[Z((i - 1) * K + j)] * g[Z(j)];
  return q;
}

// The per-observation listing line, or its failure.
void ListObservation(bool ok, double v, double se) {
  const std::string label = recio::FormatLine("('Obs. =',I5,3X)", {DataAreaShape.SampleOrdinal});
  if (!ok) {
    WriteOutputLine(label + "Unable to compute function.");
    return;
  }
  const double z = St->o.z;
  const double t = se > 0.0 ? std::fabs(v / se) : 0.0;
  WriteOutputFormat("(A14,F12.5,F11.5,F8.2,2F12.5)",
                    {label, v, se, t, se > 0.0 ? v - z * se : v, se > 0.0 ? v + z * se : v});
}

// One observation as it stands: the scenario applied, its value v and gradient g (np 0: none)
// and, with se wanted, its standard error. false when it cannot be computed.
bool ObservationValue(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool with_se,
                      Vec& g, double& v, double& se) {
  ApplySettings(sc, effect);
  v = 0.0;
  bool ok = EvaluateHere(effect, b, np, v, g);
  if (ok && effect.category >= 0 && !St->o.simulate) ok = SubtractBase(effect, b, np, v, g);
  se = 0.0;
  if (ok && with_se) se = std::sqrt(std::max(0.0, QuadraticForm(g, St->m.V, np)));
  return ok;
}

// Whether the observation belongs to the scenario's subsample (@ D = value).
bool InSubsample(const EffectItem& effect, const Scenario& sc) {
  return !sc.has_d ||
         (!IsMissingValue(X(effect.d)) && static_cast<int>(X(effect.d) + 0.1) == sc.d_value);
}

// One observation of the walk with weight w into s; listing: the listing line and the saved
// variables too.
void VisitObservation(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing,
                      double w, Vec& g, Sums& s) {
  double v = 0.0, se = 0.0;
  const bool ok = ObservationValue(effect, sc, b, np, listing, g, v, se);
  if (listing && St->o.list) ListObservation(ok, v, se);
  if (listing && St->save_value > 0 && DataAreaShape.CurrentRow > 0) {
    const int row = DataAreaShape.CurrentRow;
    if (ok) {
      StoreDataCell(row, St->save_value - 1, v);
      StoreDataCell(row, St->save_se - 1, se);
    } else {
      SetDataCellMissing(row, St->save_value - 1);
      SetDataCellMissing(row, St->save_se - 1);
    }
  }
  if (!ok) return;
  s.W += w;
  s.sv += w * v;
  s.svv += w * v * v;
  for (int i = 1; i <= np; ++i) s.G[Z(i)] += w * g[Z(i)];
  ++s.count;
}

// ---------------------------------------------------------------- blocks of rows

// The stored model's function on a worker lane: no messages (a failing observation is
// computed again on the engine's thread).
int LaneStoredModelFunction(double& f, const double* b) {
  int err = 0;
  ComputeStoredModelFunction(f, b, err);
  return err;
}

// Whether the sample may be summed in blocks on the worker pool: the stored model's function
// (the user-function evaluator is not re-entrant), evaluated through the installed evaluator,
// every observation loaded from its own row, no listing and no evaluation at the means.
bool BlocksAllowed() {
  const State& st = *St;
  return PartialEffectsBlockSettings.enabled && !st.o.means && !st.o.list && !st.m.user_function &&
         PartialsModelSetup.source == -2 &&
         PredictionHooks.evaluate_user_function == &EvaluateUserFunction &&
         ObservationsLoadFromRowsAlone();
}

enum RowState : unsigned char { kRowLeftOut = 0, kRowComputed = 1, kRowFailed = 2 };

// The sums of SumRow over the rows of the sample in fixed blocks on the worker pool (see
// criterion_blocks.h): each lane loads its rows into an observation of its own and sums its
// block from zero in row order; the blocks are added in block order, so the sums are the same
// bits with any number of lanes, and a sample of one block adds exactly as the walk does. What
// the walk writes is then written on the engine's thread in row order: the saved values by
// row, and each observation that failed computed again through the walk's own steps (its
// messages, their counts and its missing saved values are the walk's). The last observation
// is computed there too, so that the walk's state afterwards (the observation loaded, as the
// scenario left it) is the walk's. false when the sample must be walked.
bool SumRowInBlocks(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing,
                    Sums& s) {
  if (!BlocksAllowed()) return false;
  const int count = std::max(DataAreaShape.SampleCount, 0);
  if (count < 2) return false;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  // The walk's set-up at its first observation (the terms in use): the lanes start from it.
  LoadObservationAfter(1, 0);
  if (DataAreaShape.CurrentRow == 0) return false;
  State& st = *St;
  if (st.rows.empty()) {
    st.rows.resize(Z(count) + 1);
    st.rows_found = FindSampleRows(1, 0, st.rows.data(), count);
  }
  const int found = st.rows_found;
  if (found < 2) return false;
  ++PartialEffectsBlockSettings.passes;
  const std::vector<int>& rows = st.rows;
  const std::vector<double> start(CurrentObservation.base(),
                                  CurrentObservation.base() + kObservationSlots + 1);
  const int K = st.m.K;
  const bool save = listing && st.save_value > 0;
  const int n = found - 1;  // the lanes' rows; the last is the engine's
  std::vector<unsigned char> state(Z(n), kRowLeftOut);
  Vec value(save ? Z(n) : 0), error(save ? Z(n) : 0);
  enum Extra { kW = 1, kSv, kSvv, kCount, kExtraSize = kCount };
  CriterionBlockSums total(np, false, kExtraSize);
  SumCriterionOverBlocks(n, total, [&](int first, int last, CriterionBlockSums& sums) {
    std::vector<double> x(start);
    const ObservationEffectsLaneScope lane(x.data(), &LaneStoredModelFunction);
    Vec bl(b), g(Z(K + 1), 0.0);
    double* extra = sums.extra.data();
    for (int i = first; i < last; ++i) {
      LoadObservationRowInto(x.data(), rows[Z(i)]);
      SetFittedObservationOrdinal(i + 1);
      const double w = Weight();
      if (!(w > 0.0) || !InSubsample(effect, sc)) continue;
      double v = 0.0, se = 0.0;
      if (!ObservationValue(effect, sc, bl, np, listing, g, v, se)) {
        state[Z(i)] = kRowFailed;
        continue;
      }
      state[Z(i)] = kRowComputed;
      if (save) {
        value[Z(i)] = v;
        error[Z(i)] = se;
      }
      extra[kW] += w;
      extra[kSv] += w * v;
      extra[kSvv] += w * v * v;
      for (int k = 1; k <= np; ++k) sums.g[Z(k)] += w * g[Z(k)];
      extra[kCount] += 1.0;
    }
    return 0;
  });
  s.W = total.extra[kW];
  s.sv = total.extra[kSv];
  s.svv = total.extra[kSvv];
  s.count = static_cast<int>(total.extra[kCount]);
  for (int k = 1; k <= np; ++k) s.G[Z(k)] = total.g[Z(k)];
  auto load = [&](int i) { LoadObservationAfter(i + 1, i > 0 ? rows[Z(i - 1)] : 0); };
  Vec g(Z(K + 1), 0.0);
  Sums again;
  again.G.assign(Z(K + 1), 0.0);
  for (int i = 0; i < n; ++i) {
    if (state[Z(i)] == kRowComputed && save) {
      StoreDataCell(rows[Z(i)], st.save_value - 1, value[Z(i)]);
      StoreDataCell(rows[Z(i)], st.save_se - 1, error[Z(i)]);
    } else if (state[Z(i)] == kRowFailed) {
      load(i);
      VisitObservation(effect, sc, b, np, listing, Weight(), g, again);
    }
  }
  load(found - 1);
  const double w = Weight();
  if (w > 0.0 && InSubsample(effect, sc)) VisitObservation(effect, sc, b, np, listing, w, g, s);
  if (found < count) load(found);  // the walk's failed search for a further observation
  return true;
}

// The sums of one row: the sample observations (or the means) under a scenario, with
// parameters b (np 0: without gradients). listing: the last pass of the main row writes the
// listing and the saved variables.
bool SumRow(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing, Sums& s) {
  const Model& m = St->m;
  s = Sums{};
  s.G.assign(Z(m.K + 1), 0.0);
  Vec g(Z(m.K + 1), 0.0);
  if (St->o.means) {
    // The means are no observation of the sample: a simulated function draws as for the first.
    const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal, 1);
    LoadMeans(sc.has_d ? effect.d : 0, sc.d_value);
    VisitObservation(effect, sc, b, np, listing, 1.0, g, s);
    return true;
  }
  if (SumRowInBlocks(effect, sc, b, np, listing, s)) return true;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight();
    if (!(w > 0.0) || !InSubsample(effect, sc)) return;
    VisitObservation(effect, sc, b, np, listing, w, g, s);
  });
  return true;
}

// The Cholesky factor C of V (C C' = V), full lower triangle by rows; false when V cannot be
// factored.
bool Cholesky(const Vec& V, int K, Vec& C) {
  Vec packed(Z(K * (K + 1) / 2 + 1), 0.0), D(Z(K + 1), 0.0);
  int p = 0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) packed[Z(++p)] = V[Z((i - 1) * K + j)];
  C.assign(Z(K * K + 1), 0.0);
  int status = 0;
  LdlDecomposePacked(packed.data(), D.data(), C.data(), K, status);
  return status == 0;
}

// One result row: the average (or value at the means) and its standard error. false when the
// command ends (too little weight).
bool ComputeRow(const EffectItem& effect, const Scenario& sc, bool grid, bool listing, Result& r) {
  Model& m = St->m;
  const Options& o = St->o;
  const int K = m.K;
  Sums s;
  double kr_se = -1.0;
  if (o.kr && !grid && K > 0) {
    Vec C;
    Cholesky(m.V, K, C);
    {
      StartProgressBar(o.draws + 1);
      double mean = 0.0, square = 0.0;
      Vec br(Z(K + 1), 0.0), zd(Z(K + 1), 0.0);
      for (int rep = 1; rep <= o.draws; ++rep) {
        for (int i = 1; i <= K; ++i) zd[Z(i)] = DrawStandardNormal();
        for (int i = 1; i <= K; ++i) {
          double a = m.b[Z(i)];
          for (int j = 1; j <= i; ++j) a += C[Z((i - 1) * K + j)] * zd[Z(j)];
          br[Z(i)] = a;
        }
        SumRow(effect, sc, br, 0, false, s);
        const double avg = s.W > 0.0 ? s.sv / s.W : 0.0;
        mean += avg / o.draws;
        square += avg * avg / o.draws;
        StepProgressBar();
      }
      HideProgressBar();
      kr_se = std::sqrt(std::fabs(square - mean * mean));
    }
  }
  SumRow(effect, sc, m.b, K, listing, s);
  if (s.W < 0.5) {
    SpecError(197);
    return false;
  }
  r = Result{};
  r.value = s.sv / s.W;
  Vec G(Z(K + 1), 0.0);
  for (int i = 1; i <= K; ++i) G[Z(i)] = s.G[Z(i)] / s.W;
  r.delta_var = std::max(0.0, QuadraticForm(G, m.V, K));
  r.sampling_var = std::max(0.0, (s.svv / s.W - r.value * r.value) / s.W);
  r.se = std::sqrt(r.delta_var);
  if (kr_se >= 0.0) r.se = kr_se;
  if (!grid && o.adjust != 0 && kr_se < 0.0) r.se = std::sqrt(r.sampling_var + r.delta_var);
  const double z = grid ? 1.96 : o.z;
  r.t = r.se > 0.0 ? std::fabs(r.value / r.se) : 0.0;
  r.lower = r.value - z * r.se;
  r.upper = r.value + z * r.se;
  PartialEffectRows.value.push_back(r.value);
  PartialEffectRows.se.push_back(r.se);
  return true;
}

// ---------------------------------------------------------------- output

void WriteRow(std::string_view label, const Result& r) {
  WriteOutputFormat("(A14,F12.5,F11.5,F8.2,2F12.5)",
                    {std::string(label), r.value, r.se, r.t, r.lower, r.upper});
  if (St->o.adjust == 2)
    WriteOutputFormat("(A25,1PE12.5,A19,1PE12.5,A1)",
                      {std::string("(Var. Decomp.: Estimation"), r.delta_var,
                       std::string("   Random sampling "), r.sampling_var, std::string(")")});
}

std::string MethodLabel() {
  const Options& o = St->o;
  if (o.kr) return recio::FormatLine("('(K&R ',I4,' pts)')", {o.draws});
  if (o.adjust != 0) return "Delta method|a";
  return "(Delta Method)";
}

void WriteHeader(const EffectItem& effect) {
  const Options& o = St->o;
  const Model& m = St->m;
  const bool categorical = effect.category >= 0;
  const int x = categorical ? St->categories[Z(effect.category)].variable : effect.x;
  WriteOutputLine(kDashes69);
  WriteOutputFormat("(A16,' Analysis for ',A40)",
                    {std::string(o.simulate ? "Model Simulation" : "Partial Effects "), m.title});
  if (o.treatment != 0)
    WriteOutputLine(o.treatment == 2 ? "Analysis of Average Treatment Effects on the Treated (ATET)"
                                     : "Analysis of Average Treatment Effects (ATE)");
  // The treatment effect itself (the function of the treatment model) names no variable.
  const bool function_value = effect.kind == kEffectFunctionValue;
  if (!o.simulate) {
    if (effect.kind == kEffectCategorySwitch) {
      WriteOutputFormat("('Effect is for switch between ',A8,' and ',A8,' = (1,0) to (0,1)')",
                        {VariableText(effect.x), VariableText(effect.x2)});
    } else if (!function_value) {
      WriteOutputFormat("('Effects on function with respect to ',A8)", {VariableText(x)});
    }
    WriteOutputLine(o.means ? "Results are computed at sample means of all variables"
                            : "Results are computed by average over sample observations");
  } else {
    WriteOutputLine(o.means ? "Simulations are computed at sample means of all variables"
                            : "Simulations are computed by average over sample observations");
    if (St->changes)
      WriteOutputLine("Value reported is change in function after the scenario is run.");
  }
  if (o.weight > 1)
    WriteOutputFormat("('Average results (means, APE, Functions)',' are weighted by ',A8)",
                      {VariableText(o.weight)});
  if (!o.simulate && !function_value && effect.kind != kEffectCategorySwitch && !categorical) {
    const bool binary = effect.kind == kEffectDiscreteChange;
    WriteOutputFormat("('Partial effects for ',A10,1X,A8,' computed by ',A16)",
                      {std::string(binary ? "binary var" : "continuous"), VariableText(effect.x),
                       std::string(binary ? "first difference" : "differentiation ")});
    if (binary && effect.measure == kEffectSemiElasticity) {
      WriteOutputLine("Arc elasticity is computed for effects of a dummy variable.");
      WriteOutputLine("[F(x|d=1)-F(x|d=0)] / {(1/2)[F(x|d=1)+F(x|d=0)]}");
    }
    if (!binary) {
      static constexpr std::string_view kNames[] = {"derivative", "elasticity", "log derivative",
                                                    "semielasticity"};
      static constexpr std::string_view kForms[] = {" = df(.)/dx", " = dlnf(.)/dlnx",
                                                    " = dlnf(.)/dx", " = df(.)/dlnx"};
      const int k = std::clamp(effect.measure, 0, 3);
      WriteOutputLine("Effect is computed as " + std::string(kNames[k]) + std::string(kForms[k]));
    }
  }
  if (St->save_value > 0)
    WriteOutputFormat("(A7,' are saved as variable ',A8,'.',' Std.Errors as ',A8)",
                      {std::string(o.simulate ? "Results" : "Effects"),
                       VariableText(St->save_value), VariableText(St->save_se)});
  // The treatment model's effect is its function: no variable to differentiate by.
  const std::string head = o.simulate ? std::string("User Function")
                           : function_value
                               ? std::string(o.treatment == 2 ? "ATET         " : "ATE          ")
                               : recio::FormatLine("('df/d',A8,1X)", {VariableText(x)});
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {head, std::string(o.simulate ? "Function" : "Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {MethodLabel(), std::string(o.simulate ? " Value" : "Effect"), o.percent});
}

void WriteQuantiles(const Result& r) {
  static constexpr double kQ[] = {0.005, 0.01, 0.025, 0.05, 0.1,   0.25, 0.4,  0.5,
                                  0.6,   0.75, 0.9,   0.95, 0.975, 0.99, 0.995};
  static constexpr double kZ[] = {-2.576, -2.326, -1.96, -1.645, -1.282, -0.674, -0.253, 0.0,
                                  0.253,  0.674,  1.282, 1.645,  1.96,   2.326,  2.576};
  WriteOutputLine("Quantiles for Distribution of Simulated Function");
  WriteOutputLine("       Based on normal distribution");
  WriteOutputLine("    Variance estimated by delta method");
  WriteOutputLine("         Quantile   Function Value");
  for (int i = 0; i < 15; ++i) WriteOutputFormat("(F14.3,F20.5)", {kQ[i], r.value + kZ[i] * r.se});
}

void WriteDidBox() {
  const int* d = PartialsModelSetup.did_variables.base();
  WriteOutputLine("Simulation is computing difference in difference");
  WriteOutputLine("Specified settings for simulation");
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[1]), std::string("post"), std::string("treatment")});
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[2]), std::string("post"), std::string("controls ")});
  WriteOutputFormat("(A8,' = ',A4,' effect ',A9,' dummy')",
                    {VariableText(d[3]), std::string("pre "), std::string("treatment")});
  WriteOutputLine("Base category is pre-effect controls");
  WriteOutputLine("D-i-D result is");
  WriteOutputLine("{E[outcome|post treatment - E[outcome|post controls]} -");
  WriteOutputLine("{E[outcome|pre  treatment - E[outcome|pre  controls]}");
}

// ---------------------------------------------------------------- the plot

// The legend name of W's value iw: the label given for it, or W's name with the value (a
// whole value below 1000 as an integer, in the room the name leaves).
std::string WValueName(const EffectItem& effect, std::size_t iw) {
  if (iw < effect.w_labels.size() && !effect.w_labels[iw].empty()) return effect.w_labels[iw];
  const double v = effect.w_values[iw];
  const std::string name = VariableText(effect.w);
  if (v >= 0.0 && v < 1000.0 && v == std::floor(v)) {
    const int i = static_cast<int>(v);
    if (i < 10) return recio::FormatLine("(A6,'=',I1)", {name, i});
    if (i < 100) return recio::FormatLine("(A5,'=',I2)", {name, i});
    return recio::FormatLine("(A4,'=',I3)", {name, i});
  }
  return recio::FormatLine("(A3,'=',F4.1)", {name, v});
}

// ;Plot: the averages over the Z grid, one curve per W value, or with ;Plot(C one curve with
// its confidence limits. curves[iw] holds per Z point the Z value, the average and the limits.
void SendEffectsPlot(const EffectItem& effect, int nz, const std::vector<Vec>& curves) {
  const Options& o = St->o;
  if (IsImputationRunActive() || OutputSwitches.OutputSuppressed == 1 || nz < 1) return;
  const bool limits = o.plot >= 2 && curves.size() == 1;
  std::vector<float> x, y;
  std::vector<std::vector<float>> series(limits ? 3 : curves.size());
  for (int iz = 0; iz < nz; ++iz) x.push_back(static_cast<float>(curves[0][Z(4 * iz)]));
  for (std::size_t c = 0; c < series.size(); ++c)
    for (int iz = 0; iz < nz; ++iz) {
      // With the limits: the average, then the lower and the upper limit.
      const std::size_t column = limits ? c + 1 : 1;
      const Vec& curve = curves[limits ? 0 : c];
      series[c].push_back(static_cast<float>(curve[Z(4 * iz) + column]));
    }
  std::vector<std::string> legend;
  if (limits) {
    legend = {
        o.simulate ? (o.means ? "Fn.Means" : "AvgFnctn") : (o.means ? "PE.Means" : "Avg.P.E."),
        "Lower CL", "Upper CL"};
  } else if (effect.w_values.empty()) {
    legend = {o.simulate ? "Function" : "PrtlEfct"};
  } else {
    for (std::size_t iw = 0; iw < curves.size(); ++iw) legend.push_back(WValueName(effect, iw));
  }
  std::vector<float> values(x);
  for (const std::vector<float>& v : series) {
    values.insert(values.end(), v.begin(), v.end());
    y.insert(y.end(), v.begin(), v.end());
  }

  std::array<float, 4> range{};
  int widened = 0, x_intervals = 0, x_minor = 0, y_intervals = 0, y_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale, y_scale;
  ComputeAxisScale(x, widened, range[0], range[1], x_intervals, x_minor, x_labels, x_scale);
  ComputeAxisScale(y, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);
  std::vector<int> control(kPlotControlWords, 0);
  auto word = [&](int position) -> int& { return control[Z(position - 1)]; };
  word(kXIntervals) = x_intervals;
  word(kYIntervals) = y_intervals;
  word(kXMinorTicks) = x_minor;
  word(kYMinorTicks) = y_minor;
  word(kSeriesCount) = static_cast<int>(series.size());
  word(kLayoutCode) = 1;
  word(kOptionWord) = 1;

  // The title and the vertical axis, unless the command gave its own.
  const PlotRequestBlockRecord& b = PlotRequestBlock;
  const int categorical_x =
      effect.category >= 0 ? St->categories[Z(effect.category)].variable : effect.x;
  std::string title =
      o.simulate ? "Simulation of " + (St->m.user_function ? std::string("User Defined Function")
                                                           : Trimmed(St->m.title))
                 : "Partial Effects of " + Trimmed(VariableText(categorical_x));
  title += o.means ? " at Sample Means" : " Averaged Over Sample";
  if (curves.size() > 1) title += " (by " + Trimmed(VariableText(effect.w)) + ")";
  if (b.title_flag() != 0) title = b.text[kPlotTitle];
  std::string vertical =
      o.simulate
          ? (o.means ? "Function Value Simulated at Means" : "Average Simulated Function Value")
          : "Partial Effects With Respect To " + Trimmed(VariableText(categorical_x));
  if (b.vaxis_flag() != 0) vertical = b.text[kPlotVerticalAxis];

  int& window_word =
      o.simulate ? PlotWindowWords.simulation_plot : PlotWindowWords.partial_effects_plot;
  window_word = 1;
  SendPlotRequest(nz, values, range, control, VariableText(effect.z), x_scale, PlotFields(x_labels),
                  PlotField(o.simulate ? "Function" : "PrtlEfct"), y_scale, PlotFields(y_labels), 1,
                  title, b.subtitle_flag(), b.text[kPlotSubtitle], PlotFields(legend), vertical, 1);
  window_word = 0;
}

// ---------------------------------------------------------------- one specification

// The scenario grid of a specification: rows per W value and Z point. false when the
// command ends.
bool RunGrid(const EffectItem& effect, Scenario base) {
  const Options& o = St->o;
  const int nw = std::max<int>(1, static_cast<int>(effect.w_values.size()));
  const Category* cat = effect.category >= 0 ? &St->categories[Z(effect.category)] : nullptr;
  // Rows per Z point, or per category with the base last.
  const int nz = effect.z > 1 ? effect.points : cat != nullptr ? cat->Count() + 1 : 1;
  const bool has_w = !effect.w_values.empty();
  Vec stored;  // rows by Z point: Z, then per W value the average and the two limits
  std::vector<Vec> curves(Z(nw));
  for (int iw = 0; iw < nw; ++iw) {
    Scenario sc = base;
    if (has_w) {
      sc.has_w = true;
      sc.w_value = effect.w_values[Z(iw)];
      WriteOutputLine(kDashes69);
      WriteOutputFormat("(A8,'=',F6.2,1X,53('-'))", {VariableText(effect.w), sc.w_value});
      if (Z(iw) < effect.w_labels.size())
        WriteOutputFormat("(A8,'= ',A8,1X,50('-'))",
                          {VariableText(effect.w), effect.w_labels[Z(iw)]});
    }
    for (int iz = 1; iz <= nz; ++iz) {
      if (effect.z > 1) {
        sc.has_z = true;
        sc.z_value = effect.lo + (iz - 1) * effect.step;
      }
      if (cat != nullptr) {
        sc.category = iz < nz ? iz : 0;
        if (!o.summary && iz == 1)
          WriteOutputLine("Categorical variable equals value for all observations (others zero).");
        if (!o.summary && iz == nz)
          WriteOutputLine("Base case has all category variables set to zero for all observs.");
      }
      Result r;
      if (!ComputeRow(effect, sc, true, false, r)) return false;
      if (!o.summary) {
        if (cat != nullptr) {
          WriteOutputFormat(
              "(A8,I7,F11.5,F11.5,F8.2,2F12.5)",
              {iz == 1 ? cat->name : std::string(8, ' '), CategoryValue(*cat, sc.category), r.value,
               r.se, r.t, r.lower, r.upper});
        } else if (effect.z > 1) {
          WriteOutputFormat(
              "(A8,'=',F6.2,F11.5,F11.5,F8.2,2F12.5)",
              {VariableText(effect.z), sc.z_value, r.value, r.se, r.t, r.lower, r.upper});
        } else {
          const std::string_view label = o.simulate
                                             ? (o.means ? "Fcn. at means. " : "Avg. Function  ")
                                             : (o.means ? "Effect at means" : "Average effect ");
          WriteOutputFormat(
              "(A14,F12.5,F11.5,F8.2,2F12.5)",
              {std::string(label.substr(0, 14)), r.value, r.se, r.t, r.lower, r.upper});
        }
      }
      curves[Z(iw)].insert(curves[Z(iw)].end(), {sc.z_value, r.value, r.lower, r.upper});
    }
  }
  if (effect.z > 1) {
    const int columns = 1 + 3 * nw;
    for (int iz = 0; iz < nz; ++iz) {
      stored.push_back(curves[0][Z(4 * iz)]);
      for (int iw = 0; iw < nw; ++iw)
        for (int k = 1; k <= 3; ++k) stored.push_back(curves[Z(iw)][Z(4 * iz + k)]);
    }
    const EngineName name(o.simulate ? "_FUNCTN_" : "_PARTLS_");
    int err = 0;
    StoreNamedMatrix(stored, name, nz, columns, err);
    if (o.plot != 0) SendEffectsPlot(effect, nz, curves);
  }
  return true;
}

// One specification: its passes over the subsample values, result rows and grid. false when
// the command ends.
bool RunSpecification(const EffectItem& effect) {
  const Options& o = St->o;
  const int nd = effect.d_values.empty() ? 1 : static_cast<int>(effect.d_values.size());
  if (!o.summary) WriteHeader(effect);
  if (o.did && !o.summary) WriteDidBox();
  for (int id = 0; id < nd; ++id) {
    Scenario sc;
    if (!effect.d_values.empty()) {
      sc.has_d = true;
      sc.d_value = effect.d_values[Z(id)];
      int count = 0;
      WalkSample(DataAreaShape.SampleCount, [&](int) {
        if (Weight() > 0.0 && !IsMissingValue(X(effect.d)) &&
            static_cast<int>(X(effect.d) + 0.1) == sc.d_value)
          ++count;
      });
      if (!o.summary) {
        WriteOutputLine(kDashes69);
        WriteOutputFormat("('Subsample for this iteration is ',A8,' = ',I2,3X,'Observations: ',I7)",
                          {VariableText(effect.d), sc.d_value, count});
      }
    }
    Result r;
    for (std::size_t k = 0; k < St->outcomes.size(); ++k) {
      const int outcome = St->outcomes[k];
      if (outcome >= 0) PartialsModelSetup.outcome = outcome;
      if (!ComputeRow(effect, sc, false, id == 0 && k == 0, r)) return false;
      std::string label = o.simulate ? (o.means ? "Func. at means" : "Avrg. Function")
                                     : (o.means ? "PE.Func(means)" : "APE. Function ");
      if (St->outcome_loop)
        label = recio::FormatLine(
            o.simulate ? (o.means ? "('Pr(y=',I2,'|means)')" : "('Avg.Prob(y=',I2,')')")
                       : (o.means ? "('PE P(y=',I2,'|mns)')" : "('APE Prob(y=',I2,')')"),
            {outcome});
      if (!o.summary) WriteRow(label, r);
      if (o.quantiles && !o.kr && !o.summary) WriteQuantiles(r);
    }
    if (St->outcome_loop) PartialsModelSetup.outcome = St->outcomes.front();
    if (nd == 1 && !o.simulate && o.summary && !St->outcome_loop) {
      if (static_cast<int>(St->summary.size()) >= kSummaryRowLimit)
        return SpecText("Summary holds at most 100 specifications");
      St->summary.push_back({effect.kind == kEffectDiscreteChange ? "   *  " : "      ",
                             effect.name, r, effect.category});
    }
    if (!effect.w_values.empty() || effect.z > 1 || effect.category >= 0)
      if (!RunGrid(effect, sc)) return false;
  }
  return true;
}

// ---------------------------------------------------------------- transition matrix

bool RunTransition(const EffectItem& effect) {
  const Options& o = St->o;
  Model& m = St->m;
  const int K = m.K;
  const int H = static_cast<int>(effect.transition.size());
  const std::vector<int>& d = effect.transition;
  Vec share(Z(H + 1), 0.0);
  // The shares of the groups.
  if (o.means) {
    double total = 0.0;
    for (int h = 1; h <= H; ++h) {
      share[Z(h)] = St->mean[Z(d[Z(h - 1)])];
      if (share[Z(h)] < 1e-5) return SpecError(223);
      total += share[Z(h)];
    }
    if (total < 0.99 || total > 1.01) return SpecError(223);
  } else {
    int counted = 0;
    bool bad = false, multiple = false;
    Vec count(Z(H + 1), 0.0);
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      if (!(Weight() > 0.0)) return true;
      double sum = 0.0;
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (IsMissingValue(v) || v < 0.0) return true;
      }
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (std::fabs(v) > 1e-4 && std::fabs(v - 1.0) > 1e-4) bad = true;
        sum += v;
        if (v > 0.5) count[Z(h)] += 1.0;
      }
      if (sum > 1.5) multiple = true;
      ++counted;
      return !(bad || multiple);
    });
    if (bad) return SpecError(223);
    if (multiple) return SpecError(226);
    if (counted <= H) return SpecError(224);
    for (int h = 1; h <= H; ++h) {
      if (count[Z(h)] < 1.0) return SpecError(225);
      share[Z(h)] = count[Z(h)] / counted;
    }
  }
  // Per group h the average of F with dummy h = 1 (the others 0), and its gradient.
  std::vector<Sums> sums(Z(H + 1));
  for (Sums& s : sums) s.G.assign(Z(K + 1), 0.0);
  Vec g(Z(K + 1), 0.0);
  auto one = [&](double w) {
    Vec f(Z(H + 1), 0.0);
    std::vector<Vec> grads(Z(H + 1), Vec(Z(K + 1), 0.0));
    for (int h = 1; h <= H; ++h) {
      for (int k = 1; k <= H; ++k) X(d[Z(k - 1)]) = k == h ? 1.0 : 0.0;
      Scenario none;
      EffectItem fn;
      fn.kind = kEffectFunctionValue;
      ApplySettings(none, fn);
      double v = 0.0;
      if (!EvaluateHere(fn, m.b, K, v, grads[Z(h)])) return;
      f[Z(h)] = v;
    }
    for (int h = 1; h <= H; ++h) {
      Sums& s = sums[Z(h)];
      s.W += w;
      s.sv += w * f[Z(h)];
      for (int i = 1; i <= K; ++i) s.G[Z(i)] += w * grads[Z(h)][Z(i)];
    }
  };
  if (o.means) {
    LoadMeans(0, 0);
    one(1.0);
  } else {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      const double w = Weight();
      if (!(w > 0.0)) return;
      for (int h = 1; h <= H; ++h) {
        const double v = X(d[Z(h - 1)]);
        if (IsMissingValue(v) || v < 0.0) return;
      }
      one(w);
    });
  }
  if (sums[1].W < 0.5) return SpecError(197);
  Vec F(Z(H + 1), 0.0);
  std::vector<Vec> G(Z(H + 1), Vec(Z(K + 1), 0.0));
  for (int h = 1; h <= H; ++h) {
    F[Z(h)] = sums[Z(h)].sv / sums[Z(h)].W;
    for (int i = 1; i <= K; ++i) G[Z(h)][Z(i)] = sums[Z(h)].G[Z(i)] / sums[Z(h)].W;
  }
  auto result = [&](const Vec& grad, double value) {
    Result r;
    r.value = value;
    r.se = std::sqrt(std::max(0.0, QuadraticForm(grad, m.V, K)));
    r.t = r.se > 0.0 ? std::fabs(value / r.se) : 0.0;
    r.lower = value - o.z * r.se;
    r.upper = value + o.z * r.se;
    return r;
  };
  std::vector<std::string> names;
  for (int h = 1; h <= H; ++h) names.push_back(VariableText(d[Z(h - 1)]));
  WriteOutputLine(kDashes69);
  WriteOutputFormat("(A16,' Analysis for ',A40)", {std::string("Partial Effects "), m.title});
  WriteOutputFormat("('Effects of switches between categories in ',A8,' (dummy variables)')",
                    {effect.list_name});
  WriteOutputLine(o.means ? "Results are computed at sample means of all variables"
                          : "Results are computed by average over sample observations");
  for (int h = 1; h <= H; h += 4) {
    std::vector<recio::FormatItem> items;
    for (int k = h; k <= std::min(H, h + 3); ++k) {
      items.emplace_back(names[Z(k - 1)]);
      items.emplace_back(share[Z(k)]);
    }
    WriteOutputFormat("(4(A8,'=',F6.4,3X))", items);
  }
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {std::string("User Function"), std::string("Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {std::string("From --> To   "), std::string("Effect"), o.percent});
  std::vector<Vec> entry(Z(H + 1), Vec(Z(H + 2), 0.0));
  Vec other_store;
  for (int g = 1; g <= H; ++g) {
    Vec other_grad(Z(K + 1), 0.0);
    double other = 0.0;
    for (int h = 1; h <= H; ++h) {
      Vec grad(Z(K + 1), 0.0);
      for (int i = 1; i <= K; ++i) grad[Z(i)] = G[Z(h)][Z(i)] - G[Z(g)][Z(i)];
      const Result r = result(grad, F[Z(h)] - F[Z(g)]);
      entry[Z(g)][Z(h)] = r.value;
      PartialEffectRows.value.push_back(r.value);
      PartialEffectRows.se.push_back(r.se);
      WriteOutputFormat("(A8,' ',A8,F9.5,F11.5,F8.2,2F12.5)",
                        {names[Z(g - 1)], names[Z(h - 1)], r.value, r.se, r.t, r.lower, r.upper});
      if (h == g) continue;
      const double wh = share[Z(h)] / (1.0 - share[Z(g)]);
      other += wh * r.value;
      for (int i = 1; i <= K; ++i) other_grad[Z(i)] += wh * grad[Z(i)];
    }
    const Result r = result(other_grad, other);
    entry[Z(g)][Z(H + 1)] = other;
    PartialEffectRows.value.push_back(r.value);
    PartialEffectRows.se.push_back(r.se);
    WriteOutputFormat(
        "(A8,' ',A8,F9.5,F11.5,F8.2,2F12.5)",
        {names[Z(g - 1)], std::string("(Other) *"), r.value, r.se, r.t, r.lower, r.upper});
  }
  WriteOutputLine("");
  WriteOutputLine("* (Other) = conditional share weighted average of all switch effects");
  WriteOutputLine("");
  const int rule = 65 + 7 * (H / 8) + 7 * (H / 9);
  WriteOutputLine(std::string(Z(rule), '-'));
  WriteOutputFormat("('Partial Effects Transition Matrix for ',A8)", {effect.list_name});
  WriteOutputFormat("('There are ',I2,' categories (sample %)')", {H});
  for (int h = 1; h <= std::min(H, 9); h += 3) {
    std::vector<recio::FormatItem> items;
    for (int k = h; k <= std::min({H, 9, h + 2}); ++k) {
      items.emplace_back(k);
      items.emplace_back(names[Z(k - 1)]);
      items.emplace_back(100.0 * share[Z(k)]);
    }
    WriteOutputFormat("(2X,3(I2.2,'=',A8,' (',F5.2,') '))", items);
  }
  WriteOutputLine("Entry = effect on outcome of switch from row category to column");
  WriteOutputLine("Switch to Other is unspecified switch out of row category");
  const std::string rule_line = "--------+" + std::string(70, '-');
  WriteOutputLine(rule_line);
  std::string columns(8, ' ');
  columns += '|';
  for (int h = 1; h <= std::min(H, 9); ++h) columns += recio::FormatLine("(5X,I2.2)", {h});
  WriteOutputLine(columns + "  Other");
  for (int g = 1; g <= H; ++g) {
    std::string line = names[Z(g - 1)] + "|";
    for (int h = 1; h <= H + 1; ++h) line += recio::FormatLine("(1X,F6.3)", {entry[Z(g)][Z(h)]});
    WriteOutputLine(line);
  }
  WriteOutputLine(rule_line);
  WriteOutputLine("");
  return true;
}

// ---------------------------------------------------------------- summary

void WriteSummary() {
  const Options& o = St->o;
  const Model& m = St->m;
  if (St->summary.empty()) return;
  WriteOutputLine(kDashes69);
  WriteOutputFormat("('Partial Effects for ',A40)", {m.title});
  WriteOutputLine(o.means ? "Partial Effects Computed at data Means"
                          : "Partial Effects Averaged Over Observations");
  WriteOutputLine("* ==> Partial Effect for a Binary Variable");
  WriteOutputFormat("(A13,6X,A8,'   Standard')",
                    {std::string("             "), std::string("Partial ")});
  WriteOutputFormat("(A14,5X,A6,6X,'Error     |t|  ',I2,'% Confidence Interval')",
                    {MethodLabel(), std::string("Effect"), o.percent});
  Vec effects, ses;
  std::vector<EngineName> labels(1);
  std::vector<int> codes(1, 0);
  for (const SummaryRow& row : St->summary) {
    std::string name = row.name;
    name.resize(8, ' ');
    WriteRow(row.marker + name, row.r);
    effects.push_back(row.r.value);
    ses.push_back(row.r.se);
    labels.emplace_back(row.name);
    codes.push_back(static_cast<int>(labels.size()) - 1);
  }
  for (const SummaryRow& row : St->summary)
    if (row.category >= 0) {
      const Category& c = St->categories[Z(row.category)];
      WriteOutputFormat(
          "('Effect is function with category variable = 1',' vs. base, ',A8,' =',I3)",
          {c.name, CategoryValue(c, 0)});
    }
  const int n = static_cast<int>(effects.size());
  int err = 0;
  StoreNamedMatrix(effects, EngineName("PRTLFCTS"), n, 1, err);
  // The summary is its own table: only the ;TABLE= entry, with standard errors.
  EstimationResult r;
  r.door = TableDoor::kNone;
  r.stored.store = false;
  r.exit_code.reset();
  StoredModelEntry& t = r.table_entry;
  t.label = "PartlFct";
  t.k = -n;
  t.b.assign(Z(n + 1), 0.0);
  t.V.assign(Z(n + 1), 0.0);
  for (int i = 1; i <= n; ++i) {
    t.b[Z(i)] = effects[Z(i - 1)];
    t.V[Z(i)] = ses[Z(i - 1)];
  }
  t.names = std::move(labels);
  t.codes = std::move(codes);
  PublishEstimates(r);
}

// ---------------------------------------------------------------- the command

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
    const std::string n = Trimmed(text.substr(from, comma - from));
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

void RunPartialEffectsCommand(const std::string& saved) {
  State st;
  St = &st;
  PartialsModelSetupRecord& setup = PartialsModelSetup;
  struct Leave {
    ~Leave() {
      PartialsModelSetup.source = 0;
      PartialsModelSetup.did_mode = 0;
      if (UserFunctionEvaluator != nullptr) {
        PredictionHooks.evaluate_user_function = UserFunctionEvaluator;
        UserFunctionEvaluator = nullptr;
      }
      St = nullptr;
    }
  } leave;
  ResetObservationEffectsReports();
  PartialEffectRows = PartialEffectRowsRecord{};
  if (!ReadOptions(st.o)) return;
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
    st.m.title = Trimmed(st.m.title);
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
    if (!RunSpecification(effects[i])) return;
  }
  if (st.o.summary && !st.o.transition) WriteSummary();
}

}  // namespace tbk
