// FRONTIER on a cross section (see frontier_driver.h).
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

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kParameterLimit = 150;
constexpr int kFrontierSetupError = 665;
constexpr double kLn2Pi = 1.8378770664093454836;

// The name slots of the ancillary parameters' labels.
constexpr int kFirstLabelSlot = 901;

// Forms of ;Model=.
constexpr int kHalfNormalForm = 0;
constexpr int kTruncatedForm = 1;
constexpr int kColsForm = 2;
constexpr int kExponentialForm = 4;
constexpr int kGammaForm = 6;
constexpr int kScalingForm = 9;
constexpr int kTiedScalingForm = 10;
constexpr int kBc92Form = 8;
constexpr int kBc95Form = 11;
constexpr int kRayleighForm = 14;

// The criterion code of the sample's form.
int FrontierCode(const FrontierSample& d) {
  return d.form == FrontierForm::kBc95       ? kBc95FrontierCriterionCode
         : d.form == FrontierForm::kRayleigh ? kRayleighFrontierCriterionCode
                                             : kFrontierCriterionCode;
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("FRONTIER;" + form);
}

void SetupError(std::string_view text) {
  int err = 0;
  ReportErrorText(kFrontierSetupError, text, err);
}

std::string Line(const char* format, std::initializer_list<recio::FormatItem> args) {
  return recio::FormatLine(format, args);
}

bool Has(std::string_view key) {
  int pos = 0, end = 0;
  FindSubcommand(key, pos, end);
  return pos != 0;
}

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

// The command's form and lists: the first refusal it meets, reported (false).
struct FrontierCommand {
  int form = kHalfNormalForm;
  double S = 1.0;
  bool het = false;
  // ;Pds= or ;Panel (the random-effects and Battese-Coelli panel stage follows the pooled
  // fit); ;PDE (the pairwise-difference estimator follows the cross-section fit).
  bool panel = false, pde = false;
  FrontierPanelLists panel_lists;
  bool strata_ignored = false;  // ;Str= with a panel
  std::vector<int> reg, rh2, hfu, hfv;
  // The SC form's list of the scale function (the mean's and sigma(u)'s at once).
  std::vector<int> tied;
  // ;Str=: the variable, its name and the stratum shifts (strata 1..s-1; 0 unstratified).
  int strata_var = 0, shifts = 0;
  EngineName strata_name;
  int y = 0;
  EngineName lhs;
  FrontierSample d;
  std::vector<int> rows;
  // The loaded observation of each position k of the sample (-1: skipped), k = 1..count.
  std::vector<int> loaded_at;
  Vec means;
  // Least squares and the moments of its residuals.
  Vec ols;
  double m3_ols = 0.0;
  double s2ml = 0.0, m3 = 0.0, emin = 0.0, emax = 0.0, lnL_ls = 0.0, sdy = 0.0, ybar = 0.0;
  bool wrong_skew = false;
  // The fit.
  int n = 0;
  Vec b;
  double logL = 0.0;
  Vec V;  // full n x n, 1-based, of the criterion's parameters
  // ;Start=, ;Rst= and ;Cml: over the reported parameters.
  FreeParameterSearch search;
  bool restricted = false;
  // The reported parameterisation.
  Vec est, Vest;
};

void RemoveOne(std::vector<int>& list) {
  list.erase(std::remove(list.begin(), list.end(), 1), list.end());
}
// ONE first, then the list's other variables.
void OneFirst(std::vector<int>& list) {
  RemoveOne(list);
  list.insert(list.begin(), 1);
}

bool ReadFrontierCommand(FrontierCommand& c) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (OptimizerSettings.method == 13) {
    RunDeaAnalysis();
    return false;
  }
  const bool panel_asked = Has("PAN") || Has("PDS");
  const bool panel_declared = panel_asked && PanelSetup.period_word != 0;
  if (panel_asked && !panel_declared && FrontierOptions.panel_method == 0) {
    SetupError("FRONTIER;Panel needs ;Pds= or a panel set up by SETPANEL.");
    return false;
  }
  if (FrontierOptions.panel_method == 1 || FrontierOptions.panel_method == 2) {
    if (!panel_declared) {
      SetupError("PDE or MoM is a panel data estimator. You need ;PANEL");
      return false;
    }
    if (FrontierOptions.panel_method == 2) {
      int err = 0;
      EstimateTrueFixedEffectsFrontier(sw.Real(kCostSign) < 0.0 ? -1.0 : 1.0, err);
      return false;
    }
    // The pairwise-difference estimator: the half normal, no clustering, no random
    // parameters (the form is checked once read).
    if (ClusterSampleSpecRecord::cluster() != 0) {
      SetupError("PDE estimator does not allow clustering.");
      return false;
    }
    if (Has("RPM") || Has("REM") || Has("LCM") || sw.Word(kTreSwitch) != 0 ||
        sw.Word(kCsnSwitch) != 0) {
      SetupError("PDE is not a random parameters estimator");
      return false;
    }
    c.pde = true;
  }
  if (HandOnToFixedEffects(15)) return false;
  // ;RPM, ;REM and ;LCM (and the ;TRE and ;CSN panel forms, which set ;RPM): the
  // random-parameters driver takes the command.
  if (HandOnToRandomParameters(15, false, sw.Word(kTreSwitch) != 0 || sw.Word(kCsnSwitch) != 0))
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
    SetupError("PDE estimator is only for half normal model");
    return false;
  }
  if (Has("LOW") && (c.form != kHalfNormalForm || LowessFrontierHandovers.run == nullptr)) {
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
  c.het = Has("HET");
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

// With a panel: the lists the panel stage takes are set aside and the pooled stage's form
// chosen (the half normal for Battese-Coelli 1992). A mean list without ;HET, the truncated
// form with het lists and the Battese-Coelli 1995 form fit the cross section only (errors 665
// and 890).
bool SetUpFrontierPanel(FrontierCommand& c) {
  FrontierPanelLists& l = c.panel_lists;
  if (c.form == kBc92Form) {
    if (!c.panel) {
      SetupError("Battese-Coelli model requires a panel data set.");
      return false;
    }
    if (c.het || !c.hfv.empty()) {
      SetupError("Battese-Coelli model does not support hetero.");
      return false;
    }
  }
  if (!c.panel) return true;
  // ;Str= is ignored with a panel (the Battese-Coelli 1995 form fits the cross section).
  c.strata_ignored = c.form != kBc95Form;
  for (const char* key : {"CLU", "SEL", "LOW"})
    if (Has(key)) {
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
    l.split = Has("WHE");
    if (l.split && (l.zlist.empty() || l.zlist.size() % 2 != 0)) {
      SetupError("Battese-Coelli split form needs an even number of ;HFU variables.");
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

// The set-up of the lists for the form (errors 665).
bool SetUpFrontierForm(FrontierCommand& c) {
  FrontierSample& d = c.d;
  d.S = c.S;
  if (!SetUpFrontierPanel(c)) return false;
  const bool het_lists = !c.hfu.empty() || !c.hfv.empty();
  if (c.form == kScalingForm || c.form == kTiedScalingForm) {
    if (c.rh2.empty()) {
      SetupError("Scaling model requires ;RH2=list. (Else use ;HET;HFu &/or v)");
      return false;
    }
    RemoveOne(c.rh2);
    if (c.rh2.empty()) {
      SetupError("Scaling model requires ;RH2=list of variables (not ONE)");
      return false;
    }
    if (c.hfv.size() > 1) {
      SetupError("Scaling can only have HFU. s(v) is a constant.");
      return false;
    }
    c.hfv.clear();
    RemoveOne(c.hfu);
    if (c.form == kTiedScalingForm) {
      if (c.hfu.empty()) {
        SetupError("SC form of frontier scaling requires ;HFU=list");
        return false;
      }
      // One scale function for the mean and sigma(u): its coefficients are shared, so the
      // table repeats them under the list of u. Restrictions and cluster scores would be
      // stated on the table's rows, which the fit does not carry separately.
      for (const char* key : {"STA", "RST", "CML", "CLU"})
        if (Has(key)) {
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
    SetupError("Frontier with ;HET must give ;HFv and/or ;HFu.");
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
      if (Has(key)) {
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
      if (Has(key)) {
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
          Line("('Str variable=',A8,', Obs.=',I6,', value=',I4,' > 250-K')",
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
      const std::string one = Line("('Stratum ',I3,' is empty. Unable to continue.')", {s});
      const std::string two = Line("('Use REGR;Lhs=one;Rhs=one;Str=',A8,'$ to create _STRATUM')",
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

// Least squares, its box and the moments of its residuals.
bool FitLeastSquaresMoments(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  LeastSquaresStartData ls;
  ls.N = d.N;
  ls.width = d.K;
  ls.first = 0;
  ls.K = d.K;
  ls.x = d.x.data();
  ls.w = d.w.data();
  ls.y = d.y;
  ls.use.assign(Z(d.N), 1);
  ls.heading = recio::FormatLine("(A34,1X,A10,1X,'Regression')",
                                 {"Limited Dependent Variable Model -", "FRONTIER  "});
  std::vector<int> reg(Z(d.K) + 1, 0);
  for (int k = 1; k <= d.K; ++k) reg[Z(k)] = c.reg[Z(k - 1)];
  c.ols.assign(Z(d.K) + 1, 0.0);
  if (!FitLeastSquaresStart(ls, reg, c.lhs, c.means, Has("OLS"), c.ols.data())) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  double s2 = 0.0, s3 = 0.0;
  c.emin = 0.0;
  c.emax = 0.0;
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int k = 0; k < d.K; ++k) e -= c.ols[Z(k) + 1] * d.x[Z(i) * Z(d.K) + Z(k)];
    const double w = d.w[Z(i)];
    s2 += w * e * e;
    s3 += w * e * e * e;
    c.emin = std::min(c.emin, e);
    c.emax = std::max(c.emax, e);
  }
  c.s2ml = s2 / d.N;
  c.m3 = s3 / d.N;
  c.m3_ols = c.m3;
  c.lnL_ls = -0.5 * d.N * (1.0 + kLn2Pi + std::log(c.s2ml));
  // A perfect fit leaves only rounding in the residuals: no start value for sigma.
  if (!(std::sqrt(c.s2ml) > 1e-10 * std::max(1.0, c.sdy))) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

void PutPageLine(const std::string& text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count + 1 < kPageBufferLines) p.line[At(++p.count)] = OutputLine(text);
}

// The skewness lines of the corrected least squares and the LM line.
double Skewness(const FrontierCommand& c) {
  return c.m3 / std::pow(c.s2ml, 1.5);
}

// COLS: the deterministic frontier through the extreme residual.
void CorrectedLeastSquares(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const bool cost = c.S < 0.0;
  const double k = Skewness(c);  // before any ;315Fix
  const double chi = d.N * k * k / 6.0;
  WriteOutputLine(cost ? "Corrected OLS Deterministic Frontier Cost Function"
                       : "Corrected OLS Deterministic Frontier Production Fn");
  WriteOutputLine(std::string(50, '-'));
  WriteOutputLine("Skewness test for inefficiency based  on residuals");
  WriteOutputLine(Line("('Normalized skewness = m3/s^3      =    ',F11.5)", {k}));
  WriteOutputLine(Line(
      "('Chi squared test (1 degree of freedom) ',F11.5,'  Critical value=  3.84000')", {chi}));
  const double z = k != 0.0 ? std::sqrt(chi) * k / std::fabs(k) : 0.0;
  WriteOutputLine(
      Line("('Standard normal test statistic         ',F11.5,'  Test value = +/- 1.96000')", {z}));
  int err = 0;
  double wrong = 0.0;
  if (c.S * c.m3 > 0.0) {
    WriteOutputLine("Warning:Skewness has the wrong sign for estimating");
    WriteOutputLine("        a stochastic frontier model by MLE.    The");
    WriteOutputLine("        data are not consistent with the SF model.");
    wrong = 1.0;
  }
  SetScalarByName(EngineName("WRNGSKEW"), wrong, err);
  WriteOutputLine(cost ? "Estimated Efficiency Values Based on e(i)+Min e(i)"
                       : "Estimated Efficiency Values Based on Max e(i)-e(i)");
  WriteOutputLine("--------+-----------------------------------------");
  WriteOutputLine("        |     Mean     Std.Dev.   Minimum  Maximum");
  const double s = std::sqrt(c.s2ml);
  WriteOutputLine(
      Line("(A9,F9.3,F12.3,F11.3,F9.3)",
           {cost ? "CostInef|" : "TechInef|", cost ? -c.emin : c.emax, s, 0.0, c.emax - c.emin}));
  double se = 0.0, see = 0.0, lo = 1e300, hi = -1e300;
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int j = 0; j < d.K; ++j) e -= c.ols[Z(j) + 1] * d.x[Z(i) * Z(d.K) + Z(j)];
    const double eff = std::exp(-(cost ? e - c.emin : c.emax - e));
    se += eff;
    see += eff * eff;
    lo = std::min(lo, eff);
    hi = std::max(hi, eff);
  }
  const double mean = se / d.N;
  const double sd = std::sqrt(std::max(0.0, see / d.N - mean * mean));
  WriteOutputLine(
      Line("(A9,F9.3,F12.3,F11.3,F9.3)", {cost ? "Cost Eff|" : "Tech Eff|", mean, sd, lo, hi}));
}

// The position of ONE among the regressors (0-based), -1 when absent.
int ConstantIndex(const FrontierCommand& c) {
  const auto it = std::find(c.reg.begin(), c.reg.end(), 1);
  return it == c.reg.end() ? -1 : static_cast<int>(it - c.reg.begin());
}

// The wrong-skewness test and the ;315Fix= strategy. False when the command ends.
bool CheckSkewness(FrontierCommand& c) {
  return CheckFrontierSkewness(c.S, c.m3, c.wrong_skew);
}

// The method-of-moments start values in the criterion's layout.
void FrontierStartValues(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int K = d.K, R = d.R, U = d.U, V = d.V;
  c.n = d.Parameters();
  c.b.assign(Z(c.n) + 1, 0.0);
  for (int k = 1; k <= K; ++k) c.b[Z(k)] = c.ols[Z(k)];
  const int one = ConstantIndex(c);
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) {
    const ExponentialStartValues start = ExponentialStart(c.s2ml, c.m3);
    const double theta = start.theta, sv2 = start.sv2;
    if (one >= 0) c.b[Z(one) + 1] += c.S / theta;
    c.b[Z(K) + 1] = theta;
    if (d.form == FrontierForm::kGamma) {
      // P = 1: the exponential frontier; the draws are taken once for the command.
      c.b[Z(K) + 2] = 1.0;
      c.b[Z(K) + 3] = std::sqrt(sv2);
      SimulatedTermDrawsRecord& draws = c.d.draws;
      const int points = ModelCommandSwitches.Word(kQuadraturePoints);
      draws.replications = points > 0 ? points : 100;
      draws.draw_type = SimulationDrawSettings.drawType != 0 ? 1 : 0;
      draws.seed_base = RandomGeneratorState.seed;
      draws.sign = c.S;
      c.d.generator = RandomGeneratorState;
      PrepareFrontierDraws(draws, d.N, kFrontierDrawCapacity, c.d.generator);
      return;
    }
    c.b[Z(K) + 2] = std::sqrt(sv2);
    return;
  }
  const FrontierStartVariances start = HalfNormalStartVariances(c.s2ml, c.m3, c.S, c.wrong_skew);
  const double su2 = start.su2, sv2 = start.sv2;
  if (one >= 0) c.b[Z(one) + 1] += c.S * std::sqrt(su2) * 0.7978846;
  const double lambda = std::sqrt(su2 / sv2), sigma = std::sqrt(sv2 + su2);
  switch (d.form) {
    case FrontierForm::kHalfNormal:
      c.b[Z(K) + 1] = lambda;
      c.b[Z(K) + 2] = sigma;
      break;
    case FrontierForm::kTruncated:
      c.b[Z(K + R) + 1] = lambda;
      c.b[Z(K + R) + 2] = 1.0 / sigma;
      break;
    case FrontierForm::kHetHalfNormal:
      c.b[Z(K) + 1] = std::log(sv2);
      c.b[Z(K + V) + 1] = std::log(su2);
      break;
    case FrontierForm::kHetTruncated:
      c.b[Z(K + R) + 1] = 0.5 * std::log(su2);
      c.b[Z(K + R) + 2] = 0.5 * std::log(sv2);
      break;
    case FrontierForm::kBc95:
      c.b[Z(K + R) + 1] = su2 / (sv2 + su2);
      c.b[Z(K + R) + 2] = sv2 + su2;
      break;
    case FrontierForm::kScaling:
      c.b[Z(K) + 1] = 0.0001;
      c.b[Z(K + R) + 2] = 0.5 * std::log(su2);
      c.b[Z(c.n)] = 0.5 * std::log(sv2);
      break;
    case FrontierForm::kExponential:
    case FrontierForm::kGamma:
    case FrontierForm::kRayleigh:  // its first pass is a half normal
      break;
  }
  (void)U;
}

// The start values as reported, with ;Start= over them, and the restrictions of ;Rst= and
// ;Cml:. Unrestricted, b takes the start values in the criterion's parameters. False after a
// reported error.
bool SetUpFrontierParameters(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int n = c.n;
  Vec p(Z(n) + 2, 0.0);
  FrontierToReported(d, c.b.data(), p.data());
  c.search.code = FrontierCode(d);
  c.search.data = d;
  c.search.n = n;
  if (!SetUpFreeParameters(c.search, p.data())) return false;
  c.restricted = c.search.restricted;
  if (c.restricted) {
    // The free start values.
    c.b.assign(p.begin(), p.begin() + n + 1);
    return true;
  }
  if (!FrontierFromReported(d, p.data(), c.b.data())) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

// The curvature the search takes: Newton's method the exact Hessian where the form has one,
// every other method the outer products of the scores (FrontierSample::outer_products). BHHH
// is their method; a quasi-Newton search asks for the curvature only when its steepest-descent
// first steps cannot improve the function (a regressor of large values makes the gradient far
// longer than any step the function allows) and then starts from its inverse. The outer
// products are positive definite and free of the parameters' scales, where the exact Hessian of
// the half normal or exponential form away from the maximum is often indefinite and the search
// would end.
bool SearchOnOuterProducts(int method) {
  return method != kMethodNewton;
}

// The restricted fit over the free parameters of the reported ones: c.est and c.Vest (a fixed
// parameter with no variance) directly, c.b the criterion's parameters at the estimates.
bool FitRestrictedFrontier(FrontierCommand& c) {
  FrontierSample& d = c.d;
  FreeParameterSearch& search = c.search;
  const int n = c.n, m = search.nfree;
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  Vec theta(room, 0.0);
  for (int i = 1; i <= m; ++i) theta[Z(i)] = c.b[Z(i)];
  int status = 0;
  d.reported_form = true;
  // The finishing steps settle how the search ended.
  SettledSearchScope settled;
  {
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    const RestoreOnExit outer(d.outer_products, SearchOnOuterProducts(OptimizerSettings.method));
    const OptimizerOutcome outcome = RunIterativeOptimizer({.start = OptimizerStart(theta, m),
                                                            .code = kFreeParameterCriterionCode,
                                                            .data = CriterionData(search)});
    outcome.CopyEstimatesTo(theta);
    status = outcome.status;
  }
  if (status != 0) {
    d.reported_form = false;
    return false;
  }
  Vec free(theta.begin(), theta.begin() + m + 1);
  settled.Settle(PolishEstimates(
      free, m,
      DirectEvaluation(
          m,
          [&search](const CriterionRequest& r, Vec1<const double> at, CriterionOutput& out) {
            EvaluateFreeParameterCriterion(r, at, out, search);
          }),
      !d.ExactHessian()));
  std::copy(free.begin(), free.end(), theta.begin());
  Vec work(room, 0.0);
  ExpandRestrictedParameters(theta.data(), work.data(), n, 1);
  c.est.assign(theta.begin(), theta.begin() + n + 1);
  // The covariance: the curvature in the reported parameters inverted over the free ones.
  Vec H(room, 0.0), gp(room, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(gp.data(), n), .H = Vec1<double>(H.data(), room - 1)};
    EvaluateModelCriterion(FrontierCode(d), {.curvature = true},
                           Vec1<const double>(c.est.data(), n), out, d);
    d.reported_form = false;
    if (out.err != 0) return false;
  }
  SetExitCode(ExitCode::kSingularMatrix);
  int singular = 0;
  InvertOverFreeParameters(search, H.data(), 1, 143, singular);
  if (singular != 0) return false;
  c.Vest.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  c.b.assign(Z(n) + 1, 0.0);
  if (!FrontierFromReported(d, c.est.data(), c.b.data())) {
    int err = 0;
    ReportError(141, err);
    return false;
  }
  return true;
}

// The fit and the covariance of the criterion's parameters (the inverse of the exact Hessian,
// or of the outer products of the scores); restricted, of the reported ones. False after a
// reported failure.
bool FitFrontier(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int n = c.n;
  if (!SetUpFrontierParameters(c)) return false;
  if (!c.restricted) {
    // The start values must be admissible: a scale that is not positive ends the command.
    Vec g(Z(n) + 1, 0.0), H(Z(n) + 1, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    EvaluateStochasticFrontierCriterion({}, Vec1<const double>(c.b.data(), n), out, d);
    if (out.err == 141) {
      int err = 0;
      ReportError(141, err);
      return false;
    }
  }
  const std::size_t square = Z(n + 2) * Z(n + 2);
  Vec g(Z(n) + 4);
  double F = 0.0;
  if (c.restricted) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    if (!FitRestrictedFrontier(c)) return false;
  } else {
    // The simulated gamma likelihood can rise without bound away from its maximum (P below 1
    // with few draws), where a steepest-descent line search that doubles its step would follow
    // it: bounded steps on the outer products first bring the search near the maximum.
    if (d.form == FrontierForm::kGamma) TakeFrontierFirstSteps(d, c.b, n);
    int status = 0;
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
    // The finishing steps settle how the search ended.
    SettledSearchScope settled;
    {
      const RestoreOnExit outer(d.outer_products, SearchOnOuterProducts(OptimizerSettings.method));
      const OptimizerOutcome outcome = RunIterativeOptimizer(
          {.start = OptimizerStart(c.b, n), .code = FrontierCode(d), .data = d});
      outcome.CopyEstimatesTo(c.b);
      F = outcome.criterion;
      status = outcome.status;
    }
    if (status != 0) return false;
    settled.Settle(PolishEstimates(
        c.b, n,
        DirectEvaluation(
            n, [&d](const CriterionRequest& r, Vec1<const double> at,
                    CriterionOutput& out) { EvaluateStochasticFrontierCriterion(r, at, out, d); }),
        !d.ExactHessian()));
  }
  // At the estimates in the criterion's parameters: F, LOGL_OBS and the scores, the LM
  // statistic and, unrestricted, the covariance.
  d.keep_terms = FindVariable(EngineName("LOGL_OBS")) > 1;
  d.keep_scores =
      ClusterSampleSpecRecord::cluster() != 0 || ClusterSampleSpecRecord::stratum() != 0;
  SetExitCode(ExitCode::kCriterionNotComputable);
  Vec H(square + 1, 0.0);
  std::fill(g.begin(), g.end(), 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(FrontierCode(d), {.curvature = true}, Vec1<const double>(c.b.data(), n),
                           out, d);
    if (out.err != 0) return false;
    F = out.F;
  }
  SetExitCode(ExitCode::kSingularMatrix);
  double logdet = 0.0;
  Vec work(Z(n) + 1, 0.0);
  int singular = 0;
  // Restricted, the covariance is already taken; the full curvature serves the LM statistic of
  // the restrictions when it can be inverted.
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, c.restricted ? 0 : 143,
                              singular);
  if (singular != 0 && !c.restricted) return false;
  SetExitCode(ExitCode::kFinished);
  if (singular == 0) StoreLmStatistic(g.data(), H.data(), n);
  if (!c.restricted)
    c.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  c.logL = -F;
  return true;
}

// The Rayleigh model's second pass starts from the half-normal fit: sigma(v) and sigma(u) from
// lambda and sigma, or the het lists' coefficients halved (ln sigma rather than ln sigma^2),
// their constants becoming ln sigma(v) and ln sigma(u) and the lists losing ONE.
void SwitchToRayleigh(FrontierCommand& c) {
  FrontierSample& d = c.d;
  const int K = d.K;
  Vec b(Z(K) + 1, 0.0);
  std::copy(c.b.begin() + 1, c.b.begin() + K + 1, b.begin() + 1);
  if (d.form == FrontierForm::kHalfNormal) {
    const double lambda = c.b[Z(K) + 1], sigma = c.b[Z(K) + 2];
    const double sv = sigma / std::sqrt(lambda * lambda + 1.0);
    b.push_back(std::log(sv));
    b.push_back(std::log(lambda * sv));
  } else {
    const int V = d.V, U = d.U;
    auto strip = [&](std::vector<double>& h, int m) {
      std::vector<double> out;
      for (int i = 0; i < d.N; ++i)
        for (int j = 1; j < m; ++j) out.push_back(h[Z(i) * Z(m) + Z(j)]);
      h = out;
    };
    strip(d.hv, V);
    strip(d.hu, U);
    b.push_back(0.5 * c.b[Z(K) + 1]);
    b.push_back(0.5 * c.b[Z(K + V) + 1]);
    for (int j = 2; j <= V; ++j) b.push_back(0.5 * c.b[Z(K + j)]);
    for (int j = 2; j <= U; ++j) b.push_back(0.5 * c.b[Z(K + V + j)]);
    d.V = V - 1;
    d.U = U - 1;
    RemoveOne(c.hfu);
    RemoveOne(c.hfv);
    c.het = false;
  }
  d.form = FrontierForm::kRayleigh;
  c.b = b;
  c.n = d.Parameters();
}

// The reported parameterisation and its covariance by the delta method: the truncated
// model's sigma = 1/theta and mean parameters times lambda sigma; the scaling model's two
// standard deviations.
void BackTransform(FrontierCommand& c) {
  if (c.restricted) return;  // the fit took both already
  const FrontierSample& d = c.d;
  const int n = c.n, K = d.K, R = d.R;
  c.est = c.b;
  Vec J(Z(n) * Z(n) + 1, 0.0);
  auto at = [n](int i, int j) { return Z((i - 1) * n + j); };
  for (int i = 1; i <= n; ++i) J[at(i, i)] = 1.0;
  if (d.form == FrontierForm::kTruncated) {
    const double lambda = c.b[Z(K + R) + 1], theta = c.b[Z(K + R) + 2];
    for (int j = K + 1; j <= K + R; ++j) {
      const double delta = c.b[Z(j)];
      c.est[Z(j)] = delta * lambda / theta;
      J[at(j, j)] = lambda / theta;
      J[at(j, K + R + 1)] = delta / theta;
      J[at(j, K + R + 2)] = -delta * lambda / (theta * theta);
    }
    c.est[Z(n)] = 1.0 / theta;
    J[at(n, n)] = -1.0 / (theta * theta);
  } else if (d.form == FrontierForm::kScaling) {
    for (int j : {K + R + 2, n}) {
      c.est[Z(j)] = std::exp(c.b[Z(j)]);
      J[at(j, j)] = c.est[Z(j)];
    }
  }
  Vec JV(J.size(), 0.0);
  c.Vest.assign(J.size(), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += J[at(i, k)] * c.V[at(k, j)];
      JV[at(i, j)] = sum;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int k = 1; k <= n; ++k) sum += JV[at(i, k)] * J[at(j, k)];
      c.Vest[at(i, j)] = sum;
    }
}

// The SC form's table: the shared coefficients of the scale function shown again under the
// list of u (after Sigmau_0), with the same variances and covariances.
void RepeatTiedCoefficients(FrontierCommand& c) {
  const int n = c.n, K = c.d.K, R = c.d.R, m = n + R;
  // Row i of the table is row from(i) of the fit.
  auto from = [&](int i) { return i <= K + R + 2 ? i : i <= K + R + 2 + R ? i - R - 1 : i - R; };
  Vec est(Z(m) + 1, 0.0), V(Z(m) * Z(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i) {
    est[Z(i)] = c.est[Z(from(i))];
    for (int j = 1; j <= m; ++j) V[Z((i - 1) * m + j)] = c.Vest[Z((from(i) - 1) * n + from(j))];
  }
  c.est = est;
  c.Vest = V;
  c.n = m;
}

// The equation later models read from the held record: the heteroscedastic half normal as kind
// -8 (b, the coefficients of the variance of u, the first of v's; the regressors then the list
// of u) and the truncated model as kind -9 (b, the mean parameters, lambda, sigma; the
// regressors then the mean list). first_word holds K, count the length of the second list.
void HoldFrontierEquation(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const bool het = d.form == FrontierForm::kHetHalfNormal;
  if (!het && d.form != FrontierForm::kTruncated) return;
  const int K = d.K;
  HeldSelectionEquationRecord h;
  h.kind = het ? -8 : -9;
  h.first_word = K;
  // The stratum shifts have no variable of the held list: they stay out.
  const std::vector<int>& second = het ? c.hfu : c.rh2;
  const int listed = static_cast<int>(second.size());
  h.count = listed;
  h.variable = c.reg;
  h.variable.insert(h.variable.end(), second.begin(), second.end());
  h.coefficient.assign(c.est.begin() + 1, c.est.begin() + 1 + K);
  if (het) {
    const auto gu = c.est.begin() + 1 + K + d.V;
    h.coefficient.insert(h.coefficient.end(), gu, gu + listed);
    h.coefficient.push_back(c.est[Z(K) + 1]);
  } else {
    const auto delta = c.est.begin() + 1 + K;
    h.coefficient.insert(h.coefficient.end(), delta, delta + listed);
    h.coefficient.insert(h.coefficient.end(), c.est.end() - 2, c.est.end());
  }
  HeldSelectionEquation = h;
}

// The sample averages of the variance components at the estimates.
struct FrontierAverages {
  double sv2 = 0.0, su2 = 0.0, sv = 0.0, su = 0.0, scale_u = 0.0, scale_mu = 0.0;
};
FrontierAverages AverageComponents(const FrontierCommand& c) {
  FrontierAverages a;
  const int N = c.d.N;
  for (int i = 0; i < N; ++i) {
    const FrontierComponents k = FrontierObservationComponents(c.d, c.b.data(), i);
    a.sv2 += k.sv2;
    a.su2 += k.su2;
    a.sv += std::sqrt(k.sv2);
    a.su += std::sqrt(k.su2);
    a.scale_u += k.scale_u;
    a.scale_mu += k.scale_mu;
  }
  for (double* v : {&a.sv2, &a.su2, &a.sv, &a.su, &a.scale_u, &a.scale_mu}) *v /= N;
  return a;
}

// The title, variance and test lines inside the results box.
void ReportFrontierModel(const FrontierCommand& c, const FrontierAverages& a, int nfree) {
  const FrontierSample& d = c.d;
  ClearPageBuffer();
  const char* title = "Normal-Half Normal Stoch.Frontier Model";
  if (d.form == FrontierForm::kTruncated || d.form == FrontierForm::kHetTruncated)
    title = "Normal-TruncatedNormal Stoch. Fr. Model";
  if (d.form == FrontierForm::kExponential) title = "Normal-Exponential Stoc. Frontier Model";
  if (d.form == FrontierForm::kScaling) title = "Amsler et al. SF Scaling Frontier Model";
  if (d.form == FrontierForm::kBc95) title = "Battese Coelli 95 Stoch. Frontier Model";
  if (d.form == FrontierForm::kRayleigh) title = "Normal - Rayleigh Stoch. Frontier Model";
  if (d.form == FrontierForm::kGamma) title = "Normal-Gamma Stochastic Frontier  Model";
  OutputPageBuffer.line[1] = OutputLine(title);
  PrintModelResultsHeader(nfree, 0, 0.0, c.logL, c.lhs);
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string kept = p.count >= 1 ? std::string(p.line[At(p.count)]) : std::string();
  if (p.count >= 1) --p.count;
  auto box = [](std::string text) {
    text.resize(43, ' ');
    PutPageLine("| " + text + " |");
  };
  const bool het =
      d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
      ((d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) && d.U + d.V > 0) ||
      (d.form == FrontierForm::kScaling && d.U > 0) ||
      (d.form == FrontierForm::kRayleigh && d.U + d.V > 0);
  const double sv2 = a.sv2, su2 = a.su2;
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma) {
    box(d.form == FrontierForm::kGamma ? "Normal-Gamma frontier model"
                                       : "Exponential frontier model");
    if (d.U > 0) box("Theta_i is heterogeneous:theta*exp[-d*z(i)]");
    if (d.V > 0) box("Sigma(v,i)=Sigma(v)*exp[c*w(i)]");
  }
  if (d.form == FrontierForm::kScaling) {
    box("Stochastic Frontier Scaling Model");
    box(Line("('Mean scale factor for ',A4,' =',F13.4)", {"E[u]", a.scale_mu}));
    box(Line("('Mean scale factor for ',A4,' =',F13.4)", {"V[u]", a.scale_u}));
  }
  box(Line("('Variances: Sigma-squared(v)=',F11.5)", {sv2}));
  box(Line("('           Sigma-squared(u)=',F11.5)", {su2}));
  box(Line("('           Sigma(',A1,')        =',F11.5)", {"v", std::sqrt(sv2)}));
  box(Line("('           Sigma(',A1,')        =',F11.5)", {"u", std::sqrt(su2)}));
  box(Line("('Sigma = Sqr[(s^2(u)+s^2(v)]=',F11.5)", {std::sqrt(sv2 + su2)}));
  if (d.form != FrontierForm::kExponential && d.form != FrontierForm::kRayleigh &&
      d.form != FrontierForm::kGamma) {
    box(Line("('Gamma = sigma(u)^2/sigma^2 =',F11.5)", {su2 / (su2 + sv2)}));
    box(Line("('Var[u]/{Var[u]+Var[v]}     =',F11.5)", {0.36338 * su2 / (0.36338 * su2 + sv2)}));
  }
  if (het) {
    box(Line("('Sample average of StdDev[',A1,']=',F11.5)", {"v", a.sv}));
    box(Line("('Sample average of StdDev[',A1,']=',F11.5)", {"u", a.su}));
    box("Variances averaged over observations");
  }
  box(c.S > 0.0 ? "Stochastic Production Frontier, e = v-u"
                : "Stochastic Cost Frontier Model, e = v+u");
  if (d.form == FrontierForm::kBc95) box("Battese/Coelli 1995 truncated normal model");
  if (c.shifts > 0)
    box(Line("('Stratified by ',A8,',',I4,' groups')",
             {std::string(c.strata_name.padded()), c.shifts + 1}));
  // Tests against no inefficiency.
  int hu = 0;
  for (int v : (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma ||
                d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
                d.form == FrontierForm::kScaling || d.form == FrontierForm::kRayleigh)
                   ? c.hfu
                   : std::vector<int>{})
    if (v != 1) ++hu;
  const int mean_count = d.form == FrontierForm::kTruncated ||
                                 d.form == FrontierForm::kHetTruncated ||
                                 d.form == FrontierForm::kBc95
                             ? static_cast<int>(c.rh2.size())
                         : d.form == FrontierForm::kScaling ? d.R + 1
                                                            : 0;
  const int df = mean_count + hu + 1;
  box("-----[ Tests vs. No Inefficiency ]-----");
  box("LR test for inefficiency vs. OLS v only");
  box("Deg. freedom for sigma-squared(u):    1");
  box(Line("('Deg. freedom for ',A19,I3)", {"heteroscedasticity:", hu}));
  box(Line("('Deg. freedom for ',A19,I3)", {"truncation mean:   ", mean_count}));
  box(Line("('Deg. freedom for ',A19,I3)", {"inefficiency model:", df}));
  box(Line("('LogL when sigma(u)=0        ',F11.5)", {c.lnL_ls}));
  box(Line("('Chi-sq=2*[LogL(SF)-LogL(LS)] =',F9.3)", {2.0 * (c.logL - c.lnL_ls)}));
  box(Line("('Kodde-Palm C*: 95%:',F6.3,',  99%:',F7.3)",
           {KoddePalmCriticalValue(df, 0.05), KoddePalmCriticalValue(df, 0.01)}));
  box("LM test for sigma(u) = 0 based on ols e");
  box(Line("('Chi-sq[1]=(N/6)*[m3/s^3]^2 ',F12.3)",
           {d.N * c.m3_ols * c.m3_ols / (6.0 * c.s2ml * c.s2ml * c.s2ml)}));
  box("Wald tests based on MLEs shown in table");
  PutPageLine(kept);
}

int ResultVariable(std::string_view name) {
  return FrontierResultVariable(name);
}
std::string_view SubcommandText(std::string_view key) {
  return FrontierSubcommandText(key);
}
int InefficiencyVariable() {
  return FrontierInefficiencyVariable();
}
int EfficiencyVariable(double S) {
  return FrontierEfficiencyVariable(S);
}

// The efficiency estimates: the result variables and the listing (every observation of the
// sample; one left out of the fit lists as not selected and gets the missing-value code in
// every requested variable).
void FrontierEfficiencies(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int res = ResultVariable(SubcommandText("RES"));
  const int keep = ResultVariable(SubcommandText("KEE"));
  const int ineff = InefficiencyVariable();
  const int eff = EfficiencyVariable(c.S);
  int lower = 0, upper = 0;
  const FrontierOptionsRecord& o = FrontierOptions;
  if (o.confidence_name_start > 0 && o.confidence_name_end >= o.confidence_name_start) {
    const std::string span(CommandBuffer.View(o.confidence_name_start, o.confidence_name_end));
    const std::size_t comma = span.find(',');
    lower = ResultVariable(span.substr(0, comma));
    if (comma != std::string::npos) upper = ResultVariable(span.substr(comma + 1));
  }
  const bool list = Has("LIS");
  if (res + keep + ineff + eff + lower + upper == 0 && !list) return;
  const double level = o.confidence_code == 5 ? 0.95 : o.confidence_code == 9 ? 0.99 : 0.90;
  const bool bounds = lower > 1 && upper > 1 && d.form != FrontierForm::kExponential &&
                      d.form != FrontierForm::kRayleigh && d.form != FrontierForm::kGamma &&
                      (eff > 1 || ineff > 1);
  if (list) {
    WriteOutputLine("Data listing for stochastic frontier model");
    WriteOutputLine("Observ Pd. Data row  Observed Y     Fitted Y   Y - Xb   E[u|e] Efficiency");
  }
  const double missing = GetMissingValueCode();
  const int K = d.K;
  std::vector<int> slots{c.y};
  slots.insert(slots.end(), c.reg.begin(), c.reg.end());
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int k, int row, const double* X) {
    const int i = k < static_cast<int>(c.loaded_at.size()) ? c.loaded_at[Z(k)] : -1;
    if (i < 0) {
      for (int v : {res, keep, ineff, eff, lower, upper})
        if (v > 1) SetDataCellMissing(row, v - 1);
      if (list) {
        double f = missing, e = missing;
        bool have = !IsMissingValue(X[c.y]);
        for (int j = 0; j < K && have; ++j) have = !IsMissingValue(X[c.reg[Z(j)]]);
        if (have) {
          f = 0.0;
          for (int j = 0; j < K; ++j) f += c.est[Z(j) + 1] * X[c.reg[Z(j)]];
          e = X[c.y] - f;
        }
        const std::string line =
            Line("(I6,I4,I9,F12.4,F13.4,3F9.4)", {k, 1, row, X[c.y], f, e, 0.0, 0.0});
        WriteOutputLine(Line("(A53,2X,'--- Not selected')", {line.substr(0, 53)}));
      }
      return true;
    }
    double f = 0.0;
    const double* x = d.x.data() + Z(i) * Z(K);
    for (int j = 0; j < K; ++j) f += c.est[Z(j) + 1] * x[j];
    const double y = d.y[Z(i)];
    const double e = y - f;
    const FrontierComponents comp = FrontierObservationComponents(d, c.b.data(), i);
    const double u = d.form == FrontierForm::kExponential
                         ? ExponentialConditionalInefficiency(e, c.S, comp.sv2, comp.theta)
                     : d.form == FrontierForm::kRayleigh
                         ? ComputeNormalRatioTerm(c.S, 1.0, e, comp.su2, comp.sv2)
                     : d.form == FrontierForm::kGamma
                         ? FrontierGammaInefficiency(d, c.b.data(), i)
                         : FrontierConditionalInefficiency(e, c.S, comp.sv2, comp.su2, comp.mu);
    const double te = u <= -100.0 ? 1e10 : std::exp(-u);
    if (res > 1) StoreDataCell(row, res - 1, e);
    if (keep > 1) StoreDataCell(row, keep - 1, f);
    if (ineff > 1) StoreDataCell(row, ineff - 1, u);
    if (eff > 1) {
      if (u > -100.0)
        StoreDataCell(row, eff - 1, te);
      else
        SetDataCellMissing(row, eff - 1);
    }
    if (bounds) {
      double lo = 0.0, hi = 0.0;
      FrontierInefficiencyBounds(e, c.S, comp.sv2, comp.su2, comp.mu, level, lo, hi);
      if (eff > 1) {
        StoreDataCell(row, lower - 1, std::exp(-hi));
        StoreDataCell(row, upper - 1, std::exp(-lo));
      } else {
        StoreDataCell(row, lower - 1, lo);
        StoreDataCell(row, upper - 1, hi);
      }
    }
    if (list) WriteOutputLine(Line("(I6,I4,I9,F12.4,F13.4,3F9.4)", {k, 1, row, y, f, e, u, te}));
    return true;
  });
}

// FRONTIER;Select's ;Eff= and ;Techeff= (;Costeff=): E[u|e] and exp(-E[u|e]) by data row.
void StoreSelectionEfficiencies(const std::vector<int>& rows, const std::vector<double>& u) {
  const int ineff = InefficiencyVariable();
  const int eff = EfficiencyVariable(ModelCommandSwitches.Real(kCostSign) < 0.0 ? -1.0 : 1.0);
  for (std::size_t o = 0; o < rows.size() && o < u.size(); ++o) {
    const bool have = !IsMissingValue(u[o]) && u[o] > -100.0;
    for (int v : {ineff, eff}) {
      if (v <= 1) continue;
      if (!have)
        SetDataCellMissing(rows[o], v - 1);
      else
        StoreDataCell(rows[o], v - 1, v == ineff ? u[o] : std::exp(-u[o]));
    }
  }
}

// LOGL_OBS and, with a cluster setting, each observation's weighted score in the reported
// parameterisation into the cluster sums.
void KeepFrontierObservationTerms(const FrontierCommand& c) {
  const FrontierSample& d = c.d;
  if (!d.keep_terms && !d.keep_scores) return;
  const int n = c.n, K = d.K, R = d.R;
  const int logl_obs = d.keep_terms ? FindVariable(EngineName("LOGL_OBS")) : 0;
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, d.keep_scores, n, [&](int k, ObservationTermsOut& out) {
        const int i = k < static_cast<int>(c.loaded_at.size()) ? c.loaded_at[Z(k)] : -1;
        out.store = i >= 0 && d.keep_terms;
        if (i < 0) {
          if (d.keep_scores)
            for (int j = 1; j <= n; ++j) out.g[j] = 0.0;
          return true;
        }
        if (d.keep_terms) out.logl = d.term[Z(i)];
        if (!d.keep_scores) return true;
        const double w = d.w[Z(i)];
        const double* s = d.score.data() + Z(i) * Z(n);
        for (int j = 1; j <= n; ++j) out.g[j] = w * s[j - 1];
        if (d.form == FrontierForm::kTruncated) {
          const double lambda = c.b[Z(K + R) + 1], theta = c.b[Z(K + R) + 2];
          double sl = out.g[K + R + 1], ss = -theta * theta * out.g[n];
          for (int j = K + 1; j <= K + R; ++j) {
            const double delta = c.b[Z(j)];
            sl -= out.g[j] * delta / lambda;
            ss -= out.g[j] * delta * theta;
            out.g[j] *= theta / lambda;
          }
          out.g[K + R + 1] = sl;
          out.g[n] = ss;
        } else if (d.form == FrontierForm::kScaling) {
          for (int j : {K + R + 2, n}) out.g[j] /= c.est[Z(j)];
        }
        return true;
      });
}

// The stratum shifts (rows first.. of the table) leave B and VARB for the matrix ALPHA.
void MoveStrataToAlpha(const FrontierCommand& c, int first, EstimationResult& r) {
  const int n = static_cast<int>(r.b.size()) - 1, last = first + c.shifts - 1;
  std::vector<int> keep;
  for (int i = 1; i <= n; ++i)
    if (i < first || i > last) keep.push_back(i);
  const int m = static_cast<int>(keep.size());
  r.stored.k = m;
  r.stored.b.assign(Z(m) + 1, 0.0);
  r.stored.V.assign(Z(m) * Z(m) + 1, 0.0);
  std::vector<int> codes(Z(m) + 1, 0);
  std::vector<EngineName> names(Z(m) + 1);
  for (int i = 1; i <= m; ++i) {
    const int from = keep[Z(i - 1)];
    r.stored.b[Z(i)] = r.b[Z(from)];
    codes[Z(i)] = r.codes[Z(from)];
    names[Z(i)] = r.labels.names[Z(from)];
    for (int j = 1; j <= m; ++j)
      r.stored.V[Z((i - 1) * m + j)] = r.V[Z((from - 1) * n + keep[Z(j - 1)])];
  }
  r.stored.third.assign(r.b.begin() + first - 1, r.b.begin() + last + 1);
  r.stored.third[0] = 0.0;
  r.stored.third_name = "ALPHA";
  r.labels.names = names;
  r.labels.list = codes;
  r.table_entry.k = m;
  r.table_entry.codes = codes;
}

// A fit run on behalf of another routine (command number 0) stores its coefficients without
// the last two parameters (the compound error's variance parameters) in B and VARB, unless the
// command carries ;Par; the heteroscedastic and scaling forms keep every parameter.
bool StoresVarianceParameters(const FrontierSample& d) {
  return CurrentCommandNumber != 0 || FindShortSubcommand("PAR") ||
         d.form == FrontierForm::kHetHalfNormal || d.form == FrontierForm::kHetTruncated ||
         d.form == FrontierForm::kScaling;
}

// B and VARB without their last two parameters (after the strata have left them, if any).
void LeaveOutVarianceParameters(EstimationResult& r) {
  const bool stored = r.stored.k > 0;
  const Vec& b = stored ? r.stored.b : r.b;
  const Vec& V = stored ? r.stored.V : r.V;
  const int n = stored ? r.stored.k : static_cast<int>(r.b.size()) - 1;
  const int m = n - 2;
  if (m < 1) return;
  Vec kept_b(b.begin(), b.begin() + m + 1), kept_V(Z(m) * Z(m) + 1, 0.0);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= m; ++j) kept_V[Z((i - 1) * m + j)] = V[Z((i - 1) * n + j)];
  r.stored.k = m;
  r.stored.b = std::move(kept_b);
  r.stored.V = std::move(kept_V);
  if (r.labels.names.size() > Z(m) + 1) r.labels.names.resize(Z(m) + 1);
  if (r.labels.list.size() > Z(m) + 1) r.labels.list.resize(Z(m) + 1);
}

// The set-up for partial effects of the fitted efficiency: the list holds a variable for each
// row of the table (ONE for the rows of the variance parameters and the constant mean), then
// y, K and a spare word; the integer (1 + form) S goes with it. The het lists go to the
// set-up's two frontier lists in the order of their coefficients. The scaling model keeps
// none.
void SetFrontierPartials(const FrontierCommand& c, EstimationResult& r) {
  const FrontierSample& d = c.d;
  using F = FittedFunction;
  F type = F::kNone;
  int form = 0;
  std::vector<int> first, second;
  std::vector<int> list(c.reg.begin(), c.reg.end());
  switch (d.form) {
    case FrontierForm::kHalfNormal:
      type = F::kFrontierEfficiency;
      break;
    case FrontierForm::kExponential:
      type = d.U + d.V > 0 ? F::kFrontierExponentialHet : F::kFrontierEfficiency;
      form = kExponentialForm;
      first = c.hfu;
      second = c.hfv;
      break;
    case FrontierForm::kHetHalfNormal:
      type = F::kFrontierHeteroscedastic;
      first = c.hfv;
      second = c.hfu;
      break;
    case FrontierForm::kTruncated:
      type = F::kFrontierTruncatedNormal;
      form = kTruncatedForm;
      list.insert(list.end(), c.rh2.begin(), c.rh2.end());
      break;
    case FrontierForm::kRayleigh:
      type = F::kFrontierRayleigh;
      form = kRayleighForm;
      first = c.hfv;
      second = c.hfu;
      break;
    case FrontierForm::kBc95:
      type = F::kFrontierTruncationModel;
      form = kBc95Form;
      list.insert(list.end(), c.rh2.begin(), c.rh2.end());
      break;
    case FrontierForm::kHetTruncated:
      type = F::kFrontierTruncatedHet;
      form = kTruncatedForm;
      list.insert(list.end(), c.rh2.begin(), c.rh2.end());
      first = c.hfu;
      second = c.hfv;
      break;
    case FrontierForm::kGamma:
      type = F::kFrontierNormalGamma;
      form = kGammaForm;
      first = c.hfu;
      second = c.hfv;
      break;
    case FrontierForm::kScaling:
      return;
  }
  if (type == F::kFrontierNormalGamma) {
    // Each observation draws again as the fit drew it (the buffer's uniforms are the fit's).
    PartialsModelSetup.gamma_draws = d.draws;
    PartialsModelSetup.gamma_draws.stored_count = 0;
    PartialsModelSetup.gamma_draws.uniforms.clear();
    PartialsModelSetup.gamma_generator = d.generator.generator;
  }
  const int n = static_cast<int>(r.b.size()) - 1;
  list.resize(Z(n), 1);
  list.insert(list.begin(), 0);
  list.insert(list.end(), {c.y, d.K, 0});
  r.partials.type = FittedFunctionCode(type);
  r.partials.list = list;
  r.partials.m1 = n;
  r.partials.m2 = (1 + form) * static_cast<int>(c.S);
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const std::vector<int>* lists[2] = {&first, &second};
  for (int l = 0; l < 2; ++l) {
    s.frontier_lists[Z(l)] = {static_cast<int>(lists[l]->size())};
    s.frontier_lists[Z(l)].insert(s.frontier_lists[Z(l)].end(), lists[l]->begin(), lists[l]->end());
  }
}

// The coefficient table's rows, blocks and labels, and the stored results.
void PublishFrontier(FrontierCommand& c, const FrontierAverages& a) {
  const FrontierSample& d = c.d;
  const int n = c.n, K = d.K, R = d.R, U = d.U, V = d.V;
  EstimationResult r;
  r.b = c.est;
  r.V = c.Vest;
  r.codes.assign(Z(n) + 1, 0);
  r.aux.assign(Z(n) + 1, 0.0);
  r.labels.names.assign(Z(n) + 1, EngineName());
  int next_slot = kFirstLabelSlot;
  int at = 0;
  int block = 0;
  auto heading = [&](const char* text) { r.blocks.push_back({at + 1, ++block, text}); };
  auto variable = [&](int v) {
    ++at;
    r.codes[Z(at)] = v;
    GetVariableName(v, r.labels.names[Z(at)]);
  };
  auto named = [&](const std::string& label, const std::string& stored) {
    ++at;
    r.codes[Z(at)] = next_slot;
    r.label_slots.push_back({next_slot++, label});
    r.labels.names[Z(at)] = EngineName(stored);
  };
  // The stratum shifts, labelled by five letters of the variable's name and the stratum.
  const int first_shift = at + 1 + K +
                          (d.form == FrontierForm::kTruncated       ? R - c.shifts
                           : d.form == FrontierForm::kHetHalfNormal ? V + U - c.shifts
                                                                    : 0);
  auto shifts = [&] {
    const std::string name(c.strata_name.padded().substr(0, 5));
    for (int s = 1; s <= c.shifts; ++s) {
      const std::string label = Line("(A5,I3.3)", {name, s});
      named(label, label);
    }
  };
  heading("Deterministic Component of Stochastic Frontier Model");
  for (int k = 0; k < K; ++k) {
    r.aux[Z(k) + 1] = c.means[Z(k) + 1];
    variable(c.reg[Z(k)]);
  }
  switch (d.form) {
    case FrontierForm::kHalfNormal:
      heading("Variance parameters for compound error");
      named("Lambda", "LAMBDA");
      named("Sigma", "SIGMA");
      break;
    case FrontierForm::kTruncated:
      heading("Offset [mean=mu(i)] parameters in one sided error");
      if (c.rh2.size() == 1 && c.rh2[0] == 1)
        named("Mu", "MU_SIGMA");
      else
        for (int v : c.rh2) variable(v);
      shifts();
      heading("Variance parameters for compound error");
      named("Lambda", "LAMBDA");
      named("Sigma", "SIGMA");
      break;
    case FrontierForm::kExponential:
    case FrontierForm::kGamma:
      heading("Variance parameters for compound error");
      named("Theta", "THETA");
      if (d.form == FrontierForm::kGamma) named("P", "PGAMMA");
      named("Sigmav", "SIGMAV");
      if (U > 0) heading("Heterogeneity in theta for exp/gamma model");
      for (int v : c.hfu) variable(v);
      if (V > 0) heading("Heterogeneity in sigma(v) for exp/gamma model");
      for (int v : c.hfv) variable(v);
      break;
    case FrontierForm::kHetHalfNormal:
      heading("Parameters in variance of v (symmetric)");
      for (int v : c.hfv) variable(v);
      heading("Parameters in variance of u (one sided)");
      for (int v : c.hfu) variable(v);
      shifts();
      break;
    case FrontierForm::kHetTruncated:
      heading("Mean of underlying truncated distribution");
      for (int v : c.rh2) variable(v);
      heading("Scale parms. for random components of e(i)");
      named("ln_sgmaU", "LN_SGMAU");
      named("ln_sgmaV", "LN_SGMAV");
      if (U > 0) heading("Heteroscedasticity in variance of truncated u(i)");
      for (int v : c.hfu) variable(v);
      if (V > 0) heading("Heteroscedasticity in variance of symmetric v(i)");
      for (int v : c.hfv) variable(v);
      break;
    case FrontierForm::kRayleigh:
      heading("Variance parameters for compound error");
      named("lnSIGMAv", "LNSIGMAV");
      named("lnSIGMAu", "LNSIGMAU");
      if (V > 0) heading("Heteroscedasticity in V in Rayleigh model");
      for (int v : c.hfv) variable(v);
      if (U > 0) heading("Heteroscedasticity in U in Rayleigh model");
      for (int v : c.hfu) variable(v);
      break;
    case FrontierForm::kBc95:
      heading("Offset [mean=z(i)*delta] parameters in one sided error");
      for (int v : c.rh2) variable(v);
      heading("Variance parameters for compound error");
      named("Gamma", "GAMMA");
      named("SigmaSqd", "SIGMASQD");
      break;
    case FrontierForm::kScaling:
      heading("Mean of Truncated Distribution, Mu then scale");
      named("Mu_0", "MU_0");
      for (int v : c.rh2) variable(v);
      heading("Standard Deviation of u: Sigma(u) then scale");
      named("Sigmau_0", "SIGMAU_0");
      for (int v : d.tied ? c.tied : c.hfu) variable(v);
      heading("Standard deviation of v");
      named("Sigmav", "SIGMAV");
      break;
  }
  // The stored results.
  const double sigma = std::sqrt(a.sv2 + a.su2);
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, sigma},
               {kScalarSy, c.sdy},
               {kScalarYbar, c.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(d.N)},
               {kScalarLogl, c.logL},
               {kScalarLmda, std::sqrt(a.su2 / a.sv2)}};
  if (d.form == FrontierForm::kExponential || d.form == FrontierForm::kGamma)
    r.scalars.push_back({kScalarTheta, c.b[Z(K) + 1]});
  r.table_entry.label = "Frontier";
  r.table_entry.statistics = {{"Log-L   ", c.logL}};
  r.exit_code.reset();
  const bool keep_variances = StoresVarianceParameters(d);
  if (c.shifts > 0)
    r.after_table = [&c, first_shift, keep_variances](EstimationResult& res) {
      MoveStrataToAlpha(c, first_shift, res);
      if (!keep_variances) LeaveOutVarianceParameters(res);
    };
  else
    SetFrontierPartials(c, r);
  if (c.shifts == 0 && !keep_variances)
    r.after_table = [](EstimationResult& res) { LeaveOutVarianceParameters(res); };
  PublishEstimates(r, [&] {
    int err = 0;
    SetScalarByName(EngineName("SIGMAU"), std::sqrt(a.su2), err);
    SetScalarByName(EngineName("SIGMAV"), std::sqrt(a.sv2), err);
    if (d.form == FrontierForm::kGamma) SetScalarByName(EngineName("PGAMMA"), c.b[Z(K) + 2], err);
    if (d.form == FrontierForm::kTruncated && c.rh2.size() == 1 && c.rh2[0] == 1)
      SetScalarByName(EngineName("MU"), c.est[Z(K) + 1], err);
    // A panel model's efficiencies are those of its last stage.
    if (!c.panel) FrontierEfficiencies(c);
  });
}

// COLS: the table of the shifted least-squares coefficients and the stored efficiencies.
void PublishCorrectedLeastSquares(FrontierCommand& c) {
  const FrontierSample& d = c.d;
  const int K = d.K;
  CorrectedLeastSquares(c);
  Vec cov;
  {
    // The least-squares covariance, s^2 (X'WX)^-1.
    const std::size_t packed = Z(K) * Z(K + 1) / 2 + 1;
    Vec A(packed + Z(K) * Z(K), 0.0), work(Z(K) + 1, 0.0);
    for (int i = 0; i < d.N; ++i) {
      const double* x = d.x.data() + Z(i) * Z(K);
      for (int r = 1; r <= K; ++r)
        for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += d.w[Z(i)] * x[r - 1] * x[q - 1];
    }
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, singular);
    const double s2 = c.s2ml * d.N / (d.N - K);
    cov.assign(Z(K) * Z(K) + 1, 0.0);
    for (std::size_t e = 1; e < cov.size(); ++e) cov[e] = s2 * A[e];
  }
  const int one = ConstantIndex(c);
  c.est = c.ols;
  if (one >= 0) c.est[Z(one) + 1] += c.S > 0.0 ? c.emax : c.emin;
  // The efficiencies: u = max e - e (production) or e - min e (cost).
  const int res = ResultVariable(SubcommandText("RES"));
  const int ineff = InefficiencyVariable();
  const int eff = EfficiencyVariable(c.S);
  for (int i = 0; i < d.N; ++i) {
    double e = d.y[Z(i)];
    for (int j = 0; j < K; ++j) e -= c.ols[Z(j) + 1] * d.x[Z(i) * Z(K) + Z(j)];
    const double u = c.S > 0.0 ? c.emax - e : e - c.emin;
    const int row = c.rows[Z(i)];
    if (res > 1) StoreDataCell(row, res - 1, e);
    if (ineff > 1) StoreDataCell(row, ineff - 1, u);
    if (eff > 1) StoreDataCell(row, eff - 1, std::exp(-u));
  }
  EstimationResult r;
  r.b = c.est;
  r.V = cov;
  r.codes.assign(Z(K) + 1, 0);
  r.aux = c.means;
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = c.reg[Z(k - 1)];
  r.blocks = {{1, 1, "Deterministic COLS Frontier Function"}};
  r.least_squares = true;
  r.exit_code = ExitCode::kFinished;
  PublishEstimates(r);
}

// ;LOWESS: the partially nonparametric frontier, from this fit's lambda, on the LOWESS fit of
// the same variables (;Lowess=h or h0,step,hmax: the span; 0.5 without one).
void ContinueWithLowess(const FrontierCommand& c) {
  LowessFrontierRequest q;
  q.y = c.y;
  q.regressors = c.reg;
  q.lambda = c.b[Z(c.d.K) + 1];
  q.S = c.S;
  std::string_view value;
  int pos = 0;
  if (FindSubcommandValue("LOW", value, &pos) && pos > 0) {
    DynamicTable<double> values(12, 0.0);
    int count = 0, status = 0;
    ParseValueSpec(pos, values, count, status);
    if (status == 0)
      for (int k = 1; k <= count; ++k) q.smooth.push_back(values[At(k)]);
  }
  q.inefficiency_variable = InefficiencyVariable();
  q.efficiency_variable = EfficiencyVariable(c.S);
  q.list = Has("LIS");
  LowessFrontierHandovers.run(q);
}

// The random-effects or Battese-Coelli panel stage after the pooled fit.
void ContinueWithPanel(const FrontierCommand& c) {
  FrontierPooledFit f;
  f.form = c.d.form == FrontierForm::kRayleigh      ? kPanelRayleigh
           : c.panel_lists.bc92                     ? kPanelBatteseCoelli
           : c.d.form == FrontierForm::kExponential ? kPanelExponential
           : c.d.form == FrontierForm::kGamma       ? kPanelGamma
           : c.d.form == FrontierForm::kTruncated   ? kPanelTruncated
                                                    : kPanelHalfNormal;
  f.S = c.S;
  f.y = c.y;
  f.lhs = c.lhs;
  f.reg = c.reg;
  f.lists = c.panel_lists;
  if (c.d.form == FrontierForm::kRayleigh) {
    f.lists.hfu = c.hfu;
    f.lists.hfv = c.hfv;
  }
  f.b = c.b;
  f.pooled_mean_count = c.d.form == FrontierForm::kTruncated ? c.d.R : 0;
  f.lnL_ls = c.lnL_ls;
  f.sdy = c.sdy;
  f.ybar = c.ybar;
  f.m3_ols = c.m3_ols;
  f.s2ml = c.s2ml;
  f.N = c.d.N;
  f.means = c.means;
  if (c.d.form == FrontierForm::kGamma) {
    f.draws = c.d.draws;
    f.generator = c.d.generator.generator;
  }
  EstimateFrontierPanelStage(f);
}

// ;PDE: the cross-section fit's slopes (without the constant), sigma(u) and sigma(v) start the
// pairwise-difference estimator; with het lists their constants give the two sigmas and the
// other coefficients, halved, the heteroscedasticity.
void ContinueWithPairwiseDifference(const FrontierCommand& c, const FrontierAverages& a) {
  const FrontierSample& d = c.d;
  const int K = d.K;
  std::vector<double> slopes;
  std::vector<int> reg;
  for (int k = 0; k < K; ++k)
    if (c.reg[Z(k)] != 1) {
      reg.push_back(c.reg[Z(k)]);
      slopes.push_back(c.b[Z(k) + 1]);
    }
  double su = std::sqrt(a.su2), sv = std::sqrt(a.sv2);
  std::vector<int> hfu, hfv;
  std::vector<double> gu, gv;
  if (d.form == FrontierForm::kHetHalfNormal) {
    sv = std::sqrt(std::exp(c.b[Z(K) + 1]));
    su = std::sqrt(std::exp(c.b[Z(K + d.V) + 1]));
    for (int j = 2; j <= d.V; ++j) {
      hfv.push_back(c.hfv[Z(j - 1)]);
      gv.push_back(0.5 * c.b[Z(K + j)]);
    }
    for (int j = 2; j <= d.U; ++j) {
      hfu.push_back(c.hfu[Z(j - 1)]);
      gu.push_back(0.5 * c.b[Z(K + d.V + j)]);
    }
  }
  EstimateFrontierPairwiseDifference(su, sv, slopes, reg, c.y, hfv, gv, hfu, gu, c.S);
}

}  // namespace

void EstimateFrontierModel() {
  SetExitCode(ExitCode::kSettingUp);
  FrontierCommand c;
  if (!ReadFrontierCommand(c)) return;
  if (Has("SEL")) {
    // The held probit selects the sample; the form is the half normal, with no het lists,
    // mean list or strata.
    EstimateFrontierSelection(c.reg, c.y, c.lhs, c.S, &StoreSelectionEfficiencies);
    return;
  }
  if (!SetUpFrontierForm(c) || !CheckFrontierStrata(c) || !LoadFrontierSample(c) ||
      !FitLeastSquaresMoments(c))
    return;
  if (c.form == kColsForm) {
    PublishCorrectedLeastSquares(c);
    return;
  }
  if (!CheckSkewness(c)) return;
  FrontierStartValues(c);
  if (c.form == kRayleighForm) {
    {
      const RestoreOnExit limit(OptimizerSettings.iteration_limit, 100);
      const RestoreOnExit override(OptimizerSettings.iteration_limit_override, -1);
      if (!FitFrontier(c)) return;
    }
    SwitchToRayleigh(c);
    WriteOutputLine("Normal-half normal values used as starting values for Rayleigh");
    if (c.panel) {
      ContinueWithPanel(c);
      return;
    }
  }
  {
    // The pooled stage of a panel model runs at most 50 iterations.
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              c.panel ? 50 : OptimizerSettings.iteration_limit);
    if (!FitFrontier(c)) {
      // The exponential cross section with residuals of the wrong skewness may have no
      // covariance; its panel model may still be estimable, from the start values.
      if (c.panel && c.wrong_skew && c.d.form == FrontierForm::kExponential) {
        WriteOutputLine("Basic SF model was inestimable. Trying panel model.");
        FrontierStartValues(c);
        ContinueWithPanel(c);
      }
      return;
    }
  }
  BackTransform(c);
  HoldFrontierEquation(c);
  const FrontierAverages a = AverageComponents(c);
  if (!c.panel) KeepFrontierObservationTerms(c);
  const int nfree = c.restricted ? c.search.nfree : c.n;
  if (c.d.tied) RepeatTiedCoefficients(c);
  ReportFrontierModel(c, a, nfree);
  PublishFrontier(c, a);
  if (Has("LOW")) ContinueWithLowess(c);
  if (c.panel) ContinueWithPanel(c);
  if (c.pde) ContinueWithPairwiseDifference(c, a);
}

}  // namespace tbk
