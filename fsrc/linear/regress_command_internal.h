// The record of one REGRESS command and the stages its files share (regress_command.cpp drives
// them; the fit and reports files hold them).
#ifndef FSRC_LINEAR_REGRESS_COMMAND_INTERNAL_H_
#define FSRC_LINEAR_REGRESS_COMMAND_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/autoregressive_regression.h"
#include "fsrc/linear/instrumental_variables.h"
#include "fsrc/linear/least_squares.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/nested_random_effects.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/linear/regression_plots.h"
#include "fsrc/linear/restricted_least_squares.h"
#include "fsrc/linear/robust_covariance.h"

namespace tbk {

namespace regress_command_internal {

constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kBadCondition = 1e6;
constexpr int kMaxRegressors = 150;
constexpr int kHeldLinearRegression = 99;
constexpr int kLabelsAsGiven = 0;  // the parameter labels are the regressors' names
constexpr int kIdentificationError = 790;
constexpr int kTwoStageBox = 2;
constexpr int kLimlBox = 7;
constexpr int kRhoLabelSlot = 901;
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

// The residual pass riding on the core's pass 3: the same sums over the same observations,
// with the coefficients and values taken in the caller's order (the core's working order has
// the first ONE moved last).
class ResidualObserver {
 public:
  ResidualObserver(LeastSquaresObserverRecord& observer, const int* reg, int K)
      : observer_(observer), at_(At(K + 1)) {
    int one = 0;
    for (int i = 1; i <= K && one == 0; ++i)
      if (reg[i] == 1) one = i;
    for (int i = 1; i <= K; ++i) at_[At(i)] = one == 0 || i < one ? i : (i == one ? K : i - 1);
    observer_.start = [this](int blocks) {
      blocks_.assign(static_cast<std::size_t>(std::max(blocks, 1)), ResidualSums{});
    };
    observer_.pass3 = [this, K](int block, const double* b, int n, const double* w, const double* z,
                                const double* x) {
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
    observer_.pass3 = nullptr;
    observer_.start = nullptr;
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
  LeastSquaresObserverRecord& observer_;  // the record the core calls (its owner's)
  std::vector<int> at_;                   // the working position of caller position i
  std::vector<ResidualSums> blocks_;      // each fixed block's sums
};

// Final storing: predictions and residuals (y and the linear regression kind in the count
// block for the call, the forecast scale s), the result scalars, B and VARB, the labels.
// The AR(1) fit stores K + 1 parameters (rho last, labelled from slot rho_slot) and its own
// log-likelihood.
struct ExtraParameter {
  int rho_slot = 0;
  double log_likelihood = 0.0;
};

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
  PlotRequestBlockRecord plot_texts;  // the command's, for the residual and CUSUM plots
  LinearOptionsRecord keys;           // the command's linear keys (ModelCommandRecord)
  int y = 0;
  std::vector<int> reg;
  std::vector<int> inst;              // the instruments, for 2SLS, LIML and the Wu test
  InstrumentalFitRecord first_stage;  // the first stage of 2SLS
  RestrictedFitRecord restricted;     // ;Cls: the restrictions and the restricted fit
  bool liml = false;
  std::vector<int> exogenous;
  std::vector<int> endogenous;
  int K = 0;
  bool nested = false;
  int unit_root_lags = 0;
  int kept_cluster = 0;
  NestedSampleLayoutRecord nested_layout;  // the design's strata and clusters, for ;MLE's fit
  // ;Matrix and ;Export: the requests every coefficient table of the run carries.
  CoefficientTableSwitchesRecord table_switches;
  HeldKindGuard* held = nullptr;
  bool cls = false;
  int wv = 1;
  double scale = 1.0;
  LeastSquaresRequestRecord request;  // the least-squares core's request and its results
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

// regress_command.cpp
FittedRegression FitForPlots(int y, const int* reg, int K, const std::vector<double>& b,
                             const std::vector<double>& V, int P, double s);
FittedRegression PlottedFit(const RegressRun& run, const EstimationResult& r);
void RunBorderedFit(RegressRun& run);

// regress_command_reports.cpp
void ResidualPass(int y, const int* reg, int K, int wv, double scale);
void KeepHeldRegression(int y, const int* reg, int K);
void FillRegressionResults(EstimationResult& r, const RestrictedFitRecord& restricted,
                           const int* reg_base, int K, const ExtraParameter* rho = nullptr);
void PlotStoredFitResiduals(const FittedRegression& fit, bool start_given,
                            PlotRequestBlockRecord& plot_texts);
void TestStoredFitStability(const FittedRegression& fit, const PlotRequestBlockRecord& plot_texts);
void PredictRegression(int y, const int* reg_base, int K, const std::vector<double>& b,
                       const std::vector<double>& V, int P);
EstimationResult RegressionTable(const int* reg, int K, bool two_stage);
bool PrintRegressResults(RegressRun& run, LeastSquaresBoxWordsRecord& box);
void PostRegressResults(RegressRun& run, const LeastSquaresBoxWordsRecord& box);

// regress_command_fit.cpp
void PostRestrictedFit(RestrictedFitRecord& restricted, int y, const int* reg, int K, int wv,
                       double scale, const CoefficientTableSwitchesRecord& table_switches,
                       bool start_given, PlotRequestBlockRecord& plot_texts, bool bordered,
                       bool two_stage = false);
void FinishNestedRandomEffects(const RestrictedFitRecord& restricted, int y, const int* reg, int K,
                               const NestedSampleLayoutRecord& layout,
                               const CoefficientTableSwitchesRecord& table_switches,
                               bool start_given, PlotRequestBlockRecord& plot_texts,
                               bool& held_replaced, int unit_root_lags);
bool PrepareOrdinaryFit(RegressRun& run);
bool FitOrdinaryLeastSquares(RegressRun& run);
bool FitInstrumentalVariants(RegressRun& run);
void RunAr1Fit(RegressRun& run);

}  // namespace regress_command_internal

}  // namespace tbk

#endif  // FSRC_LINEAR_REGRESS_COMMAND_INTERNAL_H_
