// The one-way random-effects model of the panel regression by maximum likelihood (;Random;MLE,
// see panel_run.h): the negative log-likelihood of code 34 over (b, 1/s2e, s2u/s2e), started
// at the FGLS estimates (or ;Start=), minimised by Newton's method with the exact Hessian over
// the parameters that ;Rst= and ;Cml: leave free.
//   per group (T rows, residuals e = y - b'x): D = 1 + T rho, q = rho / D,
//   ln L(i) = -0.5 [ln D + theta1 (S2 - q S1^2) + T (ln 2 pi - ln theta1)]
// With ;HF1=z and ;HF2=w the group's variances are s2e exp(2 g'z) and s2u exp(2 d'w) (z and w
// from the group's last usable row): theta1 and rho become theta1 / h1^2 and rho (h2/h1)^2 in
// the group's term, and the Hessian is the sum of the outer products of the group gradients.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr double kHalfLogTwoPi = 0.9189385332046727;
constexpr int kNonpositiveError = 141;
constexpr int kNoGroupError = 140;
constexpr int kPrecisionLabelSlot = 998;
constexpr int kRatioLabelSlot = 999;
constexpr int kIterationLimit = 500;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
// Headings of the coefficient table's parameter blocks.
constexpr int kVarianceBlock = 1;
constexpr int kUniqueBlock = 2;
constexpr int kCommonBlock = 4;

}  // namespace

void ComputeRandomEffectsRegressionCriterion(const CriterionRequest& request, Vec1<const double> b,
                                             CriterionOutput& out, PanelRun& run) {
  double& F = out.F;
  int& err = out.err;
  double* g = out.g.base();
  double* H = out.H.base();
  const int n = b.size();
  const PackedSym<double> h(H, n);
  const int K = run.K;
  const int P = K + 1;  // the coefficients, the constant last
  const int H1 = static_cast<int>(run.hf1.size()), H2 = static_cast<int>(run.hf2.size());
  const int HZ = H1 + H2;
  const bool het = HZ > 0;
  const bool hessian = request.curvature;
  F = 0.0;
  for (int i = 1; i <= n; ++i) g[i] = 0.0;
  if (hessian)
    for (int i = 1; i <= PackedIndex(n, n); ++i) H[i] = 0.0;
  err = kNonpositiveError;
  const double theta1 = b[P + 1], rho = b[P + 2];
  if (theta1 <= 0.0 || rho <= 0.0) return;
  // The group sums: S1, S2, T, sum e x, sum x (the constant's x is 1), and the group's last
  // usable row.
  const int N = run.N;
  std::vector<double> s1(Z(N), 0.0), s2(Z(N), 0.0), t(Z(N), 0.0);
  std::vector<double> ex(Z(N) * Z(P), 0.0), sx(Z(N) * Z(P), 0.0);
  std::vector<std::size_t> last(Z(N), 0);
  std::vector<double> x(Z(P));
  for (std::size_t r = 0; r < run.yv.size(); ++r) {
    if (het && run.hf_usable[r] == 0) continue;
    const int gi = run.group[r];
    last[Z(gi)] = r;
    for (int k = 0; k < K; ++k) x[Z(k)] = run.x[r * Z(K) + Z(k)];
    x[Z(K)] = 1.0;
    double e = run.yv[r];
    for (int k = 0; k < P; ++k) e -= b[k + 1] * x[Z(k)];
    s1[Z(gi)] += e;
    s2[Z(gi)] += e * e;
    t[Z(gi)] += 1.0;
    for (int k = 0; k < P; ++k) {
      ex[Z(gi) * Z(P) + Z(k)] += e * x[Z(k)];
      sx[Z(gi) * Z(P) + Z(k)] += x[Z(k)];
    }
    if (hessian && !het)
      for (int i = 0; i < P; ++i)
        for (int j = 0; j <= i; ++j) h(i + 1, j + 1) += theta1 * x[Z(i)] * x[Z(j)];
  }
  int used = 0;
  std::vector<double> gg(Z(n) + 1, 0.0);  // the group's gradient of ln L
  for (int gi = 0; gi < N; ++gi) {
    const double T = t[Z(gi)];
    if (T < 1.0 || !run.Counts(gi)) continue;
    ++used;
    // The group's variances: s2e h1^2 and s2u h2^2.
    double h1 = 1.0, h2 = 1.0;
    const double* zw = het ? run.hz.data() + last[Z(gi)] * Z(HZ) : nullptr;
    if (het) {
      double a1 = 0.0, a2 = 0.0;
      for (int j = 0; j < H1; ++j) a1 += b[P + 3 + j] * zw[j];
      for (int j = 0; j < H2; ++j) a2 += b[P + 3 + H1 + j] * zw[H1 + j];
      h1 = std::exp(a1);
      h2 = std::exp(a2);
    }
    const double th = theta1 / (h1 * h1), rh = rho * (h2 / h1) * (h2 / h1);
    const double S1 = s1[Z(gi)], S2 = s2[Z(gi)];
    const double D = 1.0 + T * rh, q = rh / D;
    const double* sex = ex.data() + Z(gi) * Z(P);
    const double* sumx = sx.data() + Z(gi) * Z(P);
    F += 0.5 * (std::log(D) + th * (S2 - q * S1 * S1) + T * (2.0 * kHalfLogTwoPi - std::log(th)));
    for (int k = 0; k < P; ++k) gg[Z(k) + 1] = th * (sex[k] - q * S1 * sumx[k]);
    const double a = -0.5 * (S2 - T / th - q * S1 * S1);        // d ln L / d theta1 of the group
    const double c = 0.5 * (th * (S1 / D) * (S1 / D) - T / D);  // d ln L / d rho of the group
    gg[Z(P) + 1] = a / (h1 * h1);
    gg[Z(P) + 2] = c * (h2 / h1) * (h2 / h1);
    for (int j = 0; j < H1; ++j) gg[Z(P + 3 + j)] = -2.0 * (th * a + rh * c) * zw[j];
    for (int j = 0; j < H2; ++j) gg[Z(P + 3 + H1 + j)] = 2.0 * rh * c * zw[H1 + j];
    for (int i = 1; i <= n; ++i) g[i] -= gg[Z(i)];
    if (run.ml_scores) {
      const PackedSym<double> outer(run.ml_outer, n);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) outer(i, j) += gg[Z(i)] * gg[Z(j)];
    }
    if (!hessian) continue;
    if (het) {
      // The sum of the outer products of the group gradients.
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j) h(i, j) += gg[Z(i)] * gg[Z(j)];
      continue;
    }
    for (int i = 0; i < P; ++i) {
      for (int j = 0; j <= i; ++j) h(i + 1, j + 1) -= q * theta1 * sumx[i] * sumx[j];
      h(P + 1, i + 1) += q * S1 * sumx[i] - sex[i];
      h(P + 2, i + 1) += theta1 * S1 * sumx[i] / (D * D);
    }
    h(P + 1, P + 1) += 0.5 * T / (theta1 * theta1);
    h(P + 2, P + 1) -= 0.5 * (S1 / D) * (S1 / D);
    h(P + 2, P + 2) += theta1 * T * S1 * S1 / (D * D * D) - 0.5 * (T / D) * (T / D);
  }
  run.ml_groups = used;
  if (used < 1) {
    err = kNoGroupError;
    return;
  }
  err = 0;
}

bool ReadRandomEffectsHeteroscedasticity(PanelRun& run) {
  run.hf1.clear();
  run.hf2.clear();
  run.hz.clear();
  run.hf_usable.clear();
  for (const char* key : {"HF1", "HF2"}) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    if (pos == 0 || CommandBuffer[pos + 3] != '=') continue;
    DynamicTable<int> parsed(kVariableListLimit + 60, 0);
    int count = 0, e = -1;
    ParseVariableList(pos + 4, end - pos - 4, VariableNameTable.base(), kVariableNameSlots, count,
                      parsed, e);
    if (e != 0 || count < 1) {
      int err = 0;
      ReportError(41, err);
      return false;
    }
    std::vector<int>& list = key[2] == '1' ? run.hf1 : run.hf2;
    for (int i = 1; i <= count; ++i) list.push_back(parsed[Z(i)]);
  }
  const std::size_t HZ = run.hf1.size() + run.hf2.size();
  if (HZ == 0) return true;
  // The kept observations are the complete ones in sample order.
  std::vector<int> vars(run.hf1);
  vars.insert(vars.end(), run.hf2.begin(), run.hf2.end());
  run.hz.reserve(run.yv.size() * HZ);
  WalkSample(run.nobs, [&](int) {
    const double* X = CurrentObservation.base();
    int flag = 0;
    ObservationHasMissing(X, run.y, run.list.data(), run.K, flag);
    if (flag != 0) return;
    bool usable = true;
    for (int v : vars) {
      const double z = X[Z(v)];
      usable = usable && !IsMissingValue(z);
      run.hz.push_back(z);
    }
    run.hf_usable.push_back(usable ? 1 : 0);
  });
  return true;
}

bool FitRandomEffectsByMaximumLikelihood(PanelRun& run) {
  const int K = run.K;
  const int P = K + 1;
  const int H1 = static_cast<int>(run.hf1.size()), H2 = static_cast<int>(run.hf2.size());
  const int n = P + 2 + H1 + H2;  // the heteroscedasticity coefficients start at 0
  const std::size_t square = Z(n + 2) * Z(n + 2);
  std::vector<double> b(square + 1, 0.0), g(b.size() + 3);
  for (int i = 1; i <= P; ++i) b[Z(i)] = run.re_b[Z(i)];
  b[Z(P) + 1] = 1.0 / run.re_ve;
  b[Z(P) + 2] = run.re_vu / run.re_ve;
  // ;Start= replaces these start values and ;Rst=/;Cml: restrict the parameters, all in the
  // order of the table; the search then runs over the free ones.
  FreeParameterSearch search;
  search.code = kRandomEffectsCriterionCode;
  search.data = run;
  search.n = n;
  if (!SetUpFreeParameters(search, b.data())) return false;
  double F = 0.0;
  int status = 0;
  {
    // Newton's method on the exact Hessian; with heteroscedasticity the Hessian is the sum of
    // outer products of the group gradients, whose steps need the line search of BHHH.
    // ;Alg= and ;Maxit= of the command choose otherwise.
    const RestoreOnExit method(OptimizerSettings.method,
                               ChosenOptimizerMethod(H1 + H2 > 0 ? kMethodBhhh : kMethodNewton));
    const int given = OptimizerSettings.iteration_limit_override;
    const RestoreOnExit limit(OptimizerSettings.iteration_limit,
                              given >= 0 ? given : kIterationLimit);
    RunFreeParameterSearch(search, b.data(), F, status);
  }
  if (status != 0) {
    WriteOutputLine("Could not compute RE/MLE - Error in DFP");
    return false;
  }
  std::vector<double> H(square + 1, 0.0);
  int err = 0;
  {
    // ;Robust: the group gradients' outer products as well.
    const bool robust = run.random_robust != 0;
    if (robust) run.ml_outer.assign(Z(PackedIndex(n, n)) + 1, 0.0);
    const RestoreOnExit scores(run.ml_scores, robust);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H)};
    EvaluateModelCriterion(kRandomEffectsCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), n), out, run);
    F = out.F;
    err = out.err;
  }
  if (err != 0) {
    WriteOutputLine("Could not compute RE/MLE - Error in FCTGR");
    return false;
  }
  // The covariance, n x n by rows (inverted over the free parameters: a fixed parameter has
  // no variance).
  int failed = 0;
  InvertOverFreeParameters(search, H.data(), 1, 0, failed);
  if (failed != 0) {
    WriteOutputLine("Could not compute VC for RE/MLE");
    return false;
  }
  // With no iterations the header shows the LM statistic of the start values: it is this
  // model's, not the pooled regression's test kept under the same name.
  if (OptimizerSettings.iteration_limit == 0) StoreLmStatistic(g.data(), H.data(), n);
  if (run.random_robust != 0) {
    // Cluster-robust: V M V with M the sum over the groups of the outer products of their
    // gradients.
    std::vector<double> M(run.ml_outer);
    M.resize(Z(n) * Z(n) + 1, 0.0);  // room for the square
    UnpackSymmetricMatrix(M.data(), n);
    std::vector<double> VM(Z(n) * Z(n) + 1, 0.0), R(Z(n) * Z(n) + 1, 0.0);
    const auto at = [n](int i, int j) { return Z(i - 1) * Z(n) + Z(j); };
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += H[at(i, k)] * M[at(k, j)];
        VM[at(i, j)] = s;
      }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) {
        double s = 0.0;
        for (int k = 1; k <= n; ++k) s += VM[at(i, k)] * H[at(k, j)];
        R[at(i, j)] = s;
      }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) H[at(i, j)] = 0.5 * (R[at(i, j)] + R[at(j, i)]);
  }

  // Results.
  const double nreg = run.nreg;
  const double logl = -F;
  const double logl0 = -0.5 * nreg * (std::log(run.pooled_ee / nreg) + kLogTwoPiPlusOne);
  const double s2e = 1.0 / b[Z(P) + 1];
  const double s2u = s2e * b[Z(P) + 2];
  EngineName yname;
  GetVariableName(run.y, yname);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Random Effects Linear Regression Model");
  OutputPageBuffer.count = 1;
  PrintModelResultsHeader(n, 1, logl0, logl, yname);
  OutputPageBufferRecord& page = OutputPageBuffer;
  const std::string bottom = page.count >= 1 ? page.line[Z(page.count)] : std::string();
  if (page.count >= 1) --page.count;
  auto row = [](const std::string& text) { PutPageLine("| " + text); };
  row(recio::FormatLine("(A26,F13.6)", {"Variance of e(i,t) = s2e =", s2e}));
  row(recio::FormatLine("(A26,F13.6)", {"Variance of u(i  ) = s2u =", s2u}));
  row(recio::FormatLine("(A26,F13.6)", {"Corr[v(i,t),v(i,s)]= rts =", s2u / (s2u + s2e)}));
  const double total = run.syy / nreg;
  if (total > 0.0) {
    row("Variance Decomposition Using  Estimates");
    row("  Total  Regression    e(i,t)      u(i)");
    row(recio::FormatLine("('1.00000',F12.5,2F10.5)",
                          {(total - s2e - s2u) / total, s2e / total, s2u / total}));
  }
  PutPageLine("| LR test is vs. null of no random effect |");
  PutPageLine(
      recio::FormatLine("('| Panel contained',I8,' nonempty groups     |')", {run.ml_groups}));
  const char* const model_line = "('| Exponential heteroscedasticity model for ',A3,'|')";
  if (H2 > 0) PutPageLine(recio::FormatLine(model_line, {"ui "}));
  if (H1 > 0) PutPageLine(recio::FormatLine(model_line, {"eit"}));
  if (run.random_robust != 0) PutPageLine("| Robust covariance: clusters are groups  |");
  PutPageLine(bottom);

  // The coefficient table: b, 1/s2e and s2u/s2e, then the heteroscedasticity coefficients,
  // each block under its heading.
  std::vector<int> codes(Z(n) + 2, 0);
  for (int i = 1; i <= P; ++i) codes[Z(i)] = run.list[Z(i)];
  codes[Z(P) + 1] = kPrecisionLabelSlot;
  codes[Z(P) + 2] = kRatioLabelSlot;
  for (int j = 0; j < H1; ++j) codes[Z(P + 3 + j)] = run.hf1[Z(j)];
  for (int j = 0; j < H2; ++j) codes[Z(P + 3 + H1 + j)] = run.hf2[Z(j)];
  EstimationResult r;
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V.assign(H.begin(), H.begin() + Z(n) * Z(n) + 1);
  r.form = CovarianceForm::kUnclustered;
  r.codes = codes;
  r.label_slots = {{kPrecisionLabelSlot, "1/s2e"}, {kRatioLabelSlot, "s2u/s2e"}};
  r.blocks = {{P + 1, kVarianceBlock, "Reparameterized Variance Components for ML Search"}};
  if (H1 > 0) r.blocks.push_back({P + 3, kUniqueBlock, "Heteroscedasticity in unique term e(i,t)"});
  if (H2 > 0)
    r.blocks.push_back({P + 3 + H1, kCommonBlock, "Heteroscedasticity in common term u(t)"});
  r.aux.assign(Z(n) + 2, 0.0);
  for (int k = 1; k <= K; ++k) r.aux[Z(k)] = run.mean[Z(k)];
  r.aux[Z(P)] = 1.0;
  r.partials.type = kPartialsLinearFunction;
  r.partials.b.assign(b.begin(), b.begin() + n + 2);
  r.partials.V = H;
  r.partials.list = codes;
  r.partials.m1 = P;
  r.partials.m2 = n;
  // B is the table's (the full-sample estimates after bootstrap replications), VARB the
  // inverse Hessian.
  r.stored.V = H;
  r.scalars = {{kScalarLmda, s2e, "SSQRDE"}, {kScalarTheta, s2u, ""}};
  r.labels.names.assign(Z(n) + 1, EngineName());
  for (int i = 1; i <= n; ++i) GetVariableName(codes[Z(i)], r.labels.names[Z(i)]);
  r.labels.prefix1 = "b";
  r.table_entry.label = "RndmFcts";
  r.table_entry.statistics = {
      {"S.D.[e]", std::sqrt(s2e)}, {"S.D.[u]", std::sqrt(std::max(s2u, 0.0))}, {"S.D.[w]", 0.0}};
  const bool published = PublishEstimates(r);
  // The log likelihood and the components are kept in a quiet imputation pass as well.
  SetResultScalar(kScalarLogl, logl);
  int serr = 0;
  SetScalarByName(EngineName("S2E"), s2e, serr);
  SetScalarByName(EngineName("S2U"), s2u, serr);
  if (!published) return true;
  StoreRandomEffectsPredictions(run, r.b.data(), H.data(), n, s2u + s2e);
  SetScalarByName(EngineName("NGROUP"), run.groups_with_data, serr);
  return true;
}

}  // namespace tbk
