// The binary logit driver and its criterion (see logit_command.h).
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/covariance_replacement.h"
#include "fsrc/choice/gme_logit.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/logit_selection.h"
#include "fsrc/choice/logit_start_values.h"
#include "fsrc/choice/nested_mlogit_kernel.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/roc_curve.h"
#include "fsrc/choice/semiparametric_logit.h"
#include "fsrc/choice/sequential_logit.h"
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
#include "fsrc/core/text_utils.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/choice_model_hooks.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/format.h"

namespace tbk {

LogitFitStatisticsRecord LogitFitStatistics;

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// Dependent values above this are outcomes 26 and on, which the command does not take.
constexpr double kLargestOutcome = 25.0;
// A value strictly between these marks proportions data.
constexpr double kProportionLow = 0.001;
constexpr double kProportionHigh = 0.999;
// The largest sample the Hosmer-Lemeshow lines are computed for.
constexpr int kHosmerSampleLimit = 200000;
// The error that carries the command's own texts on the outcome coding.
constexpr int kLogitDataError = 543;
// The capacity of the held equation (packed covariance and means).
constexpr int kHeldVariableLimit = 148;
constexpr int kHeldTooLargeWarning = 1171;
// The odds-ratio marker the coefficient table reads after the last estimate.
constexpr double kOddsRatioMarker = 1.0e40;
// The third stored matrix, named for the logit's coefficient blocks.
constexpr int kThirdMatrixSlot = 3;
// Dependent variables the command takes (the shares of as many outcomes).
constexpr int kLogitLhsLimit = 20;
// Parameters the command estimates, and those it stores as B and VARB.
constexpr int kLogitParameterLimit = 300;
constexpr int kLogitStoredParameterLimit = 150;
constexpr int kLogitWorkspaceError = 215;
// Coefficient blocks that carry their outcome's title in the table.
constexpr int kLogitBlockTitles = 10;
// Coefficients K (J - 1) of a multinomial model that ;Hold keeps.
constexpr int kHeldMultinomialLimit = 100;
// The errors of the Scobit and arctangent forms, and of the heteroscedastic one.
constexpr int kLogitFormError = 544;
constexpr int kLogitHetError = 547;
// The variable-name slot that labels the Scobit shape.
constexpr int kShapeLabelSlot = 901;
// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// The per-observation work of the criterion: utilities, probabilities, observed shares and
// the weights of the Hessian blocks, sized once per evaluation.
struct ObservationWork {
  explicit ObservationWork(int J) : u(Z(J)), P(Z(J)), Y(Z(J)), c(Z(J * J)) {}
  Vec u, P, Y, c;
  NestedMlogitTerms nested;
};

int PackedIndex(int i, int j) {
  return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("LOGIT;" + form);
}

// The single-index forms of the binary model beside the logit.
enum LogitForm : int { kPlainLogit = 0, kScobitForm = 1, kArctangentForm = 2, kHetLogitForm = 3 };

// The form the command names: BURR (or GLIM;Model=BURR) the Scobit, ARCT (or
// GLIM;Model=ARCT) the arctangent model.
int TypedForm() {
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("BURR")) return kScobitForm;
  if (verb.starts_with("ARCT") || ModelCommandSwitches.Word(kArctangentSwitch) != 0)
    return kArctangentForm;
  if (verb.starts_with("GLIM") && ModelCommandSwitches.form(2) == 1) return kScobitForm;
  return kPlainLogit;
}

// The form the user asked for that this version does not estimate, as typed; empty when the
// command is one built here.
std::string UnbuiltForm(int form) {
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("SEMI")) return "SEMI";
  if (form == kPlainLogit && ModelCommandSwitches.form(2) == 1) return "Burr form";
  // GLIM;Model=ARCT leaves its ;Model= in the text for LOGIT, whose arctangent form it chose.
  const std::string_view glim_model = verb.starts_with("GLIM") ? "MODEL=" : "LHS";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "WTS", "ROB", "CLU", "STRA", "FPC",     "DES", "SUM",  "LIM",
       "HOS", "ODD", "HOL", "PRO", "MAR", "HET",  "HFN",     "PDS", "CKR",  "CHO",
       "LAB", "TAB", "KEE", "RES", "LIS", "LOA",  "OLS",     "MAT", "PRIN", "ROC",
       "RAN", "HPT", "GME", "SCA", "TRE", "2ST",  glim_model});
}

// Lambda(a) and 1 - Lambda(a), each without cancellation.
void Logistic(double a, double& P, double& Q) {
  if (a >= 0.0) {
    const double e = std::exp(-a);
    P = 1.0 / (1.0 + e);
    Q = e / (1.0 + e);
  } else {
    const double e = std::exp(a);
    P = e / (1.0 + e);
    Q = 1.0 / (1.0 + e);
  }
}

// ln(1 + e^a) without overflow.
double Softplus(double a) {
  return a > 0.0 ? a + std::log1p(std::exp(-a)) : std::log1p(std::exp(a));
}

// Utilities beyond this are clamped before exponentiation.
constexpr double kUtilityBound = 300.0;

// The J outcome probabilities at the utilities u[1..J-1] of one observation (u[0] = 0 for the
// base outcome), formed through the log of the sum so that no exponential overflows; returns
// that log.
double OutcomeProbabilities(int J, double* u, double* P) {
  double m = 0.0;
  for (int j = 1; j < J; ++j) {
    u[j] = std::clamp(u[j], -kUtilityBound, kUtilityBound);
    m = std::max(m, u[j]);
  }
  u[0] = 0.0;
  double sum = 0.0;
  for (int j = 0; j < J; ++j) sum += std::exp(u[j] - m);
  const double lse = m + std::log(sum);
  for (int j = 0; j < J; ++j) P[j] = std::exp(u[j] - lse);
  return lse;
}

// Observation o at b (L = J - 1 blocks of K coefficients, outcome 0 the base): ell =
// sum_j Y_j ln P_j, G[1..n] its gradient (Y_j - P_j sum Y) x over block j and, with H, w
// times the Hessian of -ell added to the packed H: w sum Y (d_jl P_j - P_j P_l) x x'.
bool ObservationTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double w, ObservationWork& t) {
  const int K = s.K;
  const int J = s.J;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  // The nested form: the outcomes' branches (individual data only).
  if (s.branches > 0) {
    const int chosen = std::clamp(static_cast<int>(std::round(s.y[Z(o)])), 0, J - 1);
    return NestedMlogitObservationTerms(K, J, s.branch, s.branches, x, chosen, b, ell, G, H, w,
                                        t.nested);
  }
  for (int j = 1; j < J; ++j) {
    double a = 0.0;
    const double* bj = b + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) a += bj[k] * x[k];
    if (!std::isfinite(a)) return false;
    t.u[Z(j)] = a;
  }
  const double lse = OutcomeProbabilities(J, t.u.data(), t.P.data());
  std::fill(t.Y.begin(), t.Y.end(), 0.0);
  const double y = s.y[Z(o)];
  if (s.shares) {
    for (int j = 0; j < J; ++j) t.Y[Z(j)] = s.Y[Z(o) * Z(J) + Z(j)];
  } else if (J == 2 && y > 0.0 && y < 1.0) {
    t.Y[0] = 1.0 - y;
    t.Y[1] = y;
  } else {
    t.Y[Z(std::clamp(static_cast<int>(std::round(y)), 0, J - 1))] = 1.0;
  }
  double total = 0.0;
  ell = 0.0;
  for (int j = 0; j < J; ++j) {
    total += t.Y[Z(j)];
    ell += t.Y[Z(j)] * t.u[Z(j)];
  }
  ell -= total * lse;
  for (int j = 1; j < J; ++j) {
    const double d1 = t.Y[Z(j)] - total * t.P[Z(j)];
    double* Gj = G + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) Gj[k] = d1 * x[k];
  }
  // The GME terms: -ln S_j of each outcome, its derivative E_j[v] and its curvature Var_j[v]
  // (v weighted by exp(v u_j)).
  const bool gme = !s.gme_support.empty();
  if (gme) {
    for (int j = 0; j < J; ++j) {
      double S = 0.0, S1 = 0.0, S2 = 0.0;
      for (const double v : s.gme_support) {
        const double e = std::exp(v * t.u[Z(j)]);
        S += e;
        S1 += v * e;
        S2 += v * v * e;
      }
      ell -= std::log(S);
      const double mean = S1 / S;
      if (j == 0) continue;
      double* Gj = G + Z((j - 1) * K);
      for (int k = 1; k <= K; ++k) Gj[k] -= mean * x[k];
      t.c[Z(J * J - J + j)] = S2 / S - mean * mean;  // kept for the Hessian below
    }
  }
  if (H == nullptr) return true;
  const int L = J - 1;
  for (int j = 1; j <= L; ++j)
    for (int l = 1; l <= j; ++l)
      t.c[Z((j - 1) * L + l - 1)] =
          w * total * ((j == l ? t.P[Z(j)] : 0.0) - t.P[Z(j)] * t.P[Z(l)]) +
          (gme && j == l ? w * t.c[Z(J * J - J + j)] : 0.0);
  // Packed by rows: row p = (j, k), columns q = (l, m) <= p in turn.
  double* h = H + 1;
  for (int j = 1; j <= L; ++j)
    for (int k = 1; k <= K; ++k) {
      const double xk = x[k];
      for (int l = 1; l <= j; ++l) {
        const double cx = t.c[Z((j - 1) * L + l - 1)] * xk;
        const int last = l == j ? k : K;
        for (int m = 1; m <= last; ++m) *h++ += cx * x[m];
      }
    }
  return true;
}

// The err of a trial Scobit shape outside (0, 100].
constexpr int kShapeRefused = 141;
constexpr double kLargestShape = 100.0;
constexpr double kProbabilityFloor = 1e-20;

// Observation o under the Scobit, arctangent or heteroscedastic form: ell (unweighted) and
// its gradient G[1..n], n = K + 1 (the shape last) or K + H (the variance coefficients).
bool SingleIndexTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G) {
  const int K = s.K;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * x[k];
  if (!std::isfinite(z)) return false;
  const double y = s.y[Z(o)];
  double dz = 0.0;  // d ell / dz
  if (s.form == kHetLogitForm) {
    const double* v = s.v.data() + Z(o) * Z(s.H) - 1;
    double u = 0.0;
    for (int j = 1; j <= s.H; ++j) u += b[K + j] * v[j];
    const double sigma = std::exp(std::clamp(u, -10.0, 10.0));
    const double q = 2.0 * y - 1.0;
    const double t = q * z / sigma;
    double P = 0.0, Q = 0.0;
    Logistic(t, P, Q);
    ell = -Softplus(-t);
    const double r = q * Q / sigma;
    for (int k = 1; k <= K; ++k) G[k] = r * x[k];
    for (int j = 1; j <= s.H; ++j) G[K + j] = -r * z * v[j];
    return true;
  }
  if (s.form == kScobitForm) {
    const double alpha = b[K + 1];
    const double zc = std::clamp(z, -40.0, 40.0);
    const double lnL = -Softplus(-zc);
    const double lnP = std::max(alpha * lnL, std::log(kProbabilityFloor));
    const double P = std::exp(lnP);
    const double Q = std::max(-std::expm1(lnP), kProbabilityFloor);
    ell = y * lnP + (1.0 - y) * std::log(Q);
    const double m = y - (1.0 - y) * P / Q;  // (y/P - (1-y)/(1-P)) P
    dz = m * alpha * (1.0 - std::exp(lnL));
    for (int k = 1; k <= K; ++k) G[k] = dz * x[k];
    G[K + 1] = m * lnL;
    return true;
  }
  // The arctangent model: P = (2/pi) atan(e^z), 1 - P = (2/pi) atan(e^-z).
  const double zc = std::clamp(z, -15.0, 15.0);
  const double e = std::exp(zc);
  const double P = std::atan(e) / std::numbers::pi * 2.0;
  const double Q = std::atan(1.0 / e) / std::numbers::pi * 2.0;
  ell = y * std::log(P) + (1.0 - y) * std::log(Q);
  dz = (y / P - (1.0 - y) / Q) * (2.0 / std::numbers::pi) * e / (1.0 + e * e);
  for (int k = 1; k <= K; ++k) G[k] = dz * x[k];
  return true;
}

// F, g of the single-index forms at b; err 141 for a refused Scobit shape, 137 when an index
// is not finite. With outer, the weighted outer products of the scores.
int SingleIndexCriterion(LogitSampleRecord& s, int n, const double* b, double& F, double* g,
                         bool outer) {
  if (s.form == kScobitForm && !(b[n] > 0.0 && b[n] <= kLargestShape)) return kShapeRefused;
  F = 0.0;
  const int packed = n * (n + 1) / 2;
  // The observations in blocks on the worker pool; the outer products are further sums.
  const LogitSampleRecord& data = s;
  CriterionBlockSums total(n, false, outer ? packed : 0);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec G(Z(n + 1), 0.0);
        for (int o = first; o < last; ++o) {
          const double w = data.w[Z(o)];
          double ell = 0.0;
          if (!SingleIndexTerms(data, b, o, ell, G.data())) return 137;
          t.F -= w * ell;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
          if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, nullptr);
  if (outer) s.outer_products.assign(total.extra.begin(), total.extra.end());
  return 0;
}

// H (packed) := the Hessian of F by central differences of the analytic gradient.
int SingleIndexHessian(LogitSampleRecord& s, int n, const double* b, double* H) {
  Vec bp(b, b + n + 1), gp(Z(n + 1)), gm(Z(n + 1)), D(Z(n * n + 1));
  double F = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(b[i]));
    bp[Z(i)] = b[i] + h;
    int e = SingleIndexCriterion(s, n, bp.data(), F, gp.data(), false);
    bp[Z(i)] = b[i] - h;
    if (e == 0) e = SingleIndexCriterion(s, n, bp.data(), F, gm.data(), false);
    bp[Z(i)] = b[i];
    if (e != 0) return e;
    for (int j = 1; j <= n; ++j) D[Z((i - 1) * n + j)] = (gp[Z(j)] - gm[Z(j)]) / (2.0 * h);
  }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j)
      H[PackedIndex(i, j)] = 0.5 * (D[Z((i - 1) * n + j)] + D[Z((j - 1) * n + i)]);
  return 0;
}

// The fit statistics at the estimates b of the logit of J outcomes; p the outcome shares.
void FormFitStatistics(const LogitSampleRecord& s, const double* b, const Vec& p, bool individual) {
  LogitFitStatisticsRecord& f = LogitFitStatistics;
  const int J = s.J;
  f = LogitFitStatisticsRecord{};
  f.average_probability.assign(Z(J), 0.0);
  const double N = s.N;
  // Summed in blocks on the pool: A[0..6] are the further sums 1..7, the average
  // probabilities 8..7+J.
  constexpr int kA = 7;
  CriterionBlockSums total(0, false, kA + J);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& sums) {
        double* const A = sums.extra.data() + 1;
        double* const average = A + kA;
        Vec G(Z(s.K * (J - 1) + 1), 0.0);
        ObservationWork t(J);
        for (int o = first; o < last; ++o) {
          double ell = 0.0;
          if (!ObservationTerms(s, b, o, ell, G.data(), nullptr, 0.0, t)) return 137;
          const double w = s.w[Z(o)];
          A[0] += w * ell;
          int best = 0;
          for (int j = 0; j < J; ++j) {
            const double P = t.P[Z(j)];
            const double Y = t.Y[Z(j)];
            average[j] += P / N;
            A[1] += w * Y * std::log(p[Z(j)]);
            A[2] += w * Y * std::log(1.0 / J);
            if (P > 0.0) A[3] -= w * P * std::log(P);
            A[4] -= w * p[Z(j)] * std::log(p[Z(j)]);
            A[5] -= w * std::log(1.0 / J) / J;
            if (P > t.P[Z(best)]) best = j;
          }
          if (individual && t.Y[Z(best)] == 1.0) A[6] += 100.0 / N;
        }
        return 0;
      });
  if (err != 0) return;
  for (int k = 0; k < kA; ++k) f.A[Z(k)] = total.extra[Z(1 + k)];
  // The GME terms of the shares model (utilities ln(p_j/p_0)) and of equal shares (0).
  if (!s.gme_support.empty()) {
    double sum_w = 0.0;
    for (int o = 0; o < s.N; ++o) sum_w += s.w[Z(o)];
    double shares = 0.0;
    for (int j = 0; j < J; ++j) {
      double S = 0.0;
      for (const double v : s.gme_support) S += std::exp(v * std::log(p[Z(j)] / p[0]));
      shares += std::log(S);
    }
    f.A[1] -= sum_w * shares;
    f.A[2] -= sum_w * J * std::log(static_cast<double>(s.gme_support.size()));
  }
  for (int j = 0; j < J; ++j) f.average_probability[Z(j)] = total.extra[Z(1 + kA + j)];
}

// ;Hold: the K coefficients, the regressors, the packed covariance and the regressor means
// become the held equation of kind 2 (V is n x n, its first K rows and columns held).
void KeepHeldLogit(int y, const std::vector<int>& reg, int K, int n, const Vec& b, const Vec& V,
                   const Vec& means) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  if (K > kHeldVariableLimit) {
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
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(V[Z((i - 1) * n + j)]);
  for (int i = 1; i <= K; ++i) h.means.push_back(means[Z(i)]);
  h.kind = 2;
  RegisterInteractionTerms();
}

// ;Hold on a model of J >= 3 outcomes: kind 20 + L. The coefficients as J blocks of K with
// a zero block for outcome 0, the packed covariance of those J K coefficients (the rows and
// columns of outcome 0 zero), then, in the means, the K values bbar = sum_m P_m b_m, the K
// regressor means and the J probabilities at the means.
void KeepHeldMultinomialLogit(int y, const std::vector<int>& reg, int K, int J, const Vec& b,
                              const Vec& V, const Vec& means) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  const int n = K * (J - 1);
  const int m = J * K;
  h.first_word = y;
  h.count = m;
  h.coefficient.assign(Z(K), 0.0);
  for (int e = 1; e <= n; ++e) h.coefficient.push_back(b[Z(e)]);
  for (int k = 1; k <= K; ++k) h.variable.push_back(reg[Z(k)]);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= i; ++j)
      h.covariance.push_back(i > K && j > K ? V[Z((i - K - 1) * n + j - K)] : 0.0);
  // The probabilities at the means, in a work vector of their own.
  Vec x(Z(K + 1), 0.0), P(Z(J), 0.0);
  std::vector<int> list(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) {
    x[Z(k)] = means[Z(k)];
    list[Z(k)] = k;
  }
  ComputeMultinomialLogitProbabilities(J, K, x.data(), list.data(), b.data(), P.data());
  for (int k = 1; k <= K; ++k) {
    double bbar = 0.0;
    for (int j = 1; j < J; ++j) bbar += P[Z(j)] * b[Z((j - 1) * K + k)];
    h.means.push_back(bbar);
  }
  for (int k = 1; k <= K; ++k) h.means.push_back(means[Z(k)]);
  for (int j = 0; j < J; ++j) h.means.push_back(P[Z(j)]);
  h.kind = 20 + J - 1;
  RegisterInteractionTerms();
}

// ;Load;Start=list: the K (J - 1) values become the held equation without an estimate (kind 2,
// or 20 + J - 1 with the probabilities at the means), with a zero covariance and the sample
// means of the regressors. A list that cannot be read or of another length holds nothing and
// leaves EXITCODE at 5; so do proportions data and a multinomial model of more than 100
// coefficients.
void LoadHeldLogit(int y, const std::vector<int>& reg, int K, int J, bool proportions,
                   const Vec& means) {
  const int n = K * (J - 1);
  const int pos = ModelCommandSwitches.start_position();
  DynamicTable<double> values(Z(n + 2), 0.0);
  int count = 0;
  int status = -7;
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  if (pos == 0 || status != 0 || count != n || proportions || n > kHeldMultinomialLimit) return;
  Vec b(Z(n + 1), 0.0), V(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i) b[Z(i)] = values[Z(i)];
  if (J == 2)
    KeepHeldLogit(y, reg, K, n, b, V, means);
  else
    KeepHeldMultinomialLogit(y, reg, K, J, b, V, means);
  SetExitCode(ExitCode::kFinished);
}

}  // namespace

namespace {

// The parameters of the running model: K (J - 1), K + 1 (Scobit) or K + H (heteroscedastic).
int FullParameterCount(const LogitSampleRecord& s) {
  if (s.panel != nullptr) return s.K + 1;
  if (s.branches > 0) return s.K * (s.J - 1) + s.branches;
  return s.form == kScobitForm ? s.K + 1 : s.form == kHetLogitForm ? s.K + s.H : s.K * (s.J - 1);
}

// True while ;Rst= or ;Cml: (or ;Start= alone, which leaves the map out of force) restricts
// the n parameters to the nfree the optimiser sees.
bool Restricted(int nfree, int n) {
  return nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
         CurrentParameterRestrictions.linearCount > 0;
}

// F, g and, with hessian, H (packed) of all n parameters at b; err 0, 137 or 141.
int FullCriterion(LogitSampleRecord& s, int n, const double* b, double& F, double* g, double* H,
                  bool hessian) {
  F = 0.0;
  if (s.panel != nullptr) return RandomEffectsLogitCriterion(s, *s.panel, b, n, hessian, F, g, H);
  if (s.form != kPlainLogit) {
    int err = SingleIndexCriterion(s, n, b, F, g, hessian && s.outer);
    if (err == 0 && hessian) err = SingleIndexHessian(s, n, b, H);
    return err;
  }
  const bool outer = hessian && s.outer;
  const int packed = n * (n + 1) / 2;
  // The observations in blocks on the worker pool; the outer products of the scores are the
  // further sums beside the exact Hessian.
  const LogitSampleRecord& data = s;
  CriterionBlockSums total(n, hessian, outer ? packed : 0);
  const int err =
      SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
        Vec G(Z(n + 1), 0.0);
        ObservationWork work(data.J);
        double* const Hb = hessian ? t.H.data() : nullptr;
        for (int o = first; o < last; ++o) {
          const double w = data.w[Z(o)];
          double ell = 0.0;
          if (!ObservationTerms(data, b, o, ell, G.data(), Hb, w, work)) return 137;
          t.F -= w * ell;
          for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
          if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
        }
        return 0;
      });
  if (err != 0) return err;
  total.CopyTo(F, g, H);
  if (outer) s.outer_products.assign(total.extra.begin(), total.extra.end());
  return 0;
}

// The separation check of a fit on individual outcomes 0..J-1 at the estimates b of all n
// parameters and their covariance V (not read when it stands in for a singular Hessian).
void CheckLogitSeparation(const LogitSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                          const Vec& V, int n, bool restricted, bool singular) {
  std::vector<int> outcome(Z(s.N), 0);
  ChoiceFitCheck f;
  for (int o = 0; o < s.N; ++o)
    outcome[Z(o)] = std::clamp(static_cast<int>(std::round(s.y[Z(o)])), 0, s.J - 1);
  // The certain outcomes counted in blocks on the pool (a count: exact in any order).
  CriterionBlockSums certain(0, false, 1);
  SumCriterionOverBlocks(s.N, certain, [&](int first, int last, CriterionBlockSums& sums) {
    Vec G(Z(n + 1), 0.0);
    ObservationWork t(s.J);
    for (int o = first; o < last; ++o) {
      double ell = 0.0;
      const bool ok = s.form == kPlainLogit
                          ? ObservationTerms(s, b.data(), o, ell, G.data(), nullptr, 0.0, t)
                          : SingleIndexTerms(s, b.data(), o, ell, G.data());
      if (s.w[Z(o)] > 0.0 && ok && ell >= kCertainOutcomeLogLikelihood) sums.extra[1] += 1.0;
    }
    return 0;
  });
  f.certain = static_cast<int>(certain.extra[1]);
  f.N = s.N;
  f.K = s.K;
  f.stride = s.K;
  f.x = s.x.data();
  f.outcome = outcome;
  f.w = s.w;
  f.J = s.J;
  f.ordering = s.J > 2 ? OutcomeOrdering::kUnordered : OutcomeOrdering::kOrdered;
  f.regressor = reg;
  f.data_check = !restricted;
  f.n = n;
  f.blocks = s.form == kPlainLogit ? s.J - 1 : 1;
  f.V = singular ? nullptr : V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

}  // namespace

void ComputeLogitFamilyCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                 CriterionOutput& out, LogitSampleRecord& s) {
  double& F = out.F;
  int& err = out.err;
  const int nfree = b_given.size();
  const double* const b_free = b_given.base();
  double* const g_free = out.g.base();
  double* const H_free = out.H.base();
  F = 0.0;
  const int n = FullParameterCount(s);
  if (!s.active || nfree < 1 || nfree > n) {
    err = 137;
    return;
  }
  const bool hessian = request.curvature;
  if (!Restricted(nfree, n)) {
    err = FullCriterion(s, n, b_free, F, g_free, H_free, hessian);
    return;
  }
  // The free parameters expand to all n; the gradient, the Hessian and the outer products of
  // the scores are formed for all of them and carried back to the free ones.
  const std::size_t room = Z((n + 2) * (n + 2) + 1);
  Vec b(room, 0.0), g(room, 0.0), H(room, 0.0), work(room, 0.0);
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = b_free[i];
  ExpandRestrictedParameters(b.data(), work.data(), n, 1);
  err = FullCriterion(s, n, b.data(), F, g.data(), H.data(), hessian);
  if (err != 0) return;
  MapToFreeParameters(g.data(), n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[Z(i)];
  if (hessian) {
    MapToFreeParameters(H.data(), n, work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[Z(p)];
  }
  if (hessian && s.outer) {
    s.outer_products.resize(std::max(s.outer_products.size(), room), 0.0);
    MapToFreeParameters(s.outer_products.data(), n, work.data(), nfree, 2);
  }
}

namespace {

// The state of one LOGIT command, stage to stage: the command's lists and forms, the sample and
// its outcomes, the parameters and the fit.
struct LogitCommand {
  bool nested = false;  // ;Tree=: the nested multinomial logit
  int kind = 0;
  bool sequential = false;                // SEQL: the sequential (continuation-ratio) logit
  int gme = 0;                            // ;GME[=M]: the support points of the entropy terms
  std::array<double, 7> gme_constants{};  // the fit statistics of the constants-only fit
  bool panel = false;
  int nlhs = 0;
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  bool has_one = false;
  bool robust = false;
  bool choice_based = false;
  bool clustered = false;
  int wv = 0;
  double scale = 0.0;
  int hold_pos = 0;
  bool marginal = false;
  bool load = false;
  std::vector<int> vlist;
  int Hn = 0;
  // The sample and its outcomes.
  LogitSampleRecord s;
  int count = 0;
  Vec means;
  bool proportions = false;
  int J = 0;
  int Lb = 0;
  int n = 0;
  double N = 0.0;
  Vec p;
  double logl0 = 0.0;
  EngineName lhs;
  std::vector<std::string> outcome;
  // The nested form's branch labels, branch 1 first.
  std::vector<std::string> branch_label;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  bool restricted = false;
  int singular = 0;
  double logl = 0.0;
  bool binary = false;
  bool odds = false;
  bool stored = false;
};

// The command's forms and lists, each checked. False after a reported error.
bool ReadLogitCommand(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  if (L.lhs_count > kLogitLhsLimit) {
    ReportError(103, err);
    return false;
  }
  // ;GME[=M]: the entropy logit, with M support points; it turns off the panel, the Burr and
  // arctangent forms and the variance list.
  const int gme = S.Word(kGmeClasses);
  if (gme != 0 && (gme < 2 || gme > kGmeClassLimit)) {
    ReportErrorText(542, "Number of GME support points must be one of 2,...,9", err);
    return false;
  }
  const bool nested = FindShortSubcommand("TRE");
  const int kind = gme > 0 || nested ? static_cast<int>(kPlainLogit) : TypedForm();
  int pds_pos = 0, pds_end = 0;
  FindSubcommand("PDS", pds_pos, pds_end);
  const bool panel = pds_pos != 0 && gme == 0;
  if (kind == kScobitForm && panel) {
    ReportErrorText(kLogitFormError, "Burr model is not available for panel data", err);
    return false;
  }
  if (HandOnToFixedEffects(kind == kArctangentForm ? 37 : 1)) return false;
  if (HandOnToRandomParameters(1)) return false;
  const std::string form = UnbuiltForm(kind);
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  if (ClusterSampleSpecRecord::cluster() != 0 && L.group_word == 1) {
    NotAvailable("Odds with Cluster");
    return false;
  }
  const int nlhs = std::max(L.lhs_count, 1);
  const int y = L.Entry(1);
  const int K = L.rhs_count;
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  std::vector<int> reg(Z(K + 1), 0);
  bool has_one = false;
  for (int i = 1; i <= K; ++i) {
    reg[Z(i)] = L.Entry(nlhs + i);
    if (reg[Z(i)] == 1) has_one = true;
  }
  const bool robust = S.Word(kRobustSwitch) != 0;
  int cho_pos = 0, cho_end = 0;
  FindSubcommand("CHO", cho_pos, cho_end);
  const bool choice_based = cho_pos != 0;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const int wv = L.weight_variable;
  const double scale = L.weight_scale == 0.0 ? 1.0 : L.weight_scale;
  // The nested form holds no equation, reports no partial effects and has no variance list
  // (DropNestedLogitRequests has said so).
  int hold_pos = 0, hold_end = 0;
  if (!nested) FindSubcommand("HOL", hold_pos, hold_end);
  int mar_pos = 0, mar_end = 0;
  if (!nested) FindSubcommand("MAR", mar_pos, mar_end);
  const bool marginal = mar_pos != 0;
  // ;Load holds the ;Start= values of the plain logit without estimating; the Scobit and
  // arctangent forms estimate from them.
  const bool load = FindShortSubcommand("LOA") && kind == kPlainLogit && !nested;
  // ;Het with a variance list (ONE left out of it); without one the plain logit.
  std::vector<int> vlist;
  int het_pos = 0, het_end = 0;
  if (!nested) FindSubcommand("HET", het_pos, het_end);
  if (het_pos != 0 && gme == 0 && !ReadVarianceList(vlist)) return false;
  if (gme > 0) het_pos = 0;
  std::erase(vlist, 1);
  const int Hn = het_pos != 0 ? static_cast<int>(vlist.size()) : 0;
  // The Hosmer-Lemeshow groups and the odds ratios belong to the plain logit: the Burr,
  // arctangent and heteroscedastic forms drop them (ReportLogitModel).
  // SEQL (or ;Model=S): the sequential logit, on unweighted individual data; the requests
  // that have no stage for it answer 890.
  const bool sequential = kind == kPlainLogit && S.form(2) == 2;
  if (sequential && !panel) {
    for (const char* key : {"HET", "HOL", "LOA", "ODD", "SUM", "KEE", "RES", "LIS", "HOS", "ROC",
                            "ROB", "CLU", "CHO", "CKR", "MAT"}) {
      int pos = 0, end = 0;
      FindSubcommand(key, pos, end);
      if (pos != 0) {
        NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " (sequential form)");
        return false;
      }
    }
    if (wv > 1 || ChoiceOptions.roc != 0 || ChoiceOptions.hosmer_lemeshow != 0 ||
        ClusterSampleSpecRecord::cluster() != 0) {
      NotAvailable("Wts, ROC, Hosmer or Cluster (sequential form)");
      return false;
    }
  }
  cmd.nested = nested;
  cmd.sequential = sequential && !panel && gme == 0;
  cmd.gme = gme;
  cmd.kind = kind;
  cmd.panel = panel;
  cmd.nlhs = nlhs;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.has_one = has_one;
  cmd.robust = robust;
  cmd.choice_based = choice_based;
  cmd.clustered = clustered;
  cmd.wv = wv;
  cmd.scale = scale;
  cmd.hold_pos = hold_pos;
  cmd.marginal = marginal;
  cmd.load = load;
  cmd.vlist = std::move(vlist);
  cmd.Hn = Hn;
  return true;
}

// The data pass into the sample record and the outcome coding it finds. False after a reported
// error.
bool PassOverLogitSample(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  const int kind = cmd.kind;
  const int nlhs = cmd.nlhs;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool robust = cmd.robust;
  const bool choice_based = cmd.choice_based;
  const bool clustered = cmd.clustered;
  const int wv = cmd.wv;
  const double scale = cmd.scale;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  LogitSampleRecord& s = cmd.s;

  // The outcome coding. One dependent variable: y in [0, 25]; a non-integer above 0.999 (not
  // within 0.001 of an integer) is refused as well, since its outcome would be ambiguous.
  // Several: the J shares of each observation, none negative or missing.
  s.K = K;
  s.shares = nlhs > 1;
  s.outer = (robust || choice_based) && !clustered;
  s.form = Hn > 0 ? static_cast<int>(kHetLogitForm) : kind;
  s.H = Hn;
  cmd.count = DataAreaShape.SampleCount;
  const int count = cmd.count;
  s.y.reserve(Z(std::max(count, 0)));
  s.w.reserve(Z(std::max(count, 0)));
  s.x.reserve(Z(std::max(count, 0)) * Z(K));
  if (s.shares) s.Y.reserve(Z(std::max(count, 0)) * Z(nlhs));
  Vec& means = cmd.means;
  means.assign(Z(K + Hn + 4), 0.0);
  bool bad = false;
  bool& proportions = cmd.proportions;
  proportions = s.shares;
  double largest = 0.0, smallest = kLargestOutcome + 1.0;
  // The values read: y, the shares, the weight, the regressors, the variance list.
  std::vector<int> list{y};
  const int at_shares = static_cast<int>(list.size());
  if (s.shares)
    for (int j = 1; j <= nlhs; ++j) list.push_back(L.Entry(j));
  const int at_weight = static_cast<int>(list.size());
  if (wv > 1) list.push_back(wv);
  const int at_reg = static_cast<int>(list.size());
  for (int k = 1; k <= K; ++k) list.push_back(reg[Z(k)]);
  const int at_var = static_cast<int>(list.size());
  for (int j = 1; j <= Hn; ++j) list.push_back(vlist[Z(j - 1)]);
  if (!s.shares && PlainColumns(list)) {
    // Plain columns of one outcome: the values copied in blocks on the pool, then checked and
    // their means summed in row order.
    const std::vector<int> rows = SampleRows(count);
    const auto N = rows.size();
    s.y.resize(N);
    s.w.resize(N);
    s.x.resize(N * Z(K));
    s.v.resize(N * Z(Hn));
    FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
      const auto o = Z(i);
      s.y[o] = X[0];
      s.w[o] = (wv > 1 ? X[at_weight] : 1.0) * scale;
      for (int k = 1; k <= K; ++k) s.x[o * Z(K) + Z(k - 1)] = X[at_reg + k - 1];
      for (int j = 1; j <= Hn; ++j) s.v[o * Z(Hn) + Z(j - 1)] = X[at_var + j - 1];
    });
    for (std::size_t o = 0; o < N && !bad; ++o) {
      const double v = s.y[o];
      const bool off_integer = std::fabs(v - std::round(v)) > kProportionLow;
      if (!(v >= 0.0 && v <= kLargestOutcome) || (v > kProportionHigh && off_integer)) bad = true;
      if (v > kProportionLow && v < kProportionHigh) proportions = true;
      largest = std::max(largest, std::floor(v));
      smallest = std::min(smallest, std::floor(v));
      for (int k = 1; k <= K; ++k) means[Z(k)] += s.x[o * Z(K) + Z(k - 1)];
      for (int j = 1; j <= Hn; ++j) means[Z(K + j)] += s.v[o * Z(Hn) + Z(j - 1)] * s.w[o];
    }
  } else {
    WalkSampleValues(list, count, [&](int, int, const double* X) {
      const double v = X[0];
      if (s.shares) {
        for (int j = 1; j <= nlhs; ++j) {
          const double share = X[at_shares + j - 1];
          if (!(share >= 0.0 && share <= 1.0)) bad = true;
          s.Y.push_back(share);
        }
      } else {
        const bool off_integer = std::fabs(v - std::round(v)) > kProportionLow;
        if (!(v >= 0.0 && v <= kLargestOutcome) || (v > kProportionHigh && off_integer)) bad = true;
        if (v > kProportionLow && v < kProportionHigh) proportions = true;
        largest = std::max(largest, std::floor(v));
        smallest = std::min(smallest, std::floor(v));
      }
      if (bad) return false;
      s.y.push_back(v);
      s.w.push_back((wv > 1 ? X[at_weight] : 1.0) * scale);
      for (int k = 1; k <= K; ++k) {
        const double x = X[at_reg + k - 1];
        s.x.push_back(x);
        means[Z(k)] += x;
      }
      for (int j = 1; j <= Hn; ++j) {
        const double x = X[at_var + j - 1];
        s.v.push_back(x);
        means[Z(K + j)] += x * s.w.back();
      }
      return true;
    });
  }
  // A proportion beside outcomes above 1 names no model.
  if (bad || (proportions && !s.shares && largest > 1.0)) {
    ReportError(88, err);
    return false;
  }
  const int J = s.shares ? nlhs : std::max(2, 1 + static_cast<int>(largest));
  if (!proportions && smallest > 0.0) {
    ReportErrorText(kLogitDataError, "Individual data for logit models must be coded 0,1,...", err);
    return false;
  }
  cmd.J = J;
  return true;
}

// The forms checked against the outcomes, the parameter count, the outcome shares with LogL(0)
// and the means. False after a reported error.
bool CountLogitOutcomes(LogitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const int kind = cmd.kind;
  const bool panel = cmd.panel;
  const int nlhs = cmd.nlhs;
  const int K = cmd.K;
  const bool load = cmd.load;
  const int Hn = cmd.Hn;
  LogitSampleRecord& s = cmd.s;
  Vec& means = cmd.means;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  s.J = J;
  const int Lb = J - 1;
  // The single-index forms: binary outcomes on individual data (heteroscedastic), no panel.
  if (kind != kPlainLogit) {
    const char* why = nlhs > 1 || J != 2 ? "Burr & Arctan model are only for binary choices."
                      : Hn > 0           ? "Heterosced. is not available for Burr & Arctan models"
                                         : nullptr;
    if (why != nullptr) {
      ReportErrorText(kLogitFormError, why, err);
      return false;
    }
  } else if (Hn > 0) {
    const char* why = nlhs > 1 || J != 2 ? "Heteroscedasticity model is only for binary outcomes."
                      : panel            ? "Heteroscedasticity model may not use panel data."
                      : load             ? "Selection model may not be based on het. logit."
                      : proportions      ? "Heteroscedasticity model is only for individual data."
                                         : nullptr;
    if (why != nullptr) {
      ReportErrorText(kLogitHetError, why, err);
      return false;
    }
  }
  if (panel) {
    NotAvailable("Pds");
    return false;
  }
  if (cmd.sequential && proportions) {
    NotAvailable("SEQL with proportions data");
    return false;
  }
  // ;Match= is served for binary outcomes on individual data; elsewhere it is dropped.
  if (J != 2 || proportions) S.Word(kMatchPosition) = 0;
  const int n = s.form == kScobitForm ? K + 1 : s.form == kHetLogitForm ? K + Hn : K * Lb;
  if (n > kLogitParameterLimit) {
    ReportErrorText(kLogitWorkspaceError,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {n, kLogitParameterLimit}),
                    err);
    return false;
  }
  s.N = static_cast<int>(s.y.size());
  const double N = s.N;

  // The outcome frequencies as shares of the weighted sample: a cell without observations is
  // refused.
  Vec p(Z(J), 0.0);
  double sum_w = 0.0;
  {
    ObservationWork t(J);
    for (int o = 0; o < s.N; ++o) {
      const double w = s.w[Z(o)];
      sum_w += w;
      if (s.shares) {
        for (int j = 0; j < J; ++j) p[Z(j)] += w * s.Y[Z(o) * Z(J) + Z(j)];
      } else if (J == 2 && proportions) {
        p[1] += w * s.y[Z(o)];
        p[0] += w * (1.0 - s.y[Z(o)]);
      } else {
        p[Z(static_cast<int>(std::round(s.y[Z(o)])))] += w;
      }
    }
  }
  double total_share = 0.0;
  for (double& v : p) {
    v = sum_w > 0.0 ? v / sum_w : 0.0;
    total_share += v;
  }
  double logl0 = 0.0;
  for (double& v : p) {
    if (!(N * v > 0.0001)) {
      ReportError(101, err);
      return false;
    }
    v /= total_share;
    logl0 += N * v * std::log(v);
  }
  for (int k = 1; k <= K; ++k) means[Z(k)] /= N;
  for (int j = 1; j <= Hn; ++j) means[Z(K + j)] /= N;
  if (cmd.gme > 0)
    s.gme_support =
        GmeSupportValues(cmd.gme, ChoiceOptions.scale != 0 ? 1.0 / N : 1.0 / std::sqrt(N));
  s.active = true;
  cmd.Lb = Lb;
  cmd.n = n;
  cmd.N = N;
  cmd.p = std::move(p);
  cmd.logl0 = logl0;
  return true;
}

// The outcome names, ;Labels=list, and a new ;Hold's reset of the held equation.
void NameLogitOutcomes(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  const int kind = cmd.kind;
  const int y = cmd.y;
  const int hold_pos = cmd.hold_pos;
  const LogitSampleRecord& s = cmd.s;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;

  // The outcome names.
  EngineName lhs;
  GetVariableName(y, lhs);
  std::vector<std::string> outcome(Z(J));
  for (int j = 0; j < J; ++j) {
    if (s.shares) {
      EngineName v;
      GetVariableName(L.Entry(j + 1), v);
      outcome[Z(j)] = v.str();
    } else if (proportions) {
      outcome[Z(j)] = j == 0 ? WithoutBlanks("1-" + lhs.str().substr(0, 6)) : lhs.str();
    } else {
      outcome[Z(j)] =
          WithoutBlanks(recio::FormatLine("(A5,'=',I2.2)", {std::string(lhs.padded()), j}));
    }
  }

  // ;Labels=list names the first outcomes in its order.
  if (std::string_view text; FindSubcommandValue("LAB", text) && !text.empty()) {
    int pos = 0;
    FindSubcommandValue("LAB", text, &pos);
    DynamicTable<EngineName> names(Z(J + 1), EngineName());
    int listed = -J;
    ReadNameList(pos, names, listed);
    for (int j = 1; j <= std::min(listed, J); ++j) outcome[Z(j - 1)] = names[Z(j)].str();
  }

  // A new ;Hold replaces the held equation once the data are accepted.
  if (hold_pos != 0 && kind == kPlainLogit && !proportions)
    HeldSelectionEquation = HeldSelectionEquationRecord{};
  cmd.lhs = lhs;
  cmd.outcome = std::move(outcome);
}

// The least-squares stage and the start values, then the user's start values and
// restrictions. False after a reported error.
bool StartLogitParameters(LogitCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const int kind = cmd.kind;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool has_one = cmd.has_one;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int Lb = cmd.Lb;
  const int n = cmd.n;
  const Vec& p = cmd.p;
  const EngineName& lhs = cmd.lhs;
  std::vector<std::string>& outcome = cmd.outcome;

  // The least-squares stage: the regression of each outcome's indicator (or share, or of
  // logit(p)) on the regressors; with ;OLS its box and table come first.
  Vec ls_b, ls_V;
  {
    LogitLeastSquaresInput in;
    in.K = K;
    in.J = J;
    in.N = s.N;
    in.x = s.x.data();
    in.y = s.y.data();
    in.Y = s.shares ? s.Y.data() : nullptr;
    in.w = s.w.data();
    in.proportions = proportions;
    if (!FitLogitLeastSquares(in, ls_b, ls_V)) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    if (S.Word(kOlsSwitch) != 0) {
      LogitLeastSquaresDisplay d;
      d.title = Lb > 1 && cmd.sequential ? "Sequential Multinomial Logit Model"
                : Lb > 1                 ? "Multinomial logit model"
                : kind != kPlainLogit    ? "LS values to start Burr or Arctan estimator"
                : proportions            ? "Binary Logit for Fractional Response"
                                         : "Binary Logit Model for Binary Choice";
      d.dependent = proportions ? std::string("Prprtns") : lhs.str();
      d.outcome = &outcome;
      d.list = reg.data();
      d.means = means.data();
      PrintLogitLeastSquares(in, d, ls_b, ls_V);
    }
  }

  // Start values: with a constant term (and no variance list) the constants at the log odds
  // of each outcome against outcome 0 and the slopes at 0; otherwise the least-squares values.
  cmd.big = Z((n + 3) * (n + 3) + 1);
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  b.assign(big, 0.0);
  cmd.V.assign(big, 0.0);
  if (!has_one || Hn > 0)
    for (int e = 1; e <= K * Lb; ++e) b[Z(e)] = ls_b[Z(e)];
  if (has_one && Hn == 0)
    for (int j = 1; j <= Lb; ++j)
      for (int k = 1; k <= K; ++k)
        if (reg[Z(k)] == 1)
          b[Z((j - 1) * K + k)] = s.form == kArctangentForm
                                      ? std::log(std::tan(std::numbers::pi / 2.0 * p[1]))
                                      : std::log(p[Z(j)] / p[0]);
  // The Scobit shape starts at 1 (the logit); so do the inclusive-value parameters of the
  // nested form (its start is the multinomial logit).
  if (s.form == kScobitForm) b[Z(n)] = 1.0;
  for (int c = 1; c <= s.branches; ++c) b[Z(K * Lb + c)] = 1.0;
  // ;Start=list replaces these start values; ;Rst= fixes or equates parameters and ;Cml:
  // restricts them linearly: the optimiser sees the nfree free ones.
  int& nfree = cmd.nfree;
  nfree = n;
  {
    Vec bfree(big, 0.0);
    int status_start = 0;
    ParseRestrictionList(b.data(), n, bfree.data(), nfree, status_start);
    if (status_start != 0) return false;
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  cmd.restricted = Restricted(nfree, n);
  return true;
}

// The fit, the covariance at the estimates, the separation check, the fit statistics and
// ;CKR=name. False when the fit fails.
bool FitLogitModel(LogitCommand& cmd) {
  const std::vector<int>& reg = cmd.reg;
  LogitSampleRecord& s = cmd.s;
  const bool proportions = cmd.proportions;
  const int n = cmd.n;
  const Vec& p = cmd.p;
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  Vec& V = cmd.V;
  const int nfree = cmd.nfree;
  const bool restricted = cmd.restricted;
  if (cmd.sequential) {
    SequentialLogitFit fit;
    if (!FitSequentialLogit(s, nfree, b, fit)) return false;
    std::copy(fit.b.begin(), fit.b.end(), b.begin());
    V.assign(big, 0.0);
    std::copy(fit.V.begin(), fit.V.end(), V.begin());
    cmd.logl = fit.logl;
    cmd.singular = fit.singular;
    return true;
  }
  double F = 0.0;
  int status = 0;
  {
    // The Scobit and arctangent forms by BFGS, the heteroscedastic one by DFP: their start
    // values are no place for Newton steps. ;Alg= chooses for every form.
    const bool given = FindShortSubcommand("ALG");
    const int method = given                     ? OptimizerSettings.method
                       : s.branches > 0          ? kMethodBfgs
                       : s.form == kPlainLogit   ? OptimizerSettings.method
                       : s.form == kHetLogitForm ? kMethodDfp
                                                 : kMethodBfgs;
    const RestoreOnExit kept(OptimizerSettings.method, method);
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = OptimizerStart(b, nfree), .code = kLogitFamilyCriterionCode, .data = s});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return false;

  // The covariance: the inverse of the exact Hessian at the estimates; with ;Robust and
  // ;Choice based, V (sum of w s s') V.
  int& singular = cmd.singular;
  if (!CovarianceAtTheEstimates(
          [&s](Vec1<const double> at, CriterionOutput& out) {
            ComputeLogitFamilyCriterion({.curvature = true}, at, out, s);
          },
          nfree, n, big, restricted, s.outer ? &s.outer_products : nullptr, b, V, F, singular))
    return false;
  cmd.logl = -F;
  // Separated outcomes on individual data: a warning, the results kept.
  // (Both read the multinomial logit's probabilities: not the nested form's.)
  if (!proportions && s.branches == 0)
    CheckLogitSeparation(s, reg, b, V, n, restricted, singular != 0);
  if (s.form == kPlainLogit && s.branches == 0) FormFitStatistics(s, b.data(), p, !proportions);
  // ;CKR=name: a covariance of the user's in place of the estimated one, and LMSTAT with it.
  if (ReplaceCovarianceFromUserMatrix(n, V)) {
    Vec gl(Z(n + 4), 0.0);
    double Fl = 0.0;
    if (FullCriterion(s, n, b.data(), Fl, gl.data(), nullptr, false) == 0)
      StoreLmStatistic(gl.data(), V.data(), n);
  }
  return true;
}

// GME: the constants-only model with the same entropy terms, before the main fit; its fit
// statistics are the box's MC column. False when it cannot be fitted (its three lines written).
bool FitGmeConstants(LogitCommand& cmd) {
  const LogitSampleRecord& s = cmd.s;
  const int L = cmd.Lb;
  LogitSampleRecord c;
  c.active = true;
  c.K = 1;
  c.J = s.J;
  c.N = s.N;
  c.shares = s.shares;
  c.y.assign(s.y.begin(), s.y.end());
  c.Y.assign(s.Y.begin(), s.Y.end());
  c.w.assign(s.w.begin(), s.w.end());
  c.x.assign(Z(s.N), 1.0);
  c.gme_support = s.gme_support;
  const std::size_t big = Z((L + 3) * (L + 3) + 1);
  Vec b(big, 0.0);
  for (int j = 1; j <= L; ++j) b[Z(j)] = std::log(cmd.p[Z(j)] / cmd.p[0]);
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, L), .code = kLogitFamilyCriterionCode, .data = c});
  outcome.CopyEstimatesTo(b);
  status = outcome.status;
  if (status != 0) {
    WriteOutputLine("It was not posssible to fit the constants only model.");
    WriteOutputLine("No other model will be estimable, so estimation must");
    WriteOutputLine("be halted at this point.");
    return false;
  }
  FormFitStatistics(c, b.data(), cmd.p, !cmd.proportions);
  cmd.gme_constants = LogitFitStatistics.A;
  return true;
}

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepLogitObservationTerms(const LogitCommand& cmd) {
  const bool clustered = cmd.clustered;
  const LogitSampleRecord& s = cmd.s;
  const int count = cmd.count;
  const int J = cmd.J;
  const int n = cmd.n;
  const Vec& b = cmd.b;

  // At the estimates: LOGL_OBS (when the pre-scan made it) and the cluster sums of the
  // weighted scores for the coefficient table.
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
      ObservationWork t(J);
      for (int o = first; o < last; ++o) {
        ok[Z(o)] = s.form == kPlainLogit
                       ? ObservationTerms(s, b.data(), o, ell[Z(o)], G.data(), nullptr, 0.0, t)
                       : SingleIndexTerms(s, b.data(), o, ell[Z(o)], G.data());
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

// LOGL_OBS of the sequential logit: each observation's ln P of its outcome at the estimates.
void KeepSequentialObservationTerms(const LogitCommand& cmd) {
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const LogitSampleRecord& s = cmd.s;
  const int K = s.K;
  const int L = s.J - 1;
  Vec P(Z(L + 1), 0.0);
  StoreObservationTerms(cmd.count, logl_obs, false, cmd.n, [&](int k, ObservationTermsOut& out) {
    const int o = k - 1;
    if (o >= s.N) return false;
    SequentialLogitProbabilities(K, L, s.x.data() + Z(o) * Z(K), cmd.b.data(), P.data());
    const int y = std::clamp(static_cast<int>(std::lround(s.y[Z(o)])), 0, L);
    out.logl = P[Z(y)] > 0.0 ? std::log(P[Z(y)]) : MissingValueCode;
    out.store = P[Z(y)] > 0.0;
    return true;
  });
}

// ;2Step=NAME on a binary or multinomial logit: each observation's score (d_j - P_j) x of
// every outcome's block and the derivative sum_j (d_j - P_j) b_j(NAME) of its log likelihood
// with respect to the generated regressor, at the estimates, into the two-step sums.
void AccumulateLogitFirstStepScores(const LogitCommand& cmd) {
  if (!FirstStepCorrectionOn()) return;
  const LogitSampleRecord& s = cmd.s;
  const int K = s.K;
  const int J = s.J;
  const int n = K * (J - 1);
  const int pos = GeneratedRegressorPosition();
  const double* b = cmd.b.data();
  Vec G(Z(n + 1), 0.0);
  ObservationWork t(J);
  WalkSample(std::min(cmd.count, s.N), [&](int k) {
    const int o = k - 1;
    double ell = 0.0;
    if (!ObservationTerms(s, b, o, ell, G.data(), nullptr, 0.0, t)) return;
    double total = 0.0;
    for (int j = 0; j < J; ++j) total += t.Y[Z(j)];
    double dz = 0.0;
    for (int j = 1; j < J; ++j) dz += (t.Y[Z(j)] - total * t.P[Z(j)]) * b[(j - 1) * K + pos];
    AccumulateFirstStepScores(G.data(), dz, s.w[Z(o)], n);
  });
}

// The results box, with the Hosmer-Lemeshow statistic.
void ReportLogitModel(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool robust = cmd.robust;
  const bool choice_based = cmd.choice_based;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int Lb = cmd.Lb;
  const double logl0 = cmd.logl0;
  const EngineName& lhs = cmd.lhs;
  const Vec& b = cmd.b;
  const int nfree = cmd.nfree;
  const double logl = cmd.logl;

  // The results box.
  cmd.binary = J == 2;
  const bool binary = cmd.binary;
  cmd.odds = binary && L.group_word == 1 && !cmd.nested && s.form == kPlainLogit;
  const char* title = !binary && cmd.sequential   ? "Sequential Multinomial Logit Model"
                      : !binary                   ? "Multinomial Logit Model"
                      : s.form == kScobitForm     ? "Scobit Model for Binary Choice"
                      : s.form == kArctangentForm ? "ArcTangent Model for Binary Choice"
                      : proportions               ? "Binary Logit Model for Proportions Data"
                                                  : "Binary Logit Model for Binary Choice";
  if (cmd.gme > 0) title = "Generalized Maximum Entropy (Logit)";
  if (s.branches > 0) title = "Nested Multinomial Logit Model";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(nfree, s.form == kScobitForm ? 0 : std::max(nfree - Lb - Hn, 0), logl0,
                          logl, lhs);
  if (cmd.gme > 0) {
    AddResultsBoxLine(recio::FormatLine("('Number of support points = ',I12)", {cmd.gme}));
    AddResultsBoxLine(ChoiceOptions.scale != 0 ? "Weights in support scaled to 1/N"
                                               : "Weights in support scaled to 1/sqr(N)");
  }
  if (robust)
    AddResultsBoxLine("Robust VC matrix <H>G<H> used for estimates");
  else if (choice_based)
    AddResultsBoxLine("Corrected for Choice Based Sampling");
  if (Hn > 0) AddResultsBoxLine("Heteroscedastic Logit Model for Binary Data");
  if (binary && s.form == kPlainLogit && ChoiceOptions.hosmer_lemeshow != 0 &&
      s.N <= kHosmerSampleLimit && !proportions) {
    double chi = 0.0, pv = 1.0;
    int df = 0;
    ComputeHosmerLemeshowStatistic(y, reg.data(), K, b.data(), kHosmerLogistic, chi, pv, df);
    if (df > 0) {
      AddResultsBoxLine(recio::FormatLine("('Hosmer-Lemeshow chi-squared = ',F9.5)", {chi}));
      AddResultsBoxLine(recio::FormatLine("('P-value=',F8.5,' with deg.fr. = ',I7)", {pv, df}));
    }
  }
}

// The coefficient table's codes, blocks and means, the estimates (as odds ratios with ;Odds)
// and the table entry.
void LabelLogitParameters(const LogitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const int Lb = cmd.Lb;
  const int n = cmd.n;
  const double logl0 = cmd.logl0;
  const std::vector<std::string>& outcome = cmd.outcome;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const double logl = cmd.logl;
  const bool binary = cmd.binary;
  const bool odds = cmd.odds;

  // The coefficient table: block j of the multinomial model under the title of its outcome;
  // with ;Odds exp(b) and exp(b_k) exp(b_l) V_kl, B keeping b.
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(n + 2), 0);
  for (int j = 1; j <= Lb; ++j)
    for (int k = 1; k <= K; ++k) codes[Z((j - 1) * K + k)] = reg[Z(k)];
  // (The nested form's inclusive values take title 10: its outcomes' titles stop at 9.)
  const int titled = s.branches > 0 ? kLogitBlockTitles - 1 : kLogitBlockTitles;
  if (!binary)
    for (int j = 1; j <= std::min(Lb, titled); ++j)
      r.blocks.push_back({(j - 1) * K + 1, j,
                          cmd.sequential
                              ? recio::FormatLine("('Transition from ',A8,' to ',A8,' etc')",
                                                  {EngineName(outcome[Z(j - 1)]).padded(),
                                                   EngineName(outcome[Z(j)]).padded()})
                              : "Characteristics in numerator of Prob[" + outcome[Z(j)] + "]"});
  Vec& means_n = r.aux;
  means_n.assign(Z(n + 4), 0.0);
  for (int e = 1; e <= K * Lb; ++e) means_n[Z(e)] = means[Z((e - 1) % K + 1)];
  // The shape of the Scobit, the variance coefficients of the heteroscedastic model.
  if (s.form == kScobitForm) {
    r.label_slots.push_back({kShapeLabelSlot, "Gamma"});
    r.blocks.push_back({n, 2, "Shape parameter for Burr distribution"});
    codes[Z(n)] = kShapeLabelSlot;
  }
  for (int j = 1; j <= Hn; ++j) {
    codes[Z(K + j)] = vlist[Z(j - 1)];
    means_n[Z(K + j)] = means[Z(K + j)];
  }
  if (Hn > 0) r.blocks.push_back({K + 1, 2, "Disturbance Variance Terms"});
  // The nested form's inclusive-value parameters, named by their branches.
  for (int c = 1; c <= s.branches; ++c) {
    const int slot = kShapeLabelSlot + c - 1;
    r.label_slots.push_back({slot, cmd.branch_label[Z(c - 1)]});
    codes[Z(K * Lb + c)] = slot;
  }
  if (s.branches > 0)
    r.blocks.push_back(
        {K * Lb + 1, kLogitBlockTitles, "Inclusive Values for Nesting of Alternatives"});
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V = V;
  r.stored.b = b;
  if (odds) {
    for (int k = 1; k <= n; ++k) r.b[Z(k)] = std::exp(b[Z(k)]);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) r.V[Z((i - 1) * n + j)] *= r.b[Z(i)] * r.b[Z(j)];
    r.odds_ratios = true;
    // B and VARB keep b and its covariance; without ;Odds VARB is V as the table used it,
    // after any cluster correction.
    r.stored.V = V;
  }

  // ;Table=name: the model in the results store.
  r.table_entry.label = s.form == kScobitForm       ? "Scobit  "
                        : s.form == kArctangentForm ? "ArcTngnt"
                                                    : "MultLogt";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
}

// The set-up of PARTIALS and SIMULATE, the stored results and the parameters' names.
void StoreLogitResults(LogitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const int J = cmd.J;
  const int Lb = cmd.Lb;
  const int n = cmd.n;
  const double N = cmd.N;
  const Vec& b = cmd.b;
  const int singular = cmd.singular;
  const double logl = cmd.logl;
  const bool binary = cmd.binary;

  // The set-up that PARTIALS and SIMULATE read: 5 the binary logit, 51 heteroscedastic, 6 the
  // multinomial logit, 9 the arctangent and 10 the Scobit model; the binary models also name
  // their outcome.
  if (n <= kLogitStoredParameterLimit && s.branches == 0) {
    PartialsSetup& p = r.partials;
    // A code per parameter (the regressors of each block, the variance variables), then 0.
    p.list = reg;
    for (int j = 2; j <= Lb; ++j) p.list.insert(p.list.end(), reg.begin() + 1, reg.end());
    p.list.insert(p.list.end(), vlist.begin(), vlist.end());
    p.list.resize(Z(n + 2), 0);
    const FittedFunction fitted = !binary && cmd.sequential   ? FittedFunction::kSequentialLogit
                                  : !binary                   ? FittedFunction::kMultinomialLogit
                                  : s.form == kScobitForm     ? FittedFunction::kBurr
                                  : s.form == kArctangentForm ? FittedFunction::kArctangent
                                  : s.form == kHetLogitForm ? FittedFunction::kHeteroscedasticLogit
                                                            : FittedFunction::kLogit;
    p.type = FittedFunctionCode(fitted);
    p.b = b;
    p.V = r.stored.V;
    const bool blocks =
        fitted == FittedFunction::kMultinomialLogit || fitted == FittedFunction::kSequentialLogit;
    p.m1 = blocks ? K : n;
    p.m2 = blocks ? Lb : n;
  }

  // The stored results.
  for (int slot : {kScalarSsqrd, kScalarRsqrd, kScalarS, kScalarSumsqdev, kScalarDegfrdm, kScalarSy,
                   kScalarYbar, kScalarKreg, kScalarNreg, kScalarLogl, kScalarLmda, kScalarTheta})
    r.scalars.push_back({slot, 0.0});
  r.scalars.push_back({kScalarNreg, N});
  r.scalars.push_back({kScalarKreg, static_cast<double>(K)});
  r.scalars.push_back({kScalarLogl, logl});
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  cmd.stored = n <= kLogitStoredParameterLimit;
  const bool stored = cmd.stored;
  r.stored.store = stored;
  if (stored) {
    // B_LOGIT: K zeros for outcome 0, then the coefficient blocks of outcomes 1..J-1.
    r.stored.third.assign(Z(J * K + 1), 0.0);
    for (int e = 1; e <= K * Lb; ++e) r.stored.third[Z(K + e)] = b[Z(e)];
    r.stored.third_name = "B_LOGIT";
    std::vector<EngineName>& labels = r.labels.names;
    labels.assign(Z(n + 1), EngineName());
    // One variable per parameter: the regressors of each block, then the variance variables
    // or the shape's label slot.
    std::vector<int>& label_list = r.labels.list;
    label_list = reg;
    for (int j = 2; j <= Lb; ++j) label_list.insert(label_list.end(), reg.begin() + 1, reg.end());
    label_list.insert(label_list.end(), vlist.begin(), vlist.end());
    if (s.form == kScobitForm) {
      label_list.push_back(kShapeLabelSlot);
      r.scalars.push_back({kScalarLmda, b[Z(n)], "GAMMA"});
    }
    for (int c = 1; c <= s.branches; ++c) {
      label_list.push_back(kShapeLabelSlot + c - 1);
      labels[Z(K * Lb + c)] = EngineName(cmd.branch_label[Z(c - 1)]);
    }
    if (binary) {
      r.labels.prefixed.push_back({1, K, "B", "", 1});
      for (int j = 1; j <= Hn; ++j) {
        EngineName v;
        GetVariableName(vlist[Z(j - 1)], v);
        labels[Z(K + j)] = EngineName("C_" + v.str().substr(0, 6));
      }
      if (s.form == kScobitForm) labels[Z(n)] = EngineName("Gamma");
    } else {
      for (int j = 1; j <= Lb; ++j)
        for (int k = 1; k <= K; ++k)
          labels[Z((j - 1) * K + k)] = EngineName(recio::FormatLine("('B',I2,'_',I2,2X)", {j, k}));
    }
  }
}

// After the coefficient table: VARB as the table used it, the binary model's outcome for
// PARTIALS, and the partial effects.
void ReportLogitEffects(LogitCommand& cmd, const EstimationResult& r) {
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool marginal = cmd.marginal;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int n = cmd.n;
  const EngineName& lhs = cmd.lhs;
  const std::vector<std::string>& outcome = cmd.outcome;
  const Vec& b = cmd.b;
  Vec& V = cmd.V;
  const bool binary = cmd.binary;
  const bool odds = cmd.odds;
  // V as the table used it, after any cluster correction.
  if (!odds)
    for (int e = 1; e <= n * n; ++e) V[Z(e)] = r.V[Z(e)];
  if (binary) {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = y;
    PartialsModelSetup.y2 = 0;
  }

  // The partial effects.
  if (marginal) {
    MultinomialEffectsInput in;
    in.J = J;
    in.K = K;
    in.list = reg.data();
    in.b = b.data();
    in.V = V.data();
    in.means = means.data();
    in.outcome = &outcome;
    in.dependent = lhs.str();
    in.proportions = proportions;
    in.rows = s.x.data();
    in.N = s.N;
    in.n = n;
    in.H = Hn;
    std::vector<int> variance(Z(Hn + 1), 0);
    for (int j = 1; j <= Hn; ++j) variance[Z(j)] = vlist[Z(j - 1)];
    in.variance = variance.data();
    in.sequential = cmd.sequential;
    if (s.form != kPlainLogit)
      ReportSingleIndexEffects(in, s.form == kScobitForm       ? kScobitEffects
                                   : s.form == kArctangentForm ? kArctangentEffects
                                                               : kHeteroscedasticEffects);
    else if (binary)
      ReportBinaryLogitEffects(in);
    else
      ReportMultinomialLogitEffects(in);
  }
}

// The fit measures and prediction tables, ;Keep, ;Res, ;List and ;Prob, and ;Match=name.
void KeepLogitPredictions(const LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int n = cmd.n;
  const EngineName& lhs = cmd.lhs;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const bool binary = cmd.binary;

  // The regressors, then the variance variables.
  std::vector<int> both(reg);
  both.insert(both.end(), vlist.begin(), vlist.end());

  // The fit measures and prediction tables on individual data.
  if (S.Word(kSumSwitch) != 0 && !proportions) {
    if (binary) {
      ComputeBinaryChoiceFitMeasures(y, 0, both.data(), b.data(), K, both.data() + K, b.data() + K,
                                     Hn, kLogitFamily);
      BinaryPredictionControls c;
      c.outcome = y;
      c.K = K;
      c.H = Hn;
      c.link = 0;
      c.threshold = ChoiceOptions.limit;
      ReportBinaryPredictions(b.data(), both.data(), kBinaryLogitPredictions, c);
    } else {
      ReportMultinomialLogitFrequencies(J, y, K, reg.data(), b.data());
    }
  }

  // ;Keep, ;Res, ;List (and ;Prob on a binary model) through the shared predictions: the
  // binary logit (kind 15; the fitted value is the probability for proportions data, else
  // the predicted outcome), the multinomial logit (kind 16, the most probable outcome).
  std::string_view prob_name;
  const bool prob = FindSubcommandValue("PROB", prob_name);
  if (n <= kLogitStoredParameterLimit && !s.shares) {
    // The heteroscedastic model divides the index by exp(c'v) over the variance list.
    const RestoreOnExit scaled(PredictionModelWords.second_form_switch, Hn > 0 ? 1 : 0);
    const RestoreOnExit variances(PredictionModelWords.variance_count, Hn);
    const RestoreOnExit y_word(L.lhs_count, y);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, binary ? static_cast<int>(kPredictBinaryLogit)
                                                             : kPredictMultinomialLogit);
    const RestoreOnExit a_word(L.first_variable, binary ? 0 : J);
    const RestoreOnExit g_word(L.group_word, proportions ? 1 : 0);
    // ;Prob of three or more outcomes makes the probability variables below instead.
    // A binary model's ;Prob without a name makes the probability variables below.
    const RestoreOnExit prob_slot(KeepSlot(3), binary && !prob_name.empty() ? KeepSlot(3) : 0);
    // The predictions just below read the ;Limit rule's threshold as p5.
    PredictionParameters[5] = ChoiceOptions.limit;
    ComputePredictionsAndResiduals(both.data(), b.data(), V.data());
  }

  // ;Match=name on binary outcomes: the variable is found or created (missing in every row)
  // and handed to the match step.
  if (binary && !proportions) {
    int position = S.Word(kMatchPosition);
    int match_error = 0;
    FindOrCreateResultVariable(position, match_error);
    if (position != 0) ComputeMatchVariable(y, reg.data(), K, b.data(), kHosmerLogistic, position);
  }

  // ;Prob on a model of three or more outcomes, or without a name on a binary one: the
  // probability variables of the outcomes and their namelist.
  if (n <= kLogitStoredParameterLimit && prob && (!binary || prob_name.empty())) {
    std::string prefix(prob_name.substr(0, 4));
    if (prefix.empty()) prefix = std::string(lhs.padded()).substr(0, 4);
    const int binary_form = cmd.sequential && !binary   ? kSequentialProbabilities
                            : s.form == kScobitForm     ? kScobitEffects
                            : s.form == kArctangentForm ? kArctangentEffects
                            : s.form == kHetLogitForm   ? kHeteroscedasticEffects
                                                        : 0;
    MakeLogitProbabilityVariables(prefix, J, K, both.data(), b.data(), binary_form, Hn);
  }
}

// B_LOGIT's shape and the held equation of ;Hold.
void KeepLogitHeldEquation(const LogitCommand& cmd) {
  const int kind = cmd.kind;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int hold_pos = cmd.hold_pos;
  const Vec& means = cmd.means;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int n = cmd.n;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const bool binary = cmd.binary;
  const bool stored = cmd.stored;
  if (!stored) {
    WriteOutputLine(recio::FormatLine(
        "('Model has',I4,' parameters: B and VARB still hold the previous model.')", {n}));
    return;
  }
  MatrixTable.rows[At(kThirdMatrixSlot)] = J;
  MatrixTable.columns[At(kThirdMatrixSlot)] = K;

  // The held equation, on individual data (not of the Scobit or arctangent model).
  if (hold_pos != 0 && !proportions && kind == kPlainLogit) {
    if (binary)
      KeepHeldLogit(y, reg, K, n, b, V, means);
    else if (n <= kHeldMultinomialLimit)
      KeepHeldMultinomialLogit(y, reg, K, J, b, V, means);
  }
}

// ;Pds=: the conditional fixed-effects logit, or with ;Random the random-effects logit. A panel
// model runs no ROC curve, no Hosmer-Lemeshow test, no match variable and holds no equation:
// those requests are dropped; of ;Summary only the prediction tables run. The requests the
// panel forms have no stage for answer 890.
void RunPanelLogit(const LogitCommand& cmd) {
  for (const char* key : {"LIS", "ODD", "CHO", "ROB", "CLU", "CKR", "LOA", "OLS"}) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    if (pos != 0) {
      NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " with Pds");
      return;
    }
  }
  if (KeepSlot(1) == 1 || KeepSlot(2) == 1 || KeepSlot(3) == 1) {
    NotAvailable("Keep, Res or Prob without a name with Pds");
    return;
  }
  ChoiceOptions.roc = 0;
  ChoiceOptions.hosmer_lemeshow = 0;
  ModelCommandSwitches.Word(kMatchPosition) = 0;
  PanelLogitCommand c;
  c.y = cmd.y;
  c.nlhs = cmd.nlhs;
  c.K = cmd.K;
  c.reg = cmd.reg;
  c.wv = cmd.wv;
  c.scale = cmd.scale;
  c.arctangent = cmd.kind == kArctangentForm;
  c.Hn = cmd.Hn;
  c.marginal = cmd.marginal;
  c.prediction_tables = ModelCommandSwitches.Word(kSumSwitch) != 0;
  c.random = FindShortSubcommand("RAN");
  c.period_word = PanelSetup.period_word;
  EstimatePanelLogitModel(c);
}

// ;Tree=: the nested multinomial logit is fitted without the selection equation, the Burr,
// arctangent, sequential and entropy forms, the variance function, a held or loaded equation,
// partial effects and odds ratios. Each of them the command gives is dropped with a line
// saying so, before the command is read.
void DropNestedLogitRequests() {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  std::vector<std::string> dropped;
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("BURR") || (S.form(2) == 1 && !verb.starts_with("SEQL")))
    dropped.emplace_back("Burr form");
  if (verb.starts_with("ARCT") || S.Word(kArctangentSwitch) != 0)
    dropped.emplace_back("ArcTan form");
  if (verb.starts_with("SEQL") || S.form(2) == 2) dropped.emplace_back("SEQL form");
  static constexpr std::pair<const char*, const char*> kRequests[] = {{"SEL", ";Sel"},
                                                                      {"GME", ";GME"},
                                                                      {"HET", ";Het"},
                                                                      {"HFN", ";Hfn"},
                                                                      {"HOL", ";Hold"},
                                                                      {"LOA", ";Load"},
                                                                      {"MAR", ";Marginal effects"},
                                                                      {"ODD", ";Odds"}};
  for (const auto& [key, name] : kRequests)
    if (FindShortSubcommand(key)) dropped.emplace_back(name);
  ChoiceOptions.selection = 0;
  S.form(2) = 0;
  S.Word(kArctangentSwitch) = 0;
  S.Word(kGmeClasses) = 0;
  for (const std::string& name : dropped)
    WriteOutputLine("Nested logit model: " + name + " is not used.");
}

// ;Tree= on a form or with a request that the nested multinomial logit has no stage for:
// 890 naming it. False after the report.
bool NestedLogitRequestsBuilt(const LogitCommand& cmd) {
  const char* form = cmd.panel                 ? "Tree with Pds"
                     : FirstStepCorrectionOn() ? "Tree with 2Step"
                                               : nullptr;
  if (form != nullptr) {
    NotAvailable(form);
    return false;
  }
  // The requests that read the nested model's probabilities.
  for (const char* key : {"HOS", "ROC", "MAT", "SUM", "PRO", "KEE", "RES", "LIS"}) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    if (pos != 0) {
      NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " with Tree");
      return false;
    }
  }
  if (ChoiceOptions.roc != 0 || ChoiceOptions.hosmer_lemeshow != 0 ||
      ModelCommandSwitches.Word(kSumSwitch) != 0 ||
      ModelCommandSwitches.Word(kMatchPosition) != 0) {
    NotAvailable("ROC, Hosmer, Summary or Match with Tree");
    return false;
  }
  return true;
}

// ;Tree=: the nested multinomial form. The branch list is read over the outcome names (a 543
// ends the command); each outcome's branch goes to the sample, the branches' parameters join
// the count. False after a reported error.
bool ReadNestedLogitTree(LogitCommand& cmd) {
  int err = 0;
  if (cmd.proportions) {
    ReportErrorText(kLogitDataError, "Nested MNL model must be fit with individual data", err);
    return false;
  }
  if (ChoiceModelHandovers.parse_nested_mlogit_tree == nullptr) {
    NotAvailable("Tree (nested multinomial logit)");
    return false;
  }
  std::string_view text;
  FindSubcommandValue("TRE", text);
  std::vector<EngineName> labels;
  for (const std::string& name : cmd.outcome) labels.emplace_back(name);
  NestedMlogitTree tree;
  const std::string branches = std::string(text) + "$";
  const int code = ChoiceModelHandovers.parse_nested_mlogit_tree(branches, labels, tree);
  if (code != 0) {
    ReportError(code, err);
    return false;
  }
  LogitSampleRecord& s = cmd.s;
  s.branches = tree.Branches();
  s.branch.assign(Z(cmd.J), 0);
  for (int c = 1; c <= s.branches; ++c)
    for (int m : tree.members[Z(c - 1)]) s.branch[Z(m - 1)] = c;
  cmd.branch_label = tree.label;
  cmd.n += s.branches;
  if (cmd.n > kLogitParameterLimit) {
    ReportErrorText(kLogitWorkspaceError,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {cmd.n, kLogitParameterLimit}),
                    err);
    return false;
  }
  return true;
}

}  // namespace

void EstimateLogitModel() {
  SetExitCode(ExitCode::kSettingUp);
  const bool nested = FindShortSubcommand("TRE");
  if (nested && !CommandReaderState.typed_word.starts_with("SEMI")) DropNestedLogitRequests();
  if (ChoiceOptions.selection != 0) {
    EstimateSelectionLogitModel();
    return;
  }
  // SEMIPARAMETRIC, recoded onto LOGIT by the pre-scan.
  if (CommandReaderState.typed_word.starts_with("SEMI")) {
    EstimateSemiparametricLogit();
    return;
  }
  LogitCommand cmd;
  if (!ReadLogitCommand(cmd)) return;
  if (nested && !NestedLogitRequestsBuilt(cmd)) return;
  if (cmd.panel) {
    RunPanelLogit(cmd);
    return;
  }
  if (!PassOverLogitSample(cmd) || !CountLogitOutcomes(cmd)) return;
  NameLogitOutcomes(cmd);
  if (nested && !ReadNestedLogitTree(cmd)) return;
  if (cmd.load) {
    LoadHeldLogit(cmd.y, cmd.reg, cmd.K, cmd.J, cmd.proportions, cmd.means);
    return;
  }
  if (cmd.gme > 0 && !FitGmeConstants(cmd)) return;
  if (FirstStepCorrectionOn() && (cmd.s.form != kPlainLogit || cmd.sequential || cmd.gme > 0)) {
    NotAvailable("2Step with this form");
    return;
  }
  if (!StartLogitParameters(cmd) || !FitLogitModel(cmd)) return;
  if (cmd.sequential)
    KeepSequentialObservationTerms(cmd);
  else
    KeepLogitObservationTerms(cmd);
  AccumulateLogitFirstStepScores(cmd);
  ReportLogitModel(cmd);
  EstimationResult r;
  LabelLogitParameters(cmd, r);
  StoreLogitResults(cmd, r);
  PublishEstimates(r, [&] {
    if (cmd.gme > 0) {
      GmeInformation in;
      in.N = cmd.N;
      in.J = cmd.J;
      in.df = (cmd.K - 1) * cmd.Lb;
      in.model = LogitFitStatistics.A;
      in.constants = cmd.gme_constants;
      in.shares = cmd.p;
      in.fitted = LogitFitStatistics.average_probability;
      for (const std::string& line : GmeInformationLines(in)) WriteOutputLine(line);
    }
    ReportLogitEffects(cmd, r);
    if (!nested) KeepLogitPredictions(cmd);
  });
  KeepLogitHeldEquation(cmd);
  // ;ROC on a binary model of individual data (the stored results kept).
  if (ChoiceOptions.roc != 0 && cmd.binary && !cmd.proportions && cmd.stored) {
    std::vector<int> list(cmd.reg);
    list.insert(list.end(), cmd.vlist.begin(), cmd.vlist.end());
    const int link = cmd.s.form == kScobitForm                      ? kRocScobit
                     : cmd.s.form == kArctangentForm && cmd.Hn == 0 ? kRocArctangent
                                                                    : kRocLogit;
    ComputeRocCurve(cmd.b.data(), list.data(), cmd.K + 1000 * cmd.Hn, cmd.y, link);
  }
}

}  // namespace tbk
