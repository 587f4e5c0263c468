// The semiparametric and sequential logit criteria (see logit_criteria.h).
#include "fsrc/discrete/logit_criteria.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

constexpr double kInverseSqrtTwoPi = 0.39894228040143267794;
constexpr double kInverseSqrtTwo = 0.70710678118654752440;
// Keeps ln(1 - P) and 1 / (1 - P) finite in the criterion: a larger P is reported as a failure
// rather than clipped.
constexpr double kUpperProbability = 0.999999999;
// At an index of 15 the probability is about 3.1e-7 away from 1, so both lambda and 1 - lambda
// keep finite logarithms.
constexpr double kSequentialIndexBound = 15.0;

// k(z) and its density.
void Kernel(int kind, double z, double& k, double& density) {
  if (kind == kNormalKernel) {
    // This is the normal distribution function; erfc keeps its precision in the lower tail, where
    // 1 + erf would cancel. At z = 0 it gives 0.5.
    k = 0.5 * std::erfc(-z * kInverseSqrtTwo);
    density = kInverseSqrtTwoPi * std::exp(-0.5 * z * z);
    return;
  }
  k = 1.0 / (1.0 + std::exp(-z));
  density = k * (1.0 - k);
}

// The data table from the current sample: every row without a missing value.
void BuildTable(SemiparametricLogitSampleRecord& s) {
  const int K = s.K;
  std::vector<int> list;
  // The dependent variable goes first, so X[0] is y and X[1..K] are the regressors in the code
  // below.
  list.push_back(s.dependent);
  for (int k = 0; k < K; ++k) list.push_back(s.regressors[Z(k)]);
  const std::vector<int> rows = SampleRows(DataAreaShape.SampleCount);
  const int count = static_cast<int>(rows.size());
  std::vector<double> all(Z(count) * Z(K + 1), 0.0);
  std::vector<char> usable(Z(count), 0);
  // The callback writes only to row i's own slots, so the result does not depend on the order in
  // which rows arrive. The loop after it drops the unusable rows and keeps the sample order.
  FillFromRowsInBlocks(rows, list, [&](int i, const double* X) {
    bool ok = true;
    for (int c = 0; c <= K; ++c) {
      all[Z(i) * Z(K + 1) + Z(c)] = X[c];
      if (IsMissingValue(X[c])) ok = false;
    }
    usable[Z(i)] = static_cast<char>(ok ? 1 : 0);
  });
  s.x.clear();
  s.y.clear();
  s.row.clear();
  s.xbar.assign(Z(K), 0.0);
  for (int i = 0; i < count; ++i) {
    if (usable[Z(i)] == 0) continue;
    const double* v = all.data() + Z(i) * Z(K + 1);
    s.y.push_back(static_cast<float>(v[0]));
    for (int k = 0; k < K; ++k) {
      s.x.push_back(v[k + 1]);
      s.xbar[Z(k)] += v[k + 1];
    }
    // Remembers where the observation came from, so that results can be stored in its row although
    // rows were dropped.
    s.row.push_back(rows[Z(i)]);
  }
  s.N = static_cast<int>(s.y.size());
  // The max avoids 0 / 0 when no row is usable; the criterion then refuses the empty table.
  for (double& m : s.xbar) m /= std::max(s.N, 1);
  s.built = true;
}

// Observation i's kernel probability P and, when dP is given, its derivative dP/db (K values);
// idx holds every observation's index b'x. False for a degenerate probability.
bool KernelProbability(const SemiparametricLogitSampleRecord& s, const std::vector<double>& idx,
                       int i, double& P, double* dP, std::vector<double>& work) {
  // P is the average of y over all observations, i itself included, weighted by the kernel at the
  // scaled index differences. Each call passes over the whole sample, so an evaluation costs on
  // the order of N squared.
  const int K = s.K;
  const int N = s.N;
  const double h = s.bandwidth;
  const double* xi = s.x.data() + Z(i) * Z(K);
  double A = 0.0, D = 0.0, Ad = 0.0, Dd = 0.0;
  // sum y_j dens_ij x_j and sum dens_ij x_j: A' = (x_i Ad - sum y dens x_j)/h^2.
  if (dP != nullptr) work.assign(Z(2 * K), 0.0);
  // The two sums share work: the first K entries are weighted by y, the next K are not.
  double* yx = work.data();
  double* dx = work.data() + K;
  for (int j = 0; j < N; ++j) {
    double k = 0.0, density = 0.0;
    Kernel(s.kernel, (idx[Z(i)] - idx[Z(j)]) / h, k, density);
    const double yj = s.y[Z(j)];
    A += yj * k;
    D += k;
    if (dP == nullptr) continue;
    Ad += yj * density;
    Dd += density;
    const double* xj = s.x.data() + Z(j) * Z(K);
    for (int c = 0; c < K; ++c) {
      yx[c] += yj * density * xj[c];
      dx[c] += density * xj[c];
    }
  }
  // The division by h cancels in P but sets the level at which the floor test applies, and it
  // matches the h squared in the derivatives.
  A /= h;
  D /= h;
  if (A < kKernelProbabilityFloor || D < kKernelProbabilityFloor) return false;
  P = A / D;
  if (P < kKernelProbabilityFloor || P > kUpperProbability) return false;
  if (dP != nullptr) {
    const double h2 = h * h;
    for (int c = 0; c < K; ++c) {
      // The index difference has derivative x_i - x_j, so the sum of y dens (x_i - x_j) splits
      // into x_i Ad minus the accumulated yx.
      const double dA = (xi[c] * Ad - yx[c]) / h2;
      const double dD = (xi[c] * Dd - dx[c]) / h2;
      // Quotient rule for A / D: with A = 2, D = 4 and dA = dD = 1 it gives 0.25 - 0.125 = 0.125.
      dP[c] = dA / D - (A / (D * D)) * dD;
    }
  }
  return true;
}

// The derivative of the kernel regression at the mean index (1 when its kernel sum is too
// small).
double ScaleAtMeanIndex(const SemiparametricLogitSampleRecord& s, const double* b,
                        const std::vector<double>& idx) {
  const int K = s.K;
  const double h = s.bandwidth;
  double mean_index = 0.0;
  for (int k = 0; k < K; ++k) mean_index += b[k + 1] * s.xbar[Z(k)];
  double sk = 0.0, syk = 0.0, sd = 0.0, syd = 0.0;
  for (int i = 0; i < s.N; ++i) {
    double k = 0.0, density = 0.0;
    Kernel(s.kernel, (mean_index - idx[Z(i)]) / h, k, density);
    const double yi = s.y[Z(i)];
    sk += k / h;
    syk += yi * k / h;
    sd += density / (h * h);
    syd += yi * density / (h * h);
  }
  if (sk < kKernelProbabilityFloor) return 1.0;
  // The regression at index v is syk / sk, and this is its derivative in v by the quotient rule,
  // sd and syd being the derivatives of sk and syk.
  return (syd - (syk / sk) * sd) / sk;
}

}  // namespace

void StartSemiparametricEstimation(SemiparametricLogitSampleRecord& sample) {
  // Forces the next evaluation to rebuild the table; otherwise it would go on with the rows and
  // regressors of the previous estimation.
  sample.built = false;
}

void ComputeLogitCriterion29(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SemiparametricLogitSampleRecord& s) {
  if (!s.built) BuildTable(s);
  const int K = s.K;
  const int N = s.N;
  // The negated test also refuses a NaN bandwidth.
  if (N < 1 || K < 1 || !(s.bandwidth > 0.0)) {
    out.err = kCriterionNotComputable;
    return;
  }
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(s.restrictions), b, out, K,
      [&](const double* full, double& F, double* g, double* H) {
        // All the indexes are needed before the first probability, because each observation is
        // compared with every other.
        std::vector<double> idx(Z(N), 0.0);
        for (int i = 0; i < N; ++i) {
          const double* x = s.x.data() + Z(i) * Z(K);
          for (int k = 0; k < K; ++k) idx[Z(i)] += full[k + 1] * x[k];
        }
        if (s.fitted_pass) s.fitted.assign(Z(N), 0.0);
        constexpr int kProbabilitySum = 1;
        CriterionBlockSums total(K, H != nullptr, 1);
        const int err =
            SumCriterionOverBlocks(N, total, [&](int first, int last, CriterionBlockSums& t) {
              // Declared inside the block function, so blocks share no scratch space.
              std::vector<double> work, dP(Z(K), 0.0), score(Z(K) + 1, 0.0);
              for (int i = first; i < last; ++i) {
                double P = 0.0;
                if (!KernelProbability(s, idx, i, P, s.fitted_pass ? nullptr : dP.data(), work))
                  return kCriterionNotComputable;
                t.extra[kProbabilitySum] += P;
                // The fitted pass only records the probabilities; it needs no derivatives and adds
                // nothing to F.
                if (s.fitted_pass) {
                  s.fitted[Z(i)] = P;
                  continue;
                }
                const double y = s.y[Z(i)];
                t.F -= y * std::log(P) + (1.0 - y) * std::log(1.0 - P);
                // The derivative of the observation's term in P: at P = 0.8 it is -1.25 for y = 1
                // and 5 for y = 0. Times dP/db it gives the gradient.
                const double c = -(y / P - (1.0 - y) / (1.0 - P));
                for (int k = 1; k <= K; ++k) {
                  score[Z(k)] = c * dP[Z(k - 1)];
                  t.g[Z(k)] += score[Z(k)];
                }
                // The curvature is the sum of outer products of the observations' gradients, which
                // needs no second derivatives of the kernel.
                if (t.curvature) AddWeightedOuterProduct(t.H.data(), K, 1.0, score.data());
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        s.mean_probability = total.extra[kProbabilitySum] / N;
        if (H != nullptr) s.scale = ScaleAtMeanIndex(s, full, idx);
        return 0;
      });
  if (out.err != 0 || !s.fitted_pass) return;
  out.F = 0.0;
  for (int i = 0; i < N; ++i) {
    const double P = s.fitted[Z(i)];
    // Without row numbers the row is 0 and nothing is stored.
    const int row = s.row.empty() ? 0 : s.row[Z(i)];
    if (row <= 0) continue;
    if (s.probability_column > 1) StoreDataCell(row, s.probability_column - 1, P);
    // The predicted outcome is 1 from a probability of one half up: P = 0.7 with y = 1 stores 0.7,
    // 1 and a residual of 0.3.
    if (s.outcome_column > 1) StoreDataCell(row, s.outcome_column - 1, P >= 0.5 ? 1.0 : 0.0);
    if (s.residual_column > 1) StoreDataCell(row, s.residual_column - 1, s.y[Z(i)] - P);
  }
}

void ComputeLogitCriterion54(const CriterionRequest& request, Vec1<const double> b,
                             CriterionOutput& out, SequentialLogitSampleRecord& s) {
  const int K = s.K;
  const int L = s.L;
  const int N = s.N;
  const int n = K * L;
  if (K < 1 || L < 1) {
    out.err = kCriterionNotComputable;
    return;
  }
  const bool curvature = request.curvature;
  std::vector<double> ell(curvature && s.contribution_column > 0 ? Z(N) : 0, 0.0);
  // Cleared on each curvature evaluation, because only the stages an observation reaches are
  // written and the others must stay 0.
  if (curvature) s.scores.assign(Z(N) * Z(n), 0.0);
  EvaluateOverFreeParameters(
      request, RestrictionsOrNone(s.restrictions), b, out, n,
      [&](const double* full, double& F, double* g, double* H) {
        // Row h: stage h's K coefficients.
        const Mat1<const double> coefficient(full, L, K);
        CriterionBlockSums total(n, H != nullptr);
        const int err =
            SumCriterionOverBlocks(N, total, [&](int first, int last, CriterionBlockSums& t) {
              std::vector<double> lambda(Z(L) + 2, 0.0);
              for (int i = first; i < last; ++i) {
                const double* x = s.x.data() + Z(i) * Z(K);
                const double yv = s.y[Z(i)];
                const int y = static_cast<int>(std::lround(yv));
                // The outcome must round to a whole number from 0 to L. NaN fails the range test,
                // and the end points -0.5 and L + 0.5 round outward, so the integer tests refuse
                // them.
                if (!(yv >= -0.5 && yv <= L + 0.5) || y < 0 || y > L)
                  return kCriterionNotComputable;
                for (int h = 1; h <= L; ++h) {
                  double v = 0.0;
                  for (int k = 0; k < K; ++k) v += coefficient(h, k + 1) * x[k];
                  v = std::clamp(v, -kSequentialIndexBound, kSequentialIndexBound);
                  lambda[Z(h)] = 1.0 / (1.0 + std::exp(-v));
                }
                lambda[Z(L + 1)] = 0.0;
                double lnP = 0.0;
                // Outcome y means passing stages 1 to y and stopping at y + 1; y = L has no stop.
                // With L = 2 and lambda 0.6 and 0.5, the outcomes 0, 1 and 2 have probabilities
                // 0.4, 0.3 and 0.3.
                for (int h = 1; h <= y; ++h) lnP += std::log(lambda[Z(h)]);
                if (y < L) lnP += std::log(1.0 - lambda[Z(y + 1)]);
                t.F -= lnP;
                // Later stages are never reached, so they add nothing to the gradient or the
                // curvature.
                const int last_stage = std::min(y + 1, L);
                for (int h = 1; h <= last_stage; ++h) {
                  // The derivative of ln P in the stage's index: 1 - lambda for a stage passed,
                  // -lambda for the one that stopped.
                  const double dv = h <= y ? 1.0 - lambda[Z(h)] : -lambda[Z(h)];
                  const int o = (h - 1) * K;
                  for (int k = 0; k < K; ++k) t.g[Z(o + k + 1)] -= dv * x[k];
                  if (!t.curvature) continue;
                  for (int k = 0; k < K; ++k) s.scores[Z(i) * Z(n) + Z(o + k)] = -dv * x[k];
                  // Here the curvature is the second derivative of -ln P. Each stage's index has
                  // its own coefficients, so only the blocks within a stage are filled, and of
                  // these the lower triangle.
                  const double w = lambda[Z(h)] * (1.0 - lambda[Z(h)]);
                  for (int r = 0; r < K; ++r)
                    for (int c = 0; c <= r; ++c)
                      t.H[Z(PackedIndex(o + r + 1, o + c + 1))] += w * x[r] * x[c];
                }
                if (!ell.empty()) ell[Z(i)] = lnP;
              }
              return 0;
            });
        if (err != 0) return err;
        total.CopyTo(F, g, H);
        return 0;
      });
  if (out.err != 0) return;
  // Keeps the log likelihood of the first evaluation that succeeds; a failed one returns above and
  // leaves the flag set.
  if (s.first_evaluation) {
    s.logl0 = -out.F;
    s.first_evaluation = false;
  }
  if (!ell.empty() && s.contribution_column > 1)
    for (int i = 0; i < N; ++i)
      if (!s.row.empty() && s.row[Z(i)] > 0)
        StoreDataCell(s.row[Z(i)], s.contribution_column - 1, ell[Z(i)]);
}

}  // namespace tbk
