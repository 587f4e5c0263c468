// REGRESS (see regress_command.h). The flow of one run:
//   frame: variation check (604), the forms handed elsewhere (not available here), size
//   check (215) -> least-squares core -> residual pass (Durbin-Watson, log weights) ->
//   results box or analysis-of-variance table -> posting (coefficient table) -> the set-up for
//   partial effects -> predictions and residuals (;Res, ;Keep, ;Prob, ;List, ;Fill) -> result
//   scalars, B and VARB -> parameter labels.
// A run that fails leaves B, VARB and the previous model's result scalars as they were,
// except EXITCODE.
#include "fsrc/linear/regress_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/selection_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/autoregressive_regression.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/jackknife_instrumental.h"
#include "fsrc/linear/lad_icls.h"
#include "fsrc/linear/latent_class_regression.h"
#include "fsrc/linear/least_squares.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/nested_random_effects.h"
#include "fsrc/linear/nonnormal_regression.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/linear/robust_covariance.h"
#include "fsrc/linear/stepwise_regression.h"
#include "fsrc/linear/unit_root_test.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

RegressionFitRecord RegressionFit;

namespace {

constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kBadCondition = 1e6;
constexpr int kMaxRegressors = 150;
constexpr int kMethodStepwise = 6;
constexpr int kMethodLad = 11;
constexpr int kHeldLinearRegression = 99;
constexpr int kLabelsAsGiven = 0;  // the parameter labels are the regressors' names
constexpr int kIdentificationError = 790;
constexpr int kTwoStageBox = 2;
constexpr int kLimlBox = 7;
constexpr int kRhoLabelSlot = 901;
// ;Model=Logistic and ;Model=Student (form word 3).
constexpr int kLogisticDisturbanceForm = 23;
constexpr int kStudentDisturbanceForm = 24;
// ;Model=L and ;Model=S on FRONTIER: the logistic and Student t noise frontiers.
constexpr int kLogisticFrontierForm = 13;
constexpr int kStudentFrontierForm = 14;

// The not-available report of a form of REGRESS this version does not have.
void NotAvailable(std::string_view form) {
  int err = 0;
  const char* verb = CurrentModelCode == kModelTwoStageLeastSquares ? "2SLS;" : "REGRESS;";
  ReportErrorText(kNotAvailableError,
                  verb + std::string(form) + " is not available in this version.", err);
}

// The first form of the command that this version cannot run, named as its sub-command is
// written (at most 17 characters, so that the message fits its line); empty when none.
std::string UnbuiltForm() {
  const ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int match = 0, match_end = 0;
  FindSubcommand("MATC", match, match_end);
  if (match != 0) return "Match";
  // Every sub-command must be one whose work this routine does: the lists, the weights, the
  // table's ;Matrix, ;Hold, the settings of iterative estimation (no effect on least squares),
  // the information-criteria request, the plot texts and marks accepted on every model,
  // ;Imputation (the posting combines the imputation passes), and the restrictions and tests.
  std::string unbuilt = FindUnbuiltSubcommand(
      {"LHS", "RHS", "WTS", "MAT", "MLE", "MAX", "TLG", "TLF", "TLB", "ALG", "OUT", "TIT", "VAX",
       "SOU", "SUB", "FOO", "DOT", "BOR", "TEX", "POS", "TSC", "NOR", "HOL", "TAB", "RES", "KEE",
       "PRO", "LIS", "FIL", "IMP", "CLS", "TES", "2ST", "EXP",
       // ;Printvc: the covariance display under the coefficient table
       "PRIN",
       // the robust covariances, the tests, the sample design, and the
       // additional variables of ;Inst
       "HET", "HC", "BPT", "PDS", "CLU", "STRA", "FPC", "DES", "CRO", "INS", "WUT", "DFC",
       // AR(1) disturbances
       "AR1", "RHO", "HAT",
       // the jackknife estimators and the unit-root test
       "JIV", "IJI", "PPT",
       // the residual plot (;Standardized with it) and the stability tests
       "PLO", "STA", "CUS", "ALL"});
  if (!unbuilt.empty()) return unbuilt;
  // ;Standardized serves the residual plot; ;Start= has nothing to start here.
  if (ModelCommandSwitches.form(1) <= 0 && FindShortSubcommand("STA")) {
    FindSubcommand("STAR", match, match_end);
    return match != 0 ? "Start" : "Standardized";
  }
  if (CurrentModelCode == kModelTwoStageLeastSquares) {
    // Two-stage least squares has its plain covariance only.
    if (L.lhs_count > 1 && std::max(std::abs(L.weight_variable), 1) > 1) return "Wts";
    // The jackknife estimators have their own robust covariance and no first-stage matrix.
    const int jive = LinearOptions.jackknife_iv;
    if (jive != 0 && L.lhs_count > 1) return jive == 1 ? "JIV" : "IJI";
    if (jive != 0 && (LinearOptions.heteroscedasticity != 0 || LinearOptions.hc_form != 0))
      return "Het with JIV";
    if (jive != 0 && L.periods_word != 0) return "Pds with JIV";
    if (jive != 0 && S.Word(kClusterSpec) != 0) return "Cluster with JIV";
    if (jive != 0 && (S.form(3) != 0 || LinearOptions.hatanaka != 0)) return "AR1 with JIV";
    // LIML has its plain covariance only.
    const bool liml = L.lhs_count > 1;
    // The tests of the residuals and the restricted fit read the two-stage fit.
    if ((liml || jive != 0) && FindShortSubcommand("BPT")) return "BPT";
    if ((liml || jive != 0) && LinearOptions.reset_test != 0) return "RESET";
    // LIML has the White covariance and its HC1 form.
    if (liml && LinearOptions.hc_form > 1) return LinearOptions.hc_form == 2 ? "HC2" : "HC3";
    if (liml && L.periods_word != 0) return "Pds";
    if (liml && S.Word(kClusterSpec) != 0) return "Cluster";
    // A ;Test: is tested on the estimates; ;Cls: restrictions are imposed on the two-stage
    // estimates only.
    if (S.Word(kRestrictionKind) == kRestrictionModeImpose && (liml || jive != 0)) return "Cls";
  } else if (FindShortSubcommand("DFC")) {
    return "DFC";
  }
  // Forms that handled sub-commands ask for.
  if (S.Word(kSequentialSwitch) != 0) return "Seq";
  if (L.lhs_count > 1 && CurrentModelCode != kModelTwoStageLeastSquares) return "Lhs (two or more)";
  // The design's other parts and its table need a cluster specification.
  if (S.Word(kClusterSpec) == 0) {
    if (S.Word(kClusterSwitch) != 0) return "Cluster";
    if (S.Word(kStratumSpec) != 0) return "Stratum";
    if (S.Word(kFpcSpec) != 0) return "FPC";
    if (S.Word(kDescribeSwitch) != 0) return "Describe";
  }
  if (CurrentModelCode == kModelLinearRegression && S.Word(kSecondHcWord) != 0) {
    // The unit-root test reads the unweighted least-squares residuals.
    if (std::max(std::abs(L.weight_variable), 1) > 1) return "Wts with PPT";
    if (LinearOptions.heteroscedasticity != 0 || LinearOptions.hc_form != 0) return "Het with PPT";
  }
  // ;2Step= corrects the ordinary fit only.
  if (S.Word(kTwoStepRequest) < 0 &&
      (CurrentModelCode != kModelLinearRegression || S.form(3) != 0 ||
       LinearOptions.hatanaka != 0 || L.lhs_count > 1 || L.periods_word != 0 ||
       S.Word(kRestrictionKind) == kRestrictionModeImpose || L.instrument_count > 0))
    return "2Step with this form";
  // The treatment form (a treatment dummy and a second list) is handed over before this.
  if (S.Word(kTreatmentSwitch) != 0) return "Treatment";
  // ;Hat is Hatanaka's estimator of the AR(1) regression by two-stage least squares.
  const bool hatanaka = LinearOptions.hatanaka != 0;
  if (FindShortSubcommand("HAT") && !hatanaka) return "Hat";
  if (hatanaka && NonlinearModelType == 1) return "Rho with Hat";
  if (hatanaka && S.Word(kRestrictionKind) == kRestrictionModeImpose) return "Cls with Hat";
  const bool ar1 = S.form(3) == 1 || hatanaka;
  if (S.form(3) != 0 && !ar1) return "Model";
  if (ar1) {
    // The AR(1) fit is unweighted, unrestricted and has its own covariance.
    if (L.lhs_count > 1) return "AR1 with LIML";
    if (std::max(std::abs(L.weight_variable), 1) > 1) return "Wts with AR1";
    if (S.Word(kClusterSpec) != 0) return "Cluster with AR1";
    if (LinearOptions.heteroscedasticity != 0 || LinearOptions.hc_form != 0) return "Het with AR1";
    if (L.periods_word != 0) return "Pds with AR1";
    if (LinearOptions.reset_test != 0) return "RESET with AR1";
    if (FindShortSubcommand("BPT")) return "BPT with AR1";
  }
  if (S.panel_switch() != 0) return "Panel";
  if (RandomParametersSetup.rp_switch != 0) return "Rpm";
  if (NonlinearModelType != 0 && !(NonlinearModelType == 1 && ar1)) return "Fem";
  if (OptimizerSettings.method == kMethodLad) return "Alg=Lad";
  if (OptimizerSettings.method == kMethodStepwise) return "Alg=Step";
  if (S.Word(kRestrictionKind) > kRestrictionModeTest) return "Cls";
  if (L.periods_word < 0) return "Pds";
  return {};
}

// True when y or a regressor varies (sum of squared deviations above 1e-6). A variable whose
// values span a range r has a sum of squared deviations of at least r^2 / 2, so the first walk
// stops as soon as a range settles the answer (at once, on ordinary data); only data where no
// range does take the two passes of the exact sums.
bool SomeVariableVaries(int y, const int* reg, int K) {
  constexpr double kThreshold = 1e-6;
  std::vector<double> mean(At(K + 2), 0.0), dev(At(K + 2), 0.0);
  std::vector<double> low(At(K + 2), 0.0), high(At(K + 2), 0.0);
  auto value = [&](int j) { return CurrentObservation[At(j == 0 ? y : reg[j])]; };
  double n = 0.0;
  bool varies = false;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    n += 1.0;
    for (int j = 0; j <= K; ++j) {
      const double x = value(j);
      mean[At(j)] += x;
      if (k == 1) {
        low[At(j)] = high[At(j)] = x;
        continue;
      }
      low[At(j)] = std::min(low[At(j)], x);
      high[At(j)] = std::max(high[At(j)], x);
      const double range = high[At(j)] - low[At(j)];
      // Twice the threshold: a margin far above the rounding of the exact sums.
      if (range * range / 2.0 > 2.0 * kThreshold) varies = true;
    }
    return !varies;
  });
  if (varies) return true;
  if (n > 0.0)
    for (double& m : mean) m /= n;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (int j = 0; j <= K; ++j) {
      const double d = value(j) - mean[At(j)];
      dev[At(j)] += d * d;
    }
  });
  return std::any_of(dev.begin(), dev.begin() + K + 1, [](double d) { return d > kThreshold; });
}

// The observations' values of y, the weight and the regressors in that order: v[0], v[1] and
// v[2 .. K + 1], read from the rows in blocks when they are plain columns (WalkSampleValues).
template <typename Visit>
void WalkModelValues(int y, const int* reg, int K, int wv, Visit visit) {
  std::vector<int> list(static_cast<std::size_t>(K) + 2);
  list[0] = y;
  list[1] = wv;
  for (int i = 1; i <= K; ++i) list[static_cast<std::size_t>(i) + 1] = reg[i];
  WalkSampleValues(list, DataAreaShape.SampleCount,
                   [&](int, int row, const double* v) { visit(row, v); });
}

// The sums of the residual pass, observation by observation in sample order: SS, DW, rho
// and the sum of log weights.
struct ResidualSums {
  double ss = 0.0, lagged = 0.0, first = 0.0, first_sq = 0.0, last = 0.0, logw = 0.0;
  int t = 0;

  // An observation with weight w and residual e.
  void Add(double w, double e) {
    if (w > 0.0) logw += std::log(w);
    const double u = std::sqrt(std::max(w, 0.0)) * e;
    if (++t == 1) {
      first = u;
      first_sq = u * u;
    } else {
      lagged += last * u;
      ss += u * u;
    }
    last = u;
  }
  // The sums of the observations that follow this one's: the product across the seam joins
  // the lagged sum.
  void Append(const ResidualSums& o) {
    if (o.t == 0) return;
    if (t == 0) {
      *this = o;
      return;
    }
    logw += o.logw;
    lagged += last * o.first;
    ss += o.first_sq;
    lagged += o.lagged;
    ss += o.ss;
    last = o.last;
    t += o.t;
  }
  void Finish() const {
    RegressionFitRecord& f = RegressionFit;
    const double denominator = ss + first_sq;
    f.dw = denominator > 0.0 ? (2.0 * (ss - lagged) - last * last + first_sq) / denominator : 2.0;
    f.rho = 1.0 - f.dw / 2.0;
    f.ss = ss + first_sq;
    f.sum_log_weights = logw;
  }
};

// The residual pass.
void ResidualPass(int y, const int* reg, int K, int wv, double scale) {
  const RegressionFitRecord& f = RegressionFit;
  ResidualSums sums;
  WalkModelValues(y, reg, K, wv, [&](int, const double* v) {
    double e = v[0];
    for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * v[i + 1];
    sums.Add(v[1] * scale, e);
  });
  sums.Finish();
}

// The residual pass riding on the core's pass 3: the same sums over the same observations,
// with the coefficients and values taken in the caller's order (the core's working order has
// the first ONE moved last).
class ResidualObserver {
 public:
  ResidualObserver(const int* reg, int K) : at_(At(K + 1)) {
    int one = 0;
    for (int i = 1; i <= K && one == 0; ++i)
      if (reg[i] == 1) one = i;
    for (int i = 1; i <= K; ++i) at_[At(i)] = one == 0 || i < one ? i : (i == one ? K : i - 1);
    LeastSquaresObserver.start = [this](int blocks) {
      blocks_.assign(static_cast<std::size_t>(std::max(blocks, 1)), ResidualSums{});
    };
    LeastSquaresObserver.pass3 = [this, K](int block, const double* b, int n, const double* w,
                                           const double* z, const double* x) {
      ResidualSums& s = blocks_[static_cast<std::size_t>(block)];
      for (int r = 0; r < n; ++r) {
        const double* xr = x + static_cast<std::ptrdiff_t>(r) * K;
        double e = z[r];
        for (int i = 1; i <= K; ++i) e -= b[at_[At(i)]] * xr[at_[At(i)] - 1];
        s.Add(w[r], e);
      }
    };
  }
  ~ResidualObserver() {
    LeastSquaresObserver.pass3 = nullptr;
    LeastSquaresObserver.start = nullptr;
  }
  ResidualObserver(const ResidualObserver&) = delete;
  ResidualObserver& operator=(const ResidualObserver&) = delete;

  // The sums of every block, in block order.
  ResidualSums Sums() const {
    ResidualSums all;
    for (const ResidualSums& s : blocks_) all.Append(s);
    return all;
  }

 private:
  std::vector<int> at_;               // the working position of caller position i
  std::vector<ResidualSums> blocks_;  // each fixed block's sums
};

// The log density of each observation into LOGL_OBS when the pre-scan created it.
void StoreObservationLogDensities(int y, const int* reg, int K) {
  const int v = FindVariable(EngineName("LOGL_OBS"));
  const RegressionFitRecord& f = RegressionFit;
  if (v <= 1 || !(f.ss > 0.0) || !(f.n > 0.0)) return;
  const double st = std::sqrt(f.ss / f.n);
  const double log_st = std::log(st);  // the same value for every observation
  // Each visit stores into its own row only, so the rows may be handed over in blocks.
  WalkModelValues(y, reg, K, 1, [&](int row, const double* x) {
    double e = x[0];
    for (int i = 1; i <= K; ++i) e -= f.b[At(i)] * x[i + 1];
    const double z = e / st;
    StoreDataCell(row, v - 1, -0.5 * z * z - 0.91893853320467274 - log_st);
  });
}

// ;Hold: the fit becomes the held selection equation (kind 99): b, V packed, the regressors,
// y and K, and s2; its product terms are kept beyond the command.
void KeepHeldRegression(int y, const int* reg, int K) {
  const RegressionFitRecord& f = RegressionFit;
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h.kind = kHeldLinearRegression;
  h.first_word = y;
  h.count = K;
  h.coefficient.assign(f.b.begin() + 1, f.b.begin() + 1 + K);
  h.variable.clear();
  for (int i = 1; i <= K; ++i) h.variable.push_back(std::abs(reg[i]));
  h.covariance.clear();
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(f.V[At((i - 1) * K + j)]);
  h.variance = f.s2;
  RegisterInteractionTerms();
}

// Final storing: predictions and residuals (y and the linear regression kind in the count
// block for the call, the forecast scale s), the result scalars, B and VARB, the labels.
// The AR(1) fit stores K + 1 parameters (rho last, labelled from slot rho_slot) and its own
// log-likelihood.
struct ExtraParameter {
  int rho_slot = 0;
  double log_likelihood = 0.0;
};

// The stored results of the fit in r: the result scalars from RegressionFit, B and VARB (r's
// stored b and V, or the table's) with the Lagrange multipliers of imposed restrictions as
// the third matrix "LM", the labels, and s as the forecast scale.
void FillRegressionResults(EstimationResult& r, const int* reg_base, int K,
                           const ExtraParameter* rho = nullptr) {
  const ModelVariableListRecord& L = ModelVariableList;
  const RegressionFitRecord& f = RegressionFit;
  std::vector<int> reg(reg_base, reg_base + K + 1);
  if (rho != nullptr) reg.push_back(rho->rho_slot);
  const int P = rho != nullptr ? K + 1 : K;
  r.prediction_parameters = {{1, f.s}};
  r.parameters_before_reports = true;
  double logl = 0.0;
  if (f.ss > 0.0) logl = -0.5 * f.n * (std::log(f.ss / f.n) + kLogTwoPiPlusOne);
  if (std::abs(L.weight_variable) > 1 && f.ss > 0.0) logl += 0.5 * f.sum_log_weights;
  if (rho != nullptr) logl = rho->log_likelihood;
  double F = 0.0;
  if (f.r2 >= 0.0 && f.r2 < 1.0 && K < f.n && K > 1)
    F = (f.r2 / (K - 1)) / ((1.0 - f.r2) / (f.n - K));
  r.scalars = {{kScalarSsqrd, f.s2, ""},
               {kScalarRsqrd, f.r2, ""},
               {kScalarS, f.s, ""},
               {kScalarSumsqdev, f.ss, ""},
               {kScalarRho, f.rho, ""},
               {kScalarDegfrdm, f.df, ""},
               {kScalarSy, f.s_y, ""},
               {kScalarYbar, f.ybar, ""},
               {kScalarKreg, static_cast<double>(K), ""},
               {kScalarNreg, f.n, ""},
               {kScalarLmda, 0.0, ""},
               {kScalarLogl, logl, ""},
               {kScalarFStat, F, ""}};
  // With restrictions imposed the third matrix holds their Lagrange multipliers, as "LM".
  const RestrictionSystem& rs = RestrictedFit.restrictions;
  const int J = static_cast<int>(rs.multipliers.size()) > RestrictedFit.J ? RestrictedFit.J : 0;
  if (J > 0) {
    r.stored.third.assign(rs.multipliers.begin(), rs.multipliers.begin() + J + 1);
    r.stored.third_name = "LM";
  }
  r.stored.k = P;
  r.labels.names.assign(At(P + 1), EngineName());
  for (int i = 1; i <= P; ++i) GetVariableName(reg[At(i)], r.labels.names[At(i)]);
  r.labels.list = reg;
  r.labels.prefix1 = "b";
  r.labels.mode = kLabelsAsGiven;
}

// What the plots read of the fit that the command stores: b, the K x K part of V (P x P by
// rows) and s.
FittedRegression FitForPlots(int y, const int* reg, int K, const std::vector<double>& b,
                             const std::vector<double>& V, int P, double s) {
  FittedRegression fit;
  fit.y = y;
  fit.reg.assign(reg, reg + K + 1);
  fit.K = K;
  fit.b.assign(b.begin(), b.begin() + K + 1);
  fit.V.assign(At(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) fit.V[At((i - 1) * K + j)] = V[At((i - 1) * P + j)];
  fit.s = s;
  return fit;
}

// The residual plot of ;Plot, drawn as the fit is stored (before its predictions).
void PlotStoredFitResiduals(const FittedRegression& fit) {
  PlotRegressionResiduals(fit, ResidualPlotSubject(), LinearOptions.start_given != 0);
}

// The CUSUM tests of ;CUS and ;All, the last of the stored fit's steps.
void TestStoredFitStability(const FittedRegression& fit) {
  if (ModelVariableList.variant_word == -1) PlotCusum(fit);
}

// The predictions and residuals of the fit: the K regressors with b and the K x K part of V
// (P x P by rows).
void PredictRegression(int y, const int* reg_base, int K, const std::vector<double>& b,
                       const std::vector<double>& V, int P) {
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> reg(reg_base, reg_base + K + 1);
  std::vector<double> VK(At(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) VK[At((i - 1) * K + j)] = V[At((i - 1) * P + j)];
  const RestoreOnExit y_word(L.lhs_count, y);
  const RestoreOnExit kind_word(L.instrument_count, kPredictLinearRegression);
  ComputePredictionsAndResiduals(reg.data(), b.data(), VK.data());
}

// The coefficient table of the fit in RegressionFit (b, V, the means).
EstimationResult RegressionTable(const int* reg, int K, bool two_stage) {
  const RegressionFitRecord& f = RegressionFit;
  EstimationResult r;
  r.b.assign(f.b.begin(), f.b.begin() + K + 1);
  r.V.assign(f.V.begin(), f.V.begin() + K * K + 1);
  r.aux.assign(f.means.begin(), f.means.begin() + K + 1);
  r.codes.assign(reg, reg + K + 1);
  r.least_squares = !two_stage;
  return r;
}

// The restricted fit after the ordinary one (or after the bordered fit): its box, the
// coefficient table, and the stored results of the restricted estimates.
void PostRestrictedFit(int y, const int* reg, int K, int wv, double scale, bool bordered,
                       bool two_stage = false) {
  const bool finished = FinishRestrictedRegression(y, reg, K, wv, scale, bordered, two_stage);
  SetRestrictionMode(0);
  if (!finished) return;
  // The table of an ordinary run; the stored results are the restricted estimates as computed.
  EstimationResult r = RegressionTable(reg, K, two_stage);
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.stored.b = r.b;
  r.stored.V = r.V;
  // ;Table= keeps the restricted estimates, the command's result.
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {
      {"Rsqrd", RegressionFit.r2}, {"s.d.e(i)", RegressionFit.s}, {"", RegressionFit.s}};
  FillRegressionResults(r, reg, K);
  const FittedRegression fit = FitForPlots(y, reg, K, r.stored.b, r.stored.V, K, RegressionFit.s);
  const bool published = PublishEstimates(r, [&] {
    PlotStoredFitResiduals(fit);
    PredictRegression(y, reg, K, r.stored.b, r.stored.V, K);
  });
  if (published) TestStoredFitStability(fit);
}

// Two-stage least squares after the ordinary fit: b from the instruments, the residual pass
// with the regressors themselves, R2, s2 = SS / (n - K d) (d: ;DFC) and V = s2 (X^'X^)^-1.
// False when the command ends (the identification error, or EXITCODE 2 after a singular
// first or second stage).
bool FitTwoStageLeastSquares(int y, const int* reg, int K, const std::vector<int>& inst, int wv,
                             double scale) {
  RegressionFitRecord& f = RegressionFit;
  std::vector<double> b;
  const int m = static_cast<int>(inst.size()) - 1;
  const InstrumentalOutcome outcome =
      EstimateTwoStageLeastSquares(y, reg, K, inst.data(), m, wv, scale, b);
  if (outcome == InstrumentalOutcome::kNotIdentified) {
    int err = 0;
    ReportErrorText(kIdentificationError,
                    "Model is not identified. #excl.exog must be > # incl endog.", err);
    return false;
  }
  if (outcome == InstrumentalOutcome::kFailed) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  f.b = b;
  ResidualPass(y, reg, K, wv, scale);
  f.r2 = f.s_y >= 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  const double d = ClusterSampleSpecRecord::df_switch() != 0 ? 1.0 : 0.0;
  f.s2 = f.ss / (f.n - K * d);
  f.s = std::sqrt(f.s2);
  for (int i = 0; i < K * K; ++i) f.V[At(i + 1)] = f.s2 * InstrumentalFit.inverse[At(i)];
  return true;
}

// JIVE (improved: IJIVE) after the ordinary fit: b and its own robust V from the jackknife
// estimator, then the residual pass, R2 and s2 as for 2SLS (V is not rescaled).
bool FitJackknifeInstrumental(int y, const int* reg, int K, const std::vector<int>& inst, int wv,
                              double scale, bool improved) {
  RegressionFitRecord& f = RegressionFit;
  std::vector<double> b, V;
  const int m = static_cast<int>(inst.size()) - 1;
  const InstrumentalOutcome outcome =
      EstimateJackknifeInstrumental(y, reg, K, inst.data(), m, wv, scale, improved, b, V);
  if (outcome == InstrumentalOutcome::kNotIdentified) {
    int err = 0;
    ReportErrorText(kIdentificationError,
                    "Model is not identified. #excl.exog must be > # incl endog.", err);
    return false;
  }
  if (outcome == InstrumentalOutcome::kFailed) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  f.b = b;
  ResidualPass(y, reg, K, wv, scale);
  f.r2 = f.s_y >= 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  const double d = ClusterSampleSpecRecord::df_switch() != 0 ? 1.0 : 0.0;
  f.s2 = f.ss / (f.n - K * d);
  f.s = std::sqrt(f.s2);
  f.V = V;
  return true;
}

// The nested random-effects fit after the least-squares table, and the final storing of its
// estimates: S2U and S2V in result slots 12 and 13, the configuration's means and the number
// of strata as _NGROUP, _NPERIOD and _NSTRATA.
void FinishNestedRandomEffects(int y, const int* reg, int K, bool& held_replaced,
                               int unit_root_lags) {
  RegressionFitRecord& f = RegressionFit;
  NestedFitOutcome nf;
  if (!FitNestedRandomEffectsRegression(y, reg, K, f.b, f.means, f.ss, f.n, nf)) return;
  f.b = nf.b;
  f.V = nf.V;
  f.ss = nf.sum_of_squares;
  f.rho = 0.0;
  f.s2 = nf.s2e;
  f.s = std::sqrt(nf.s2e);
  f.r2 = f.n > 1.0 && f.s_y > 0.0 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  // The nested fit's table went out with it: the stored results only.
  EstimationResult r = RegressionTable(reg, K, false);
  r.door = TableDoor::kNone;
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {{"Rsqrd", f.r2}, {"s.d.e(i)", f.s}, {"", f.s}};
  FillRegressionResults(r, reg, K);
  r.scalars.push_back({kScalarLogl, nf.log_likelihood, ""});
  r.scalars.push_back({kScalarLmda, nf.s2u, "S2U"});
  r.scalars.push_back({kScalarTheta, nf.s2v, "S2V"});
  const FittedRegression fit = FitForPlots(y, reg, K, r.b, r.V, K, f.s);
  const bool published = PublishEstimates(r, [&] {
    if (ModelCommandSwitches.Word(kHeldEquationCode) == kHeldLinearRegression) {
      KeepHeldRegression(y, reg, K);
      held_replaced = true;
    }
    if (unit_root_lags > 0) RunPhillipsPerronTest(y, reg, K, unit_root_lags);
    PlotStoredFitResiduals(fit);
    PredictRegression(y, reg, K, r.b, r.V, K);
  });
  if (published) TestStoredFitStability(fit);
  int err = 0;
  SetScalarByName(EngineName("_NGROUP"), nf.mean_clusters, err);
  SetScalarByName(EngineName("_NPERIOD"), nf.mean_cluster_size, err);
  SetScalarByName(EngineName("_NSTRATA"), nf.strata, err);
}

// The held selection equation's kind is 0 while the regression runs, and comes back after
// unless the run keeps its own equation under ;Hold.
struct HeldKindGuard {
  int saved = HeldSelectionEquation.kind;
  bool replaced = false;
  ~HeldKindGuard() {
    if (!replaced) HeldSelectionEquation.kind = saved;
  }
};

// The state of one REGRESS run: the lists, the weights, the forms requested and what the
// ordinary fit left, as the stages below fill them in.
struct RegressRun {
  int y = 0;
  std::vector<int> reg;
  std::vector<int> inst;  // the instruments, for 2SLS, LIML and the Wu test
  bool liml = false;
  std::vector<int> exogenous;
  std::vector<int> endogenous;
  int K = 0;
  bool nested = false;
  int unit_root_lags = 0;
  int kept_cluster = 0;
  HeldKindGuard* held = nullptr;
  bool cls = false;
  int wv = 1;
  double scale = 1.0;
  bool bordered_allowed = false;
  int fit = 0;
  bool two_stage = false;
  bool wu = false;
  WuTestResult wu_result;
  int jive = 0;
  double liml_root = 0.0;
  int overidentifying = 0;
  bool liml_white = false;
  bool hatanaka = false;
  bool ar1 = false;
};

// What the plots read of the fit that the command stores.
FittedRegression PlottedFit(const RegressRun& run, const EstimationResult& r) {
  FittedRegression fit;
  fit.y = run.y;
  fit.reg = run.reg;
  fit.K = run.K;
  fit.b = r.b;
  fit.V = r.V;
  fit.s = RegressionFit.s;
  fit.perfect_fit = run.fit == -2;
  return fit;
}

// The lists: y, the regressors and the instruments; for LIML the included endogenous
// variables (the LHS list after y) join the regressors. false (error reported) when y is ONE
// under LIML.
bool ReadRegressLists(RegressRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  run.y = L.Entry(1);
  const int lhs = std::max(L.lhs_count, 1);
  run.reg.assign(At(L.rhs_count + 1), 0);
  for (int i = 1; i <= L.rhs_count; ++i) run.reg[At(i)] = L.Entry(lhs + i);
  // The instruments, for 2SLS, LIML and the Wu test.
  run.inst.assign(1, 0);
  for (int i = 1; i <= L.instrument_count; ++i) run.inst.push_back(L.Entry(lhs + L.rhs_count + i));
  // LIML: the included endogenous variables (the LHS list after y) join the regressors.
  run.liml = CurrentModelCode == kModelTwoStageLeastSquares && L.lhs_count > 1;
  run.exogenous = run.reg;
  run.endogenous.assign(1, 0);
  if (run.liml) {
    if (run.y == 1) {
      int err = 0;
      ReportErrorText(kIdentificationError, "Y cannot be ONE in this LIML context.", err);
      return false;
    }
    for (int g = 2; g <= L.lhs_count; ++g) {
      run.endogenous.push_back(L.Entry(g));
      run.reg.push_back(L.Entry(g));
    }
  }
  run.K = static_cast<int>(run.reg.size()) - 1;
  return true;
}

// The forms that other routines fit (the latent-class switch, ;Panel, the nonnormal
// disturbances, stepwise selection, LAD and ICLS) and the checks before this one fits. false
// when the command has been handed over or has failed.
bool RegressRunsHere(RegressRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  const int K = run.K;
  if (CurrentModelCode != kModelLinearRegression &&
      CurrentModelCode != kModelTwoStageLeastSquares) {
    ReportCommandNotAvailable();
    return false;
  }
  // The latent-class switch (;Seq, or ;LCM) hands the whole command over.
  if (CurrentModelCode == kModelLinearRegression &&
      (ModelCommandSwitches.Word(kSequentialSwitch) != 0 || FindShortSubcommand("LCM"))) {
    FitRegressionByLikelihoodCode59();
    return false;
  }
  // ;MLE with a stratum and a cluster design: the nested random-effects model, after the
  // least-squares results (;Panel and ;Pds do not apply to it).
  // (The treatment form's ;MLE is its own likelihood, a cluster design corrects it.)
  ModelCommandSwitchesRecord& ts = ModelCommandSwitches;
  const bool treatment_form =
      ts.Word(kTreatmentSwitch) != 0 && ts.Word(kTreatmentVariable) > 1 && L.instrument_count > 0;
  run.nested = NestedRandomEffectsRequested() && !treatment_form;
  if (run.nested) {
    ModelCommandSwitches.panel_switch() = 0;
    L.periods_word = 0;
  }
  // ;Panel without ;Str or ;Pds: the panel driver says what is missing.
  if (ModelCommandSwitches.panel_switch() != 0 && CurrentModelCode == kModelLinearRegression) {
    EstimatePanelRegression();
    return false;
  }
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  // Nothing varies: there is nothing to fit.
  if (!SomeVariableVaries(run.y, run.reg.data(), std::min(K, kMaxRegressors))) {
    int err = 0;
    ReportErrorText(604, "There is no variation in LHS or any RHS variable.", err);
    return false;
  }
  if (run.nested) {
    if (!CheckNestedRandomEffectsRequest(L.instrument_count > 0, LinearOptions.hatanaka != 0))
      return false;
    // The unit-root test and the White covariance are not for the nested model.
    ModelCommandSwitches.Word(kSecondHcWord) = 0;
    LinearOptions.heteroscedasticity = 0;
  }
  // Logistic and Student t disturbances are fitted by maximum likelihood.
  if (CurrentModelCode == kModelLinearRegression &&
      (ModelCommandSwitches.form(3) == kLogisticDisturbanceForm ||
       ModelCommandSwitches.form(3) == kStudentDisturbanceForm)) {
    EstimateNonnormalErrorRegression(ModelCommandSwitches.form(3) == kStudentDisturbanceForm
                                         ? kStudentDisturbances
                                         : kLogisticDisturbances);
    return false;
  }
  // Stepwise selection, least absolute deviations and inequality-restricted least squares have
  // their own routines.
  if (OptimizerSettings.method == kMethodStepwise && CurrentModelCode == kModelLinearRegression) {
    RunStepwiseRegression();
    return false;
  }
  if (HandOverToLadOrIcls(K, run.reg.data())) return false;
  // ;PPT: the lag count of ;Pds=L serves the unit-root test, not the Newey-West covariance.
  run.unit_root_lags = 0;
  if (CurrentModelCode == kModelLinearRegression && ModelCommandSwitches.Word(kSecondHcWord) != 0) {
    run.unit_root_lags = std::clamp(L.periods_word, 0, 100);
    L.periods_word = 0;
  }
  return true;
}

// A singular X'X under ;Cls: the bordered fit, when the restrictions identify the model.
void RunBorderedFit(const RegressRun& run) {
  if (FitBorderedRestrictedRegression(run.y, run.reg.data(), run.K, run.wv, run.scale))
    PostRestrictedFit(run.y, run.reg.data(), run.K, run.wv, run.scale, true);
}

// The table's switches, the restrictions of ;Cls, the size check and the core's controls.
// false when the command ends here (an error, or the bordered fit has run instead).
bool PrepareOrdinaryFit(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  // The table's ;Matrix and ;Export requests (the pre-scan keeps no switch for them yet).
  CoefficientTableSwitches.matrix_switch = FindShortSubcommand("MAT") ? 1 : 0;
  CoefficientTableSwitches.export_switch = FindShortSubcommand("EXP") ? 1 : 0;
  f.saved_iteration_limit = OptimizerSettings.iteration_limit;
  // ;Cls: restrictions are read before anything is estimated.
  run.cls = RestrictionMode() == kRestrictionModeImpose && y != 1;
  RestrictedFit = RestrictedFitRecord{};
  if (run.cls && !ParseRegressionRestrictions(K, run.reg.data())) return false;

  // The size check.
  SetExitCode(ExitCode::kSettingUp);
  int status = 0;
  CheckWorkspace(K + 1, kMaxRegressors, status);
  if (status != 0) return false;

  // The core's controls.
  run.wv = std::max(std::abs(L.weight_variable), 1);
  run.scale = L.weight_scale;
  LeastSquaresRequest = LeastSquaresRequestRecord{};
  LeastSquaresRequest.dependent = y;
  LeastSquaresRequest.weight_variable = run.wv;
  LeastSquaresRequest.k = K;
  LeastSquaresRequest.lower_limit = -1e30;
  LeastSquaresRequest.upper_limit = 1e30;
  LeastSquaresRequest.weight_scale = run.scale;
  // A singular X'X under ;Cls: the bordered fit, when the restrictions identify the model.
  f.no_constant = std::find(reg.begin() + 1, reg.end(), 1) == reg.end() ? 1 : 0;
  // Two-stage least squares keeps the inverse of its second stage instead.
  const bool model_two = CurrentModelCode == kModelTwoStageLeastSquares;
  // The bordered fit is for the ordinary regression only.
  run.bordered_allowed = !model_two && ModelCommandSwitches.form(3) == 0;
  if (run.cls && run.bordered_allowed &&
      !KeepCrossProductInverse(K, run.reg.data(), run.wv, run.scale)) {
    RunBorderedFit(run);
    return false;
  }
  return true;
}

// The ordinary fit by the least-squares core, then the residual pass (unless the core's pass
// 3 has already seen every observation). false when the command ends here.
bool FitOrdinaryLeastSquares(RegressRun& run) {
  RegressionFitRecord& f = RegressionFit;
  const int K = run.K;
  std::vector<int>& reg = run.reg;
  f.b.assign(At(K + 1), 0.0);
  f.V.assign(At(K * K + 1), 0.0);
  f.means.assign(At(K + 1), 0.0);
  std::vector<double> sds(At(K + 1)), cp(At(K + 1));
  int& fit = run.fit;
  fit = 0;
  ResidualObserver residuals(reg.data(), K);
  {
    const RestoreOnExit command(CurrentCommandNumber, -1);
    ComputeLeastSquares(reg.data(), f.means.data(), sds.data(), cp.data(), f.V.data(), f.b.data(),
                        fit);
  }
  LeastSquaresObserver.pass3 = nullptr;
  LeastSquaresObserver.start = nullptr;
  // The residual pass, unless the core's pass 3 has already seen every observation.
  const bool residuals_seen = LeastSquaresObserver.complete;
  auto residual_pass = [&] {
    if (residuals_seen)
      residuals.Sums().Finish();
    else
      ResidualPass(run.y, reg.data(), K, run.wv, run.scale);
  };
  const LeastSquaresRequestRecord& rq = LeastSquaresRequest;
  if (fit == 1) {
    if (run.cls && run.bordered_allowed) {
      RunBorderedFit(run);
      return false;
    }
    if (K > 1) SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  if (ScalarTable.value[100] > kBadCondition)
    WriteOutputFormat("('WARNING: Badly conditioned X. Condition value =',D16.7)",
                      {ScalarTable.value[100]});
  f.n = rq.sum_weights;
  f.ybar = rq.mean_z;
  f.s_y = rq.sd_z;
  f.s2 = rq.s2;
  f.s = rq.s;
  f.r2 = rq.r2;
  if (fit == -2) {
    f.dw = 2.0;
    f.rho = 0.0;
    f.ss = 0.0;
    ClearPageBuffer();
    f.sum_log_weights = 0.0;
    if (run.wv > 1) {
      residual_pass();
      f.dw = 2.0;
      f.rho = 0.0;
      f.ss = 0.0;
    }
  } else {
    residual_pass();
  }
  return true;
}

// LIML: b and V from the smallest root, the residual pass, s2 and R2 from it, and the robust
// covariance under ;Het or ;HC. false when the command ends here.
bool FitLiml(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  std::vector<double> b, V;
  if (!EstimateLimlCoefficients(y, run.endogenous.data(), K - L.rhs_count, run.exogenous.data(),
                                L.rhs_count, run.inst, b, V, run.liml_root, run.overidentifying))
    return false;
  f.b = b;
  ResidualPass(y, run.reg.data(), K, run.wv, run.scale);
  const double d = ClusterSampleSpecRecord::df_switch() != 0 ? 1.0 : 0.0;
  f.s2 = f.ss / (f.n - K * d);
  f.s = std::sqrt(f.s2);
  f.r2 = f.s_y >= 1e-10 ? 1.0 - f.ss / ((f.n - 1.0) * f.s_y * f.s_y) : 0.0;
  for (int i = 1; i <= K * K; ++i) f.V[At(i)] = f.s2 * V[At(i)];
  run.liml_white = LinearOptions.heteroscedasticity != 0 || LinearOptions.hc_form != 0;
  if (run.liml_white) {
    std::vector<double> robust;
    if (!ComputeLimlRobustCovariance(y, run.reg.data(), K, run.inst, run.liml_root, V, f.b,
                                     LinearOptions.hc_form == 1, robust)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    f.V = robust;
  }
  return true;
}

// The Wu test after the ordinary fit, and the instrumental fits that replace it: LIML, JIVE
// or two-stage least squares. false when the command ends here.
bool FitInstrumentalVariants(RegressRun& run) {
  const ModelVariableListRecord& L = ModelVariableList;
  const RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const int fit = run.fit;
  run.two_stage = CurrentModelCode == kModelTwoStageLeastSquares && fit == 0;
  run.wu = !run.two_stage && fit == 0 && LinearOptions.wu_hausman_test != 0;
  if (run.wu && !ComputeWuTest(y, run.reg.data(), K, run.inst.data(), L.instrument_count, run.wv,
                               run.scale, f.n, f.ss, run.wu_result))
    return false;
  run.jive = run.two_stage && !run.liml ? LinearOptions.jackknife_iv : 0;
  run.liml_root = 0.0;
  run.overidentifying = 0;
  run.liml_white = false;
  if (run.two_stage && run.liml) {
    if (!FitLiml(run)) return false;
  } else if (run.two_stage && run.jive != 0) {
    if (!FitJackknifeInstrumental(y, run.reg.data(), K, run.inst, run.wv, run.scale, run.jive == 2))
      return false;
  } else if (run.two_stage &&
             !FitTwoStageLeastSquares(y, run.reg.data(), K, run.inst, run.wv, run.scale)) {
    return false;
  }
  return true;
}

// The AR(1) fit, its restricted form under ;Cls, and the stored results of its estimates.
void RunAr1Fit(const RegressRun& run) {
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  AutoregressiveInputs in;
  in.y = y;
  in.reg = run.reg;
  in.K = K;
  in.two_stage = run.two_stage;
  in.inst = run.inst;
  in.fixed = NonlinearModelType == 1;
  in.fixed_rho = LinearOptions.rho_start;
  in.start_rho = f.rho;
  in.hatanaka = run.hatanaka;
  in.start_b = f.b;
  in.restricted = run.cls;
  AutoregressiveResult r;
  if (!EstimateAutoregressiveRegression(in, r)) return;
  if (run.cls) {
    const bool finished = FinishRestrictedAutoregression(in, r);
    SetRestrictionMode(0);
    if (!finished) return;
    f.r2 = r.r2;
  }
  f.s2 = r.s_e * r.s_e;
  f.s = r.s_e;
  f.ss = r.ss;
  f.rho = r.rho;
  f.dw = r.dw;
  f.df = r.df;
  // The AR(1) table went out with its estimation: the stored results only.
  const ExtraParameter rho{kRhoLabelSlot, r.log_likelihood};
  EstimationResult stored;
  stored.door = TableDoor::kNone;
  stored.b = r.b;
  stored.V = r.V;
  FillRegressionResults(stored, run.reg.data(), K, &rho);
  const FittedRegression fit = FitForPlots(y, run.reg.data(), K, r.b, r.V, K + 1, r.s_e);
  const bool published = PublishEstimates(stored, [&] {
    PlotStoredFitResiduals(fit);
    PredictRegression(y, run.reg.data(), K, r.b, r.V, K + 1);
  });
  if (published) TestStoredFitStability(fit);
}

// ;2Step=NAME: each observation's score x e/s2 and the derivative b(NAME) e/s2 of its log
// density with respect to the generated regressor, into the two-step sums. The held equation,
// put aside while the regression runs, is the first step.
void AccumulateRegressionFirstStepScores(const RegressRun& run) {
  const RegressionFitRecord& f = RegressionFit;
  const int K = run.K;
  const int pos = GeneratedRegressorPosition();
  const RestoreOnExit held(HeldSelectionEquation.kind, run.held->saved);
  std::vector<double> g(static_cast<std::size_t>(K) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double e = CurrentObservation[At(run.y)];
    for (int k = 1; k <= K; ++k) e -= f.b[At(k)] * CurrentObservation[At(std::abs(run.reg[At(k)]))];
    for (int k = 1; k <= K; ++k)
      g[At(k)] = CurrentObservation[At(std::abs(run.reg[At(k)]))] * e / f.s2;
    const double w = run.wv > 1 ? CurrentObservation[At(run.wv)] * run.scale : 1.0;
    AccumulateFirstStepScores(g.data(), f.b[At(pos)] * e / f.s2, w, K);
  });
}

// Results: the specification tests and the robust covariances, the results box and its extra
// lines, the results header, the cluster hand-off and the log densities. false when the
// command ends here.
bool PrintRegressResults(RegressRun& run, LeastSquaresBoxWordsRecord& box) {
  ModelVariableListRecord& L = ModelVariableList;
  RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  const int wv = run.wv;
  const bool two_stage = run.two_stage;
  const bool liml = run.liml;
  const int fit = run.fit;
  ClearPageBuffer();
  f.return_point = 1;
  f.no_constant = std::find(reg.begin() + 1, reg.end(), 1) == reg.end() ? 1 : 0;
  f.df = f.n - K;
  // The box's sum of squares is s2 times the degrees of freedom that made s2.
  box.dfc_switch = two_stage && ClusterSampleSpecRecord::df_switch() != 0 ? 1 : 0;
  box.dw = f.dw;
  box.rho = f.rho;
  box.no_constant = f.no_constant;
  // The specification tests and the robust covariances.
  LeastSquaresFitInputs fit_inputs;
  fit_inputs.y = y;
  fit_inputs.reg = reg;
  fit_inputs.K = K;
  fit_inputs.weight_variable = wv;
  fit_inputs.weight_scale = run.scale;
  if (two_stage && !liml) fit_inputs.instruments = run.inst;
  // Two-stage least squares: the tests read its residuals, the robust covariances its
  // first-stage fits.
  if (fit != -2 && !liml && !RunLeastSquaresCovarianceSteps(fit_inputs, run.kept_cluster != 0, box))
    return false;
  double logl = 0.0;
  if (f.ss > 0.0) logl = -0.5 * f.n * (std::log(f.ss / f.n) + kLogTwoPiPlusOne);
  if (wv > 1) {
    L.weight_variable = -wv;
    if (f.ss > 0.0) logl += 0.5 * f.sum_log_weights;
    box.log_likelihood = logl;
  }
  EngineName yname;
  GetVariableName(y, yname);
  const int box_type = two_stage ? (liml ? kLimlBox : kTwoStageBox) : kOrdinaryLeastSquares;
  if (FirstStepCorrectionOn() && !two_stage) box.two_step = 1;
  const bool anova = LeastSquaresAnovaApplies(K, f.r2, f.s, f.n, box_type, box);
  if (!anova) box.dw_switch = liml ? run.overidentifying : 1;
  PrintLeastSquaresResultsBox(K, yname, f.ybar, f.s_y, liml ? run.liml_root : f.r2, f.s, f.n,
                              box_type, box);
  if (!anova && box.reset_switch == 1) AddResetLineToBox(box);
  if (!anova && two_stage && box.breusch_pagan_df > 0) AddBreuschPaganLineToBox(box);
  if (run.liml_white) AddWhiteLineToBox();
  if (L.instrument_count > 0 && fit != -2 && !two_stage && !run.wu) {
    WriteAdditionalVariableEffects(fit_inputs, run.inst);
  }
  WriteResultsHeader(0);
  if (FirstStepCorrectionOn() && !two_stage) AccumulateRegressionFirstStepScores(run);
  if (two_stage)
    ListInstrumentsUnderBox(run.inst.data(), static_cast<int>(run.inst.size()) - 1, run.jive != 0);
  if (run.kept_cluster != 0 && L.periods_word == 0 && fit != -2 && !liml && !run.ar1) {
    ClusterSampleSpecRecord::cluster() = run.kept_cluster;
    FeedClusterScores(fit_inputs);
  }
  if (!two_stage) StoreObservationLogDensities(y, reg.data(), K);
  return true;
}

// The equation kept under ;Hold, when this run's kind is the linear regression.
void KeepHeldRegressionIfAsked(const RegressRun& run) {
  if (ModelCommandSwitches.Word(kHeldEquationCode) == kHeldLinearRegression) {
    KeepHeldRegression(run.y, run.reg.data(), run.K);
    run.held->replaced = true;
  }
}

// The unrestricted fit is shown; the restricted one below is the command's result.
void PostBesideRestrictedFit(const RegressRun& run, EstimationResult& r) {
  const int K = run.K;
  r.door = TableDoor::kPlain;
  PublishTable(r);
  CoefficientTableSwitches.reset_switch = 0;
  KeepHeldRegressionIfAsked(run);
  if (run.unit_root_lags > 0 && run.fit == 0)
    RunPhillipsPerronTest(run.y, run.reg.data(), K, run.unit_root_lags);
  if (run.two_stage) KeepRestrictedFitInverse(InstrumentalFit.inverse, K);
  PostRestrictedFit(run.y, run.reg.data(), K, run.wv, run.scale, false, run.two_stage);
}

// The ordinary fit is shown; the AR(1) fit below is the command's result, and a ;Test: is
// made on it.
void PostBesideAr1Fit(const RegressRun& run, EstimationResult& r) {
  const int mode = RestrictionMode();
  if (mode == kRestrictionModeTest) SetRestrictionMode(0);
  r.door = TableDoor::kPlain;
  PublishTable(r);
  SetRestrictionMode(mode);
  CoefficientTableSwitches.reset_switch = 0;
  KeepHeldRegressionIfAsked(run);
  SetExitCode(ExitCode::kFinished);
  if (run.unit_root_lags > 0)
    RunPhillipsPerronTest(run.y, run.reg.data(), run.K, run.unit_root_lags);
  RunAr1Fit(run);
}

// Posting: the coefficient table, then the fit that is the command's result (the restricted,
// AR(1) or nested one, or this one with its partial effects, predictions and stored results).
void PostRegressResults(const RegressRun& run, const LeastSquaresBoxWordsRecord& box) {
  const RegressionFitRecord& f = RegressionFit;
  const int y = run.y;
  const int K = run.K;
  const std::vector<int>& reg = run.reg;
  EstimationResult r = RegressionTable(reg.data(), K, run.two_stage);
  r.results_header = false;
  CoefficientTableSwitches.reset_switch = box.reset_switch;
  if (run.cls && !run.ar1) {
    PostBesideRestrictedFit(run, r);
    return;
  }
  if (run.ar1) {
    PostBesideAr1Fit(run, r);
    return;
  }
  // The nested fit runs when the design has more than one stratum.
  if (run.nested && run.kept_cluster > 1 && NestedSampleLayout.stratum_count > 1 && run.fit == 0 &&
      !run.two_stage) {
    r.door = TableDoor::kPlain;
    PublishTable(r);
    CoefficientTableSwitches.reset_switch = 0;
    FinishNestedRandomEffects(y, reg.data(), K, run.held->replaced, run.unit_root_lags);
    return;
  }
  // The set-up for partial effects: the linear function, with s after the coefficients.
  r.partials.type = kPartialsLinearFunction;
  r.partials.b_tail = {f.s};
  r.partials.list = reg;
  r.partials.m1 = K;
  r.partials.m2 = K;
  r.table_entry.label = "LinearRg";
  r.table_entry.statistics = {{"Rsqrd", f.r2}, {"s.d.e(i)", f.s}, {"", f.s}};
  r.table_entry.b = r.b;
  FillRegressionResults(r, reg.data(), K);
  auto after_table = [&] {
    if (run.wu) WriteWuTestBox(run.wu_result);
    CoefficientTableSwitches.reset_switch = 0;
  };
  // After the last pass of an imputation run r.b and r.V hold the combined estimates: the
  // predictions and the stored results use those.
  const bool published = PublishEstimates(r, [&] {
    after_table();
    KeepHeldRegressionIfAsked(run);
    if (run.unit_root_lags > 0 && run.fit == 0)
      RunPhillipsPerronTest(y, reg.data(), K, run.unit_root_lags);
    PlotRegressionResiduals(PlottedFit(run, r), ResidualPlotSubject(),
                            LinearOptions.start_given != 0);
    PredictRegression(y, reg.data(), K, r.b, r.V, K);
  });
  if (!published) {
    after_table();
    return;
  }
  if (ModelVariableList.variant_word == -1) PlotCusum(PlottedFit(run, r));
}

}  // namespace

void ExecuteRegressCommand() {
  RegressionFitRecord& f = RegressionFit;
  f = RegressionFitRecord{};
  RegressRun run;
  if (!ReadRegressLists(run) || !RegressRunsHere(run)) return;
  // ;Model=GARCH(...) (the pre-scan keeps minus the position of its list) is a model of its own.
  if (ModelCommandSwitches.form(3) < 0 && OptimizerSettings.method != kMethodLad &&
      RegressionFormHandovers.estimate_garch_model != nullptr) {
    RegressionFormHandovers.estimate_garch_model();
    return;
  }
  // The frontier forms (;Model=L and S on FRONTIER, form words 13 and 14) are random-parameters
  // models of their own: the driver fits them as ;RPM.
  const int form_word = ModelCommandSwitches.form(3);
  const bool frontier_form =
      form_word == kLogisticFrontierForm || form_word == kStudentFrontierForm;
  if (frontier_form) RandomParametersSetup.rp_switch = 1;
  if (!FindShortSubcommand("LCM") && HandOnToRandomParameters(6, true, frontier_form)) return;
  if (ModelCommandSwitches.panel_switch() == 0 && HandOnToFixedEffects(6)) return;
  // A treatment dummy with a second list: the treatment-effects regression by two steps.
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  if (sw.Word(kTreatmentSwitch) != 0 && sw.Word(kTreatmentVariable) > 1 &&
      ModelVariableList.instrument_count > 0 &&
      SelectionModelHandovers.fit_treatment_effects != nullptr) {
    const std::string unbuilt =
        FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "RH2", "INS", "TRE", "WTS", "TAB", "PRIN",
                                        "MLE", "RST", "CML", "STA", "CLU", "STR"});
    if (!unbuilt.empty()) {
      NotAvailable(unbuilt + " with Treat");
      return;
    }
    SelectionModelHandovers.fit_treatment_effects();
    return;
  }
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return;
  }
  // The cluster specification is kept aside for the run: only the cluster hand-off after the
  // results header puts it back, so nothing else applies it.
  run.kept_cluster = ClusterSampleSpecRecord::cluster();
  ClusterSampleSpecRecord::cluster() = 0;
  // The held selection equation's kind is 0 while the regression runs, and comes back after
  // unless the run keeps its own equation under ;Hold.
  HeldKindGuard held;
  run.held = &held;
  HeldSelectionEquation.kind = 0;
  if (!PrepareOrdinaryFit(run) || !FitOrdinaryLeastSquares(run) || !FitInstrumentalVariants(run))
    return;

  // AR(1) disturbances: the iterations start from the Durbin-Watson rho of this fit. With a
  // fixed rho the ordinary output is skipped.
  run.hatanaka = run.two_stage && !run.liml && LinearOptions.hatanaka != 0;
  run.ar1 = (ModelCommandSwitches.form(3) == 1 || run.hatanaka) && run.y != 1 && run.fit == 0;
  if (run.ar1 && NonlinearModelType == 1) {
    RunAr1Fit(run);
    return;
  }
  LeastSquaresBoxWordsRecord box;
  if (!PrintRegressResults(run, box)) return;
  PostRegressResults(run, box);
}

}  // namespace tbk
