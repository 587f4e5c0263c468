// The count selection likelihood (criterion code 25), its averages for partial effects and its
// listing (see count_selection.h).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Computes the joint likelihood of a count equation and a probit that share a normal term,
// integrating that term out numerically for one observation at a time. Observation runs over the
// Hermite nodes, takes the count density from CountAtNode, and returns L with its raw derivatives
// and the sums behind the averages. EvaluateCountSelectionLikelihood divides those derivatives by
// L, adds them into the criterion and keeps the terms of each observation. AverageCountSelection
// and CountSelectionExpectations reuse the same sums at given parameters. The nodes and weights
// must be filled first: with none, L is 0 and the evaluation ends with an error code.
constexpr double kEtaBound = 15.0;
constexpr double kNodeIndexBound = 40.0;
constexpr double kPoissonLogFloor = -30.0;
constexpr double kNegbinPLow = 1e-6;
constexpr double kNegbinPHigh = 0.999999;
constexpr double kVanished = 1e-20;
constexpr double kInverseRootPi = 0.56418958354775628695;
constexpr int kScaleNotPositive = 141;
constexpr int kLikelihoodVanished = 241;

// One observation at the full parameters: L_i, the derivatives of L_i (not yet divided by it)
// with respect to the count index, the probit index, s, theta_rho and theta, and the sums of
// the averages (E1 = E[y_i], dE/dzeta, Pbar, Dbar and C of the selection form).
struct Terms {
  double L = 0.0, dEta = 0.0, dZeta = 0.0, dS = 0.0, dRho = 0.0, dTheta = 0.0;
  double E = 0.0, Pbar = 0.0, Dbar = 0.0, C = 0.0, dEZeta = 0.0;
  bool etaClamped = false;
};

// The count part at one node: ln f, and its derivatives with respect to the index and theta.
struct CountNode {
  double f = 0.0, lam = 0.0, dIndex = 0.0, dTheta = 0.0;
};

CountNode CountAtNode(double y, double index, bool negbin, double theta, double lgy) {
  CountNode c;
  const bool clamped = std::fabs(index) > kNodeIndexBound;
  // The index is held within -40..40 so that exp stays finite. The density is then flat in the
  // index, which is why dIndex is set to 0 at the end.
  const double u = clamped ? std::copysign(kNodeIndexBound, index) : index;
  c.lam = std::exp(u);
  double lnf = 0.0;
  if (negbin) {
    const double raw = theta / (theta + c.lam);
    // Once p sits on a bound, ln f no longer moves with lam, so dIndex stays 0 and dTheta keeps
    // only the terms that do not come through p. Inside the bounds, theta = 2, lam = 2 and y = 3
    // give p = 0.5, dIndex = 2 * 1 / 4 = 0.5 and an addition of -0.25 to dTheta.
    const bool bounded = raw < kNegbinPLow || raw > kNegbinPHigh;
    const double p = std::clamp(raw, kNegbinPLow, kNegbinPHigh);
    lnf = theta * std::log(p) + y * std::log1p(-p) + LogGamma(theta + y) - LogGamma(theta) - lgy;
    c.dTheta = std::log(p) + Digamma(theta + y) - Digamma(theta);
    if (!bounded) {
      c.dIndex = theta * (y - c.lam) / (theta + c.lam);
      c.dTheta += (c.lam - y) / (theta + c.lam);
    }
  } else {
    lnf = y * u - lgy - c.lam;
    c.dIndex = y - c.lam;
    // The floor keeps f from falling below exp(-30). With y = 0 and u = 4, ln f would be about
    // -54.6 and becomes -30; as a constant it has no slope in the index.
    if (lnf < kPoissonLogFloor) {
      lnf = kPoissonLogFloor;
      c.dIndex = 0.0;
    }
  }
  if (clamped) c.dIndex = 0.0;
  c.f = std::exp(lnf);
  return c;
}

Terms Observation(const CountSelectionData& data, const double* b, int i) {
  const CountHeterogeneitySample& s = data.sample;
  const CountSelectionShape& sh = data.shape;
  const int K1 = sh.K1, Ksel = sh.Ksel, P = sh.Parameters();
  const bool nb = sh.negbin != 0;
  const bool treatment = sh.TreatmentSwitch != 0;
  const bool truncation = sh.IncidentalTruncationSwitch != 0;
  const double theta = nb ? b[P - 2] : 0.0;
  const double sc = b[P - 1];
  const double theta_rho = b[P];
  const double d = data.d[Z(i)];
  const bool count_part = sh.Selected(d);
  Terms t;
  double eta = 0.0, y = 0.0, lgy = 0.0;
  if (count_part) {
    y = s.y[Z(i)];
    lgy = LogFactorialOfCount(y);
    const double* x = s.X(i);
    eta = s.logExposure[Z(i)];
    for (int k = 0; k < K1; ++k) eta += b[k + 1] * x[k];
    // The flag goes back with the result because dEta is still summed as if eta could move; the
    // caller uses it to zero the beta scores.
    t.etaClamped = std::fabs(eta) > kEtaBound;
    if (t.etaClamped) eta = std::copysign(kEtaBound, eta);
  }
  double zeta = 0.0;
  const double* z = s.Zr(i);
  for (int k = 0; k < Ksel; ++k) zeta += b[K1 + k + 1] * z[k];
  // For d = 0 under incidental truncation, a zero count can also come from the probit side. With f
  // = 0.3 and Pr = 0.6 the term is 0.18 + 0.4 = 0.58; with d = 1 it is only 0.18.
  const double off = truncation ? 1.0 - d : 0.0;  // the zero regime's term
  const int H = static_cast<int>(data.nodes.size());
  // The rule holds one half of a symmetric set, so each node serves at -v and at +v with the same
  // weight.
  for (int sign = -1; sign <= 1; sign += 2) {
    for (int j = 0; j < H; ++j) {
      const double v = sign * data.nodes[Z(j)];
      const double om = data.weights[Z(j)];
      double q = theta_rho * v + zeta;
      double phi = 0.0, l0 = 0.0, l1 = 0.0;
      double Pr = NormalCdfPdfMills(q, phi, l0, l1);
      if (q < kNormalLowerLimit || q > kNormalUpperLimit) phi = 0.0;
      // For an untreated observation Pr becomes 1 - Phi and its derivative changes sign, so the
      // formulas below serve both treatment states unchanged.
      if (treatment && d < 0.5) {
        Pr = 1.0 - Pr;
        phi = -phi;
      }
      if (!count_part) {
        // A non-selected observation: the probability of not being selected.
        t.L += om * (1.0 - Pr);
        t.dZeta -= om * phi;
        t.dRho -= om * phi * v;
        continue;
      }
      const CountNode c = CountAtNode(y, eta + sc * v, nb, theta, lgy);
      // The derivative of f is f times that of ln f. Since the index is eta + s v, the derivative
      // for s is the same quantity times v.
      const double dP = c.f * c.dIndex * Pr;  // d term / d index
      t.L += om * (c.f * Pr + (1.0 - Pr) * off);
      t.dEta += om * dP;
      t.dS += om * dP * v;
      // The term f Pr + (1 - Pr) off changes by f - off for each unit of Pr. Since q = theta_rho v
      // + zeta, theta_rho takes this times v.
      const double dq = (c.f - off) * phi;
      t.dZeta += om * dq;
      t.dRho += om * dq * v;
      if (nb) t.dTheta += om * c.f * c.dTheta * Pr;
      t.E += om * c.lam * Pr;
      t.Pbar += om * Pr;
      t.Dbar += om * phi;
      t.C += om * phi * c.lam;
    }
  }
  for (double* v :
       {&t.L, &t.dEta, &t.dZeta, &t.dS, &t.dRho, &t.dTheta, &t.E, &t.Pbar, &t.Dbar, &t.C})
    *v *= kInverseRootPi;
  return t;
}

}  // namespace

void EvaluateCountSelectionLikelihood(const CriterionRequest& request, Vec1<const double> b_in,
                                      CriterionOutput& out, CountSelectionData& data) {
  const CountSelectionShape& sh = data.shape;
  const int n = sh.Parameters();
  const CountHeterogeneitySample& s = data.sample;
  const ParameterRestrictionTable& table = RestrictionsOrNone(data.restrictions);
  EvaluateOverFreeParameters(
      request, table, b_in, out, n, [&](const double* b, double& F, double* g, double* H) {
        // A negative binomial shape at or below zero has no density.
        if (sh.negbin != 0 && b[n - 2] <= 0.0) return kScaleNotPositive;
        const int K1 = sh.K1, Ksel = sh.Ksel;
        // Cleared once per evaluation, before the blocks start, because they fill it by
        // observation number.
        data.kept.Clear(s.N, n);
        CriterionBlockSums total(n, H != nullptr);
        const int err =
            SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
              Vec gi(Z(n + 1), 0.0);
              for (int i = first; i < last; ++i) {
                const Terms o = Observation(data, b, i);
                // Stops before the logarithm and the divisions by L below, which a vanishing L
                // would make useless.
                if (std::fabs(o.L) < kVanished) return kLikelihoodVanished;
                const double lnL = std::log(o.L);
                t.F -= lnL;
                // gi is shared by the observations of a block. Without the reset, a non-selected
                // observation would inherit the beta scores of the one before it.
                std::fill(gi.begin(), gi.end(), 0.0);
                if (sh.Selected(data.d[Z(i)])) {
                  const double* x = s.X(i);
                  const double de = o.etaClamped ? 0.0 : o.dEta / o.L;
                  for (int k = 0; k < K1; ++k) gi[Z(k + 1)] = de * x[k];
                }
                const double* z = s.Zr(i);
                for (int k = 0; k < Ksel; ++k) gi[Z(K1 + k + 1)] = o.dZeta / o.L * z[k];
                if (sh.negbin != 0) gi[Z(n - 2)] = o.dTheta / o.L;
                gi[Z(n - 1)] = o.dS / o.L;
                gi[Z(n)] = o.dRho / o.L;
                // gi is the score of ln L, while the criterion is its negative, hence the
                // subtraction. The outer product below is the same for either sign.
                for (int k = 1; k <= n; ++k) t.g[Z(k)] -= gi[Z(k)];
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), n, 1.0, gi.data());
                data.kept.Keep(i, lnL, gi, n);
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
}

CountSelectionScales AverageCountSelection(const CountSelectionData& data, const double* b) {
  const CountSelectionShape& sh = data.shape;
  // The divisor is at least 1, so a sample without selected observations gives averages of 0 and
  // no division by zero.
  const double M = std::max(data.N1, 1);
  double E = 0.0, Pbar = 0.0, Dbar = 0.0, C = 0.0;
  for (int i = 0; i < data.sample.N; ++i) {
    if (!sh.Selected(data.d[Z(i)])) continue;
    const Terms o = Observation(data, b, i);
    E += o.E / M;
    Pbar += o.Pbar / M;
    Dbar += o.Dbar / M;
    C += o.C / M;
  }
  CountSelectionScales r;
  r.mean = E;
  if (sh.IncidentalTruncationSwitch != 0) {
    // E[y] = E[lambda Phi]: its derivatives with respect to the count and probit indexes.
    r.A = E;
    r.B = C;
  } else {
    // Lambda is its own derivative in the count index, so the count scale equals the average
    // itself.
    r.A = E;
    r.B = (C - Dbar * E) / std::max(Pbar, 1e-20);
  }
  return r;
}

std::vector<double> CountSelectionExpectations(const CountSelectionData& data, const double* b) {
  // NaN marks the observations left out; KeepSelectionPredictions tests for it to decide which
  // rows get a missing value.
  std::vector<double> e(Z(data.sample.N), std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < data.sample.N; ++i)
    if (data.shape.Selected(data.d[Z(i)])) e[Z(i)] = Observation(data, b, i).E;
  return e;
}

}  // namespace tbk
