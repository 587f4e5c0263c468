// The count models with a normal heterogeneity term in the conditional mean, integrated by
// Gauss-Hermite quadrature (criterion code 23), and the two-part negative binomial NB-X
// (criterion code 44), with the driver that the count command hands them to.
//
// Code 23 covers the Poisson and negative binomial (NB2) models with heterogeneity, the Poisson
// model with underreporting (a probit or logit reporting equation, with or without
// heterogeneity, correlated with it through rho), and the zero-inflated and hurdle Poisson
// models with heterogeneity. Parameters, 1-based:
//   1..K1            beta, the count index (plus ln exposure);
//   K1+1..K1+K2      gamma*, the probability index (gamma / sqrt(1 - rho^2) when rho is
//                    estimated);
//   K1+K2+1          at most one ancillary parameter: theta_rho = sqrt(2) rho / sqrt(1 - rho^2),
//                    or tau (the zero-inflated or hurdle tau form, K2 = 0), or theta (the
//                    negative binomial shape, K2 = 0);
//   P (last)         s = sqrt(2) sigma, with heterogeneity.
// Each observation's likelihood is (1/sqrt(pi)) sum_j w_j f(y | v_j) over both signs of the
// installed half rule's nodes, the count mean exp(eta + s v) given the draw e = sqrt(2) v.
//
// NB-X: parameters beta (the count list, K1) and delta (the logarithmic list, K2); with
// lambda = exp(beta'x), t = exp(delta'z), r = lambda / ln(1 + t):
// ln f = lnG(r + y) - lnG(r) - lnG(y + 1) - y ln((1 + t)/t) - lambda, E[y] = r t.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/model_command.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/negbin_x_effects_hook.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/negbin_x_terms.h"

namespace tbk {

inline constexpr int kCountHeterogeneityCriterionCode = 23;
inline constexpr int kNegbinXCriterionCode = 44;

// The model shape the driver settles and the code-23 criterion reads.
struct CountHeterogeneityShape {
  int HeterogeneitySwitch = 0;   // normal heterogeneity in the count mean
  int ZeroInflationKind = 0;     // zero-inflated model
  int hurdleSwitch = 0;          // hurdle model
  int LogitLinkSwitch = 0;       // 1 logistic probability equation, 0 probit
  int SecondEquationSwitch = 0;  // K2 > 0
  int CorrelationSwitch = 0;     // the probability index carries the heterogeneity (rho)
  int HeterogeneityParameterCount = 0;
  int negbin = 0;  // the negative binomial with heterogeneity (theta at K1+1)
  int K1 = 0, K2 = 0;

  // Whether rho (theta_rho) stands at P - 1.
  bool RhoInVector() const;
  // Whether the ancillary parameter at P - 1 is tau (tau form) or theta (negative binomial).
  bool TauForm() const { return (ZeroInflationKind != 0 || hurdleSwitch != 0) && K2 == 0; }
  // P from the shape words.
  int Parameters() const;
};

// The shape rules in their order. Inputs: the requests of the command. Returns 0, or the
// error (505, 506) whose text goes in message. nbx: the NB-X form (the logarithmic list is K2
// or, when 0, the K1 regressors again).
struct CountHeterogeneityRequest {
  bool nbx = false;
  bool negbin = false;
  int heterogeneity = 0;
  int zero_inflation = 0;
  int hurdle = 0;
  int logit = 0;
  int K1 = 0;
  int K2 = 0;
  int correlation_request = 0;
  int no_correlation = 0;
};
int SettleCountHeterogeneityShape(CountHeterogeneityRequest& request,
                                  CountHeterogeneityShape& shape, const char** message);

// The observations both criteria read, loaded once by the driver.
struct CountHeterogeneitySample {
  int N = 0, K1 = 0, K2 = 0;
  std::vector<double> y, w;
  std::vector<double> x;            // N rows of K1
  std::vector<double> z;            // N rows of K2
  std::vector<double> logExposure;  // 0 without an exposure
  std::vector<int> row;
  const double* X(int i) const { return x.data() + static_cast<std::size_t>(i) * K1; }
  const double* Zr(int i) const { return z.data() + static_cast<std::size_t>(i) * K2; }
};

// What code 23 reads besides the sample, and what an evaluation leaves.
// Where a criterion evaluated at the estimates leaves each observation's ln L and score (n
// values a row), each when set.
struct KeptObservationTerms {
  std::vector<double>* logl = nullptr;
  std::vector<double>* scores = nullptr;
  // Room for N observations of n scores, cleared.
  void Clear(int N, int n) const {
    if (logl != nullptr) logl->assign(static_cast<std::size_t>(N), 0.0);
    if (scores != nullptr)
      scores->assign(static_cast<std::size_t>(N) * static_cast<std::size_t>(n), 0.0);
  }
  // Observation i's ln L and its score g[1..n].
  void Keep(int i, double lnL, const std::vector<double>& g, int n) const {
    const std::size_t at = static_cast<std::size_t>(i);
    if (logl != nullptr) (*logl)[at] = lnL;
    if (scores != nullptr)
      std::copy(g.begin() + 1, g.begin() + 1 + n,
                scores->begin() + at * static_cast<std::size_t>(n));
  }
};

struct CountHeterogeneityData {
  const CountHeterogeneitySample& sample;
  CountHeterogeneityShape shape{};
  std::vector<double> b0{};  // the Poisson start coefficients [1..K1], for the Vuong terms
  // The Hermite half rule: positive nodes and weights (weight function exp(-x^2)).
  std::vector<double> nodes{}, weights{};
  // Left by every successful evaluation of value and gradient.
  double VuongStatistic = 0.0;
  double PoissonZeroAverage = 0.0, ModelZeroAverage = 0.0;
  int ZeroCount = 0;
  // When set, each observation's ln L (unweighted) is kept (the LOGL_OBS values) and, when
  // scores is given, its score (P values per observation).
  KeptObservationTerms kept{};
  // The fit's restrictions, under which the criterion is given the free parameters; none: it
  // is given all P.
  const ParameterRestrictionTable* restrictions = nullptr;
};

// Installs the Hermite half rule of CurrentQuadratureRule into data.
void TakeCountHermiteRule(CountHeterogeneityData& data);

void EvaluateCountHeterogeneityLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, CountHeterogeneityData& data);

// One observation's fitted values at the full parameters b (1-based): E[y] over the
// heterogeneity, its derivatives with respect to the count index and the probability index
// (each averaged over the heterogeneity), and the probability of the observed count.
struct CountHeterogeneityPrediction {
  double expected = 0.0, dCount = 0.0, dProbability = 0.0, probability = 0.0;
};
CountHeterogeneityPrediction PredictCountHeterogeneity(const CountHeterogeneityData& data,
                                                       const double* b, int i);

// NB-X.
struct NegbinXData {
  const CountHeterogeneitySample& sample;  // x the count list, z the logarithmic list
  KeptObservationTerms kept{};             // each observation's ln f and score (K1 + K2 values)
  // The fit's restrictions, as CountHeterogeneityData's.
  const ParameterRestrictionTable* restrictions = nullptr;
};
void ComputeNegbinXCriterion(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, NegbinXData& data);

// What the effects and the kept predictions read: the lists with their means (weighted,
// divided by N), the estimates as reported (b, V: the zero-inflated and hurdle effects at the
// means, NB-X) and as the criterion holds them (bi, Vi: the averaged effects, predictions).
struct CountHeterogeneityEffectsInputs {
  int K1 = 0, K2 = 0, dependent = 0;
  std::vector<int> countList, secondList;       // [1..K1], [1..K2]
  std::vector<double> countMeans, secondMeans;  // [1..K1], [1..K2]
  std::vector<double> b, V, bi, Vi;             // [1..P], P x P by rows
  const CountHeterogeneitySample* sample = nullptr;
};
// NB-X: "Analysis of Partial Effects in Two Part Negative Binomial Model" at the means.
void ReportNegbinXEffects(const CountHeterogeneityEffectsInputs& in);
// The same for another estimator of NB-X (the routine behind
// CountEffectsHandovers.report_negbin_x).
void ReportHandedNegbinXEffects(const NegbinXEffectsInputs& in);
// The zero-inflated and hurdle models at the means (heterogeneity at zero); the others
// averaged over the sample; the effects of variables in both equations also combined.
void ReportCountHeterogeneityEffects(const CountHeterogeneityEffectsInputs& in,
                                     const CountHeterogeneityData& data);
// The effects' combined rows: for each pair (k, l) a row e_k + e_l with its variance, after
// the m rows of e (Ve m x m by rows); m grows by the pairs.
void AddCombinedEffectRows(std::vector<double>& e, std::vector<double>& Ve, int& m,
                           const std::vector<std::pair<int, int>>& pairs);
// A box of lines written through (A46).
void WriteCountEffectsBox(const std::vector<std::string>& lines);
// An effects table (the partial-effects door) of e with covariance Ve, rows named by codes.
void PostCountEffectsTable(const std::vector<double>& e, const std::vector<double>& Ve,
                           const std::vector<int>& codes,
                           const std::vector<ParameterBlock>& blocks);
// ;Keep=, ;Res=, ;Prob= (and for NB-X ;List): E[y_i], y_i - E[y_i], Prob[y_i].
void KeepCountHeterogeneityPredictions(const CountHeterogeneityEffectsInputs& in,
                                       const CountSampleRecord& count_sample,
                                       const CountHeterogeneityData* data, bool nbx);

// The results box's verdict on the Vuong statistic against the Poisson model: beyond +-1.96
// it favours one model, otherwise (1.96 itself included) it is inconclusive.
const char* CountHeterogeneityVuongLine(double vuong);

// The estimator: called by the count command for ;Model=NBX and for the heterogeneity,
// underreporting and zero-inflated or hurdle with heterogeneity requests, with the count
// command's sample (count regressors, the second list, the exposure) and settings passed on.
struct CountHeterogeneityInputs {
  // A copy of the command's record (NB-X hands it on to the random-parameters driver).
  ModelCommandRecord command;
  int logistic_inflation = 0;  // the command's ;ZIP=Logit form (count keys)
  bool nbx = false;
  bool negbin = false;
  int dependent = 0;
  std::vector<int> countList;   // [1..K1]
  std::vector<int> secondList;  // [1..K2] (;Rh2=, or the hurdle list)
  bool zero_inflation = false;
  bool hurdle = false;
  int exposure = 0;  // the exposure variable (0: none)
  double sumw = 0.0, sumy = 0.0, sumyy = 0.0;
  // With a sample design (;Cluster, ;Stratum, ;FPC): put back before the model is posted,
  // which then takes the cluster sums of its scores.
  bool clustered = false;
  std::function<void()> restoreDesign;
};
void EstimateCountHeterogeneityModels(const CountHeterogeneityInputs& in,
                                      const CountSampleRecord& count_sample,
                                      const CountCriterionSettingsRecord& settings);

// The moment estimate of sigma from a Poisson fit b[1..K1] over s: k = sum((y - mu)^2 - mu)
// mu^2 / sum mu^4; sigma0 = ln((1 + sqrt(1 + 4k))/2) when k > 0, else 0.1.
double SigmaStartScale(const CountHeterogeneitySample& s, const std::vector<double>& b);

// A fit on the free parameters, expanded to all n.
struct FittedCountParameters {
  int n = 0;              // all parameters
  std::vector<double> b;  // [1..n] as the criterion holds them
  std::vector<double> V;  // n x n by rows (a fixed parameter has none)
  double F = 0.0;
  int nfree = 0;
};

// What the stages of a count model with normal heterogeneity (codes 23 and 44, and the
// selection models of code 25) hand each other: the Poisson start model with sigma's start
// value, the count variable's name, the fit over all n parameters with its log likelihood,
// each observation's ln L and (for the cluster sums) score at the estimates, and the reported
// parameters with their Jacobian (n x n by rows) and covariance.
struct HeterogeneityFitStages {
  // The fit's ;Start=, ;Rst= and ;Cml: with the driver's own fixed parameter, handed to the
  // criterion with its data.
  ParameterRestrictionTable restrictions;
  PoissonFitResult p;
  double sigma0 = 0.0;
  EngineName lhs;
  FittedCountParameters f;
  double logL = 0.0;
  std::vector<double> logl, scores;
  std::vector<double> est, J, V;

  // The criterion evaluate() runs once at the estimates with data's places for each
  // observation's ln L (and, when clustered, its score) pointing at logl and scores.
  template <typename Data, typename Evaluate>
  void KeepObservationTerms(Data& data, bool clustered, Evaluate evaluate) {
    data.kept = {.logl = &logl, .scores = clustered ? &scores : nullptr};
    evaluate();
    data.kept = {};
  }
  // The reported parameters start as the fit's own: est := b, J := I (n x n).
  void StartReportedParameters();
  // V := J V J' for the reported parameters.
  void FinishReportedParameters();
};
// The fit of the criterion of `code` from start[1..f.n] under ;Start=, ;Rst=, ;Cml: and the
// driver's own fixed parameter (`fixed`, 0: none, held at 0.0), read into the fit's table,
// which data hands the criterion. Returns 0, 5 (restrictions rejected, reported) or the code
// of FitCriterionOfCode.
int FitAllParameters(FittedCountParameters& f, ParameterRestrictionTable& table,
                     const std::vector<double>& start, const CriterionData& data, int code,
                     int fixed);
// The report of a failed FitAllParameters (restrictions rejected were reported before): the
// exit code, error 131 for a singular curvature, the abnormal-exit line after the optimiser's
// own diagnostic.
void ReportFitFailure(int fit);

// The table of the Poisson start model p: its K1 coefficients under codes[1..K1].
void PublishStartTable(const PoissonFitResult& p, int K1, const std::vector<int>& codes);

}  // namespace tbk
