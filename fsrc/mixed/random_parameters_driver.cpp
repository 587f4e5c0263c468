// The random-parameters driver's set-up (see random_parameters_model.h): the base type and
// its recodes, the lists, the random parameters or the latent classes, the panel, the sample
// summaries, the multinomial logit forms, the dimensions and the grouped random effects. The
// estimation itself is not in this version: after the set-up the command ends with error 890.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_count_regimes.h"
#include "fsrc/mixed/random_parameters_effects.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_csn.h"
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/mixed/random_parameters_frontier_rayleigh.h"
#include "fsrc/mixed/random_parameters_frontier_time_varying.h"
#include "fsrc/mixed/random_parameters_ihs_tobit.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "fsrc/mixed/random_parameters_loglinear.h"
#include "fsrc/mixed/random_parameters_mimic.h"
#include "fsrc/mixed/random_parameters_misreporting.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/mixed/random_parameters_two_part.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/mixed/simulation_replications.h"
#include "fsrc/numerics/random.h"

namespace tbk {

namespace {

// The driver's record of the current (or last) command.
RandomParametersModelRecord RandomParametersModel;

// The count command's form word of NEGBIN;Model=NBE.
constexpr int kOnSiteCountForm = 15;
constexpr int kClassCountWarning = 1289;

// The generator as the command found it, put back whatever way the driver ends.
class KeepGenerator {
 public:
  KeepGenerator() : saved_(RandomGeneratorState) {}
  ~KeepGenerator() { RandomGeneratorState = saved_; }
  KeepGenerator(const KeepGenerator&) = delete;
  KeepGenerator& operator=(const KeepGenerator&) = delete;

 private:
  RandomGeneratorStateRecord saved_;
};

// The verb as the user typed it, in capitals.
std::string VerbName() {
  std::string name = CommandReaderState.typed_word;
  if (name.empty()) name = CommandLoopState.verb2;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name.empty() ? "This model" : name;
}

// The form word as the user gave it: Rpm, Rem or Lcm.
std::string FormWord() {
  if (FindShortSubcommand("RPM")) return "Rpm";
  if (FindShortSubcommand("REM")) return "Rem";
  if (FindShortSubcommand("LCM")) return "Lcm";
  return "Rpm";
}

bool NotAvailable(const std::string& what) {
  return RefuseFormNotAvailable(VerbName() + ";" + what);
}

// The variables of ;key=list (empty when the key has no list); false after a report.
bool ReadKeyList(std::string_view key, std::vector<int>& list) {
  list.clear();
  std::string_view value;
  if (!FindSubcommandValue(key, value) || value.empty()) return true;
  std::string text(value);
  text += ';';
  DynamicTable<int> out(16, 0);
  int count = 0, err = 0;
  ParseVariableList(text, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, out,
                    err);
  if (err != 0) return false;
  for (int i = 1; i <= count; ++i) list.push_back(out[static_cast<std::size_t>(i)]);
  return true;
}

// Position of the first character after "key=" (0 when the key has no value).
int ValuePosition(std::string_view key) {
  std::string_view value;
  int pos = 0;
  if (!FindSubcommandValue(key, value, &pos)) return 0;
  return pos;
}

void DropOne(std::vector<int>& list) {
  list.erase(std::remove(list.begin(), list.end(), 1), list.end());
}

// FRONTIER at entry: its sign, form and the lists of u; the true random-effects and
// closed-skew-normal panel forms (their lists and warnings). type becomes 22 when u has a mean
// or a scale list outside the panel forms.
bool SetUpFrontierEntry(RandomParametersModelRecord& M, int& type) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const ModelVariableListRecord& L = ModelVariableList;
  M.sign = S.Real(kCostSign) < 0.0 ? -1.0 : 1.0;
  std::string_view model;
  if (FindSubcommandValue("MOD", model) && !model.empty() &&
      std::toupper(static_cast<unsigned char>(model[0])) == 'E')
    M.frontier_form = 4;
  // The normal-Rayleigh frontier: no lists of u, no panel forms.
  const bool rayleigh = FindSubcommandValue("MOD", model) && !model.empty() &&
                        std::toupper(static_cast<unsigned char>(model[0])) == 'R';
  if (rayleigh) M.frontier_form = kRayleighFrontierForm;
  // The time-varying (Battese-Coelli 1992) frontier: ;Model=B, not BC.
  if (FindSubcommandValue("MOD", model) && model.size() >= 1 &&
      std::toupper(static_cast<unsigned char>(model[0])) == 'B' &&
      (model.size() < 2 || std::toupper(static_cast<unsigned char>(model[1])) != 'C'))
    M.frontier_form = kTimeVaryingFrontierForm;
  for (int i = 1; i <= L.instrument_count; ++i)
    M.u_means.push_back(L.entry[static_cast<std::size_t>(L.lhs_count + L.rhs_count + i)]);
  bool tre = M.frontier_keys.true_random_effects != 0;
  bool csn = M.frontier_keys.closed_skew_normal != 0;
  // The panel forms' lists: ;HF1 (or ;HFV) of the time-fixed part, ;HF2 (or ;HFH, or ;HFU)
  // of the time-varying part; otherwise ;HFN (or ;HFU) is the scale list of u.
  const auto read = [](std::initializer_list<std::string_view> keys, std::vector<int>& list) {
    for (std::string_view key : keys)
      if (list.empty() && !ReadSubcommandVariableList(key, list)) return false;
    return true;
  };
  if (tre || csn) {
    if (!read({"HF1", "HFV"}, M.hf1) || !read({"HF2", "HFH", "HFU"}, M.hf2)) return false;
  } else if (!read({"HFN", "HFU"}, M.u_scale)) {
    return false;
  }
  M.lri = FindShortSubcommand("LRI");
  if (tre && !M.hf2.empty()) {
    // The true random-effects frontier with a scale function of u.
    M.u_scale = M.hf2;
    M.drop_means_list = true;
    M.true_random_effects = true;
    tre = csn = false;
  }
  if (csn && !M.u_means.empty()) {
    ReportErrorText(690, "CSN model does not support truncation.");
    M.u_means.clear();
  }
  if (tre || csn) {
    DropOne(M.hf1);
    DropOne(M.hf2);
    if (!M.hf1.empty() || !M.hf2.empty()) {
      M.csn_hetero = true;
      M.drop_means_list = true;
      if (M.lri) {
        ReportErrorText(690, "Heteroscedastic CSN model cannot fix LR terms.");
        M.lri = false;
      }
    }
  }
  if (M.frontier_form == kTimeVaryingFrontierForm && !SetUpTimeVaryingFrontierLists(M))
    return false;
  if (rayleigh) {
    M.u_means.clear();
    M.u_scale.clear();
    M.lri = false;
  }
  // The panel forms' switches end here; the closed skew normal comes back with ;FCN=one(S).
  if ((!M.u_means.empty() || !M.u_scale.empty()) && !tre && !csn) type = 22;
  return true;
}

// The base type, its recodes and the lists.
bool SetUpBaseType(RandomParametersModelRecord& M) {
  const ModelVariableListRecord& L = ModelVariableList;
  int type = M.entry_type;
  if (type == 104) return RefuseWithText(556, "Cannot fit exponential model for panel data");
  if (type < 0 || type >= kBaseModelTypes) return NotAvailable(FormWord() + " with this model");
  // LOGIT's arc-tangent form (ARCT, or the switch of GLIM;Model=ARCT) is a base of its own.
  if (type == 1 && (CommandReaderState.typed_word.starts_with("ARCT") ||
                    ModelCommandSwitches.Word(kArctangentSwitch) != 0))
    type = 37;
  if (type == 15 && !SetUpFrontierEntry(M, type)) return false;
  type = RecodeCountType(type, FindShortSubcommand("ZIP"), FindShortSubcommand("HUR"));
  type = TwoPartBaseType(type);
  M.type = type;
  M.sw = DeriveBaseTypeSwitches(type, M.truncation_command);
  M.fcn_position = SetUpLinearFrontier(M);
  // NEGBIN;Model=NBE: the negative binomial of an on-site sample.
  M.sw.stratification = type == 10 && ModelCommandSwitches.form(3) == kOnSiteCountForm;
  // The selection forms need the selection equation a PROBIT (or LOGIT) kept with ;Hold.
  const int held = HeldSelectionEquation.kind;
  if (M.sw.two_part_correlated && held == 2)
    return RefuseWithText(737, "Correlation of (e,u) can only be done with probit.");
  if ((M.sw.two_part || M.sw.two_part_correlated) && held == 0)
    return RefuseWithText(737, "Run PROBIT or LOGIT with ;HOLD before this model.");
  if (M.sw.selection && held != 1)
    return RefuseWithText(737, "Selection RP model requires PROBIT;...;HOLD");
  M.dependent = L.lhs_count >= 1 ? L.entry[static_cast<std::size_t>(1)] : 0;
  M.second_dependent = L.lhs_count >= 2 ? L.entry[static_cast<std::size_t>(2)] : 0;
  for (int i = 1; i <= L.rhs_count; ++i) {
    M.regressors.push_back(L.entry[static_cast<std::size_t>(L.lhs_count + i)]);
    M.equation.push_back(1);
  }
  if (M.sw.two_equations) {
    const bool two_lists =
        M.sw.bivariate || M.sw.bivariate_selection || M.sw.two_part || M.sw.two_part_correlated;
    if (two_lists && (L.lhs_count < 2 || L.rhs_count < 1 || L.instrument_count < 1))
      return RefuseWithText(691, "BivPrb/2Part needs y1,y2, RH1 and RH2. Mdl is incomplete.");
    if (M.sw.negbin_x && (L.lhs_count != 1 || L.rhs_count < 1 || L.instrument_count < 1))
      return RefuseWithText(691, "NegBin-X needs y, RH1 and RH2. Model is incomplete.");
    for (int i = 1; i <= L.instrument_count; ++i) {
      const int v = L.entry[static_cast<std::size_t>(L.lhs_count + L.rhs_count + i)];
      if (M.sw.truncated_frontier && v == 1) continue;
      M.regressors.push_back(v);
      M.equation.push_back(2);
    }
    // The truncated/heteroscedastic frontier: ONE and the scale list of u are equation 3.
    if (M.sw.truncated_frontier) {
      std::vector<int> scale = M.u_scale;
      DropOne(scale);
      scale.insert(scale.begin(), 1);
      for (int v : scale) {
        M.regressors.push_back(v);
        M.equation.push_back(3);
      }
    }
  }
  return true;
}

// True for SELECT;RPM=REM (not followed by "("): the selection model with random effects.
bool SelectionWithRandomEffects(const RandomParametersModelRecord& M) {
  if (M.type != 17) return false;
  std::string_view value;
  if (!FindSubcommandValue("RPM", value) || value.size() < 3) return false;
  std::string v(value.substr(0, 4));
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return v.starts_with("REM") && (v.size() < 4 || v[3] != '(');
}

// The selection model with random effects: the regression list, then the held selection
// equation's list (with ;MEANS each list first takes a copy of its variables but ONE); the
// two constants are the random parameters, both normal. The type becomes 21.
bool SetUpSelectionRandomEffects(RandomParametersModelRecord& M, std::vector<int>& positions) {
  std::vector<int> regression = M.regressors;
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  std::vector<int> selection(
      held.variable.begin(),
      held.variable.begin() + std::min<std::ptrdiff_t>(held.count, std::ssize(held.variable)));
  const bool means = FindShortSubcommand("MEA");
  const auto once = [](const std::vector<int>& list) {
    return std::count(list.begin(), list.end(), 1) == 1;
  };
  if (!once(regression) || !once(selection))
    return RefuseWithText(693, means ? "For ;MEANS, need ONE in both SELECT and PROBIT"
                                     : "In SelectREM, both equations must contain ONE.");
  M.selection_means = means;
  std::vector<char> copies;
  for (std::vector<int>* list : {&regression, &selection}) {
    copies.insert(copies.end(), list->size(), 0);
    if (!means) continue;
    const std::vector<int> copy = *list;
    for (int v : copy)
      if (v != 1) {
        list->push_back(v);
        copies.push_back(1);
      }
  }
  M.regressors = regression;
  M.regressors.insert(M.regressors.end(), selection.begin(), selection.end());
  M.equation.assign(regression.size(), 1);
  M.equation.insert(M.equation.end(), selection.size(), 2);
  const auto one_of = [](const std::vector<int>& list) {
    return static_cast<int>(std::find(list.begin(), list.end(), 1) - list.begin());
  };
  positions = {one_of(regression), static_cast<int>(regression.size()) + one_of(selection)};
  if (means) M.means_copy = copies;
  M.spec.assign(1, RandomParameterSpec{});
  for (int e = 1; e <= 2; ++e) {
    RandomParameterSpec k;
    k.variable = 1;
    k.equation = e;
    M.spec.push_back(k);
  }
  M.type = 21;
  M.sw = DeriveBaseTypeSwitches(M.type, M.truncation_command);
  return true;
}

// The random parameters: the lists and switches of the form and ;FCN=.
bool SetUpRandomParameters(RandomParametersModelRecord& M) {
  RandomParametersLayout& Y = M.layout;
  if (SelectionWithRandomEffects(M)) {
    std::vector<int> positions;
    if (!SetUpSelectionRandomEffects(M, positions)) return false;
    Y.NZ = Y.NH = Y.AR1 = Y.COR = 0;
    M.common = M.sfm = 0;
    Y.NRP = 2;
    std::vector<int> equation;
    std::vector<bool> random(M.regressors.size(), false);
    for (int at : positions) random[static_cast<std::size_t>(at)] = true;
    std::vector<char> copies;
    for (std::size_t i = 0; i < M.regressors.size(); ++i)
      if (!random[i]) {
        equation.push_back(M.equation[i]);
        if (!M.means_copy.empty()) copies.push_back(M.means_copy[i]);
      }
    equation.push_back(1);
    equation.push_back(2);
    if (!M.means_copy.empty()) {
      copies.insert(copies.end(), 2, 0);
      M.means_copy = copies;
    }
    M.regressors = RandomParametersLast(M.regressors, positions);
    M.equation = equation;
    return true;
  }
  if (M.sw.sah) return SetUpMisreportingRandomEffects(M);
  if (!ReadKeyList("RPM", M.means_list) || !ReadKeyList("HFR", M.variance_list)) return false;
  if (M.drop_means_list) {
    // The panel frontiers with scale functions have no heterogeneity in the means: the list
    // is dropped, and the user is told so (the time-varying frontier reads it as the mean of
    // U(i)).
    if (!M.means_list.empty() && M.frontier_form != kTimeVaryingFrontierForm)
      ReportErrorText(690, "No ;RPM=list in this frontier model; it is dropped.");
    M.means_list.clear();
  }
  Y.NZ = static_cast<int>(M.means_list.size());
  Y.NH = static_cast<int>(M.variance_list.size());
  Y.AR1 = FindShortSubcommand("AR1") ? 1 : 0;
  M.common = (FindShortSubcommand("COM") ? 1 : 0) + (FindShortSubcommand("MGT") ? 1 : 0);
  M.sfm = FindShortSubcommand("SFM") ? 1 : 0;
  // The linear frontiers' constant: its scale (sigma(u)) is estimated as its logarithm.
  if (M.linear_frontier != 0) M.sfm = 1;
  const int fcn = M.linear_frontier != 0 ? M.fcn_position : ValuePosition("FCN");
  std::vector<int> positions;
  if (fcn > 0 && !M.sw.mimic) {
    int err = 0;
    if (!ReadRandomParameterSpecs(fcn, M.regressors,
                                  M.sw.two_equations ? M.equation : std::vector<int>{}, Y.NZ,
                                  M.sw.frontier_like, M.spec, positions, err))
      return false;
  } else {
    // No parameter is random by name: only what else is specified (grouped effects).
    M.spec.assign(1, RandomParameterSpec{});
    Y.NZ = 0;
    Y.AR1 = 0;
    M.common = 0;
    M.means_list.clear();
  }
  Y.NRP = static_cast<int>(M.spec.size()) - 1;
  for (const RandomParameterSpec& k : M.spec) M.csn = M.csn || k.skew;
  Y.COR = FindShortSubcommand("COR") && Y.NRP >= 2 ? 1 : 0;
  if (M.sw.truncated_frontier && FindShortSubcommand("COR")) {
    ReportErrorText(690, "This model is inestimable if parms. are correlated.");
    Y.COR = 0;
  }
  if (Y.NH > 0) Y.COR = Y.AR1 = 0;
  std::vector<int> equation(M.equation.size(), 1);
  if (M.sw.two_equations) {
    std::vector<int> order = positions;
    std::vector<bool> random(M.regressors.size(), false);
    for (int at : positions) random[static_cast<std::size_t>(at)] = true;
    equation.clear();
    for (std::size_t i = 0; i < M.regressors.size(); ++i)
      if (!random[i]) equation.push_back(M.equation[i]);
    for (int at : positions) equation.push_back(M.equation[static_cast<std::size_t>(at)]);
  }
  M.regressors = RandomParametersLast(M.regressors, positions);
  M.equation = equation;
  return true;
}

// The latent classes: refusals, the class count, ;CLASSP and ;PAR.
bool SetUpLatentClasses(RandomParametersModelRecord& M) {
  const BaseTypeSwitches& s = M.sw;
  if (s.selection || s.bivariate_selection || s.bivariate || s.truncated_frontier ||
      s.partial_observability || s.negbin_x || s.two_part || s.two_part_correlated || s.mimic)
    return RefuseWithText(736, "Latent class form is not available for this model type.");
  RandomParametersLayout& Y = M.layout;
  Y.NRP = Y.NZ = Y.COR = Y.AR1 = 0;
  M.spec.assign(1, RandomParameterSpec{});
  const RandomParametersSetupRecord& setup = M.setup;
  const int pts = setup.DrawsOr(kDefaultSimulationReplications);
  M.R = pts;
  Y.J = LatentClassCount(pts);
  // (The two-class inverse hyperbolic sine tobit reads ;Pts= as its draws.)
  if (setup.draws_or_points > 0 && Y.J != pts && !IhsLatentClassFormAsked(M)) {
    char text[64];
    std::snprintf(text, sizeof text, "Latent classes: ;Pts=%d is over 10; %d classes used.", pts,
                  Y.J);
    int warned = 0;
    ReportErrorText(kClassCountWarning, text, warned);
  }
  M.class_variables.clear();
  for (int i = 1; i <= setup.class_variable_count; ++i) {
    const int v = setup.class_variable[static_cast<std::size_t>(i)];
    if (v != 1) M.class_variables.push_back(v);
  }
  Y.NCP = 1 + static_cast<int>(M.class_variables.size());
  // ;CLASSP=list: reported and dropped when it does not fit; the model goes on.
  std::vector<int> classp;
  if (ReadKeyList("CLA", classp) && !classp.empty()) {
    if (static_cast<int>(classp.size()) != Y.J) {
      RefuseWithText(803, "Wrong number of variables given in ;CLASSP=list.");
    } else if (std::find(classp.begin(), classp.end(), 1) != classp.end()) {
      RefuseWithText(803, ";CLASSP=list contains ONE. Cannot save P(j|i) in ONE.");
    } else {
      M.class_probability_list = classp;
    }
  }
  // ;PAR=namelist(lclist).
  const int par = ValuePosition("PAR");
  if (par > 0) {
    const auto& cb = CommandBuffer;
    int open = 0;
    for (int q = par; q <= kCommandBufferLength && cb[q] != ';' && cb[q] != '$'; ++q)
      if (cb[q] == '(') {
        open = q;
        break;
      }
    std::string names(cb.View(par, (open > 0 ? open : par) - 1));
    if (open == 0) {
      int end = par;
      while (end <= kCommandBufferLength && cb[end] != ';' && cb[end] != '$') ++end;
      names = std::string(cb.View(par, end - 1));
    }
    names += ';';
    DynamicTable<int> out(16, 0);
    int count = 0, err = kListModeQuiet;
    ParseVariableList(names, VariableNameTable.base(), kVariableNameSlots - 1, count, out, err);
    for (int i = 1; i <= count; ++i) M.par_names.push_back(out[static_cast<std::size_t>(i)]);
    if (open > 0) {
      int close = 0;
      for (int q = open; q <= std::min(open + 300, kCommandBufferLength); ++q)
        if (cb[q] == ')') {
          close = q;
          break;
        }
      if (close == 0) return RefuseWithText(803, ";PAR=namelist(lclist). Error in lclist.");
      std::string lc(cb.View(open + 1, close - 1));
      lc += ';';
      DynamicTable<int> lcl(16, 0);
      int lcount = 0, bad = kListModeQuiet;
      ParseVariableList(lc, VariableNameTable.base(), DataAreaShape.VariableCount + 1, lcount, lcl,
                        bad);
      if (bad != 0 || lcount > 300)
        return RefuseWithText(803, ";PAR=namelist(lclist). Unknown name in lclist");
      if (lcount != static_cast<int>(M.par_names.size()))
        return RefuseWithText(803, ";PAR=namelist(lclist).Lists must be same length.");
      for (int i = 1; i <= lcount; ++i) {
        const auto it =
            std::find(M.regressors.begin(), M.regressors.end(), lcl[static_cast<std::size_t>(i)]);
        if (it == M.regressors.end())
          return RefuseWithText(803, ";PAR=nlist(lclist). Vars. in lclist must be in nlist");
        M.par_map.push_back(static_cast<int>(it - M.regressors.begin()) + 1);
      }
    } else {
      const int n = std::min(static_cast<int>(M.regressors.size()), 25);
      for (int k = 1; k <= n; ++k) M.par_map.push_back(k);
    }
  }
  return true;
}

// The individuals of the panel, by the fixed-effects estimator's scan.
bool SetUpPanel(RandomParametersModelRecord& M) {
  ModelVariableListRecord& L = ModelVariableList;
  // The panel of ;Pds= (or of SETPANEL); none: each observation its own individual.
  if (L.periods_word == 0) L.periods_word = PanelSetup.period_word;
  if (L.periods_word == 0) L.periods_word = 1;
  if (FamilyHandovers.random_parameters.scan_fixed_effects_panel == nullptr)
    return NotAvailable(FormWord() + " with its panel set-up");
  int scan_type = M.type;
  if (M.sw.two_part || M.sw.two_part_correlated) scan_type = 6;
  if (M.sw.partial_observability) scan_type = 0;
  NonlinearModelType = scan_type;
  FixedEffectsPanelScanRecord found;
  bool good = FamilyHandovers.random_parameters.scan_fixed_effects_panel(found);
  if (good && (M.sw.bivariate || M.sw.bivariate_selection || M.sw.two_part) &&
      M.second_dependent > 0) {
    const int first = L.entry[static_cast<std::size_t>(1)];
    L.entry[static_cast<std::size_t>(1)] = M.second_dependent;
    NonlinearModelType = M.sw.two_part ? 0 : scan_type;
    good = FamilyHandovers.random_parameters.scan_fixed_effects_panel(found);
    L.entry[static_cast<std::size_t>(1)] = first;
  }
  NonlinearModelType = M.entry_type;
  if (!good)
    return RefuseWithText(698, "Problem with data (possibly panel) setup. Cannot proceed.");
  M.individuals = found.groups;
  return true;
}

// The means over the complete observations; 696 when there is none.
bool SampleSummaries(RandomParametersModelRecord& M) {
  std::vector<int> vars = M.regressors;
  vars.push_back(M.dependent);
  if (M.second_dependent > 0 &&
      (M.sw.bivariate || M.sw.bivariate_selection || M.sw.partial_observability))
    vars.push_back(M.second_dependent);
  const std::size_t kx = M.regressors.size();
  std::vector<double> sum(kx, 0.0);
  int complete = 0, zeros = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int v : vars)
      if (v > 0 && IsMissingValue(CurrentObservation[static_cast<std::size_t>(v)])) return;
    ++complete;
    for (std::size_t i = 0; i < kx; ++i)
      sum[i] += CurrentObservation[static_cast<std::size_t>(M.regressors[i])];
    if (M.dependent > 0 && CurrentObservation[static_cast<std::size_t>(M.dependent)] < 0.5) ++zeros;
  });
  if (complete == 0) return RefuseWithText(696, "There are no complete obs. in the data set!");
  M.complete = complete;
  M.means.assign(kx, 0.0);
  for (std::size_t i = 0; i < kx; ++i) M.means[i] = sum[i] / complete;
  M.zero_share = static_cast<double>(zeros) / complete;
  return true;
}

}  // namespace

std::vector<double> RandomParametersNamedMatrix(std::string_view name) {
  std::vector<double> values(50000, 0.0);
  int rows = 0, columns = 0, limit = 3;
  if (FindMatrix(EngineName(name)) == 0) return {};
  MoveNamedMatrix(EngineName(name), 0, values, rows, columns, limit);
  if (limit != 0) return {};
  values.resize(static_cast<std::size_t>(rows * columns));
  return values;
}

namespace {

// LOGIT: its outcomes; with more than two, or a second list, the multinomial forms.
bool SetUpLogitOutcomes(RandomParametersModelRecord& M) {
  int outcomes = 0, err = 0;
  if (!CountLogitOutcomes(M.dependent, outcomes, err)) return false;
  M.logit_outcomes = outcomes;
  const ModelVariableListRecord& L = ModelVariableList;
  M.binary_logit = outcomes <= 2 && L.instrument_count == 0;
  if (M.binary_logit) return true;
  M.type = 29;
  M.sw = DeriveBaseTypeSwitches(29, false);
  M.latent_class = 0;
  return true;
}

// The multinomial logit with random effects, static (B of a previous LOGIT) or
// dynamic (DELTA and BETAGAMA with a second list).
bool SetUpMultinomialLogit(RandomParametersModelRecord& M) {
  RandomParametersLayout& Y = M.layout;
  const ModelVariableListRecord& L = ModelVariableList;
  const int J = std::max(M.logit_outcomes - 1, 1);
  std::vector<int> X;
  for (int i = 1; i <= L.rhs_count; ++i)
    X.push_back(L.entry[static_cast<std::size_t>(L.lhs_count + i)]);
  const int K = static_cast<int>(X.size());
  const bool has_one = std::find(X.begin(), X.end(), 1) != X.end();
  if (L.instrument_count == 0) {
    const std::vector<double> B = RandomParametersNamedMatrix("B");
    if (static_cast<int>(B.size()) != K * J)
      return RefuseWithText(697, "Expected to find B matrix from previous LOGIT model.");
    if (!has_one) return RefuseWithText(697, "LOGIT/RPM setup does not contain ONE on the RHS.");
    std::vector<int> fixed, random;
    std::vector<double> bf, br;
    for (int j = 0; j < J; ++j)
      for (int k = 0; k < K; ++k) {
        const double value = B[static_cast<std::size_t>(j * K + k)];
        if (X[static_cast<std::size_t>(k)] == 1) {
          random.push_back(1);
          br.push_back(value);
        } else {
          fixed.push_back(X[static_cast<std::size_t>(k)]);
          bf.push_back(value);
        }
      }
    M.regressors = fixed;
    M.regressors.insert(M.regressors.end(), random.begin(), random.end());
    M.b.assign(1, 0.0);
    M.b.insert(M.b.end(), bf.begin(), bf.end());
    M.b.insert(M.b.end(), br.begin(), br.end());
    Y.NRP = J;
    // ;Correlated: the outcomes' effects correlated (read before the effects were counted).
    Y.COR = FindShortSubcommand("COR") && J >= 2 ? 1 : 0;
  } else {
    const int KZ = L.instrument_count;
    if (std::abs(L.periods_word) <= 1 && L.periods_word >= 0)
      return RefuseWithText(771, "Dynamic M-Logit model requires panel data.");
    if (!has_one) return RefuseWithText(771, "X data in dynamic mlogit must contain ONE");
    const std::vector<double> delta = RandomParametersNamedMatrix("DELTA");
    if (delta.empty()) return RefuseWithText(771, "Did not find starting values DELTA for mlogit");
    const std::vector<double> bg = RandomParametersNamedMatrix("BETAGAMA");
    if (bg.empty()) return RefuseWithText(771, "Did not find starting values BETAGAMA for mlogit");
    if (static_cast<int>(delta.size()) != J * K)
      return RefuseWithText(771, "RHS=X length does not match DELTA for model");
    if (static_cast<int>(bg.size()) != J * (K + KZ))
      return RefuseWithText(771, "RHS=X,Z length does not match BETAGAMA for model");
    std::vector<int> Z;
    for (int i = 1; i <= KZ; ++i)
      Z.push_back(L.entry[static_cast<std::size_t>(L.lhs_count + K + i)]);
    // Outcome j's utility after the first period (X and the lagged choices Z, tag j), then
    // its first period's equation (X again, tag J + j).
    std::vector<int> expanded, tag;
    std::vector<char> lag;
    for (int j = 1; j <= J; ++j) {
      expanded.insert(expanded.end(), X.begin(), X.end());
      expanded.insert(expanded.end(), Z.begin(), Z.end());
      tag.insert(tag.end(), static_cast<std::size_t>(K + KZ), j);
      lag.insert(lag.end(), static_cast<std::size_t>(K), 0);
      lag.insert(lag.end(), static_cast<std::size_t>(KZ), 1);
    }
    for (int j = 1; j <= J; ++j) {
      expanded.insert(expanded.end(), X.begin(), X.end());
      tag.insert(tag.end(), static_cast<std::size_t>(K), J + j);
      lag.insert(lag.end(), static_cast<std::size_t>(K), 0);
    }
    std::vector<double> start = bg;
    start.insert(start.end(), delta.begin(), delta.end());
    std::vector<int> fixed, random, fixed_tag, random_tag;
    std::vector<char> fixed_lag, random_lag;
    std::vector<double> bf, br;
    for (std::size_t i = 0; i < expanded.size(); ++i) {
      if (expanded[i] == 1) {
        random.push_back(1);
        random_tag.push_back(tag[i]);
        random_lag.push_back(lag[i]);
        br.push_back(start[i]);
      } else {
        fixed.push_back(expanded[i]);
        fixed_tag.push_back(tag[i]);
        fixed_lag.push_back(lag[i]);
        bf.push_back(start[i]);
      }
    }
    M.regressors = fixed;
    M.regressors.insert(M.regressors.end(), random.begin(), random.end());
    M.equation = fixed_tag;
    M.equation.insert(M.equation.end(), random_tag.begin(), random_tag.end());
    M.lagged = fixed_lag;
    M.lagged.insert(M.lagged.end(), random_lag.begin(), random_lag.end());
    M.sw.dynamic_logit = true;
    M.b.assign(1, 0.0);
    M.b.insert(M.b.end(), bf.begin(), bf.end());
    M.b.insert(M.b.end(), br.begin(), br.end());
    M.b.insert(M.b.end(), static_cast<std::size_t>(2 * J), 0.0);
    Y.NRP = static_cast<int>(random.size());
    Y.NH = 0;
    Y.COR = 0;
  }
  M.spec.assign(static_cast<std::size_t>(Y.NRP + 1), RandomParameterSpec{});
  for (int k = 1; k <= Y.NRP; ++k) M.spec[static_cast<std::size_t>(k)].variable = 1;
  if (!M.sw.dynamic_logit) M.equation.assign(M.regressors.size(), 1);
  return true;
}

// The dimensions and b.
void LayOut(RandomParametersModelRecord& M) {
  RandomParametersLayout& Y = M.layout;
  Y.KX = static_cast<int>(M.regressors.size());
  Y.NFX = Y.KX - Y.NRP;
  if (M.latent_class != 0) {
    Y.KC = Y.KX;
    Y.K = Y.J * (Y.KC + Y.NCP);
  } else {
    Y.K = Y.Core();
  }
  if (!M.sw.multinomial) M.b.assign(static_cast<std::size_t>(Y.K + 1), 0.0);
  M.b.resize(static_cast<std::size_t>(std::max(Y.K, 1) + 1), 0.0);
  if (M.sfm != 0 && Y.NRP > 0) M.b[static_cast<std::size_t>(Y.KX + 1)] = -5.0;
}

// The grouped random effects: their checks and block 6 of b.
bool SetUpGroupedEffects(RandomParametersModelRecord& M) {
  int err = 0;
  // LOGIT reads ;REM as its ;RPM.
  if (!ParseRemList(M.sw.logit || M.sw.multinomial ? 0 : ValuePosition("REM"), M.groups, err))
    return false;
  RandomParametersLayout& Y = M.layout;
  if (M.groups.NRE == 0) return true;
  const BaseTypeSwitches& s = M.sw;
  if (s.selection || s.two_part || s.two_part_correlated || s.bivariate_selection || s.bivariate ||
      s.partial_observability || s.truncated_frontier || s.negbin_x)
    return RefuseWithText(736, "The REM=spec... is not supported for this model.");
  if (s.probit && FindShortSubcommand("HOL"))
    return RefuseWithText(736, "Cannot HOLD probit results from an R.E. model.");
  if (M.latent_class != 0)
    return RefuseWithText(736, "R.E. is not supported for latent class models.");
  // The standard deviations go after block 5; the later entries move up.
  const int at = Y.GroupedEffect(0);
  Y.NRE = M.groups.NRE;
  Y.K += Y.NRE;
  M.b.insert(M.b.begin() + at + 1, static_cast<std::size_t>(Y.NRE), 0.0);
  return true;
}

bool SetUp(RandomParametersModelRecord& M) {
  if (!SetUpBaseType(M)) return false;
  if (M.sw.logit && !SetUpLogitOutcomes(M)) return false;
  if (M.latent_class == 0) {
    if (FindShortSubcommand("RST") && !M.sw.frontier_like)
      return RefuseWithText(736, "The ;RST=list specification is not available for RPM.");
    if (FindShortSubcommand("CML"))
      return RefuseWithText(736, "The ;CML=list specification is not available for RPM.");
  }
  if (M.latent_class == 0 && !SetUpRandomParameters(M)) return false;
  if (M.latent_class != 0 && !SetUpLatentClasses(M)) return false;
  if (!SetUpPanel(M) || !SampleSummaries(M)) return false;
  if (M.sw.multinomial && !SetUpMultinomialLogit(M)) return false;
  LayOut(M);
  if (!SetUpGroupedEffects(M)) return false;
  int err = 0;
  if (M.latent_class == 0 && M.draw_type != 0 && M.layout.AR1 == 0 &&
      !CheckHaltonDrawCapacity(std::max(M.individuals, 1), M.R, M.layout.NRP,
                               M.sw.zero_inflated || M.sw.hurdle || M.csn ? 1 : 0, err))
    return false;
  return true;
}

// The latent-class form after the set-up: the types this version leaves to a later one keep
// their 890; a type without a latent-class density is refused (736).

// The separation check of the latent-class binary choice and Poisson models: every class block
// takes the regressors of the pooled rows, so a regressor that separates them drives some
// class's coefficient without bound; the certain fit of a binary model over all.
void CheckLatentClassSeparation(const RandomParametersModelRecord& M, const LatentClassFit& fit) {
  const LatentClassModelSample& S = fit.sample;
  const bool binary = M.sw.binary_choice && !M.sw.partial_observability;
  const bool counts = M.sw.poisson && !M.sw.zero_inflated && !M.sw.hurdle;
  const int KX = S.base.layout.KX;
  if (!(binary || counts) || KX < 1 || S.KC != KX || M.regressors.size() < std::size_t(KX)) return;
  const int N = static_cast<int>(S.base.y.size());
  if (N < 1 || S.base.x.size() < std::size_t(N) * std::size_t(KX)) return;
  std::vector<int> outcome(std::size_t(N), 0), regressor{0};
  for (int t = 0; t < N; ++t)
    outcome[std::size_t(t)] = S.base.y[std::size_t(t)] > (binary ? 0.5 : 0.0) ? 1 : 0;
  regressor.insert(regressor.end(), M.regressors.begin(), M.regressors.begin() + KX);
  ChoiceFitCheck f;
  f.N = N;
  f.K = KX;
  f.stride = KX;
  f.x = S.base.x.data();
  f.outcome = outcome;
  f.ordering = binary ? OutcomeOrdering::kOrdered : OutcomeOrdering::kCounts;
  f.regressor = regressor;
  f.data_check = S.T.empty() && S.n_free == S.K - S.NCP;  // the last class row fixed at 0
  f.n = S.K;
  f.blocks = S.J;
  if (fit.V.size() > std::size_t(S.K) * std::size_t(S.K)) f.V = fit.V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  if (binary) f.log_likelihood = fit.logl;
  WarnOfSeparation(f);
}

void RunLatentClassForm(RandomParametersModelRecord& M) {
  if (IhsLatentClassFormAsked(M)) return RunIhsLatentClassTobit(M);
  if (LatentClassFormIsPending(M)) {
    NotAvailable("Lcm");
    return;
  }
  const bool regime = M.sw.zero_inflated || M.sw.hurdle;
  if (!LatentClassDensityIsBuilt(M)) {
    RefuseWithText(736, "Latent class form is not available for this model type.");
    return;
  }
  // ;Start=, ;Rst=, ;Cml:, the kept predictions (;Keep, ;Res, ;Prob), the limits of the censored
  // Poisson and regressions, the survival model's form, the regime equation of the zero-inflated
  // and hurdle counts.
  const bool limits = M.type == 2 || M.type == 3 || M.type == 19;
  const std::string unbuilt =
      regime
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS", "MAX",
                                   "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR", "LIS", "RST",
                                   "CML", "STA", "KEE", "RES", "PRO", "RH2", "ZIP", "ZAP", "HUR"})
      : limits
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS", "MAX",
                                   "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR", "LIS", "RST",
                                   "CML", "STA", "KEE", "RES", "PRO", "LIM", "UPP", "TNB"})
      // The binomial regression's ;Trials= (its limit entry).
      : M.type == 30
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS", "MAX",
                                   "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR", "LIS", "RST",
                                   "CML", "STA", "KEE", "RES", "PRO", "MOD", "TRI"})
      : M.sw.survival || M.type == 5 || M.type == 9 || M.type == 12 || M.type == 20 ||
              M.type == 31 || M.type == 32 || M.type == 35
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS",
                                   "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR",
                                   "LIS", "RST", "CML", "STA", "KEE", "RES", "PRO", "MOD"})
      // The time-varying frontier's decay and mean lists (a scale list of u was dropped).
      : IsFrontierTimeVarying(M)
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS",
                                   "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR",
                                   "LIS", "RST", "CML", "STA", "KEE", "RES", "PRO", "COS",
                                   "MOD", "EFF", "TEC", "RH2", "RPM", "HFN", "HFU"})
      // The frontier's sign (;Cost) and its half-normal or exponential form (;Model=).
      : M.type == 15
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS", "MAX",
                                   "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR", "LIS", "RST",
                                   "CML", "STA", "KEE", "RES", "PRO", "COS", "MOD", "EFF", "TEC"})
      // The on-site negative binomial's ;Model=NBE.
      : M.sw.stratification
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS",
                                   "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR",
                                   "LIS", "RST", "CML", "STA", "KEE", "RES", "PRO", "MOD"})
          : FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS",
                                   "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "CLA", "PAR",
                                   "LIS", "RST", "CML", "STA", "KEE", "RES", "PRO"});
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return;
  }
  // ;Partial effects (read as ;Marginal, and by its first letters as ;PAR=) of the bases without
  // effects at the means.
  if (const std::string effects = UnbuiltEffectsRequest(M); !effects.empty()) {
    NotAvailable(effects);
    return;
  }
  // The labels of the class probabilities and ancillary parameters sit in name slots 901 to
  // 999, above the data's variables.
  const int labels = M.layout.J * M.layout.NCP;
  if (DataAreaShape.VariableCount >= 901 || labels > 88) {
    RefuseWithText(451, "Latent class model: too many labelled parameters to name.");
    return;
  }
  LatentClassFit& fit = RandomParametersLastRun.latent_class;
  fit = LatentClassFit{};
  if (!EstimateLatentClassForm(M, fit)) return;
  ReportLatentClassResults(M, fit);
  CheckLatentClassSeparation(M, fit);
}

// The driver's record for this command: the base type, the form words and the draws.
void BeginRandomParametersModel(RandomParametersModelRecord& M,
                                const RandomParametersSetupRecord& setup) {
  M = RandomParametersModelRecord{};
  M.setup = setup;
  M.entry_type = NonlinearModelType;
  M.truncation_command = CurrentModelCode == kModelTruncation;
  M.latent_class = FindShortSubcommand("LCM") ? 1 : 0;
  M.seed_base = RandomGeneratorState.seed;
  M.draw_type = SimulationDrawSettings.drawType;
  M.R = setup.DrawsOr(kDefaultSimulationReplications);
}

}  // namespace

const RandomParametersModelRecord& LastRandomParametersModel() {
  return RandomParametersModel;
}

// MIMIC brings its own variable list, start vector and fixed-parameter map.
void RunMimicRandomParameters(const MimicSpecificationRecord& setup) {
  SetExitCode(ExitCode::kSettingUp);
  const KeepGenerator generator;
  RandomParametersModelRecord& M = RandomParametersModel;
  BeginRandomParametersModel(M, setup.random_parameters);
  M.listwise_deleted_rows = setup.listwise_deleted_rows;
  RunMimicForm(M, setup);
  NonlinearModelType = M.entry_type;
}

namespace {

// The driver's run of one command; misreporting holds the misreporting model's set-up (empty
// for every other base model).
void RunDriver(const MisreportingSetupRecord& misreporting,
               const std::vector<int>& listwise_deleted_rows,
               const RandomParametersSetupRecord& setup,
               const FrontierOptionsRecord& frontier_keys) {
  SetExitCode(ExitCode::kSettingUp);
  const KeepGenerator generator;
  RandomParametersModelRecord& M = RandomParametersModel;
  BeginRandomParametersModel(M, setup);
  M.listwise_deleted_rows = listwise_deleted_rows;
  M.frontier_keys = frontier_keys;
  M.misreporting = misreporting;
  const bool done = SetUp(M);
  NonlinearModelType = M.entry_type;
  if (!done) return;
  if (M.latent_class != 0) {
    RunLatentClassForm(M);
    return;
  }
  // The dynamic multinomial logit: each outcome's random effect enters its constant after the
  // first period and the first period's constant; ONE in the second list would add effects
  // of its own, which the likelihood does not have.
  if (M.sw.dynamic_logit && M.layout.NRP != 2 * std::max(M.logit_outcomes - 1, 1)) {
    NotAvailable(FormWord() + " with ;Rh2 holding ONE (dynamic multinomial logit)");
    return;
  }
  // The closed-skew-normal frontier's forms and requests.
  if (const std::string csn = UnbuiltClosedSkewNormalRequest(M); !csn.empty()) {
    if (csn != "!") NotAvailable(csn);
    return;
  }
  // ;Lri fixes the closed skew normal's long-run terms; no other frontier has them.
  if (M.type == 15 && !M.csn && FindShortSubcommand("LRI")) {
    NotAvailable(FormWord() + ";Lri");
    return;
  }
  if (const std::string mgt = UnbuiltFixedManagementRequest(M); !mgt.empty()) {
    NotAvailable(mgt);
    return;
  }
  // The exponential frontier has no mean or scale function of u.
  if (M.sw.truncated_frontier && M.frontier_form == 4) {
    NotAvailable(FormWord() + ";Model=E;Hfn or ;Rh2");
    return;
  }
  // The true random-effects frontier with a scale function of u has no time-fixed list.
  if (M.true_random_effects &&
      std::any_of(M.hf1.begin(), M.hf1.end(), [](int v) { return v != 1; })) {
    NotAvailable(FormWord() + ";TRE;Hf1 with ;Hf2");
    return;
  }
  if (!RandomParametersFormIsBuilt(M)) {
    NotAvailable(FormWord());
    return;
  }
  // The linear frontiers need the scales of an earlier frontier run.
  if (M.linear_frontier != 0 && !ReadLinearFrontierStartScalars(M)) return;
  // The sub-commands the estimated forms read: the lists, the random parameters' keys, the
  // panel, weights and the optimiser's settings.
  // The Poisson's limits make its censored form, the censored and truncated regressions read
  // theirs (;Limits=, ;Upper); other bases keep the limit key unbuilt.
  const bool limits = M.type == 2 && M.sw.poisson;
  std::string unbuilt =
      M.linear_frontier != 0
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "MOD", "COS", "PTS", "HAL", "PDS",
                                   "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB",
                                   "ROB", "KEE", "RES", "PRO", "LIS", "EFF", "TEC"})
      // The heteroscedastic closed skew normal's lists of its time-fixed terms.
      : M.sw.frontier && M.csn && M.csn_hetero
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "COS", "ROB", "KEE", "RES", "PRO",
                                   "LIS", "EFF", "TEC", "PAN", "RH2", "COM", "MGT", "MOD",
                                   "LRI", "MEA", "HF1", "HF2", "HFV", "HFH", "HFU", "PAR"})
      // The time-varying frontier: one term per individual (no AR1, no common draw).
      : IsFrontierTimeVarying(M)
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF",
                                   "TLB", "HFR", "COS", "ROB", "MOD", "RH2", "HFN", "HFU",
                                   "KEE", "RES", "PRO", "LIS", "EFF", "TEC", "PAR"})
      : M.sw.frontier
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR", "AR1",
                                   "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB",
                                   "HFR", "COS", "ROB", "KEE", "RES", "PRO", "LIS", "EFF", "TEC",
                                   "PAN", "RH2", "COM", "MGT", "MOD", "LRI", "MEA", "TRE", "PAR"})
      // The truncated frontier: the closed skew normal's ;Lri and the management ;Means are not
      // its keys.
      : M.sw.truncated_frontier
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "COS", "ROB", "KEE", "RES", "PRO",
                                   "LIS", "EFF", "TEC", "PAN", "RH2", "COM", "MGT", "MOD",
                                   "HFN", "HFU", "TRE", "HF2", "PAR"})
      // The dynamic multinomial logit: its second list (the lagged choices).
      : M.sw.dynamic_logit
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RH2", "RPM", "REM", "PTS", "HAL",
                                   "COR", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "ROB", "LIS", "PAR", "MAR"})
      // The misreporting model: its lists (;Rhs=, XR and XM), ;RhoRY= and ;RhoRM=.
      : M.sw.sah ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "QMZ", "RHOR", "RPM", "PTS",
                                          "HAL", "COR", "PDS", "STR", "WTS",  "MAX", "ALG",
                                          "OUT", "TLG", "TLF", "TLB", "ROB",  "STA"})
      : M.type == 16
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "HOL", "ROB", "REM",
                                   "LOG", "KEE", "RES", "PRO", "LIS", "PAR", "MAR"})
      : M.sw.survival
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR", "AR1",
                                   "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB",
                                   "HFR", "SFM", "COM", "HOL", "ROB", "REM", "MOD", "SEL"})
      : M.sw.bivariate || M.sw.bivariate_selection || M.sw.partial_observability
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RH1", "RH2", "RPM", "FCN", "PTS", "HAL",
                                   "COR", "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "ROB", "MOD", "SEL", "STA"})
      : M.sw.re_selection
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "PTS", "HAL", "COR", "PDS", "STR",
                                   "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "ROB", "MEA"})
      : M.sw.two_part || M.sw.two_part_correlated
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RH1", "RH2", "RPM", "FCN", "PTS", "HAL",
                                   "COR", "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "ROB", "TPM", "TNB", "STA"})
      : M.sw.selection
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR", "AR1",
                                   "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB",
                                   "HFR", "SFM", "COM", "ROB", "KEE", "RES", "PRO", "LIS"})
      : M.type == 19 ? FindUnbuiltSubcommand(
                           {"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR", "AR1", "PDS",
                            "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "HFR", "SFM",
                            "COM", "HOL", "ROB", "REM", "LIM", "KEE", "RES", "PRO", "LIS", "PAR"})
      : M.type == 3
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR", "AR1",
                                   "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB",
                                   "HFR", "SFM", "COM", "HOL", "ROB", "REM", "LIM", "UPP", "KEE",
                                   "RES", "PRO", "LIS", "PAR", "MAR", "STA"})
      : M.sw.zero_inflated || M.sw.hurdle
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RH2", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF",
                                   "TLB", "HFR", "SFM", "HOL", "ROB", "REM", "ZIP", "HUR", "KEE",
                                   "RES", "PRO", "LIS", "PAR", "MAR", "END", "EXO", "COM"})
      : M.sw.negbin_x ? FindUnbuiltSubcommand(
                            {"LHS", "RHS", "TAB", "RH2", "MOD", "RPM", "FCN", "PTS", "HAL", "COR",
                             "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG", "TLF", "TLB", "HFR",
                             "SFM", "COM", "ROB", "REM", "PAR", "MAR", "KEE", "RES", "PRO", "LIS"})
      : limits ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                        "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                        "TLF", "TLB", "HFR", "SFM", "COM", "TNB", "HOL", "ROB",
                                        "REM", "LIM", "KEE", "RES", "PRO", "LIS", "PAR", "MAR"})
      // The on-site negative binomial's ;Model=NBE.
      : M.sw.stratification
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "HOL", "ROB", "REM",
                                   "MOD", "KEE", "RES", "PRO", "LIS", "PAR", "MAR"})
      // LOGLINEAR's form and the binomial's ;Trials=.
      : IsLoglinearBaseType(M.type)
          ? FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "ROB", "REM", "MOD",
                                   "TRI", "KEE", "RES", "PRO", "LIS", "PAR", "MAR"})
          : FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "RPM", "FCN", "PTS", "HAL", "COR",
                                   "AR1", "PDS", "STR", "WTS", "MAX", "ALG", "OUT", "TLG",
                                   "TLF", "TLB", "HFR", "SFM", "COM", "TNB", "HOL", "ROB",
                                   "REM", "KEE", "RES", "PRO", "LIS", "PAR", "MAR"});
  // A normal splitting equation or a hurdle list after ;Hurdle= is not estimated.
  if (unbuilt.empty() && (M.sw.zero_inflated || M.sw.hurdle)) unbuilt = UnbuiltCountRegimeRequest();
  if (unbuilt.empty()) unbuilt = UnbuiltIndividualRequest(M);
  if (unbuilt.empty()) unbuilt = UnbuiltEffectsRequest(M);
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return;
  }
  if (!CheckRandomParametersLabels(M) || !CountRegimeHeterogeneityHasItsDraw(M)) return;
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  fit = RandomParametersFit{};
  if (!EstimateRandomParametersForm(M, fit)) return;
  ReportRandomParametersResults(M, fit);
}

}  // namespace

void RunRandomParametersModel(const ModelCommandRecord& command) {
  RunDriver(MisreportingSetupRecord{}, command.listwise_deleted_rows, command.random_parameters,
            command.family_options.Read<FrontierOptionsRecord>());
}

void RunMisreportingRandomParameters(const MisreportingSetupRecord& setup) {
  RunDriver(setup, setup.listwise_deleted_rows, setup.random_parameters, FrontierOptionsRecord{});
}

}  // namespace tbk
