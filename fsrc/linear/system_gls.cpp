// SURE and 3SLS by iterated GLS (see system_gls.h).
#include "fsrc/linear/system_gls.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/dense_algebra.h"
#include "fsrc/linear/stacked_sure.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

constexpr double kSingularRatio = 1e-13;
constexpr double kLogTwoPiPlusOneValue = 2.8378770664093453;
constexpr double kConvergence = 1e-9;
constexpr int kParameterRoom = 150;
constexpr int kLeastSquaresOnly = 99;
constexpr double kCoefficientsSettled = 1e-7;
constexpr double kRhoBound = 0.95;

// The inverse of a symmetric matrix and its log determinant, or false when it is singular.
bool InvertSymmetric(const Matrix& a, Matrix& inverse, double* log_det = nullptr) {
  return InvertByFullPivotLu(a, inverse, kSingularRatio, log_det);
}

}  // namespace

int SystemGlsData::P() const {
  int p = 0;
  for (int k : K) p += k;
  return p;
}

double ClampAutocorrelation(double rho) {
  if (std::fabs(rho) >= 1.0) return rho > 0.0 ? kRhoBound : -kRhoBound;
  return rho;
}

namespace {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The layout of the stacked regressors: equation e's (0-based) are columns off(e) ..
// off(e) + k(e) - 1.
struct Layout {
  std::vector<int> first;
  explicit Layout(const std::vector<int>& K) : first(K.size() + 1, 0) {
    for (std::size_t e = 0; e < K.size(); ++e) first[e + 1] = first[e] + K[e];
  }
  int off(int e) const { return first[static_cast<std::size_t>(e)]; }
  int k(int e) const {
    return first[static_cast<std::size_t>(e) + 1] - first[static_cast<std::size_t>(e)];
  }
};

// The residual pass at b: S (weighted, divided by N), each equation's sum of squares and
// Durbin-Watson statistic. With autocorrelations the residuals are the Prais-Winsten
// transforms of the raw ones.
struct ResidualMoments {
  Matrix S;
  std::vector<double> ss, dw;
};

ResidualMoments PassResiduals(const SystemGlsData& d, const Layout& lay, const Vector& b,
                              const std::vector<double>* rho, bool weighted) {
  const int N = d.N, M = d.M, P = d.P();
  const Eigen::Map<const RowMatrix> X(d.x.data(), N, P), Y(d.y.data(), N, M);
  ResidualMoments r;
  r.S = Matrix::Zero(M, M);
  std::vector<double> dwn(static_cast<std::size_t>(M), 0.0);
  Vector raw_prev(M), prev(M), e(M), raw(M);
  for (int t = 0; t < N; ++t) {
    for (int q = 0; q < M; ++q)
      raw(q) =
          Y(t, q) - X.row(t).segment(lay.off(q), lay.k(q)).dot(b.segment(lay.off(q), lay.k(q)));
    e = raw;
    if (rho != nullptr)
      for (int q = 0; q < M; ++q) {
        const double p = (*rho)[static_cast<std::size_t>(q)];
        e(q) = t == 0 ? raw(q) * std::sqrt(1.0 - p * p) : raw(q) - p * raw_prev(q);
      }
    if (t > 0)
      for (int q = 0; q < M; ++q)
        dwn[static_cast<std::size_t>(q)] += (e(q) - prev(q)) * (e(q) - prev(q));
    prev = e;
    raw_prev = raw;
    const double w = weighted && !d.w.empty() ? d.w[static_cast<std::size_t>(t)] : 1.0;
    r.S.noalias() += (w / N) * e * e.transpose();
  }
  r.ss.assign(static_cast<std::size_t>(M), 0.0);
  r.dw.assign(static_cast<std::size_t>(M), 0.0);
  for (int q = 0; q < M; ++q) {
    const auto i = static_cast<std::size_t>(q);
    r.ss[i] = N * r.S(q, q);
    r.dw[i] = r.S(q, q) > 0.0 ? dwn[i] / r.ss[i] : 0.0;
  }
  return r;
}

// One stage of the iterated GLS: the moments (Prais-Winsten transformed when rho is given,
// regressors projected on the instruments for 3SLS), then GLS steps until the stopping rule.
// first_stage_only: the first residual pass ends the stage (the least-squares pass that
// estimates the autocorrelations).
void RunGlsStage(const SystemGlsData& d, const SystemGlsOptions& o, const Layout& lay,
                 const Matrix* projection, const std::vector<double>* rho, bool weighted,
                 bool first_stage_only, SystemGlsFit& f) {
  const int N = d.N, M = d.M, P = d.P();
  const Eigen::Map<const RowMatrix> X(d.x.data(), N, P), Y(d.y.data(), N, M);
  Matrix Xg = projection != nullptr ? *projection : Matrix(X);
  Matrix Yg = Y;
  if (rho != nullptr) {
    // Prais-Winsten: the first row scaled by sqrt(1 - rho^2), later rows less rho times the
    // previous raw row, equation by equation.
    for (int q = 0; q < M; ++q) {
      const double p = (*rho)[static_cast<std::size_t>(q)];
      const double s = std::sqrt(1.0 - p * p);
      for (int t = N - 1; t >= 1; --t) {
        Yg(t, q) -= p * Y(t - 1, q);
        Xg.row(t).segment(lay.off(q), lay.k(q)) -= p * X.row(t - 1).segment(lay.off(q), lay.k(q));
      }
      Yg(0, q) *= s;
      Xg.row(0).segment(lay.off(q), lay.k(q)) *= s;
    }
  }
  Matrix XX = Matrix::Zero(P, P);
  Matrix XY = Matrix::Zero(P, M);
  for (int t = 0; t < N; ++t) {
    const double w = weighted && !d.w.empty() ? d.w[static_cast<std::size_t>(t)] : 1.0;
    XX.noalias() += w * Xg.row(t).transpose() * Xg.row(t);
    XY.noalias() += w * Xg.row(t).transpose() * Yg.row(t);
  }

  const bool three_stage = d.NI > 0;
  Matrix Sinv = Matrix::Identity(M, M);
  Vector b_prev = Vector::Constant(P, -1e10);
  double logl_prev = 1.0;
  f.crit.clear();
  int iteration = 0;
  Vector b;
  Matrix V;
  ResidualMoments r;
  for (;;) {
    Matrix A(P, P);
    Vector rhs = Vector::Zero(P);
    for (int e = 0; e < M; ++e)
      for (int g = 0; g < M; ++g) {
        A.block(lay.off(e), lay.off(g), lay.k(e), lay.k(g)) =
            Sinv(e, g) * XX.block(lay.off(e), lay.off(g), lay.k(e), lay.k(g));
        rhs.segment(lay.off(e), lay.k(e)) += Sinv(e, g) * XY.block(lay.off(e), g, lay.k(e), 1);
      }
    if (!InvertSymmetric(A, V)) {
      f.status = 131;
      f.exitcode = ExitCode::kSingularMatrix;
      return;
    }
    b = V * rhs;
    r = PassResiduals(d, lay, b, rho, weighted);
    Matrix S_used = r.S;
    if (iteration == 0 && o.given_sigma != nullptr) {
      if (static_cast<int>(o.given_sigma->size()) == M * M)
        S_used = Eigen::Map<const RowMatrix>(o.given_sigma->data(), M, M);
      else
        f.sigma_wrong_size = true;
    }
    double log_det = 0.0;
    if (!InvertSymmetric(S_used, Sinv, &log_det)) {
      f.status = 213;
      f.exitcode = ExitCode::kSingularMatrix;
      f.b.assign(b.data(), b.data() + P);
      return;
    }
    double crit = 0.0;
    // The largest change of a coefficient in units of its standard error: the log-likelihood
    // flattens out near its maximum well before the coefficients stop moving, so SURE is
    // not called converged until they have settled as well.
    double moved = 0.0;
    for (int i = 0; i < P; ++i)
      if (V(i, i) > 0.0) moved = std::max(moved, std::fabs(b(i) - b_prev(i)) / std::sqrt(V(i, i)));
    if (!three_stage) {
      f.logl = -0.5 * N * (M * kLogTwoPiPlusOneValue + log_det);
      crit = std::fabs(f.logl / logl_prev - 1.0);
    } else {
      f.logl = 0.0;
      for (int i = 0; i < P; ++i) crit = std::max(crit, std::fabs(b(i) / b_prev(i) - 1.0));
    }
    f.crit.push_back(crit);
    f.iterations = iteration;

    // The planned stops (two-step GLS, least squares only, the pass that estimates the
    // autocorrelations) and convergence leave EXITCODE 0; only the iteration limit reached
    // without convergence gives 1.
    f.exitcode = ExitCode::kFinished;
    if (iteration == 1 && o.maxit == 1) break;
    if (o.maxit == kLeastSquaresOnly || first_stage_only) break;
    if (crit <= kConvergence && (three_stage || moved <= kCoefficientsSettled)) {
      f.converged = true;
      break;
    }
    if (iteration >= o.maxit + 1) {
      f.exitcode = ExitCode::kOptimizerStopped;
      break;
    }
    b_prev = b;
    logl_prev = f.logl;
    ++iteration;
  }
  if (o.maxit == kLeastSquaresOnly)
    for (int q = 0; q < M; ++q) {
      const int kq = lay.k(q);
      const double s2 = N > kq ? r.ss[static_cast<std::size_t>(q)] / (N - kq) : 0.0;
      V.block(lay.off(q), lay.off(q), kq, kq) *= s2;
    }
  f.b.assign(b.data(), b.data() + P);
  f.V = RowMajor(V);
  f.S = RowMajor(r.S);
  f.ss = r.ss;
  f.dw = r.dw;
}

}  // namespace

SystemGlsFit ComputeSystemGls(const SystemGlsData& d, const SystemGlsOptions& o) {
  SystemGlsFit f;
  f.exitcode = ExitCode::kSettingUp;
  const int N = d.N, M = d.M, P = d.P(), NI = d.NI;
  const Layout lay(d.K);
  if (o.ar1 != 0 && NI > 0) {
    f.status = 418;
    return f;
  }
  // 3SLS: each equation's regressors projected on the instruments.
  Matrix projection;
  if (NI > 0) {
    const Eigen::Map<const RowMatrix> X(d.x.data(), N, P), Z(d.z.data(), N, NI);
    Matrix ZZ = Matrix::Zero(NI, NI);
    Matrix ZX = Matrix::Zero(NI, P);
    for (int t = 0; t < N; ++t) {
      const double w = d.w.empty() ? 1.0 : d.w[static_cast<std::size_t>(t)];
      ZZ.noalias() += w * Z.row(t).transpose() * Z.row(t);
      ZX.noalias() += w * Z.row(t).transpose() * X.row(t);
    }
    Matrix ZZi;
    if (!InvertSymmetric(ZZ, ZZi)) {
      f.status = 200;
      return f;
    }
    projection = Z * (ZZi * ZX);
  }
  if (o.ar1 == 0) {
    RunGlsStage(d, o, lay, NI > 0 ? &projection : nullptr, nullptr, true, false, f);
    return f;
  }
  // AR(1): a least-squares pass (unweighted) gives rho_e = 1 - DW_e / 2; a value at or beyond
  // +-1 is held at +-0.95, and the common form uses their mean; then the iterated GLS on the
  // Prais-Winsten transformed data.
  RunGlsStage(d, o, lay, nullptr, nullptr, false, true, f);
  if (f.status != 0) return f;
  f.rho.assign(static_cast<std::size_t>(M), 0.0);
  for (int q = 0; q < M; ++q)
    f.rho[static_cast<std::size_t>(q)] =
        ClampAutocorrelation(1.0 - f.dw[static_cast<std::size_t>(q)] / 2.0);
  if (o.ar1 == 2) {
    double mean = 0.0;
    for (double p : f.rho) mean += p / M;
    std::fill(f.rho.begin(), f.rho.end(), mean);
  }
  const std::vector<double> rho = f.rho;
  f.sigma_wrong_size = false;
  RunGlsStage(d, o, lay, nullptr, &rho, false, false, f);
  return f;
}

SystemResiduals ComputeSystemResiduals(const SystemGlsData& d, const std::vector<double>& b,
                                       const std::vector<double>& rho) {
  const Layout lay(d.K);
  const Vector bv = Eigen::Map<const Vector>(b.data(), static_cast<Eigen::Index>(b.size()));
  const ResidualMoments r = PassResiduals(d, lay, bv, rho.empty() ? nullptr : &rho, rho.empty());
  SystemResiduals out;
  out.S = RowMajor(r.S);
  out.ss = r.ss;
  out.dw = r.dw;
  double log_det = 0.0;
  Matrix Si;
  out.singular = !InvertSymmetric(r.S, Si, &log_det);
  out.log_det = log_det;
  out.logl = -0.5 * d.N * (d.M * kLogTwoPiPlusOneValue + log_det);
  return out;
}

namespace {

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("SURE;" + form);
}

// A line of the results box, above its closing border.
void AddBoxLine(const std::string& text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines) return;
  const std::string border = page.line[At(page.count)];
  page.line[At(page.count)] = OutputLine(text);
  page.line[At(++page.count)] = border;
}

// What the results of one pass show and store: the fit of the iterations, or its restricted
// form after ;Cls:.
struct SystemReport {
  const SystemGlsData* d = nullptr;
  std::vector<int> yv, xv;
  bool three_stage = false;
  bool ols = false;
  bool list = false;
  std::vector<double> b, V, S, ss, dw, rho;
  double logl = 0.0;
  bool restricted = false;
  int wald_df = 0;
  double wald = 0.0;
  double wald_p = 1.0;
};

EngineName VariableName(int v) {
  EngineName name;
  GetVariableName(v, name);
  return name;
}

// Per equation: the results box and the coefficient table; with ;List the disturbance
// covariance (and, with AR(1), the autocorrelations and the covariance of the AR(1)
// disturbances).
void ReportSystem(const SystemReport& r) {
  const SystemGlsData& d = *r.d;
  const int N = d.N, M = d.M, P = d.P();
  double log_det = 0.0;
  {
    const Matrix Sm =
        Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(
            r.S.data(), M, M);
    log_det = std::log(std::max(Sm.determinant(), 1e-300));
  }
  int offset = 0;
  for (int e = 0; e < M; ++e) {
    const int K = d.K[static_cast<std::size_t>(e)];
    double mean = 0.0, sd = 0.0;
    for (int t = 0; t < N; ++t) mean += d.y[static_cast<std::size_t>(t * M + e)];
    mean /= N;
    for (int t = 0; t < N; ++t) {
      const double u = d.y[static_cast<std::size_t>(t * M + e)] - mean;
      sd += u * u;
    }
    sd = std::sqrt(sd / (N - 1));
    const double ss = r.ss[static_cast<std::size_t>(e)];
    const double s = std::sqrt(r.ols ? ss / std::max(N - K, 1) : ss / N);
    const double r2 = sd > 0.0 ? 1.0 - ss / ((N - 1) * sd * sd) : 0.0;
    const EngineName yname = VariableName(r.yv[static_cast<std::size_t>(e)]);
    ClearPageBuffer();
    // The equation's header line stands above its results box.
    WriteOutputLine(recio::FormatLine(
        r.ols ? "('OLS Estimates for equation: ',A8)" : "('Estimates for equation: ',A8)",
        {yname.padded()}));
    PrintLeastSquaresResultsBox(K, yname, mean, sd, r2, s, N, r.ols ? 1 : (r.three_stage ? 4 : 3),
                                LeastSquaresBoxWordsRecord{});
    if (!r.three_stage && !r.ols)
      AddBoxLine(recio::FormatLine("('| Log|W|',F13.4,' Log-Likelihood  =',F13.4,' |')",
                                   {log_det, r.logl}));
    const double dw = r.dw[static_cast<std::size_t>(e)];
    AddBoxLine(recio::FormatLine("('| Durbin-Watson',F6.3,' Autocorrelation =',F13.4,' |')",
                                 {dw, 1.0 - dw / 2.0}));
    if (!r.rho.empty())
      AddBoxLine(recio::FormatLine("('| RHO used for AR(1) corrected FGLS  = ',F13.6,' |')",
                                   {r.rho[static_cast<std::size_t>(e)]}));
    if (r.restricted)
      AddBoxLine(recio::FormatLine("('| Wald test:Chi-squared[',I2,']=',F9.4,', Prob =',F7.4,' |')",
                                   {r.wald_df, r.wald, r.wald_p}));
    EstimationResult t;
    t.b.assign(static_cast<std::size_t>(K) + 1, 0.0);
    t.V.assign(static_cast<std::size_t>(K * K) + 1, 0.0);
    t.codes.assign(static_cast<std::size_t>(K) + 1, 0);
    const Mat1<double> tv(t.V, K, K);
    for (int i = 1; i <= K; ++i) {
      t.b[static_cast<std::size_t>(i)] = r.b[static_cast<std::size_t>(offset + i - 1)];
      t.codes[static_cast<std::size_t>(i)] = r.xv[static_cast<std::size_t>(offset + i - 1)];
      for (int j = 1; j <= K; ++j)
        tv(i, j) = r.V[static_cast<std::size_t>((offset + i - 1) * P + offset + j - 1)];
    }
    t.aux.assign(static_cast<std::size_t>(K) + 2, 0.0);
    t.door = TableDoor::kPlain;
    t.results_header = e == 0;
    PublishTable(t);
    offset += K;
  }
  if (!r.list) return;
  // ;List: the matrices on the results page, labelled by the dependent variables.
  std::vector<std::string> names;
  std::vector<int> rows(static_cast<std::size_t>(M));
  for (int e = 0; e < M; ++e) {
    names.emplace_back(VariableName(r.yv[static_cast<std::size_t>(e)]).padded());
    rows[static_cast<std::size_t>(e)] = e + 1;
  }
  auto with_corner = [&](int nr, const std::string& first_row, const char* corner) {
    std::vector<std::string> n(names);
    n.push_back(first_row);
    n.resize(static_cast<std::size_t>(nr + M + 1), std::string(8, ' '));
    n.back() = corner;
    return n;
  };
  std::vector<int> idx(r.yv);
  WriteOutputLine("Estimated Disturbance Covariance Matrix SIGMA");
  PrintCovarianceMatrix(r.S, M, idx, "Sigma");
  if (r.rho.empty() || r.restricted) return;
  const int lagged[] = {M + 1};
  PrintCorrelationMatrix(r.rho, 1, M, lagged, rows, with_corner(1, "Lagged e", "Rho"),
                         "Residual autocorrelations", 1);
  std::vector<double> var(r.S);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j)
      var[static_cast<std::size_t>(i * M + j)] /=
          1.0 - r.rho[static_cast<std::size_t>(i)] * r.rho[static_cast<std::size_t>(j)];
  WriteOutputLine("Estimated Disturbance Covariance Matrix Var[e|r]");
  PrintCovarianceMatrix(var, M, idx, "Var[e|r]");
}

// ;Cls: the restricted b and V with the Wald statistic, then the residual pass at the
// restricted b. False after a reported error.
bool ImposeSystemRestrictions(SystemReport& r, ExitCode& exitcode) {
  const SystemGlsData& d = *r.d;
  const int P = d.P();
  std::vector<int> vars(static_cast<std::size_t>(P) + 1, 0);
  std::vector<double> b1(static_cast<std::size_t>(P) + 1), Vp(static_cast<std::size_t>(P * P) + 1);
  for (int i = 1; i <= P; ++i) {
    vars[static_cast<std::size_t>(i)] = r.xv[static_cast<std::size_t>(i - 1)];
    b1[static_cast<std::size_t>(i)] = r.b[static_cast<std::size_t>(i - 1)];
  }
  std::copy(r.V.begin(), r.V.end(), Vp.begin() + 1);
  PackSymmetricMatrix(Vp.data(), P);
  RestrictionSystem sys;
  double wald = 0.0;
  int err = 0;
  SetRestrictionMode(kRestrictionModeImpose);
  ParseRestrictionSpec(P, vars.data(), sys, b1.data(), Vp.data(), wald, false, err);
  SetRestrictionMode(0);
  if (err != 0) return false;
  UnpackSymmetricMatrix(Vp.data(), P);
  r.b.assign(b1.begin() + 1, b1.end());
  r.V.assign(Vp.begin() + 1, Vp.begin() + 1 + P * P);
  r.restricted = true;
  r.wald = wald;
  r.wald_df = sys.J;
  ChiSquaredProbability(sys.J, wald, r.wald_p);
  const SystemResiduals res = ComputeSystemResiduals(d, r.b, r.rho);
  if (res.singular) {
    ReportError(213, err);
    exitcode = ExitCode::kSingularMatrix;
    SetExitCode(exitcode);
    return false;
  }
  r.S = res.S;
  r.ss = res.ss;
  r.dw = res.dw;
  r.logl = r.three_stage ? 0.0 : res.logl;
  return true;
}

// The stored results of the system in out: B, VARB, SIGMA, the parameter labels (the first
// letters of the equation's and the regressor's names), the stored model and the result
// scalars. out.b and out.V are those of r (the table's, after an imputation run's
// combination).
void FillSystemResults(const SystemReport& r, ExitCode exitcode, EstimationResult& out) {
  const SystemGlsData& d = *r.d;
  const int N = d.N, M = d.M, P = d.P();
  out.stored.third.assign(static_cast<std::size_t>(M * M) + 1, 0.0);
  std::copy(r.S.begin(), r.S.end(), out.stored.third.begin() + 1);
  std::vector<EngineName>& labels = out.labels.names;
  labels.assign(static_cast<std::size_t>(P) + 1, EngineName());
  int offset = 0;
  for (int e = 0; e < M; ++e) {
    const std::string yname(VariableName(r.yv[static_cast<std::size_t>(e)]).trimmed());
    for (int i = 0; i < d.K[static_cast<std::size_t>(e)]; ++i) {
      const int v = r.xv[static_cast<std::size_t>(offset + i)];
      const std::string xname(VariableName(v).trimmed());
      labels[static_cast<std::size_t>(offset + i + 1)] =
          EngineName(UpperCased(yname.substr(0, 3)) + "_" + UpperCased(xname.substr(0, 4)));
    }
    offset += d.K[static_cast<std::size_t>(e)];
  }
  out.labels.list.assign(static_cast<std::size_t>(P) + 1, 0);
  out.table_entry.label = "SURE/3S";
  out.table_entry.statistics = {{"Log-L", r.logl}};
  out.table_entry.names = labels;
  out.table_entry.codes.assign(static_cast<std::size_t>(P) + 1, 0);
  for (int i = 1; i <= P; ++i) out.table_entry.codes[static_cast<std::size_t>(i)] = i;
  double trace = 0.0;
  for (int e = 0; e < M; ++e) trace += r.S[static_cast<std::size_t>(e * M + e)];
  out.scalars = {{kScalarLogl, r.logl, ""},
                 {kScalarLmda, trace, ""},
                 {kScalarNreg, static_cast<double>(N), ""},
                 {kScalarKreg, static_cast<double>(P), ""}};
  out.exit_code = exitcode;
}

// After the stored results: SIGMA as M x M, and B_SURE or B_3SLS (a row per distinct
// regressor, a column per equation) of the estimates b (0-based, equation after equation).
void StoreSystemMatrices(const SystemReport& r, const std::vector<double>& b) {
  const SystemGlsData& d = *r.d;
  const int M = d.M;
  MatrixTable.rows[At(3)] = M;
  MatrixTable.columns[At(3)] = M;
  std::vector<int> distinct;
  for (int v : r.xv)
    if (std::find(distinct.begin(), distinct.end(), v) == distinct.end()) distinct.push_back(v);
  const int R = static_cast<int>(distinct.size());
  std::vector<double> table(static_cast<std::size_t>(R * M), 0.0);
  int offset = 0;
  for (int e = 0; e < M; ++e) {
    for (int i = 0; i < d.K[static_cast<std::size_t>(e)]; ++i) {
      const int v = r.xv[static_cast<std::size_t>(offset + i)];
      const auto row = std::find(distinct.begin(), distinct.end(), v) - distinct.begin();
      table[static_cast<std::size_t>(row * M + e)] = b[static_cast<std::size_t>(offset + i)];
    }
    offset += d.K[static_cast<std::size_t>(e)];
  }
  StoreNamedMatrix(table, EngineName(r.three_stage ? "B_3SLS" : "B_SURE"), R, M);
}

}  // namespace

void FitSystemByIteratedGls() {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& Sw = ModelCommandSwitches;
  SetExitCode(ExitCode::kSettingUp);
  ScalarTable.name[At(kScalarLmda)] = EngineName("TRACEOFS");
  SetMatrixName(3, EngineName("SIGMA"));
  const int M = Sw.Word(kEquationCount);
  const int NI = Sw.sure_instrument_count();
  int err = 0;
  if (Sw.Word(kAr1Switch) != 0 && NI > 0) {
    ReportError(418, err);
    return;
  }
  // ;AR1: an autocorrelation per equation; the weights are not used.
  const int ar1 = Sw.Word(kAr1Switch) != 0 ? 1 : 0;

  // The layout: dependent variables, regressors equation after equation, instruments.
  SystemGlsData d;
  d.M = M;
  d.NI = NI;
  std::vector<int> yv, xv, zv;
  for (int e = 1; e <= M; ++e) {
    const auto k = static_cast<std::size_t>(e);
    const int count = Sw.equation_count[k];
    if (count < 2) {
      int e2 = 0;
      ReportErrorText(212, "SURE or 3SLS:EQn=list. n is invalid, nonpositive or > 20.", e2);
      return;
    }
    yv.push_back(L.Entry(Sw.equation_start[k]));
    d.K.push_back(count - 1);
    for (int i = 1; i < count; ++i) xv.push_back(L.Entry(Sw.equation_start[k] + i));
  }
  for (int i = 0; i < NI; ++i) zv.push_back(L.Entry(kInstStagingFirst + i));
  const int P = static_cast<int>(xv.size());
  if (P > kParameterRoom) {
    ReportError(215, err);
    return;
  }
  const int wv = std::abs(L.weight_variable);
  const double scale = L.weight_scale;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    for (int v : yv) d.y.push_back(X[v]);
    for (int v : xv) d.x.push_back(X[v]);
    for (int v : zv) d.z.push_back(X[v]);
    if (wv > 1 && ar1 == 0) d.w.push_back(X[wv] * scale);
    ++d.N;
  });
  if (d.N <= 1) {
    ReportError(131, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return;
  }

  const bool three_stage = NI > 0;
  SystemGlsOptions o;
  o.maxit = OptimizerSettings.iteration_limit;
  const int given = OptimizerSettings.iteration_limit_override;
  // 3SLS makes one GLS step after the first stage unless ;Maxit=n (n > 0) asks to iterate.
  if (three_stage && given <= 0) o.maxit = 1;
  // ;Wts=matrix: a given disturbance covariance for the first GLS step; one of the wrong size
  // is reported and the residual covariance is used.
  std::vector<double> given_sigma;
  const EngineName sigma_name(std::string_view(Sw.matrix_label, 8));
  const int sigma_slot = sigma_name.trimmed().empty() ? 0 : FindMatrix(sigma_name);
  if (sigma_slot > 0) {
    const auto k = static_cast<std::size_t>(sigma_slot);
    if (MatrixTable.rows[k] == M && MatrixTable.columns[k] == M) {
      for (int i = 0; i < M * M; ++i)
        given_sigma.push_back(GetMatrixWorkElement(MatrixTable.start[k] + i));
      o.given_sigma = &given_sigma;
    } else {
      int e340 = 0;
      ReportError(340, e340);
    }
  }
  o.ar1 = ar1;
  const SystemGlsFit f = ComputeSystemGls(d, o);
  if (f.status != 0) {
    ReportError(f.status, err);
    SetExitCode(f.exitcode);
    return;
  }

  // Iteration record (not while the passes of an imputation run are being collected).
  const bool imputing = IsImputationRunOn();
  const std::string method = three_stage ? "3SLS" : "GLS";
  const std::string method14 = method + std::string(14 - method.size(), ' ');
  if (!imputing) {
    WriteOutputLine("");
    WriteOutputLine(three_stage ? "Criterion function is max(abs(%chg in b(i)))."
                                : "Criterion function for GLS is log-likelihood.");
    for (std::size_t i = 0; i < f.crit.size(); ++i)
      WriteOutputLine(recio::FormatLine("('Iteration',I5,', ',A14,'=',G16.7)",
                                        {static_cast<int>(i), method14, f.crit[i]}));
    if (f.converged)
      WriteOutputLine(recio::FormatLine("(A14,1X,'has converged.',51X)", {method14}));
  }

  SystemReport r;
  r.d = &d;
  r.yv = yv;
  r.xv = xv;
  r.three_stage = three_stage;
  r.ols = o.maxit == kLeastSquaresOnly;
  r.b = f.b;
  r.V = f.V;
  r.S = f.S;
  r.ss = f.ss;
  r.dw = f.dw;
  r.rho = f.rho;
  r.logl = f.logl;
  r.list = Sw.Word(kListSwitch) != 0;
  if (Sw.Word(kRestrictionPosition) > 0) {
    // ;Cls: the results of the unrestricted fit, then those at the restricted estimate, with
    // the Wald statistic of the restrictions; no further GLS step. The restrictions are
    // imposed here, not tested again by the coefficient table.
    SetRestrictionMode(0);
    if (!imputing) ReportSystem(r);
    ExitCode exitcode = f.exitcode;
    if (!ImposeSystemRestrictions(r, exitcode)) return;
  }
  EstimationResult out;
  out.b.assign(static_cast<std::size_t>(P) + 1, 0.0);
  out.V.assign(static_cast<std::size_t>(P * P) + 1, 0.0);
  std::copy(r.b.begin(), r.b.end(), out.b.begin() + 1);
  std::copy(r.V.begin(), r.V.end(), out.V.begin() + 1);
  if (imputing) {
    // An imputation run: the stacked b (equation after equation) and its P x P covariance
    // are handed to the replication posting, which sums the passes under the model's
    // ;Imputation label and at the last pass prints the combined table (the mean of the
    // passes' b; the mean within-pass covariance plus (1 + 1/M) times the between-pass
    // covariance), and those are stored. Nothing is stored while the passes are still being
    // collected, nor when the posting refuses a system too large for its sums.
    out.codes.assign(static_cast<std::size_t>(P) + 1, 0);
    std::copy(r.xv.begin(), r.xv.end(), out.codes.begin() + 1);
    out.aux.assign(static_cast<std::size_t>(P) + 2, 0.0);
    const ImputationRunStateRecord& run = ImputationRunState;
    out.results_header = run.pass_counter == 0;
    if (run.label_index >= 1 && run.label_index <= kImputationLabels &&
        P > kImputationParameterLimit) {
      PublishTable(out);
      return;
    }
  } else {
    ReportSystem(r);
    out.door = TableDoor::kNone;
  }
  FillSystemResults(r, f.exitcode, out);
  if (!PublishEstimates(out)) return;
  StoreSystemMatrices(r, std::vector<double>(out.b.begin() + 1, out.b.end()));
}

void RunSystemCommand(const LinearOptionsRecord& keys) {
  if (ModelCommandSwitches.Word(kEquationCount) > 0 && ModelVariableList.rhs_count == 0) {
    FitSystemByIteratedGls();
    return;
  }
  // One dependent variable: equations stacked in the sample (;Pds=T).
  if (ModelVariableList.lhs_count == 1) {
    FitSureModel(keys);
    return;
  }
  // Neither equations nor a dependent variable: nothing to fit, which is the user's omission,
  // not a form this version lacks.
  if (ModelVariableList.lhs_count == 0) {
    int err = 0;
    ReportError(97, err);
    SetExitCode(ExitCode::kSettingUp);
    return;
  }
  NotAvailable("Lhs/Rhs (ML with pattern)");
}

}  // namespace tbk
