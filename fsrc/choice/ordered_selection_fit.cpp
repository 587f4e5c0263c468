// The ordered choice model with a binary selection or inflation equation, fit stage: the joint
// observation terms and criterion, the held probit's log likelihood, the fit, the constants-only
// log likelihoods and the start values.
#include "fsrc/choice/ordered_selection_model.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/ordered_selection_internal.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"

namespace tbk {

using namespace ordered_selection_internal;

namespace ordered_selection_internal {

namespace {

// One term of the joint probability at boundary a: Phi2(a, z; r) with its derivatives in a,
// z and r.
struct BoundaryTerm {
  double F = 0.0, da = 0.0, dz = 0.0, dr = 0.0;
};
// The value comes from the Drezner-Wesolowsky-Genz integral, accurate to double precision, and
// the derivatives in closed form: UnboundedNormalPdf(a) UnboundedNormalCdf((z - r a)/s),
// UnboundedNormalPdf(z) UnboundedNormalCdf((a - r z)/s) and the density, s = sqrt(1 - r^2).
BoundaryTerm Boundary(double a, double z, double r) {
  BoundaryTerm t;
  t.F = Phi2(a, z, r);
  const double s = std::sqrt(1.0 - r * r);
  t.da = UnboundedNormalPdf(a) * UnboundedNormalCdf((z - r * a) / s);
  t.dz = UnboundedNormalPdf(z) * UnboundedNormalCdf((a - r * z) / s);
  t.dr = kInverseSqrt2Pi * kInverseSqrt2Pi / s *
         std::exp(-0.5 * (a * a - 2.0 * r * a * z + z * z) / (s * s));
  return t;
}

}  // namespace

// Observation o at the full parameters b (r the criterion's correlation): ell = ln P and its
// score.
void JointTerms(const OrderedJointSample& s, const double* b, double r, int o, double& ell,
                JointScore& score, Vec& mu) {
  const int K = s.K;
  const int Ks = s.Ks;
  const int J2 = s.Thresholds();
  const int T = s.ThresholdsAt();
  const int G = s.GammaAt();
  const int A = s.SelectionDummiesAt();
  const int D = s.ThresholdTermsAt();
  const int n = s.Parameters();
  score.Clear();
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  const double* w = s.zs.data() + Z(o) * Z(Ks) - 1;
  double xb = 0.0, zs = 0.0;
  for (int k = 1; k <= K; ++k) xb += b[k] * x[k];
  for (int m = 1; m <= Ks; ++m) zs += b[G + m] * w[m];
  const int person = s.person.empty() ? 1 : s.person[Z(o)];
  if (person >= 2) {
    xb += b[K + person - 1];
    zs += b[A + person - 1];
  }
  const auto add_z = [&](double dz) {
    for (int m = 1; m <= Ks; ++m) score.Add(G + m, dz * w[m]);
    if (person >= 2) score.Add(A + person - 1, dz);
  };
  const int y = s.y[Z(o)];
  if (y < 0) {
    // Not selected: ln(1 - UnboundedNormalCdf(z)).
    const double q = std::max(0.5 * std::erfc(zs * kInverseSqrt2), 1e-300);
    ell = std::log(q);
    add_z(-UnboundedNormalPdf(zs) / q);
    return;
  }
  // The observation's thresholds mu[0..J-2].
  const double* tz = s.hopit != 0 ? s.tz.data() + Z(o) * Z(s.kT) - 1 : nullptr;
  mu.assign(Z(J2 + 1), 0.0);
  for (int j = 1; j <= J2; ++j) {
    if (s.hopit == 0) {
      mu[Z(j)] = b[T + j];
      continue;
    }
    double e = b[T + j];
    const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= s.kT; ++q) e += b[first + q] * tz[q];
    mu[Z(j)] = std::exp(std::clamp(e, -5.0, 5.0));
  }
  BoundaryTerm U, L;
  if (y >= s.J - 1) {
    U.F = UnboundedNormalCdf(zs);
    U.dz = UnboundedNormalPdf(zs);
  } else {
    U = Boundary(mu[Z(y)] - xb, zs, r);
  }
  if (y >= 1) L = Boundary(mu[Z(y - 1)] - xb, zs, r);
  double P = U.F - L.F;
  double dz = U.dz - L.dz;
  if (s.form == 4 && y == 0) {
    // The regime of zeros.
    P += 0.5 * std::erfc(zs * kInverseSqrt2);
    dz -= UnboundedNormalPdf(zs);
  }
  // A probability held at its floor does not move with the parameters: no score.
  const bool floored = !(P > kCellFloor);
  P = std::max(P, kCellFloor);
  ell = std::log(P);
  if (floored) return;
  const double dxb = -(U.da - L.da) / P;
  for (int k = 1; k <= K; ++k) score.Add(k, dxb * x[k]);
  if (person >= 2) score.Add(K + person - 1, dxb);
  // The thresholds at the cell's two boundaries.
  const auto threshold = [&](int j, double d) {
    if (j < 1 || j > J2) return;
    if (s.hopit == 0) {
      score.Add(T + j, d);
      return;
    }
    const double m = d * mu[Z(j)];
    score.Add(T + j, m);
    const int first = D + (s.hopit == 2 ? (j - 1) * s.kT : 0);
    for (int q = 1; q <= s.kT; ++q) score.Add(first + q, m * tz[q]);
  };
  if (y < s.J - 1) threshold(y, U.da / P);
  if (y >= 1) threshold(y - 1, -L.da / P);
  add_z(dz / P);
  const double dr = (U.dr - L.dr) / P;
  score.Add(n, s.form == 2 ? dr : -dr);
}

}  // namespace ordered_selection_internal

void ComputeOrderedJointCriterion(const CriterionRequest& request, Vec1<const double> b_given,
                                  CriterionOutput& out, const OrderedJointSample& s,
                                  const ParameterRestrictionTable& t) {
  double& F = out.F;
  int& err = out.err;
  F = 0.0;
  const int nfree = b_given.size();
  const int n = s.Parameters();
  if (!FreeParameters::Formable(s.N >= 1, nfree, n, out)) return;
  FreeParameters p(t, b_given, out, n);
  const double* const b = p.b;
  double* const g = p.g;
  double* const H = p.H;
  // The thresholds rise from mu(0) = 0 (under ;HO1= / ;HO2= the t(j) rise, t(1) free).
  const int T = s.ThresholdsAt();
  for (int j = 1; j <= s.Thresholds(); ++j) {
    if (s.hopit != 0 && j == 1) continue;
    const double previous = j == 1 ? 0.0 : b[T + j - 1];
    if (!(b[T + j] > previous)) {
      err = 43;
      return;
    }
  }
  const double rho = b[n];
  if (!(std::fabs(rho) < 1.0)) {
    err = 142;
    return;
  }
  const double r = s.form == 2 ? rho : -rho;
  const bool hessian = request.curvature;
  CriterionBlockSums total(n, hessian);
  err = SumCriterionOverBlocks(s.N, total, [&](int first, int last, CriterionBlockSums& t) {
    JointScore score(n);
    Vec mu;
    for (int o = first; o < last; ++o) {
      const double w = s.w[Z(o)];
      double ell = 0.0;
      JointTerms(s, b, r, o, ell, score, mu);
      if (!std::isfinite(ell)) return 137;
      t.F -= w * ell;
      for (int p : score.touched) t.g[Z(p)] -= w * score.G[Z(p)];
      if (!hessian) continue;
      for (int p : score.touched)
        for (int q : score.touched)
          if (q <= p) t.H[Z(PackedIndex(p, q))] += w * score.G[Z(p)] * score.G[Z(q)];
    }
    return 0;
  });
  if (err != 0) return;
  total.CopyTo(F, g, H);
  p.MapBack(out, n, nfree, hessian);
}

double HeldProbitLogLikelihood(int weight_variable, double weight_scale) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  std::vector<int> slots(h.variable.begin(), h.variable.begin() + h.count);
  slots.push_back(h.first_word);
  if (weight_variable > 1) slots.push_back(weight_variable);
  double sum = 0.0;
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int, const double* X) {
    double z = 0.0;
    for (int m = 0; m < h.count; ++m) z += h.coefficient[Z(m)] * X[h.variable[Z(m)]];
    const double q = X[h.first_word] > 0.5 ? 1.0 : -1.0;
    const double w = (weight_variable > 1 ? X[weight_variable] : 1.0) * weight_scale;
    sum += w * std::log(std::max(UnboundedNormalCdf(std::clamp(q * z, -20.0, 7.9)), 1e-300));
    return true;
  });
  return sum;
}

namespace ordered_selection_internal {

bool FitJointModel(const OrderedJointSample& s, bool fix_rho, JointFit& fit) {
  int err = 0;
  const int n = s.Parameters();
  std::size_t big = 0;
  Vec H, gg, work;
  try {
    big = Z((n + 3) * (n + 3) + 1);
    fit.V.assign(big, 0.0);
    H.assign(big, 0.0);
    gg.assign(big, 0.0);
    work.assign(big, 0.0);
  } catch (const std::bad_alloc&) {
    WriteOutputLine("Cannot allocate enough memory for DFE model");
    return false;
  }
  Vec& b = fit.b;
  b.resize(big, 0.0);
  // The fit's restrictions, with rho fixed at 0 when asked.
  ParameterRestrictionTable t;
  if (fix_rho) {
    t.driver_fixed.push_back(n);
    t.driver_values.push_back(0.0);
  }
  int& nfree = fit.nfree;
  nfree = n;
  {
    Vec bfree(big, 0.0);
    int status = 0;
    ParseRestrictionList(t, b.data(), n, bfree.data(), nfree, status);
    if (status != 0) return false;
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  OrderedSampleRecord carrier;
  carrier.joint = &s;
  carrier.active = true;
  carrier.restrictions = &t;
  double F = 0.0;
  const bool dfp = OptimizerSettings.method == kMethodDfp;
  if (!SearchFreeParameters(kOrderedChoiceCriterionCode, carrier, dfp ? kMethodDfp : kMethodBfgs,
                            nfree, b, &F)) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  // The covariance: the inverse of the outer products of the scores at the estimates.
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  ComputeOrderedJointCriterion({.curvature = true}, Vec1<const double>(b.data(), nfree), out, s, t);
  F = out.F;
  if (out.err != 0) {
    ReportError(out.err == 43 || out.err == 142 ? out.err : 137, err);
    SetExitCode(ExitCode::kCriterionNotComputable);
    return false;
  }
  double logdet = 0.0;
  int singular = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 143, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  fit.V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1));
  fit.V.resize(big, 0.0);
  const bool restricted = ParametersRestricted(t, nfree, n);
  if (restricted) {
    ExpandFreeEstimates(t, nfree, n, b.data(), fit.V.data(), work.data());
  }
  fit.logl = -F;
  return true;
}

// The constants-only log likelihood of a binary outcome with weights.
double BinaryLogL0(const OrderedJointSample& s) {
  double n1 = 0.0, total = 0.0;
  for (int o = 0; o < s.N; ++o) {
    const bool one = s.form == 2 ? s.y[Z(o)] >= 0 : true;
    total += s.w[Z(o)];
    if (one) n1 += s.w[Z(o)];
  }
  if (!(n1 > 0.0) || !(n1 < total)) return 0.0;
  const double p = n1 / total;
  return n1 * std::log(p) + (total - n1) * std::log(1.0 - p);
}

// The fixed-effects report: the constant of each equation replaced by the average intercept,
// b_const + (sum of the M - 1 dummies)/M, with its variance, and the dummies dropped. b, V
// (n x n by rows) become the reduced vector and covariance.
bool AverageConstants(const OrderedJointSample& s, const std::vector<int>& reg, Vec& b, Vec& V) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  const int M = s.M;
  int cy = 0, cs = 0;
  for (int k = 1; k <= s.K; ++k)
    if (reg[Z(k)] == 1) cy = k;
  for (int m = 1; m <= s.Ks; ++m)
    if (h.variable[Z(m - 1)] == 1) cs = s.GammaAt() + m;
  // The weight vectors: 1 at the constant and 1/M at each dummy of its equation.
  const auto weights = [&](int constant, int first) {
    Vec c(Z(n + 1), 0.0);
    c[Z(constant)] = 1.0;
    for (int i = 1; i <= M - 1; ++i) c[Z(first + i)] = 1.0 / M;
    return c;
  };
  std::vector<Vec> rows;
  std::vector<int> keep;
  for (int p = 1; p <= n; ++p) {
    const bool dummy = (p > s.K && p <= s.ThresholdsAt()) ||
                       (p > s.SelectionDummiesAt() && p <= s.ThresholdTermsAt());
    if (dummy) continue;
    keep.push_back(p);
    if (p == cy)
      rows.push_back(weights(cy, s.K));
    else if (p == cs)
      rows.push_back(weights(cs, s.SelectionDummiesAt()));
    else {
      Vec e(Z(n + 1), 0.0);
      e[Z(p)] = 1.0;
      rows.push_back(std::move(e));
    }
  }
  const int m = static_cast<int>(keep.size());
  Vec br(Z(m + 1), 0.0), Vr(Z(m * m + 1), 0.0);
  // V c for each row.
  std::vector<Vec> Vc(Z(m), Vec(Z(n + 1), 0.0));
  const Mat1<const double> v(V, n, n);
  for (int a = 0; a < m; ++a) {
    const Vec& c = rows[Z(a)];
    double sum = 0.0;
    for (int p = 1; p <= n; ++p) sum += c[Z(p)] * b[Z(p)];
    br[Z(a + 1)] = sum;
    for (int i = 1; i <= n; ++i) {
      double t = 0.0;
      for (int j = 1; j <= n; ++j)
        if (c[Z(j)] != 0.0) t += v(i, j) * c[Z(j)];
      Vc[Z(a)][Z(i)] = t;
    }
  }
  for (int a = 0; a < m; ++a)
    for (int c = 0; c < m; ++c) {
      double sum = 0.0;
      for (int i = 1; i <= n; ++i) sum += rows[Z(a)][Z(i)] * Vc[Z(c)][Z(i)];
      Vr[Z(a * m + c + 1)] = sum;
    }
  b = std::move(br);
  V = std::move(Vr);
  return cy != 0 && cs != 0;
}

// The start values: the plain fit's beta and thresholds (t(j) = ln mu(j) under ;HO1= /
// ;HO2=), the held coefficients; dummies, d and rho at 0. False when the room cannot be had.
bool StartJointFit(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int n = s.Parameters();
  try {
    fit.b.assign(Z((n + 3) * (n + 3) + 1), 0.0);
  } catch (const std::bad_alloc&) {
    WriteOutputLine("Cannot allocate enough memory for DFE model");
    return false;
  }
  const int T = s.ThresholdsAt();
  for (int k = 1; k <= in.K; ++k) fit.b[Z(k)] = in.b[Z(k)];
  for (int j = 1; j <= in.J - 2; ++j)
    fit.b[Z(T + j)] = s.hopit != 0 ? std::log(in.b[Z(in.K + j)]) : in.b[Z(in.K + j)];
  for (int m = 1; m <= s.Ks; ++m) fit.b[Z(s.GammaAt() + m)] = h.coefficient[Z(m - 1)];
  return true;
}

}  // namespace ordered_selection_internal

}  // namespace tbk
