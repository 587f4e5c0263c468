// The unconditional fixed-effects estimator, start stage: the start values of the common
// parameters and of the effects, from the pooled model or from the data.
#include "fsrc/fixedeffects/fixed_effects_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/normal_logistic.h"

namespace tbk {

using namespace fixed_effects_model_internal;

namespace {

PooledStartRecord& LastPooledStart() {
  static PooledStartRecord r;
  return r;
}

// B, MU and S of the pooled model into `pooled`: the stored ones, or the kept ones when B
// is the one the last fit of this model stored.
void ReadPooledModel(const FemModel& m, PooledStartRecord& pooled) {
  pooled.B.assign(Z(kParameterLimit + 1), 0.0);
  pooled.MU.assign(Z(kParameterLimit + 1), 0.0);
  pooled.lb = 2;
  pooled.lm = 2;
  MoveNamedMatrix(EngineName("B"), 0, pooled.B, pooled.rb, pooled.cb, pooled.lb);
  MoveNamedMatrix(EngineName("MU"), 0, pooled.MU, pooled.rm, pooled.cm, pooled.lm);
  GetScalarByName(EngineName("S"), pooled.S, pooled.S_absent);
  pooled.type = m.type;
  pooled.y = m.y;
  pooled.reg = m.reg;
  const PooledStartRecord& last = LastPooledStart();
  const bool own_fit = pooled.lb == 0 && !last.stored_B.empty() &&
                       pooled.rb * pooled.cb == static_cast<int>(last.stored_B.size()) &&
                       std::equal(last.stored_B.begin(), last.stored_B.end(), pooled.B.begin());
  if (!own_fit) return;
  if (last.type == m.type && last.y == m.y && last.reg == m.reg) {
    const PooledStartRecord keep = pooled;
    pooled = last;
    pooled.stored_B = keep.stored_B;
  } else {
    pooled.lb = 2;  // a fit of another model: no pooled model to start from
  }
}

}  // namespace

namespace fixed_effects_model_internal {

// After a fit has stored its results: the pooled values it read and the B it stored.
void KeepPooledStart(const PooledStartRecord& pooled) {
  PooledStartRecord& last = LastPooledStart();
  last = pooled;
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  last.stored_B.clear();
  if (limit == 0) last.stored_B.assign(B.begin(), B.begin() + rows * columns);
}

}  // namespace fixed_effects_model_internal

namespace {

bool StartValuesOfModel(FemModel& m, const FemData& d, Vec& b, double& c,
                        PooledStartRecord& pooled);

}  // namespace

namespace fixed_effects_model_internal {

// Solves the n x n system A x = v (by rows); false when A is singular.
bool SolveSmallSystem(const Vec& A, const Vec& v, int n, Vec& x) {
  Vec inverse(Z(n * n + 1), 0.0), work(Z(n + 1), 0.0);
  std::copy(A.begin(), A.end(), inverse.begin() + 1);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, inverse.data(), work.data(), det, status);
  if (status != 0) return false;
  x.assign(Z(n), 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) x[Z(i)] += inverse[Z(i * n + j + 1)] * v[Z(j)];
  return true;
}

}  // namespace fixed_effects_model_internal

namespace {

bool StartFailed() {
  int err = 0;
  ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
  return false;
}

// Tobit and truncated regression: pooled least squares of y on the regressors and ONE, as
// (slopes, constant) times direction/s and the precision 1/s.
bool StartLimitedModel(const FemModel& m, const FemData& d, Vec& b, double& c) {
  const int nreg = m.nreg, n = nreg + 1;
  Vec bs;
  double s = 0.0;
  if (!FitPooledLeastSquares(m, d, bs, s)) return StartFailed();
  if (!(s > 0.0)) return StartFailed();
  for (int k = 1; k <= nreg; ++k) b[Z(k)] = bs[Z(k)] * m.direction / s;
  c = bs[Z(n)] * m.direction / s;
  b[Z(m.K)] = 1.0 / s;
  return true;
}

// The selection model's second step: the two-step estimates within the groups, least
// squares of y on the regressors and the inverse Mills ratio M = phi(h)/Phi(h) of the first
// step's index, all as deviations from their group means over the selected rows;
// sigma^2 = s^2 + c^2 mean(M(M + h)) with c the coefficient of M and s^2 the residual variance
// (the groups' means counted among the parameters), rho = c/sigma (within +/-0.9). The
// parameters are slopes/sigma, 1/sigma and r = rho/sqrt(1 - rho^2); the effects are found from
// them. (From rho = 0, or from the pooled sigma, the likelihood need not be concave in r.)
bool StartSelectionModel(const FemModel& m, const FemData& d, Vec& b, double& c) {
  const int nreg = m.nreg, n = nreg + 1;
  Vec A(Z(n * n), 0.0), v(Z(n), 0.0), x(Z(n), 0.0), mean(Z(n + 1), 0.0);
  double used = 0.0, delta = 0.0, ssq = 0.0;
  int groups = 0;
  // Row r's regressors and Mills ratio into w, y last; returns M(M + h).
  auto row = [&](std::size_t r, Vec& w) {
    for (int k = 0; k < nreg; ++k) w[Z(k)] = d.x[r * Z(nreg) + Z(k)];
    double pdf = 0.0, m0 = 0.0, M = 0.0;
    NormalCdfPdfMills(d.aux[r], pdf, m0, M);
    w[Z(nreg)] = M;
    w[Z(n)] = d.y[r];
    return M * (M + d.aux[r]);
  };
  Vec w(Z(n + 1), 0.0);
  // A row's deviations w with its M(M + h): the first pass sums the cross products, the second
  // the squared residuals at the coefficients x.
  auto accumulate = [&](int pass, double dl) {
    if (pass == 0) {
      delta += dl;
      used += 1.0;
      for (int i = 0; i < n; ++i) {
        v[Z(i)] += w[Z(i)] * w[Z(n)];
        for (int j = 0; j < n; ++j) A[Z(i * n + j)] += w[Z(i)] * w[Z(j)];
      }
      return;
    }
    double e = w[Z(n)];
    for (int k = 0; k < n; ++k) e -= x[Z(k)] * w[Z(k)];
    ssq += e * e;
  };
  // Two passes over each group: its means, then the moments of the deviations.
  for (int pass = 0; pass < 2; ++pass) {
    for (int g = 0; g < d.G; ++g) {
      std::fill(mean.begin(), mean.end(), 0.0);
      double rows = 0.0;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        row(Z(r), w);
        for (int k = 0; k <= n; ++k) mean[Z(k)] += w[Z(k)];
        rows += 1.0;
      }
      if (rows == 0.0) continue;
      for (double& t : mean) t /= rows;
      if (pass == 0) ++groups;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        const double dl = row(Z(r), w);
        for (int k = 0; k <= n; ++k) w[Z(k)] -= mean[Z(k)];
        accumulate(pass, dl);
      }
    }
    if (pass == 0) {
      Vec coef;
      if (!SolveSmallSystem(A, v, n, coef)) {
        // No variation in the Mills ratio: least squares without it, rho 0.
        for (int i = 0; i < n; ++i) A[Z(i * n + n - 1)] = A[Z((n - 1) * n + i)] = 0.0;
        A[Z(n * n - 1)] = 1.0;
        v[Z(n - 1)] = 0.0;
        if (!SolveSmallSystem(A, v, n, coef)) return StartFailed();
      }
      x = coef;
    }
  }
  const double cm = x[Z(nreg)];
  const double sigma =
      std::sqrt(ssq / std::max(used - groups - n, 1.0) + cm * cm * delta / std::max(used, 1.0));
  if (!(sigma > 0.0)) return StartFailed();
  const double rho = std::clamp(cm / sigma, -0.9, 0.9);
  for (int k = 1; k <= nreg; ++k) b[Z(k)] = x[Z(k - 1)] / sigma;
  c = 0.0;
  b[Z(m.K - 1)] = 1.0 / sigma;
  b[Z(m.K)] = rho / std::sqrt(1.0 - rho * rho);
  return true;
}

// The pooled frontier's coefficients B (in the order of the command's ;Rhs=, ONE among them)
// divided by scale: the constant into c, the others into b[1..].
void ScaledPooledCoefficients(const Vec& B, double scale, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  int k = 0;
  for (int i = 1; i <= L.rhs_count; ++i) {
    const double v = B[Z(i - 1)] / scale;
    if (L.entry[Z(L.lhs_count + i)] == 1)
      c = v;
    else
      b[Z(++k)] = v;
  }
}

// The zero-inflated forms start from the pooled ;ZIP model fitted just before: the count
// coefficients of its B (in the order of this command's list, ONE among them), the inflation
// coefficients ZAPTAU (held at these values) with their block of VARB, and for the negative
// binomial theta = 1/ALPHA. Errors 683.
bool StartZeroInflatedModel(FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int M = static_cast<int>(m.second_list.size());
  const int limit_size = kParameterLimit * kParameterLimit + 1;
  Vec B(Z(limit_size), 0.0), tau(Z(limit_size), 0.0), VB(Z(limit_size), 0.0);
  int rb = 0, cb = 0, lb = 2, rt = 0, ct = 0, lt = 2, rv = 0, cv = 0, lv = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rb, cb, lb);
  if (lb != 0 || rb * cb <= m.nreg || rb * cb < L.rhs_count)
    return RefuseWithText(683, "B vector is too short. Did you fit zip model for B0?");
  // The pre-scan of this command has given matrix 3 and scalar 12 their default names back:
  // the names the pooled model gave them are kept aside.
  if (PreviousResultNames.matrix3 == EngineName("ZAPTAU"))
    MoveNamedMatrix(EngineName(), kThirdResultMatrix, tau, rt, ct, lt);
  if (lt != 0 || M == 0 || rt * ct != M)
    return RefuseWithText(683, "ZAPTAU not found or wrong size. Did you fit ZIP mdl?");
  const int n = rb * cb;
  MoveNamedMatrix(EngineName("VARB"), 0, VB, rv, cv, lv);
  if (lv != 0 || rv != n || cv != n || n < M)
    return RefuseWithText(683, "VARB not found or wrong size. Did you fit ZIP mdl?");
  int k = 0;
  for (int i = 1; i <= L.rhs_count; ++i) {
    if (L.entry[Z(L.lhs_count + i)] == 1)
      c = B[Z(i - 1)];
    else
      b[Z(++k)] = B[Z(i - 1)];
  }
  m.gamma.assign(tau.begin(), tau.begin() + M);
  m.gamma_V.assign(Z(M * M), 0.0);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j) m.gamma_V[Z(i * M + j)] = VB[Z((n - M + i) * n + (n - M + j))];
  if (m.type == kFemZeroInflatedNegbin) {
    const double alpha = ResultScalar(kScalarLmda);
    if (!(PreviousResultNames.scalar12 == EngineName("ALPHA")) || !(alpha > 0.0))
      return RefuseWithText(683, "Expected to find estd. ALPHA. Did you fit ZINB mdl?");
    b[Z(m.K)] = 1.0 / alpha;
  }
  return true;
}

// The half-normal frontier starts from the pooled FRONTIER fitted just before: its B (the
// regressors in the order of this command's list, ONE among them, then lambda and sigma), S and
// LMDA, as slopes and
// constant divided by S, the precision 1/S and lambda.
bool StartFrontierModel(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const char* kNoMatch = "Did not find matching previous nonpanel FRONTIER model.";
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  // The pooled frontier's B: the regressors' coefficients, then lambda and sigma.
  if (limit != 0 || columns != 1 || (rows != L.rhs_count && rows != L.rhs_count + 2))
    return RefuseWithText(679, kNoMatch);
  double S = 0.0, lambda = 0.0;
  int absent = 1, lambda_absent = 1;
  GetScalarByName(EngineName("S"), S, absent);
  if (absent != 0 || !(S > 0.0)) return RefuseWithText(681, "Did not find positive value of SIGMA");
  GetScalarByName(EngineName("LMDA"), lambda, lambda_absent);
  if (lambda_absent != 0 || !(lambda > 0.0))
    return RefuseWithText(681, "Did not find positive values of lambda and sigma");
  ScaledPooledCoefficients(B, S, b, c);
  b[Z(m.K - 1)] = 1.0 / S;
  b[Z(m.K)] = lambda;
  return true;
}

// The exponential frontier starts from the pooled exponential FRONTIER fitted just before: its
// B (the regressors in this command's order, then theta and sigma_v), as slopes and constant
// divided by sigma_v, the precision 1/sigma_v and theta sigma_v (theta in units of sigma_v).
bool StartExponentialFrontier(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  Vec B(Z(kParameterLimit + 1), 0.0);
  int rows = 0, columns = 0, limit = 2;
  MoveNamedMatrix(EngineName("B"), 0, B, rows, columns, limit);
  if (limit != 0 || columns != 1 || rows != L.rhs_count + 2)
    return RefuseWithText(679, "Did not find matching previous nonpanel FRONTIER model.");
  const double theta = B[Z(L.rhs_count)], sv = B[Z(L.rhs_count + 1)];
  // The exponential fit leaves its theta in THETA too (the half-normal's B has as many rows).
  double stored = 0.0;
  int absent = 1;
  GetScalarByName(EngineName("THETA"), stored, absent);
  if (absent != 0 || std::fabs(stored - theta) > 1e-9 * std::max(1.0, std::fabs(theta)))
    return RefuseWithText(679, "Did not find matching previous nonpanel FRONTIER model.");
  if (!(theta > 0.0) || !(sv > 0.0))
    return RefuseWithText(681, "Did not find positive values of theta and sigma(v)");
  ScaledPooledCoefficients(B, sv, b, c);
  b[Z(m.K - 1)] = 1.0 / sv;
  b[Z(m.K)] = theta * sv;
  return true;
}

// The negative binomial forms' dispersion theta in slot K.
// The truncated-normal frontier starts from the pooled truncated-normal FRONTIER fitted just
// before, whose equation is held (kind -9): its regressors and mean variables must be this
// command's, in the same order. The held (beta, delta, lambda, sigma) become the precision-scaled
// slopes beta/sigma (the constant's the start of every effect), theta = 1/sigma, lambda and the
// standardised mean's delta/(sigma lambda). Error 682.
bool StartTruncatedNormalFrontier(const FemModel& m, Vec& b, double& c) {
  const ModelVariableListRecord& L = ModelVariableList;
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = L.rhs_count, R = static_cast<int>(m.held_list.size());
  std::vector<int> variables;
  for (int i = 1; i <= K; ++i) variables.push_back(L.entry[Z(L.lhs_count + i)]);
  variables.insert(variables.end(), m.held_list.begin(), m.held_list.end());
  const char* kNoMatch = "Did not find matching previous nonpanel FRONTIER model.";
  if (h.kind != -9 || h.first_word != K || h.count != R || h.variable != variables ||
      static_cast<int>(h.coefficient.size()) != K + R + 2)
    return RefuseWithText(682, kNoMatch);
  const double lambda = h.coefficient[Z(K + R)], sigma = h.coefficient[Z(K + R + 1)];
  if (!(sigma > 0.0) || !(lambda > 0.0)) return RefuseWithText(682, kNoMatch);
  // The constant of the list the effects take leaves it as their start.
  int k = 0;
  for (int i = 0; i < K; ++i) {
    const double v = h.coefficient[Z(i)] / sigma;
    if (variables[Z(i)] == 1 && !m.effect_in_mean)
      c = v;
    else
      b[Z(++k)] = v;
  }
  b[Z(m.K0 + 1)] = 1.0 / sigma;
  b[Z(m.K0 + 2)] = lambda;
  k = m.K0 + 2;
  for (int j = 0; j < R; ++j) {
    const double v = h.coefficient[Z(K + j)] / (sigma * lambda);
    if (m.held_list[Z(j)] == 1 && m.effect_in_mean)
      c = v;
    else
      b[Z(++k)] = v;
  }
  return true;
}

// The variance-list frontier starts from the pooled heteroscedastic half-normal FRONTIER fitted
// just before, whose equation is held (kind -8: beta, the coefficients of ln sigma_u^2 with the
// constant first, then ln sigma_v^2): its regressors and ;Hfu variables must be this command's,
// in the same order. The constant of ln sigma_u^2 starts every effect. Error 679.
bool StartVarianceListFrontier(const FemModel& m, Vec& b, double& c) {
  const HeldSelectionEquationRecord& h = HeldSelectionEquation;
  const int K = m.nreg, U = static_cast<int>(m.second_list.size()) + 1;
  std::vector<int> variables = m.reg;
  variables.insert(variables.end(), m.held_list.begin(), m.held_list.end());
  if (h.kind != -8 || h.first_word != K || h.count != U || h.variable != variables ||
      static_cast<int>(h.coefficient.size()) != K + U + 1)
    return RefuseWithText(679, "Did not find matching previous nonpanel FRONTIER model.");
  for (int k = 1; k <= K; ++k) b[Z(k)] = h.coefficient[Z(k - 1)];
  c = h.coefficient[Z(K)];
  for (int j = 1; j < U; ++j) b[Z(K + j)] = h.coefficient[Z(K + j)];
  b[Z(m.K)] = h.coefficient[Z(K + U)];
  return true;
}

}  // namespace

namespace fixed_effects_model_internal {

bool HasNegbinDispersion(const FemModel& m) {
  return m.type == kFemNegbin || m.type == kFemZeroInflatedNegbin || m.stratified;
}

}  // namespace fixed_effects_model_internal

namespace {

// A start value given for the negative binomial's theta must be positive (686).
bool StartValueInRange(const FemModel& m, const Vec& b) {
  if (HasNegbinDispersion(m) && !(b[Z(m.K)] > 0.0))
    return RefuseWithText(686, "Starting value for theta in negbin must be > 0.");
  return true;
}

// The pooled constant c and the common parameters b[1..K]. False after a reported error;
// effects_given when the command gave the effects' start as well.
// The selection model's second step given as (beta, rho, sigma) carried to (beta/sigma,
// 1/sigma, r) with rho = r/sqrt(1 + r^2), and the effects' start to the precision's scale.
// Error 686.
bool RescaleSelectionStart(const FemModel& m, Vec& b, double& c, bool effects) {
  const int K = m.K;
  const double rho = b[Z(K - 1)], sigma = b[Z(K)];
  if (!(sigma > 0.0)) return RefuseWithText(686, "Starting value for sigma must be > 0.");
  if (!(std::fabs(rho) < 1.0))
    return RefuseWithText(686, "Starting value for rho must be in (-1,1)");
  for (int k = 1; k < K - 1; ++k) b[Z(k)] /= sigma;
  b[Z(K - 1)] = 1.0 / sigma;
  b[Z(K)] = rho / std::sqrt(1.0 - rho * rho);
  if (effects) c /= sigma;
  return true;
}

}  // namespace

namespace fixed_effects_model_internal {

bool StartValues(FemModel& m, const FemData& d, Vec& b, double& c, PooledStartRecord& pooled,
                 bool& effects_given) {
  effects_given = false;
  b.assign(Z(m.K + 1), 0.0);
  c = 0.0;
  // ;Start=: K values replace the common parameters, K + 1 also start every group effect at
  // the last one (the pooled model is then not needed).
  DynamicTable<double> given(Z(m.K + 3));
  int count = 0;
  if (m.start_position != 0) {
    int read = -7;
    ParseValueSpec(m.start_position, given, count, read);
    if (read != 0 || (count != m.K && count != m.K + 1)) {
      int err = 0;
      ReportError(kUnusableStartError, err);
      return false;
    }
  }
  // The tobit's and truncated regression's values are given as slopes and sigma (and the
  // effects on the scale of y): carried to the precision-scaled parameters.
  auto rescale = [&](bool effects) {
    if (m.selection) return RescaleSelectionStart(m, b, c, effects);
    if (!m.limited()) return true;
    const double sigma = b[Z(m.K)];
    if (!(sigma > 0.0)) return RefuseWithText(686, "Starting value for sigma must be > 0.");
    for (int k = 1; k < m.K; ++k) b[Z(k)] *= m.direction / sigma;
    b[Z(m.K)] = 1.0 / sigma;
    if (effects) c *= m.direction / sigma;
    return true;
  };
  if (count == m.K + 1) {
    for (int k = 1; k <= m.K; ++k) b[Z(k)] = given[Z(k)];
    c = given[Z(m.K + 1)];
    effects_given = true;
    return StartValueInRange(m, b) && rescale(true);
  }
  if (count == m.K) {
    const bool fitted = StartValuesOfModel(m, d, b, c, pooled);
    for (int k = 1; k <= m.K; ++k) b[Z(k)] = given[Z(k)];
    return fitted && StartValueInRange(m, b) && rescale(false);
  }
  return StartValuesOfModel(m, d, b, c, pooled);
}

}  // namespace fixed_effects_model_internal

namespace {

// The pooled start model of the type on the regressors and ONE: the slopes into b[1..nreg],
// the constant into c. false after error 698.
bool FitPooledStart(const FemModel& m, int type, Vec& b, double& c,
                    const StartValueSettingsRecord& settings = {}) {
  Vec bs;
  if (!FitPooledModel(m, type, bs, settings)) return StartFailed();
  for (int k = 1; k <= m.nreg; ++k) b[Z(k)] = bs[Z(k)];
  c = bs[Z(m.nreg + 1)];
  return true;
}

// The start values of the type: the pooled model fitted here or just before.
bool StartValuesOfModel(FemModel& m, const FemData& d, Vec& b, double& c,
                        PooledStartRecord& pooled) {
  const int nreg = m.nreg;
  if (m.selection) return StartSelectionModel(m, d, b, c);
  if ((m.binary && !d.fractional) || m.bivariate) {
    const int type = m.type == kFemProbit || m.bivariate               ? kStartProbit
                     : m.type == kFemLogit || m.type == kFemArctangent ? kStartLogit
                                                                       : kStartCloglog;
    return FitPooledStart(m, type, b, c);
  }
  if (m.ordered) {
    // B and MU of the pooled ORDERED model just fitted when they fit this model (B: the
    // constant first, then the slopes), else the cumulative shares of the outcomes.
    const int J = m.J;
    ReadPooledModel(m, pooled);
    const Vec& B = pooled.B;
    const Vec& MU = pooled.MU;
    const int thresholds = J - 1;
    if (pooled.lb == 0 && pooled.lm == 0 && pooled.cb == 1 && pooled.rb >= nreg + 1 &&
        pooled.rm == thresholds && thresholds >= 1) {
      c = B[0];
      for (int k = 1; k <= nreg; ++k) b[Z(k)] = B[Z(k)];
      for (int j = 1; j <= thresholds; ++j) b[Z(m.K0 + j)] = MU[Z(j - 1)];
    } else {
      Vec share(Z(J + 1), 0.0);
      double n = 0.0;
      for (std::size_t i = 0; i < d.y.size(); ++i) {
        if (d.usable[i] == 0) continue;
        share[Z(std::clamp(static_cast<int>(d.y[i]), 0, J))] += 1.0;
        n += 1.0;
      }
      double cum = 0.0, first = 0.0, last = 0.0;
      for (int j = 0; j < J; ++j) {
        cum += share[Z(j)] / std::max(n, 1.0);
        const double p = std::clamp(cum, 0.02, 0.98);
        const double q = m.form == 1 ? std::log(p / (1.0 - p)) : InverseNormalCdfRaw(p);
        if (j == 0) {
          first = q;
        } else {
          last = std::max(q - first, last + 0.1);
          b[Z(m.K0 + j)] = last;
        }
      }
      c = -first;
    }
    return true;
  }
  if (m.grouped) {
    ReadPooledModel(m, pooled);
    const Vec& B = pooled.B;
    const int rb = pooled.rb;
    const double s = pooled.S;
    if (pooled.lb != 0 || pooled.S_absent != 0 || (rb != nreg + 1 && rb != nreg + 2) || !(s > 0.0))
      return RefuseWithText(684, "GROUPED/panel must be preceded by GROUP;Rhs=...,one...$");
    for (int k = 1; k <= nreg; ++k) b[Z(k)] = B[Z(k - 1)] / s;
    c = B[Z(nreg)] / s;
    b[Z(m.K)] = 1.0 / s;
    return true;
  }
  if (m.limited()) return StartLimitedModel(m, d, b, c);
  if (m.frontier && m.exponential) return StartExponentialFrontier(m, b, c);
  if (m.mean_frontier) return StartTruncatedNormalFrontier(m, b, c);
  if (m.variance_frontier) return StartVarianceListFrontier(m, b, c);
  if (m.zip) return StartZeroInflatedModel(m, b, c);
  if (m.frontier) return StartFrontierModel(m, b, c);
  if (m.count || m.survival || m.loglinear || m.binomial) {
    // The pooled Poisson regression, least squares of the log duration, or the pooled
    // loglinear model of the type.
    const int type = m.count                   ? kStartPoisson
                     : m.survival              ? kStartLinear
                     : m.type == kFemPower     ? kStartPower
                     : m.type == kFemGeometric ? kStartGeometric
                     : m.type == kFemRayleigh  ? kStartRayleigh
                     : m.binomial              ? kStartBinomial
                                               : kStartExponential;
    StartValueSettingsRecord settings;
    if (m.count) settings.exposure_variable = m.exposure;
    if (m.binomial) {
      settings.trials = m.trials;
      settings.trials_variable = m.trials_variable;
    }
    if (!FitPooledStart(m, type, b, c, settings)) return false;
    if (m.type == kFemNegbin) b[Z(m.K)] = kNegbinStartTheta;
    if (m.stratified) b[Z(m.K)] = kStratifiedStartTheta;
    // The gamma and Weibull shapes start at 1 (the exponential model).
    if (m.type == kFemGamma || m.type == kFemWeibull) b[Z(m.K)] = 1.0;
    if (m.type == kFemInverseGaussian) {
      // P from the moments of the exponential start's means mu = 1/lambda (P^2 is one over
      // the mean of (y - mu)^2/(mu^2 y)); the index moves by ln P to keep the means P/lambda.
      double sum = 0.0, used = 0.0;
      for (std::size_t r = 0; r < d.y.size(); ++r) {
        if (d.usable[r] == 0) continue;
        double z = c;
        for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
        const double mu = std::exp(-std::clamp(z, -40.0, 40.0));
        const double e = d.y[r] - mu;
        sum += e * e / (mu * mu * d.y[r]);
        used += 1.0;
      }
      const double P = sum > 0.0 ? 1.0 / std::sqrt(sum / used) : 1.0;
      b[Z(m.K)] = P;
      c += std::log(P);
    }
    if (m.survival && m.type != kFemExponentialSurvival) {
      // The slopes, the constant and the precision 1/s of the least-squares fit.
      double ssq = 0.0, used = 0.0;
      for (std::size_t r = 0; r < d.y.size(); ++r) {
        if (d.usable[r] == 0) continue;
        double e = d.y[r] - c;
        for (int k = 1; k <= nreg; ++k) e -= b[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
        ssq += e * e;
        used += 1.0;
      }
      const double s = std::sqrt(ssq / std::max(used - (nreg + 1), 1.0));
      if (!(s > 0.0)) {
        int err = 0;
        ReportErrorText(698, "Unsuccessful initial estimation to get start values.", err);
        return false;
      }
      for (int k = 1; k <= nreg; ++k) b[Z(k)] /= s;
      c /= s;
      b[Z(m.K)] = 1.0 / s;
    }
    return true;
  }
  return true;  // fractional responses start at 0
}

}  // namespace

namespace fixed_effects_model_internal {

// The count models' effects start where the Poisson likelihood puts them given the start
// slopes, ln(sum y / sum exp(b'x)) over the group's rows. A common start for every group
// leaves the negative binomial's Hessian indefinite in the dispersion, so that the first
// Newton step could not be taken.
void StartCountEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double ysum = 0.0, esum = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = m.exposure > 1 ? d.aux[Z(r)] : 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      ysum += d.y[Z(r)];
      esum += std::exp(std::clamp(z, -50.0, 50.0));
    }
    if (ysum > 0.0 && esum > 0.0) a[j] = std::log(ysum / esum);
  }
}

// The inverse Gaussian's effects start at the group's maximum given the start slopes and P:
// e^a = P sum s / sum s^2 y with s = exp(b'x). Newton steps from a common start overshoot
// where the likelihood is not concave in the index.
void StartInverseGaussianEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  const double P = b[Z(m.K)];
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double s1 = 0.0, s2 = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      const double e = std::exp(std::clamp(z, -40.0, 40.0));
      s1 += e;
      s2 += e * e * d.y[Z(r)];
    }
    if (s1 > 0.0 && s2 > 0.0) a[j] = std::log(P * s1 / s2);
  }
}

// The exponential, gamma and Weibull regressions' effects start at the group's maximum given
// the start slopes and shape P (rate lambda = e^a s, s = exp(b'x)): gamma (P = 1 for the
// exponential) e^a = P n / sum s y, Weibull e^(aP) = n / sum (s y)^P. Used after ;Start= values
// for the common parameters: a shape far from the pooled model's leaves the pooled constant
// where Newton steps do not reach the maximum.
void StartRateEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a) {
  const int nreg = m.nreg;
  const double P = m.type == kFemExponential ? 1.0 : b[Z(m.K)];
  if (!(P > 0.0)) return;  // the range test reports it
  for (std::size_t j = 0; j < d.slot.size(); ++j) {
    const int g = d.slot[j];
    double n = 0.0, sum = 0.0;
    for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
      if (d.usable[Z(r)] == 0) continue;
      double z = 0.0;
      for (int k = 1; k <= nreg; ++k) z += b[Z(k)] * d.x[Z(r) * Z(nreg) + Z(k - 1)];
      const double sy = std::exp(std::clamp(z, -40.0, 40.0)) * d.y[Z(r)];
      n += 1.0;
      sum += m.type == kFemWeibull ? std::pow(sy, P) : sy;
    }
    if (n > 0.0 && sum > 0.0)
      a[j] = m.type == kFemWeibull ? std::log(n / sum) / P : std::log(P * n / sum);
  }
}

}  // namespace fixed_effects_model_internal

namespace fixed_effects_model_internal {

bool FitPooledLeastSquares(const FemModel& m, const FemData& d, Vec& bs, double& s) {
  const int nreg = m.nreg, n = nreg + 1;
  if (!FitPooledModel(m, kStartLinear, bs)) return false;
  double ssq = 0.0, used = 0.0;
  for (std::size_t r = 0; r < d.y.size(); ++r) {
    if (d.usable[r] == 0) continue;
    double e = d.y[r] - bs[Z(n)];
    for (int k = 1; k <= nreg; ++k) e -= bs[Z(k)] * d.x[r * Z(nreg) + Z(k - 1)];
    ssq += e * e;
    used += 1.0;
  }
  s = std::sqrt(ssq / std::max(used - n, 1.0));
  return true;
}

bool FitPooledModel(const FemModel& m, int type, Vec& bs,
                    const StartValueSettingsRecord& settings) {
  const int nreg = m.nreg, n = nreg + 1;
  std::vector<int> list(Z(n + 1), 0);
  for (int k = 1; k <= nreg; ++k) list[Z(k)] = m.reg[Z(k - 1)];
  list[Z(n)] = 1;
  bs.assign(Z(n + 1), 0.0);
  Vec V(Z(n * n + 1), 0.0), g(Z(n + 1), 0.0), step(Z(n + 1), 0.0), xbar(Z(n + 1), 0.0);
  double ybar = 0.0, logL = 0.0, logL0 = 0.0;
  FitStartValueModel(m.y, list.data(), n, bs.data(), V.data(), g.data(), step.data(), xbar.data(),
                     ybar, logL, logL0, type, settings);
  return type == 0;
}

}  // namespace fixed_effects_model_internal

}  // namespace tbk
