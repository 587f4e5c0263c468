// FRONTIER's panel stage (see frontier_panel.h).
#include "fsrc/limited/frontier_panel.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_polish.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/frontier_table.h"
#include "fsrc/limited/frontier_variables.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/limited/time_varying_frontier_fit.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/kodde_palm.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Carries a pooled frontier fit on to a frontier for grouped rows. EstimateFrontierPanelStage
// drives it: LoadPanel copies the sample into row arrays, PanelStartValues turns the pooled
// estimates into this stage's parameters, FitPanelStage searches from them, Reported converts the
// result for display, and the box, table, scalars and row results follow. The parameter vector b
// is 1-based with slot 0 unused, and it stays in the criterion's own parameters throughout; the
// converted copy serves the table. The panel data also carries scratch from the criterion
// evaluations (group_logl, skipped), so the reporting steps must come after the fit. A reported
// failure ends the stage with false.
constexpr int kPanelSumError = 352;

// The sample's rows grouped by the panel set-up: 352 when the groups do not end exactly at
// the sample's end.
bool LoadPanel(const FrontierPooledFit& f, FrontierPanelData& d) {
  const ModelVariableListRecord& M = ModelVariableList;
  const FrontierPanelLists& l = f.lists;
  d.S = f.S;
  d.form = f.form;
  d.K = static_cast<int>(f.reg.size());
  d.R = static_cast<int>(l.mean.size());
  d.U = static_cast<int>(l.hfu.size());
  d.V = static_cast<int>(l.hfv.size());
  d.Zc = static_cast<int>(l.zlist.size());
  d.split = l.split;
  d.draws = f.draws;
  d.generator = f.generator;
  const int word = PanelSetup.period_word;
  const int wv = M.weight_variable;
  // A missing value in one of these variables makes the row unusable. The weight and group-size
  // variables join slots below but not this list, so a gap in them does not by itself drop a row.
  std::vector<int> model{f.y};
  for (const std::vector<int>* v : {&f.reg, &l.mean, &l.hfu, &l.hfv, &l.zlist})
    model.insert(model.end(), v->begin(), v->end());
  std::vector<int> slots = model;
  if (wv > 1) slots.push_back(wv);
  // A negative period word is the negated number of the variable that holds the group size, so
  // that variable has to be fetched with the others.
  if (word < 0) slots.push_back(-word);
  int left = 0;
  bool bad = false;
  // The rows SKIP's deletion took out keep their places in their groups, unusable.
  const std::vector<int>& gone = f.listwise_deleted_rows;
  std::size_t next_gone = 0;
  // Indexed by variable number like the walker's X, so that visit can read a deleted row and a
  // sample row in the same way. Variable 1 is the constant: it is never fetched but set to 1.0.
  std::vector<double> cells(Z(kObservationSlots) + 1, GetMissingValueCode());
  // A deleted row's values of the slots.
  auto Cells = [&](int row) {
    for (int v : slots)
      if (v > 1) cells[Z(v)] = FetchDataCell(row, v - 1);
    cells[1] = 1.0;
    return static_cast<const double*>(cells.data());
  };
  // Appends one row to the arrays and opens a new group when the previous one is used up. The
  // per-row blocks are pushed in list order, so regressor k of row i lies at i*K + k. Returns
  // false when no group size can be had, which stops the walk.
  auto visit = [&](int row, const double* X, bool deleted) {
    if (left == 0) {
      left = FrontierGroupSize(word, X);
      if (left == 0) {
        bad = true;
        return false;
      }
      d.start.push_back(static_cast<int>(d.rows.size()));
      // The weight is taken from the group's first row alone, even if that row is unusable; a
      // missing weight counts as 1 before scaling.
      d.weight.push_back((wv > 1 && !IsMissingValue(X[wv]) ? X[wv] : 1.0) * M.weight_scale);
    }
    bool usable = !deleted;
    for (int v : model) usable = usable && !IsMissingValue(X[v]);
    d.usable.push_back(usable ? 1 : 0);
    d.deleted.push_back(deleted ? 1 : 0);
    d.rows.push_back(row);
    d.y.push_back(X[f.y]);
    for (int v : f.reg) d.x.push_back(X[v]);
    for (int v : l.mean) d.z.push_back(X[v]);
    for (int v : l.hfu) d.hu.push_back(X[v]);
    for (int v : l.hfv) d.hv.push_back(X[v]);
    for (int v : l.zlist) d.zt.push_back(X[v]);
    // Unusable and deleted rows use up a place too, so a gap does not shift later rows into the
    // wrong group or period.
    --left;
    return true;
  };
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int, int row, const double* X) {
    // Merges the deleted rows back in by row number, which relies on gone being in ascending
    // order. With sample rows 1, 2, 4 and deleted rows 3 and 5, the order of visits is 1, 2, 3, 4,
    // and then 5 from the loop after the walk.
    while (next_gone < gone.size() && gone[next_gone] < row) {
      const int deleted = gone[next_gone++];
      if (!visit(deleted, Cells(deleted), true)) return false;
    }
    return visit(row, X, false);
  });
  while (!bad && next_gone < gone.size()) {
    const int deleted = gone[next_gone++];
    visit(deleted, Cells(deleted), true);
  }
  // A count left over means that the last group was cut short: ten rows in groups of four end with
  // left at 2.
  if (bad || left != 0 || d.start.empty()) {
    int err = 0;
    SetExitCode(ExitCode::kSettingUp);
    ReportError(kPanelSumError, err);
    return false;
  }
  // The closing entry lets group g be read as rows start[g] up to but not including start[g + 1],
  // the last group included.
  d.start.push_back(static_cast<int>(d.rows.size()));
  return true;
}

// The split form's ;Start= values: n of them (error 32 otherwise), lambda and sigma at the
// places of gamma = lambda^2/(1 + lambda^2) and sigma^2. false after a reported error.
bool SplitFormStart(const FrontierPanelData& d, int position, Vec& b) {
  const int n = d.Parameters(), at = d.K + d.R + 1;
  DynamicTable<double> values(At(n + 2));
  int count = 0, status = -7;
  ParseValueSpec(position, values, count, status);
  if (status != 0 || count != n) {
    int err = 0;
    ReportError(32, err);
    return false;
  }
  for (int j = 1; j <= n; ++j) b[Z(j)] = values[At(j)];
  // Lambda 2 becomes gamma 4/5 = 0.8, and a sigma of 3 becomes 9 on the next line but one. Both
  // are overwritten in place, so b holds the criterion's parameters on return.
  const double c = b[Z(at)];
  b[Z(at)] = c * c / (1.0 + c * c);
  b[Z(at) + 1] *= b[Z(at) + 1];
  return true;
}

// The panel stage's start values from the pooled fit.
Vec PanelStartValues(const FrontierPooledFit& f, const FrontierPanelData& d) {
  // Entries not set below stay at 0, which leaves heteroscedasticity coefficients without effect
  // at the start, since they enter through exp().
  const int K = d.K, R = d.R;
  Vec b(Z(d.Parameters()) + 1, 0.0);
  for (int k = 1; k <= K; ++k) b[Z(k)] = f.b[Z(k)];
  const int P = f.pooled_mean_count;
  if (d.form == kPanelRayleigh) {
    // Copies the whole vector unchanged, so the pooled Rayleigh estimates must already have the
    // panel layout and at least as many parameters.
    std::copy(f.b.begin() + 1, f.b.begin() + 1 + d.Parameters(), b.begin() + 1);
    return b;
  }
  if (d.form == kPanelExponential || d.form == kPanelGamma) {
    // theta, sigma(v) and for the gamma form P between them; the het coefficients start at 0.
    for (int j = 1; j <= (d.form == kPanelGamma ? 3 : 2); ++j) b[Z(K + j)] = f.b[Z(K + j)];
    return b;
  }
  // The pooled fit gives lambda = su/sv and sigma^2 = su^2 + sv^2, from which both variances
  // follow. With lambda 2 and sigma 1, su2 is 4/5 = 0.8 and sv2 is 0.2. With pooled mean
  // parameters, the entry after lambda is 1/sigma instead of sigma.
  const double lambda = f.b[Z(K + P) + 1];
  const double sigma = P > 0 ? 1.0 / f.b[Z(K + P) + 2] : f.b[Z(K) + 2];
  const double su2 = lambda * sigma * lambda * sigma / (1.0 + lambda * lambda);
  const double sv2 = sigma * sigma - su2;
  if (d.form == kPanelBatteseCoelli) {
    b[Z(K + R) + 1] = lambda * lambda / (1.0 + lambda * lambda);
    b[Z(K + R) + 2] = sigma * sigma;
    // The time coefficients start slightly off zero: 0.01 for the single eta, and 0.0001 for each
    // coefficient when there is a z list. The mean parameters of this form are left at 0.
    for (int j = K + R + 3; j <= d.Parameters(); ++j) b[Z(j)] = d.Zc == 0 ? 0.01 : 0.0001;
    return b;
  }
  // The mean parameters in units of sigma(u): the pooled mean of u is lambda sigma delta'z.
  const double su = std::sqrt(su2);
  // The factor lambda sigma / su equals sqrt(1 + lambda^2), about 2.236 for lambda 2. A single
  // mean parameter, or a pooled list of another length, starts at 0 instead.
  if (P == R && R > 1)
    for (int j = 1; j <= R; ++j) b[Z(K + j)] = f.b[Z(K + j)] * lambda * sigma / su;
  // The first variance parameter is the ratio su2/sv2, which is lambda^2: 0.8/0.2 = 4 in the
  // example above.
  b[Z(K + R) + 1] = su2 / sv2;
  b[Z(K + R) + 2] = su;
  return b;
}

// The fit: the quasi-Newton search, Newton steps on the outer products to finish.
int PanelCode(const FrontierPanelData& d) {
  // The Rayleigh form has a criterion code of its own, while the other forms share one. The
  // search, the free-parameter set-up and the curvature step all take the code from here, so they
  // work on the same criterion.
  return d.form == kPanelRayleigh ? kRayleighFrontierCriterionCode : kFrontierCriterionCode;
}

// Needs s.panel set, since the criterion code is read through it. b and F are overwritten even
// when the search fails, so a caller must go by the return value.
bool FitPanel(FrontierSample& s, Vec& b, int n, double& F) {
  int status = 0;
  SettledSearchScope settled;  // the finishing steps settle how the search ended
  {
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(b, n),
                               .code = PanelCode(*s.panel),
                               .data = s,
                               .settings = {.method = ChosenOptimizerMethod(kMethodBfgs)}});
    outcome.CopyEstimatesTo(b);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return false;
  // The polishing calls the criterion directly through a lambda that holds s by reference. It is
  // reached only after a search with status 0, and its outcome is handed to the settling scope
  // declared above the search.
  settled.Settle(PolishEstimates(
      b, n,
      DirectEvaluation(
          n, [&s](const CriterionRequest& r, Vec1<const double> at,
                  CriterionOutput& out) { EvaluateStochasticFrontierCriterion(r, at, out, s); }),
      true));
  return true;
}

// The fit under ;Start=, ;Rst= and ;Cml: (SetUpFreeParameters done, b(1..nfree) the free start
// values): the search over the free parameters, then b := all n estimates and V their covariance
// (n x n by rows; none for a fixed parameter). false after a reported failure.
bool FitRestrictedPanel(FreeParameterSearch& search, Vec& b, int n, double& F, Vec& V) {
  const int m = search.nfree;
  // The arrays are sized for the full parameter set, not for the m free ones: theta goes in with m
  // values and is read back with n, and H has to hold an n x n matrix.
  const std::size_t room = Z(n + 2) * Z(n + 2) + 1;
  Vec theta(room, 0.0);
  for (int i = 1; i <= m; ++i) theta[Z(i)] = b[Z(i)];
  int status = 0;
  SettledSearchScope settled;  // the finishing steps settle how the search ended
  {
    const OptimizerOutcome outcome =
        RunIterativeOptimizer({.start = OptimizerStart(theta, m),
                               .code = kFreeParameterCriterionCode,
                               .data = CriterionData(search),
                               .settings = {.method = ChosenOptimizerMethod(kMethodBfgs)}});
    outcome.CopyEstimatesTo(theta);
    F = outcome.criterion;
    status = outcome.status;
  }
  if (status != 0) return false;
  PolishFreeParameters(search, theta, m, n, true, settled);
  // After the polishing, theta is read as all n parameters, fixed ones included, with the unused
  // slot 0 in front.
  b.assign(theta.begin(), theta.begin() + n + 1);
  // The exit code is set ahead of each step that can fail, so an early return leaves the code for
  // that failure. It becomes kFinished only once the inversion has succeeded.
  SetExitCode(ExitCode::kCriterionNotComputable);
  Vec H(room, 0.0), gp(room, 0.0);
  int err = 0;
  EvaluateReportedParameters(search, {.curvature = true}, b.data(), F, gp.data(), H.data(), err);
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  int singular = 0;
  InvertOverFreeParameters(search, H.data(), 1, 143, singular);
  if (singular != 0) return false;
  SetExitCode(ExitCode::kFinished);
  // Takes n*n entries plus the unused slot 0 and leaves the spare room behind, the same layout as
  // the unrestricted path produces.
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  return true;
}

// The variances here are the base values, before heteroscedasticity terms; the caller averages
// them over groups where the form calls for it. Slot 0 of est is unused, as in b.
struct PanelReport {
  double sv2 = 0.0, su2 = 0.0;
  Vec est, Vest;  // the reported parameters and their covariance (n x n by rows)
};

// The reported parameters by the delta method: the Pitt-Lee forms' (r, sigma(u)) as r and
// sigma(v)^2; the Battese-Coelli (gamma, sigma^2) as lambda and sigma.
PanelReport Reported(const FrontierPanelData& d, const Vec& b, const Vec& V) {
  const int n = d.Parameters(), K = d.K, R = d.R;
  PanelReport r;
  r.est = b;
  Vec J(Z(n) * Z(n) + 1, 0.0);
  const Mat1<double> jac(J, n, n);
  // Starts from the identity, so a parameter that is reported as estimated keeps its variance. The
  // branches below overwrite only the entries of converted parameters.
  for (int i = 1; i <= n; ++i) jac(i, i) = 1.0;
  if (d.form == kPanelRayleigh) {
    // This form estimates the logs of the two standard deviations, so doubling before exp() gives
    // variances: a log of 0 gives a variance of 1.
    r.sv2 = std::exp(2.0 * b[Z(K) + 1]);
    r.su2 = std::exp(2.0 * b[Z(K) + 2]);
  } else if (d.form == kPanelExponential) {
    r.su2 = 1.0 / (b[Z(K) + 1] * b[Z(K) + 1]);
    r.sv2 = b[Z(K) + 2] * b[Z(K) + 2];
  } else if (d.form == kPanelGamma) {
    r.su2 = b[Z(K) + 2] / (b[Z(K) + 1] * b[Z(K) + 1]);  // Var[u] = P / theta^2
    r.sv2 = b[Z(K) + 3] * b[Z(K) + 3];
  } else if (d.form == kPanelBatteseCoelli) {
    const double gamma = b[Z(K + R) + 1], s2 = b[Z(K + R) + 2];
    r.su2 = gamma * s2;
    r.sv2 = (1.0 - gamma) * s2;
    const double lambda = std::sqrt(gamma / (1.0 - gamma)), sigma = std::sqrt(s2);
    r.est[Z(K + R) + 1] = lambda;
    r.est[Z(K + R) + 2] = sigma;
    // The derivative of sqrt(gamma/(1 - gamma)). With gamma 0.8, lambda is 2 and the entry is 1/(4
    // * 0.04) = 6.25. Both converted parameters depend on one estimate each, so this block stays
    // diagonal.
    jac(K + R + 1, K + R + 1) = 1.0 / (2.0 * lambda * (1.0 - gamma) * (1.0 - gamma));
    jac(K + R + 2, K + R + 2) = 1.0 / (2.0 * sigma);
  } else {
    const double ratio = b[Z(K + R) + 1], su = b[Z(K + R) + 2];
    r.su2 = su * su;
    r.sv2 = r.su2 / ratio;
    // sigma(v)^2 takes the place of sigma(u), while the ratio before it stays as estimated. As
    // su^2/r it depends on both, hence two entries in its row: with r 4 and su 2 it is 1, with
    // derivatives -4/16 = -0.25 and 4/4 = 1.
    r.est[Z(K + R) + 2] = r.sv2;
    jac(K + R + 2, K + R + 1) = -r.su2 / (ratio * ratio);
    jac(K + R + 2, K + R + 2) = 2.0 * su / ratio;
  }
  r.Vest.assign(J.size(), 0.0);
  // Forms J V J', the covariance of the reported parameters to first order.
  CarryCovarianceByJacobian(n, J.data(), V.data(), r.Vest.data());
  return r;
}

// The efficiencies by group, the result variables, the listing and LOGL_OBS.
void PanelEfficiencies(const FrontierPooledFit& f, const FrontierPanelData& d, const Vec& b) {
  const int res = FrontierResultVariable(FrontierSubcommandText("RES"));
  const int keep = FrontierResultVariable(FrontierSubcommandText("KEE"));
  const int ineff = FrontierInefficiencyVariable(f.keys);
  const int eff = FrontierEfficiencyVariable(f.keys, f.S);
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const bool list = SubcommandGiven("LIS");
  if (list) WriteFrontierListingHeading();
  const int K = d.K;
  Vec u;
  for (int g = 0; g < d.Groups(); ++g) {
    FrontierPanelGroupInefficiency(d, b.data(), g, u);
    // T counts the usable rows alone, whereas t below counts every place in the group, so the
    // listed period number keeps its gaps.
    int T = 0;
    for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i) T += d.usable[Z(i)];
    for (int i = d.start[Z(g)], t = 1; i < d.start[Z(g + 1)]; ++i, ++t) {
      const int row = d.rows[Z(i)];
      double fit = 0.0;
      // Stricter tests than this one decide usability: a row unusable only through a mean,
      // variance or time variable still has a fit and a residual to list.
      bool have = !IsMissingValue(d.y[Z(i)]);
      for (int k = 0; k < K; ++k) {
        const double x = d.x[Z(i) * Z(K) + Z(k)];
        have = have && !IsMissingValue(x);
        fit += b[Z(k) + 1] * x;
      }
      const double y = d.y[Z(i)];
      const double e = have ? y - fit : GetMissingValueCode();
      // A deleted row has used up its period number by now, but nothing is stored or listed for
      // it.
      if (d.deleted[Z(i)] != 0) continue;
      if (d.usable[Z(i)] == 0) {
        if (eff > 1) SetDataCellMissing(row, eff - 1);
        if (list) {
          const std::string line =
              ReportLine("(I6,I4,I9,F12.4,F13.4,3F9.4)",
                         {g + 1, t, row, y, have ? fit : GetMissingValueCode(), e, 0.0, 0.0});
          // The first 53 columns (6 + 4 + 9 + 12 + 13 + 9) end just after the residual, so the two
          // placeholder zeros are cut off and the remark takes their place.
          WriteOutputLine(ReportLine("(A53,2X,'--- Not selected')", {line.substr(0, 53)}));
        }
        continue;
      }
      const double ui = u[Z(t - 1)];
      const double te = StoreFrontierRow(row, {res, keep, ineff, eff}, e, fit, ui);
      // The likelihood belongs to the group, so each usable row gets an equal share and the shares
      // add up to the group's value. The values are those left by the last evaluation with
      // curvature, so the fit must come first.
      if (logl_obs > 1 && T > 0) StoreDataCell(row, logl_obs - 1, d.group_logl[Z(g)] / T);
      if (list)
        WriteOutputLine(
            ReportLine("(I6,I4,I9,F12.4,F13.4,3F9.4)", {g + 1, t, row, y, fit, e, ui, te}));
    }
  }
}

// The title, variance and panel lines inside the results box.
void PutPanelBox(const FrontierPooledFit& f, const FrontierPanelData& d, int n, double logL,
                 double sv2, double su2) {
  const int U = d.U, Vn = d.V, G = d.Groups();
  ClearPageBuffer();
  const char* title = d.form == kPanelRayleigh      ? "Normal - Rayleigh Stoch. Frontier Model"
                      : d.form == kPanelHalfNormal  ? "Normal-Half Normal Stoch.Frontier Model"
                      : d.form == kPanelTruncated   ? "Normal-TruncatedNormal Stoch. Fr. Model"
                      : d.form == kPanelExponential ? "Normal-Exponential Stoc. Frontier Model"
                      : d.form == kPanelGamma       ? "Normal-Gamma Stochastic Frontier  Model"
                                                    : "Battese Coelli 92 Stoch. Frontier Model";
  OutputPageBuffer.line[1] = OutputLine(title);
  PrintModelResultsHeader(n, 0, 0.0, logL, f.lhs);
  const ResultsBoxLines box_lines;
  PutFrontierVarianceLines(
      sv2, su2, d.form != kPanelExponential && d.form != kPanelGamma && d.form != kPanelRayleigh);
  if (U + Vn > 0) PutBoxLine("Variances averaged over observations");
  PutBoxLine(f.S > 0.0 ? "Stochastic Production Frontier, e = v-u"
                       : "Stochastic Cost Frontier Model, e = v+u");
  if (d.form == kPanelBatteseCoelli) {
    PutBoxLine("Battese-Coelli Models: Time Varying uit");
    PutBoxLine(d.Zc == 0 ? "Time dependent uit=exp[-eta(t-T)]*|U(i)|"
                         : "Time varying uit=exp[eta*z(i,t)]*|U(i)|");
    PutBoxLine("Frontier model estimated with PANEL data.");
  } else {
    PutBoxLine("Stochastic frontier based on panel data");
  }
  // The skipped count is also left by the criterion's evaluation; groups without a usable row do
  // not count as individuals.
  PutBoxLine(ReportLine("('Estimation based on',I8,' individuals')", {G - d.skipped}));
  if (d.skipped > 0)
    PutBoxLine(ReportLine("('Missing Data: Skipped',I8,' individuals.')", {d.skipped}));
  // The tests against no inefficiency: the mean list and the u-variance variables (one more
  // with a panel) add to sigma(u)'s degree of freedom.
  const int hu = U > 0 ? U + 1 : 0;
  const int df = d.R + hu + 1;
  PutBoxLine("-----[ Tests vs. No Inefficiency ]-----");
  PutBoxLine("LR test for inefficiency vs. OLS v only");
  PutBoxLine("Deg. freedom for sigma-squared(u):    1");
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"heteroscedasticity:", hu}));
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"truncation mean:   ", d.R}));
  PutBoxLine(ReportLine("('Deg. freedom for ',A19,I3)", {"inefficiency model:", df}));
  PutBoxLine(ReportLine("('LogL when sigma(u)=0        ',F11.5)", {f.lnL_ls}));
  PutBoxLine(ReportLine("('Chi-sq=2*[LogL(SF)-LogL(LS)] =',F9.3)", {2.0 * (logL - f.lnL_ls)}));
  PutBoxLine(ReportLine("('Kodde-Palm C*: 95%:',F6.3,',  99%:',F7.3)",
                        {KoddePalmCriticalValue(df, 0.05), KoddePalmCriticalValue(df, 0.01)}));
  PutBoxLine("LM test for sigma(u) = 0 based on ols e");
  PutBoxLine(ReportLine(
      "('Chi-sq[1]=(N/6)*[m3/s^3]^2 ',F12.3)",
      {f.s2ml > 0.0 ? f.N * f.m3_ols * f.m3_ols / (6.0 * f.s2ml * f.s2ml * f.s2ml) : 0.0}));
  PutBoxLine("Wald tests based on MLEs shown in table");
  box_lines.Close();
}

// The panel stage's search from b (its start values) under the ;Start=, ;Rst= and ;Cml: set
// aside for it: b := the estimates, F the criterion there, V their covariance (n x n by rows).
// false after a reported failure.
bool FitPanelStage(const FrontierPooledFit& f, const FrontierPanelData& d, FrontierSample& s,
                   Vec& b, double& F, Vec& V) {
  const int n = d.Parameters();
  // ;Start=, ;Rst= and ;Cml:, set aside for the pooled stage, state the panel stage's parameters.
  const FrontierPanelLists& aside = f.lists;
  FreeParameterSearch search;
  if (aside.set_aside_start != 0 || aside.set_aside_rst != 0 || aside.set_aside_cml != 0) {
    ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
    // The positions go back into the shared command switches before SetUpFreeParameters is called,
    // since they were withheld from the pooled stage. If none was given, search stays at its
    // defaults and the unrestricted path runs.
    sw.start_position() = aside.set_aside_start;
    sw.Word(kRstPosition) = aside.set_aside_rst;
    sw.Word(kCmlPosition) = aside.set_aside_cml;
    search.code = PanelCode(d);
    search.data = CriterionData(s);
    search.n = n;
    // Widens b for the set-up call, which may replace the start values; the unrestricted path
    // trims it back to n + 1 entries before its search.
    b.resize(Z(n) + 3, 0.0);
    if (!SetUpFreeParameters(search, b.data())) return false;
  }
  if (!search.restricted) {
    // The start values must be admissible.
    Vec g(Z(n) + 1, 0.0), H(Z(n) + 1, 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), n)};
    // A single evaluation without curvature, made before the search so that bad start values are
    // reported as such and not as a failed search. The restricted path does not pass through this
    // test.
    EvaluateStochasticFrontierCriterion({}, Vec1<const double>(b.data(), n), out, s);
    if (out.err != 0) {
      int err = 0;
      ReportError(out.err == kCriterionNotComputable ? 137 : 141, err);
      return false;
    }
  }
  if (search.restricted) {
    if (!FitRestrictedPanel(search, b, n, F, V)) return false;
  } else {
    b.resize(Z(n) + 1);
    if (!FitPanel(s, b, n, F)) return false;
    // The outer products of the group scores at the estimates.
    Vec g, H;
    if (!InvertedCurvatureAt(PanelCode(d), s, b, n, F, g, H)) return false;
    StoreLmStatistic(g.data(), H.data(), n);
    // H has been inverted by the call above and is the covariance as it stands. The LM statistic
    // takes the same gradient and inverse, and is stored on this path only.
    V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Z(n) * Z(n)) + 1);
  }
  return true;
}

// The last plain time-varying fit, for the random-parameters forms.
TimeVaryingFrontierFitRecord KeptTimeVaryingFit;

}  // namespace

// Returns a reference to the one shared record, so a caller that needs the values past the next
// fit or reset must copy them.
const TimeVaryingFrontierFitRecord& LastTimeVaryingFrontierFit() {
  return KeptTimeVaryingFit;
}

// Puts the record back to its default state, which drops the estimates and variable lists of the
// earlier fit.
void ResetTimeVaryingFrontierFit() {
  KeptTimeVaryingFit = TimeVaryingFrontierFitRecord{};
}

bool EstimateFrontierPanelStage(const FrontierPooledFit& f) {
  SetExitCode(ExitCode::kSettingUp);
  // Cleared before anything can fail, so a time-varying fit that breaks off does not leave an
  // earlier model's estimates to be taken for its own.
  if (f.lists.bc92) ResetTimeVaryingFrontierFit();
  FrontierPanelData d;
  if (!LoadPanel(f, d)) return false;
  FrontierSample s;
  s.S = f.S;
  s.K = d.K;
  // The sample points at the local panel data, so d must outlive each criterion evaluation made
  // through s.
  s.panel = &d;
  const int n = d.Parameters();
  Vec b = PanelStartValues(f, d);
  if (d.split && f.lists.start_position > 0 && !SplitFormStart(d, f.lists.start_position, b))
    return false;
  double F = 0.0;
  Vec V;
  if (!FitPanelStage(f, d, s, b, F, V)) return false;
  const PanelReport rep = Reported(d, b, V);
  // The criterion is minimised as the negative log-likelihood, so the sign is turned here once for
  // the box, the table and the stored fit.
  const double logL = -F;
  const int K = d.K, R = d.R, U = d.U, Vn = d.V;
  const int G = d.Groups();
  // Averages of the variance components over the groups (the het forms).
  double sv2 = rep.sv2, su2 = rep.su2;
  if (d.form == kPanelRayleigh && U + Vn > 0) {
    double av = 0.0, au = 0.0;
    int used = 0;
    for (int gr = 0; gr < G; ++gr) {
      int last = -1;
      for (int i = d.start[Z(gr)]; i < d.start[Z(gr + 1)]; ++i)
        if (d.usable[Z(i)] != 0) last = i;
      if (last < 0) continue;
      double v2 = 0.0, u2 = 0.0;
      RayleighGroupVariances(d, b.data(), last, v2, u2);
      av += v2;
      au += u2;
      ++used;
    }
    su2 = au / used;
    sv2 = av / used;
  } else if ((d.form == kPanelHalfNormal || d.form == kPanelTruncated) && U + Vn > 0) {
    double av = 0.0, au = 0.0;
    int used = 0;
    for (int gr = 0; gr < G; ++gr) {
      int T = 0, last = -1;
      for (int i = d.start[Z(gr)]; i < d.start[Z(gr + 1)]; ++i)
        if (d.usable[Z(i)] != 0) {
          ++T;
          last = i;
        }
      if (last < 0) continue;
      double zu = 0.0, zv = 0.0;
      // The v coefficients come before the u coefficients in b. With K 3, R 0, one v variable and
      // two u variables, the ratio and sigma(u) are at 4 and 5, the v coefficient at 6 and the u
      // coefficients at 7 and 8.
      for (int j = 0; j < U; ++j) zu += d.hu[Z(last) * Z(U) + Z(j)] * b[Z(K + R + 3 + Vn + j)];
      for (int j = 0; j < Vn; ++j) zv += d.hv[Z(last) * Z(Vn) + Z(j)] * b[Z(K + R + 3 + j)];
      // The exponents are held within the criterion's own bounds of 10 either way, so the averages
      // describe the variances that were actually fitted.
      const double cu = std::exp(std::clamp(zu, -10.0, 10.0));
      const double cv = std::exp(std::clamp(zv, -10.0, 10.0));
      const double sui2 = rep.su2 * cu, ri = b[Z(K + R) + 1] * cu / cv;
      au += sui2;
      // Dividing by the group's ratio leaves sv2 * cv, because cu cancels: the v variance depends
      // on the v list alone.
      av += sui2 / ri;
      ++used;
    }
    su2 = au / used;
    sv2 = av / used;
  }
  PutPanelBox(f, d, n, logL, sv2, su2);
  // The table.
  EstimationResult r;
  r.b = rep.est;
  r.V = rep.Vest;
  FrontierTableRows rows(r, n);
  rows.Heading("Deterministic Component of Stochastic Frontier Model");
  // The rows are added in the order of the parameters in r.b, so a block moved here would put
  // names beside the wrong estimates. The means are 1-based while reg is 0-based, hence the k + 1.
  for (int k = 0; k < K; ++k) rows.Variable(f.reg[Z(k)], f.means[Z(k) + 1]);
  const FrontierPanelLists& l = f.lists;
  if (d.form == kPanelBatteseCoelli) {
    if (R > 0) rows.Heading("Offset [mean=z(i)*delta] parameters in one sided error");
    for (int v : l.mean) rows.Variable(v);
    rows.Heading("Variance Parameters in Battese-Coelli Model");
    rows.Named("Lambda", "LAMBDA");
    rows.Named("Sigma", "SIGMA");
    if (d.Zc == 0) {
      rows.Heading("Eta parameter for time varying inefficiency");
      rows.Named("Eta", "ETA");
    } else {
      rows.Heading("Coefficients in u(i,t)=[exp{eta*z(i,t)}]*|U(i)|");
      // The split form has coefficients for the first half of the list only, plus one common
      // alpha: four z variables give two rows and the Alpha row.
      for (int j = 0; j < (d.split ? d.Zc / 2 : d.Zc); ++j) rows.Variable(l.zlist[Z(j)]);
      if (d.split) {
        rows.Heading("Common Alpha in Batttese-Coelli Model");
        rows.Named("Alpha", "ALPHA");
      }
    }
  } else if (d.form == kPanelRayleigh) {
    rows.RayleighVariances(l.hfv, l.hfu);
  } else if (d.form == kPanelExponential || d.form == kPanelGamma) {
    rows.ExponentialVariances(d.form == kPanelGamma, l.hfu);
  } else {
    if (R > 0) {
      rows.Heading("Offset [mean=mu(i)] parameters in one sided error");
      // Variable 1 is the constant, so a mean list of that alone is a constant mean and gets the
      // name Mu in place of a variable name.
      if (R == 1 && l.mean[0] == 1)
        rows.Named("Mu", "MU");
      else
        for (int v : l.mean) rows.Variable(v);
    }
    rows.Heading("Variance parameters for compound error");
    rows.Named("s2u/s2v", "S2U_S2V");
    rows.Named("Sigma2v", "S2V");
    rows.List("Heteroscedasticity in symmetric component (v)", l.hfv);
    rows.List("Heteroscedasticity in one sided component (u)", l.hfu);
  }
  // Counts rows, not groups, and leaves out the deleted and incomplete ones.
  const int used = static_cast<int>(std::count(d.usable.begin(), d.usable.end(), 1));
  const double sigma = StoreFrontierResults(r, sv2, su2, f.sdy, f.ybar, K, used, logL);
  if (d.form == kPanelExponential || d.form == kPanelGamma)
    r.scalars.push_back({kScalarTheta, b[Z(K) + 1]});
  if (d.form == kPanelBatteseCoelli)
    KeptTimeVaryingFit = {.fitted = true,
                          .b = Vec(b.begin() + 1, b.begin() + 1 + n),
                          .main = f.reg,
                          .decay = f.lists.zlist,
                          .mean = f.lists.mean,
                          .split = f.lists.split,
                          .logl = logL};
  PublishEstimates(r, [&] {
    int err = 0;
    SetScalarByName(EngineName("SIGMAU"), std::sqrt(su2), err);
    SetScalarByName(EngineName("SIGMAV"), std::sqrt(sv2), err);
    SetScalarByName(EngineName("SIGMA"), sigma, err);
    if (d.form == kPanelBatteseCoelli)
      SetScalarByName(EngineName(d.Zc == 0 ? "ETA" : "ETA_BC"), b[Z(K + R) + 3], err);
    if (d.form == kPanelGamma) SetScalarByName(EngineName("PGAMMA"), b[Z(K) + 2], err);
    // Takes b and not rep.est, because the inefficiency formulas work in the criterion's
    // parameters.
    PanelEfficiencies(f, d, b);
  });
  return true;
}

}  // namespace tbk
