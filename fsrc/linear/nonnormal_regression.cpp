// Regression with logistic or Student t disturbances (see nonnormal_regression.h). The flow:
// the sample is loaded once -> least squares for the start values and the normal
// log-likelihood -> ;RST= and ;Start= -> BFGS on the criterion of code 57 -> the exact
// Hessian at the estimates, inverted -> results box -> posting of (b, sigma) -> result
// scalars, B, VARB and the full parameter vector.
#include "fsrc/linear/nonnormal_regression.h"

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
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_criterion.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/disturbance_densities.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 150;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr double kStartNu = 25.0;
constexpr double kPi = 3.14159265358979324;
constexpr double kLogisticNu = 50.0;
constexpr double kSmallestNu = 2.0;
constexpr int kSigmaLabelSlot = 999;
constexpr int kNuLabelSlot = 998;
constexpr int kSetupError = 451;

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("REGRESS;" + form);
}

void Fail(const char* text, ExitCode exitcode) {
  SetExitCode(exitcode);
  int err = 0;
  ReportErrorText(kSetupError, text, err);
}

// The sub-commands and forms this fit does not run (empty: none).
std::string UnbuiltForm() {
  std::string unbuilt = FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "WTS", "MOD", "TIT", "PRIN"});
  if (!unbuilt.empty()) return unbuilt;
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count > 1) return "Lhs (two or more)";
  if (L.instrument_count != 0) return "Inst";
  if (ModelCommandSwitches.panel_switch() != 0) return "Panel";
  return {};
}

// Weighted least squares of y on x: b (K values, base pointer form) and the sum of squared
// residuals. false when X'X is singular.
bool LeastSquaresStart(const NonnormalRegressionSetup& d, std::vector<double>& b, double& ee) {
  const int K = d.K;
  std::vector<double> A(Z(PackedIndex(K, K)) + 1, 0.0), c(Z(K) + 1, 0.0), work(c.size(), 0.0);
  for (int i = 0; i < d.N; ++i) {
    const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    const double w = d.w[Z(i)];
    for (int r = 1; r <= K; ++r) {
      c[Z(r)] += w * x[r - 1] * d.y[Z(i)];
      for (int q = 1; q <= r; ++q) A[Z(PackedIndex(r, q))] += w * x[r - 1] * x[q - 1];
    }
  }
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, 0, status);
  if (status != 0) return false;
  b.assign(Z(K) + 1, 0.0);
  for (int r = 1; r <= K; ++r)
    for (int q = 1; q <= K; ++q) b[Z(r)] += A[Z(PackedIndex(r, q))] * c[Z(q)];
  ee = 0.0;
  for (int i = 0; i < d.N; ++i) {
    const double* x = d.x.data() + static_cast<std::ptrdiff_t>(i) * K;
    double e = d.y[Z(i)];
    for (int k = 1; k <= K; ++k) e -= b[Z(k)] * x[k - 1];
    ee += d.w[Z(i)] * e * e;
  }
  return true;
}

// The state of one fit: the sample, the start values, the estimates and their covariance, as
// the stages below fill them in.
struct NonnormalFit {
  int type = 0;
  bool student = false;
  int K = 0;
  int np = 0;
  NonnormalRegressionSetup d;
  ParameterRestrictionTable restrictions;  // handed to the criterion with d
  int yv = 0;
  std::vector<int> list;
  std::vector<double> means;
  double n = 0.0;
  double ybar = 0.0;
  double s_y = 0.0;
  double logL0 = 0.0;
  std::size_t square = 0;
  std::vector<double> bfree;
  int nfree = 0;
  std::vector<double> b, g, H;
  double F = 0.0;
  std::vector<double> p, Vfull;
  double sigma = 0.0;
  double nu = 0.0;
  double logL = 0.0;
  double v(int i, int j) const { return Mat1<const double>(Vfull, np, np)(i, j); }
};

// The estimating sample, loaded once, with the weighted means and the moments of y. false
// (error reported) when there are too few observations.
bool LoadNonnormalSample(NonnormalFit& f) {
  const ModelVariableListRecord& M = ModelVariableList;
  const int K = f.K;
  NonnormalRegressionSetup& d = f.d;
  int err = 0;
  d.K = K;
  d.type = f.type;
  f.yv = M.entry[At(1)];
  const int yv = f.yv;
  f.list.assign(Z(K) + 1, 0);
  std::vector<int>& list = f.list;
  for (int k = 1; k <= K; ++k) list[Z(k)] = M.entry[At(1 + k)];
  const int wv = std::max(std::abs(M.weight_variable), 1);
  const double scale = M.weight_scale;
  d.logl_variable = FindVariable(EngineName("LOGL_OBS"));
  f.means.assign(Z(K) + 2, 0.0);
  std::vector<double>& means = f.means;
  double sw = 0.0, sy = 0.0, syy = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const double w = (wv > 1 ? X[wv] : 1.0) * scale;
    const double y = X[yv];
    d.y.push_back(y);
    d.w.push_back(w);
    d.row.push_back(DataAreaShape.CurrentRow);
    for (int k = 1; k <= K; ++k) {
      d.x.push_back(X[list[Z(k)]]);
      means[Z(k)] += w * X[list[Z(k)]];
    }
    sw += w;
    sy += w * y;
    syy += w * y * y;
  });
  d.N = static_cast<int>(d.y.size());
  f.n = sw;
  const double n = f.n;
  if (d.N <= K || !(n > K)) {
    ReportError(130, err);
    return false;
  }
  for (int k = 1; k <= K; ++k) means[Z(k)] /= n;
  f.ybar = sy / n;
  f.s_y = std::sqrt(std::max(0.0, (syy - n * f.ybar * f.ybar) / (n - 1.0)));
  return true;
}

// Least squares gives the start values and the normal log-likelihood of the header; ;RST=
// reduces (b, sigma, nu) to the free parameters and ;Start= sets them. false (error reported)
// on failure.
bool SetNonnormalStartValues(NonnormalFit& f) {
  const int K = f.K;
  const double n = f.n;
  int err = 0;
  std::vector<double> ols;
  double ee = 0.0;
  if (!LeastSquaresStart(f.d, ols, ee)) {
    ReportError(131, err);
    SetExitCode(ExitCode::kSingularMatrix);
    return false;
  }
  const double s = std::sqrt(ee / (n - K));
  f.logL0 = -0.5 * n * (std::log(ee / n) + kLogTwoPiPlusOne);

  // The parameters (b, sigma, nu), reduced to the free ones by ;RST= and set by ;Start=.
  f.square = Z(f.np + 2) * Z(f.np + 2);
  const std::size_t square = f.square;
  std::vector<double> theta(square + 1, 0.0);
  f.bfree.assign(square + 1, 0.0);
  for (int k = 1; k <= K; ++k) theta[Z(k)] = ols[Z(k)];
  // The logistic scale whose standard deviation is the least-squares s.
  theta[Z(K + 1)] = f.student ? s : s * std::sqrt(3.0) / kPi;
  if (f.student) theta[Z(K + 2)] = kStartNu;
  f.nfree = 0;
  int status = 0;
  ParseRestrictionList(f.restrictions, theta.data(), f.np, f.bfree.data(), f.nfree, status);
  f.d.restrictions = &f.restrictions;
  if (status != 0 || f.nfree < 1) {
    Fail("Error in setup for ;RST=list of restrictions", ExitCode::kSettingUp);
    return false;
  }
  return true;
}

// BFGS on the free parameters, then the exact Hessian at the estimates (and ln f of each
// observation, the sum of squares), inverted, and the full parameters with their covariance.
// false (error reported) on failure.
bool FitNonnormalRegression(NonnormalFit& f) {
  const std::size_t square = f.square;
  const int nfree = f.nfree;
  const int np = f.np;
  const int K = f.K;
  int err = 0;
  int status = 0;
  // BFGS on the free parameters.
  f.b.assign(square + 1, 0.0);
  std::vector<double>& b = f.b;
  f.g.assign(b.size() + 3, 0.0);
  std::vector<double>& g = f.g;
  for (int i = 1; i <= nfree; ++i) b[Z(i)] = f.bfree[Z(i)];
  f.F = 0.0;
  {
    const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodNewton));
    status = 0;
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, nfree),
                               .code = kNonnormalRegressionCriterionCode,
                               .data = f.d});
    outcome.CopyEstimatesTo(b);
    f.F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) {
    Fail("Unable to obtain estimates for T-regression model", ExitCode::kSettingUp);
    return false;
  }

  // The exact Hessian at the estimates (and ln f of each observation, the sum of squares).
  SetExitCode(ExitCode::kCriterionNotComputable);
  f.H.assign(square + 1, 0.0);
  std::vector<double>& H = f.H;
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), nfree), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kNonnormalRegressionCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), nfree), out, f.d);
    f.F = out.F;
    err = out.err;
  }
  if (err != 0) {
    Fail("Unable to compute function, gradient or Hessian", ExitCode::kCriterionNotComputable);
    return false;
  }
  double logdet = 0.0;
  std::vector<double> work(square + 1, 0.0);
  int failed = 0;
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 0, 0, failed);
  if (failed != 0) {
    Fail("Unable to invert estimated Hessian", ExitCode::kSingularMatrix);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), nfree);
    StoreLmStatistic(g.data(), Vfree.data(), nfree);
  }
  // Back to the full parameters: fixed ones have no variance.
  f.p.assign(square + 1, 0.0);
  f.Vfull = H;
  std::vector<double>& p = f.p;
  for (int i = 1; i <= nfree; ++i) p[Z(i)] = b[Z(i)];
  ExpandRestrictedParameters(f.restrictions, p.data(), work.data(), np, 1);
  ExpandRestrictedParameters(f.restrictions, f.Vfull.data(), work.data(), np, 2);
  UnpackSymmetricMatrix(f.Vfull.data(), np);
  f.sigma = p[Z(K + 1)];
  f.nu = f.student ? p[Z(K + 2)] : 0.0;
  f.logL = -f.F;
  return true;
}

// The results box: the header, then the disturbance lines above its closing rule.
void PrintNonnormalBox(const NonnormalFit& f) {
  const bool student = f.student;
  const double sigma = f.sigma;
  const double nu = f.nu;
  const int np = f.np;
  EngineName lhs;
  GetVariableName(f.yv, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("MLE Regression with Nonnormal Errors");
  PrintModelResultsHeader(f.nfree, 1, f.logL0, f.logL, lhs);
  OutputPageBufferRecord& pb = OutputPageBuffer;
  const std::string kept = pb.count >= 1 ? pb.line[At(pb.count)] : std::string();
  if (pb.count >= 1) --pb.count;
  PutBoxLine("---------------------------------------");
  PutBoxLine(student ? "Student T distributed disturbances"
                     : "Logistically distributed disturbances");
  const double sd = student ? sigma * std::sqrt(nu / (nu - 1.0)) : sigma * kPi / std::sqrt(3.0);
  PutBoxLine(recio::FormatLine("('Standard Deviation of epsilon =',F8.5)", {sd}));
  if (student) {
    PutBoxLine("Restricted logL is for normal  distrib.");
    PutBoxLine("Degrees of freedom parameter for T dist");
    PutBoxLine(recio::FormatLine("('Estimate:',F9.5,' with s.e (',F9.5,')')",
                                 {2.0 * nu, 2.0 * std::sqrt(std::max(0.0, f.v(np, np)))}));
  }
  PutPageLine(kept);
}

// The coefficient table (b and sigma; nu stays out of the posted covariance), the set-up for
// partial effects, and the stored results: B and VARB of the slopes, all the parameters as
// SIGMA, the result scalars and DF.
void PublishNonnormalResults(const NonnormalFit& f) {
  const int K = f.K;
  const int np = f.np;
  const bool student = f.student;
  const std::vector<double>& p = f.p;
  const std::vector<int>& list = f.list;
  const double sigma = f.sigma;
  const double nu = f.nu;
  const double n = f.n;
  const double s_y = f.s_y;
  const double logL = f.logL;
  auto v = [&](int i, int j) { return f.v(i, j); };
  int err = 0;
  // The coefficient table: b and sigma (nu stays out of the posted covariance).
  const int nk = K + 1;
  std::vector<int> codes(Z(np) + 2, 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = list[Z(k)];
  codes[Z(K + 1)] = kSigmaLabelSlot;
  if (student) codes[Z(K + 2)] = kNuLabelSlot;
  EstimationResult r;
  r.b.assign(p.begin(), p.begin() + nk + 1);
  r.V.assign(Z(nk) * Z(nk) + 1, 0.0);
  const Mat1<double> rv(r.V, nk, nk);
  for (int i = 1; i <= nk; ++i)
    for (int j = 1; j <= nk; ++j) rv(i, j) = v(i, j);
  r.codes.assign(codes.begin(), codes.begin() + nk + 1);
  r.aux.assign(Z(nk) + 2, 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = f.means[Z(k)];
  r.label_slots = {{kSigmaLabelSlot, "Sigma(v)"}, {kNuLabelSlot, "DegrFrdm"}};

  // The set-up for partial effects: the linear function of the K slopes.
  std::vector<double> VK(Z(K) * Z(K) + 1, 0.0), bK(Z(K) + 2, 0.0);
  const Mat1<double> vk(VK, K, K);
  for (int i = 1; i <= K; ++i) {
    bK[Z(i)] = p[Z(i)];
    for (int j = 1; j <= K; ++j) vk(i, j) = v(i, j);
  }
  bK[Z(K + 1)] = sigma;
  r.partials.type = kPartialsLinearFunction;
  r.partials.b = bK;
  r.partials.V = VK;
  r.partials.list = list;
  r.partials.m1 = K;
  r.partials.m2 = K;

  // The stored results: B and VARB of the slopes, all the parameters as SIGMA.
  const double ss = f.d.sum_of_squares;
  for (int slot = kScalarSsqrd; slot <= kScalarFStat; ++slot)
    if (slot != kScalarExitcode) r.scalars.push_back({slot, 0.0, ""});
  r.scalars.push_back({kScalarTheta, 0.0, "THETA"});
  r.scalars.push_back({kScalarSsqrd, sigma * sigma, ""});
  r.scalars.push_back({kScalarS, sigma, ""});
  r.scalars.push_back({kScalarSumsqdev, ss, ""});
  r.scalars.push_back({kScalarRsqrd, s_y > 0.0 ? 1.0 - ss / ((n - 1.0) * s_y * s_y) : 0.0, ""});
  r.scalars.push_back({kScalarDegfrdm, n - K, ""});
  r.scalars.push_back({kScalarSy, s_y, ""});
  r.scalars.push_back({kScalarYbar, f.ybar, ""});
  r.scalars.push_back({kScalarKreg, static_cast<double>(K), ""});
  r.scalars.push_back({kScalarNreg, n, ""});
  r.scalars.push_back({kScalarLogl, logL, ""});
  r.table_entry.label = student ? "T-Regr" : "LogisRgr";
  r.table_entry.statistics = {{"Log-L", logL}, {"Sigma", sigma}};
  r.table_entry.b = p;
  r.table_entry.V = r.V;
  r.table_entry.codes = codes;
  r.stored.b = bK;
  r.stored.V = VK;
  r.stored.third.assign(p.begin(), p.begin() + np + 1);
  r.stored.k = K;
  r.labels.names.assign(Z(K) + 1, EngineName());
  r.labels.list = list;
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  // EXITCODE was set before the table.
  r.exit_code.reset();
  PublishEstimates(r, [&] {
    if (student) SetScalarByName(EngineName("DF"), 2.0 * nu, err);
  });
}

// The negative log likelihood F, its gradient g and (H not null) its packed Hessian H over the
// full parameters p (base pointers: p[1] the first); 0 or the error code.
int SumNonnormalRegressionTerms(NonnormalRegressionSetup& setup, const double* p, double& F,
                                double* g, double* H) {
  NonnormalRegressionSetup* d = &setup;
  const int K = d->K;
  const bool hessian = H != nullptr;
  const double sigma = p[K + 1];
  const double nu = d->type == kStudentDisturbances ? p[K + 2] : kLogisticNu;
  if (!(sigma > 0.0) || !(nu > kSmallestNu)) return 141;
  if (hessian) d->sum_of_squares = 0.0;
  DisturbanceDensityTerms t;
  const int is = K + 1, in = K + 2;
  std::vector<double> row(Z(K) + 1, 0.0);
  const double* x = row.data();  // x[1] the first regressor
  for (int i = 0; i < d->N; ++i) {
    std::copy_n(d->x.data() + static_cast<std::ptrdiff_t>(i) * K, K, row.begin() + 1);
    const double w = d->w[Z(i)];
    const double y = d->y[Z(i)];
    if (d->type == kStudentDisturbances)
      ComputeFrontierSeriesTerm(y, x, p, K, sigma, nu, t);
    else
      ComputeFrontierDensityTerm(y, x, p, K, sigma, t);
    F -= w * t.log_f;
    for (int k = 1; k <= K; ++k) g[k] -= w * t.d_mean * x[k];
    g[is] -= w * t.d_sigma;
    if (d->type == kStudentDisturbances) g[in] -= w * t.d_nu;
    if (!hessian) continue;
    if (d->logl_variable > 0) StoreDataCell(d->row[Z(i)], d->logl_variable, t.log_f);
    double e = y;
    for (int k = 1; k <= K; ++k) e -= p[k] * x[k];
    d->sum_of_squares += e * e;
    for (int r = 1; r <= K; ++r) {
      for (int c = 1; c <= r; ++c) H[PackedIndex(r, c)] -= w * t.mean_mean * x[r] * x[c];
      H[PackedIndex(is, r)] -= w * t.sigma_mean * x[r];
      if (d->type == kStudentDisturbances) H[PackedIndex(in, r)] -= w * t.nu_mean * x[r];
    }
    H[PackedIndex(is, is)] -= w * t.sigma_sigma;
    if (d->type == kStudentDisturbances) {
      H[PackedIndex(in, is)] -= w * t.nu_sigma;
      H[PackedIndex(in, in)] -= w * t.nu_nu;
    }
  }
  return std::isfinite(F) ? 0 : 137;
}

}  // namespace

void EvaluateNonnormalRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                          CriterionOutput& out, NonnormalRegressionSetup& setup) {
  out.err = 0;
  out.F = 0.0;
  NonnormalRegressionSetup* d = &setup;
  if (d->N == 0) {
    out.err = 137;
    return;
  }
  EvaluateOverFreeParameters(request, RestrictionsOrNone(d->restrictions), b, out, d->P(),
                             [d](const double* p, double& F, double* g, double* H) {
                               return SumNonnormalRegressionTerms(*d, p, F, g, H);
                             });
}

void EstimateNonnormalErrorRegression(int type) {
  SetExitCode(ExitCode::kSettingUp);
  NonnormalFit f;
  f.type = type;
  f.student = type == kStudentDisturbances;
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return;
  }
  f.K = ModelVariableList.rhs_count;
  f.np = f.K + 1 + type;
  int status = 0;
  CheckWorkspace(f.np, kParameterLimit, status);
  if (status != 0) return;
  int err = 0;
  if (f.K < 1) {
    ReportError(130, err);
    return;
  }
  if (!LoadNonnormalSample(f) || !SetNonnormalStartValues(f) || !FitNonnormalRegression(f)) return;
  PrintNonnormalBox(f);
  PublishNonnormalResults(f);
}

}  // namespace tbk
