// FRONTIER, set-up stage: the form and lists of the command, the panel and form set-up, the
// estimating sample and the strata.
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/limited/frontier_driver.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/least_squares_start.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_draws.h"
#include "fsrc/limited/frontier_efficiency.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_panel.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/frontier_selection.h"
#include "fsrc/limited/frontier_skewness.h"
#include "fsrc/limited/frontier_start.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_ratio_term.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

#include "fsrc/limited/frontier_driver_internal.h"

namespace tbk {

namespace frontier_driver_internal {

namespace {

// The form ;Model= names (-1: a form this version does not fit, already refused).
int ReadForm() {
  std::string_view value;
  if (!FindSubcommandValue("MOD", value) || value.empty()) return kHalfNormalForm;
  std::string v(value);
  for (char& c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const char l1 = v[0];
  const char l2 = v.size() > 1 ? v[1] : ' ';
  if (l1 == 'H') return kHalfNormalForm;
  if (l1 == 'T') return kTruncatedForm;
  if (l1 == 'C') return kColsForm;
  if (l1 == 'E') return kExponentialForm;
  if (l1 == 'G') return kGammaForm;
  if (l1 == 'B' && l2 == 'C') return kBc95Form;
  if (l1 == 'B') return kBc92Form;
  if (l1 == 'R') return kRayleighForm;
  if (l1 == 'S' && l2 == 'C') return v.rfind("SCAL", 0) == 0 ? kScalingForm : kTiedScalingForm;
  NotAvailable("Model=" + v.substr(0, 8));
  return -1;
}

}  // namespace

void RemoveOne(std::vector<int>& list) {
  list.erase(std::remove(list.begin(), list.end(), 1), list.end());
}

namespace {

// ONE first, then the list's other variables.
void OneFirst(std::vector<int>& list) {
  RemoveOne(list);
  list.insert(list.begin(), 1);
}

}  // namespace

bool ReadFrontierCommand(FrontierCommand& c, const ModelCommandRecord& command) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const FrontierOptionsRecord& keys = c.keys;
  if (OptimizerSettings.method == 13) {
    RunDeaAnalysis(keys);
    return false;
  }
  const bool panel_asked = SubcommandGiven("PAN") || SubcommandGiven("PDS");
  const bool panel_declared = panel_asked && PanelSetup.period_word != 0;
  if (panel_asked && !panel_declared && keys.panel_method == 0) {
    ReportErrorText(kFrontierSetupError,
                    "FRONTIER;Panel needs ;Pds= or a panel set up by SETPANEL.");
    return false;
  }
  if (keys.panel_method == 1 || keys.panel_method == 2) {
    if (!panel_declared) {
      ReportErrorText(kFrontierSetupError, "PDE or MoM is a panel data estimator. You need ;PANEL");
      return false;
    }
    if (keys.panel_method == 2) {
      int err = 0;
      EstimateTrueFixedEffectsFrontier(keys, sw.Real(kCostSign) < 0.0 ? -1.0 : 1.0, err);
      return false;
    }
    // The pairwise-difference estimator: the half normal, no clustering, no random
    // parameters (the form is checked once read).
    if (ClusterSampleSpecRecord::cluster() != 0) {
      ReportErrorText(kFrontierSetupError, "PDE estimator does not allow clustering.");
      return false;
    }
    if (SubcommandGiven("RPM") || SubcommandGiven("REM") || SubcommandGiven("LCM") ||
        keys.true_random_effects != 0 || keys.closed_skew_normal != 0) {
      ReportErrorText(kFrontierSetupError, "PDE is not a random parameters estimator");
      return false;
    }
    c.pde = true;
  }
  if (HandOnToFixedEffects(15, command)) return false;
  // ;RPM, ;REM and ;LCM (and the ;TRE and ;CSN panel forms, which set ;RPM): the
  // random-parameters driver takes the command.
  if (HandOnToRandomParameters(15, command, false,
                               keys.true_random_effects != 0 || keys.closed_skew_normal != 0))
    return false;
  c.panel = panel_declared && !c.pde;
  const std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "MOD", "COS", "HET", "HFU", "HFV", "315", "NOW", "QUI",  "EFF",
       "TEC", "COS", "CI(", "RES", "KEE", "LIS", "WTS", "CLU", "STR", "OLS", "PRIN", "LOW",
       "PTS", "HAL", "SEL", "PAN", "PDS", "PDE", "WHE", "TAB", "TES", "CLS", "PAR"});
  if (!unbuilt.empty()) {
    NotAvailable(unbuilt);
    return false;
  }
  const ModelVariableListRecord& M = ModelVariableList;
  if (M.lhs_count != 1) {
    NotAvailable("Lhs=two variables");
    return false;
  }
  c.form = ReadForm();
  if (c.form < 0) return false;
  if (c.pde && (c.form != kHalfNormalForm || M.instrument_count > 0)) {
    ReportErrorText(kFrontierSetupError, "PDE estimator is only for half normal model");
    return false;
  }
  if (SubcommandGiven("LOW") &&
      (c.form != kHalfNormalForm || FamilyHandovers.lowess_frontier.run == nullptr)) {
    NotAvailable("Lowess with a form other than the half normal");
    return false;
  }
  c.S = sw.Real(kCostSign) < 0.0 ? -1.0 : 1.0;
  c.y = M.entry[At(1)];
  GetVariableName(c.y, c.lhs);
  const int K = M.rhs_count;
  for (int k = 1; k <= K; ++k) c.reg.push_back(M.entry[At(1 + k)]);
  for (int k = 1; k <= M.instrument_count; ++k) c.rh2.push_back(M.entry[At(1 + K + k)]);
  if (!ReadSubcommandVariableList("HFU", c.hfu) || !ReadSubcommandVariableList("HFV", c.hfv))
    return false;
  c.het = SubcommandGiven("HET");
  int err = 0;
  if (K < 1) {
    ReportError(130, err);
    return false;
  }
  int status = 0;
  CheckWorkspace(K + 1, kParameterLimit, status);
  if (status != 0) return false;
  return true;
}

namespace {

// With a panel: the lists the panel stage takes are set aside and the pooled stage's form
// chosen (the half normal for Battese-Coelli 1992). A mean list without ;HET, the truncated
// form with het lists and the Battese-Coelli 1995 form fit the cross section only (errors 665
// and 890).
bool SetUpFrontierPanel(FrontierCommand& c) {
  FrontierPanelLists& l = c.panel_lists;
  if (c.form == kBc92Form) {
    if (!c.panel) {
      ReportErrorText(kFrontierSetupError, "Battese-Coelli model requires a panel data set.");
      return false;
    }
    if (c.het || !c.hfv.empty()) {
      ReportErrorText(kFrontierSetupError, "Battese-Coelli model does not support hetero.");
      return false;
    }
  }
  if (!c.panel) return true;
  // ;Str= is ignored with a panel (the Battese-Coelli 1995 form fits the cross section).
  c.strata_ignored = c.form != kBc95Form;
  for (const char* key : {"CLU", "SEL", "LOW"})
    if (SubcommandGiven(key)) {
      NotAvailable(std::string("Pds with ") + (key[1] == 'L'   ? "Cluster"
                                               : key[1] == 'E' ? "Select"
                                                               : "Lowess"));
      return false;
    }
  // The Rayleigh model's first pass is the cross section; its second takes the groups.
  if (c.form == kRayleighForm) return true;
  const bool het_lists = !c.hfu.empty() || !c.hfv.empty();
  const bool mean_list = !c.rh2.empty();
  if (c.form == kBc95Form || (mean_list && !c.het && c.form != kBc92Form) ||
      (c.form == kTruncatedForm && het_lists && !mean_list)) {
    c.panel = false;
    return true;
  }
  RemoveOne(c.hfu);
  RemoveOne(c.hfv);
  if (c.form == kBc92Form) {
    l.bc92 = true;
    l.zlist = c.hfu;
    l.split = SubcommandGiven("WHE");
    if (l.split && (l.zlist.empty() || l.zlist.size() % 2 != 0)) {
      ReportErrorText(kFrontierSetupError,
                      "Battese-Coelli split form needs an even number of ;HFU variables.");
      return false;
    }
    if (l.split) {
      l.start_position = ModelCommandSwitches.start_position();
      ModelCommandSwitches.start_position() = 0;
    }
    l.mean = c.rh2;
    if (!l.mean.empty() && std::find(l.mean.begin(), l.mean.end(), 1) == l.mean.end())
      l.mean.push_back(1);
    c.rh2.clear();
    c.form = kHalfNormalForm;
  } else if (c.form == kExponentialForm || c.form == kGammaForm) {
    // The panel forms scale theta by the list of u; sigma(v) is constant.
    if (!c.hfv.empty()) {
      NotAvailable(c.form == kGammaForm ? "Model=Gamma with Pds and HFV"
                                        : "Model=E with Pds and HFV");
      return false;
    }
    l.hfu = c.hfu;
  } else if (c.form == kHalfNormalForm || c.form == kTruncatedForm) {
    l.hfu = c.hfu;
    l.hfv = c.hfv;
    if (mean_list) {
      l.mean = c.rh2;
      if (std::find(l.mean.begin(), l.mean.end(), 1) == l.mean.end()) l.mean.push_back(1);
      c.form = kTruncatedForm;
    } else if (c.form == kTruncatedForm) {
      l.mean = {1};
    }
  } else {
    NotAvailable(std::string(c.form == kColsForm ? "Model=C" : "Model=Scaling") + " with a panel");
    return false;
  }
  c.hfu.clear();
  c.hfv.clear();
  c.het = false;
  // ;Start=, ;Rst= and ;Cml: state the panel stage's parameters: set aside for the pooled stage
  // (the split form's ;Start= is already its own).
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  l.set_aside_start = std::exchange(sw.start_position(), 0);
  l.set_aside_rst = std::exchange(sw.Word(kRstPosition), 0);
  l.set_aside_cml = std::exchange(sw.Word(kCmlPosition), 0);
  return true;
}

}  // namespace

// The set-up of the lists for the form (errors 665).
bool SetUpFrontierForm(FrontierCommand& c) {
  FrontierSample& d = c.d;
  d.S = c.S;
  if (!SetUpFrontierPanel(c)) return false;
  const bool het_lists = !c.hfu.empty() || !c.hfv.empty();
  if (c.form == kScalingForm || c.form == kTiedScalingForm) {
    if (c.rh2.empty()) {
      ReportErrorText(kFrontierSetupError,
                      "Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v)");
      return false;
    }
    RemoveOne(c.rh2);
    if (c.rh2.empty()) {
      ReportErrorText(kFrontierSetupError,
                      "Scaling model requires ;RH2=list of variables (not ONE)");
      return false;
    }
    if (c.hfv.size() > 1) {
      ReportErrorText(kFrontierSetupError, "Scaling can only have HFU. s(v) is a constant.");
      return false;
    }
    c.hfv.clear();
    RemoveOne(c.hfu);
    if (c.form == kTiedScalingForm) {
      if (c.hfu.empty()) {
        ReportErrorText(kFrontierSetupError, "SC form of frontier scaling requires ;HFU=list");
        return false;
      }
      // One scale function for the mean and sigma(u): its coefficients are shared, so the
      // table repeats them under the list of u. Restrictions and cluster scores would be
      // stated on the table's rows, which the fit does not carry separately.
      for (const char* key : {"STA", "RST", "CML", "CLU"})
        if (SubcommandGiven(key)) {
          NotAvailable(std::string("Model=SC with ") + (key[0] == 'S'   ? "Start"
                                                        : key[0] == 'R' ? "Rst"
                                                        : key[1] == 'M' ? "Cml"
                                                                        : "Cluster"));
          return false;
        }
      c.rh2 = c.hfu;
      c.tied = c.hfu;
      c.hfu.clear();
      d.tied = true;
    }
    c.het = false;
    d.form = FrontierForm::kScaling;
    return true;
  }
  if (c.het && !het_lists) {
    ReportErrorText(kFrontierSetupError, "Frontier with ;HET must give ;HFv and/or ;HFu.");
    return false;
  }
  if (c.form == kColsForm) {
    if (het_lists || !c.rh2.empty()) {
      NotAvailable(het_lists ? "Model=C with HFU or HFV" : "Model=C with Rh2");
      return false;
    }
    // Corrected least squares estimates nothing by maximisation: no start values or
    // restrictions to take.
    for (const char* key : {"STA", "RST", "CML"})
      if (SubcommandGiven(key)) {
        NotAvailable(std::string("Model=C with ") + (key[0] == 'S'   ? "Start"
                                                     : key[0] == 'R' ? "Rst"
                                                                     : "Cml"));
        return false;
      }
    return true;
  }
  if (c.form == kRayleighForm) {
    // A half-normal fit (heteroscedastic with the lists) gives the start values; its ;Start=
    // and restrictions would be stated on the first fit's parameters.
    for (const char* key : {"STA", "RST", "CML"})
      if (SubcommandGiven(key)) {
        NotAvailable(std::string("Model=R with ") + (key[0] == 'S'   ? "Start"
                                                     : key[0] == 'R' ? "Rst"
                                                                     : "Cml"));
        return false;
      }
    c.rh2.clear();
    if (het_lists) {
      OneFirst(c.hfu);
      OneFirst(c.hfv);
      c.het = true;
      d.form = FrontierForm::kHetHalfNormal;
    } else {
      c.het = false;
      d.form = FrontierForm::kHalfNormal;
    }
    return true;
  }
  if (c.form == kBc95Form) {
    // The mean of u is delta'z over the mean list with ONE; the variances are constant.
    if (het_lists || c.het) {
      NotAvailable("Model=BC95 with HFU or HFV");
      return false;
    }
    if (std::find(c.rh2.begin(), c.rh2.end(), 1) == c.rh2.end()) c.rh2.push_back(1);
    d.form = FrontierForm::kBc95;
    return true;
  }
  if (c.form == kExponentialForm || c.form == kGammaForm) {
    // The exponential and gamma forms have no mean list; their het lists scale theta and sv.
    c.rh2.clear();
    RemoveOne(c.hfu);
    RemoveOne(c.hfv);
    d.form = c.form == kGammaForm ? FrontierForm::kGamma : FrontierForm::kExponential;
    return true;
  }
  // A mean list makes the model truncated.
  if (!c.rh2.empty()) c.form = kTruncatedForm;
  if (c.form == kTruncatedForm) {
    if (c.rh2.empty()) c.rh2.push_back(1);
    if (std::find(c.rh2.begin(), c.rh2.end(), 1) == c.rh2.end()) c.rh2.push_back(1);
    if (het_lists) {
      RemoveOne(c.hfu);
      RemoveOne(c.hfv);
      c.het = false;
      d.form = FrontierForm::kHetTruncated;
    } else {
      d.form = FrontierForm::kTruncated;
    }
    return true;
  }
  if (het_lists) {
    // The heteroscedastic half normal: each list carries its own constant.
    OneFirst(c.hfu);
    OneFirst(c.hfv);
    c.het = true;
    d.form = FrontierForm::kHetHalfNormal;
    return true;
  }
  d.form = FrontierForm::kHalfNormal;
  return true;
}

// The estimating sample: the observations with no missing value in the model's variables
// (the data row of each kept in rows).
bool LoadFrontierSample(FrontierCommand& c) {
  const ModelVariableListRecord& M = ModelVariableList;
  FrontierSample& d = c.d;
  d.K = static_cast<int>(c.reg.size());
  d.R = static_cast<int>(c.rh2.size());
  d.U = static_cast<int>(c.hfu.size());
  d.V = static_cast<int>(c.hfv.size());
  const int wv = M.weight_variable;
  std::vector<int> slots{c.y};
  if (wv > 1) slots.push_back(wv);
  for (const std::vector<int>* l : {&c.reg, &c.rh2, &c.hfu, &c.hfv})
    slots.insert(slots.end(), l->begin(), l->end());
  // The stratum shifts: dummy columns of the strata 1..s-1 after the mean list (truncated) or
  // after the variance list of u (het half normal).
  const bool shift_mean = c.shifts > 0 && d.form == FrontierForm::kTruncated;
  const bool shift_u = c.shifts > 0 && d.form == FrontierForm::kHetHalfNormal;
  if (shift_mean) d.R += c.shifts;
  if (shift_u) d.U += c.shifts;
  if (c.shifts > 0) slots.push_back(c.strata_var);
  auto dummies = [&](std::vector<double>& to, const double* X) {
    const int stratum = static_cast<int>(X[c.strata_var]);
    for (int j = 1; j <= c.shifts; ++j) to.push_back(j == stratum ? 1.0 : 0.0);
  };
  c.means.assign(Z(d.K) + 1, 0.0);
  double sw = 0.0, sy = 0.0, syy = 0.0;
  c.loaded_at.assign(Z(DataAreaShape.SampleCount) + 1, -1);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int k, int row, const double* X) {
    for (int v : slots)
      if (IsMissingValue(X[v])) return true;
    if (k >= 1 && k < static_cast<int>(c.loaded_at.size()))
      c.loaded_at[Z(k)] = static_cast<int>(d.y.size());
    const double w = (wv > 1 ? X[wv] : 1.0) * M.weight_scale;
    const double y = X[c.y];
    d.y.push_back(y);
    d.w.push_back(w);
    for (int k = 0; k < d.K; ++k) {
      d.x.push_back(X[c.reg[Z(k)]]);
      c.means[Z(k) + 1] += X[c.reg[Z(k)]];
    }
    for (int v : c.rh2) d.z.push_back(X[v]);
    if (shift_mean) dummies(d.z, X);
    for (int v : c.hfu) d.hu.push_back(X[v]);
    if (shift_u) dummies(d.hu, X);
    for (int v : c.hfv) d.hv.push_back(X[v]);
    c.rows.push_back(row);
    sw += w;
    sy += w * y;
    syy += w * y * y;
    return true;
  });
  d.N = static_cast<int>(d.y.size());
  int err = 0;
  if (d.N <= d.K) {
    ReportError(130, err);
    return false;
  }
  for (int k = 1; k <= d.K; ++k) c.means[Z(k)] /= d.N;
  c.ybar = sy / sw;
  c.sdy = sw > 1.0 ? std::sqrt(std::max(0.0, (syy - sw * c.ybar * c.ybar) / (sw - 1.0))) : 0.0;
  return true;
}

// ;Str=variable: each observation's stratum must be an integer from 1 to 250 - K, and every
// stratum up to the largest must hold two observations or more (error 666). The truncated
// model shifts the mean of u by stratum, the het half normal ln sigma(u)^2; the other forms
// take no stratum parameters (the heteroscedastic truncated model does not check the
// variable). False when the command ends.
bool CheckFrontierStrata(FrontierCommand& c) {
  std::string_view name;
  if (c.strata_ignored || !FindSubcommandValue("STR", name) ||
      c.d.form == FrontierForm::kHetTruncated)
    return true;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  const EngineName en(name.substr(0, 8));
  const int v = FindVariable(en.upper());
  int err = 0;
  if (v <= 1) {
    ReportError(41, err);
    return false;
  }
  const int K = static_cast<int>(c.reg.size());
  std::vector<int> count(251, 0);
  int largest = 0;
  bool bad = false;
  WalkSampleSlots({v}, DataAreaShape.SampleCount, [&](int k, int, const double* X) {
    const double value = X[v];
    const int s = static_cast<int>(value);
    if (IsMissingValue(value) || s != value || s < 1 || s > 250 - K) {
      const std::string text =
          ReportLine("('Str variable=',A8,', Obs.=',I6,', value=',I4,' > 250-K')",
                     {std::string(en.padded()), k, IsMissingValue(value) ? -999 : s});
      ReportErrorText(666, text, err);
      bad = true;
      return false;
    }
    ++count[Z(s)];
    largest = std::max(largest, s);
    return true;
  });
  if (bad) return false;
  for (int s = 1; s <= largest; ++s)
    if (count[Z(s)] < 2) {
      const std::string one = ReportLine("('Stratum ',I3,' is empty. Unable to continue.')", {s});
      const std::string two =
          ReportLine("('Use REGR;Lhs=one;Rhs=one;Str=',A8,'$ to create _STRATUM')",
                     {std::string(en.padded())});
      ReportErrorText(666, one, err);
      ReportErrorText(666, two, err);
      WriteOutputLine(one);
      WriteOutputLine(two);
      return false;
    }
  if (c.d.form == FrontierForm::kTruncated || c.d.form == FrontierForm::kHetHalfNormal) {
    c.strata_var = v;
    c.strata_name = en.upper();
    c.shifts = largest - 1;
  }
  return true;
}

}  // namespace frontier_driver_internal

}  // namespace tbk
