// Seemingly unrelated regressions on stacked data by feasible GLS (see stacked_sure.h).
// Flow: the SURE command's routine (one dependent variable) -> FitSureModel, which reads the
// sample into memory, calls ComputeStackedSure, writes the summary lines and posts the system
// (and with ;Pool the two pooled fits) through the coefficient table.
#include "fsrc/linear/stacked_sure.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;
using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

constexpr int kParameterLimit = 500;
constexpr double kDataLimit = 250000.0;
constexpr double kSingularRatio = 1e-13;

// r(i,j) = S(i,j) / sqrt(S(i,i) S(j,j)) when the product is positive, else 0; LM = T times
// the sum of the squared correlations below the diagonal.
Matrix Correlations(const Matrix& S, int T, double& lm, double& log_var) {
  const Eigen::Index M = S.rows();
  Matrix r = Matrix::Zero(M, M);
  lm = 0.0;
  log_var = 0.0;
  for (Eigen::Index i = 0; i < M; ++i) {
    if (S(i, i) > 0.0) log_var += std::log(S(i, i));
    for (Eigen::Index j = 0; j < M; ++j) {
      const double product = S(i, i) * S(j, j);
      r(i, j) = product > 0.0 ? S(i, j) / std::sqrt(product) : 0.0;
      if (i > j) lm += r(i, j) * r(i, j);
    }
  }
  lm *= T;
  return r;
}

}  // namespace

StackedSureFit ComputeStackedSure(const StackedSureData& d, const StackedSureOptions& o) {
  StackedSureFit f;
  const int T = d.T, K = d.K, N = d.N;
  auto fail = [&f](const char* text) {
    f.status = 452;
    f.message = text;
    return f;
  };
  if (K >= T) return fail(";PDS must give the sample size > #rhs vars.");
  if (N % T != 0) return fail("# obs is not a multiple of the sample size.");
  const int M = N / T;
  f.M = M;
  if (M * K > kParameterLimit) return fail("Number of estimated parameters is > 500.");
  if (T < M) return fail("Number of equations must be < sample size.");
  if (static_cast<double>(T) * K * M > kDataLimit)
    return fail("Data matrix [X1,...,XM] too large (> 250,000)");

  const Eigen::Map<const RowMatrix> X(d.x.data(), N, K);
  const Eigen::Map<const Vector> y(d.y.data(), N);
  auto Xm = [&](int m) { return X.middleRows(static_cast<Eigen::Index>(m) * T, T); };
  auto ym = [&](int m) { return y.segment(static_cast<Eigen::Index>(m) * T, T); };

  // Least squares per equation and pooled.
  std::vector<Matrix> XXi(static_cast<std::size_t>(M));
  Matrix E(T, M), U(T, M);
  Vector b_ls(M * K);
  const Matrix XX = X.transpose() * X;
  Matrix XXpi;
  if (!InvertPositiveDefinite(XX, XXpi, kSingularRatio))
    return fail("Collinearity problem. Cannot compute OLS for equations.");
  const Vector b_pls = XXpi * (X.transpose() * y);
  for (int m = 0; m < M; ++m) {
    if (!InvertPositiveDefinite(Xm(m).transpose() * Xm(m), XXi[static_cast<std::size_t>(m)],
                                kSingularRatio))
      return fail("Collinearity problem. Cannot compute OLS for equations.");
    const Vector bm = XXi[static_cast<std::size_t>(m)] * (Xm(m).transpose() * ym(m));
    b_ls.segment(m * K, K) = bm;
    E.col(m) = ym(m) - Xm(m) * bm;
    U.col(m) = ym(m) - Xm(m) * b_pls;
  }
  const Matrix S = E.transpose() * E / T, Sp = U.transpose() * U / T;
  Matrix Si, Spi;
  if (!InvertPositiveDefinite(S, Si, kSingularRatio, &f.log_det_S) ||
      !InvertPositiveDefinite(Sp, Spi, kSingularRatio, &f.log_det_Sp))
    return fail("Residual covariance matrix is singular.");

  // The least-squares covariance of the system: robust D G D, or s_m^2 (X_m'X_m)^-1 blocks.
  Matrix V_ls = Matrix::Zero(M * K, M * K);
  if (o.robust) {
    Matrix G = Matrix::Zero(M * K, M * K);
    Vector g(M * K);
    for (int t = 0; t < T; ++t) {
      for (int m = 0; m < M; ++m) g.segment(m * K, K) = E(t, m) * Xm(m).row(t).transpose();
      G.noalias() += g * g.transpose();
    }
    Matrix D = Matrix::Zero(M * K, M * K);
    for (int m = 0; m < M; ++m) D.block(m * K, m * K, K, K) = XXi[static_cast<std::size_t>(m)];
    V_ls = D * G * D;
  } else {
    for (int m = 0; m < M; ++m)
      V_ls.block(m * K, m * K, K, K) =
          E.col(m).squaredNorm() / (T - K) * XXi[static_cast<std::size_t>(m)];
  }

  // FGLS of the system and of the pooled model; the corrected pooled least-squares middle.
  Matrix A(M * K, M * K);
  Vector rhs = Vector::Zero(M * K);
  Matrix Ap = Matrix::Zero(K, K), middle = Matrix::Zero(K, K);
  Vector rp = Vector::Zero(K);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j) {
      const Matrix XiXj = Xm(i).transpose() * Xm(j);
      const Vector Xiyj = Xm(i).transpose() * ym(j);
      A.block(i * K, j * K, K, K) = Si(i, j) * XiXj;
      rhs.segment(i * K, K) += Si(i, j) * Xiyj;
      Ap += Spi(i, j) * XiXj;
      rp += Spi(i, j) * Xiyj;
      middle += Sp(i, j) * XiXj;
    }
  Matrix V, V_pool;
  if (!InvertPositiveDefinite(A, V, kSingularRatio) ||
      !InvertPositiveDefinite(Ap, V_pool, kSingularRatio))
    return fail("Moment matrix for FGLS is singular. Exit FGLS");
  const Vector b = V * rhs, b_pool = V_pool * rp;

  f.r = RowMajor(Correlations(S, T, f.lm, f.log_var_S));
  f.rp = RowMajor(Correlations(Sp, T, f.lm_pool, f.log_var_Sp));
  f.lm_df = M * (M - 1) / 2;

  // Wald test of one coefficient vector: row (m-1)K + k compares coefficient k of equation m
  // with that of equation M.
  f.wald_df = (M - 1) * K;
  if (f.wald_df > 0) {
    Matrix R = Matrix::Zero(f.wald_df, M * K);
    for (int m = 0; m < M - 1; ++m)
      for (int k = 0; k < K; ++k) {
        R(m * K + k, m * K + k) = 1.0;
        R(m * K + k, (M - 1) * K + k) = -1.0;
      }
    const Vector Rb = R * b;
    const Matrix RVR = R * V * R.transpose();
    f.wald = Rb.dot(RVR.ldlt().solve(Rb));
  }

  f.b.assign(b.data(), b.data() + b.size());
  f.V = RowMajor(V);
  f.b_ls.assign(b_ls.data(), b_ls.data() + b_ls.size());
  f.V_ls = RowMajor(V_ls);
  f.b_pool.assign(b_pool.data(), b_pool.data() + K);
  f.V_pool = RowMajor(V_pool);
  f.b_pls.assign(b_pls.data(), b_pls.data() + K);
  f.V_pls = RowMajor(XXpi * middle * XXpi);
  f.S = RowMajor(S);
  f.Sp = RowMajor(Sp);
  return f;
}

namespace {

const char* const kRule = "------------------------------------------------------------";

double ChiSquaredUpperTail(int df, double x) {
  double p = 1.0;
  if (df > 0) ChiSquaredProbability(df, x, p);
  return p;
}

// The 13 summary lines of the system fit.
void WriteSummary(const StackedSureFit& f, int T) {
  using recio::FormatLine;
  PutPageLine(kRule);
  PutPageLine("SURE Model. Estimator is feasible GLS.");
  PutPageLine(FormatLine("(I2,' equations,',I5,' observations')", {f.M, T}));
  PutPageLine(FormatLine("('Wald statistic for parameter equality constraint =',F9.2)", {f.wald}));
  const char* const df_line = "('Degrees of freedom =',I4,', P value =',F7.4)";
  PutPageLine(FormatLine(df_line, {f.wald_df, ChiSquaredUpperTail(f.wald_df, f.wald)}));
  PutPageLine(FormatLine("('LM   statistic for uncorrelated disturbances     =',F9.2)", {f.lm}));
  PutPageLine(FormatLine(df_line, {f.lm_df, ChiSquaredUpperTail(f.lm_df, f.lm)}));
  PutPageLine(
      FormatLine("('LM statistic based on pooled model               =',F9.2)", {f.lm_pool}));
  PutPageLine(FormatLine(df_line, {f.lm_df, ChiSquaredUpperTail(f.lm_df, f.lm_pool)}));
  PutPageLine("Log determinants based OLS:            Pooled  Unrestricted");
  const char* const det_line = "(15X,A12,F18.3,F14.3)";
  PutPageLine(FormatLine(det_line, {"  Correlated", f.log_det_Sp, f.log_det_S}));
  PutPageLine(FormatLine(det_line, {"Uncorrelated", f.log_var_Sp, f.log_var_S}));
  PutPageLine(kRule);
}

// A table of k coefficients with V (k x k by rows, both 0-based) under the lines already in
// the page buffer.
EstimationResult SystemTable(int k, const std::vector<double>& b, const std::vector<double>& V,
                             const std::vector<int>& codes) {
  EstimationResult r;
  r.b.assign(static_cast<std::size_t>(k) + 1, 0.0);
  r.V.assign(static_cast<std::size_t>(k * k) + 1, 0.0);
  std::copy(b.begin(), b.end(), r.b.begin() + 1);
  std::copy(V.begin(), V.end(), r.V.begin() + 1);
  r.codes = codes;
  r.codes.insert(r.codes.begin(), 0);
  r.aux.assign(static_cast<std::size_t>(k) + 2, 0.0);
  return r;
}

}  // namespace

// "Model command must include the ;RHS or ;RH1 specification."
constexpr int kMissingRhsError = 94;

void FitSureModel(const LinearOptionsRecord& keys) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& Sw = ModelCommandSwitches;
  int err = 0;
  if (RefuseUnbuiltSubcommand("SURE;", {"LHS", "RHS", "PDS", "POO", "OLS", "ROB"})) return;
  StackedSureData d;
  d.K = L.rhs_count;
  // The stacked form takes its regressors from ;Rhs (the pre-scan lets SURE go without one,
  // for its ;Eq lists).
  if (d.K <= 0) {
    ReportError(kMissingRhsError, err);
    return;
  }
  d.T = std::max(PanelSetup.period_word, 0);  // ;Pds=T
  const int yv = L.Entry(1);
  std::vector<int> xv;
  for (int k = 1; k <= d.K; ++k) xv.push_back(L.Entry(L.lhs_count + k));
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    d.y.push_back(X[yv]);
    for (int v : xv) d.x.push_back(X[v]);
    ++d.N;
  });
  StackedSureOptions o;
  o.robust = Sw.Word(kRobustSwitch) != 0;
  const StackedSureFit f = ComputeStackedSure(d, o);
  if (f.status != 0) {
    ReportErrorText(f.status, f.message, err);
    return;
  }
  const int M = f.M, K = d.K;

  // The system: a section per equation in the coefficient table.
  ClearPageBuffer();
  WriteSummary(f, d.T);
  std::vector<int> codes;
  for (int m = 1; m <= M; ++m)
    for (int k = 0; k < K; ++k) codes.push_back(xv[static_cast<std::size_t>(k)]);
  const bool ols = Sw.Word(kOlsSwitch) != 0;
  // ;Pooled on SURE; form word 4, which the shared readings of ;Hold, ;Qnt= and ;Fcn= set on
  // every model, pools the system too.
  const bool pool = keys.pooled_system != 0 || Sw.form(4) != 0;
  const int P = M * K;
  const std::vector<double>& bs = ols ? f.b_ls : f.b;
  const std::vector<double>& Vs = ols ? f.V_ls : f.V;
  EstimationResult r = SystemTable(P, bs, Vs, codes);
  for (int m = 1; K > 0 && m <= std::min(M, kParameterGroupHeadings); ++m) {
    const std::string label = recio::FormatLine("('Eq(',I2,')  ')", {m});
    r.blocks.push_back(
        {(m - 1) * K + 1, m, recio::FormatLine("('[',I2.2,'] Equation = ',A8)", {m, label})});
  }
  // Stored results: the estimates as computed, whatever the table showed.
  r.stored.b = r.b;
  r.stored.V = r.V;
  r.stores_in_quiet_pass = true;
  r.exit_code.reset();
  PublishEstimates(r, [&] {
    if (!pool) return;
    // A pooled model's table under its rule and title, without the results header.
    auto pooled_table = [&](const char* title, const std::vector<double>& b,
                            const std::vector<double>& V) {
      ClearPageBuffer();
      PutPageLine(kRule);
      PutPageLine(title);
      EstimationResult pooled = SystemTable(K, b, V, xv);
      pooled.results_header = false;
      PublishTable(pooled);
    };
    pooled_table("Pooled SURE Model. Estimator is feasible GLS.", f.b_pool, f.V_pool);
    pooled_table("OLS for pooled model with corrected VC matrix", f.b_pls, f.V_pls);
  });
  std::vector<double> table(static_cast<std::size_t>(K * M));
  for (int k = 0; k < K; ++k)
    for (int m = 0; m < M; ++m)
      table[static_cast<std::size_t>(k * M + m)] = bs[static_cast<std::size_t>(m * K + k)];
  StoreNamedMatrix(table, EngineName("B_SURE"), K, M);
  StoreNamedMatrix(f.r, EngineName("R_SURE"), M, M);
  if (pool) {
    StoreNamedMatrix(f.b_pool, EngineName("B_POOL"), K, 1);
    StoreNamedMatrix(f.V_pool, EngineName("V_POOL"), K, K);
    StoreNamedMatrix(f.rp, EngineName("R_POOL"), M, M);
  }
}

}  // namespace tbk
