// The conditional fixed-effects logit criteria (see fixed_effects_logit.h).
#include "fsrc/discrete/fixed_effects_logit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/logit_criteria.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Packed lower triangle by rows, 0-based: element (i, j), i >= j.
int P0(int i, int j) {
  // Only i >= j gives the right slot: (2, 1) lands at 2 * 3 / 2 + 1 = 4, but (0, 2) would land at
  // 2, the slot of (1, 1). The block sums' H starts at 1, so its users add 1 to this.
  return i * (i + 1) / 2 + j;
}

// The sum or e_S must exceed its floor before it is divided by or logged. The tests are written
// !(v > floor) so that a NaN is turned away as well.
constexpr double kOneOutcomeFloor = 1e-30;
constexpr double kDenominatorFloor = 1e-100;
// Marks an output slot that no individual filled; WriteRowOutputs skips it, so the data cell keeps
// its old value.
constexpr double kNotWritten = std::numeric_limits<double>::quiet_NaN();

// Bounds the index before it goes into exp, so that a wild trial step of the optimizer gives a
// large but finite weight.
double Clamp(double v) {
  return std::clamp(v, -kFixedEffectsUtilityBound, kFixedEffectsUtilityBound);
}

// x counts from 0 and b from 1, hence the shift by one.
double Dot(const double* x, const double* b, int K) {
  double v = 0.0;
  for (int k = 0; k < K; ++k) v += x[k] * b[k + 1];
  return v;
}

// The sums block slots beside F, g, H.
constexpr int kSkippedSlot = 1;
// The slots count from 1, so the last one equals kExtraSlots; a new slot must raise that constant
// too.
constexpr int kAlphaSumSlot = 2;
constexpr int kAlphaCountSlot = 3;
constexpr int kExtraSlots = 3;

// One lane's work tables, sized by the individual's periods and K.
struct Lane {
  const double* b = nullptr;  // the full parameters, b[1] the first
  // Some tables serve twice: grad also holds the weighted mean in AddOneOutcomeTerms and the
  // centring mean in IndividualTerms, and w also holds the deviation vector there. Nothing in them
  // may be relied on after one of those calls.
  std::vector<double> x, w, u, grad, hess, ess;
  std::vector<int> period;
  std::vector<char> chosen;
};

// f(s, t) := f(s, t-1) + w_t f(s-1, t-1) for one s, with its gradient and second derivatives
// (cur holds f(s, .), prev f(s-1, .), each as value, K gradient entries, packed Hessian).
void AddPeriodToSum(double* cur, const double* prev, const double* x, double wt, int K,
                    bool with_grad, bool with_hess) {
  // prev must still hold the values from before period t, so the caller updates the larger s
  // first.
  const double f = prev[0];
  cur[0] += wt * f;
  if (!with_grad) return;
  const double* pg = prev + 1;
  if (with_hess) {
    const double* ph = prev + 1 + K;
    double* ch = cur + 1 + K;
    // The product rule with dw = w x and d2w = w x x': the second derivative of w f is w times
    // (f_ij + x_i f_j + f_i x_j + f x_i x_j). Only prev is read, so cur may be filled in any
    // order.
    for (int i = 0; i < K; ++i)
      for (int j = 0; j <= i; ++j)
        ch[P0(i, j)] += wt * (ph[P0(i, j)] + x[i] * pg[j] + pg[i] * x[j] + f * x[i] * x[j]);
  }
  double* cg = cur + 1;
  for (int k = 0; k < K; ++k) cg[k] += wt * (pg[k] + f * x[k]);
}

// Individual p's usable periods for alternative a against the base (criterion 52, step 1):
// their regressors (differences from the base row when nalt > 1), outcomes and period
// numbers. Returns T and S.
void GatherPeriods(const FixedEffectsLogitPanelRecord& d, int p, int a, Lane& lane, int& T,
                   int& S) {
  const int K = d.K;
  const int t0 = d.first[Z(p)], t1 = d.first[Z(p + 1)];
  // Room for every period of the individual, though only the first T rows are filled, because
  // incomplete periods are left out without a gap.
  lane.x.resize(Z(std::max(t1 - t0, 1)) * Z(K));
  lane.period.clear();
  lane.chosen.clear();
  T = 0;
  S = 0;
  for (int t = t0; t < t1; ++t) {
    if (d.complete[Z(t)] == 0) continue;
    const double* xa = d.X(t, a);
    double* x = lane.x.data() + Z(T) * Z(K);
    if (d.nalt > 1) {
      const double* xb = d.X(t, d.base);
      for (int k = 0; k < K; ++k) x[k] = xa[k] - xb[k];
    } else {
      for (int k = 0; k < K; ++k) x[k] = xa[k];
    }
    // Adding 0.4 before truncation absorbs rounding in the stored outcome: 0.99999 becomes 1.39999
    // and so 1, while 0.0 stays 0.
    const int outcome = static_cast<int>(d.Y(t, a) + 0.4);
    lane.period.push_back(t);
    lane.chosen.push_back(static_cast<char>(outcome != 0 ? 1 : 0));
    S += outcome;
    ++T;
  }
}

// Writes value into the output slot of alternative a in every usable period of the individual.
void WriteRows(std::vector<double>& out, const FixedEffectsLogitPanelRecord& d, const Lane& lane,
               int a, double value) {
  if (out.empty()) return;
  // The period numbers run over the whole panel, so two individuals do not share a slot: period 3
  // with nalt = 2 and a = 2 goes to 3 * 2 + 1 = 7.
  for (const int t : lane.period) out[Z(t) * Z(d.nalt) + Z(a - 1)] = value;
}

// Criterion 52's terms of an individual with one outcome among its T usable periods (in lane):
// the logit over the periods. Returns ln P of the sequence (NaN when it cannot be formed).
double AddOneOutcomeTerms(int K, int T, bool curvature, Lane& lane, CriterionBlockSums& s) {
  const double* X = lane.x.data();
  double sum = 0.0;
  int chosen = 0;
  for (int t = 0; t < T; ++t) {
    // The caller has sized lane.u to T. With b = 0 and T = 3 each entry is 1, the sum is 3 and ln
    // P = ln(1/3) = -1.0986.
    lane.u[Z(t)] = std::exp(Clamp(Dot(X + Z(t) * Z(K), lane.b, K)));
    sum += lane.u[Z(t)];
    if (lane.chosen[Z(t)] != 0) chosen = t;
  }
  // Leaves before anything is added to s, so a dropped individual affects neither F nor its
  // derivatives.
  if (!(sum > kOneOutcomeFloor)) return kNotWritten;
  const double lnP = std::log(lane.u[Z(chosen)] / sum);
  s.F -= lnP;
  std::vector<double>& xbar = lane.grad;
  xbar.assign(Z(K), 0.0);
  for (int t = 0; t < T; ++t) {
    const double P = lane.u[Z(t)] / sum;
    const double* x = X + Z(t) * Z(K);
    for (int k = 0; k < K; ++k) xbar[Z(k)] += P * x[k];
  }
  const double* xc = X + Z(chosen) * Z(K);
  // The derivative of -ln P is the probability-weighted mean of x minus the chosen period's x.
  for (int k = 0; k < K; ++k) s.g[Z(k + 1)] += xbar[Z(k)] - xc[k];
  if (!curvature) return lnP;
  std::vector<double>& d = lane.w;
  d.resize(Z(K + 1));
  // The Hessian of -ln P is the variance of x over the periods, the sum of P (x - xbar)(x -
  // xbar)'. It needs the finished xbar, hence a second pass; d counts from 1, as g does.
  for (int t = 0; t < T; ++t) {
    const double P = lane.u[Z(t)] / sum;
    const double* x = X + Z(t) * Z(K);
    for (int k = 0; k < K; ++k) d[Z(k + 1)] = x[k] - xbar[Z(k)];
    AddWeightedOuterProduct(s.H.data(), K, P, d.data());
  }
  return lnP;
}

// Criterion 52's terms of individual p for alternative a. Returns 0 or 344.
int IndividualTerms(FixedEffectsLogitPanelRecord& d, const double* b, int p, int a, bool curvature,
                    Lane& lane, CriterionBlockSums& s) {
  const int K = d.K;
  int T = 0, S = 0;
  GatherPeriods(d, p, a, lane, T, S);
  const bool probability = d.probability_output && d.nalt == 1;
  // With one usable period the outcome is certain once S is given, so there is nothing to estimate
  // from. The individual is counted as skipped and gets the missing code as its probability.
  if (T <= 1) {
    s.extra[kSkippedSlot] += 1.0;
    if (d.fixed_effect_mode) d.alpha[Z(p)] = kNeverChoseEffect;
    if (probability) WriteRows(d.probability, d, lane, a, MissingValueCode);
    return 0;
  }
  // Only one sequence has S = 0 or S = T, so its conditional probability is 1 and its log 0. This
  // also keeps pbar below strictly between 0 and 1, where its logit is finite.
  if (S == 0 || S == T) {
    if (d.fixed_effect_mode) d.alpha[Z(p)] = S == 0 ? kNeverChoseEffect : kAlwaysChoseEffect;
    if (probability) WriteRows(d.probability, d, lane, a, 1.0);
    if (d.contribution_column > 0 && !d.fixed_effect_mode)
      WriteRows(d.contribution, d, lane, a, 0.0);
    return 0;
  }
  const double* X = lane.x.data();
  lane.u.resize(Z(T));
  if (d.fixed_effect_mode) {
    // The individual's effect: ln(pbar/(1 - pbar)) - ln(mean of exp(x'b)).
    double mean = 0.0;
    for (int t = 0; t < T; ++t) mean += std::exp(Clamp(Dot(X + Z(t) * Z(K), b, K)));
    mean /= T;
    // For S = 1, T = 4 and b = 0, pbar is 0.25 and the mean of exp(x'b) is 1, so alpha = ln(1/3) =
    // -1.0986. This mode returns before anything is added to F.
    const double pbar = static_cast<double>(S) / T;
    const double alpha = std::log(pbar / (1.0 - pbar)) - std::log(mean);
    d.alpha[Z(p)] = alpha;
    s.extra[kAlphaSumSlot] += alpha;
    s.extra[kAlphaCountSlot] += 1.0;
    return 0;
  }
  if (S == 1) {
    // The logit over the periods: no scaling constant, so long panels stay in range.
    const double lnP = AddOneOutcomeTerms(K, T, curvature, lane, s);
    if (std::isnan(lnP)) return 0;
    if (probability) WriteRows(d.probability, d, lane, a, std::exp(lnP));
    // The log probability is spread evenly over the usable periods, so the individual's rows add
    // up to ln P.
    if (d.contribution_column > 0) WriteRows(d.contribution, d, lane, a, lnP / T);
    return 0;
  }
  // The general case: the regressors centred at the mean of the chosen periods', the weights
  // scaled by exp(-J/S) so that e_S stays near 1.
  std::vector<double>& mean = lane.grad;
  mean.assign(Z(K), 0.0);
  // Centring takes the same amount S * mean'b from every subset of S periods, so the probability
  // is unchanged. The chosen periods' regressors then add up to 0, and the numerator drops out of
  // ln P and its gradient.
  for (int t = 0; t < T; ++t)
    if (lane.chosen[Z(t)] != 0)
      for (int k = 0; k < K; ++k) mean[Z(k)] += X[Z(t) * Z(K) + Z(k)];
  for (double& m : mean) m /= S;
  for (int t = 0; t < T; ++t)
    for (int k = 0; k < K; ++k) lane.x[Z(t) * Z(K) + Z(k)] -= mean[Z(k)];
  double zsum = 0.0;
  for (int t = 0; t < T; ++t) {
    lane.u[Z(t)] = Clamp(Dot(X + Z(t) * Z(K), b, K));
    zsum += lane.u[Z(t)];
  }
  // Scaling each of the S factors by exp(-J/S) multiplies e_S by exp(-J), and adding J back in ln
  // P undoes it. For T = 4, S = 2 and b = 0, J = ln 6, each weight is 0.408, e = 6 / 6 = 1 and ln
  // P = -ln 6.
  const double J = LogGamma(T + 1.0) - LogGamma(S + 1.0) - LogGamma(T - S + 1.0) +
                   (static_cast<double>(T) / S) * zsum;
  // This error is passed up and ends the whole evaluation, unlike a denominator at or below its
  // floor, which only drops the individual.
  if (std::fabs(J / S) > kFixedEffectsScalingBound) return kFixedEffectsScalingError;
  lane.w.resize(Z(T));
  const double scale = std::exp(-J / S);
  for (int t = 0; t < T; ++t) lane.w[Z(t)] = std::exp(lane.u[Z(t)]) * scale;
  std::vector<double> de(Z(K), 0.0), d2e(curvature ? Z(K * (K + 1) / 2) : 0, 0.0);
  const double e = ComputeElementarySymmetricSums(S, T, K, X, lane.w.data(), de.data(),
                                                  curvature ? d2e.data() : nullptr, lane.ess);
  if (!(e > kDenominatorFloor)) return 0;
  const double lnP = -(std::log(e) + J);
  s.F -= lnP;
  // J depends on b, yet the scale may be treated as a constant here: it multiplies e and its
  // derivatives by the same factor, which cancels in the ratios de/e and d2e/e.
  for (int k = 0; k < K; ++k) s.g[Z(k + 1)] += de[Z(k)] / e;
  if (curvature)
    for (int i = 0; i < K; ++i)
      for (int j = 0; j <= i; ++j)
        s.H[Z(P0(i, j) + 1)] += d2e[Z(P0(i, j))] / e - de[Z(i)] * de[Z(j)] / (e * e);
  if (probability) WriteRows(d.probability, d, lane, a, std::exp(lnP));
  if (d.contribution_column > 0) WriteRows(d.contribution, d, lane, a, lnP / T);
  return 0;
}

// Criterion 53's terms of individual p. Returns 0.
int JointIndividualTerms(const FixedEffectsLogitPanelRecord& d, const double* b, int p,
                         bool curvature, Lane& lane, CriterionBlockSums& s) {
  const int K = d.K;
  const int nalt = d.nalt;
  const int t0 = d.first[Z(p)], t1 = d.first[Z(p + 1)];
  const int T = t1 - t0;
  // One incomplete period drops the whole individual here, while criterion 52 leaves out just that
  // period.
  for (int t = t0; t < t1; ++t)
    if (d.complete[Z(t)] == 0) {
      s.extra[kSkippedSlot] += 1.0;
      return 0;
    }
  if (T < 1) return 0;
  // Periods in which each alternative was chosen; one chosen in every period ends it.
  std::vector<int> n(Z(nalt + 1), 0);
  for (int t = t0; t < t1; ++t)
    for (int j = 1; j <= nalt; ++j)
      if (static_cast<int>(d.Y(t, j) + 0.4) != 0) ++n[Z(j)];
  // The base counts too: an alternative chosen in all T periods leaves a single possible sequence,
  // so the individual adds nothing. It is not counted as skipped.
  for (int j = 1; j <= nalt; ++j)
    if (n[Z(j)] == T) return 0;
  const int P = K * (K + 1) / 2;
  std::vector<double> G(Z(K), 0.0), Hs(curvature ? Z(P) : 0, 0.0), chosen_x(Z(K), 0.0);
  std::vector<double> de(Z(K)), d2e(curvature ? Z(P) : 0);
  double D = 0.0, N = 0.0;
  lane.x.resize(Z(T) * Z(K));
  lane.w.resize(Z(T));
  for (int j = 1; j <= nalt; ++j) {
    // The base has no utility difference of its own, and an alternative that was not chosen brings
    // no outcome to condition on.
    if (j == d.base || n[Z(j)] == 0) continue;
    for (int t = 0; t < T; ++t) {
      const double* xj = d.X(t0 + t, j);
      const double* xb = d.X(t0 + t, d.base);
      double* x = lane.x.data() + Z(t) * Z(K);
      for (int k = 0; k < K; ++k) x[k] = xj[k] - xb[k];
      lane.w[Z(t)] = std::exp(Clamp(Dot(xj, b, K)) - Clamp(Dot(xb, b, K)));
      if (static_cast<int>(d.Y(t0 + t, j) + 0.4) != 0) {
        N += Dot(x, b, K);
        for (int k = 0; k < K; ++k) chosen_x[Z(k)] += x[k];
      }
    }
    const double e =
        ComputeElementarySymmetricSums(n[Z(j)], T, K, lane.x.data(), lane.w.data(), de.data(),
                                       curvature ? d2e.data() : nullptr, lane.ess);
    if (!(e > kDenominatorFloor)) continue;
    // The alternatives' sums share one denominator D, so the individual adds N - ln D and the
    // derivatives below are those of ln D. With one non-base alternative D is its e_S alone, the
    // form of criterion 52.
    D += e;
    for (int k = 0; k < K; ++k) G[Z(k)] += de[Z(k)];
    if (curvature)
      for (int q = 0; q < P; ++q) Hs[Z(q)] += d2e[Z(q)];
  }
  if (!(D > 0.0)) return 0;
  s.F -= N - std::log(D);
  for (int k = 0; k < K; ++k) s.g[Z(k + 1)] += G[Z(k)] / D - chosen_x[Z(k)];
  if (curvature)
    for (int i = 0; i < K; ++i)
      for (int j = 0; j <= i; ++j)
        s.H[Z(P0(i, j) + 1)] += Hs[Z(P0(i, j))] / D - G[Z(i)] * G[Z(j)] / (D * D);
  return 0;
}

// The per-row outputs of the last evaluation written into their variables.
void WriteRowOutputs(const FixedEffectsLogitPanelRecord& d) {
  const auto store = [&](const std::vector<double>& v, int column) {
    // A column of 1 or less means that the output was not requested; column 2 is stored as data
    // column 1.
    if (column <= 1 || v.empty()) return;
    for (std::size_t q = 0; q < v.size(); ++q)
      if (!std::isnan(v[q]) && d.row[q] > 0) StoreDataCell(d.row[q], column - 1, v[q]);
  };
  store(d.probability, d.probability_column);
  store(d.contribution, d.contribution_column);
}

}  // namespace

double ComputeElementarySymmetricSums(int S, int T, int K, const double* X, const double* w,
                                      double* grad, double* hess, std::vector<double>& work) {
  // No subset of that size exists, so the sum is 0; grad and hess are left untouched.
  if (S < 0 || S > T) return 0.0;
  const bool with_grad = grad != nullptr;
  const bool with_hess = with_grad && hess != nullptr;
  const int P = K * (K + 1) / 2;
  // Each s owns one run of work: the value, then K gradient entries, then the packed Hessian. With
  // K = 3 and both derivatives that is 1 + 3 + 6 = 10 doubles.
  const int stride = 1 + (with_grad ? K : 0) + (with_hess ? P : 0);
  work.assign(Z(S + 1) * Z(stride), 0.0);
  // The empty product, f(0, t) = 1, with zero derivatives; the other runs start at f(s, 0) = 0. S
  // = 0 therefore returns 1.
  work[0] = 1.0;
  for (int t = 0; t < T; ++t) {
    const double* x = X + Z(t) * Z(K);
    const double wt = w[t];
    // s runs downward so that f(s-1) is still without period t; upward, w_t would enter a product
    // twice. For w = 1, 2, 3 and S = 2, f(2) goes 0, 2, 2 + 3 * 3 = 11, which is 1*2 + 1*3 + 2*3.
    // After t + 1 periods no larger s can be reached.
    for (int s = std::min(S, t + 1); s >= 1; --s) {
      double* cur = work.data() + Z(s) * Z(stride);
      AddPeriodToSum(cur, cur - stride, x, wt, K, with_grad, with_hess);
    }
  }
  const double* last = work.data() + Z(S) * Z(stride);
  if (with_grad)
    for (int k = 0; k < K; ++k) grad[k] = last[1 + k];
  if (with_hess)
    for (int q = 0; q < P; ++q) hess[q] = last[1 + K + q];
  return last[0];
}

void ComputeFixedEffectsLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, FixedEffectsLogitPanelRecord& d) {
  const int K = d.K;
  const int persons = d.Individuals();
  if (d.nalt < 1 || (d.nalt > 1 && (d.base < 1 || d.base > d.nalt))) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool fixed_effects = d.fixed_effect_mode && d.nalt == 1;
  if (fixed_effects) d.alpha.assign(Z(persons), kNeverChoseEffect);
  const std::size_t slots = Z(d.Periods()) * Z(d.nalt);
  // Reset at each call, so values of an earlier trial point do not linger. A size of 0 turns the
  // output off, since WriteRows returns on an empty vector.
  d.probability.assign(d.probability_output && d.nalt == 1 ? slots : 0, kNotWritten);
  d.contribution.assign(d.contribution_column > 0 ? slots : 0, kNotWritten);
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(d.restrictions), b, out, K,
      [&](const double* full, double& F, double* g, double* H) {
        CriterionBlockSums total(K, H != nullptr, kExtraSlots);
        const int err =
            SumGroupsOverBlocks(d.first, total, [&](int first, int last, CriterionBlockSums& s) {
              // Each block gets work tables of its own, because IndividualTerms overwrites them
              // for every individual.
              Lane lane;
              lane.b = full;
              for (int a = 1; a <= d.nalt; ++a) {
                if (d.nalt > 1 && a == d.base) continue;
                if (d.minimum_distance && d.nalt > 1 && a != d.current) continue;
                for (int p = first; p < last; ++p) {
                  const int e = IndividualTerms(d, full, p, a, s.curvature, lane, s);
                  if (e != 0) return e;
                }
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        // Individuals are counted once per alternative evaluated: one with a single usable period
        // counts twice when there are two non-base alternatives.
        d.skipped = static_cast<int>(total.extra[kSkippedSlot]);
        if (fixed_effects) {
          const double count = total.extra[kAlphaCountSlot];
          d.alpha_mean = count > 0.0 ? total.extra[kAlphaSumSlot] / count : 0.0;
        }
        return 0;
      });
  if (out.err != 0) return;
  if (fixed_effects) {
    // The effects as the matrix ALPHAFE (at most 50,000 rows).
    const int rows = std::min(persons, kStoredFixedEffects);
    int err = 0;
    if (rows > 0)
      StoreNamedMatrix(std::span<const double>(d.alpha.data(), Z(rows)), EngineName("ALPHAFE"),
                       rows, 1, err);
  }
  if (d.first_evaluation && !fixed_effects) {
    // The log likelihood at the starting values, kept from the first evaluation that succeeds. The
    // fixed-effect mode is left out because its F gets no terms.
    d.logl0 = -out.F;
    d.first_evaluation = false;
  }
  WriteRowOutputs(d);
}

void ComputeJointFixedEffectsMlogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out,
                                             FixedEffectsLogitPanelRecord& d) {
  const int K = d.K;
  if (d.nalt < 2 || d.base < 1 || d.base > d.nalt) {
    out.err = kCriterionNotComputable;
    return;
  }
  EvaluateOverFreeParameters(request, RestrictionsOrNone(d.restrictions), b, out, K,
                             [&](const double* full, double& F, double* g, double* H) {
                               CriterionBlockSums total(K, H != nullptr, kExtraSlots);
                               const int err = SumGroupsOverBlocks(
                                   d.first, total, [&](int first, int last, CriterionBlockSums& s) {
                                     Lane lane;
                                     // JointIndividualTerms returns 0 on all its paths, so its
                                     // result is not tested.
                                     for (int p = first; p < last; ++p)
                                       JointIndividualTerms(d, full, p, s.curvature, lane, s);
                                     return 0;
                                   });
                               if (err != 0) return err;
                               total.CopyTo(F, g, H);
                               d.skipped = static_cast<int>(total.extra[kSkippedSlot]);
                               return 0;
                             });
  if (out.err != 0) return;
  if (d.first_evaluation) {
    d.logl0 = -out.F;
    d.first_evaluation = false;
  }
}

}  // namespace tbk
