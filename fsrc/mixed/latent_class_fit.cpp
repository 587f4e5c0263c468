// The latent-class form's fit (see latent_class_fit.h).
#include "fsrc/mixed/latent_class_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"

namespace tbk {

LatentClassFit LatentClassLastFit;

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// The coefficients of the later classes start as class 1's times this (their ancillary
// parameters as class 1's).
constexpr double kLaterClassFactor = 0.98;

constexpr int kSaddleEscapes = 3;
constexpr int kNewtonSteps = 5;

// The criterion at b (1..n); +inf when it cannot be computed.
double CriterionAt(LatentClassModelSample& S, int n, const Vec& b) {
  Vec g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
  EvaluateModelCriterion(kLatentClassCriterionCode, {}, Vec1<const double>(b.data(), n), out,
                         CriterionData(S));
  return out.err == 0 ? out.F : std::numeric_limits<double>::infinity();
}

// Moves b down the eigenvector of the most negative eigenvalue of the Hessian of F that the
// last evaluation left (steps of 0.25 to 4 either way): true when a step lowers F.
bool EscapeSaddle(LatentClassModelSample& S, int n, double F, Vec& b) {
  const std::size_t packed = Z(n * (n + 1) / 2);
  if (S.analytic.size() < packed + 1) return false;
  Vec A(std::max(packed, Z(2 * n)) + 1, 0.0), Q(Z(n * n + n) + 1, 0.0);
  for (std::size_t i = 1; i <= packed; ++i) A[i] = S.analytic[i];
  ComputeEigenJacobi(n, A.data(), Q.data());
  int low = 1;
  for (int k = 2; k <= n; ++k)
    if (A[Z(k)] < A[Z(low)]) low = k;
  if (!(A[Z(low)] < 0.0)) return false;
  Vec best = b, trial(b.size(), 0.0);
  double lowest = F;
  for (const double t : {0.25, 0.5, 1.0, 2.0, 4.0})
    for (const double sign : {1.0, -1.0}) {
      trial = b;
      for (int i = 1; i <= n; ++i) trial[Z(i)] += sign * t * Q[Z((low - 1) * n + i)];
      const double f = CriterionAt(S, n, trial);
      if (f < lowest) {
        lowest = f;
        best = trial;
      }
    }
  if (!(lowest < F)) return false;
  b = best;
  return true;
}

// The map of the full vector onto the free parameters: ;Rst= read by the shared restriction
// reader with class J's row fixed at zero by the driver; a fixed scale of the regressions that
// estimate theta = 1/sigma is given as sigma. false after a reported error.
bool RestrictionMap(LatentClassModelSample& S, const Vec& theta) {
  ParameterRestrictionTableRecord& t = ParameterRestrictionTable;
  t.driver_fixed.clear();
  t.driver_values.clear();
  for (int c = 1; c <= S.NCP; ++c) {
    t.driver_fixed.push_back(S.ClassRow(S.J) + c);
    t.driver_values.push_back(0.0);
  }
  Vec b(Z(S.K + 2), 0.0), bfree(Z(S.K + 2), 0.0);
  std::copy(theta.begin(), theta.end(), b.begin());
  int nfree = 0, status = 0;
  ParseRestrictionList(b.data(), S.K, bfree.data(), nfree, status);
  if (status != 0) {
    ResetParameterRestrictions();
    return false;
  }
  S.map.assign(Z(S.K + 1), 0);
  S.fixed.assign(Z(S.K + 1), 0.0);
  const int KX = S.base.layout.KX;
  for (int i = 1; i <= S.K; ++i) {
    const int m = t.map[Z(i)];
    if (m > 0) {
      S.map[Z(i)] = m;
      continue;
    }
    double v = t.fixed_value[Z(-m)];
    const bool scale = S.data_scale && i <= S.J * S.KC && (i - 1) % S.KC == KX;
    if (scale) v = v != 0.0 ? 1.0 / v : 0.0;
    S.fixed[Z(i)] = v;
  }
  S.n_free = nfree;
  ResetParameterRestrictions();
  return nfree > 0;
}

}  // namespace

bool LatentClassFormIsPending(const RandomParametersModelRecord& M) {
  return M.sw.frontier_like || M.sw.zero_inflated || M.sw.hurdle;
}

bool EstimateLatentClassForm(RandomParametersModelRecord& M, LatentClassFit& fit) {
  LatentClassModelSample& S = fit.sample;
  S = LatentClassModelSample{};
  RandomParametersLayout& Y = M.layout;
  // The class variables ride in the individuals' heterogeneity slots of the loaded sample.
  M.means_list = M.class_variables;
  Y.NZ = static_cast<int>(M.class_variables.size());
  Vec b0;
  const bool loaded = LoadBaseModelSample(M, S.base, b0, S.sign, fit.K0, fit.logL0);
  const int NZ = Y.NZ;
  Y.NZ = 0;
  M.means_list.clear();
  if (!loaded) return false;
  RandomParametersSample& B = S.base;
  const PeriodDensity d = B.form.density;
  B.form.cell_floor = 1e-8;
  S.data_scale = d == PeriodDensity::kTobit || d == PeriodDensity::kTruncation ||
                 d == PeriodDensity::kGrouped || d == PeriodDensity::kSurvival;
  S.J = Y.J;
  S.NCP = Y.NCP;
  S.KC = B.layout.K;
  S.ntail = PeriodDensityTail(B.form);
  S.K = S.J * (S.KC + S.NCP);
  Y.KC = S.KC;
  Y.K = S.K;
  const int N = B.N, KX = B.layout.KX;
  S.zc.assign(Z(N) * Z(S.NCP), 0.0);
  for (int i = 0; i < N; ++i) {
    S.zc[Z(i) * Z(S.NCP)] = 1.0;
    for (int c = 0; c < NZ; ++c) S.zc[Z(i) * Z(S.NCP) + Z(c) + 1] = B.z[Z(i) * Z(NZ) + Z(c)];
  }
  // Class 1 from the base model's fit, on the scale of the data; the later classes near it.
  Vec theta(Z(S.K + 1), 0.0);
  if (S.data_scale) {
    const double th = b0[Z(S.KC)];
    for (int k = 1; k <= KX; ++k) b0[Z(k)] /= th * S.sign;
  }
  for (int j = 1; j <= S.J; ++j)
    for (int k = 1; k <= S.KC; ++k)
      theta[Z(S.Block(j) + k)] = b0[Z(k)] * (j > 1 && k <= KX ? kLaterClassFactor : 1.0);
  // ;Rst= (fixed and equal parameters), class J's probability parameters fixed at zero.
  if (!RestrictionMap(S, theta)) return false;
  const int n = Y.NPAR = S.n_free;
  int status = 0;
  CheckWorkspace(S.K, 400, status);
  if (status != 0) return false;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec bf(big, 0.0);
  for (int i = S.K; i >= 1; --i)  // a tie starts at its first position's value
    if (const int f = S.map[Z(i)]; f > 0) bf[Z(f)] = theta[Z(i)];

  // The optimiser (BFGS) under code 33, then the final evaluation: the curvature, the
  // individuals' results and the entropy. The later classes start close to class 1, near the
  // saddle point where the classes coincide; when the optimiser stops at a point whose Hessian
  // is not positive definite, the fit goes on from the best point down the direction of its
  // most negative curvature (a few times at most).
  Vec H(big, 0.0), gg(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), n),
                      .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
  for (int attempt = 0;; ++attempt) {
    Vec bt(big), g(big), gt(big), dir(big), V(big, 0.0), Hw(big);
    double F = 0.0;
    {
      const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(7));
      RunIterativeOptimizer(n, bf.data(), bt.data(), g.data(), gt.data(), dir.data(), V.data(), F,
                            Hw.data(), CriterionData(S), kLatentClassCriterionCode, status);
    }
    if (status > 0) return false;
    SetResultScalar(kScalarExitcode, 4.0);
    EvaluateModelCriterion(kLatentClassCriterionCode, {.curvature = true},
                           Vec1<const double>(bf.data(), n), out, CriterionData(S));
    if (out.err != 0) return false;
    if (!S.used_outer_products || attempt == kSaddleEscapes ||
        OptimizerExitValue == kOptExitIterationLimit || !EscapeSaddle(S, n, out.F, bf))
      break;
  }
  // Newton steps on the analytic Hessian polish what BFGS left (a few at most, each kept only
  // when F does not rise).
  for (int step = 0; step < kNewtonSteps && !S.used_outer_products; ++step) {
    Vec inverse(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1));
    Vec work(Z(n + 1), 0.0);
    double logdet = 0.0;
    int singular = 0;
    InvertPackedSymmetricMatrix(logdet, n, inverse.data(), work.data(), 0, 0, singular);
    if (singular != 0) break;
    Vec trial = bf;
    double largest = 0.0;
    for (int i = 1; i <= n; ++i) {
      double d = 0.0;
      for (int j = 1; j <= n; ++j)
        d += inverse[Z(PackedIndex(std::max(i, j), std::min(i, j)))] * gg[Z(j)];
      trial[Z(i)] -= d;
      largest = std::max(largest, std::fabs(d));
    }
    const double F0 = out.F;
    if (!(CriterionAt(S, n, trial) <= F0)) break;
    bf = trial;
    EvaluateModelCriterion(kLatentClassCriterionCode, {.curvature = true},
                           Vec1<const double>(bf.data(), n), out, CriterionData(S));
    if (out.err != 0) return false;
    if (largest < 1e-10) break;
  }
  fit.logl = -out.F;
  fit.gradient.assign(gg.begin(), gg.begin() + n + 1);
  B.logl = S.logl;
  if (S.used_outer_products) {
    MessageBuffer.Set(kLatentClassBhhhNote);
    WriteOutputLine(kLatentClassBhhhNote);
  }
  const double individuals = static_cast<double>(N);
  const double entropy = S.J > 1 && individuals > 0.0
                             ? S.entropy / (std::log(static_cast<double>(S.J)) * individuals)
                             : 0.0;
  int err = 0;
  SetScalarByName(EngineName("ENTROPY"), entropy, err);
  Vec packed(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1));
  RepairCurvature(packed, n);
  if (!InvertRepairedCurvature(packed, n)) return false;
  fit.free_V = packed;
  fit.nfree = n;
  fit.b.assign(Z(S.K + 1), 0.0);
  ExpandLatentClassParameters(S, bf.data(), fit.b.data());
  fit.V.assign(Z(S.K * S.K + 1), 0.0);
  for (int i = 1; i <= S.K; ++i)
    for (int j = 1; j <= S.K; ++j) {
      const int mi = S.map[Z(i)], mj = S.map[Z(j)];
      if (mi > 0 && mj > 0) fit.V[Z((i - 1) * S.K + j)] = packed[Z(PackedIndex(mi, mj))];
    }
  M.individuals = N;
  return true;
}

}  // namespace tbk
