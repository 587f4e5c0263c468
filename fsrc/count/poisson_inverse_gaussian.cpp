// The Poisson-inverse Gaussian criterion (see poisson_inverse_gaussian.h).
#include "fsrc/count/poisson_inverse_gaussian.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "fsrc/count/count_log_densities.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {

// Up to this count ln P is the sum of its y terms; above it, the closed form below.
constexpr double kSummedCounts = 200.0;

// The polynomials u_k(t) and v_k(t), k = 1..6, of the large-order expansions
//   K_nu(nu z) ~ sqrt(pi / (2 nu)) e^(-nu eta) (1 + z^2)^(-1/4) sum_k (-1)^k u_k(t) / nu^k,
//   K'_nu(nu z) ~ -sqrt(pi / (2 nu)) e^(-nu eta) (1 + z^2)^(1/4) / z sum_k (-1)^k v_k(t) / nu^k,
// t = 1 / sqrt(1 + z^2): u_k(t) = t^k (a_0 + a_1 t^2 + ... + a_k t^(2k)), the a_j listed.
// With nu above 200 the first omitted term is below 1e-17 of the sum.
constexpr int kBesselTerms = 6;
constexpr double kBesselU[kBesselTerms][kBesselTerms + 1] = {
    {0.125, -0.20833333333333334},
    {0.0703125, -0.40104166666666669, 0.3342013888888889},
    {0.0732421875, -0.89121093750000002, 1.8464626736111112, -1.0258125964506173},
    {0.112152099609375, -2.3640869140624998, 8.78912353515625, -11.207002616222994,
     4.6695844234262474},
    {0.22710800170898438, -7.3687943594796321, 42.534998745388457, -91.818241543240021,
     84.636217674600729, -28.212072558200244},
    {0.57250142097473145, -26.491430486951554, 218.19051174421159, -699.57962737613252,
     1059.9904525279999, -765.25246814118168, 212.57013003921713},
};
constexpr double kBesselV[kBesselTerms][kBesselTerms + 1] = {
    {-0.375, 0.29166666666666669},
    {-0.1171875, 0.515625, -0.39496527777777779},
    {-0.1025390625, 1.0892578125000001, -2.1305338541666665, 1.1464964313271604},
    {-0.144195556640625, 2.7939208984374999, -9.9610066731770832, 12.386687102141204,
     -5.0756352428546165},
    {-0.27757644653320312, 8.5024550301688055, -47.539116244845921, 100.56283597592954,
     -91.407115088568787, 30.157732734627849},
    {-0.67659258842468262, 30.023621218545095, -241.15793403307597, 760.41263845231799,
     -1138.5082638263702, 814.62359511803209, -224.71699461288668},
};

// t^(k+1) (a_0 + a_1 t^2 + ... + a_(k+1) t^(2k+2)) for the row k (0-based) of a table.
double BesselPolynomial(const double (&a)[kBesselTerms + 1], int k, double t) {
  const double t2 = t * t;
  double sum = 0.0;
  for (int j = k + 1; j >= 0; --j) sum = sum * t2 + a[j];
  return sum * std::pow(t, k + 1);
}

// ln P(y) and its derivatives in lambda and tau for a large count, from the closed form
//   P(y) = 2 (lambda^2 / (2 pi tau))^(1/2) e^(lambda / tau) (lambda / s)^nu K_nu(x) / y!,
// nu = y - 1/2, s = sqrt(S), x = lambda s / tau, with K_nu by its large-order expansion. With
// R = sqrt(nu^2 + x^2), m = (nu + R) tau / S, A = lambda S + nu tau^2 and B = (1 + tau) tau R it
// reads
//   ln P = ln Poisson(y; m) - tau (lambda - nu)^2 / (A + B) + ln lambda - ln(m tau R) / 2 + ln U,
// U the sum of the u-terms; the large parts of ln y!, nu ln(nu + R) and R cancel inside the
// Poisson density and the middle term, so ln P keeps its digits for counts of any size. The
// gradient is written the same way; the second derivatives are differences of it.
struct PigGradient {
  double logp = 0.0, dl = 0.0, dt = 0.0;
};

PigGradient LargeCountGradient(double y, double lambda, double tau, bool with_logp) {
  const double nu = y - 0.5, S = 1.0 + 2.0 * tau, s = std::sqrt(S), x = lambda * s / tau;
  const double R = std::hypot(nu, x), t = nu / R;
  // U = sum (-1)^k u_k / nu^k, D = U - V.
  double U = 1.0, D = 0.0, scale = 1.0;
  for (int k = 0; k < kBesselTerms; ++k) {
    scale *= -1.0 / nu;
    const double u = BesselPolynomial(kBesselU[k], k, t), v = BesselPolynomial(kBesselV[k], k, t);
    U += scale * u;
    D += scale * (u - v);
  }
  // D1: the first term of D, -t (1 - t^2) / (2 nu); rest = D / U - D1.
  const double D1 = -x * x / (2.0 * R * R * R);
  const double rest = (D - D1 * U) / U;
  const double Q = tau * R, B = (1.0 + tau) * Q;
  PigGradient o;
  if (with_logp) {
    const double A = lambda * S + nu * tau * tau;
    const double m = (nu + R) * tau / S;
    o.logp = LogPoissonDensity(y, m) - tau * (lambda - nu) * (lambda - nu) / (A + B) +
             std::log(lambda) - 0.5 * std::log(m * tau * R) + std::log(U);
  }
  // lambda dl = 1 + nu - R + lambda / tau + R D / U, its cancelling parts gathered.
  const double near = tau * x * x / (R + nu) + lambda * S;  // tau (nu + R) - lambda S + ...
  o.dl = ((2.0 * nu * nu + x * x) / (2.0 * R * R) +
          2.0 * lambda * lambda * S * (nu - lambda) / (tau * (nu + R) * near) + R * rest) /
         lambda;
  // dt = -1/(2 tau) - nu / S + (R (1 + tau) / S - lambda / tau) / tau - R (1 + tau) D / (U S tau).
  const double a2 = (1.0 + tau) * (1.0 + tau) * nu * nu + S * lambda * lambda;
  const double E2 =
      (nu - lambda) * (nu - lambda) * (nu + lambda) * a2 /
      (((1.0 + tau) * nu * nu + lambda * Q) * ((1.0 + tau) * nu + Q) * (B + lambda * S));
  o.dt = -(S * nu * nu + tau * x * x) / (2.0 * tau * S * R * R) + E2 -
         R * (1.0 + tau) * rest / (S * tau);
  return o;
}

// The derivative of f at 0 from central differences at +-h and +-h/2, extrapolated.
template <typename Fn>
double Differentiate(const Fn& f, double h) {
  const double wide = (f(h) - f(-h)) / (2.0 * h), narrow = (f(0.5 * h) - f(-0.5 * h)) / h;
  return narrow + (narrow - wide) / 3.0;
}

PoissonInvGaussTerm LargeCountTerm(double y, double lambda, double tau) {
  const PigGradient g = LargeCountGradient(y, lambda, tau, true);
  PoissonInvGaussTerm o;
  o.logp = g.logp;
  o.dl = g.dl;
  o.dt = g.dt;
  // The second derivatives, accurate to about 1e-10 while lambda is not far below tau 1e-3.
  const double hl = lambda * 0x1p-10, ht = tau * 0x1p-10;
  o.dll =
      Differentiate([&](double e) { return LargeCountGradient(y, lambda + e, tau, false).dl; }, hl);
  o.dlt =
      Differentiate([&](double e) { return LargeCountGradient(y, lambda, tau + e, false).dl; }, ht);
  o.dtt =
      Differentiate([&](double e) { return LargeCountGradient(y, lambda, tau + e, false).dt; }, ht);
  return o;
}

}  // namespace

PoissonInvGaussTerm PoissonInvGaussLogProbability(double count, double lambda, double tau) {
  if (count > kSummedCounts) return LargeCountTerm(count, lambda, tau);
  const int y = static_cast<int>(count);
  PoissonInvGaussTerm o;
  const double S = 1.0 + 2.0 * tau;
  const double s = std::sqrt(S);
  // The base term -lambda (s - 1) / tau: u = (s - 1) / tau, du/dtau = 1/(s tau) - (s-1)/tau^2.
  const double u = (s - 1.0) / tau;
  const double du = 1.0 / (s * tau) - (s - 1.0) / (tau * tau);
  const double ddu = -(tau / s + s) / (S * tau * tau) - 1.0 / (s * tau * tau) +
                     2.0 * (s - 1.0) / (tau * tau * tau);
  o.logp = -lambda * u;
  o.dl = -u;
  o.dt = -lambda * du;
  o.dlt = -du;
  o.dtt = -lambda * ddu;
  if (y <= 0) return o;
  const double lnS = std::log(S);
  const double a = std::log(tau) - std::log(2.0) - std::log(lambda);
  std::vector<double> e(Z(y));
  double top = -1e300;
  for (int j = 0; j < y; ++j) {
    e[Z(j)] = j * a - LogFactorialOfCount(j) - LogGamma(static_cast<double>(y - j)) +
              LogGamma(static_cast<double>(y + j)) - (y + j) * lnS / 2.0;
    top = std::max(top, e[Z(j)]);
  }
  double T = 0.0, T1 = 0.0, T2 = 0.0, T11 = 0.0, T12 = 0.0, T22 = 0.0;
  for (int j = 0; j < y; ++j) {
    const double t = std::exp(e[Z(j)] - top);
    const double l1 = -j / lambda;            // d ln t_j / d lambda
    const double l2 = j / tau - (y + j) / S;  // d ln t_j / d tau
    T += t;
    T1 += l1 * t;
    T2 += l2 * t;
    T11 += j * (j + 1.0) / (lambda * lambda) * t;
    T12 += l1 * l2 * t;
    T22 += (l2 * l2 - j / (tau * tau) + 2.0 * (y + j) / (S * S)) * t;
  }
  const double r1 = T1 / T, r2 = T2 / T;
  o.logp += y * std::log(lambda) + std::log(T) + top - LogFactorialOfCount(y);
  o.dl += y / lambda + r1;
  o.dt += r2;
  o.dll = T11 / T - y / (lambda * lambda) - r1 * r1;
  o.dlt += T12 / T - r1 * r2;
  o.dtt += T22 / T - r2 * r2;
  return o;
}

void EvaluatePoissonInvGaussLikelihood(const CriterionRequest& request, Vec1<const double> b,
                                       CriterionOutput& out, CountCriterionData& data) {
  const int n = b.size();
  int& err = out.err;
  const CountSampleRecord& s = data.sample;
  std::vector<double>& outer = data.outer_products;
  const int K = s.K;
  const bool hessian = ClearCountCriterionOutput(request, n, out);
  if (hessian) outer.assign(Z(PackedIndex(n, n) + 1), 0.0);
  if (!s.active || n != K + 1) {
    err = 137;
    return;
  }
  const double tau = b[K + 1];
  if (tau <= 0.0) {
    err = 141;
    return;
  }
  CountObservationTermsRecord* sink = StartCountObservationTerms(data, s.N, n);
  // extra: the outer products, packed as H.
  CriterionBlockSums total(n, hessian, hessian ? PackedIndex(n, n) : 0);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& ts) {
    std::vector<double> gi(Z(n + 1), 0.0);
    for (int i = first; i < last; ++i) {
      const double* x = s.X(i);
      const double y = s.y[Z(i)], w = s.w[Z(i)];
      double xb = 0.0;
      for (int k = 1; k <= K; ++k) xb += b[k] * x[k - 1];
      const double index = xb + s.logExposure[Z(i)];
      const double lambda = std::exp(std::clamp(index, -50.0, 50.0));
      // Where the index is held at its bound, lambda and so ln L do not move with b.
      const double dlambda = std::fabs(index) <= 50.0 ? lambda : 0.0;
      const PoissonInvGaussTerm t = PoissonInvGaussLogProbability(std::round(y), lambda, tau);
      // Gradient of ln L: d/db = lambda dl x; d/dtau = dt.
      for (int k = 1; k <= K; ++k) gi[Z(k)] = dlambda * t.dl * x[k - 1];
      gi[Z(K + 1)] = t.dt;
      ts.F -= w * t.logp;
      for (int k = 1; k <= n; ++k) ts.g[Z(k)] -= w * gi[Z(k)];
      KeepCountObservationTerms(sink, i, n, t.logp, gi, 1.0);
      if (!hessian) continue;
      const double hbb = dlambda * dlambda * t.dll + dlambda * t.dl;
      for (int a = 1; a <= K; ++a)
        for (int m = 1; m <= a; ++m) ts.H[Z(PackedIndex(a, m))] -= w * hbb * x[a - 1] * x[m - 1];
      for (int m = 1; m <= K; ++m) ts.H[Z(PackedIndex(K + 1, m))] -= w * dlambda * t.dlt * x[m - 1];
      ts.H[Z(PackedIndex(K + 1, K + 1))] -= w * t.dtt;
      AddWeightedOuterProduct(ts.extra.data(), n, w, gi.data());
    }
    return 0;
  });
  total.CopyTo(out.F, out.g.base(), out.H.base());
  if (hessian) outer = total.extra;
}

}  // namespace tbk
