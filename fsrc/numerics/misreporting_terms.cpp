// The misreporting model's probability terms (see misreporting_terms.h).
#include "fsrc/numerics/misreporting_terms.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

namespace {

// Computes the probability of one reported category, its log and the log's derivatives, for the
// independent and the correlated form. Both public evaluators run the same routine and differ only
// in a flag. That routine unpacks and clips the indices, then adds signed bivariate terms through
// an accumulator that gathers the probability and its slopes together. Clipped slopes are zeroed
// and the total floored before anything is divided by it.
constexpr double kIndexLimit = 5.0;
constexpr double kProbabilityFloor = 1e-9;
const double kInverseRootTwoPi = 1.0 / std::sqrt(2.0 * std::numbers::pi);

double Density(double z) {
  return kInverseRootTwoPi * std::exp(-0.5 * z * z);
}

// Slots of the derivative vector.
enum Slot : int { kA1 = 1, kA2, kA3, kMu1, kMu2, kMu3, kR1, kR2 };

struct Indices {
  double a1, a2, a3, mu[4], r1, r2;
  bool free1, free2, free3;  // the index was not clipped
};

// With N1, N2, N3 = 2, 1, 1, K0 is 4: the cut points sit at b[5..7], the correlations at b[8..9]
// and the constants at b[10..12]. The regressor blocks start at x[0], x[2] and x[3], and the extra
// 1 in the coefficient subscript bridges 0-based x and 1-based b.
Indices ReadIndices(const double* b, const double* x, const TwoIndexCounts& c, bool correlated) {
  const int K0 = c.N1 + c.N2 + c.N3;
  double a[3] = {b[K0 + 6], b[K0 + 7], b[K0 + 8]};
  const int first[3] = {0, c.N1, c.N1 + c.N2};
  const int count[3] = {c.N1, c.N2, c.N3};
  for (int e = 0; e < 3; ++e)
    for (int k = 0; k < count[e]; ++k) a[e] += x[first[e] + k] * b[first[e] + k + 1];
  Indices in{};
  // Tested on the raw sums, because after the clamp every index would look unclipped. An index of
  // exactly 5 still counts as free.
  in.free1 = std::fabs(a[0]) <= kIndexLimit;
  in.free2 = std::fabs(a[1]) <= kIndexLimit;
  in.free3 = std::fabs(a[2]) <= kIndexLimit;
  in.a1 = std::clamp(a[0], -kIndexLimit, kIndexLimit);
  in.a2 = std::clamp(a[1], -kIndexLimit, kIndexLimit);
  in.a3 = std::clamp(a[2], -kIndexLimit, kIndexLimit);
  in.mu[0] = 0.0;
  in.mu[1] = b[K0 + 1];
  in.mu[2] = b[K0 + 2];
  in.mu[3] = b[K0 + 3];
  in.r1 = correlated ? b[K0 + 4] : 0.0;
  in.r2 = correlated ? b[K0 + 5] : 0.0;
  return in;
}

// Phi2(u, v; rho) = P(X <= u, Y <= v) and its derivatives in u, v and rho; the product of the
// margins (rho's slope 0) in the independent form.
double Phi2(double u, double v, double rho, bool correlated, double& du, double& dv, double& dr) {
  if (!correlated) {
    const double Fu = NormalCdf(u), Fv = NormalCdf(v);
    du = Density(u) * Fv;
    dv = Fu * Density(v);
    dr = 0.0;
    return Fu * Fv;
  }
  const double s = std::sqrt(1.0 - rho * rho);
  // Each margin's slope is its density times the conditional normal probability of the other
  // variable. This divides by s, so rho must lie strictly between -1 and 1.
  du = Density(u) * NormalCdf((v - rho * u) / s);
  dv = Density(v) * NormalCdf((u - rho * v) / s);
  // The slope in rho equals the bivariate density at (u, v).
  dr =
      std::exp(-(u * u - 2.0 * rho * u * v + v * v) / (2.0 * s * s)) / (2.0 * std::numbers::pi * s);
  // Negating both variables keeps their correlation, so the lower-tail probability is an
  // upper-tail one at (-u, -v) with rho unchanged.
  return BivariateNormalUpper(-u, -v, rho);
}

// P and dP of the reported category: each term sign Phi2(cu a2, ca1 a1 + cmu mu_k + ca3 a3; rho)
// with rho = cr r1 (which 1) or cr r2 (which 2); the cut point mu_k enters times cmu.
struct Accumulator {
  const Indices& in;
  bool correlated;
  double P = 0.0;
  double d[9] = {};
  double Add(double sign, double cu, double ca1, int k, double ca3, int which, double cr,
             double cmu = 1.0) {
    const double u = cu * in.a2;
    const double v = ca1 * in.a1 + (k > 0 ? cmu * in.mu[k] : 0.0) + ca3 * in.a3;
    const double rho = cr * (which == 1 ? in.r1 : in.r2);
    double du = 0.0, dv = 0.0, dr = 0.0;
    const double value = Phi2(u, v, rho, correlated, du, dv, dr);
    P += sign * value;
    // Chain rule through u, v and rho. Slopes add up because several terms of one category share
    // an index; k = 0 is the fixed cut point at zero, which has no slot.
    d[kA2] += sign * du * cu;
    d[kA1] += sign * dv * ca1;
    if (k > 0) d[kMu1 + k - 1] += sign * dv * cmu;
    d[kA3] += sign * dv * ca3;
    d[which == 1 ? kR1 : kR2] += sign * dr * cr;
    return sign * value;
  }
};

void Evaluate(const double* b, const double* x, int y, int& status, const TwoIndexCounts& counts,
              int selector, TwoIndexTerm& out, bool correlated) {
  status = 0;
  out = TwoIndexTerm{};
  const Indices in = ReadIndices(b, x, counts, correlated);
  Accumulator acc{in, correlated};
  double misreport = 0.0;
  // Codes outside 0..4 are treated as the nearest end category.
  switch (std::clamp(y, 0, 4)) {
    case 0:
      acc.Add(1.0, 1.0, -1.0, 0, 0.0, 1, -1.0);
      break;
    case 1:
      acc.Add(1.0, 1.0, -1.0, 1, 0.0, 1, -1.0);
      acc.Add(-1.0, 1.0, -1.0, 0, 0.0, 1, -1.0);
      break;
    case 2:
      acc.Add(1.0, 1.0, -1.0, 2, 0.0, 1, -1.0);
      acc.Add(-1.0, 1.0, -1.0, 1, 0.0, 1, -1.0);
      misreport = acc.Add(1.0, -1.0, 0.0, 0, -1.0, 2, 1.0);
      break;
    case 3:
      acc.Add(1.0, 1.0, -1.0, 3, 0.0, 1, -1.0);
      acc.Add(-1.0, 1.0, -1.0, 2, 0.0, 1, -1.0);
      misreport = acc.Add(1.0, -1.0, 0.0, 0, 1.0, 2, -1.0);
      break;
    default:
      // The top category uses the upper tail directly: ca1 = 1 and cmu = -1 give v = a1 - mu3, and
      // the sign of r1 flips with it.
      acc.Add(1.0, 1.0, 1.0, 3, 0.0, 1, 1.0, -1.0);
      break;
  }
  if (!in.free1) acc.d[kA1] = 0.0;
  if (!in.free2) acc.d[kA2] = 0.0;
  if (!in.free3) acc.d[kA3] = 0.0;
  // Keeps the logarithm finite when the differences cancel to nearly nothing. The slopes stay
  // those of the unfloored sum: a sum of 1e-12 with slope 1e-10 reports 0.1.
  const double P = std::max(acc.P, kProbabilityFloor);
  out.P = P;
  out.lnP = std::log(P);
  for (int i = 1; i <= 8; ++i) out.dlnP[i] = acc.d[i] / P;
  out.report = NormalCdf(in.a2);
  out.misreport = misreport;
  out.truthful = acc.P - misreport;
  out.truthful_share = out.truthful / P;
  out.misreport_share = misreport / P;
  if (selector == kPosteriorMisreportingShare) {
    double du = 0.0, dv = 0.0, dr = 0.0;
    // Truthful reports of 2 and 3 are adjacent intervals, so mu2 cancels and two evaluations
    // suffice. The result does not depend on y.
    const double high = Phi2(in.a2, in.mu[3] - in.a1, -in.r1, correlated, du, dv, dr);
    const double low = Phi2(in.a2, in.mu[1] - in.a1, -in.r1, correlated, du, dv, dr);
    const double m2 = Phi2(-in.a2, -in.a3, in.r2, correlated, du, dv, dr);
    const double m3 = Phi2(-in.a2, in.a3, -in.r2, correlated, du, dv, dr);
    out.posterior = (m2 + m3) / ((high - low) + m2 + m3);
  }
}

}  // namespace

double MisreportingCorrelation(double t, double& slope) {
  // At the bound e is about 1e130, so the squared denominator in the slope stays within double
  // range.
  t = std::clamp(t, -300.0, 300.0);
  const double e = std::exp(t);
  slope = std::isfinite(e) ? 2.0 * e / ((1.0 + e) * (1.0 + e)) : 0.0;
  return std::tanh(0.5 * t);
}

void EvaluateTwoIndexNormalTerm(const double* b, const double* x, int y, int& status,
                                const TwoIndexCounts& counts, int selector, TwoIndexTerm& out) {
  Evaluate(b, x, y, status, counts, selector, out, false);
}

void EvaluateTwoIndexBivariateNormalTerm(const double* b, const double* x, int y, int& status,
                                         const TwoIndexCounts& counts, int selector,
                                         TwoIndexTerm& out) {
  Evaluate(b, x, y, status, counts, selector, out, true);
}

}  // namespace tbk
