// The binary probit-family driver and its criterion (see probit_command.h).
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/bivariate_ordered_probit.h"
#include "fsrc/choice/bivariate_probit.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/ivop_model.h"
#include "fsrc/choice/middle_inflated_ordered.h"
#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/probit_endogenous_rhs.h"
#include "fsrc/choice/probit_partial_effects.h"
#include "fsrc/choice/random_thresholds_ordered.h"
#include "fsrc/choice/roc_curve.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/panel_group_check.h"
#include "platform/recio/format.h"

namespace tbk {

std::vector<double> OuterProductWork;

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// Link forms of the binary family (the pre-scan's form word 3: COMP sets 2, GOMP 6).
constexpr int kProbitLink = 0;
constexpr int kComplementaryLogLogLink = 2;
constexpr int kGompertzLink = 6;

// The fitted functions of the partial-effects set-up.
constexpr int kPartialsProbit = 3;
constexpr int kPartialsProbitHet = 31;
constexpr int kPartialsCompLogLog = 32;
constexpr int kPartialsGompertz = 33;

// The largest sample the Hosmer-Lemeshow lines are computed for.
constexpr int kHosmerSampleLimit = 200000;

// Headings of the coefficient table's parameter groups.
constexpr int kIndexBlock = 1;
constexpr int kVarianceBlock = 2;
constexpr int kSecondIndexBlock = 3;
constexpr int kCorrelationBlock = 4;

// The variable-name slot that labels the correlation of the partial-observability model.
constexpr int kRhoLabelSlot = 901;

// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// The random-effects form: its refusals, its set-up for PARTIALS, the pooled fit's iteration
// limit and the notes of a random effect estimated as nil.
constexpr int kPanelOptionsError = 369;
constexpr int kStartValuesError = 134;
constexpr int kCorrelationRangeError = 142;
constexpr int kPartialsRandomEffectsProbit = 34;
constexpr int kPooledIterationLimit = 50;
constexpr double kNilRandomEffect = 0.001;

static_assert(ProbitSampleRecord{}.link == kProbitLink);

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "PROBIT;" + form + " is not available in this version.", err);
}

// The first request of the command this version does not carry out, as the user wrote it.
std::string UnbuiltForm() {
  if (CurrentModelCode != kModelProbit) return "Ordered";
  return FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "WTS",  "ROB", "CHO", "CLU", "STRA", "FPC",
                                         "DES", "SUM", "LIM",  "HOS", "HET", "HFN", "HOL",  "RH2",
                                         "SEL", "LOA", "MAT",  "MAR", "OLS", "TAB", "KEE",  "RES",
                                         "PRO", "LIS", "PRIN", "PDS", "HPT", "ROC", "2ST",  "MOD"});
}

// The log likelihood l = y ln P + (1 - y) ln(1 - P) of one observation at the index a, with
// its first and second derivatives with respect to a. y may be a proportion. P and 1 - P are
// each formed without cancellation (1 - exp(-e) as -expm1(-e)); false when a probability
// that enters a logarithm with a non-zero share is 0.
bool LinkTerms(int link, double a, double y, double& ell, double& d1, double& d2) {
  ell = d1 = d2 = 0.0;
  if (link == kComplementaryLogLogLink || link == kGompertzLink) {
    // Complementary log-log: P = 1 - exp(-e), e = exp(a). Gompertz: P = exp(-e), e = exp(-a).
    const bool comp = link == kComplementaryLogLogLink;
    const double c = std::clamp(a, -300.0, 300.0);
    const double e = std::min(std::exp(comp ? c : -c), 300.0);
    const double exp_part = std::exp(-e);       // S = exp(-e)
    const double expm1_part = -std::expm1(-e);  // 1 - S
    // The side whose probability is exp(-e) has ln = -e; the other side 1 - exp(-e).
    const double ys = comp ? 1.0 - y : y;   // share of the exp(-e) side
    const double yo = 1.0 - ys;             // share of the 1 - exp(-e) side
    const double sign = comp ? 1.0 : -1.0;  // d e / d a = sign * e
    if (ys > 0.0) {
      ell += ys * -e;
      d1 += ys * -sign * e;
      d2 += ys * -e;
    }
    if (yo > 0.0) {
      if (!(expm1_part > 0.0)) return false;
      const double r = e * exp_part / expm1_part;  // d ln(1 - S) / d e times e
      ell += yo * std::log(expm1_part);
      d1 += yo * sign * r;
      d2 += yo * r * (1.0 - e - r);
    }
    return true;
  }
  const double P = 0.5 * std::erfc(-a * kInverseSqrt2);
  const double Q = 0.5 * std::erfc(a * kInverseSqrt2);
  const double f = kInverseSqrt2Pi * std::exp(-0.5 * a * a);
  if (y > 0.0) {
    if (!(P > 0.0)) return false;
    const double r1 = f / P;
    ell += y * std::log(P);
    d1 += y * r1;
    d2 -= y * r1 * (a + r1);
  }
  if (y < 1.0) {
    if (!(Q > 0.0)) return false;
    const double r0 = f / Q;
    ell += (1.0 - y) * std::log(Q);
    d1 -= (1.0 - y) * r0;
    d2 -= (1.0 - y) * r0 * (r0 - a);
  }
  return true;
}

// Observation o at b: ell its log likelihood, G[1..n] the gradient of ell (unweighted) and,
// when H is not null, factor times the Hessian of ell added to the packed H. The
// heteroscedastic form divides the index by sigma = exp(gamma'z), gamma'z bounded to +-10.
bool ObservationTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double factor) {
  const int K = s.K;
  const int kH = s.kH;
  const double* x = s.x.data() + Z(o) * Z(s.Width()) - 1;  // x[1] the first regressor
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  if (!std::isfinite(a)) return false;
  double sigma = 1.0;
  if (kH > 0) {
    double v = 0.0;
    for (int k = 1; k <= kH; ++k) v += b[K + k] * x[K + k];
    sigma = std::exp(std::clamp(v, -10.0, 10.0));
  }
  const double u = a / sigma;
  double d1 = 0.0, d2 = 0.0;
  if (!LinkTerms(s.link, u, s.y[Z(o)], ell, d1, d2)) return false;
  const int n = K + kH;
  // D: the derivative of the index u with respect to each parameter.
  auto D = [&](int j) { return j <= K ? x[j] / sigma : -u * x[j]; };
  for (int j = 1; j <= n; ++j) G[j] = d1 * D(j);
  if (H == nullptr) return true;
  for (int i = 1; i <= n; ++i) {
    const double di = factor * d2 * D(i);
    for (int j = 1; j <= i; ++j) {
      double h = di * D(j);
      if (i > K) {
        // The second derivatives of u: beta-gamma -x z / sigma, gamma-gamma u z z'.
        if (j <= K)
          h -= factor * d1 * x[j] * x[i] / sigma;
        else
          h += factor * d1 * u * x[i] * x[j];
      }
      H[PackedIndex(i, j)] += h;
    }
  }
  return true;
}

// The partial-observability model: y = 1 when both probit indices a1 = b1'x1 and a2 = b2'x2
// are positive, the two equations independent or correlated (rho, the last parameter).
// ell = ln P and G[1..n] its gradient; false when P is 0 (err 137) or |rho| >= 1 (err 142).
bool PartialObservabilityTerms(const ProbitSampleRecord& s, const double* b, int o, double& ell,
                               double* G, int& err) {
  const int K = s.K;
  const int k2 = s.k2;
  const double* x = s.x.data() + Z(o) * Z(s.Width()) - 1;
  double a1 = 0.0, a2 = 0.0;
  for (int k = 1; k <= K; ++k) a1 += b[k] * x[k];
  for (int k = K + 1; k <= K + k2; ++k) a2 += b[k] * x[k];
  const bool one = s.y[Z(o)] > 0.5;
  double P = 0.0, d1 = 0.0, d2 = 0.0, dr = 0.0;
  if (s.correlated) {
    const double rho = b[K + k2 + 1];
    if (!(std::fabs(rho) < 1.0)) {
      err = 142;
      return false;
    }
    double F = 0.0, f = 0.0, F1 = 0.0, F2 = 0.0, P1 = 0.0, p1 = 0.0, P2 = 0.0, p2 = 0.0;
    BivariateNormalCdfGrad(a1, a2, rho, F, f, F1, F2, P1, p1, P2, p2);
    P = one ? F : 1.0 - F;
    const double m = one ? 1.0 / P : -1.0 / P;
    d1 = m * F1;
    d2 = m * F2;
    dr = m * f;
  } else {
    double f1 = 0.0, f2 = 0.0, l0 = 0.0, l1 = 0.0;
    const double P1 = NormalCdfPdfMills(a1, f1, l0, l1);
    const double P2 = NormalCdfPdfMills(a2, f2, l0, l1);
    P = one ? P1 * P2 : 1.0 - P1 * P2;
    const double m = one ? 1.0 / P : -1.0 / P;
    d1 = m * f1 * P2;
    d2 = m * f2 * P1;
  }
  if (!(P > 0.0) || !std::isfinite(P)) {
    err = 137;
    return false;
  }
  ell = std::log(P);
  for (int k = 1; k <= K; ++k) G[k] = d1 * x[k];
  for (int k = K + 1; k <= K + k2; ++k) G[k] = d2 * x[k];
  if (s.correlated) G[K + k2 + 1] = dr;
  return true;
}

// The rows of the current sample in ;Hold(IMR=name)'s variable (0: none) receive the inverse
// Mills ratio of the held probit equation: phi/Phi where y = 1, -phi/(1 - Phi) where y = 0.
void FillInverseMillsRatio(int imr_variable);

constexpr int kHeldTooLargeWarning = 1171;

// ;Hold on a single probit equation: the first K coefficients, the dependent variable and the
// regressors become the held equation (kind 1), with the packed covariance of the K
// coefficients and the regressor means when the fit has no variance function (V full, n x n).
// A model larger than the record keeps nothing. With ;Hold(IMR=name) the variable's rows of
// the current sample then receive the inverse Mills ratio of the held equation.
void KeepHeldProbit(int y, const std::vector<int>& reg, int K, const Vec& b, const Vec& V, int n,
                    const Vec& means, bool covariance, int imr_variable) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  if (K > kHeldVariableCapacity || K * (K + 1) / 2 + K > kHeldCovarianceCapacity) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  h.first_word = y;
  h.count = K;
  for (int i = 1; i <= K; ++i) {
    h.coefficient.push_back(b[Z(i)]);
    h.variable.push_back(reg[Z(i)]);
  }
  if (covariance) {
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) h.covariance.push_back(V[Z((i - 1) * n + j)]);
    for (int i = 1; i <= K; ++i) h.means.push_back(means[Z(i)]);
  }
  h.kind = 1;
  RegisterInteractionTerms();
  FillInverseMillsRatio(imr_variable);
}

// ;Load: the ;Start= values (K of them, else error 113) become the held equation of kind 1,
// without an estimate; the covariance and means kept before stay as they were.
void LoadHeldProbit(int y, const std::vector<int>& reg, int K, int imr_variable) {
  DynamicTable<double> values(kVariableListLimit + 2, 0.0);
  int count = 0;
  int status = -7;
  const int pos = ModelCommandSwitches.start_position();
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  int err = 0;
  if (pos == 0 || status != 0 || count != K) {
    ReportError(113, err);
    return;
  }
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h.first_word = y;
  h.count = K;
  h.coefficient.clear();
  h.variable.clear();
  for (int i = 1; i <= K; ++i) {
    h.coefficient.push_back(values[Z(i)]);
    h.variable.push_back(reg[Z(i)]);
  }
  h.kind = 1;
  RegisterInteractionTerms();
  FillInverseMillsRatio(imr_variable);
}

// ;Hold on the partial-observability probit: both index equations (K1 = K, then K2) and
// their correlation (0 for independent equations), the packed covariance of all K1 + K2 + 1
// parameters, the observed outcome as both equations' dependent variable; the same header goes
// into HeldHeaderCopy. b and V (n x n) are the estimates; n = K1 + K2 + 1, or K1 + K2 when the
// equations are independent. A model larger than the record keeps nothing.
void KeepHeldPartialObservability(int y, const std::vector<int>& reg, const std::vector<int>& rh2,
                                  const Vec& b, const Vec& V, int n) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  HeldHeaderCopy = HeldHeaderCopyRecord{};
  const int k1 = static_cast<int>(reg.size()) - 1;
  const int k2 = static_cast<int>(rh2.size());
  const int m = k1 + k2 + 1;
  if (m > kHeldCoefficientCapacity || k1 + k2 > kHeldVariableCapacity ||
      m * (m + 1) / 2 > kHeldCovarianceCapacity) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  h.first_word = k1;
  h.count = k2;
  h.selection_variable1 = y;
  h.selection_variable2 = y;
  for (int i = 1; i <= k1; ++i) h.variable.push_back(reg[Z(i)]);
  for (int v : rh2) h.variable.push_back(v);
  for (int i = 1; i <= m; ++i) {
    h.coefficient.push_back(i <= n ? b[Z(i)] : 0.0);
    for (int j = 1; j <= i; ++j) h.covariance.push_back(i <= n ? V[Z((i - 1) * n + j)] : 0.0);
  }
  h.variance = h.coefficient.back();
  h.kind = -2;
  HeldHeaderCopy.first_count = k1;
  HeldHeaderCopy.second_count = k2;
  HeldHeaderCopy.first_dependent = y;
  HeldHeaderCopy.second_dependent = y;
  HeldHeaderCopy.variable = h.variable;
}

// PROBIT's start values (see FitLeastSquaresStart): y on the regressors (the linear
// probability model); proportions data: InvF(P) = Phi^-1(P), over the observations whose P lies
// strictly inside (0, 1) (the transform is undefined at 0 and 1), its covariance scaled by
// 1/s^2. The regressors are the K columns of the sample rows after the first `first` ones (the
// second equation of partial observability follows the first).
bool PrintLeastSquaresStart(const ProbitSampleRecord& s, int first, int K,
                            const std::vector<int>& reg, const EngineName& lhs, const Vec& means,
                            bool proportions, bool table, double* start) {
  LeastSquaresStartData d;
  d.N = s.N;
  d.width = s.Width();
  d.first = first;
  d.K = K;
  d.x = s.x.data();
  d.w = s.w.data();
  d.y.resize(Z(s.N));
  d.use.assign(Z(s.N), 1);
  for (int i = 0; i < s.N; ++i) {
    d.y[Z(i)] = s.y[Z(i)];
    if (!proportions) continue;
    double pdf = 0.0;
    int status = 0;
    InverseNormalCdf(s.y[Z(i)], d.y[Z(i)], pdf, status);
    d.use[Z(i)] = status == 0 ? 1 : 0;
  }
  d.scale_by_s2 = proportions;
  return FitLeastSquaresStart(d, reg, proportions ? EngineName("InvF(P)") : lhs, means, table,
                              start);
}

void FillInverseMillsRatio(int imr_variable) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  if (imr_variable <= 1 || h.kind != 1) return;
  const int K = h.count;
  const int y = h.first_word;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double z = 0.0;
    for (int i = 1; i <= K; ++i)
      z += h.coefficient[Z(i - 1)] * CurrentObservation[At(h.variable[Z(i - 1)])];
    double pdf = 0.0, lambda0 = 0.0, lambda1 = 0.0;
    NormalCdfPdfMills(z, pdf, lambda0, lambda1);
    const double d = CurrentObservation[At(y)];
    StoreDataCell(DataAreaShape.CurrentRow, imr_variable - 1, d * lambda1 + (1.0 - d) * lambda0);
    return true;
  });
}

// The separation check of a single-equation fit on 0/1 data at the estimates b and their
// covariance V of all n parameters (the regressors' coefficients first); a covariance that
// stands in for a singular Hessian is not read.
void CheckProbitSeparation(const ProbitSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                           const Vec& V, int n, bool restricted, bool singular) {
  std::vector<int> outcome(Z(s.N), 0);
  ChoiceFitCheck f;
  for (int o = 0; o < s.N; ++o) outcome[Z(o)] = s.y[Z(o)] > 0.5 ? 1 : 0;
  // The certain outcomes counted in blocks on the pool (a count: exact in any order).
  CriterionBlockSums certain(0, false, 1);
  SumCriterionOverBlocks(s.N, certain, [&](int first, int last, CriterionBlockSums& t) {
    Vec G(Z(n + 1), 0.0);
    for (int o = first; o < last; ++o) {
      double ell = 0.0;
      if (s.w[Z(o)] > 0.0 && ObservationTerms(s, b.data(), o, ell, G.data(), nullptr, 0.0) &&
          ell >= kCertainOutcomeLogLikelihood)
        t.extra[1] += 1.0;
    }
    return 0;
  });
  f.certain = static_cast<int>(certain.extra[1]);
  f.N = s.N;
  f.K = s.K;
  f.stride = s.Width();
  f.x = s.x.data();
  f.outcome = outcome;
  f.w = s.w;
  f.regressor = reg;
  f.data_check = !restricted;
  f.n = n;
  f.V = singular ? nullptr : V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

}  // namespace

void FormSandwichCovariance(std::vector<double>& V, const std::vector<double>& A, int n) {
  std::vector<double> W(Z(n * n + 1), 0.0), R(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += V[Z((i - 1) * n + l)] * A[Z(PackedIndex(l, j))];
      W[Z((i - 1) * n + j)] = sum;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += W[Z((i - 1) * n + l)] * V[Z((l - 1) * n + j)];
      R[Z((i - 1) * n + j)] = sum;
    }
  for (int e = 1; e <= n * n; ++e) V[Z(e)] = R[Z(e)];
}

bool CovarianceAtTheEstimates(
    const std::function<void(Vec1<const double>, CriterionOutput&)>& criterion, int nfree, int n,
    std::size_t big, bool restricted, const std::vector<double>* outer, std::vector<double>& b,
    std::vector<double>& V, double& F, int& singular) {
  std::vector<double> H(big, 0.0);
  {
    std::vector<double> g(big, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    criterion(Vec1<const double>(b.data(), nfree), out);
    F = out.F;
    if (out.err != 0) {
      int err = 0;
      ReportError(137, err);
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
  }
  std::vector<double> work(big, 0.0);
  double logdet = 0.0;
  singular = 0;
  InvertOrFallback(logdet, nfree, H.data(), work.data(), 1, 0, singular);
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  V.resize(big, 0.0);
  if (outer != nullptr && singular == 0) FormSandwichCovariance(V, *outer, nfree);
  if (restricted) {
    PackSymmetricMatrix(V.data(), nfree);
    ExpandRestrictedParameters(b.data(), work.data(), n, 1);
    ExpandRestrictedParameters(V.data(), work.data(), n, 2);
    UnpackSymmetricMatrix(V.data(), n);
  }
  return true;
}

void ComputeProbitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, const ProbitSampleRecord& s) {
  double& F = out.F;
  int& err = out.err;
  const int nfree = b_given.size();
  const double* const b_free = b_given.base();
  double* const g_free = out.g.base();
  double* const H_free = out.H.base();
  F = 0.0;
  const int n = s.Parameters();
  if (!s.active || nfree < 1 || nfree > n) {
    err = 137;
    return;
  }
  // The free parameters of ;Rst= (or ;Cml:) expand to the full vector; the gradient and the
  // Hessian are formed for all n parameters and carried back to the free ones at the end.
  const bool restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                          CurrentParameterRestrictions.linearCount > 0;
  const std::size_t room = Z((n + 2) * (n + 2) + 1);
  Vec b_full, g_full, H_full, work;
  const double* b = b_free;
  double* g = g_free;
  double* H = H_free;
  if (restricted) {
    b_full.assign(room, 0.0);
    work.assign(room, 0.0);
    g_full.assign(room, 0.0);
    H_full.assign(room, 0.0);
    for (int i = 1; i <= nfree; ++i) b_full[Z(i)] = b_free[i];
    ExpandRestrictedParameters(b_full.data(), work.data(), n, 1);
    b = b_full.data();
    g = g_full.data();
    H = H_full.data();
  }
  if (s.k2 > 0 && s.correlated && !(std::fabs(b[n]) < 1.0)) {
    err = 142;
    return;
  }
  const bool hessian = request.curvature;
  const bool outer = hessian && s.outer;
  const int packed = n * (n + 1) / 2;
  if (s.panel.active) {
    // The random-effects form: a sum over the groups, the outer products as curvature.
    err = SumRandomEffectsCriterion(s, b, n, hessian, F, g, H);
    if (err != 0) return;
    if (outer) OuterProductWork.assign(H, H + packed + 1);
  } else {
    // The observations in blocks on the worker pool; the outer products of the scores are the
    // further sums beside the exact Hessian.
    CriterionBlockSums total(n, hessian, outer ? packed : 0);
    err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
      Vec G(Z(n + 1), 0.0);
      double* const Hb = hessian ? t.H.data() : nullptr;
      for (int o = first; o < last; ++o) {
        const double w = s.w[Z(o)];
        double ell = 0.0;
        if (s.k2 > 0) {
          // The second derivatives by the outer products of the scores.
          int e = 0;
          if (!PartialObservabilityTerms(s, b, o, ell, G.data(), e)) return e;
          if (hessian) AddWeightedOuterProduct(Hb, n, w, G.data());
        } else if (!ObservationTerms(s, b, o, ell, G.data(), Hb, -w)) {
          return 137;
        }
        t.F -= w * ell;
        for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
        if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
      }
      return 0;
    });
    if (err != 0) return;
    total.CopyTo(F, g, H);
    if (outer) OuterProductWork.assign(total.extra.begin(), total.extra.end());
  }
  if (!restricted) return;
  MapToFreeParameters(g, n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[i];
  if (hessian) {
    MapToFreeParameters(H, n, work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[p];
  }
  if (outer) {
    OuterProductWork.resize(std::max(OuterProductWork.size(), room), 0.0);
    MapToFreeParameters(OuterProductWork.data(), n, work.data(), nfree, 2);
  }
}

namespace {

// The state of one PROBIT command, stage to stage: the command's lists and forms, the sample,
// the parameters and the fit.
struct ProbitCommand {
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  int link = 0;
  std::vector<int> hfn;
  int kH = 0;
  std::vector<int> rh2;
  int k2 = 0;
  bool correlated = false;
  int n = 0;
  bool robust = false;
  bool choice_based = false;
  bool clustered = false;
  int wv = 0;
  bool rescale = false;
  double scale = 0.0;
  bool hold = false;
  int imr_variable = 0;
  // The sample.
  ProbitSampleRecord s;
  int count = 0;
  Vec means;
  bool grouped = false;
  double N = 0.0;
  double logl0 = 0.0;
  EngineName lhs;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  int singular = 0;
  bool restricted = false;
  double logl = 0.0;
  bool held_two_equations = false;
  // ;Pds=: the panel set-up (T, or minus the group-size variable; 0 none), each row's
  // group size value, and the LM statistic of the pooled fit when it was computed.
  int panel = 0;
  Vec sizes;
  bool lm_ran = false;
  double lm = 0.0;
};

// The command's lists, link, variance function, second equation, weights and ;Hold, each
// checked. False after a reported error.
bool ReadProbitCommand(ProbitCommand& cmd) {
  if (HandOnToFixedEffects(ModelCommandSwitches.form(3) == kComplementaryLogLogLink ? 4
                           : ModelCommandSwitches.form(3) == kGompertzLink          ? 8
                                                                                    : 0))
    return false;
  if (HandOnToRandomParameters(ModelCommandSwitches.form(3) == kComplementaryLogLogLink ? 4
                               : ModelCommandSwitches.form(3) == kGompertzLink          ? 8
                               : ModelVariableList.instrument_count > 0                 ? 26
                                                                                        : 0))
    return false;
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  if (L.lhs_count > 1) {
    ReportError(404, err);
    return false;
  }
  const int y = L.Entry(1);
  const int K = L.rhs_count;
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  std::vector<int> reg(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) reg[Z(i)] = L.Entry(L.lhs_count + i);

  // The link, the variance function (probit only) and the covariance forms.
  const int word = S.form(3);
  const int link = word == kComplementaryLogLogLink || word == kGompertzLink ? word : kProbitLink;
  std::vector<int> hfn;
  if (link == kProbitLink && ChoiceModelSwitches.hev != 0 && !ReadVarianceList(hfn)) return false;
  const int kH = static_cast<int>(hfn.size());
  // ;Rh2=list: the partial-observability model (probit link, no variance function);
  // ;Sel makes the two equations independent.
  std::vector<int> rh2;
  if (link == kProbitLink && kH == 0)
    for (int i = 1; i <= L.instrument_count; ++i) rh2.push_back(L.Entry(L.lhs_count + K + i));
  const int k2 = static_cast<int>(rh2.size());
  const bool correlated = !(k2 > 0 && FindShortSubcommand("SEL"));
  const int n = K + kH + k2 + (k2 > 0 && correlated ? 1 : 0);
  const bool robust = S.Word(kRobustSwitch) != 0;
  const bool choice_based = S.form(5) == 1;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const int wv = L.weight_variable;
  // A weight scale of 0 (the pre-scan leaves it so when the command's form word 5 is set, as
  // ;Choice sets it) asks for the weights scaled to mean 1 here.
  const bool rescale = !robust && wv > 1 && L.weight_scale == 0.0;
  const double scale = robust || rescale ? 1.0 : L.weight_scale;
  // ;Hold: the equation held before is gone whether or not this one is kept; the
  // complementary log-log and Gompertz links never hold.
  int hold_pos = 0, hold_end = 0;
  FindSubcommand("HOL", hold_pos, hold_end);
  if (hold_pos != 0) HeldSelectionEquation = HeldSelectionEquationRecord{};
  const bool hold = hold_pos != 0 && link == kProbitLink;
  int open = hold_pos + 3;
  while (hold_pos != 0 && open < hold_end &&
         std::isalpha(static_cast<unsigned char>(CommandBuffer[open])) != 0)
    ++open;
  const int imr_variable = hold_pos != 0 && open < hold_end && CommandBuffer[open] == '('
                               ? ModelCommandSwitchesRecord::two_level_count() + 1
                               : 0;
  if (hold_pos != 0 && k2 > 0 && imr_variable != 0) {
    NotAvailable("Hold(IMR=) with Rh2");
    return false;
  }
  if (k2 > 0 && S.Word(kSumSwitch) != 0) {
    NotAvailable("Summary with Rh2");
    return false;
  }
  // ;Pds=: the random-effects model after the pooled one.
  const int panel = std::abs(PanelSetup.period_word) > 1 ? PanelSetup.period_word : 0;
  if (panel != 0 && k2 > 0) {
    ReportError(kPanelOptionsError, err);
    return false;
  }
  if (panel != 0 && kH > 0) {
    NotAvailable("Pds with Het");
    return false;
  }
  if (panel != 0 && (robust || choice_based || clustered)) {
    NotAvailable("Pds with Robust, Choice or Cluster");
    return false;
  }
  // No ROC curve is drawn for a panel model: the request is dropped.
  if (panel != 0) ChoiceOptions.roc = 0;
  cmd.panel = panel;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.link = link;
  cmd.hfn = std::move(hfn);
  cmd.kH = kH;
  cmd.rh2 = std::move(rh2);
  cmd.k2 = k2;
  cmd.correlated = correlated;
  cmd.n = n;
  cmd.robust = robust;
  cmd.choice_based = choice_based;
  cmd.clustered = clustered;
  cmd.wv = wv;
  cmd.rescale = rescale;
  cmd.scale = scale;
  cmd.hold = hold;
  cmd.imr_variable = imr_variable;
  return true;
}

// The data pass into the sample record, the weights rescaled, the means and LogL(0). False
// after a reported error.
bool PassOverProbitSample(ProbitCommand& cmd) {
  int err = 0;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool robust = cmd.robust;
  const bool choice_based = cmd.choice_based;
  const bool clustered = cmd.clustered;
  const int wv = cmd.wv;
  const bool rescale = cmd.rescale;
  const double scale = cmd.scale;
  ProbitSampleRecord& s = cmd.s;

  // The data pass: y in [0, 1]; a proportion marks grouped data.
  s.K = K;
  s.kH = kH;
  s.k2 = k2;
  s.correlated = correlated;
  s.link = link;
  s.outer = (robust || choice_based) && !clustered;
  cmd.count = DataAreaShape.SampleCount;
  const int count = cmd.count;
  s.y.reserve(Z(std::max(count, 0)));
  s.w.reserve(Z(std::max(count, 0)));
  s.x.reserve(Z(std::max(count, 0)) * Z(n));
  Vec& means = cmd.means;
  means.assign(Z(n + 4), 0.0);
  bool bad = false;
  bool& grouped = cmd.grouped;
  grouped = false;
  double sum_y = 0.0;
  // The values read: y, the weight, the regressors, the variance list, the second list.
  std::vector<int> list{y};
  const int at_weight = static_cast<int>(list.size());
  if (wv > 1) list.push_back(wv);
  const int at_reg = static_cast<int>(list.size());
  for (int k = 1; k <= K; ++k) list.push_back(reg[Z(k)]);
  const int at_het = static_cast<int>(list.size());
  for (int k = 1; k <= kH; ++k) list.push_back(hfn[Z(k - 1)]);
  const int at_second = static_cast<int>(list.size());
  for (int k = 1; k <= k2; ++k) list.push_back(rh2[Z(k - 1)]);
  const int at_size = static_cast<int>(list.size());
  if (cmd.panel < 0) list.push_back(-cmd.panel);
  WalkSampleValues(list, count, [&](int, int, const double* X) {
    const double v = X[0];
    if (v < 0.0 || v > 1.0) {
      bad = true;
      return false;
    }
    if (v > 0.0001 && v < 0.999) grouped = true;
    if (cmd.panel < 0) cmd.sizes.push_back(X[at_size]);
    const double w = (wv > 1 ? X[at_weight] : 1.0) * scale;
    s.y.push_back(v);
    s.w.push_back(w);
    sum_y += v * w;
    for (int k = 1; k <= K; ++k) {
      const double x = X[at_reg + k - 1];
      s.x.push_back(x);
      means[Z(k)] += x;
    }
    for (int k = 1; k <= kH; ++k) {
      const double x = X[at_het + k - 1];
      s.x.push_back(x);
      means[Z(K + k)] += x;
    }
    for (int k = 1; k <= k2; ++k) {
      const double x = X[at_second + k - 1];
      s.x.push_back(x);
      means[Z(K + k)] += x;
    }
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  cmd.N = s.N;
  const double N = cmd.N;
  if (rescale) {
    double sum_w = 0.0;
    for (double w : s.w) sum_w += w;
    if (!(sum_w > 1e-6)) {
      ReportError(421, err);
      return false;
    }
    for (double& w : s.w) w *= N / sum_w;
    sum_y *= N / sum_w;
  }
  const double ybar = N > 0.0 ? sum_y / N : 0.0;
  if (!(ybar > 0.0001 && ybar <= 0.9999)) {
    ReportError(128, err);
    return false;
  }
  for (int k = 1; k <= n; ++k) means[Z(k)] /= N;
  cmd.logl0 = N * (ybar * std::log(ybar) + (1.0 - ybar) * std::log(1.0 - ybar));
  s.active = true;
  return true;
}

// The least-squares start values, then the user's start values and restrictions. False after
// a reported error.
bool StartProbitParameters(ProbitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const ProbitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const bool grouped = cmd.grouped;

  EngineName& lhs = cmd.lhs;
  GetVariableName(y, lhs);
  // The start values: the least-squares coefficients of each index (its box always written,
  // its table with ;OLS); the variance function and the correlation start at 0.
  cmd.big = Z((n + 3) * (n + 3) + 1);
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  b.assign(big, 0.0);
  cmd.V.assign(big, 0.0);
  {
    const bool table = S.Word(kOlsSwitch) != 0;
    Vec means1(means.begin(), means.begin() + K + 1);
    bool fitted = PrintLeastSquaresStart(s, 0, K, reg, lhs, means1, grouped, table, b.data());
    if (fitted && k2 > 0) {
      // Partial observability: a second regression of y on the second equation's variables.
      std::vector<int> reg2(1, 0);
      Vec means2(1, 0.0);
      for (int k = 1; k <= k2; ++k) {
        reg2.push_back(rh2[Z(k - 1)]);
        means2.push_back(means[Z(K + kH + k)]);
      }
      fitted =
          PrintLeastSquaresStart(s, K + kH, k2, reg2, lhs, means2, grouped, table, b.data() + K);
    }
    if (!fitted) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
  }

  // The estimation; the heteroscedastic and two-equation forms by BFGS.
  // ;Start=list: the user's n start values replace these; ;Rst= fixes or equates
  // parameters (and ;Cml: restricts them linearly): the optimiser sees the nfree free ones.
  int& nfree = cmd.nfree;
  nfree = n;
  {
    Vec bfree(big, 0.0);
    int status_start = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status_start);
    if (status_start != 0) return false;
    // A correlation that ;Rst= fixes, or that ;Cml: pins (no free parameter moves it:
    // rho = q0(n)), must lie inside (-1, 1).
    const ParameterRestrictionTableRecord& rt = ParameterRestrictionTable;
    bool pinned = false;
    double pinned_value = 0.0;
    if (k2 > 0 && correlated && rt.active != 0 && rt.map[At(n)] <= 0) {
      pinned = true;
      pinned_value = rt.fixed_value[At(n)];
    }
    if (k2 > 0 && correlated && rt.J > 0 && rt.n == n && rt.Zt.size() > Z(rt.nfree * n) &&
        rt.q0.size() > Z(n)) {
      double largest = 0.0;
      for (int i = 1; i <= rt.nfree; ++i)
        largest = std::max(largest, std::fabs(rt.Zt[Z((i - 1) * n + n)]));
      if (largest < 1e-10) {
        pinned = true;
        pinned_value = rt.q0[Z(n)];
      }
    }
    if (pinned && !(std::fabs(pinned_value) < 1.0)) {
      ReportError(142, err);
      return false;
    }
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  return true;
}

// The fit, the covariance at the estimates and the separation check. False when the fit fails
// (the exit code set).
bool FitProbitModel(ProbitCommand& cmd) {
  const std::vector<int>& reg = cmd.reg;
  const int kH = cmd.kH;
  const int k2 = cmd.k2;
  const int n = cmd.n;
  ProbitSampleRecord& s = cmd.s;
  const bool grouped = cmd.grouped;
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  Vec& V = cmd.V;
  const int nfree = cmd.nfree;
  double F = 0.0;
  int status = 0;
  {
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, nfree),
         .code = kProbitFamilyCriterionCode,
         .data = s,
         .settings = {.method = kH + k2 > 0 ? ChosenOptimizerMethod(kMethodBfgs)
                                            : OptimizerSettings.method}});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }

  // The covariance: the inverse of the exact Hessian at the estimates; a singular Hessian is
  // reported (447) and replaced by 1e6 I, and the results are posted with EXITCODE 2.
  cmd.restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                   CurrentParameterRestrictions.linearCount > 0;
  const bool restricted = cmd.restricted;
  int& singular = cmd.singular;
  if (!CovarianceAtTheEstimates(
          [&s](Vec1<const double> at, CriterionOutput& out) {
            ComputeProbitFamilyCriterion({.curvature = true}, at, out, s);
          },
          nfree, n, big, restricted, s.outer ? &OuterProductWork : nullptr, b, V, F, singular))
    return false;
  cmd.logl = -F;
  // Separated outcomes on 0/1 data: a warning, the results kept.
  if (k2 == 0 && !grouped) CheckProbitSeparation(s, reg, b, V, n, restricted, singular != 0);
  return true;
}

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepProbitObservationTerms(const ProbitCommand& cmd) {
  const int k2 = cmd.k2;
  const int n = cmd.n;
  const bool clustered = cmd.clustered;
  const ProbitSampleRecord& s = cmd.s;
  const int count = cmd.count;
  const Vec& b = cmd.b;

  // At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
  // pre-scan made it) and the cluster sums of the weighted scores for the coefficient table.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (clustered || logl_obs > 1) {
    // Each observation's terms are formed in blocks on the pool into slots of its own, then
    // stored and summed in row order here; the walk ends at the first failing observation.
    Vec ell(Z(s.N), 0.0);
    Vec scores(clustered ? Z(s.N) * Z(n) : 0, 0.0);
    std::vector<char> ok(Z(s.N), 0);
    CriterionBlockSums unused(0, false);
    SumCriterionOverBlocks(s.N, unused, [&](int first, int last, CriterionBlockSums&) {
      Vec G(Z(n + 1), 0.0);
      for (int o = first; o < last; ++o) {
        int e = 0;
        ok[Z(o)] = k2 > 0 ? PartialObservabilityTerms(s, b.data(), o, ell[Z(o)], G.data(), e)
                          : ObservationTerms(s, b.data(), o, ell[Z(o)], G.data(), nullptr, 0.0);
        if (clustered) std::copy(G.begin() + 1, G.end(), scores.begin() + Z(o) * Z(n));
      }
      return 0;
    });
    StoreObservationTerms(count, logl_obs, clustered, n, [&](int k, ObservationTermsOut& out) {
      const int o = k - 1;
      if (o >= s.N || ok[Z(o)] == 0) return false;
      const double w = s.w[Z(o)];
      out.logl = w * ell[Z(o)];
      if (clustered)
        for (int j = 1; j <= n; ++j) out.g[j] = scores[Z(o) * Z(n) + Z(j - 1)] * w;
      return true;
    });
  }
}

// ;2Step=NAME: each observation's score and the derivative of its log likelihood with
// respect to the generated regressor, at the estimates, into the two-step sums.
void AccumulateProbitFirstStepScores(const ProbitCommand& cmd) {
  if (!FirstStepCorrectionOn()) return;
  const ProbitSampleRecord& s = cmd.s;
  const int n = cmd.n;
  const int pos = GeneratedRegressorPosition();
  const double* b = cmd.b.data();
  Vec G(Z(n + 1), 0.0);
  WalkSample(std::min(cmd.count, s.N), [&](int k) {
    const int o = k - 1;
    double ell = 0.0;
    if (!ObservationTerms(s, b, o, ell, G.data(), nullptr, 0.0)) return false;
    // The index derivative: G[j] = d1 D(j), D(pos) = x[pos]/sigma for a regressor.
    const double* x = s.x.data() + Z(o) * Z(s.Width()) - 1;
    double sigma = 1.0;
    if (s.kH > 0) {
      double v = 0.0;
      for (int j = 1; j <= s.kH; ++j) v += b[s.K + j] * x[s.K + j];
      sigma = std::exp(std::clamp(v, -10.0, 10.0));
    }
    double a = 0.0;
    for (int j = 1; j <= s.K; ++j) a += b[j] * x[j];
    double ell2 = 0.0, d1 = 0.0, d2 = 0.0;
    LinkTerms(s.link, a / sigma, s.y[Z(o)], ell2, d1, d2);
    AccumulateFirstStepScores(G.data(), d1 * b[pos] / sigma, s.w[Z(o)], n);
    return true;
  });
}

// The results box, with the Hosmer-Lemeshow statistic.
void ReportProbitModel(const ProbitCommand& cmd) {
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const int kH = cmd.kH;
  const int k2 = cmd.k2;
  const bool robust = cmd.robust;
  const bool choice_based = cmd.choice_based;
  const bool hold = cmd.hold;
  const ProbitSampleRecord& s = cmd.s;
  const bool grouped = cmd.grouped;
  const double logl0 = cmd.logl0;
  const EngineName& lhs = cmd.lhs;
  const Vec& b = cmd.b;
  const int nfree = cmd.nfree;
  const double logl = cmd.logl;

  // The results box.
  const char* title = "Binomial Probit Model";
  if (link == kComplementaryLogLogLink)
    title = "Binomial CompLogLog Model";
  else if (link == kGompertzLink)
    title = "Binomial LogLog Model";
  else if (grouped)
    title = "Probit Model for Fractional Data ";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(nfree, nfree - 1, logl0, logl, lhs);
  if (hold) AddResultsBoxLine("Results retained for SELECTION model.");
  if (robust) AddResultsBoxLine("Robust VC=<H>G<H> used for estimates.");
  if (choice_based) AddResultsBoxLine("Choice based sampling correction made");
  if (k2 > 0) AddResultsBoxLine("Partial Observability Model");
  if (ChoiceOptions.hosmer_lemeshow != 0 && s.N <= kHosmerSampleLimit && link == kProbitLink &&
      kH == 0 && k2 == 0) {
    double chi = 0.0, p = 1.0;
    int df = 0;
    ComputeHosmerLemeshowStatistic(y, reg.data(), K, b.data(), kHosmerNormal, chi, p, df);
    if (df > 0) {
      AddResultsBoxLine(recio::FormatLine("('Hosmer-Lemeshow chi-squared = ',F9.5)", {chi}));
      AddResultsBoxLine(recio::FormatLine("('P-value=',F8.5,' with deg.fr. = ',I7)", {p, df}));
    }
  }
}

// The estimates and covariance of the result, with the table's codes and blocks and the table
// entry.
void LabelProbitParameters(const ProbitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const Vec& means = cmd.means;
  const double logl0 = cmd.logl0;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const double logl = cmd.logl;

  // The coefficient table: the index function, then the variance function.
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V = V;
  r.aux = means;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = reg[Z(k)];
  for (int k = 1; k <= kH; ++k) codes[Z(K + k)] = hfn[Z(k - 1)];
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  if (kH > 0 && k2 == 0) r.blocks.push_back({K + 1, kVarianceBlock, "Variance function"});
  for (int k = 1; k <= k2; ++k) codes[Z(K + k)] = rh2[Z(k - 1)];
  if (k2 > 0) r.blocks.push_back({K + 1, kSecondIndexBlock, "Index function for second equation"});
  if (k2 > 0 && correlated) {
    r.label_slots.push_back({kRhoLabelSlot, "Rho(1,2)"});
    codes[Z(n)] = kRhoLabelSlot;
    r.blocks.push_back({n, kCorrelationBlock, "Correlation of the two equations"});
  }

  // ;Table=name: the model in the results store, with LogL and LogL(0).
  r.table_entry.label = "Probit  ";
  if (link == kComplementaryLogLogLink) r.table_entry.label = "CLogLog ";
  if (link == kGompertzLink) r.table_entry.label = "Gompertz";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  r.stored.b = b;
}

// The set-up of PARTIALS and SIMULATE and the stored results.
void StoreProbitResults(ProbitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool hold = cmd.hold;
  const double N = cmd.N;
  const Vec& b = cmd.b;
  const int singular = cmd.singular;
  const double logl = cmd.logl;

  // The set-up for later partial effects, of a single equation: the probit (type 3), the
  // heteroscedastic probit (31, its variance list behind the regressors), the complementary
  // log-log (32) and Gompertz (33) links.
  if (k2 == 0) {
    PartialsSetup& p = r.partials;
    p.b = b;
    p.list.assign(Z(n + 1), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = reg[Z(k)];
    for (int k = 1; k <= kH; ++k) p.list[Z(K + k)] = hfn[Z(k - 1)];
    p.type = kH > 0 ? kPartialsProbitHet : kPartialsProbit;
    if (link == kComplementaryLogLogLink) p.type = kPartialsCompLogLog;
    if (link == kGompertzLink) p.type = kPartialsGompertz;
    p.m1 = K;
    p.m2 = n;
  }

  // ;Hold on the partial-observability model keeps both equations, and the command ends
  // without the stored results.
  cmd.held_two_equations = hold && k2 > 0;
  const bool held_two_equations = cmd.held_two_equations;
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  if (held_two_equations) {
    r.stored.store = false;
  } else {
    // The stored results (VARB as the table used it, after any cluster correction).
    r.clear_first = kScalarSsqrd;
    r.clear_last = kScalarTheta;
    r.scalars = {{kScalarNreg, N}, {kScalarKreg, static_cast<double>(n)}, {kScalarLogl, logl}};
    if (k2 > 0 && correlated) r.scalars.push_back({kScalarRho, b[Z(n)]});
    // Labels: B_ for the index, C_ for the variance terms; B1_, B2_ and R12 for the two
    // equations of partial observability and their correlation.
    std::vector<int>& label_list = r.labels.list;
    label_list.assign(Z(n + 1), 0);
    for (int i = 1; i <= K; ++i) label_list[Z(i)] = reg[Z(i)];
    for (int i = 1; i <= kH; ++i) label_list[Z(K + i)] = hfn[Z(i - 1)];
    for (int i = 1; i <= k2; ++i) label_list[Z(K + i)] = rh2[Z(i - 1)];
    r.labels.names.assign(Z(n + 1), EngineName());
    if (k2 > 0) {
      r.labels.prefixed.push_back({1, K, "", "B1", 2});
      r.labels.prefixed.push_back({K + 1, k2, "", "B2", 2});
    } else {
      r.labels.prefixed.push_back({1, K, "B", "", 1});
      if (kH > 0) r.labels.prefixed.push_back({K + 1, kH, "C", "", 1});
    }
    if (k2 > 0 && correlated) r.labels.names[Z(n)] = EngineName("R12");
  }
}

// After the coefficient table: VARB as the table used it, the outcome for PARTIALS, the
// partial effects and ;Match=name.
void ReportProbitEffects(ProbitCommand& cmd, EstimationResult& r) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool choice_based = cmd.choice_based;
  const bool grouped = cmd.grouped;
  const Vec& b = cmd.b;
  Vec& V = cmd.V;
  const bool held_two_equations = cmd.held_two_equations;
  // From here on V is the covariance as the table used it (after any cluster correction).
  std::copy(r.V.begin(), r.V.begin() + static_cast<std::ptrdiff_t>(V.size()), V.begin());
  if (k2 > 0 && correlated && !held_two_equations)
    r.scalars.push_back({kScalarTheta, V[Z(n * n)], "VARRHO"});
  if (k2 == 0) {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = y;
  } else {
    // No set-up of the two-equation model: the one an earlier model kept must not stand in.
    PartialsModelSetup.type = 0;
  }
  // ;Marginal effects (the pre-scan keeps where the sub-command's value would begin).
  if (S.Word(kMarketsPosition) != 0) {
    std::vector<int> list(Z(n + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k)];
    for (int k = 1; k <= kH; ++k) list[Z(K + k)] = hfn[Z(k - 1)];
    for (int k = 1; k <= k2; ++k) list[Z(K + k)] = rh2[Z(k - 1)];
    ProbitEffectsModel m;
    m.type = kProbitEffectsPlain;
    if (kH > 0) m.type = kProbitEffectsHeteroscedastic;
    if (k2 > 0)
      m.type = correlated ? kProbitEffectsCorrelatedEquations : kProbitEffectsIndependentEquations;
    m.link = link;
    m.K = K;
    m.K2 = kH + k2;
    m.list = list.data();
    m.b = b.data();
    m.V = V.data();
    ReportProbitPartialEffects(m);
  }

  // ;Match=name on a plain binary probit: the variable is found or created (missing in every
  // row) and handed to the match step.
  if (!grouped && k2 == 0 && !choice_based && kH == 0) {
    int position = S.Word(kMatchPosition);
    int match_error = 0;
    FindOrCreateResultVariable(position, match_error);
    if (position != 0) ComputeMatchVariable(y, reg.data(), K, b.data(), kHosmerNormal, position);
  }
}

// The held two equations, or the fit measures and prediction tables, ;Keep, ;Res, ;Prob and
// ;List, and the held equation.
void KeepProbitPredictions(const ProbitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int link = cmd.link;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const std::vector<int>& rh2 = cmd.rh2;
  const int k2 = cmd.k2;
  const bool correlated = cmd.correlated;
  const int n = cmd.n;
  const bool hold = cmd.hold;
  const int imr_variable = cmd.imr_variable;
  const Vec& means = cmd.means;
  const bool grouped = cmd.grouped;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const bool held_two_equations = cmd.held_two_equations;

  // ;Hold on the partial-observability model keeps both equations, and the command ends.
  if (held_two_equations) {
    KeepHeldPartialObservability(y, reg, rh2, b, V, n);
    return;
  }

  // The fit measures and prediction tables on 0/1 data.
  if (S.Word(kSumSwitch) != 0 && !grouped) {
    std::vector<int> list(Z(n + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k)];
    for (int k = 1; k <= kH; ++k) list[Z(K + k)] = hfn[Z(k - 1)];
    ComputeBinaryChoiceFitMeasures(y, 0, list.data(), b.data(), K, list.data() + K, b.data() + K,
                                   kH, kProbitFamily);
    BinaryPredictionControls c;
    c.outcome = y;
    c.K = K;
    c.H = kH;
    c.link = link;
    c.threshold = ChoiceOptions.limit;
    ReportBinaryPredictions(b.data(), list.data(), kBinaryProbitPredictions, c);
  }

  // ;Keep, ;Res, ;Prob and ;List through the shared predictions of binary choice: the fitted
  // value is the outcome predicted by the ;Limit rule, or the probability itself for
  // proportions data and the heteroscedastic model; the second equation of partial
  // observability enters Prob[Y=1] (independent equations: the product of the two).
  {
    std::vector<int> list(Z(n + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k)];
    for (int k = 1; k <= kH; ++k) list[Z(K + k)] = hfn[Z(k - 1)];
    for (int k = 1; k <= k2; ++k) list[Z(K + k)] = rh2[Z(k - 1)];
    const RestoreOnExit scaled(PredictionModelWords.second_form_switch, kH > 0 ? 1 : 0);
    const RestoreOnExit variances(PredictionModelWords.variance_count, kH);
    const RestoreOnExit independent(PredictionModelWords.selection_switch,
                                    k2 > 0 && !correlated ? 1 : 0);
    const RestoreOnExit y_word(L.lhs_count, y);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictBinaryChoice));
    const RestoreOnExit a_word(L.first_variable, grouped ? 1 : 0);
    const RestoreOnExit p_word(L.periods_word, k2);
    // The predictions just below read the ;Limit rule's threshold as p5.
    PredictionParameters[5] = ChoiceOptions.limit;
    ComputePredictionsAndResiduals(list.data(), b.data(), V.data());
  }

  // The held equation, on 0/1 data.
  if (hold && !grouped) KeepHeldProbit(y, reg, K, b, V, n, means, kH == 0, imr_variable);
}

// P(chi-squared with 1 degree of freedom > x).
double UpperChiSquared1(double x) {
  double p = 1.0;
  ChiSquaredProbability(1, x, p);
  return p;
}

// The LM test for random effects at the pooled probit's estimates, its lines in the results
// box and LMSTAT. Skipped silently for the other forms, for rows that do not make whole
// groups and when the groups' score matrix is singular. With an iteration limit of 0 and no
// start values the random-effects model is not fitted.
void RandomEffectsLmTest(ProbitCommand& cmd) {
  const ProbitSampleRecord& s = cmd.s;
  const int K = cmd.K;
  std::vector<int> first;
  int skipped = 0;
  if (cmd.link == kProbitLink && cmd.kH == 0 && cmd.k2 == 0 && !cmd.grouped &&
      RandomEffectsGroupStarts(cmd.panel, s.N, first, skipped)) {
    const int m = K + 1;
    Vec G(Z(m + 1), 0.0), M(Z(m * m + 1), 0.0), gi(Z(m + 1), 0.0);
    for (std::size_t gr = 0; gr + 1 < first.size(); ++gr) {
      std::fill(gi.begin(), gi.end(), 0.0);
      double S1 = 0.0, S2 = 0.0;
      for (int r = first[gr]; r < first[gr + 1]; ++r) {
        const double* x = s.x.data() + Z(r) * Z(s.Width());
        double z = 0.0;
        for (int k = 1; k <= K; ++k) z += cmd.b[Z(k)] * x[k - 1];
        const double q = 2.0 * s.y[Z(r)] - 1.0;
        const double lambda = q * NormalPdf(q * z) / NormalCdf(q * z);
        S1 += lambda;
        S2 += -(lambda + z) * lambda;
        for (int k = 1; k <= K; ++k) gi[Z(k)] += lambda * x[k - 1];
      }
      gi[Z(m)] = (S1 * S1 + S2) / 2.0;
      for (int i = 1; i <= m; ++i) {
        G[Z(i)] += gi[Z(i)];
        for (int j = 1; j <= m; ++j) M[Z((i - 1) * m + j)] += gi[Z(i)] * gi[Z(j)];
      }
    }
    // LM = G' M^-1 G by elimination with partial pivoting on [M | G].
    std::vector<Vec> A(Z(m), Vec(Z(m + 1), 0.0));
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= m; ++j) A[Z(i - 1)][Z(j - 1)] = M[Z((i - 1) * m + j)];
      A[Z(i - 1)][Z(m)] = G[Z(i)];
    }
    bool singular = false;
    double largest = 0.0;
    for (double v : M) largest = std::max(largest, std::fabs(v));
    for (int c = 0; c < m && !singular; ++c) {
      int pivot = c;
      for (int r = c + 1; r < m; ++r)
        if (std::fabs(A[Z(r)][Z(c)]) > std::fabs(A[Z(pivot)][Z(c)])) pivot = r;
      if (!(std::fabs(A[Z(pivot)][Z(c)]) > 1e-13 * largest)) {
        singular = true;
        break;
      }
      std::swap(A[Z(c)], A[Z(pivot)]);
      for (int r = 0; r < m; ++r) {
        if (r == c) continue;
        const double f = A[Z(r)][Z(c)] / A[Z(c)][Z(c)];
        for (int j = c; j <= m; ++j) A[Z(r)][Z(j)] -= f * A[Z(c)][Z(j)];
      }
    }
    if (!singular) {
      double lm = 0.0;
      for (int i = 0; i < m; ++i) lm += G[Z(i + 1)] * A[Z(i)][Z(m)] / A[Z(i)][Z(i)];
      int err = 0;
      SetScalarByName(EngineName("LMSTAT"), lm, err);
      if (lm > 0.0) {
        cmd.lm_ran = true;
        cmd.lm = lm;
        AddResultsBoxLine("------ LM test for Random Effects -----");
        AddResultsBoxLine(recio::FormatLine("('ChiSqd.[1]',F9.3,'    P value',F9.5)",
                                            {lm, UpperChiSquared1(lm)}));
      }
    }
  }
  if (OptimizerSettings.iteration_limit == 0 && ModelCommandSwitches.start_position() == 0)
    cmd.panel = 0;
}

// The random-effects start values in b (room for the optimiser's work): the pooled estimates
// and theta = 0.01, or ;Start= with Rho last (0 <= Rho < 1, else 142), then ;Rst= (a fixed
// Rho r, |r| < 1, becomes theta = sqrt(2) r / sqrt(1 - r^2)); nfree the free count. False
// after a reported error.
bool StartRandomEffectsProbit(const Vec& pooled_b, int K, Vec& b, int& nfree) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const int n = K + 1;
  const std::size_t big = b.size();
  nfree = n;
  for (int k = 1; k <= K; ++k) b[Z(k)] = pooled_b[Z(k)];
  b[Z(n)] = 0.01;
  if (S.start_position() != 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, read = -7;
    ParseValueSpec(S.start_position(), values, count, read);
    if (read != 0 || count != n) {
      ReportError(kStartValuesError, err);
      return false;
    }
    for (int i = 1; i <= n; ++i) b[Z(i)] = values[At(i)];
    const double rho = b[Z(n)];
    if (!(rho >= 0.0 && rho < 1.0)) {
      ReportError(kCorrelationRangeError, err);
      return false;
    }
    b[Z(n)] = std::sqrt(2.0 * rho / (1.0 - rho));
  }
  {
    Vec bfree(big, 0.0);
    int status = 0;
    const RestoreOnExit start(S.start_position(), 0);
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status);
    if (status != 0) return false;
    // A fixed Rho r becomes theta = sqrt(2) r / sqrt(1 - r^2).
    ParameterRestrictionTableRecord& rt = ParameterRestrictionTable;
    if (rt.active != 0 && rt.map[At(n)] <= 0) {
      const double r = rt.fixed_value[At(n)];
      if (!(std::fabs(r) < 1.0)) {
        ReportError(kCorrelationRangeError, err);
        return false;
      }
      rt.fixed_value[At(n)] = std::sqrt(2.0) * r / std::sqrt(1.0 - r * r);
    }
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  return true;
}

// What the random-effects fit leaves for its report: the estimates with Rho last and their
// covariance (n x n by rows, 1-based), the two log likelihoods, the free count, whether the
// Hessian was singular, the group count and whether the pooled estimates stand.
struct RandomEffectsProbitFit {
  const Vec& full;
  const Vec& V;
  double logl = 0.0;
  double pooled_logl = 0.0;
  double rho = 0.0;
  int nfree = 0;
  int singular = 0;
  int groups = 0;
  bool nil = false;
  int skipped = 0;  // groups the listwise deletion emptied
};

// The results box, the table, the stored results, the partial effects and the predictions of
// the random-effects model.
void ReportRandomEffectsProbit(ProbitCommand& cmd, const RandomEffectsProbitFit& fit) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int K = cmd.K;
  const int n = K + 1;
  const Vec& full = fit.full;
  const Vec& V = fit.V;
  const double logl = fit.logl;
  const double pooled_logl = fit.pooled_logl;
  const double rho = fit.rho;
  const int groups = fit.groups;
  // The results box.
  const char* title = "Random Effects Binary Probit Model";
  if (cmd.link == kComplementaryLogLogLink) title = "Random Effects Complement.Log Log Model";
  if (cmd.link == kGompertzLink) title = "Random Effects Gompit Prob. Model.";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(fit.nfree, 1, pooled_logl, logl, cmd.lhs);
  if (fit.nil) {
    AddResultsBoxLine("NOTE:Estimate of RHO is < .001.Set to 0");
    AddResultsBoxLine("Results unchanged from PROBIT estimates.");
  }
  if (cmd.panel > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Sample is',I3,' pds and',I6,' individuals.')", {cmd.panel, groups}));
  else
    AddResultsBoxLine(recio::FormatLine("('Unbalanced panel has',I7,' individuals')", {groups}));
  if (CommandReaderState.skip_switch == 1)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {fit.skipped}));
  if (cmd.lm_ran) {
    const auto line = [](const char* label, double chi, double pv) {
      AddResultsBoxLine(
          recio::FormatLine("(A4,' ChiSqd',F9.3,'   P value',F9.5)", {label, chi, pv}));
    };
    AddResultsBoxLine("- ChiSqd[1] tests for random effects  -");
    line("LM  ", cmd.lm, UpperChiSquared1(cmd.lm));
    const double lr = -2.0 * (pooled_logl - logl) + 0.0;  // no negative zero
    line("LR  ", lr, lr > 0.0 ? UpperChiSquared1(lr) : 1.0);
    const double var = V[Z(n * n)];
    const double wald = var > 0.0 ? rho * rho / var : 0.0;
    line("Wald", wald, var > 0.0 ? UpperChiSquared1(wald) : 1.0);
  }

  // The table, the set-up for PARTIALS and the stored results.
  EstimationResult r;
  r.b.assign(full.begin(), full.begin() + n + 1);
  r.V.assign(V.begin(), V.begin() + n * n + 1);
  r.aux = cmd.means;
  r.aux.resize(Z(n + 1), 0.0);
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.codes.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = cmd.reg[Z(k)];
  r.codes[Z(n)] = kRhoLabelSlot;
  r.label_slots.push_back({kRhoLabelSlot, "Rho"});
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  PartialsSetup& ps = r.partials;
  ps.type = kPartialsRandomEffectsProbit;
  ps.b = r.b;
  ps.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) ps.list[Z(k)] = cmd.reg[Z(k)];
  ps.m1 = K;
  ps.m2 = n;
  r.exit_code = fit.singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, cmd.N},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarLogl, logl},
               {kScalarRho, rho},
               {kScalarTheta, V[Z(n * n)], "VARRHO"}};
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = cmd.reg[Z(k)];
  r.labels.names.assign(Z(n + 1), EngineName());
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.labels.names[Z(n)] = EngineName("RU");
  r.table_entry.label = "ProbtREM";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"LogLNoRE", pooled_logl}};
  r.table_entry.after_table = true;
  ProbitCommand scaled = cmd;
  PublishEstimates(r, [&] {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = cmd.y;
    if (S.Word(kMarketsPosition) != 0) {
      ProbitEffectsModel m;
      m.type = kProbitEffectsRandom;
      m.link = cmd.link;
      m.K = K;
      m.list = ps.list.data();
      m.b = r.b.data();
      m.V = r.V.data();
      ReportProbitPartialEffects(m);
    }
    // The predictions with the coefficients scaled by sqrt(1 - Rho). ;Hold keeps the same
    // population-averaged equation, Prob[y = 1 | x] = Phi(x'b sqrt(1 - Rho)), with the pooled
    // fit's covariance: the unscaled b would give a later selection model the probability at
    // a zero individual effect.
    scaled.s.panel.active = false;
    for (int k = 1; k <= K; ++k) scaled.b[Z(k)] = full[Z(k)] * std::sqrt(1.0 - rho);
    KeepProbitPredictions(scaled);
  });
}

// The random-effects probit, complementary log-log or Gompertz model after the pooled one:
// the fit from the pooled estimates (or ;Start=, its last value Rho), Rho = theta^2/(theta^2 + 2)
// with the covariance carried to it, the results box with the LM, LR and Wald lines, the
// table and the stored results, then the partial effects and the predictions.
void RandomEffectsProbit(ProbitCommand& cmd) {
  int err = 0;
  const int K = cmd.K;
  const int n = K + 1;
  ProbitSampleRecord& s = cmd.s;
  std::vector<int> first;
  int skipped = 0;
  {
    // After a listwise deletion the groups are counted on the sample before it.
    if (ListwiseDeletion.rows.empty()) {
      int mode = kModelProbit, warned = 0, minT = 0, maxT = 0;
      CheckPanelGroupCounts(mode, warned, minT, maxT);
      if (mode != 0) return;
    }
    if (!RandomEffectsGroupStarts(cmd.panel, s.N, first, skipped)) {
      ReportError(352, err);
      return;
    }
  }
  const Vec pooled_b = cmd.b;
  const Vec pooled_V = cmd.V;
  const int pooled_n = cmd.n;
  const double pooled_logl = cmd.logl;
  RandomEffectsPanelRecord& p = s.panel;
  p = RandomEffectsPanelRecord{};
  p.active = true;
  p.link = s.link;
  p.first = first;
  InstallRandomEffectsNodes(p);
  const int groups = p.groups();
  // The group weights (each group's last row) scaled to sum to the number of groups.
  if (cmd.wv > 1) {
    double sum = 0.0;
    for (int g = 0; g < groups; ++g) sum += s.w[Z(first[Z(g + 1)] - 1)];
    if (sum > 0.0)
      for (double& w : s.w) w *= groups / sum;
  }

  // The start: the pooled estimates and theta = 0.01, or ;Start= with Rho last.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), g(big, 0.0), V(big, 0.0), work(big, 0.0);
  int nfree = n;
  if (!StartRandomEffectsProbit(pooled_b, K, b, nfree)) return;
  double F = 0.0;
  int status = 0;
  {
    const bool dfp = FindShortSubcommand("ALG") && OptimizerSettings.method == kMethodDfp;
    const RestoreOnExit method(OptimizerSettings.method, dfp ? kMethodDfp : kMethodBfgs);
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, nfree), .code = kProbitFamilyCriterionCode, .data = s});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return;
  }
  const bool restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                          CurrentParameterRestrictions.linearCount > 0;
  Vec full(b);
  if (restricted) ExpandRestrictedParameters(full.data(), work.data(), n, 1);
  double logl = -F;
  int singular = 0;
  const bool nil =
      OptimizerSettings.iteration_limit > 0 && std::fabs(full[Z(n)]) < kNilRandomEffect;
  if (nil) {
    // The pooled results stand, with Rho = 0.
    std::fill(full.begin(), full.end(), 0.0);
    for (int k = 1; k <= K; ++k) full[Z(k)] = pooled_b[Z(k)];
    std::fill(V.begin(), V.end(), 0.0);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) V[Z((i - 1) * n + j)] = pooled_V[Z((i - 1) * pooled_n + j)];
    logl = pooled_logl;
  } else {
    Vec H(big, 0.0), gg(big, 0.0);
    CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    ComputeProbitFamilyCriterion({.curvature = true}, Vec1<const double>(b.data(), nfree), out, s);
    if (out.err != 0) {
      ReportError(137, err);
      SetExitCode(ExitCode::kCriterionNotComputable);
      return;
    }
    double logdet = 0.0;
    InvertOrFallback(logdet, nfree, H.data(), work.data(), 1, 0, singular);
    std::fill(V.begin(), V.end(), 0.0);
    std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1), V.begin());
    if (restricted) {
      PackSymmetricMatrix(V.data(), nfree);
      ExpandRestrictedParameters(V.data(), work.data(), n, 2);
      UnpackSymmetricMatrix(V.data(), n);
    }
  }
  KeepRandomEffectsLogLikelihoods(s, full.data(), cmd.count);
  // Rho = theta^2/(theta^2 + 2), the covariance carried through d Rho/d theta.
  const double theta = full[Z(n)];
  const double rho = theta * theta / (theta * theta + 2.0);
  if (std::fabs(rho) > 0.00001) {
    const double d = 4.0 * theta / ((theta * theta + 2.0) * (theta * theta + 2.0));
    for (int i = 1; i <= n; ++i) {
      V[Z((i - 1) * n + n)] *= d;
      V[Z((n - 1) * n + i)] *= d;
    }
  }
  full[Z(n)] = rho;

  ReportRandomEffectsProbit(
      cmd, {full, V, logl, pooled_logl, rho, nfree, singular, groups, nil, skipped});
}

}  // namespace

void EstimateProbitOrOrderedModel() {
  SetExitCode(ExitCode::kSettingUp);
  // GLIM;Model=Probit, Gompertz and Cloglog arrive here as PROBIT with their link (the
  // pre-scan cut the ;Model= text out): they run as PROBIT, GOMP and COMP.
  // ORDERED (and OLOG, OPRO) runs the ordered stage; ;Inf= is the middle-inflated model.
  if (CurrentModelCode == kModelOrderedProbit && FindShortSubcommand("INF")) {
    RunMiopCommand();
    return;
  }
  // IVOP (ORDERED with the IVOP flag): the ordered probit with an endogenous regressor.
  if (CurrentModelCode == kModelOrderedProbit &&
      ModelCommandSwitches.Word(kInstrumentalOrderedSwitch2) != 0) {
    RunIvopCommand();
    return;
  }
  // ;RTM: the random-thresholds model, which fits the plain ordered model for its start.
  if (CurrentModelCode == kModelOrderedProbit && ChoiceOptions.rtm != 0) {
    RunRandomThresholdsOrdered();
    return;
  }
  // ;QMZ: the self-assessed-health model with misreporting.
  if (CurrentModelCode == kModelOrderedProbit && ChoiceOptions.qmz != 0) {
    RunMisreportingOrdered();
    return;
  }
  // PCOR, and ORDERED with two outcomes and ;Rh2=: the bivariate ordered probit.
  if (CurrentModelCode == kModelPolychoricCorrelation ||
      (CurrentModelCode == kModelOrderedProbit && ModelVariableList.lhs_count == 2 &&
       FindShortSubcommand("RH2"))) {
    EstimateBivariateOrderedProbit();
    return;
  }
  if (CurrentModelCode == kModelOrderedProbit) {
    EstimateOrderedChoiceModel();
    return;
  }
  // ;Treatment=d with ;Rh2=: the probit with an endogenous treatment.
  if (IsProbitTreatmentForm()) {
    EstimateBivariateProbit();
    return;
  }
  // Two LHS variables with regressors and a second list: the probit with an endogenous
  // regressor.
  const ModelVariableListRecord& lists = ModelVariableList;
  if (lists.lhs_count > 1 && lists.rhs_count > 0 && lists.instrument_count > 0) {
    FitProbitEndogenousRhs();
    return;
  }
  ProbitCommand cmd;
  if (!ReadProbitCommand(cmd)) return;
  if (FindShortSubcommand("LOA")) {
    LoadHeldProbit(cmd.y, cmd.reg, cmd.K, cmd.imr_variable);
    return;
  }
  if (!PassOverProbitSample(cmd)) return;
  if (FirstStepCorrectionOn() && (cmd.panel != 0 || cmd.k2 > 0 || cmd.grouped)) {
    NotAvailable("2Step with this form");
    return;
  }
  {
    // On a panel the pooled model is fitted first, with at most 50 iterations and without
    // the start values and restrictions, which belong to the random-effects model.
    ModelCommandSwitchesRecord& S = ModelCommandSwitches;
    const bool panel = cmd.panel != 0;
    const RestoreOnExit start(S.start_position(), panel ? 0 : S.start_position());
    const RestoreOnExit rst(S.Word(kRstPosition), panel ? 0 : S.Word(kRstPosition));
    const RestoreOnExit cml(S.Word(kCmlPosition), panel ? 0 : S.Word(kCmlPosition));
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              panel ? kPooledIterationLimit : OptimizerSettings.iteration_limit);
    if (!StartProbitParameters(cmd) || !FitProbitModel(cmd)) return;
  }
  if (cmd.panel != 0 && cmd.grouped) {
    int err = 0;
    ReportError(kPanelOptionsError, err);
    return;
  }
  const bool panel = cmd.panel != 0;
  if (!panel) KeepProbitObservationTerms(cmd);
  if (!panel) AccumulateProbitFirstStepScores(cmd);
  ReportProbitModel(cmd);
  if (panel) {
    // The LM test; with an iteration limit of 0 only the pooled model is reported.
    RandomEffectsLmTest(cmd);
    if (cmd.panel == 0) KeepProbitObservationTerms(cmd);
  }
  EstimationResult r;
  LabelProbitParameters(cmd, r);
  StoreProbitResults(cmd, r);
  if (cmd.panel != 0) {
    // The pooled model's table, then the random-effects model.
    r.door = TableDoor::kPlain;
    PublishTable(r);
    RandomEffectsProbit(cmd);
    return;
  }
  PublishEstimates(r, [&] {
    ReportProbitEffects(cmd, r);
    KeepProbitPredictions(cmd);
  });
  // ;ROC, last (not after the two equations kept by ;Hold).
  if (ChoiceOptions.roc != 0 && !cmd.held_two_equations) {
    std::vector<int> list(Z(cmd.K + cmd.kH + 1), 0);
    for (int k = 1; k <= cmd.K; ++k) list[Z(k)] = cmd.reg[Z(k)];
    for (int k = 1; k <= cmd.kH; ++k) list[Z(cmd.K + k)] = cmd.hfn[Z(k - 1)];
    const int link = cmd.link == kComplementaryLogLogLink ? kRocComplementaryLogLog
                     : cmd.link == kGompertzLink          ? kRocLogLog
                                                          : kRocProbit;
    ComputeRocCurve(cmd.b.data(), list.data(), cmd.K + 1000 * cmd.kH, cmd.y, link);
  }
}

}  // namespace tbk
