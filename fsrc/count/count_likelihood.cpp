// The count model criterion of model code 14 (see count_likelihood.h).
#include "fsrc/count/count_likelihood.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/stratified_negbin_terms.h"

namespace tbk {

namespace {

// r = t / (t + lambda), the negative binomial's share, with ln r and ln(1 - r). r is held to
// at most upper; below 1e-6 (a mean above a million times the shape, as with counts in the
// millions) it is kept as it is, its logarithms formed exactly by log1p.
struct NbShare {
  double r = 0.0, log_r = 0.0, log_1r = 0.0;
  double complement = 0.0;  // 1 - r, formed as lambda / (t + lambda) where r is not held
};

NbShare NegbinShare(double t, double lambda, double upper) {
  const double raw = t / (t + lambda);
  if (raw > upper) return {upper, std::log(upper), std::log(1.0 - upper), 1.0 - upper};
  const double complement = lambda / (t + lambda);
  if (raw >= 1e-6) return {raw, std::log(raw), std::log(1.0 - raw), complement};
  return {raw, -std::log1p(lambda / t), -std::log1p(t / lambda), complement};
}

// Above this count ln P is formed from the binomial density, whose large terms cancel before
// they are rounded (ln Gamma(j + 1) alone is near 2e10 at a count of 1e9).
constexpr double kNegbinSummedCounts = 200.0;

// The negative binomial log-probability of the count j with shape t and share q, and its
// derivatives: dlnP/didx (shape held) and dlnP/dshape.
struct NbTerm {
  double logp = 0.0, didx = 0.0, dshape = 0.0;
};

// The shape sums and ln j! of the counts 0 .. 200 for one shape t, formed once per
// evaluation for the observations whose shape is the model's theta itself (NB2 without
// heterogeneity): each entry is formed exactly as NegbinShapeSums and LogGamma form it, one
// term after another in the same order, so a likelihood read from the table is the same bit
// for bit, without a logarithm per unit of every count.
class NegbinCountTable {
 public:
  explicit NegbinCountTable(double t) : t_(t) {
    constexpr int kTop = static_cast<int>(kNegbinSummedCounts);
    log_sum_.resize(kTop + 1);
    inverse_sum_.resize(kTop + 1);
    log_factorial_.resize(kTop + 1);
    double sl = 0.0, si = 0.0;
    for (int j = 0; j <= kTop; ++j) {
      if (j > 0) {
        sl += std::log(t + (j - 1));
        si += 1.0 / (t + (j - 1));
      }
      log_sum_[Z(j)] = sl;
      inverse_sum_[Z(j)] = si;
      log_factorial_[Z(j)] = LogFactorialOfCount(j);
    }
    digamma_ = Digamma(t);
  }
  // Whether the count j with shape t is in the table.
  bool Holds(double j, double t) const { return t == t_ && j >= 0.0 && j <= kNegbinSummedCounts; }
  double LogSum(double j) const { return log_sum_[Z(static_cast<int>(j))]; }
  double InverseSum(double j) const { return inverse_sum_[Z(static_cast<int>(j))]; }
  double LogFactorial(double j) const { return log_factorial_[Z(static_cast<int>(j))]; }
  // The shape's own digamma value, for the larger counts.
  double Shape() const { return t_; }
  double DigammaOfShape() const { return digamma_; }

 private:
  double t_;
  double digamma_ = 0.0;
  std::vector<double> log_sum_, inverse_sum_, log_factorial_;
};

NbTerm NegbinTerm(double j, double t, double lambda, const NbShare& q,
                  const NegbinCountTable* table) {
  NbTerm o;
  double sl = 0.0, si = 0.0;
  double log_factorial = 0.0;
  if (table != nullptr && table->Holds(j, t)) {
    sl = table->LogSum(j);
    si = table->InverseSum(j);
    log_factorial = table->LogFactorial(j);
  } else if (j > kNegbinSummedCounts) {
    // The binomial density below needs no ln Gamma sum; the digamma sum as NegbinShapeSums
    // forms it.
    si = Digamma(t + j) -
         (table != nullptr && table->Shape() == t ? table->DigammaOfShape() : Digamma(t));
  } else {
    NegbinShapeSums(j, t, sl, si);
    if (j <= kNegbinSummedCounts) log_factorial = LogFactorialOfCount(j);
  }
  // P(j) = t / (t + j) Binomial(t; t + j, r).
  o.logp = j > kNegbinSummedCounts
               ? std::log(t / (t + j)) + LogBinomialDensity(t, t + j, q.r, q.complement)
               : t * q.log_r + j * q.log_1r - log_factorial + sl;
  const double c = (j - lambda) / (lambda + t);
  o.didx = t * c;
  o.dshape = q.log_r - c + si;
  return o;
}

// The sum of P(j), t c_j P(j) and D_j P(j) over j = 0 .. M-1, the shape sums carried from
// one count to the next.
void NegbinRegion(int M, double t, double lambda, const NbShare& q, double& P, double& Si,
                  double& St) {
  P = Si = St = 0.0;
  const double log_r = q.log_r, log_1r = q.log_1r;
  double sl = 0.0, si = 0.0;
  for (int j = 0; j < M; ++j) {
    if (j > 0) {
      sl += std::log(t + (j - 1));
      si += 1.0 / (t + (j - 1));
    }
    const double c = (j - lambda) / (lambda + t);
    const double p = std::exp(t * log_r + j * log_1r - LogFactorialOfCount(j) + sl);
    P += p;
    Si += t * c * p;
    St += (log_r - c + si) * p;
  }
}

// One observation of the negative binomial family (NB2, NB1): ln L and dlnL/didx,
// dlnL/dtheta_i with theta_i held or the index held.
void NegbinObservation(const CountCriterionData& data, int i, double y, double t, double lambda,
                       const NegbinCountTable* table, double& lnL, double& Sidx, double& Stheta) {
  const CountCriterionSettingsRecord& c = data.settings;
  const CountSampleRecord& s = data.sample;
  const NbShare r = NegbinShare(t, lambda, 0.99999);
  const double iy = std::round(y);
  const double limit = s.limit[Z(i)];
  const int dir = s.direction[Z(i)];
  const bool censored =
      c.censoringSwitch != 0 && ((dir == 1 && y >= limit) || (dir == 0 && y <= limit));
  if (censored) {
    const int M = s.integerLimit[Z(i)] + (dir == 0 ? 1 : 0);
    double P = 0.0, Si = 0.0, St = 0.0;
    NegbinRegion(M, t, lambda, r, P, Si, St);
    double Q = 1.0 - P;
    if (Q <= 0.0) Q = 1e-5;
    const double prob = dir == 0 ? 1.0 - Q : Q;
    const double sign = dir == 1 ? -1.0 : 1.0;
    lnL = std::log(prob);
    Sidx = sign * Si / prob;
    Stheta = sign * St / prob;
    return;
  }
  const NbTerm o = NegbinTerm(iy, t, lambda, r, table);
  lnL = o.logp;
  Sidx = o.didx;
  Stheta = o.dshape;
  if (c.truncationSwitch != 0) {
    // The kept region: above the limit (from below), at or below the loaded limit (from
    // above); F_t its probability.
    const int top = static_cast<int>(limit);
    double P = 0.0, Si = 0.0, St = 0.0;
    NegbinRegion(top + 1, t, lambda, r, P, Si, St);
    double Ft = dir == 0 ? 1.0 - P : P;
    double dFi = dir == 0 ? -Si : Si, dFt = dir == 0 ? -St : St;
    Ft = std::max(Ft, 1e-300);
    lnL -= std::log(Ft);
    Sidx -= dFi / Ft;
    Stheta -= dFt / Ft;
  }
}

}  // namespace

void NegbinShapeSums(double j, double t, double& log_sum, double& inverse_sum) {
  // Up to this count the terms are summed one by one, as they always were.
  constexpr double kSummedCounts = 200.0;
  log_sum = inverse_sum = 0.0;
  if (j <= kSummedCounts) {
    for (int k = 0; k < static_cast<int>(j); ++k) {
      log_sum += std::log(t + k);
      inverse_sum += 1.0 / (t + k);
    }
    return;
  }
  log_sum = LogGamma(t + j) - LogGamma(t);
  inverse_sum = Digamma(t + j) - Digamma(t);
}

namespace {

// The criterion of the forms without a zero regime (see EvaluateCountModelLikelihood).
void EvaluatePlainCountModel(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, CountCriterionData& data);

}  // namespace

void EvaluateCountModelLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, CountCriterionData& data) {
  const CountCriterionSettingsRecord& c = data.settings;
  if (c.hurdleSwitch == 1) {
    EvaluateHurdleLikelihood(request, b, out, data);
    return;
  }
  if (c.inflationLink > 0) {
    EvaluateZeroInflatedLikelihood(request, b, out, data);
    return;
  }
  // A point this fit has evaluated already: the values of that pass.
  CountEvaluationMemo* memo = !request.curvature && data.terms == nullptr ? data.memo : nullptr;
  if (memo != nullptr && memo->Find(b, out)) return;
  EvaluatePlainCountModel(request, b, out, data);
  if (memo != nullptr) memo->Keep(b, out);
}

namespace {

void EvaluatePlainCountModel(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, CountCriterionData& data) {
  const CountCriterionSettingsRecord& c = data.settings;
  const int n = b.size();
  double& F = out.F;
  int& err = out.err;
  double* g = out.g.base();
  const CountSampleRecord& s = data.sample;
  const int K = s.K, L = s.L;
  const bool nbp = c.nbForm == 2;
  const bool hessian = ClearCountCriterionOutput(request, n, out);
  if (!s.active || n != K + 1 + L + (nbp ? 1 : 0)) {
    err = 137;
    return;
  }
  const int sub = data.subform;
  const double theta = b[K + 1];
  if (theta <= 0.0 && sub != kCountSubformBoxCox) {
    err = 141;
    F = 0.0;
    for (int k = 1; k <= n; ++k) g[k] = 0.0;
    return;
  }
  const double q = nbp ? b[n] : 0.0;
  CountObservationTermsRecord* sink = StartCountObservationTerms(data, s.N, n);
  // The plain negative binomial's observations share the shape theta.
  std::optional<NegbinCountTable> table;
  if (sub != kCountSubformBoxCox && sub != kCountSubformGamma && !nbp && c.nbForm != 1 &&
      c.endogenousStratification == 0 && L == 0)
    table.emplace(theta);
  const NegbinCountTable* table_ptr = table ? &*table : nullptr;
  // NB2 without limits or a dispersion function, the form most fits take: each observation's
  // terms formed by the same operations as in the general loop below (the shape theta shared
  // by every observation, e = 1), without its branches.
  const bool plain_nb2 = table_ptr != nullptr && c.censoringSwitch == 0 && c.truncationSwitch == 0;
  CriterionBlockSums total(n, hessian);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    std::vector<double> gi(Z(n + 1), 0.0);
    if (plain_nb2) {
      for (int i = first; i < last; ++i) {
        const double* x = s.X(i);
        const double y = s.y[Z(i)], w = s.w[Z(i)];
        double xb = 0.0;
        for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
        const double lambda = std::exp(std::min(xb, 40.0) + s.logExposure[Z(i)]);
        const NbShare r = NegbinShare(theta, lambda, 0.99999);
        const NbTerm o = NegbinTerm(std::round(y), theta, lambda, r, table_ptr);
        for (int k = 1; k <= K; ++k) gi[Z(k)] = -o.didx * x[k - 1];
        gi[Z(K + 1)] = -o.dshape;
        t.F -= w * o.logp;
        for (int k = 1; k <= n; ++k) t.g[Z(k)] += w * gi[Z(k)];
        KeepCountObservationTerms(sink, i, n, o.logp, gi, -1.0);
        if (hessian) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
      }
      return 0;
    }
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double* dv = s.D(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      double xb = 0.0;
      for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
      std::fill(gi.begin(), gi.end(), 0.0);
      double lnL = 0.0;
      if (sub == kCountSubformBoxCox) {
        const double l = theta;
        const double idx = xb + s.logExposure[Z(i)];
        double didx = 0.0, dl = 0.0;
        if (std::fabs(l) <= 1e-5) {
          const double ci = std::clamp(idx, -40.0, 40.0);
          const double lambda = std::exp(ci);
          lnL = y * ci - LogFactorialOfCount(y) - lambda;
          didx = y - lambda;
        } else {
          const double u = l * idx;
          if (u <= -1.0) return 141;
          const double logLambda = std::min(std::log1p(u) / l, 100.0);
          const double lambda = std::exp(logLambda);
          lnL = y * logLambda - LogFactorialOfCount(y) - lambda;
          didx = (y - lambda) / (1.0 + u);
          dl = (y - lambda) * (idx / (1.0 + u) - logLambda) / l;
        }
        for (int k = 1; k <= K; ++k) gi[Z(k)] = -didx * x[k - 1];
        gi[Z(K + 1)] = -dl;
      } else if (sub == kCountSubformGamma) {
        // Central differences of ln P, parameter by parameter.
        const double logE = s.logExposure[Z(i)];
        auto logp = [&](double index, double shape) {
          const double lambda = std::exp(std::clamp(index, -40.0, 40.0) + logE);
          const double u = lambda * shape, v = y * shape;
          if (v > 70.0) return std::log(1e-20);
          const double pa = y == 0.0 ? 1.0 : IncompleteGammaP(v, u);
          const double pb = IncompleteGammaP(v + shape, u);
          return std::log(std::max(1e-20, pa - pb));
        };
        lnL = logp(xb, theta);
        for (int k = 1; k <= K; ++k) {
          const double h = std::max(1e-4 * std::fabs(b[k]), 1e-6);
          const double xk = x[k - 1];
          gi[Z(k)] = -(logp(xb + h * xk, theta) - logp(xb - h * xk, theta)) / (2.0 * h);
        }
        const double h = std::max(1e-4 * theta, 1e-6);
        gi[Z(K + 1)] = -(logp(xb, theta + h) - logp(xb, theta - h)) / (2.0 * h);
      } else {
        const double lambda = std::exp(std::min(xb, 40.0) + s.logExposure[Z(i)]);
        double dw = 0.0;
        for (int j = 1; j <= L; ++j) dw += b[K + 1 + j] * dv[j - 1];
        const double e = L == 0 ? 1.0 : std::exp(dw);
        double Sidx = 0.0, Stheta = 0.0;
        if (c.endogenousStratification != 0) {
          const double a = theta * e;  // alpha_i
          const StratifiedNegbinTerms o =
              StratifiedNegbinLogDensity(y, lambda, a, StratifiedNegbinConstantOf(y, a));
          lnL = o.logf;
          Sidx = o.dIndex;
          const double da = o.dAlpha;
          for (int k = 1; k <= K; ++k) gi[Z(k)] = -Sidx * x[k - 1];
          gi[Z(K + 1)] = -e * da;
          for (int j = 1; j <= L; ++j) gi[Z(K + 1 + j)] = -dv[j - 1] * a * da;
        } else if (nbp) {
          const double a = theta * e * std::pow(lambda, q);
          const NbShare share = NegbinShare(a, lambda, 0.9999999);
          const double r = share.r;
          lnL = a * share.log_r + y * share.log_1r + LogGamma(y + a) - LogGamma(a) -
                LogFactorialOfCount(y);
          const double A = share.log_r + Digamma(y + a) - Digamma(a);
          const double S = a * (1.0 - r) - y * r;
          const double T = a * A + S;
          const double didx = q * T - S;
          for (int k = 1; k <= K; ++k) gi[Z(k)] = -didx * x[k - 1];
          gi[Z(K + 1)] = -T / theta;
          for (int j = 1; j <= L; ++j) gi[Z(K + 1 + j)] = -T * dv[j - 1];
          gi[Z(n)] = -T * std::log(lambda);
        } else {
          const bool nb1 = c.nbForm == 1;
          const double ti = (nb1 ? lambda * theta : theta) * e;
          NegbinObservation(data, i, y, ti, lambda, table_ptr, lnL, Sidx, Stheta);
          if (nb1) {
            Stheta *= lambda;
            Sidx += theta * e * Stheta;
          }
          for (int k = 1; k <= K; ++k) gi[Z(k)] = -Sidx * x[k - 1];
          gi[Z(K + 1)] = -e * Stheta;
          for (int j = 1; j <= L; ++j) gi[Z(K + 1 + j)] = -dv[j - 1] * e * theta * Stheta;
        }
      }
      t.F -= w * lnL;
      for (int k = 1; k <= n; ++k) t.g[Z(k)] += w * gi[Z(k)];
      KeepCountObservationTerms(sink, i, n, lnL, gi, -1.0);
      if (hessian) AddWeightedOuterProduct(t.H.data(), n, w, gi.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), out.H.base());
}

}  // namespace

}  // namespace tbk
