// The ordered-choice model: data pass, criterion, estimation and output (see
// ordered_choice_model.h).
#include "fsrc/choice/ordered_choice_model.h"

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/covariance_replacement.h"
#include "fsrc/choice/misreporting_ordered.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/ordered_reports.h"
#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/random_effects_ordered.h"
#include "fsrc/estimation/results/separation_check.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The translator from the command's link form; false for a form this routine has no link for.
bool TranslateLink(int form, OrderedLink& link) {
  switch (form) {
    case 0:
      link = OrderedLink::kNormal;
      return true;
    case 1:
      link = OrderedLink::kLogistic;
      return true;
    case 2:
      link = OrderedLink::kExtremeValue;
      return true;
    case 3:
      link = OrderedLink::kArctangent;
      return true;
    default:
      if (form >= 5) {
        link = OrderedLink::kGompertz;
        return true;
      }
      return false;
  }
}

// The set-up types of the stored-model function, by link.
constexpr int kPartialsOrderedNormal = 40;
constexpr int kPartialsOrderedLogistic = 42;
constexpr int kPartialsOrderedExtremeValue = 43;
constexpr int kPartialsOrderedGompertz = 44;
constexpr int kPartialsOrderedArctangent = 45;

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kCellFloor = 1e-6;

// F(t), its density f(t) and the density's slope f'(t), the argument first bounded as each
// link requires.
void LinkValues(OrderedLink link, double t, double& F, double& f, double& df) {
  switch (link) {
    case OrderedLink::kNormal: {
      t = std::clamp(t, -20.0, 7.9);
      F = 0.5 * std::erfc(-t * kInverseSqrt2);
      f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
      df = -t * f;
      return;
    }
    case OrderedLink::kLogistic: {
      t = std::clamp(t, -100.0, 100.0);
      F = 1.0 / (1.0 + std::exp(-t));
      f = F * (1.0 - F);
      df = f * (1.0 - 2.0 * F);
      return;
    }
    case OrderedLink::kExtremeValue: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(t), 100.0);
      F = -std::expm1(-e);
      f = std::exp(-e) * e;
      df = (1.0 - e) * f;
      return;
    }
    case OrderedLink::kArctangent: {
      t = std::clamp(t, -15.0, 15.0);
      const double e = std::exp(t);
      F = 2.0 / std::numbers::pi * std::atan(e);
      f = 2.0 / std::numbers::pi * e / (1.0 + e * e);
      df = (1.0 - 2.0 * e * e / (1.0 + e * e)) * f;
      return;
    }
    case OrderedLink::kGompertz: {
      t = std::clamp(t, -100.0, 100.0);
      const double e = std::min(std::exp(-t), 100.0);
      F = std::exp(-e);
      f = F * e;
      df = (e - 1.0) * f;
      return;
    }
  }
}

// The inverse of F, for the start values (p strictly inside (0, 1)).
double InverseLink(OrderedLink link, double p) {
  switch (link) {
    case OrderedLink::kNormal: {
      // Newton steps on the normal cdf from the logistic approximation.
      double t = std::log(p / (1.0 - p)) / 1.702;
      for (int i = 0; i < 60; ++i) {
        const double F = 0.5 * std::erfc(-t * kInverseSqrt2);
        const double f = kInverseSqrt2Pi * std::exp(-0.5 * t * t);
        if (!(f > 0.0)) break;
        const double step = (F - p) / f;
        t -= std::clamp(step, -1.0, 1.0);
        if (std::fabs(step) < 1e-14) break;
      }
      return t;
    }
    case OrderedLink::kLogistic:
      return std::log(p / (1.0 - p));
    case OrderedLink::kExtremeValue:
      return std::log(-std::log1p(-p));
    case OrderedLink::kArctangent:
      return std::log(std::tan(std::numbers::pi * p / 2.0));
    case OrderedLink::kGompertz:
      return -std::log(-std::log(p));
  }
  return 0.0;
}

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "ORDERED;" + form + " is not available in this version.",
                  err);
}

// The cell-frequency table: one row per outcome with its count, percent and the two
// cumulative counts and percents.
void WriteCellFrequencyTable(const EngineName& lhs, const Vec& count, double N) {
  const std::string rule = recio::FormatLine("('+',68('-'),'+')");
  WriteOutputLine(rule);
  WriteOutputLine(recio::FormatLine("('|',16X,'CELL FREQUENCIES FOR ORDERED CHOICES',16X,'|')"));
  WriteOutputLine(rule);
  WriteOutputLine("|               Frequency        Cumulative  < =    Cumulative  > =  |");
  WriteOutputLine("|Outcome      Count    Percent   Count    Percent   Count    Percent |");
  WriteOutputLine("|----------- ------- ---------  ------- ---------  ------- --------- |");
  const int J = static_cast<int>(count.size());
  const std::string name = lhs.str();
  int below = 0;
  double below_percent = 0.0;
  int above = static_cast<int>(N);
  double above_percent = 100.0;
  int previous = 0;
  double previous_percent = 0.0;
  for (int j = 0; j < J; ++j) {
    const int c = static_cast<int>(count[Z(j)]);
    const double percent = N > 0.0 ? 100.0 * count[Z(j)] / N : 0.0;
    below += c;
    below_percent += percent;
    if (j == J - 1) below = static_cast<int>(N);
    if (j > 0) {
      above -= previous;
      above_percent -= previous_percent;
    }
    previous = c;
    previous_percent = percent;
    std::string label = recio::FormatLine("(A8,'=',I2.2)", {name, j});
    label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
    WriteOutputLine(
        recio::FormatLine("('|',A11,1X,I7,1X,F9.4,2(2X,I7,1X,F9.4),' |')",
                          {label, c, percent, below, below_percent, above, above_percent}));
  }
  WriteOutputLine(rule);
}

// Headings of the coefficient table's parameter groups and the first name slot of the
// threshold rows.
constexpr int kIndexBlock = 1;
constexpr int kThresholdBlock = 2;
constexpr int kVarianceBlock = 3;
constexpr int kThresholdCovariateBlock = 4;

// Errors of the censored model: censoring refused with this form, an indicator that is not
// 0 or 1, too few uncensored observations.
constexpr int kCensoringRefused = 591;
constexpr int kBadCensoringValue = 592;
constexpr int kTooFewUncensored = 593;
constexpr int kThresholdLabelSlot = 901;

// Grouped shares on a panel.
constexpr int kPanelGroupedError = 404;

// ;Rst= that leaves no parameter free.
constexpr int kNoFreeParameterError = 46;

// The pooled fit's iteration limit before the random-effects model of ;Pds=.
constexpr int kPooledIterationLimit = 50;

// The link's code in the shared ordered predictions (their A word).
int PredictionLinkCode(OrderedLink link) {
  switch (link) {
    case OrderedLink::kLogistic:
      return 1;
    case OrderedLink::kExtremeValue:
      return 2;
    case OrderedLink::kArctangent:
      return 3;
    case OrderedLink::kGompertz:
      return 4;
    default:
      return 0;
  }
}

// The request of the command this version does not carry out, as the user wrote it. ;Match=
// belongs to the binary models and is read and dropped here.
std::string UnbuiltOrderedForm() {
  const int margin = ModelCommandSwitches.Word(kMarketsPosition);
  if (margin > 0 && CommandBuffer[margin] == '=') return "Margin=";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "WTS", "LOG", "MOD", "MAR",  "FUL", "HET", "HFN", "LIS",  "CRO", "ROB",
       "CLU", "OLS", "TAB", "HO1", "HO2", "STR=", "KEE", "RES", "PRO", "PRIN", "CKR", "REN",
       "BRA", "HAZ", "END", "PDS", "HPT", "SEL",  "ZIO", "DFE", "COR", "MAT",  "RH2"});
}

}  // namespace

namespace {

// Scratch vectors of one observation's terms (n + 1 entries each).
struct OrderedTermsWork {
  Vec du, dl, Gc;
  Vec mu;  // the observation's own thresholds (thresholds with covariates)
  explicit OrderedTermsWork(int n) : du(Z(n + 1), 0.0), dl(Z(n + 1), 0.0), Gc(Z(n + 1), 0.0) {}
};

// Observation o at b (common_mu[s] the thresholds mu[0..J-2] of stratum s, mu[0] = 0): ell =
// sum over its cells of A ln P (unweighted) and G[1..n] its gradient. With H, the exact second
// derivatives of -w ell are added (packed). False when the index is not finite.
bool OrderedObservationTerms(const OrderedSampleRecord& s, const double* b,
                             const std::vector<Vec>& common_mu, int n, int o, double& ell, Vec& G,
                             double* H, double w, OrderedTermsWork& work) {
  const int K = s.K;
  const int kH = s.kH;
  const int J = s.J;
  // The thresholds of the observation's stratum follow its first T parameters.
  const int T = K + kH + s.Stratum(o) * std::max(J - 2, 0);
  ell = 0.0;
  std::fill(G.begin(), G.end(), 0.0);
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  double sigma = 1.0;
  const double* zv = kH > 0 ? s.z.data() + Z(o) * Z(kH) - 1 : nullptr;
  if (kH > 0) {
    double v = 0.0;
    for (int m = 1; m <= kH; ++m) v += b[K + m] * zv[m];
    sigma = std::exp(std::clamp(v, -10.0, 10.0));
  }
  if (!std::isfinite(a)) return false;
  // Thresholds with covariates: this observation's mu(j) = exp(clamp(t(j) + d'z, -5, 5)).
  const double* tz = s.hopit != 0 ? s.tz.data() + Z(o) * Z(s.kT) - 1 : nullptr;
  const int D = K + kH + s.Thresholds();  // the last threshold; d follows
  Vec& own = work.mu;
  if (s.hopit != 0) {
    own.assign(Z(J + 1), 0.0);
    for (int j = 1; j <= J - 2; ++j) {
      double e = b[T + j];
      for (int m = 1; m <= s.kT; ++m) e += b[D + (s.hopit == 2 ? (j - 1) * s.kT : 0) + m] * tz[m];
      own[Z(j)] = std::exp(std::clamp(e, -5.0, 5.0));
    }
  }
  const Vec& mu = s.hopit != 0 ? own : common_mu[Z(s.Stratum(o))];
  const bool censored = !s.censored.empty() && s.censored[Z(o)] != 0;
  // A censored observation in the lowest outcome tells nothing.
  if (censored && s.y[Z(o)] == 0) return true;
  Vec& du = work.du;
  Vec& dl = work.dl;
  Vec& Gc = work.Gc;
  const int first = s.grouped ? 0 : s.y[Z(o)];
  const int last = s.grouped ? J - 1 : s.y[Z(o)];
  for (int c = first; c <= last; ++c) {
    const double A = s.grouped ? s.share[Z(o) * Z(J) + Z(c)] : 1.0;
    if (A == 0.0) continue;
    // The cell's boundaries; a censored outcome has no upper one.
    const bool has_upper = c < J - 1 && !censored;
    const bool has_lower = c > 0;
    const double tu = has_upper ? (mu[Z(c)] - a) / sigma : 0.0;
    const double tl = has_lower ? (mu[Z(c - 1)] - a) / sigma : 0.0;
    double Fu = 1.0, fu = 0.0, dfu = 0.0, Fl = 0.0, fl = 0.0, dfl = 0.0;
    if (has_upper) LinkValues(s.link, tu, Fu, fu, dfu);
    if (has_lower) LinkValues(s.link, tl, Fl, fl, dfl);
    const double P = std::max(Fu - Fl, kCellFloor);
    ell += A * std::log(P);
    // A cell held at its floor does not move with the parameters: no score, no curvature.
    if (!(Fu - Fl > kCellFloor)) continue;
    // d t / d theta at the two boundaries: -x / sigma for b, -t z for gamma, 1 / sigma at the
    // boundary's own threshold.
    for (int k = 1; k <= K; ++k) {
      du[Z(k)] = -x[k] / sigma;
      dl[Z(k)] = -x[k] / sigma;
    }
    for (int m = 1; m <= kH; ++m) {
      du[Z(K + m)] = -tu * zv[m];
      dl[Z(K + m)] = -tl * zv[m];
    }
    for (int j = K + kH + 1; j <= n; ++j) du[Z(j)] = dl[Z(j)] = 0.0;
    if (has_upper && c >= 1) du[Z(T + c)] = 1.0 / sigma;
    if (has_lower && c - 1 >= 1) dl[Z(T + c - 1)] = 1.0 / sigma;
    if (s.hopit != 0) {
      // mu(j) = exp(t(j) + d'z): the derivatives in t(j) and d are mu(j) and mu(j) z times
      // the threshold's own.
      const auto chain = [&](Vec& dv, int j) {
        const double m = mu[Z(j)] / sigma;
        dv[Z(T + j)] = m;
        const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
        for (int q = 1; q <= s.kT; ++q) dv[Z(first + q)] += m * tz[q];
      };
      if (has_upper && c >= 1) chain(du, c);
      if (has_lower && c - 1 >= 1) chain(dl, c - 1);
    }
    for (int j = 1; j <= n; ++j) {
      Gc[Z(j)] = (fu * du[Z(j)] - fl * dl[Z(j)]) / P;  // d ln P
      G[Z(j)] += A * Gc[Z(j)];
    }
    if (H == nullptr) continue;
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) {
        const double second =
            (dfu * du[Z(i)] * du[Z(j)] - dfl * dl[Z(i)] * dl[Z(j)]) / P - Gc[Z(i)] * Gc[Z(j)];
        H[PackedIndex(i, j)] -= w * A * second;
      }
  }
  return true;
}

// The thresholds mu[s][0..J-2] of b for each stratum s (mu[s][0] = 0); false when those of a
// stratum are not ordered. With covariates in the thresholds b holds t(j), which must rise
// with j (t(1) may be any value); the observations' own thresholds are formed per row.
bool OrderedThresholds(const OrderedSampleRecord& s, const double* b, std::vector<Vec>& mu) {
  mu.assign(Z(s.S), Vec(Z(s.J + 1), 0.0));
  for (int st = 0; st < s.S; ++st) {
    Vec& m = mu[Z(st)];
    const int first = s.K + s.kH + st * std::max(s.J - 2, 0);
    for (int c = 1; c <= s.J - 2; ++c) {
      m[Z(c)] = b[first + c];
      if (s.hopit != 0 && c == 1) continue;
      if (!(m[Z(c)] > m[Z(c - 1)])) return false;
    }
  }
  return true;
}

}  // namespace

void ComputeOrderedChoiceCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                   CriterionOutput& out, const OrderedSampleRecord& s) {
  if (s.joint != nullptr) {
    ComputeOrderedJointCriterion(request, b_given, out, *s.joint);
    return;
  }
  if (s.misreporting != nullptr) {
    ComputeMisreportingCriterion(request, b_given, out, *s.misreporting);
    return;
  }
  double& F = out.F;
  int& err = out.err;
  const double* b = b_given.base();
  double* g = out.g.base();
  double* H = out.H.base();
  F = 0.0;
  const int nfree = b_given.size();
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
  Vec b_full, g_full, H_full, map_work;
  double* const g_free = g;
  double* const H_free = H;
  if (restricted) {
    b_full.assign(room, 0.0);
    map_work.assign(room, 0.0);
    g_full.assign(room, 0.0);
    H_full.assign(room, 0.0);
    for (int i = 1; i <= nfree; ++i) b_full[Z(i)] = b[i];
    ExpandRestrictedParameters(b_full.data(), map_work.data(), n, 1);
    b = b_full.data();
    g = g_full.data();
    H = H_full.data();
  }
  std::vector<Vec> mu;
  if (!OrderedThresholds(s, b, mu)) {
    err = 43;
    return;
  }
  const bool hessian = request.curvature;
  const bool exact = s.Plain();
  const int packed = n * (n + 1) / 2;
  const bool outer = hessian && s.outer;
  // The observations in blocks on the worker pool; with ;Robust the outer products of the
  // scores are further sums beside H.
  CriterionBlockSums total(n, hessian, outer ? packed : 0);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    Vec G(Z(n + 1), 0.0);
    OrderedTermsWork work(n);
    double* const Hb = hessian && exact ? t.H.data() : nullptr;
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double ell = 0.0;
      if (!OrderedObservationTerms(s, b, mu, n, o, ell, G, Hb, w, work)) return 137;
      t.F -= w * ell;
      for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * G[Z(j)];
      if (hessian && !exact) AddWeightedOuterProduct(t.H.data(), n, w, G.data());
      if (outer) AddWeightedOuterProduct(t.extra.data(), n, w, G.data());
    }
    return 0;
  });
  if (err != 0) return;
  total.CopyTo(F, g, H);
  if (outer) OuterProductWork.assign(total.extra.begin(), total.extra.end());
  if (!restricted) return;
  MapToFreeParameters(g, n, map_work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) g_free[i] = g[i];
  if (hessian) {
    MapToFreeParameters(H, n, map_work.data(), nfree, 2);
    for (int p = 1; p <= nfree * (nfree + 1) / 2; ++p) H_free[p] = H[p];
  }
  if (outer) {
    OuterProductWork.resize(std::max(OuterProductWork.size(), room), 0.0);
    MapToFreeParameters(OuterProductWork.data(), n, map_work.data(), nfree, 2);
  }
}

namespace {

// The list of ;HO1=list (form 1) or ;HO2=list (form 2), ONE left out; form 0 when the command
// has neither. False after a reported error (41).
bool ReadThresholdCovariates(int& form, std::vector<int>& list) {
  form = 0;
  for (int f = 1; f <= 2; ++f) {
    bool present = false;
    std::vector<int> given;
    if (!ReadSubcommandVariableList(f == 1 ? "HO1" : "HO2", given, &present)) return false;
    if (!present) continue;
    form = f;
    for (int v : given)
      if (v != 1) list.push_back(v);
    return true;
  }
  return true;
}

// The largest stratum number of ;Str= (strata 1..9).
constexpr int kStrataLimit = 9;
constexpr int kBadStratum = 312;
constexpr int kEmptyStratum = 594;
// The threshold rows are labelled through the name slots 901..999.
constexpr int kThresholdLabelSlots = 99;

// The separation check of a fit on individual outcomes at the estimates b of all n parameters
// and their covariance V. The data are searched for separating regressors only for the model
// whose thresholds are free constants and whose outcomes are all observed exactly.
void CheckOrderedSeparation(const OrderedSampleRecord& s, const std::vector<int>& reg, const Vec& b,
                            const Vec& V, int n, bool restricted) {
  std::vector<Vec> mu;
  OrderedThresholds(s, b.data(), mu);
  ChoiceFitCheck f;
  // The certain outcomes counted in blocks on the pool (a count: exact in any order).
  CriterionBlockSums certain(0, false, 1);
  SumCriterionOverBlocks(s.N, certain, [&](int first, int last, CriterionBlockSums& sums) {
    Vec G(Z(n + 1), 0.0);
    OrderedTermsWork work(n);
    for (int o = first; o < last; ++o) {
      // A censored observation of the lowest outcome has no probability to speak of.
      if (!s.censored.empty() && s.censored[Z(o)] != 0 && s.y[Z(o)] == 0) continue;
      double ell = 0.0;
      if (s.w[Z(o)] > 0.0 &&
          OrderedObservationTerms(s, b.data(), mu, n, o, ell, G, nullptr, 0.0, work) &&
          ell >= kCertainOutcomeLogLikelihood)
        sums.extra[1] += 1.0;
    }
    return 0;
  });
  f.certain = static_cast<int>(certain.extra[1]);
  f.N = s.N;
  f.K = s.K;
  f.stride = s.K;
  f.x = s.x.data();
  f.outcome = s.y;
  f.w = s.w;
  f.J = s.J;
  f.regressor = reg;
  f.data_check = !restricted && s.censored.empty() && s.hopit == 0;
  f.n = n;
  f.V = V.data();
  f.converged = OptimizerExitValue == kOptExitNormal;
  WarnOfSeparation(f);
}

// The state of one ORDERED command, stage to stage: the command's lists and forms, the sample,
// the outcome cells, the parameters and the fit.
struct OrderedCommand {
  OrderedLink link = OrderedLink::kNormal;
  bool grouped = false;
  int censoring = 0;
  int y = 0;
  int K = 0;
  std::vector<int> reg;
  std::vector<int> hfn;
  int kH = 0;
  bool listing = false;
  bool panel = false;  // ;Pds=: the random-effects model follows the pooled fit
  int hopit = 0;
  std::vector<int> hz;
  int kT = 0;
  int strat = 0;
  int selected_on = 0;  // ;Selection: the held probit's d (the plain fit takes d > .5 only)
  bool keep = false;
  int wv = 0;
  bool rescale = false;
  double scale = 0.0;
  // The sample.
  OrderedSampleRecord s;
  bool clustered = false;
  int count = 0;
  Vec means;
  int largest = 0;
  double uncensored = 0.0;
  double censored_total = 0.0;
  std::vector<int> stratum_count;
  int J = 0;
  double N = 0.0;
  int n = 0;
  // The outcome cells.
  Vec cell;
  double total = 0.0;
  EngineName lhs;
  double logl0 = 0.0;
  // The parameters and the fit.
  std::size_t big = 0;
  Vec b, V;
  int nfree = 0;
  bool restricted = false;
  double logl = 0.0;
  // The positions of the thresholds and of their covariates among the parameters.
  int T = 0;
  int D = 0;
  bool partials = false;
  // Thresholds with covariates: the thresholds at the covariates' means, and (beta, those
  // thresholds) with their covariance for the marginal effects.
  Vec mu_at_means, b_at_means, V_at_means;
};

// The command's lists: the link, the outcome (or its shares) and censoring, the regressors and
// the variance function. False after a reported error.
bool ReadOrderedLists(OrderedCommand& cmd) {
  if (HandOnToFixedEffects(16)) return false;
  if (HandOnToRandomParameters(16)) return false;
  const std::string form = UnbuiltOrderedForm();
  if (!form.empty()) {
    NotAvailable(form);
    return false;
  }
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  OrderedLink link = OrderedLink::kNormal;
  if (!TranslateLink(S.form(3), link)) {
    NotAvailable("Model= (this link)");
    return false;
  }
  // Two LHS variables: the outcome and its censoring indicator; more: the shares of the
  // outcomes (grouped data).
  const bool grouped = L.lhs_count > 2;
  const int censoring = L.lhs_count == 2 ? L.Entry(2) : 0;
  const int y = L.Entry(1);
  const int K = L.rhs_count;
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return false;
  }
  std::vector<int> reg(Z(K + 1), 0);
  for (int i = 1; i <= K; ++i) reg[Z(i)] = L.Entry(L.lhs_count + i);
  // ;Het;Hfn=list: sigma = exp(gamma'z).
  // A second RHS list is a variance list too: of the two the longer one is used (ONE, which
  // the thresholds already carry, is left out of ;Rh2).
  std::vector<int> hfn;
  if (ChoiceModelSwitches.hev != 0) {
    if (!ReadVarianceList(hfn)) return false;
    if (hfn.empty() && L.instrument_count == 0) {
      NotAvailable("Het without Hfn=list");
      return false;
    }
  }
  std::vector<int> rh2;
  for (int i = 1; i <= L.instrument_count; ++i)
    if (const int v = L.Entry(L.lhs_count + K + i); v != 1) rh2.push_back(v);
  if (rh2.size() > hfn.size()) hfn = std::move(rh2);
  if (!hfn.empty()) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused,
                      "Cannot censor data in a model with a variance function (;Het).", err);
      return false;
    }
  }
  const int kH = static_cast<int>(hfn.size());
  const bool listing = S.Word(kListSwitch) != 0 || FindShortSubcommand("CRO");
  if (listing && (kH > 0 || grouped)) {
    NotAvailable(kH > 0 ? "List with Het" : "List with grouped shares");
    return false;
  }
  cmd.link = link;
  cmd.grouped = grouped;
  cmd.censoring = censoring;
  cmd.y = y;
  cmd.K = K;
  cmd.reg = std::move(reg);
  cmd.hfn = std::move(hfn);
  cmd.kH = kH;
  cmd.listing = listing;
  return true;
}

// ;Ren, ;Brant and ;Hazard with the forms they are made for; false after a reported error.
bool OrderedReportsFit(const OrderedCommand& cmd, int hopit, int strat) {
  std::string with;
  if (cmd.kH > 0) with = "Het";
  if (hopit != 0) with = hopit == 1 ? "HO1" : "HO2";
  if (strat != 0) with = "Str";
  if (ChoiceOptions.ren != 0) {
    std::string ren = with;
    if (ren.empty() && ClusterSampleSpecRecord::cluster() != 0) ren = "Cluster";
    if (ren.empty() && cmd.reg[1] != 1) ren = "Rhs not starting with ONE";
    if (!ren.empty()) {
      NotAvailable("Ren with " + ren);
      return false;
    }
  }
  if (ChoiceOptions.bra != 0) {
    std::string brant = with;
    if (brant.empty() && cmd.censoring != 0) brant = "censoring";
    if (brant.empty() && cmd.grouped) brant = "grouped shares";
    if (!brant.empty()) {
      NotAvailable("Brant with " + brant);
      return false;
    }
  }
  std::string_view ends;
  if (FindSubcommandValue("ENDP", ends) && !FindShortSubcommand("HAZ")) {
    NotAvailable("Endpoints without Hazard");
    return false;
  }
  if (FindShortSubcommand("HAZ") && (cmd.kH > 0 || strat != 0)) {
    NotAvailable(cmd.kH > 0 ? "Hazard with Het" : "Hazard with Str");
    return false;
  }
  return true;
}

// Thresholds with covariates, strata, the keeps and the weights, each checked against the
// forms read before. False after a reported error.
bool ReadThresholdsAndStrata(OrderedCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const bool grouped = cmd.grouped;
  const int censoring = cmd.censoring;
  const int kH = cmd.kH;
  const bool listing = cmd.listing;
  // Thresholds with covariates (;HO1=list, ;HO2=list): not with censoring, and the list holds
  // at least one variable other than ONE.
  int hopit = 0;
  std::vector<int> hz;
  if (!ReadThresholdCovariates(hopit, hz)) return false;
  if (hopit != 0) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow censoring.", err);
      return false;
    }
    if (cmd.panel) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow panel data treatments", err);
      return false;
    }
    if (hz.empty()) {
      ReportErrorText(kCensoringRefused, "HIOP model requires HI1=list or HI2=list, not incl. ONE",
                      err);
      return false;
    }
    std::string with;
    if (kH > 0) with = "Het";
    if (grouped) with = "grouped shares";
    if (!with.empty()) {
      NotAvailable((hopit == 1 ? "HO1 with " : "HO2 with ") + with);
      return false;
    }
  }
  const int kT = static_cast<int>(hz.size());
  // ;Str=variable: a set of thresholds for each stratum 1..9 (the variable's value).
  // The pre-scan leaves the variable in the group word (ONE when the command has none).
  const int strat = L.group_word > 1 ? L.group_word : 0;
  if (strat != 0) {
    if (censoring != 0) {
      ReportErrorText(kCensoringRefused, "Cannot censor data in a model with strata (;Str=).", err);
      return false;
    }
    if (hopit != 0) {
      ReportErrorText(kCensoringRefused, "HIOP model does not allow panel data treatments", err);
      return false;
    }
    if (S.Word(kMarketsPosition) != 0) {
      NotAvailable("Str with Marginal effects");
      return false;
    }
    if (listing) {
      NotAvailable("Str with List");
      return false;
    }
  }
  // ;Keep, ;Res and ;Prob: the shared predictions of every link. Grouped shares have no one
  // observed outcome whose probability ;Prob could keep.
  const bool keep =
      FindShortSubcommand("KEE") || FindShortSubcommand("RES") || FindShortSubcommand("PRO");
  if (grouped && FindShortSubcommand("PRO")) {
    NotAvailable("Prob with grouped shares");
    return false;
  }
  if (!OrderedReportsFit(cmd, hopit, strat)) return false;
  const int wv = L.weight_variable;
  const bool rescale = wv > 1 && L.weight_scale == 0.0;
  const double scale = rescale ? 1.0 : L.weight_scale;
  cmd.hopit = hopit;
  cmd.hz = std::move(hz);
  cmd.kT = kT;
  cmd.strat = strat;
  cmd.keep = keep;
  cmd.wv = wv;
  cmd.rescale = rescale;
  cmd.scale = scale;
  return true;
}

// The sample record's forms and room, and the sums the data pass fills.
void PrepareOrderedSample(OrderedCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const OrderedLink link = cmd.link;
  const bool grouped = cmd.grouped;
  const int K = cmd.K;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const int kT = cmd.kT;
  OrderedSampleRecord& s = cmd.s;

  // The data pass: y >= 0, its integer part the outcome cell.
  s.K = K;
  s.kH = kH;
  s.link = link;
  s.grouped = grouped;
  s.hopit = hopit;
  s.kT = kT;
  // ;Robust: the sandwich with the outer products of the scores; ;Cluster=: the cluster sums of
  // the scores at the estimates, for the coefficient table.
  const bool robust = S.Word(kRobustSwitch) != 0;
  cmd.clustered = ClusterSampleSpecRecord::cluster() != 0;
  const bool clustered = cmd.clustered;
  s.outer = robust && !clustered;
  cmd.count = DataAreaShape.SampleCount;
  const int count = cmd.count;
  s.y.reserve(Z(std::max(count, 0)));
  s.w.reserve(Z(std::max(count, 0)));
  s.x.reserve(Z(std::max(count, 0)) * Z(K));
  cmd.means.assign(Z(K + 4), 0.0);
}

// The data pass into the sample record, and the errors it finds. False after a reported error.
bool PassOverOrderedSample(OrderedCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  const bool grouped = cmd.grouped;
  const int censoring = cmd.censoring;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& hfn = cmd.hfn;
  const std::vector<int>& hz = cmd.hz;
  const int strat = cmd.strat;
  const int wv = cmd.wv;
  const double scale = cmd.scale;
  OrderedSampleRecord& s = cmd.s;
  const int count = cmd.count;
  Vec& means = cmd.means;
  bool bad = false;
  int& largest = cmd.largest;
  largest = grouped ? L.lhs_count - 1 : 0;
  // Censoring: the indicator's value c (0 censored, 1 not; a value beyond 1 in size is
  // refused), the uncensored total grows by c and the censored total by 1 - c.
  double& uncensored = cmd.uncensored;
  double& censored_total = cmd.censored_total;
  uncensored = 0.0;
  censored_total = 0.0;
  int bad_row = 0;
  double bad_value = 0.0;
  // Strata: the observations of each (stratum 1 first); a value outside 1..9 stops the pass.
  std::vector<int>& stratum_count = cmd.stratum_count;
  stratum_count.assign(Z(kStrataLimit + 1), 0);
  bool bad_stratum = false;
  // The slots the pass reads.
  std::vector<int> slots;
  if (strat != 0) slots.push_back(strat);
  if (grouped)
    for (int j = 1; j <= L.lhs_count; ++j) slots.push_back(L.Entry(j));
  else
    slots.push_back(y);
  if (censoring != 0) slots.push_back(censoring);
  if (wv > 1) slots.push_back(wv);
  if (cmd.selected_on != 0) slots.push_back(cmd.selected_on);
  for (int k = 1; k <= K; ++k) slots.push_back(reg[Z(k)]);
  slots.insert(slots.end(), hfn.begin(), hfn.end());
  slots.insert(slots.end(), hz.begin(), hz.end());
  WalkSampleSlots(slots, count, [&](int row, int, const double* X) {
    if (cmd.selected_on != 0 && !(X[cmd.selected_on] > 0.5)) return true;
    int c = 0;
    if (strat != 0) {
      const double v = X[strat] + 0.25;
      if (!(v >= 1.0 && v < kStrataLimit + 1.0)) {
        bad_stratum = true;
        return false;
      }
      const int st = static_cast<int>(v);
      s.S = std::max(s.S, st);
      ++stratum_count[Z(st)];
      s.stratum.push_back(st - 1);
    }
    if (grouped) {
      for (int j = 1; j <= L.lhs_count; ++j) {
        const double p = X[L.Entry(j)];
        if (!(p >= 0.0) || p > 1.0) {
          bad = true;
          return false;
        }
        s.share.push_back(p);
      }
    } else {
      const double v = X[y];
      if (!(v >= 0.0) || v > 1e6) {
        bad = true;
        return false;
      }
      c = static_cast<int>(v);
      largest = std::max(largest, c);
    }
    if (censoring != 0) {
      const double cv = X[censoring];
      if (std::fabs(cv) > 0.001 && std::fabs(cv) - 1.0 > 0.001) {
        bad_row = row;
        bad_value = cv;
        return false;
      }
      uncensored += cv;
      censored_total += 1.0 - cv;
      s.censored.push_back(cv < 0.5 ? 1 : 0);
    }
    s.y.push_back(c);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    for (int k = 1; k <= K; ++k) {
      const double xv = X[reg[Z(k)]];
      s.x.push_back(xv);
      means[Z(k)] += xv;
    }
    for (int v : hfn) s.z.push_back(X[v]);
    for (int v : hz) s.tz.push_back(X[v]);
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return false;
  }
  if (bad_stratum) {
    ReportError(kBadStratum, err);
    return false;
  }
  for (int st = 1; strat != 0 && st <= s.S; ++st)
    if (stratum_count[Z(st)] == 0) {
      ReportErrorText(kEmptyStratum,
                      recio::FormatLine("('Stratum',I3,1X,A29,19X)",
                                        {st, std::string("is empty. Unable to continue.")}),
                      err);
      return false;
    }
  if (bad_row != 0) {
    EngineName name;
    GetVariableName(censoring, name);
    ReportErrorText(kBadCensoringValue,
                    recio::FormatLine("('Censoring indicator ',A8,'=',F10.5,' at obs',I6)",
                                      {name.str(), bad_value, bad_row}),
                    err);
    return false;
  }
  if (censoring != 0 && uncensored < 0.05 * static_cast<double>(s.y.size())) {
    ReportRegisteredError(kTooFewUncensored, err);
    return false;
  }
  return true;
}

// The number of outcomes and parameters, the weights rescaled, the means, and the outcome
// cells with LogL(0). False after a reported error.
bool CountOrderedOutcomes(OrderedCommand& cmd) {
  int err = 0;
  OrderedSampleRecord& s = cmd.s;
  const bool grouped = cmd.grouped;
  const int y = cmd.y;
  const int K = cmd.K;
  const int hopit = cmd.hopit;
  const bool rescale = cmd.rescale;
  const int largest = cmd.largest;
  Vec& means = cmd.means;
  const int J = largest + 1;
  if (J > 50) {
    ReportError(347, err);
    return false;
  }
  s.J = J;
  s.N = static_cast<int>(s.y.size());
  if (hopit != 0 && J < 3) {
    NotAvailable(hopit == 1 ? "HO1 with two outcomes" : "HO2 with two outcomes");
    return false;
  }
  const double N = s.N;
  if (s.N == 0 || J < 2) {
    ReportError(128, err);
    return false;
  }
  const int n = s.Parameters();
  if (n > 150) {
    NotAvailable("Rhs (more than 150 parameters)");
    return false;
  }
  if (s.Thresholds() > kThresholdLabelSlots) {
    NotAvailable("Str (more than 99 thresholds)");
    return false;
  }
  if (rescale && !NormaliseWeightsToCount(s.w, N, err)) return false;
  for (int k = 1; k <= K; ++k) means[Z(k)] /= N;

  // The outcome cells: weighted counts, shares and LogL(0).
  Vec cell(Z(J), 0.0);
  double total = 0.0;
  for (int o = 0; o < s.N; ++o) {
    if (grouped) {
      for (int j = 0; j < J; ++j) {
        cell[Z(j)] += s.w[Z(o)] * s.share[Z(o) * Z(J) + Z(j)];
        total += s.w[Z(o)] * s.share[Z(o) * Z(J) + Z(j)];
      }
    } else {
      cell[Z(s.y[Z(o)])] += s.w[Z(o)];
      total += s.w[Z(o)];
    }
  }
  EngineName lhs;
  GetVariableName(y, lhs);
  double logl0 = 0.0;
  for (int j = 0; j < J; ++j) {
    const double p = total > 0.0 ? cell[Z(j)] / total : 0.0;
    if (p < 0.001) {
      ReportError(44, err);
      ReportErrorText(
          715, recio::FormatLine("(12HEmpty cell: ,A8,18H never takes value,I3)", {lhs.str(), j}),
          err);
      return false;
    }
    logl0 += cell[Z(j)] * std::log(p);
  }
  cmd.J = J;
  cmd.N = N;
  cmd.n = n;
  cmd.cell = std::move(cell);
  cmd.total = total;
  cmd.lhs = lhs;
  cmd.logl0 = logl0;
  return true;
}
// The start values, then the user's start values and restrictions. False after a reported
// error.
bool StartOrderedParameters(OrderedCommand& cmd) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  OrderedSampleRecord& s = cmd.s;
  const OrderedLink link = cmd.link;
  const bool grouped = cmd.grouped;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const Vec& means = cmd.means;
  const int J = cmd.J;
  const int n = cmd.n;
  const Vec& cell = cmd.cell;
  const double total = cmd.total;
  // Start values. The thresholds mu(j) = Finv(P(j)) - Finv(P(0)) from the cumulative shares
  // (Finv the logit for the logistic link, else the inverse normal). The coefficients: the
  // least-squares fit of the indicator of y not 0 on the regressors, or for grouped data of
  // Finv(P1), the first outcome's share (P1 = F(-x'b), so the start is minus that fit); its box
  // is always written, its table with ;OLS. The variance function starts at 0.
  cmd.big = Z((n + 3) * (n + 3) + 1);
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  b.assign(big, 0.0);
  cmd.V.assign(big, 0.0);
  const auto start_inverse = [&](double p) {
    return link == OrderedLink::kLogistic ? InverseLink(OrderedLink::kLogistic, p)
                                          : InverseLink(OrderedLink::kNormal, p);
  };
  {
    double cumulative = 0.0;
    double first = 0.0;
    for (int j = 0; j <= J - 2; ++j) {
      cumulative += cell[Z(j)] / total;
      const double q = start_inverse(std::clamp(cumulative, 1e-10, 1.0 - 1e-10));
      if (j == 0)
        first = q;
      else
        b[Z(K + kH + j)] = q - first;
    }
    LeastSquaresStartData d;
    d.N = s.N;
    d.width = K;
    d.K = K;
    d.x = s.x.data();
    d.w = s.w.data();
    d.y.resize(Z(s.N));
    d.use.assign(Z(s.N), 1);
    for (int o = 0; o < s.N; ++o) {
      if (!grouped) {
        d.y[Z(o)] = s.y[Z(o)] != 0 ? 1.0 : 0.0;
        continue;
      }
      const double p1 = s.share[Z(o) * Z(J)];
      d.use[Z(o)] = p1 > 0.0 && p1 < 1.0 ? 1 : 0;
      if (d.use[Z(o)] != 0) d.y[Z(o)] = start_inverse(p1);
    }
    d.scale_by_s2 = grouped;
    const char* title = "Y=0/Not0";
    if (grouped) title = link == OrderedLink::kLogistic ? "Logt(P1)" : "InvF(P1)";
    Vec mp(means.begin(), means.begin() + K + 1);
    if (!FitLeastSquaresStart(d, reg, EngineName(title), mp, S.Word(kOlsSwitch) != 0, b.data())) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    if (grouped)
      for (int k = 1; k <= K; ++k) b[Z(k)] = -b[Z(k)];
    // Every stratum starts from the same thresholds.
    for (int st = 1; st < s.S; ++st)
      for (int j = 1; j <= J - 2; ++j) b[Z(K + kH + st * (J - 2) + j)] = b[Z(K + kH + j)];
    // Thresholds with covariates: t(j) = ln mu(j), and d starts at 0.
    if (hopit != 0)
      for (int j = 1; j <= J - 2; ++j) b[Z(K + kH + j)] = std::log(b[Z(K + kH + j)]);
  }
  // ;Start=list: the user's start values replace these; ;Rst= fixes or equates parameters (and
  // ;Cml: restricts them linearly): the optimiser sees the nfree free ones.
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
  cmd.restricted = nfree != n || CurrentParameterRestrictions.fixedInForce != 0 ||
                   CurrentParameterRestrictions.linearCount > 0;
  s.active = true;
  return true;
}

// The fit, the covariance at the estimates and the separation check. False when the fit
// stops (the exit code set).
bool FitOrderedModel(OrderedCommand& cmd) {
  int err = 0;
  OrderedSampleRecord& s = cmd.s;
  const bool grouped = cmd.grouped;
  const std::vector<int>& reg = cmd.reg;
  const int n = cmd.n;
  const std::size_t big = cmd.big;
  Vec& b = cmd.b;
  Vec& V = cmd.V;
  const int nfree = cmd.nfree;
  const bool restricted = cmd.restricted;

  // The estimation, and the covariance: the inverse of the Hessian at the estimates (exact for
  // the plain model, the outer products of the scores otherwise). A gradient method (DFP,
  // BFGS) that stopped short of the gradient criterion, as on a line search that no longer
  // improves the function, is finished by Newton steps from where it stopped.
  double F = 0.0;
  Vec H(big, 0.0);
  const int method = OptimizerSettings.method;
  for (int pass = 0; pass < 2; ++pass) {
    int status = 0;
    {
      const OptimizerOutcome outcome = RunIterativeOptimizer(
          {.start = OptimizerStart(b, nfree),
           .code = kOrderedChoiceCriterionCode,
           .data = s,
           .settings = {.method = pass == 0 ? OptimizerSettings.method : kMethodNewton}});
      outcome.CopyEstimatesTo(b);
      F = outcome.criterion;
      status = outcome.status;
    }
    if (status != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return false;
    }
    std::fill(H.begin(), H.end(), 0.0);
    Vec gg(big, 0.0);
    {
      CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                          .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
      ComputeOrderedChoiceCriterion({.curvature = true}, Vec1<const double>(b.data(), nfree), out,
                                    s);
      F = out.F;
      if (out.err != 0) {
        ReportError(out.err == 43 ? 43 : 137, err);
        SetExitCode(ExitCode::kCriterionNotComputable);
        return false;
      }
    }
    Vec work(Z(n + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 447, singular);
    if (singular != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    double gvg = 0.0;
    for (int i = 1; i <= nfree; ++i)
      for (int j = 1; j <= nfree; ++j) gvg += gg[Z(i)] * H[Z((i - 1) * nfree + j)] * gg[Z(j)];
    const bool gradient_method = method == kMethodDfp || method == kMethodBfgs;
    if (!gradient_method || !(std::sqrt(std::fabs(gvg)) > OptimizerSettings.gradient_tolerance))
      break;
  }
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  V.resize(big, 0.0);
  if (s.outer) FormSandwichCovariance(V, OuterProductWork, nfree);
  if (restricted) {
    // Back to all n parameters: a fixed parameter has no variance.
    Vec work(big, 0.0);
    PackSymmetricMatrix(V.data(), nfree);
    ExpandRestrictedParameters(b.data(), work.data(), n, 1);
    ExpandRestrictedParameters(V.data(), work.data(), n, 2);
    UnpackSymmetricMatrix(V.data(), n);
  }
  cmd.logl = -F;
  // Separated outcomes on individual data: a warning, the results kept.
  if (!grouped) CheckOrderedSeparation(s, reg, b, V, n, restricted);
  // ;CKR=name: the user's covariance in place of the estimated one.
  ReplaceCovarianceFromUserMatrix(n, V);
  return true;
}

// LOGL_OBS and the cluster sums of the scores at the estimates.
void KeepOrderedObservationTerms(OrderedCommand& cmd) {
  const OrderedSampleRecord& s = cmd.s;
  const bool clustered = cmd.clustered;
  const int count = cmd.count;
  const int n = cmd.n;
  const Vec& b = cmd.b;
  // At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
  // pre-scan made it) and the cluster sums of the weighted scores for the coefficient table.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (clustered || logl_obs > 1) {
    std::vector<Vec> mu;
    OrderedThresholds(s, b.data(), mu);
    // Each observation's terms are formed in blocks on the pool into slots of its own, then
    // stored and summed in row order here.
    Vec ell(Z(s.N), 0.0);
    Vec scores(clustered ? Z(s.N) * Z(n) : 0, 0.0);
    CriterionBlockSums unused(0, false);
    SumCriterionOverBlocks(s.N, unused, [&](int first, int last, CriterionBlockSums&) {
      Vec G(Z(n + 1), 0.0);
      OrderedTermsWork work(n);
      for (int o = first; o < last; ++o) {
        OrderedObservationTerms(s, b.data(), mu, n, o, ell[Z(o)], G, nullptr, 0.0, work);
        if (clustered) std::copy(G.begin() + 1, G.end(), scores.begin() + Z(o) * Z(n));
      }
      return 0;
    });
    StoreObservationTerms(count, logl_obs, clustered, n, [&](int k, ObservationTermsOut& out) {
      const int o = k - 1;
      if (o >= s.N) return false;
      const double w = s.w[Z(o)];
      out.logl = w * ell[Z(o)];
      if (clustered)
        for (int j = 1; j <= n; ++j) out.g[j] = scores[Z(o) * Z(n) + Z(j - 1)] * w;
      return true;
    });
  }
}

// The cell-frequency table and the results box.
void ReportOrderedModel(const OrderedCommand& cmd) {
  const OrderedSampleRecord& s = cmd.s;
  const OrderedLink link = cmd.link;
  const int censoring = cmd.censoring;
  const int hopit = cmd.hopit;
  const int strat = cmd.strat;
  const std::vector<int>& stratum_count = cmd.stratum_count;
  const double uncensored = cmd.uncensored;
  const double censored_total = cmd.censored_total;
  const double N = cmd.N;
  const Vec& cell = cmd.cell;
  const EngineName& lhs = cmd.lhs;
  const double logl0 = cmd.logl0;
  const int nfree = cmd.nfree;
  const double logl = cmd.logl;

  // The cell-frequency table, the results box and the coefficient table.
  WriteCellFrequencyTable(lhs, cell, N);
  OutputPageBuffer.line[At(1)] = OutputLine("Ordered Probability Model");
  // ;Selection: the first fit counts the selected rows it used.
  const RestoreOnExit used_rows(DataAreaShape.SampleCount,
                                cmd.selected_on != 0 ? s.N : DataAreaShape.SampleCount);
  PrintModelResultsHeader(nfree, std::max(nfree - s.Thresholds() - s.ThresholdTerms() - 1, 0),
                          logl0, logl, lhs);
  AddResultsBoxLine(
      recio::FormatLine("('Underlying probabilities based on ',A8)", {OrderedLinkName(link)}));
  if (hopit != 0) AddResultsBoxLine("HOPIT (covariates in thresholds) model");
  if (s.outer) AddResultsBoxLine("Robust VC=<H>G<H> used for estimates.");
  if (strat != 0) {
    // The strata and their observation counts, three (stratum, count) pairs a line.
    EngineName name;
    GetVariableName(strat, name);
    AddResultsBoxLine(recio::FormatLine("('   Stratification on ',A8)", {name.padded()}));
    for (int first = 1; first <= s.S; first += 3) {
      std::vector<recio::FormatItem> pairs;
      for (int st = first; st <= std::min(first + 2, s.S); ++st) {
        pairs.emplace_back(st);
        pairs.emplace_back(stratum_count[Z(st)]);
      }
      AddResultsBoxLine(
          recio::FormatLine("(3(I2,1X,I5,6X))", std::span<const recio::FormatItem>(pairs)));
    }
  }
  if (censoring != 0) {
    EngineName name;
    GetVariableName(censoring, name);
    AddResultsBoxLine(recio::FormatLine("('Censoring indicator is ',A8)", {name.padded()}));
    AddResultsBoxLine(recio::FormatLine("('Total observations = ',F8.1)", {N}));
    AddResultsBoxLine(recio::FormatLine("('Uncensored = ',F8.1,', censored = ',F8.1)",
                                        {uncensored, censored_total}));
  }
}

// The estimates and covariance of the result, with the table's codes, blocks and row labels
// and the parameters' names.
void LabelOrderedParameters(OrderedCommand& cmd, EstimationResult& r,
                            std::vector<EngineName>& labels) {
  const OrderedSampleRecord& s = cmd.s;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const std::vector<int>& hz = cmd.hz;
  const int kT = cmd.kT;
  const int strat = cmd.strat;
  const Vec& means = cmd.means;
  const int J = cmd.J;
  const int n = cmd.n;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V = V;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(n + 2), 0);
  labels.resize(Z(n + 1));
  for (int k = 1; k <= K; ++k) codes[Z(k)] = reg[Z(k)];
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  for (int m = 1; m <= kH; ++m) codes[Z(K + m)] = hfn[Z(m - 1)];
  if (kH > 0) r.blocks.push_back({K + 1, kVarianceBlock, "Variance function"});
  cmd.T = K + kH;
  const int T = cmd.T;
  // The threshold rows: Mu(01), Mu(02), ...; with strata Mu(s,j) in the table and Mu(s,0j) as
  // the parameter's label; with covariates in the thresholds Theta(j).
  cmd.D = T + s.Thresholds();
  const int D = cmd.D;
  std::string threshold_heading = "Threshold parameters for index";
  std::string covariate_heading;
  if (hopit == 1) {
    threshold_heading = "Estimates of t(j) in mu(j)=exp[t(j)+d*z]";
    covariate_heading = "Threshold covariates mu(j)=exp[t(j)+d*z]";
  } else if (hopit == 2) {
    threshold_heading = "Estimates of t(j) in mu(j)=exp[t(j)+d(j)*z]";
    covariate_heading = recio::FormatLine(
        "('Threshold covariates mu(j)=exp[t(j)+d(j)*z]. d(j) in sets of',I3)", {kT});
  }
  for (int st = 1; st <= s.S; ++st)
    for (int j = 1; j <= J - 2; ++j) {
      const int p = (st - 1) * (J - 2) + j;
      const int slot = kThresholdLabelSlot + p - 1;
      std::string row = recio::FormatLine("('Mu(',I2.2,')',2X)", {j});
      std::string label = row;
      if (hopit != 0) row = label = recio::FormatLine("('Theta(',I1,')')", {j});
      if (strat != 0) {
        row = recio::FormatLine("('Mu(',I1,',',I2,')')", {st, j});
        label = recio::FormatLine("('Mu(',I1,',',I2.2,')')", {st, j});
      }
      r.label_slots.push_back({slot, row});
      codes[Z(T + p)] = slot;
      if (p == 1) r.blocks.push_back({T + p, kThresholdBlock, threshold_heading});
      label.erase(std::remove(label.begin(), label.end(), ' '), label.end());
      labels[Z(T + p)] = EngineName(label);
    }
  // Thresholds with covariates: the t(j) and the d rows, form 1 by the variables' names, form 2
  // as d<j>_<first five letters of the name>.
  if (hopit == 1) {
    for (int m = 1; m <= kT; ++m) codes[Z(D + m)] = hz[Z(m - 1)];
  } else if (hopit == 2) {
    for (int j = 1; j <= J - 2; ++j)
      for (int m = 1; m <= kT; ++m) {
        const int p = (j - 1) * kT + m;
        const int slot = kThresholdLabelSlot + J - 2 + p - 1;
        EngineName name;
        GetVariableName(hz[Z(m - 1)], name);
        const std::string label =
            recio::FormatLine("('d',I1,'_',A5)", {j, name.str().substr(0, 5)});
        r.label_slots.push_back({slot, label});
        codes[Z(D + p)] = slot;
        labels[Z(D + p)] = EngineName(label);
      }
  }
  if (hopit != 0) r.blocks.push_back({D + 1, kThresholdCovariateBlock, covariate_heading});
  r.aux.assign(Z(n + 4), 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = means[Z(k)];
}

// ;Ren: r's table becomes that of the slopes and the cut points (the constant first among the
// regressors), its table entry too; the stored results and the set-up for PARTIALS keep the
// estimated parameters.
void RenormalizedTable(const OrderedCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const int J = cmd.J;
  const int n = cmd.n;
  r.stored.b = cmd.b;
  r.stored.b.resize(Z(n + 1));
  r.stored.V = cmd.V;
  r.partials.V = cmd.V;
  std::vector<double> c, Vc;
  RenormalizeOrderedParameters(K, J, r.stored.b, cmd.V, c, Vc);
  r.b = c;
  r.V = Vc;
  r.V.resize(std::max(r.V.size(), cmd.V.size()), 0.0);
  r.door = TableDoor::kReplication;
  r.codes.assign(Z(n + 2), 0);
  r.label_slots.clear();
  r.blocks.clear();
  for (int k = 1; k <= K - 1; ++k) r.codes[Z(k)] = cmd.reg[Z(k + 1)];
  for (int j = 1; j <= J - 1; ++j) {
    const int slot = kThresholdLabelSlot + j - 1;
    r.label_slots.push_back({slot, recio::FormatLine("('Cut(',I2,')')", {j})});
    r.codes[Z(K - 1 + j)] = slot;
  }
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  r.blocks.push_back({K, kThresholdBlock, "Threshold parameters for index model"});
  Vec aux(Z(n + 4), 0.0);
  for (int k = 1; k <= K - 1; ++k) aux[Z(k)] = cmd.means[Z(k + 1)];
  r.aux = std::move(aux);
  r.table_entry.b = c;
  r.table_entry.V = Vc;
  AddResultsBoxLine("Renormalized Ordered Probability Model");
}

// The result published: the table entry, the set-up of PARTIALS and SIMULATE, the stored
// results and the coefficient table.
void PublishOrderedResult(OrderedCommand& cmd) {
  const OrderedSampleRecord& s = cmd.s;
  const OrderedLink link = cmd.link;
  const bool grouped = cmd.grouped;
  const int censoring = cmd.censoring;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const std::vector<int>& hz = cmd.hz;
  const int kT = cmd.kT;
  const int J = cmd.J;
  const double N = cmd.N;
  const int n = cmd.n;
  const double logl0 = cmd.logl0;
  const Vec& b = cmd.b;
  Vec& V = cmd.V;
  const double logl = cmd.logl;
  EstimationResult r;
  std::vector<EngineName> labels;
  LabelOrderedParameters(cmd, r, labels);
  const int T = cmd.T;
  const int D = cmd.D;

  // ;Table=name: the model in the results store, with LogL and LogL(0).
  r.table_entry.label = "Ordered ";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
  r.stored.b = b;

  // The set-up for later PARTIALS and SIMULATE: the probability of one outcome, by link (40
  // normal, 42 logistic, 43 extreme value, 44 Gompertz, 45 arctangent), with the variance
  // function's count kH and the number of free thresholds J-2 behind the list. Only for one
  // stratum, without censoring and without covariates in the thresholds, whose probabilities
  // the stored function does not form.
  cmd.partials = censoring == 0 && hopit == 0 && s.S == 1;
  const bool partials = cmd.partials;
  if (partials) {
    PartialsSetup& p = r.partials;
    p.b = b;
    p.list.assign(Z(n + 4), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = reg[Z(k)];
    for (int m = 1; m <= kH; ++m) p.list[Z(K + m)] = hfn[Z(m - 1)];
    p.list[Z(n + 1)] = kH;
    p.list[Z(n + 2)] = std::max(J - 2, 0);
    p.type = kPartialsOrderedNormal;
    if (link == OrderedLink::kLogistic) p.type = kPartialsOrderedLogistic;
    if (link == OrderedLink::kExtremeValue) p.type = kPartialsOrderedExtremeValue;
    if (link == OrderedLink::kGompertz) p.type = kPartialsOrderedGompertz;
    if (link == OrderedLink::kArctangent) p.type = kPartialsOrderedArctangent;
    p.m1 = K;
    p.m2 = n;
  }

  // The stored results: B, VARB, MU (the free thresholds) and the scalars.
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, N}, {kScalarKreg, static_cast<double>(K)}, {kScalarLogl, logl}};
  if (s.Thresholds() > 0) r.stored.third.assign(b.begin() + T, b.begin() + T + s.Thresholds() + 1);
  if (J > 2) r.stored.third_name = "MU";
  std::vector<int>& label_list = r.labels.list;
  label_list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) label_list[Z(k)] = reg[Z(k)];
  for (int m = 1; m <= kH; ++m) label_list[Z(K + m)] = hfn[Z(m - 1)];
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  if (kH > 0) r.labels.prefixed.push_back({K + 1, kH, "C", "", 1});
  if (hopit == 1) {
    for (int m = 1; m <= kT; ++m) label_list[Z(D + m)] = hz[Z(m - 1)];
    r.labels.prefixed.push_back({D + 1, kT, "D", "", 1});
  }
  r.labels.names = std::move(labels);
  // Thresholds with covariates: MU holds the thresholds at the covariates' means.
  if (hopit != 0) {
    ThresholdsAtTheMeans(s, b, V, cmd.mu_at_means, cmd.b_at_means, cmd.V_at_means);
    if (J > 2) r.stored.third = cmd.mu_at_means;
  }
  // ;Ren: the table shows the slopes and the J-1 cut points in place of the constant and the
  // thresholds; B, VARB and the set-up for PARTIALS keep the estimated parameters.
  const bool renormalized = ChoiceOptions.ren != 0;
  if (renormalized) RenormalizedTable(cmd, r);
  PublishEstimates(r, [&] {
    // ;Brant: the test of equal slopes across the splits y >= j.
    if (ChoiceOptions.bra != 0) RunBrantTest(s, y, reg, b);
    // ;Hazard: the hazards at the means take the thresholds' place in the third matrix.
    if (FindShortSubcommand("HAZ") && J >= 2) {
      const std::vector<double> ends = ReadHazardEndpoints(J);
      const double* mu = hopit != 0 ? cmd.mu_at_means.data() : b.data() + T;
      const std::vector<double> h =
          OrderedHazardsAtMeans(link, K, J, b.data(), mu, cmd.means.data(), ends);
      r.stored.third.assign(1, 0.0);
      r.stored.third.insert(r.stored.third.end(), h.begin(), h.end());
      r.stored.third_name = "HAZARD";
    }
    if (partials) {
      // Grouped shares have no outcome variable to list predictions against.
      PartialsModelSetup.y1 = grouped ? 0 : y;
      // Outcome 1 until PARTIALS asks for another: the outcome its plain title names.
      PartialsModelSetup.outcome = 1;
    } else {
      // No set-up of this model: the one an earlier model kept must not stand in for it.
      PartialsModelSetup.type = 0;
    }
  });
  // VARB as the table used it (after any cluster correction).
  if (!renormalized)
    std::copy(r.V.begin(), r.V.begin() + static_cast<std::ptrdiff_t>(V.size()), V.begin());
}

// ;Margin effects (when effects is set), ;Keep, ;Res, ;Prob and the listing of ;List (when
// predictions is set).
void KeepOrderedPredictions(OrderedCommand& cmd, bool effects_wanted, bool predictions) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const OrderedSampleRecord& s = cmd.s;
  const OrderedLink link = cmd.link;
  const bool grouped = cmd.grouped;
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& hfn = cmd.hfn;
  const int kH = cmd.kH;
  const int hopit = cmd.hopit;
  const std::vector<int>& hz = cmd.hz;
  const int kT = cmd.kT;
  const int strat = cmd.strat;
  const bool keep = cmd.keep;
  const int J = cmd.J;
  const int n = cmd.n;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const int T = cmd.T;

  // ;Marginal effects at the means: the table, and ORDE_ME with one row per regressor other
  // than ONE and one column per outcome.
  const bool effects = effects_wanted && S.Word(kMarketsPosition) != 0;
  if (effects && kH > 0) {
    // The heteroscedastic model: the effects through the index and through the scale.
    ReportHeteroscedasticOrderedEffects(s, reg, hfn, b, cmd.lhs, S.form(3));
  } else if (effects) {
    // Thresholds with covariates: at the covariates' means, with their covariance.
    const bool at_means = hopit != 0;
    const Vec& bm = at_means ? cmd.b_at_means : b;
    const Vec& Vm = at_means ? cmd.V_at_means : V;
    int mode = 0;
    PrintOrderedMarginalEffects(bm.data(), bm.data() + K, Vm.data(), reg.data(), K, J - 1,
                                S.form(3), mode);
    const OrderedEffectsStoreRecord& store = OrderedEffectsStore;
    if (mode == 0 && store.count > 0) {
      int e = 0;
      StoreNamedMatrix(store.effect, EngineName("ORDE_ME"), store.count, store.outcomes, e);
    }
  }

  // ;Keep (the most probable outcome), ;Res (its probability) and ;Prob (the probability of the
  // observed outcome) through the shared predictions of ordered choice; the listing of ;List
  // is the ordered list's below.
  if (!predictions) return;
  if (keep) {
    std::vector<int> list(Z(n + 1), 0);
    for (int k = 1; k <= K; ++k) list[Z(k)] = reg[Z(k)];
    for (int m = 1; m <= kH; ++m) list[Z(K + m)] = hfn[Z(m - 1)];
    PredictionModelWordsRecord& m = PredictionModelWords;
    const RestoreOnExit scaled(m.second_form_switch, kH > 0 ? 1 : 0);
    const RestoreOnExit variances(m.variance_count, kH);
    const RestoreOnExit selected(m.selection_switch, 0);
    const RestoreOnExit covariates(m.variant_switch, hopit);
    const RestoreOnExit extra(m.extra_list, hz);
    const RestoreOnExit delta(m.delta_position, T + s.Thresholds() + 1);
    const RestoreOnExit y_word(L.lhs_count, y);
    const RestoreOnExit k_word(L.rhs_count, K);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictOrderedChoice));
    const RestoreOnExit a_word(L.first_variable, PredictionLinkCode(link));
    const RestoreOnExit b_word(L.variant_word, J);
    const RestoreOnExit g_word(L.group_word, strat != 0 ? strat : 1);
    const RestoreOnExit no_listing(S.Word(kListSwitch), 0);
    ComputePredictionsAndResiduals(list.data(), b.data(), V.data());
  }

  // ;List and ;Crosstab (or ;Full): the predictions of every observation, with the list's own
  // link codes.
  if (kH == 0 && !grouped) {
    int code = kListNormal;
    if (link == OrderedLink::kLogistic) code = kListLogistic;
    if (link == OrderedLink::kExtremeValue) code = kListCompLogLog;
    if (link == OrderedLink::kGompertz) code = kListGompertz;
    if (link == OrderedLink::kArctangent) code = kListArctangent;
    OrderedThresholdCovariates tc;
    std::vector<int> tz_list(Z(kT + 1), 0);
    for (int m = 1; m <= kT; ++m) tz_list[Z(m)] = hz[Z(m - 1)];
    tc.form = hopit;
    tc.count = kT;
    tc.variables = tz_list.data();
    tc.d = b.data() + T + J - 2;
    ListOrderedPredictions(y, reg.data(), K, b.data(), b.data() + K, code, J, &tc);
  }
}

// ;Pds= with the forms the random-effects model carries: none of grouped shares, censoring, a
// variance list, thresholds with covariates and strata. False
// after error 890 naming the form.
bool PanelFormAllowed(const OrderedCommand& cmd) {
  const char* with = nullptr;
  if (cmd.grouped) with = "Pds with grouped shares";
  if (cmd.censoring != 0) with = "Pds with censoring";
  if (cmd.kH > 0) with = "Pds with Het";
  if (cmd.hopit != 0) with = "Pds with HO1 or HO2";
  if (cmd.strat != 0) with = "Pds with Str";
  if (ModelCommandSwitches.Word(kRobustSwitch) != 0 || ClusterSampleSpecRecord::cluster() != 0)
    with = "Pds with Robust or Cluster";
  // The reports of the pooled model's thresholds and covariance would describe the wrong model.
  std::string_view ckr;
  if (ChoiceOptions.ren != 0 || ChoiceOptions.bra != 0 || FindShortSubcommand("HAZ") ||
      FindSubcommandValue("CKR", ckr))
    with = "Pds with Ren, Brant, Hazard or CKR";
  if (with == nullptr) return true;
  NotAvailable(with);
  return false;
}

}  // namespace

const char* OrderedLinkName(OrderedLink link) {
  switch (link) {
    case OrderedLink::kNormal:
      return "Normal  ";
    case OrderedLink::kLogistic:
      return "Logistic";
    case OrderedLink::kExtremeValue:
      return "ExtValue";
    case OrderedLink::kArctangent:
      return "ArcTngnt";
    case OrderedLink::kGompertz:
      return "Gompertz";
  }
  return "Normal  ";
}

void EstimateOrderedChoiceModel() {
  SetExitCode(ExitCode::kSettingUp);
  OrderedCommand cmd;
  if (!ReadOrderedLists(cmd)) return;
  // ;Pds=: the random-effects model after the pooled one, which is fitted with at most 50
  // iterations and without the start values and restrictions of the random-effects model.
  const int panel = std::abs(PanelSetup.period_word) > 1 ? PanelSetup.period_word : 0;
  // The renormalised model belongs to the cross-section fit alone: with a panel or a selection
  // form (;Selection, ;ZIOP) the request is dropped.
  if (panel != 0 || ModelCommandSwitches.limits_count() == 2 ||
      (ModelCommandSwitches.limits_count() == 1 && FindShortSubcommand("SEL")))
    ChoiceOptions.ren = 0;
  cmd.panel = panel != 0;
  if (cmd.panel && cmd.censoring != 0) {
    int err = 0;
    ReportErrorText(kCensoringRefused, "Cannot censor data with R.E. Model.", err);
    return;
  }
  // The random-effects model has no variance function and one set of thresholds: the variance
  // list and the strata are dropped; grouped shares it cannot take (404).
  if (cmd.panel) {
    if (cmd.grouped) {
      int err = 0;
      ReportError(kPanelGroupedError, err);
      return;
    }
    cmd.hfn.clear();
    cmd.kH = 0;
    ModelVariableList.group_word = 1;
  }
  if (!ReadThresholdsAndStrata(cmd)) return;
  // ;Selection, ;ZIOP (and ;DFE=): the joint model with the held probit follows the plain fit,
  // which takes the thresholds' covariates of ;ZIOP on to it.
  OrderedJointStage joint;
  {
    OrderedJointChecks checks;
    checks.censoring = cmd.censoring;
    checks.grouped = cmd.grouped;
    checks.het = cmd.kH > 0;
    checks.strata = cmd.strat != 0;
    checks.panel = panel != 0;
    checks.normal_link = cmd.link == OrderedLink::kNormal;
    if (!ReadOrderedJointRequest(checks, joint.request)) return;
  }
  if (joint.request.form == 1) cmd.selected_on = joint.request.held_dependent;
  if (joint.request.form != 0 && cmd.hopit != 0) {
    joint.request.hopit = cmd.hopit;
    joint.request.hz = cmd.hz;
    cmd.hopit = 0;
    cmd.hz.clear();
    cmd.kT = 0;
  }
  if (panel != 0 && !PanelFormAllowed(cmd)) return;
  PrepareOrderedSample(cmd);
  if (!PassOverOrderedSample(cmd) || !CountOrderedOutcomes(cmd)) return;
  {
    ModelCommandSwitchesRecord& S = ModelCommandSwitches;
    const bool p = panel != 0 || joint.request.form != 0;
    const RestoreOnExit start(S.start_position(), p ? 0 : S.start_position());
    const RestoreOnExit rst(S.Word(kRstPosition), p ? 0 : S.Word(kRstPosition));
    const RestoreOnExit cml(S.Word(kCmlPosition), p ? 0 : S.Word(kCmlPosition));
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              p ? kPooledIterationLimit : OptimizerSettings.iteration_limit);
    if (!StartOrderedParameters(cmd) || !FitOrderedModel(cmd)) return;
  }
  // ;Selection: the first fit holds the held probit's term, a constant here.
  // (Its observation terms would not line up with the rows of the sample.)
  if (joint.request.form == 1) cmd.logl += HeldProbitLogLikelihood(cmd.wv, cmd.scale);
  if (joint.request.form != 1) KeepOrderedObservationTerms(cmd);
  ReportOrderedModel(cmd);
  PublishOrderedResult(cmd);
  if (joint.request.form != 0) {
    joint.y = cmd.y;
    joint.K = cmd.K;
    joint.J = cmd.J;
    joint.reg = cmd.reg;
    joint.lhs = cmd.lhs;
    joint.weight_variable = cmd.wv;
    joint.weight_scale = cmd.scale;
    joint.rescale = cmd.rescale;
    joint.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
    joint.logl0 = cmd.logl0;
    EstimateOrderedJointModel(joint);
    return;
  }
  // On a panel the effects and predictions belong to the random-effects model.
  KeepOrderedPredictions(cmd, panel == 0, panel == 0);
  if (panel != 0) {
    OrderedPanelStage stage;
    stage.panel = panel;
    stage.K = cmd.K;
    stage.J = cmd.J;
    stage.link = cmd.link;
    stage.reg = cmd.reg;
    stage.lhs = cmd.lhs;
    stage.y = cmd.y;
    stage.sample = &cmd.s;
    stage.weight_variable = cmd.wv;
    stage.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
    stage.logl = cmd.logl;
    stage.N = cmd.N;
    // ;Keep, ;Res, ;Prob and ;List with the scaled coefficients and thresholds.
    stage.predictions = [&cmd](const Vec& scaled_b, const Vec& scaled_V) {
      OrderedCommand scaled = cmd;
      if (scaled.b.size() < scaled_b.size()) scaled.b.resize(scaled_b.size(), 0.0);
      if (scaled.V.size() < scaled_V.size()) scaled.V.resize(scaled_V.size(), 0.0);
      std::copy(scaled_b.begin(), scaled_b.end(), scaled.b.begin());
      std::copy(scaled_V.begin(), scaled_V.end(), scaled.V.begin());
      KeepOrderedPredictions(scaled, false, true);
    };
    EstimateRandomEffectsOrdered(stage);
  }
}

}  // namespace tbk
