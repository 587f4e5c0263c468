// The middle-inflated ordered probit (see middle_inflated_ordered.h).
#include "fsrc/choice/middle_inflated_ordered.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/choice_observation_terms.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/free_parameters.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/bivariate_normal.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits by maximum likelihood an ordered probit whose interior cell m receives the extra
// probability Phi(-q) of a second index q. RunMiopCommand has SetUpMiop load the sample and start
// values into a MiopSetup, which the optimiser hands to the criterion; that sums
// EvaluateMiopObservation over the sample, and the cell probabilities come from Phi2. The
// parameter order is shared throughout: K1 betas, J-1 thresholds, K2 gammas, then rho. After the
// search one more evaluation with curvature fills the outcome shares kept in the setup, and it
// must come before the table that prints them.
constexpr int kMiopError = 451;
constexpr int kStartValueError = 32;
constexpr int kCorrelationError = 142;
constexpr int kSingularError = 143;

// Rows of the coefficient table labelled through the name slots.
constexpr int kThresholdSlot = 901;
constexpr int kRhoSlot = 930;
// The slot ranges must not meet: with J at most 24 the thresholds take 901 to 923, rho takes 930
// and the cut points 931 to 954.
constexpr int kCutSlot = 931;
constexpr int kOrderedBlock = 1;
constexpr int kInflationBlock = 2;
constexpr int kCutBlock = 3;
constexpr int kCorrelationBlock = 4;

// The nodes and weights of the 32-point Gauss-Legendre rule on (-1, 1), by Newton's method on
// the Legendre polynomial.
struct LegendreRule {
  static constexpr int kPoints = 32;
  double x[kPoints], w[kPoints];
  LegendreRule() {
    const int n = kPoints;
    for (int i = 0; i < n; ++i) {
      // The usual cosine guess for root i, largest root first; for i = 0 it gives 0.99737, close
      // enough for Newton's method to settle on that root.
      double z = std::cos(3.14159265358979323846 * (i + 0.75) / (n + 0.5));
      double dp = 1.0;
      for (int it = 0; it < 100; ++it) {
        double p0 = 1.0, p1 = z;
        for (int k = 2; k <= n; ++k) {
          // The three-term recurrence leaves the polynomial of degree n in p1 and that of degree n
          // - 1 in p0, which together give the derivative below.
          const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
          p0 = p1;
          p1 = p2;
        }
        dp = n * (z * p1 - p0) / (z * z - 1.0);
        const double step = p1 / dp;
        z -= step;
        // Stops once the step is lost in rounding; the limit of 100 passes ends the loop should
        // the step keep flickering above the bound.
        if (std::fabs(step) < 1e-16) break;
      }
      x[i] = z;
      // The weights sum to 2, the length of (-1, 1), which is why the integral below is scaled by
      // half the angle's range.
      w[i] = 2.0 / ((1.0 - z * z) * dp * dp);
    }
  }
};

// Phi2(u, v; r) with its derivatives by u, by v and by r (the density). Plackett's form
// UnboundedNormalCdf(u) UnboundedNormalCdf(v) + (1/2pi) int_0^asin(r) exp(-(u^2 + v^2 - 2uv sin
// t)/(2 cos^2 t)) dt by the 32-point rule (smooth in its arguments, so that the derivatives agree
// with the value to rounding); beyond |r| = 0.925, where the integrand peaks, the shared
// quadrature. At r = 0 exactly the product form, so that the correlated model at rho = 0 is the
// uncorrelated one.
struct Phi2Terms {
  double F = 0.0, du = 0.0, dv = 0.0, dr = 0.0;
};
Phi2Terms Phi2(double u, double v, double r) {
  Phi2Terms t;
  const double Pu = UnboundedNormalCdf(u), Pv = UnboundedNormalCdf(v), pu = UnboundedNormalPdf(u),
               pv = UnboundedNormalPdf(v);
  if (r == 0.0) {
    t.F = Pu * Pv;
    t.du = pu * Pv;
    t.dv = Pu * pv;
    t.dr = pu * pv;
    return t;
  }
  // The factored form keeps its digits when r is near 1 or -1. It needs |r| < 1, since s divides
  // below; the criterion and MiopFittedValue test rho before they get here.
  const double s = std::sqrt((1.0 - r) * (1.0 + r));
  // The derivative by u is the density at u times the conditional probability that the second
  // variable lies below v, a normal with mean r * u and deviation s; the next line is its mirror
  // image.
  t.du = pu * UnboundedNormalCdf((v - r * u) / s);
  t.dv = pv * UnboundedNormalCdf((u - r * v) / s);
  t.dr = std::exp(-(u * u - 2.0 * r * u * v + v * v) / (2.0 * s * s)) /
         (2.0 * 3.14159265358979323846 * s);
  if (std::fabs(r) > 0.925) {
    double a = 0.0, b = 0.0, f = 0.0;
    // The three extra outputs are dropped; the closed-form derivatives set above are the ones
    // returned.
    t.F = BivariateNormalValue(u, v, r, a, b, f);
    return t;
  }
  // Built at the first call that gets here and then shared; the language guarantees a single
  // construction even if first calls coincide.
  static const LegendreRule rule;
  const double half = std::asin(r) / 2.0;
  const double hs = (u * u + v * v) / 2.0, uv = u * v;
  double sum = 0.0;
  for (int i = 0; i < LegendreRule::kPoints; ++i) {
    // Maps the node from (-1, 1) to an angle between 0 and asin(r). A negative r makes half
    // negative, and with it the correction to the product.
    const double sn = std::sin(half * (rule.x[i] + 1.0));
    // (1 - sn)(1 + sn) is the squared cosine, written so as to avoid the loss of digits in 1 - sn
    // * sn.
    sum += rule.w[i] * std::exp((sn * uv - hs) / ((1.0 - sn) * (1.0 + sn)));
  }
  // At u = v = 0 and r = 0.6 the integrand is 1, sum is 2 and half is 0.32175, so F = 0.25 +
  // 0.6435 / 6.2832 = 0.3524.
  t.F = Pu * Pv + sum * half / (2.0 * 3.14159265358979323846);
  return t;
}

}  // namespace

// Gives the probability of the observed outcome, its logarithm and the score by all n parameters,
// none of them weighted; weight applies to the tables alone. theta and score are 0-based. tables
// may be null; otherwise it has 2(J + 1) places which are added to, not set, so the caller must
// zero them before the first observation. The result is false when P is not above the floor: lnP
// is then the floor's logarithm and the score is zero.
bool EvaluateMiopObservation(const MiopSetup& s, const double* theta, int o, double& P, double& lnP,
                             double* score, double* tables, double weight) {
  const int K1 = s.K1, K2 = s.K2, J = s.J;
  const int n = s.Parameters();
  const int mu0 = K1;         // mu(j) at theta[mu0 + j - 1]
  const int g0 = K1 + J - 1;  // gamma
  const double rho = theta[n - 1];
  const double* x = s.x.data() + Z(o) * Z(K1);
  const double* z = s.z.data() + Z(o) * Z(K2);
  double a = 0.0, q = 0.0;
  for (int k = 0; k < K1; ++k) a += theta[k] * x[k];
  for (int k = 0; k < K2; ++k) q += theta[g0 + k] * z[k];
  // mu(0) is fixed at 0 and is not a parameter. The function holds for j up to J - 1; at j = J it
  // would read the first gamma.
  const auto mu = [&](int j) { return j == 0 ? 0.0 : theta[mu0 + j - 1]; };
  const int y = s.outcome[Z(o)];
  double dq = 0.0, da = 0.0, dr = 0.0, dhi = 0.0, dlo = 0.0;
  if (y == 0) {
    // The lowest cell has the upper limit 0 - a. Phi2 receives -a and -rho, so by the chain rule
    // the derivatives by a and by rho change sign.
    const Phi2Terms t = Phi2(q, -a, -rho);
    P = t.F;
    dq = t.du;
    da = -t.dv;
    dr = -t.dr;
  } else if (y == J) {
    // The top cell is taken as one upper tail, by reflecting the second variable: its limit
    // becomes a - mu(J-1) and the correlation turns back to rho. This avoids subtracting two
    // nearly equal probabilities.
    const Phi2Terms t = Phi2(q, a - mu(J - 1), rho);
    P = t.F;
    dq = t.du;
    da = t.dv;
    dlo = -t.dv;
    dr = t.dr;
  } else {
    const Phi2Terms hi = Phi2(q, mu(y) - a, -rho);
    const Phi2Terms lo = Phi2(q, mu(y - 1) - a, -rho);
    // An interior cell is the difference of two joint probabilities. Both limits contain -a and
    // both correlations are -rho, so da and dr are the lower term less the upper.
    P = hi.F - lo.F;
    dq = hi.du - lo.du;
    da = lo.dv - hi.dv;
    dhi = hi.dv;
    // For y = 1 the lower limit is the fixed mu(0), so there is no threshold to take a derivative
    // by.
    dlo = y >= 2 ? -lo.dv : 0.0;
    dr = lo.dr - hi.dr;
  }
  // The ordered cells sum to Phi(q), and this term adds the remaining Phi(-q), so the model's
  // probabilities sum to 1. Its derivative by q is minus the density.
  if (y == s.m) {
    P += UnboundedNormalCdf(-q);
    dq -= UnboundedNormalPdf(q);
  }
  if (tables != nullptr) {
    // The model's cell probabilities (the inflated cell with its own term) and the plain
    // ordered probit's.
    double* model = tables;
    // The two sets lie end to end: with J = 4 the model's cells are places 0 to 4 and the plain
    // ones 5 to 9.
    double* plain = tables + J + 1;
    double prev_joint = 0.0, prev_plain = 0.0;
    for (int j = 0; j <= J; ++j) {
      // The cumulative values at the last cell are their limits, Phi(q) and 1, because there is no
      // mu(J); the differences from the previous cell then use up the whole probability.
      const double joint = j == J ? UnboundedNormalCdf(q) : Phi2(q, mu(j) - a, -rho).F;
      const double cum = j == J ? 1.0 : UnboundedNormalCdf(mu(j) - a);
      model[j] += weight * (joint - prev_joint);
      plain[j] += weight * (cum - prev_plain);
      prev_joint = joint;
      prev_plain = cum;
    }
    model[s.m] += weight * UnboundedNormalCdf(-q);
  }
  // The thresholds that do not bound the observed cell get no value below, so their zeros must be
  // set here. The tables are already filled by now, also for an observation that fails the next
  // test.
  for (int j = 0; j < n; ++j) score[j] = 0.0;
  // The negated test also catches a NaN. P can turn negative in a cell without the extra term when
  // a trial step puts two thresholds out of order.
  if (!(P > kMiopProbabilityFloor)) {
    lnP = std::log(kMiopProbabilityFloor);
    return false;
  }
  lnP = std::log(P);
  for (int k = 0; k < K1; ++k) score[k] = da * x[k] / P;
  // Upper limit mu(y), then lower limit mu(J-1) for the top cell or mu(y-1) for an interior one.
  // With K1 = 3, J = 4 and y = 2, score[4] takes dhi and score[3] takes dlo.
  if (y >= 1 && y <= J - 1) score[mu0 + y - 1] += dhi / P;
  if (y == J) score[mu0 + J - 2] += dlo / P;
  if (y >= 2 && y <= J - 1) score[mu0 + y - 2] += dlo / P;
  for (int k = 0; k < K2; ++k) score[g0 + k] = dq * z[k] / P;
  score[n - 1] = dr / P;
  return true;
}

// The fitted probability of outcome j for a given index xb, from the 1-based estimates b. It is
// built from the same joint probabilities as the likelihood, so the two must be changed together.
// v is set only when the result is 0.
int MiopFittedValue(const PartialsModelSetupRecord& s, const double* b, double xb, double& v) {
  const int K1 = s.K1, K2 = s.K2, J = s.second_counts[1];
  const int m = static_cast<int>(s.theta1);
  const int j = s.outcome;
  if (J < 2 || j < 0 || j > J) return kFittedOutOfRange;
  double q = 0.0;
  // The gammas follow K1 betas and J - 1 thresholds, so they start at b[K1 + J]; their variables
  // start at place K1 + 1 of the list, as RunMiopCommand lays it out.
  if (!FittedIndex(b, K1 + J, K1 + 1, K2, q)) return kFittedMissing;
  const double rho = b[s.K];
  if (!(std::fabs(rho) < 1.0)) return kFittedOutOfRange;
  // The joint probability of a positive split and an outcome of at most c. The two ends need no
  // threshold: nothing lies below outcome 0, and from J on the whole Phi(q) is reached.
  const auto joint = [&](int c) {
    if (c < 0) return 0.0;
    if (c >= J) return UnboundedNormalCdf(q);
    const double mu = c == 0 ? 0.0 : b[K1 + c];
    return Phi2(q, mu - xb, -rho).F;
  };
  v = joint(j) - joint(j - 1) + (j == m ? UnboundedNormalCdf(-q) : 0.0);
  return 0;
}

// The criterion to be minimised is minus the weighted log-likelihood. The caller passes free
// parameters, and the restrictions of the setup expand them to all n before the function below
// sees them. With curvature it also overwrites the outcome shares in s.
void MiopLogLikelihood(const CriterionRequest& request, Vec1<const double> b_given,
                       CriterionOutput& out, MiopSetup& s) {
  if (!s.active) {
    out.err = kCriterionNotComputable;
    return;
  }
  const int n = s.Parameters();
  const bool curvature = request.curvature;
  const int J = s.J;
  EvaluateOverFreeParameters(
      request, s.Restrictions(), b_given, out, n,
      [&](const double* b, double& F, double* g, double* H) {
        const double* theta = b + 1;
        // Keeps a trial rho on or beyond the bounds, or a NaN, away from the square root and the
        // divisions in Phi2.
        if (!(std::fabs(theta[n - 1]) < 1.0)) return kCorrelationError;
        const int table_size = 2 * (J + 1);
        CriterionBlockSums total(n, curvature, curvature ? table_size : 0);
        // A block has its own score vector and adds to its own sums t, so blocks share no place
        // they write to.
        SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
          Vec score(Z(n), 0.0);
          for (int o = first; o < last; ++o) {
            double P = 0.0, lnP = 0.0;
            const double w = s.w[Z(o)];
            // The result is not tested: an observation below the floor still counts, with the
            // floor's logarithm and a zero score. The table sums start at extra[1].
            EvaluateMiopObservation(s, theta, o, P, lnP, score.data(),
                                    curvature ? t.extra.data() + 1 : nullptr, w);
            t.F -= w * lnP;
            for (int j = 1; j <= n; ++j) t.g[Z(j)] -= w * score[Z(j - 1)];
            // The weight enters once, so H is the sum of w times the outer product of the
            // unweighted score; the offset of -1 makes the score 1-based.
            if (curvature) AddWeightedOuterProduct(t.H.data(), n, w, score.data() - 1);
          }
          return 0;
        });
        total.CopyTo(F, g, H);
        if (curvature) {
          // The outcome table at these estimates: observed, model and plain ordered shares.
          s.observed.fill(0.0);
          s.model.fill(0.0);
          s.plain.fill(0.0);
          for (int o = 0; o < s.N; ++o) s.observed[Z(s.outcome[Z(o)])] += s.w[Z(o)];
          for (int j = 0; j <= J; ++j) {
            // With J = 4 the model's sums are extra[1] to extra[5] and the plain ones extra[6] to
            // extra[10]. They are weighted totals, turned into shares when printed.
            s.model[Z(j)] = total.extra[Z(1 + j)];
            s.plain[Z(j)] = total.extra[Z(2 + J + j)];
          }
        }
        return 0;
      });
}

namespace {

// The command's checks, the sample and the start values. False after a reported error.
bool SetUpMiop(const ChoiceOptionsRecord& keys, MiopSetup& s, Vec& theta) {
  ModelVariableListRecord& L = ModelVariableList;
  int err = 0;
  // The list names the subcommands this model accepts; another one found in the command ends it
  // before data are read.
  const std::string form = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "RH2", "INF", "COR", "WTS", "CLU", "TAB", "PRIN"});
  if (!form.empty()) return RefuseFormNotAvailable("ORDERED;" + form);
  // ;Inf=m.
  std::string_view text;
  int pos = 0;
  double inf_value = 0.0;
  int inf = 0;
  // Starts as a failure, so a missing or empty ;Inf gives the same error as an unreadable one.
  int bad = 1;
  if (FindSubcommandValue("INF", text, &pos) && pos > 0 && !text.empty())
    ParseNumericValue(pos, inf_value, inf, 1, bad);
  if (bad != 0) {
    ReportErrorText(kMiopError, "Unable to read value for ;INF=value in MIOP model.");
    return false;
  }
  if (L.instrument_count < 1) {
    ReportErrorText(kMiopError, "MIOP model requires RH2=list for inflation equation.");
    return false;
  }
  if (L.rhs_count < 1) {
    ReportFormNotAvailable("ORDERED;Rhs (empty)");
    return false;
  }
  s.y = L.Entry(1);
  s.K1 = L.rhs_count;
  s.K2 = L.instrument_count;
  s.x_list.clear();
  s.z_list.clear();
  // The command's variable list runs dependent variable, ;Rhs, then ;Rh2, hence the two offsets.
  for (int k = 1; k <= s.K1; ++k) s.x_list.push_back(L.Entry(L.lhs_count + k));
  for (int k = 1; k <= s.K2; ++k) s.z_list.push_back(L.Entry(L.lhs_count + s.K1 + k));
  s.correlated = keys.correlation != 0;
  // The sample: outcome, weight, x and z of every observation.
  const int wv = L.weight_variable;
  const bool rescale = L.WeightsToMeanOne();
  const double scale = L.WeightScale();
  std::vector<int> slots{s.y};
  if (wv > 1) slots.push_back(wv);
  slots.insert(slots.end(), s.x_list.begin(), s.x_list.end());
  slots.insert(slots.end(), s.z_list.begin(), s.z_list.end());
  const int count = DataAreaShape.SampleCount;
  s.outcome.clear();
  s.w.clear();
  s.x.clear();
  s.z.clear();
  bool negative = false;
  int smallest = 1 << 30, largest = -1;
  WalkSampleSlots(slots, count, [&](int, int, const double* X) {
    const double v = X[s.y];
    // Written as a negation so that a NaN is refused too; the upper bound keeps the conversion to
    // int within range.
    if (!(v >= 0.0) || v > 1e6) {
      negative = true;
      return false;
    }
    const int c = static_cast<int>(v);
    smallest = std::min(smallest, c);
    largest = std::max(largest, c);
    s.outcome.push_back(c);
    s.w.push_back((wv > 1 ? X[wv] : 1.0) * scale);
    for (int v2 : s.x_list) s.x.push_back(X[v2]);
    for (int v2 : s.z_list) s.z.push_back(X[v2]);
    return true;
  });
  if (negative) {
    ReportError(311, err);
    return false;
  }
  s.N = static_cast<int>(s.outcome.size());
  if (s.N == 0 || smallest != 0 || largest < 2) {
    ReportErrorText(kMiopError, "LHS for MIOP must be values 0,1,...,J. J >= 2");
    return false;
  }
  // The outcome tables hold outcomes 0..24.
  if (largest > kMiopHighestOutcome) {
    ReportErrorText(kMiopError, "LHS for MIOP must be values 0,1,...,J with J <= 24");
    return false;
  }
  s.J = largest;
  // Can be tested only now that the sample has given J. The inflated cell must be interior: with J
  // = 4 it may be 1, 2 or 3.
  if (!(inf > 0 && inf < s.J)) {
    ReportErrorText(kMiopError, ";INF=value for MIOP must specify > 0 and < J.");
    return false;
  }
  s.m = inf;
  if (rescale && !NormaliseWeightsToCount(s.w, s.N, err)) return false;
  // Start values: beta from B (K1 values, the K1 + J - 1 of a plain ordered fit or the N of an
  // earlier fit of this model), the thresholds from MU, gamma from a probit of the inflated
  // cell (its sign turned, as the inflation probability is UnboundedNormalCdf(-q)), rho 0.
  const int n = s.Parameters();
  theta.assign(Z(n + 1), 0.0);
  // A matrix by name; MU, which the last ORDERED left in the third stored matrix, may carry
  // that slot's usual name again, as every model command gives it back.
  const auto read_matrix = [&](const char* name, Vec& out, int& rows, int& columns) {
    out.assign(50000, 0.0);
    int failed = 3;
    rows = columns = 0;
    const bool third = std::string_view(name) == "MU" && FindMatrix(EngineName(name)) == 0;
    if (third || FindMatrix(EngineName(name)) > 0)
      MoveNamedMatrix(EngineName(name), third ? 3 : 0, out, rows, columns, failed);
    return failed == 0;
  };
  Vec B, MU;
  int br = 0, bc = 0, mr = 0, mc = 0;
  // With K1 = 3, J = 4 and K2 = 2, B may have 3, 6 or 9 elements, as a row or a column. The betas
  // lead in all three layouts, so the first K1 are taken.
  const bool b_ok = read_matrix("B", B, br, bc) && (br == 1 || bc == 1) &&
                    (br * bc == s.K1 || br * bc == s.K1 + s.J - 1 || br * bc == n);
  const bool mu_ok = read_matrix("MU", MU, mr, mc) && mr * mc == s.J - 1 && (mr == 1 || mc == 1);
  if (!b_ok || !mu_ok) {
    ReportError(kStartValueError, err);
    return false;
  }
  for (int k = 1; k <= s.K1; ++k) theta[Z(k)] = B[Z(k - 1)];
  for (int j = 1; j <= s.J - 1; ++j) theta[Z(s.K1 + j)] = MU[Z(j - 1)];
  {
    const int g0 = s.K1 + s.J - 1;
    std::vector<int> list(Z(s.K2 + 1), 0);
    for (int k = 1; k <= s.K2; ++k) list[Z(k)] = s.z_list[Z(k - 1)];
    Vec gb(Z(s.K2 + 2), 0.0), Vg(Z(s.K2 * s.K2 + 1), 0.0), gg(Z(s.K2 + 2), 0.0),
        step(Z(s.K2 + 2), 0.0), xbar(Z(s.K2 + 2), 0.0);
    double ybar = 0.0, logl = 0.0, logl0 = 0.0;
    int type = kStartProbit;
    StartValueSettingsRecord settings;
    settings.outcome_value = s.m;
    // The probit's variable list and results are 1-based, like theta, so element k goes to place
    // g0 + k.
    FitStartValueModel(s.y, list.data(), s.K2, gb.data(), Vg.data(), gg.data(), step.data(),
                       xbar.data(), ybar, logl, logl0, type, settings);
    // Empties the page buffer, so that nothing the start probit put there is printed with this
    // model.
    ClearPageBuffer();
    // A start probit that fails leaves gamma at 0: the split then starts at one half.
    if (type == 0)
      for (int k = 1; k <= s.K2; ++k) theta[Z(g0 + k)] = -gb[Z(k)];
  }
  // Set last: until then MiopLogLikelihood reports the criterion as not computable.
  s.active = true;
  return true;
}

// LOGL_OBS and the cluster sums at the estimates b (1-based, all N parameters).
void KeepMiopObservationTerms(const MiopSetup& s, const Vec& b) {
  KeepChoiceObservationTerms(s.N, s.w.data(), s.Parameters(), DataAreaShape.SampleCount,
                             ClusterSampleSpecRecord::cluster() != 0, [&] {
                               // ell and G (from G[1]) are the unweighted terms of one
                               // observation; the weights are passed beside them.
                               return [&](int o, double& ell, Vec& G) {
                                 double P = 0.0;
                                 EvaluateMiopObservation(s, b.data() + 1, o, P, ell, G.data() + 1);
                                 return true;
                               };
                             });
}

}  // namespace

// The steps depend on their order: b shrinks to the free parameters before the search, the
// evaluation at the estimates uses that short form, and the expansion to all n comes after the
// covariance is settled. A failure returns before anything is stored. The setup s is local and is
// still read by the function given to PublishEstimates.
void RunMiopCommand(const ChoiceOptionsRecord& keys) {
  SetExitCode(ExitCode::kSettingUp);
  MiopSetup s;
  Vec theta;
  if (!SetUpMiop(keys, s, theta)) return;
  const int n = s.Parameters();
  const int K1 = s.K1, K2 = s.K2, J = s.J;
  // Room for the largest square used here, including the nfree + 2 rows and columns of H; with n =
  // 9 it is 145 places.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0);
  std::copy(theta.begin(), theta.end(), b.begin());
  int nfree = n;
  // Without ;Cor rho is fixed at 0.
  std::vector<DriverFixedParameter> fixed;
  // Rho is the last parameter, so its position is n.
  if (!s.correlated) fixed.push_back({n, 0.0});
  ParameterRestrictionTable restrictions;
  // On return the first nfree places of b hold the free parameters; b has its full layout again
  // only after FinishFreeParameterFit.
  if (!TakeFreeStartValues(restrictions, b, n, fixed, nfree)) return;
  s.restrictions = &restrictions;
  if (nfree < 1) {
    ReportFormNotAvailable("ORDERED;Rst with every parameter fixed");
    return;
  }
  const auto failed = [] { ReportErrorText(kMiopError, "MIOP model could not be estimated."); };
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, nfree), .code = kMiopCriterionCode, .data = s});
  outcome.CopyEstimatesTo(b);
  double F = outcome.criterion;
  if (outcome.status != 0) {
    failed();
    return;
  }
  // Newton and BHHH leave the inverse Hessian, the quasi-Newton methods their own matrix.
  Vec V(big, 0.0);
  std::copy(outcome.curvature.values.begin(), outcome.curvature.values.end(), V.begin());
  // The BHHH matrix at the estimates (which also fills the outcome tables), inverted; after
  // Newton or BHHH the optimiser's covariance serves, but the tables are filled all the same.
  Vec H(big, 0.0);
  {
    Vec gg(big, 0.0);
    CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                        .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
    // b is still in its free form, so the sizes here are nfree and not n.
    EvaluateModelCriterion(kMiopCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), nfree), out, s);
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      failed();
      return;
    }
    F = out.F;
  }
  if (outcome.curvature.form == SearchCurvatureForm::kQuasiNewton) {
    Vec work(big, 0.0);
    double logdet = 0.0;
    int singular = 0;
    // H is packed on entry and holds the inverse afterwards.
    InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, kSingularError, singular);
    if (singular != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      failed();
      return;
    }
    // Takes the nfree square and its unused place 0, then pads to the full size, because the
    // expansion below needs room for n by n.
    V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
    V.resize(big, 0.0);
  }
  // LMSTAT, then back to all n parameters: a fixed parameter (rho without ;Cor) has no
  // variance.
  FinishFreeParameterFit(restrictions, outcome.gradient, nfree, n, b, V);
  const double logl = -F;
  // The view reads V as n by n, so it is made after the expansion.
  const Mat1<const double> cov(V, n, n);

  // Needs all n parameters in place, rho included, even when rho was held at 0.
  KeepMiopObservationTerms(s, b);

  // The header.
  EngineName lhs;
  GetVariableName(s.y, lhs);
  OutputPageBuffer.line[At(1)] = OutputLine("Middle Inflated Ordered Probit(C) Model");
  PrintModelResultsHeader(n, 0, 0.0, logl, lhs);
  AddResultsBoxLine(
      recio::FormatLine("('Middle inflated cell is  ',A8,'  =',I3)", {lhs.padded(), s.m}));

  // The table: the N parameters and the J derived cut points mu(l-1) - beta(1).
  const int rows = n + J;
  EstimationResult r;
  r.b.assign(Z(rows + 1), 0.0);
  r.V.assign(Z(rows * rows + 1), 0.0);
  const Mat1<double> table(r.V, rows, rows);
  for (int i = 1; i <= n; ++i) {
    r.b[Z(i)] = b[Z(i)];
    for (int j = 1; j <= n; ++j) table(i, j) = cov(i, j);
  }
  // The variance is var(beta1) + var(mu) - 2 cov: with 0.04, 0.01 and 0.005 it is 0.04. The first
  // cut is -beta(1) and has the variance of beta(1) alone. The first ;Rhs variable is read as the
  // constant. Covariances of the cuts with other rows stay 0.
  for (int l = 1; l <= J; ++l) {
    const int row = n + l;
    const double mu = l == 1 ? 0.0 : b[Z(K1 + l - 1)];
    r.b[Z(row)] = mu - b[1];
    double v = cov(1, 1);
    if (l > 1) v += cov(K1 + l - 1, K1 + l - 1) - 2.0 * cov(K1 + l - 1, 1);
    table(row, row) = v;
  }
  r.results_header = false;
  r.codes.assign(Z(rows + 2), 0);
  for (int k = 1; k <= K1; ++k) r.codes[Z(k)] = s.x_list[Z(k - 1)];
  std::vector<EngineName> labels(Z(n + 1));
  for (int j = 1; j <= J - 1; ++j) {
    const std::string label = recio::FormatLine("('  MU(',I2.2,')')", {j});
    r.label_slots.push_back({kThresholdSlot + j - 1, label});
    r.codes[Z(K1 + j)] = kThresholdSlot + j - 1;
    // The stored label drops the leading blanks that the table's label has.
    labels[Z(K1 + j)] = EngineName(recio::FormatLine("('MU(',I2.2,')')", {j}));
  }
  for (int k = 1; k <= K2; ++k) r.codes[Z(K1 + J - 1 + k)] = s.z_list[Z(k - 1)];
  r.label_slots.push_back({kRhoSlot, "Rho(u,e)"});
  r.codes[Z(n)] = kRhoSlot;
  labels[Z(n)] = EngineName("Rho(u,e)");
  for (int l = 1; l <= J; ++l) {
    r.label_slots.push_back({kCutSlot + l - 1, recio::FormatLine("('  /Cut',I2.2)", {l})});
    r.codes[Z(n + l)] = kCutSlot + l - 1;
  }
  r.blocks.push_back({1, kOrderedBlock, "Ordered Probit Equation"});
  r.blocks.push_back({K1 + J, kInflationBlock, "Middle Cell Inflation Equation"});
  r.blocks.push_back(
      {n, kCorrelationBlock, "Correlation between Ordered Probit and Inflation Equations"});
  r.blocks.push_back({n + 1, kCutBlock, "Derived Cutpoints [mu(j)-constant] for Ordered Probit"});

  // The set-up for PARTIALS: the N estimates, the lists and K1, K2, m behind them, J-1.
  PartialsSetup& p = r.partials;
  p.type = static_cast<int>(FittedFunction::kMiddleInflatedOrderedProbit);
  p.b.assign(b.begin(), b.begin() + n + 1);
  p.V.assign(V.begin(), V.begin() + n * n + 1);
  // With K1 = 3, K2 = 2 and J = 4, n is 9: places 1 to 5 hold the variables and 10 to 12 hold K1,
  // K2 and m.
  p.list.assign(Z(n + 4), 0);
  for (int k = 1; k <= K1; ++k) p.list[Z(k)] = s.x_list[Z(k - 1)];
  for (int k = 1; k <= K2; ++k) p.list[Z(K1 + k)] = s.z_list[Z(k - 1)];
  p.list[Z(n + 1)] = K1;
  p.list[Z(n + 2)] = K2;
  p.list[Z(n + 3)] = s.m;
  p.m1 = J - 1;
  p.m2 = n;

  // The stored results: B, VARB (the N parameters), MU and the scalars.
  r.stored.k = n;
  r.stored.b.assign(b.begin(), b.begin() + n + 1);
  r.stored.V.assign(V.begin(), V.begin() + n * n + 1);
  // J numbers, of which place 0 is filler and the J - 1 thresholds start at place 1, the same
  // layout as the stored b.
  r.stored.third.assign(b.begin() + K1, b.begin() + K1 + J);
  r.stored.third_name = "MU";
  const double rho = b[Z(n)];
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  // These values are set after the range from kScalarSsqrd to kScalarTheta is named for clearing.
  // The last one stores the variance of rho in the Theta scalar under the name VARRHO.
  r.scalars = {{kScalarKreg, static_cast<double>(n)},
               {kScalarNreg, static_cast<double>(s.N)},
               {kScalarRho, rho},
               {kScalarLogl, logl},
               {kScalarTheta, cov(n, n), "VARRHO"}};
  r.labels.names = labels;
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K1; ++k) r.labels.list[Z(k)] = s.x_list[Z(k - 1)];
  for (int k = 1; k <= K2; ++k) r.labels.list[Z(K1 + J - 1 + k)] = s.z_list[Z(k - 1)];
  r.labels.prefixed.push_back({1, K1, "B", "", 1});
  r.labels.prefixed.push_back({K1 + J, K2, "G", "", 1});
  r.table_entry.label = "MIOPROBT";
  r.table_entry.statistics = {{"Log-L   ", logl}};
  r.table_entry.k = n;
  PublishEstimates(r, [&] {
    // PARTIALS starts from outcome 1 of the observed variable, as after ORDERED.
    PartialsModelSetup.y1 = s.y;
    PartialsModelSetup.outcome = 1;
    // The outcome table: observed shares against the model's and the plain probabilities.
    double N = 0.0;
    // The kept shares are weighted sums, so they are divided by the total weight and not by the
    // number of rows.
    for (double w : s.w) N += w;
    WriteOutputLine("Outcome   Share   MIOP Prob   Unmodified Prob  Modification");
    for (int j = 0; j <= J; ++j) {
      const double share = s.observed[Z(j)] / N;
      const double model = s.model[Z(j)] / N;
      const double plain = s.plain[Z(j)] / N;
      // The last column is the effect of the inflation: a model share of 0.30 against a plain 0.25
      // prints 0.05. Both sets sum to 1, so the column sums to 0 apart from rounding.
      WriteOutputLine(recio::FormatLine("(I7,F8.4,F10.4,2X,F12.4,F17.4)",
                                        {j, share, model, plain, model - plain}));
    }
  });
}

}  // namespace tbk
