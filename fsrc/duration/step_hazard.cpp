// The step-hazard form of the parametric survival models (see step_hazard.h).
#include "fsrc/duration/step_hazard.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Caps the index a and the Gompertz exponent lambda t, so that exp of either stays near 1e13 at
// most while the optimizer tries extreme coefficients.
constexpr double kExponentBound = 30.0;
// The largest log duration the loader accepts for the models that store logs: e^12 is about
// 162755. A larger value stops the load with code 275.
constexpr double kLogDurationBound = 12.0;

bool Report(int code, const std::string& text) {
  return ReportSurvivalError(code, text);
}

// The least-squares start over the individuals' last records (X'X and X'y summed by the
// caller). false after a report.
bool StartRegression(int K, int individuals, std::vector<double>& XX, const std::vector<double>& Xy,
                     double sy, double syy, StepHazardStart& start) {
  // More individuals than regressors are needed, which keeps the divisor individuals - K below
  // positive.
  if (individuals <= K) return Report(130, "");
  // Sized K*K rather than packed, because the inverse is read back below as a full square matrix.
  std::vector<double> A(static_cast<std::size_t>(K) * K + 1, 0.0),
      work(static_cast<std::size_t>(K) + 1, 0.0);
  std::copy(XX.begin(), XX.end(), A.begin());
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 1, 0, status);
  if (status != 0) return Report(135, "");
  start.coef.assign(static_cast<std::size_t>(K) + 1, 0.0);
  const Mat1<const double> inverse(A, K, K);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q)
      start.coef[static_cast<std::size_t>(r)] += inverse(r, q) * Xy[static_cast<std::size_t>(q)];
  // RSS = y'y - b'X'y.
  double bXy = 0.0;
  for (int r = 1; r <= K; ++r)
    bXy += start.coef[static_cast<std::size_t>(r)] * Xy[static_cast<std::size_t>(r)];
  const double rss = syy - bXy;
  // The threshold scales with y'y, so that rounding noise of a perfect fit is not taken for a
  // residual: with syy = 500 the sum must exceed 5e-10. The negated test also catches NaN.
  if (!(rss > 1e-12 * std::max(syy, 1.0))) return Report(223, "");
  start.s = std::sqrt(rss / (individuals - K));
  start.ybar = sy / individuals;
  const double tss = syy - individuals * start.ybar * start.ybar;
  // A constant log duration leaves no variation, and r2 below divides by tss.
  if (!(tss > 0.0)) return Report(128, "");
  start.sdy = std::sqrt(tss / (individuals - 1));
  start.r2 = 1.0 - rss / tss;
  return true;
}

// One record's -l and its derivatives in the index a = b'x, P = 1/sigma and theta.
struct RecordTerms {
  double nl = 0.0, da = 0.0, dP = 0.0, dtheta = 0.0;
};

// The record (t0, t1] with index a; hazard: the log hazard at t1 enters (a failure's last
// record). type 1 logistic, 2 and 4 Weibull and exponential (het: gamma heterogeneity theta),
// 5 Gompertz.
RecordTerms RecordLikelihood(int type, bool het, double a, double P, double theta, double t0,
                             double t1, bool hazard) {
  RecordTerms o;
  // Bounding a from above keeps lambda finite. There is no lower bound.
  a = std::min(a, kExponentBound);
  const double lambda = std::exp(a);
  if (type == 5) {
    // h(t) = P e^(min(lambda t, 30)); -l = (h(t1) - h(t0)) / lambda - [ln h(t1)].
    auto add = [&](double t, double sign) {
      const double v = lambda * t;
      // Once lambda t passes 30 the exponential is constant in a, so its own derivative is dropped
      // and only that of the 1/lambda factor remains, hence the 0 - 1 below.
      const bool capped = v > kExponentBound;
      const double e = std::exp(std::min(v, kExponentBound));
      o.nl += sign * P * e / lambda;
      o.da += sign * P * e * ((capped ? 0.0 : v) - 1.0) / lambda;
      o.dP += sign * e / lambda;
    };
    add(t1, 1.0);
    // For t0 = 0 this subtracts P / lambda, which makes the first record's integrated hazard start
    // from zero.
    add(t0, -1.0);
    if (hazard) {
      const double v = std::min(lambda * t1, kExponentBound);
      o.nl -= std::log(P) + v;
      o.da -= lambda * t1 > kExponentBound ? 0.0 : v;
      o.dP -= 1.0 / P;
    }
    return o;
  }
  // u = (lambda t)^P, L = ln(lambda t).
  auto u_of = [&](double t, double& L) {
    L = a + std::log(t);
    // The clamp holds u strictly between 0 and infinity, since exp overflows a little above 709.
    // The logs of u1 further down rely on u1 being positive.
    return std::exp(std::clamp(P * L, -700.0, 700.0));
  };
  double L1 = 0.0, L0 = 0.0;
  const double u1 = u_of(t1, L1);
  // A first record has t0 = 0, where ln t0 is minus infinity. Leaving u0 and L0 at 0 makes the
  // products u0 * L0 zero instead of NaN.
  const double u0 = t0 > 0.0 ? u_of(t0, L0) : 0.0;
  if (type == 2 || type == 4) {
    if (!het) {
      // With P = 2, a = 0 and the record (1, 2], u1 = 4 and u0 = 1 give nl = 3; a failure at 2
      // subtracts ln 2 + ln 2, leaving about 1.614. With an unchanged index the differences
      // telescope over a run, so splitting a spell into records does not alter its integrated
      // hazard.
      o.nl = u1 - u0;
      o.da = P * (u1 - u0);
      o.dP = u1 * L1 - u0 * L0;
      if (hazard) {
        // ln h(t1) = ln P + P a + (P - 1) ln t1.
        o.nl -= std::log(P) + P * a + (P - 1.0) * std::log(t1);
        o.da -= P;
        o.dP -= 1.0 / P + a + std::log(t1);
      }
      return o;
    }
    // Gamma heterogeneity: A = theta u + 1, -l = (ln A1 - ln A0) / theta - [ln h(t1)],
    // h = P u / (t A).
    const double A1 = theta * u1 + 1.0, A0 = theta * u0 + 1.0;
    const double lA = std::log(A1) - std::log(A0);
    // Needs theta > 0, which EvaluateStepHazard checks first. With theta = 0.5, u0 = 0 and u1 = 4,
    // A1 = 3 and nl = ln 3 / 0.5, about 2.197, against 4 without heterogeneity.
    o.nl = lA / theta;
    o.da = P * (u1 / A1 - u0 / A0);
    o.dP = u1 * L1 / A1 - u0 * L0 / A0;
    o.dtheta = -lA / (theta * theta) + (u1 / A1 - u0 / A0) / theta;
    if (hazard) {
      o.nl -= std::log(P) + std::log(u1) - std::log(A1) - std::log(t1);
      // ln h contains P a - ln A1, whose derivative in a is P - P theta u1 / A1 = P / A1.
      o.da -= P / A1;
      o.dP -= 1.0 / P + L1 / A1;
      o.dtheta += u1 / A1;
    }
    return o;
  }
  // Logistic: A = u + 1, -l = ln A1 - ln A0 - [ln h(t1)], h = P u / (t A). A record ending
  // before 1e-7 is left out, and so is a log hazard term below 1e-9.
  const double A1 = u1 + 1.0, A0 = u0 + 1.0;
  if (t1 < 1e-7) return o;
  o.nl = std::log(A1) - std::log(A0);
  o.da = P * (u1 / A1 - u0 / A0);
  o.dP = u1 * L1 / A1 - u0 * L0 / A0;
  // The tested quantity equals P u1 / A1, that is the hazard times t1.
  if (hazard && P * (1.0 - 1.0 / A1) >= 1e-9) {
    o.nl -= std::log(P) + std::log(u1) - std::log(A1) - std::log(t1);
    o.da -= P / A1;
    o.dP -= 1.0 / P + L1 / A1;
  }
  return o;
}

}  // namespace

// Reads the sample as consecutive runs, one per individual, validates them and accumulates the
// cross products for StartRegression in the same pass. Records are appended to y, d, w and x,
// which are not cleared here, so they must arrive empty. Returns false after a report, when m may
// be partly filled.
bool LoadStepHazardRecords(SurvivalModelSetup& m, int y_var, int d_var,
                           const std::vector<int>& x_vars, const StepHazardRecords& records,
                           bool gompertz, bool skip_missing, StepHazardStart& start) {
  const int K = static_cast<int>(x_vars.size());
  std::vector<int> checked{y_var, d_var};
  checked.insert(checked.end(), x_vars.begin(), x_vars.end());
  bool cut = false;  // the current individual met missing data
  int complete = 0;  // individuals whose whole run is used
  start.skipped = 0;
  m.record_unused.clear();
  std::vector<int> slots{y_var, d_var};
  if (records.variable > 0) slots.push_back(records.variable);
  slots.insert(slots.end(), x_vars.begin(), x_vars.end());
  // remaining drives the walk: zero means that the next row opens a new individual, whose first
  // row alone supplies the record count.
  int remaining = 0, individual = 0, record = 0, code = 0;
  double previous = 0.0;
  std::string text;
  std::vector<double> XX(static_cast<std::size_t>(PackedIndex(K, K)) + 1, 0.0),
      Xy(static_cast<std::size_t>(K) + 1, 0.0);
  start.xbar.assign(static_cast<std::size_t>(K) + 1, 0.0);
  double sy = 0.0, syy = 0.0;
  m.run_first.clear();
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    if (remaining == 0) {
      ++individual;
      const double count =
          records.variable > 0 ? X[records.variable] : static_cast<double>(records.fixed);
      if (!(count >= 1.0)) {
        code = 560;
        text = recio::FormatLine("('Data error. Individual',I6,' has',F10.1,' records?')",
                                 {individual, count});
        return false;
      }
      // A fractional count is truncated, so 2.7 means two records.
      remaining = static_cast<int>(count);
      record = 0;
      previous = 0.0;
      cut = false;
      m.run_first.push_back(static_cast<int>(m.y.size()));
    }
    ++record;
    // The first missing value cuts the rest of the run but keeps what came before. In a run of
    // four with a gap in the third, records 1 and 2 still enter the likelihood as survival, while
    // 3 and 4 are stored as unused.
    if (skip_missing && !cut &&
        std::any_of(checked.begin(), checked.end(), [&](int v) { return IsMissingValue(X[v]); })) {
      cut = true;
      ++start.skipped;
      // The flags are created only at the first cut, so the records already stored are filled in
      // as used. An empty vector therefore means that no record is unused.
      m.record_unused.resize(m.y.size(), 0);
    }
    if (cut) {
      // Kept in place, unused: the records stay one per row of the sample.
      m.y.push_back(0.0);
      m.d.push_back(0.0);
      m.w.push_back(0.0);
      m.x.insert(m.x.end(), static_cast<std::size_t>(K), 0.0);
      m.record_unused.push_back(1);
      --remaining;
      return true;
    }
    if (!m.record_unused.empty()) m.record_unused.push_back(0);
    const double y = X[y_var];
    if (gompertz && !(y > 0.0)) {
      code = 558;
      text = recio::FormatLine("('Data error, Gompertz. Ind.',I6,', rec.',I3,',T=',F8.2)",
                               {individual, record, y});
      return false;
    }
    // Outside Gompertz y is the log duration, and the bound is tested before exp is taken.
    if (!gompertz && y > kLogDurationBound) {
      code = 275;
      return false;
    }
    const double t = gompertz ? y : std::exp(y);
    // Durations are cumulative and must rise strictly within a run, starting above 0, so that each
    // interval (t0, t1] has positive length. NaN fails here too.
    if (!(t > previous)) {
      code = 559;
      text = recio::FormatLine("('Data error. Individual',I6,' T0=',F6.1,' T1=',F6.1)",
                               {individual, previous, t});
      return false;
    }
    previous = t;
    m.y.push_back(y);
    m.d.push_back(X[d_var] > 0.5 ? 1.0 : 0.0);
    m.w.push_back(1.0);
    for (int v : x_vars) m.x.push_back(X[v]);
    // Cut individuals return earlier and do not get here, so the regression uses complete runs
    // only, one row each.
    if (--remaining == 0) {
      // The last record enters the start regression.
      ++complete;
      const double yl = gompertz ? std::log(y) : y;
      for (int r = 1; r <= K; ++r) {
        const double xr = X[x_vars[static_cast<std::size_t>(r) - 1]];
        Xy[static_cast<std::size_t>(r)] += xr * yl;
        start.xbar[static_cast<std::size_t>(r)] += xr;
        for (int q = 1; q <= r; ++q)
          XX[static_cast<std::size_t>(PackedIndex(r, q))] +=
              xr * X[x_vars[static_cast<std::size_t>(q) - 1]];
      }
      sy += yl;
      syy += yl * yl;
    }
    return true;
  });
  // An error inside the walk can also leave remaining positive; testing code first keeps that
  // earlier report.
  if (code == 0 && remaining > 0) {
    code = 561;
    text = recio::FormatLine("('Data ended expecting',I2,' more lines for indiv.',I6)",
                             {remaining, individual});
  }
  if (code != 0) return Report(code, text);
  m.N = static_cast<int>(m.y.size());
  // The closing entry lets individual i span run_first[i] to run_first[i + 1] - 1.
  m.run_first.push_back(m.N);
  if (!m.record_unused.empty()) m.record_unused.resize(m.y.size(), 0);
  start.records =
      m.N - static_cast<int>(std::count(m.record_unused.begin(), m.record_unused.end(), 1));
  start.individuals = individual;
  // With no complete run the divisor becomes 1, and StartRegression then reports the shortage of
  // individuals.
  for (int r = 1; r <= K; ++r) start.xbar[static_cast<std::size_t>(r)] /= std::max(complete, 1);
  return StartRegression(K, complete, XX, Xy, sy, syy, start);
}

// Computes -l, its gradient and, on request, a Hessian approximation at b, laid out as K
// coefficients, then theta if present, then sigma unless type is 4. m.K must match the regressor
// count used in loading. An invalid sigma or theta sets err and leaves F, g and H untouched; keep
// needs obs_logl and obs_score already sized.
void EvaluateStepHazard(SurvivalModelSetup& m, const double* b, int n, bool hessian, bool keep,
                        double& F, double* g, double* H, int& err) {
  const int K = m.K;
  const bool het = m.gamma_heterogeneity;
  const bool has_sigma = m.type != 4;
  const double theta = het ? b[K + 1] : 0.0;
  const double sigma = has_sigma ? b[K + (het ? 1 : 0) + 1] : 1.0;
  if (!(sigma > 0.0)) {
    err = 141;
    return;
  }
  if (het && !(theta > 0.0)) {
    err = 137;
    return;
  }
  const double P = 1.0 / sigma;
  CriterionBlockSums total(n, hessian);
  // The groups are whole individuals, because t0 is carried from one record to the next and a run
  // cannot be split between blocks.
  SumGroupsOverBlocks(m.run_first, total, [&](int first, int last, CriterionBlockSums& sums) {
    std::vector<double> s(static_cast<std::size_t>(n) + 1);
    for (int i = first; i < last; ++i) {
      const int r0 = m.run_first[static_cast<std::size_t>(i)];
      const int r1 = m.run_first[static_cast<std::size_t>(i) + 1];
      double t0 = 0.0;
      for (int k = r0; k < r1; ++k) {
        const auto u = static_cast<std::size_t>(k);
        // Leaving the loop here means the run's last record is not reached, so a cut individual
        // adds no hazard term.
        if (!m.record_unused.empty() && m.record_unused[u] != 0) break;  // the rest of a cut run
        const double* x = m.x.data() + static_cast<std::ptrdiff_t>(k) * K;
        double a = 0.0;
        for (int j = 0; j < K; ++j) a += b[j + 1] * x[j];
        const double t1 = m.type == 5 ? m.y[u] : std::exp(m.y[u]);
        // Only the final record of a run can be a failure; a failure flag on an earlier record is
        // ignored.
        const bool hazard = k == r1 - 1 && m.d[u] > 0.0;
        const RecordTerms o = RecordLikelihood(m.type, het, a, P, theta, t0, t1, hazard);
        t0 = t1;
        // The scores of l (minus the derivatives of -l).
        std::fill(s.begin(), s.end(), 0.0);
        for (int j = 0; j < K; ++j) s[static_cast<std::size_t>(j) + 1] = -o.da * x[j];
        if (het) s[static_cast<std::size_t>(K) + 1] = -o.dtheta;
        // P = 1/sigma gives dP/dsigma = -P * P, and that minus cancels the one from turning -l
        // into l. With sigma = 0.5 the factor is 4.
        if (has_sigma) s[static_cast<std::size_t>(n)] = o.dP * P * P;
        sums.F += o.nl;
        for (int j = 1; j <= n; ++j)
          sums.g[static_cast<std::size_t>(j)] -= s[static_cast<std::size_t>(j)];
        if (keep) {
          m.obs_logl[u] = -o.nl;
          for (int j = 1; j <= n; ++j)
            m.obs_score[u * static_cast<std::size_t>(n) + static_cast<std::size_t>(j) - 1] =
                s[static_cast<std::size_t>(j)];
        }
        if (!hessian) continue;
        // The Hessian of -l is approximated by the sum of outer products of the record scores,
        // lower triangle packed, so no second derivatives are needed.
        for (int p = 1; p <= n; ++p)
          for (int q = 1; q <= p; ++q)
            sums.H[static_cast<std::size_t>(PackedIndex(p, q))] +=
                s[static_cast<std::size_t>(p)] * s[static_cast<std::size_t>(q)];
      }
    }
    return 0;
  });
  F = total.F;
  for (int j = 1; j <= n; ++j) g[j] = total.g[static_cast<std::size_t>(j)];
  if (hessian)
    for (int j = 1; j <= PackedIndex(n, n); ++j) H[j] = total.H[static_cast<std::size_t>(j)];
  // An overflow or NaN in the sum is signalled through err after F, g and H have been written.
  if (!std::isfinite(F)) err = 137;
}

}  // namespace tbk
