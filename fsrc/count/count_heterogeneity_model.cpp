// The count models with normal heterogeneity, underreporting, zero inflation or a hurdle with
// heterogeneity, and NB-X: set-up, start model, fit, results and stored results (see
// count_heterogeneity.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/poisson_fit.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/transforms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 150;
constexpr int kSigmaLabelSlot = 901;
constexpr int kAncillaryLabelSlot = 902;
constexpr double kSigmaFloor = 1e-5;
constexpr int kNegbinXRandomParametersType = 42;

}  // namespace

double SigmaStartScale(const CountHeterogeneitySample& s, const Vec& b) {
  double top = 0.0, bottom = 0.0;
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.X(i);
    double eta = s.logExposure[Z(i)];
    for (int k = 0; k < s.K1; ++k) eta += b[Z(k + 1)] * x[k];
    const double mu = std::exp(std::clamp(eta, -40.0, 40.0));
    const double e = s.y[Z(i)] - mu;
    top += (e * e - mu) * mu * mu;
    bottom += mu * mu * mu * mu;
  }
  const double k = bottom > 0.0 ? top / bottom : 0.0;
  return k > 0.0 ? std::log((1.0 + std::sqrt(1.0 + 4.0 * k)) / 2.0) : 0.1;
}

namespace {

std::string BoxValue(const char* format, double value) {
  return recio::FormatLine(format, {value});
}

}  // namespace

int FitAllParameters(FittedCountParameters& f, ParameterRestrictionTable& table, const Vec& start,
                     const CriterionData& data, int code, int fixed) {
  const int n = f.n;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bfree(big, 0.0);
  std::copy(start.begin(), start.begin() + n + 1, b.begin());
  table.driver_fixed.clear();
  table.driver_values.clear();
  if (fixed > 0) {
    table.driver_fixed.assign(1, fixed);
    table.driver_values.assign(1, 0.0);
  }
  int nfree = n, status = 0;
  ParseRestrictionList(table, b.data(), n, bfree.data(), nfree, status);
  table.driver_fixed.clear();
  table.driver_values.clear();
  if (status != 0) return 5;
  f.nfree = nfree;
  Vec Vfree, g;
  double F = 0.0;
  const int fit = FitCriterionOfCode(nfree, bfree, Vfree, F, g, data, code);
  if (fit != 0) return fit;
  f.F = F;
  // The full vector, and the covariance carried over by the expansion's Jacobian.
  Vec work(big, 0.0), full(big, 0.0), zero(big, 0.0);
  std::copy(bfree.begin(), bfree.begin() + nfree + 1, full.begin());
  ExpandRestrictedParameters(table, full.data(), work.data(), n, 1);
  ExpandRestrictedParameters(table, zero.data(), work.data(), n, 1);
  Vec J(Z(n * nfree + 1), 0.0);
  for (int c = 1; c <= nfree; ++c) {
    Vec e(big, 0.0);
    e[Z(c)] = 1.0;
    ExpandRestrictedParameters(table, e.data(), work.data(), n, 1);
    for (int r = 1; r <= n; ++r) J[Z((r - 1) * nfree + c)] = e[Z(r)] - zero[Z(r)];
  }
  f.b.assign(full.begin(), full.begin() + n + 1);
  f.V = EffectsCovariance(J, Vfree, n, nfree);
  return 0;
}

void HeterogeneityFitStages::StartReportedParameters() {
  const int n = f.n;
  est = f.b;
  J.assign(Z(n * n + 1), 0.0);
  for (int k = 1; k <= n; ++k) J[Z((k - 1) * n + k)] = 1.0;
}

void HeterogeneityFitStages::FinishReportedParameters() {
  V = EffectsCovariance(J, f.V, f.n, f.n);
}

void ReportFitFailure(int fit) {
  if (fit == 4) SetExitCode(ExitCode::kCriterionNotComputable);
  if (fit == 2) {
    ReportError(131);
    SetExitCode(ExitCode::kSingularMatrix);
  }
  if (fit == 1) WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
}

void PublishStartTable(const PoissonFitResult& p, int K1, const std::vector<int>& codes) {
  EstimationResult r;
  r.b.assign(p.b.begin(), p.b.begin() + K1 + 1);
  r.V = p.V;
  r.codes = codes;
  r.results_header = false;
  r.door = TableDoor::kPlain;
  PublishTable(r);
}

namespace {

// Each observation's score g (n values a row) carried to the reported parameters: J' h = g,
// J (n x n by rows) the Jacobian of the reported parameters, diagonal but for the second
// equation's rows, which also depend on theta_rho (at n - 1). A parameter whose derivative is 0
// (rho held at 0) gets a zero score: it has no variance.
void ReportedScores(Vec& scores, const Vec& J, int n, int N) {
  auto j = [&](int r, int c) { return J[Z((r - 1) * n + c)]; };
  Vec h(Z(n + 1), 0.0);
  for (int i = 0; i < N; ++i) {
    double* g = scores.data() + Z(i) * Z(n) - 1;  // g[1..n]
    for (int k = 1; k <= n; ++k) h[Z(k)] = j(k, k) != 0.0 ? g[k] / j(k, k) : 0.0;
    if (n >= 2 && j(n - 1, n - 1) != 0.0) {
      double v = g[n - 1];
      for (int k = 1; k <= n - 2; ++k) v -= j(k, n - 1) * h[Z(k)];
      h[Z(n - 1)] = v / j(n - 1, n - 1);
    }
    for (int k = 1; k <= n; ++k) g[k] = h[Z(k)];
  }
}

// x := J^-1 x (x[1..n]) for the Jacobian of ReportedScores' shape; a parameter whose
// derivative is 0 (rho held at 0) gets 0.
void SolveReportedJacobian(const Vec& J, int n, double* x) {
  auto j = [&](int r, int c) { return J[Z((r - 1) * n + c)]; };
  const double rho = n >= 2 && j(n - 1, n - 1) != 0.0 ? x[n - 1] / j(n - 1, n - 1) : 0.0;
  for (int k = 1; k <= n; ++k) {
    if (k == n - 1) continue;
    const double v = x[k] - (n >= 2 ? j(k, n - 1) * rho : 0.0);
    x[k] = j(k, k) != 0.0 ? v / j(k, k) : 0.0;
  }
  if (n >= 2) x[n - 1] = rho;
}

// The covariance of the criterion's parameters behind the reported one V (n x n by rows):
// J^-1 V J'^-1 (the clustered covariance, formed in the reported parameters, carried back).
Vec CriterionCovariance(const Vec& J, const Vec& V, int n) {
  Vec A(V.begin(), V.begin() + n * n + 1), col(Z(n + 1), 0.0);
  for (int pass = 0; pass < 2; ++pass) {
    // J^-1 on each column, then (the result transposed) on each row.
    for (int c = 1; c <= n; ++c) {
      for (int r = 1; r <= n; ++r) col[Z(r)] = A[Z((r - 1) * n + c)];
      SolveReportedJacobian(J, n, col.data());
      for (int r = 1; r <= n; ++r) A[Z((r - 1) * n + c)] = col[Z(r)];
    }
    for (int r = 1; r <= n; ++r)
      for (int c = 1; c < r; ++c) std::swap(A[Z((r - 1) * n + c)], A[Z((c - 1) * n + r)]);
  }
  return A;
}

}  // namespace

const char* CountHeterogeneityVuongLine(double vuong) {
  if (vuong > 1.96) return "Vuong test favors extended model.";
  if (vuong < -1.96) return "Vuong test favors Poisson model.";
  return "Vuong test is inconclusive.";
}

namespace {

// The state of one command, shared by its stages.
struct HeterogeneityRun : HeterogeneityFitStages {
  HeterogeneityRun(const CountHeterogeneityInputs& i, const CountSampleRecord& cs,
                   const CountCriterionSettingsRecord& c)
      : in(i), count_sample(cs), settings(c) {}
  const CountHeterogeneityInputs& in;
  // The count command's loaded sample and settings.
  const CountSampleRecord& count_sample;
  const CountCriterionSettingsRecord& settings;
  CountHeterogeneityRequest req;
  CountHeterogeneityShape shape;
  int K1 = 0, K2 = 0, n = 0;
  bool nbx = false, negbin = false, het = false, zip = false, hurdle = false, logit = false,
       rho = false, tau = false, no_corr = false;
  CountHeterogeneitySample s;
  std::vector<int> second;
  double rho_value = 0.0, sigma = 0.0, alpha = 0.0, tau_value = 0.0;
};

// The shape rules and the room for the parameters. false after a report.
bool SettleShape(HeterogeneityRun& run) {
  const CountHeterogeneityInputs& in = run.in;
  run.K1 = static_cast<int>(in.countList.size()) - 1;
  CountHeterogeneityRequest& req = run.req;
  req.nbx = in.nbx;
  req.negbin = in.negbin;
  req.heterogeneity = in.command.choice_switches.hev != 0 ? 1 : 0;
  req.zero_inflation = in.zero_inflation ? 1 : 0;
  req.hurdle = in.hurdle ? 1 : 0;
  req.logit = in.logistic_inflation;
  req.K1 = run.K1;
  req.K2 = static_cast<int>(in.secondList.size()) - 1;
  req.correlation_request = FindShortSubcommand("COR") ? 1 : 0;
  req.no_correlation = SimulationDrawSettings.drawType != 0 ? 1 : 0;
  CountHeterogeneityShape& shape = run.shape;
  const char* message = "";
  const int shape_error = SettleCountHeterogeneityShape(req, shape, &message);
  if (shape_error != 0) {
    ReportErrorOrText(shape_error, message);
    return false;
  }
  run.n = in.nbx ? shape.HeterogeneityParameterCount : shape.Parameters();
  int status = 0;
  CheckWorkspace(run.n, kParameterLimit, status);
  if (status != 0) return false;
  run.nbx = in.nbx;
  run.negbin = shape.negbin != 0;
  run.het = shape.HeterogeneitySwitch != 0;
  run.zip = shape.ZeroInflationKind != 0;
  run.hurdle = shape.hurdleSwitch != 0;
  run.logit = shape.LogitLinkSwitch != 0;
  run.rho = !run.nbx && shape.RhoInVector();
  run.tau = !run.nbx && shape.TauForm();
  run.no_corr = req.no_correlation != 0;
  run.K2 = shape.K2;
  return true;
}

// The sample the criteria read: the count regressors and the second (or logarithmic) list.
void LoadSample(HeterogeneityRun& run) {
  const CountSampleRecord& cs = run.count_sample;
  const CountHeterogeneityInputs& in = run.in;
  CountHeterogeneitySample& s = run.s;
  s.N = cs.N;
  s.K1 = run.K1;
  s.K2 = run.K2;
  s.y = cs.y;
  s.w = cs.w;
  s.x = cs.x;
  s.logExposure = cs.logExposure;
  s.row = cs.row;
  run.second = in.secondList;
  if (run.nbx && static_cast<int>(in.secondList.size()) - 1 == 0) {
    run.second = in.countList;
    s.z = cs.x;
  } else if (run.K2 > 0) {
    s.z = cs.z;
  }
  run.second.resize(Z(run.K2 + 1));
}

// The Poisson start model, its box and table. false after a report.
bool FitStartModel(HeterogeneityRun& run) {
  const int K1 = run.K1;
  PoissonFitResult& p = run.p;
  const int perr = FitPoissonRegression(run.count_sample, run.settings, 50, 0, p, false);
  if (perr != 0) {
    int err = 0;
    if (perr > 0) ReportError(perr, err);
    SetExitCode(perr > 0 ? ExitCode::kSingularMatrix : ExitCode::kSettingUp);
    return false;
  }
  run.sigma0 = run.het ? SigmaStartScale(run.s, p.b) : 0.0;
  run.lhs = EngineName(PaddedVariableName(run.in.dependent));
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine("Unrestricted Poisson Regression Start Values");
  PrintModelResultsHeader(K1, K1 - 1, p.logL0, p.logL, run.lhs);
  std::vector<std::string> rows;
  if (run.het) rows.push_back(BoxValue("('Estd. s for heterogeneity =',F12.5)", run.sigma0));
  if (run.negbin) rows.push_back("Negative Binomial Regression Model");
  if (!rows.empty()) AddCountBoxLines(rows);
  PublishStartTable(p, K1, run.in.countList);
  return true;
}

// The fit from the start vector, the check on sigma, and each observation's ln L and (for the
// cluster sums) score at the estimates. false after a report.
bool FitModel(HeterogeneityRun& run, CountHeterogeneityData& data, NegbinXData& xdata) {
  const int n = run.n, K1 = run.K1;
  Vec start(Z(n + 1), 0.0);
  for (int k = 1; k <= K1; ++k) start[Z(k)] = run.p.b[Z(k)];
  if (run.negbin) start[Z(n - 1)] = 0.01;
  if (run.het) start[Z(n)] = std::sqrt(2.0) * run.sigma0;
  // ;NoCorr keeps rho in the vector, fixed at 0.
  const int fixed = run.rho && run.no_corr ? n - 1 : 0;
  const int code = run.nbx ? kNegbinXCriterionCode : kCountHeterogeneityCriterionCode;
  const CriterionData cdata = run.nbx ? CriterionData(xdata) : CriterionData(data);
  FittedCountParameters& f = run.f;
  f.n = n;
  data.restrictions = &run.restrictions;
  xdata.restrictions = &run.restrictions;
  const int fit = FitAllParameters(f, run.restrictions, start, cdata, code, fixed);
  if (fit != 0) {
    ReportFitFailure(fit);
    return false;
  }
  if (run.het && f.b[Z(n)] < kSigmaFloor) {
    ReportErrorText(505, "Sigma(e) has converged to 0. Model is overspecified.");
    return false;
  }
  run.logL = -f.F;
  // The Vuong statistic and the zero counts at the estimates, each observation's ln L and its
  // score (at all n parameters: the restrictions are not applied again).
  Vec g(Z(n + 1), 0.0), H(Z(n + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(g), .H = Vec1<double>(H)};
  data.restrictions = nullptr;
  xdata.restrictions = nullptr;
  const Vec1<const double> at(f.b.data(), n);
  if (run.nbx)
    run.KeepObservationTerms(xdata, run.in.clustered,
                             [&] { ComputeNegbinXCriterion({}, at, out, xdata); });
  else
    run.KeepObservationTerms(data, run.in.clustered,
                             [&] { EvaluateCountHeterogeneityLikelihood({}, at, out, data); });
  return true;
}

// The reported parameters: sigma = s / sqrt 2, |rho| and gamma = gamma* sqrt(1 - rho^2),
// alpha = 1/theta; V := J V J'.
void ReportedParameters(HeterogeneityRun& run) {
  const int n = run.n, K1 = run.K1, K2 = run.K2;
  const Vec& b = run.f.b;
  run.StartReportedParameters();
  Vec& J = run.J;
  if (run.het) {
    run.sigma = b[Z(n)] / std::sqrt(2.0);
    run.est[Z(n)] = run.sigma;
    J[Z((n - 1) * n + n)] = 1.0 / std::sqrt(2.0);
  }
  if (run.rho && K2 > 0) {
    const double t = b[Z(n - 1)];
    const double r = std::sqrt(t * t / (2.0 + t * t));
    run.rho_value = r;
    const double c = std::sqrt(1.0 - r * r);
    const double d32 = std::pow(t * t + 2.0, 1.5);
    for (int k = K1 + 1; k <= K1 + K2; ++k) {
      run.est[Z(k)] = b[Z(k)] * c;
      J[Z((k - 1) * n + k)] = c;
      J[Z((k - 1) * n + n - 1)] = -std::sqrt(2.0) * b[Z(k)] * t / d32;
    }
    run.est[Z(n - 1)] = r;
    J[Z((n - 2) * n + n - 1)] = (t > 0.0 ? 1.0 : t < 0.0 ? -1.0 : 0.0) * 2.0 / d32;
  }
  if (run.negbin) {
    run.alpha = 1.0 / b[Z(n - 1)];
    run.est[Z(n - 1)] = run.alpha;
    J[Z((n - 2) * n + n - 1)] = -run.alpha * run.alpha;
  }
  if (run.tau) run.tau_value = b[Z(n - 1)];
  run.FinishReportedParameters();
}

// The rows below the header: the mean, the Vuong test, the model's lines.
std::vector<std::string> BoxRows(const HeterogeneityRun& run, const CountHeterogeneityData& data) {
  const CountHeterogeneityInputs& in = run.in;
  const double ybar = in.sumw > 0.0 ? in.sumy / in.sumw : 0.0;
  const std::string mean_row = BoxValue("('Mean of LHS Variable = ',F16.5)", ybar);
  if (run.nbx) return {mean_row, mean_row, mean_row};
  const bool zip = run.zip, hurdle = run.hurdle, logit = run.logit, het = run.het;
  std::vector<std::string> rows = {mean_row};
  const double vuong = data.VuongStatistic;
  rows.push_back(BoxValue("('Vuong Stat. vs. Poisson = ',F13.5)", vuong));
  rows.push_back(CountHeterogeneityVuongLine(vuong));
  if (zip) {
    rows.push_back(logit ? "ZIP model determines censoring (LOGIT)"
                         : "ZIP model determines censoring (PROBIT)");
    rows.push_back(run.tau ? "ZIP model is F[tau * beta * x(i)]" : "ZIP model is F[gamma * z(i)]");
  }
  if (hurdle) {
    rows.push_back("Hurdle model determines truncation (PROBIT)");
    rows.push_back("Endogenous participation in hurdle model.");
  }
  if ((zip || hurdle) && !logit && !run.negbin && !run.no_corr &&
      run.shape.CorrelationSwitch * run.shape.HeterogeneitySwitch == 1)
    rows.push_back("Endogenous censoring model. See RHO below.");
  if (zip) {
    const double N = static_cast<double>(run.s.N);
    rows.push_back(recio::FormatLine("('Predicted zeros: Poisson=',I6,', ZIP=',I6)",
                                     {static_cast<int>(N * data.PoissonZeroAverage),
                                      static_cast<int>(N * data.ModelZeroAverage)}));
    rows.push_back(recio::FormatLine("('Actual zeros =',I7,', proportion =',F8.5)",
                                     {data.ZeroCount, data.ZeroCount / N}));
  } else if (het) {
    rows.push_back("Mean of LHS var. has normal heterogeneity");
    if (!logit && !run.negbin && run.K2 > 0 && !run.no_corr && run.rho)
      rows.push_back("Reporting equation is correlated with het.");
  }
  if (run.K2 > 0 && !zip && !hurdle)
    rows.push_back(logit ? "Model has LOGIT underreporting equation."
                         : "Model has PROBIT underreporting equation.");
  if (logit || !het || run.no_corr) rows.push_back("Model specified has exogenous reporting.");
  if (in.exposure > 1)
    rows.push_back(recio::FormatLine("('Exposure variable for count data = ',A8)",
                                     {PaddedVariableName(in.exposure)}));
  return rows;
}

// The title and the results box.
void PrintResultsBox(const HeterogeneityRun& run, const CountHeterogeneityData& data) {
  ClearPageBuffer();
  std::string title;
  if (run.het)
    title = run.negbin ? "Neg.Bin. Model with Normal Heterogeneity"
                       : "Poisson Model with Normal Heterogeneity";
  if (run.K2 > 0 && !run.zip && !run.hurdle) title = "Poisson Model with Underreporting";
  if (run.zip) title = "Zero Infl. Poisson with Normal Hetero.";
  if (run.hurdle) title = "Hurdle Poisson with Normal Hetero.";
  if (run.nbx) title = "Negative Binomial - X Model";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(run.f.nfree, run.n - run.K1, run.p.logL0, run.logL, run.lhs);
  AddCountBoxLines(BoxRows(run, data));
}

// The coefficient table's rows, labels and headings.
void TableRows(const HeterogeneityRun& run, EstimationResult& r) {
  const int n = run.n, K1 = run.K1, K2 = run.K2;
  const bool zip = run.zip, hurdle = run.hurdle, tau = run.tau;
  std::vector<int> codes(Z(n + 1), 0);
  for (int k = 1; k <= K1; ++k) codes[Z(k)] = run.in.countList[Z(k)];
  for (int k = 1; k <= K2; ++k) codes[Z(K1 + k)] = run.second[Z(k)];
  r.b = run.est;
  r.V = run.V;
  r.results_header = false;
  r.blocks.push_back({1, 1, "Parameters of Poisson Probability"});
  if (K2 > 0) {
    std::string heading = run.nbx           ? "Parameters of Logarithmic Model in NB-X"
                          : (zip || hurdle) ? "Parameters of Probit/Logit ZIP/Hurdle Equation"
                                            : "Parameters of Probit/Logit Reporting Model";
    r.blocks.push_back({K1 + 1, 2, heading});
  }
  if (run.het) {
    codes[Z(n)] = kSigmaLabelSlot;
    r.label_slots.push_back({kSigmaLabelSlot, "Sigma"});
    r.blocks.push_back({n, 3, "Standard Deviation of Heterogeneity"});
  }
  if (run.rho || tau || run.negbin) {
    codes[Z(n - 1)] = kAncillaryLabelSlot;
    r.label_slots.push_back({kAncillaryLabelSlot, run.negbin ? "Alpha" : tau ? "Tau" : "Rho"});
    std::string heading = "Correlation of Hetero. and Reporting";
    if (tau && zip) heading = "Parameter of ZIP tau equation";
    if (run.negbin) heading = "Overdispersion parameter in NegBin";
    if (zip && !tau) heading = "Correlation between zero infl. and count eqns.";
    if (hurdle && !tau) heading = "Correlation between hurdle and count eqns.";
    // The hurdle tau form's tau takes the label and the table's row without a heading.
    if (!(tau && hurdle)) r.blocks.push_back({n - 1, 4, heading});
  }
  r.codes = codes;
}

// The stored results: B, VARB, the second equation, the scalars, the labels, the ;TABLE entry.
void StoredResults(const HeterogeneityRun& run, EstimationResult& r) {
  const int n = run.n, K1 = run.K1, K2 = run.K2;
  r.stored.b = run.est;
  r.stored.V = run.V;
  if (K2 > 0) {
    r.stored.third.assign(run.est.begin() + K1, run.est.begin() + K1 + K2 + 1);
    r.stored.third[0] = 0.0;
  } else if (run.negbin) {
    r.stored.third = {0.0, run.alpha};
  }
  r.stored.third_name = run.nbx ? "GAMMANBX" : run.negbin ? "DELTANB" : "DELTAUR";
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarS, run.het && !run.logit ? run.sigma : 0.0},
               {kScalarRho, run.rho_value},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarLogl, run.logL},
               {kScalarNreg, static_cast<double>(run.s.N)}};
  if (run.tau) r.scalars.push_back({kScalarLmda, run.tau_value, "TAU"});
  if (run.negbin) r.scalars.push_back({kScalarLmda, run.alpha, "ALPHA"});
  r.labels.names.resize(Z(n + 1));
  for (int k = 1; k <= n; ++k) GetVariableName(r.codes[Z(k)], r.labels.names[Z(k)]);
  r.labels.list = r.codes;
  r.labels.prefixed.push_back({1, K1, "B", "B", 1});
  if (K2 > 0 && !run.nbx) r.labels.prefixed.push_back({K1 + 1, K2, "C", "C", 1});
  if (!run.nbx) {
    r.table_entry.label = "PsnUnder";
    const std::string second_name = K2 > 0 ? "Rho     " : run.negbin ? "Alpha   " : "        ";
    r.table_entry.statistics = {{"Log-L   ", run.logL},
                                {second_name, K2 > 0       ? run.rho_value
                                              : run.negbin ? run.alpha
                                                           : 0.0},
                                {"Sigma   ", run.logit ? 0.0 : run.sigma}};
    r.table_entry.k = K1 + K2;
  }
}

// What the effects and the kept predictions read.
CountHeterogeneityEffectsInputs EffectsInputs(const HeterogeneityRun& run) {
  const CountHeterogeneitySample& s = run.s;
  const int K1 = run.K1, K2 = run.K2;
  CountHeterogeneityEffectsInputs e;
  e.K1 = K1;
  e.K2 = K2;
  e.dependent = run.in.dependent;
  e.countList = run.in.countList;
  e.secondList = run.second;
  e.countMeans.assign(Z(K1 + 1), 0.0);
  e.secondMeans.assign(Z(K2 + 1), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double w = s.w[Z(i)] / static_cast<double>(s.N);
    for (int k = 1; k <= K1; ++k) e.countMeans[Z(k)] += w * s.X(i)[k - 1];
    for (int k = 1; k <= K2; ++k) e.secondMeans[Z(k)] += w * s.Zr(i)[k - 1];
  }
  e.b = run.est;
  e.bi = run.f.b;
  e.Vi = run.f.V;
  e.sample = &s;
  return e;
}

// NB-X with random parameters (;RPM, ;REM, ;LCM) goes on from these estimates in the
// random-parameters driver (type 42), with the count list as its first list and the
// logarithmic list as its second.
void HandOnNegbinX(const HeterogeneityRun& run) {
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit lists(L);
  L.lhs_count = 1;
  L.rhs_count = run.K1;
  L.instrument_count = run.K2;
  L.Entry(1) = run.in.dependent;
  for (int k = 1; k <= run.K1; ++k) L.Entry(1 + k) = run.in.countList[Z(k)];
  for (int k = 1; k <= run.K2; ++k) L.Entry(1 + run.K1 + k) = run.second[Z(k)];
  HandOnToRandomParameters(kNegbinXRandomParametersType, run.in.command);
}

}  // namespace

void EstimateCountHeterogeneityModels(const CountHeterogeneityInputs& in,
                                      const CountSampleRecord& count_sample,
                                      const CountCriterionSettingsRecord& settings) {
  HeterogeneityRun run(in, count_sample, settings);
  if (!SettleShape(run)) return;
  LoadSample(run);
  if (!FitStartModel(run)) return;
  CountHeterogeneityData data{.sample = run.s, .shape = run.shape};
  data.b0.assign(run.p.b.begin(), run.p.b.begin() + run.K1 + 1);
  TakeCountHermiteRule(data);
  NegbinXData xdata{.sample = run.s};
  if (!FitModel(run, data, xdata)) return;
  ReportedParameters(run);
  PrintResultsBox(run, data);
  EstimationResult r;
  TableRows(run, r);
  StoredResults(run, r);
  // Each observation's ln L into LOGL_OBS and, with a sample design, its score carried to the
  // reported parameters (g := J'^-1 g) into the cluster sums; the table then forms V M V.
  if (in.clustered) {
    if (in.restoreDesign) in.restoreDesign();
    ReportedScores(run.scores, run.J, run.n, run.s.N);
    r.stored.V.clear();
  }
  if (run.logl.size() == Z(run.s.N))
    StoreCountObservationTerms(run.count_sample, run.logl, run.scores, run.n, in.clustered);
  CountHeterogeneityEffectsInputs e = EffectsInputs(run);
  PublishEstimates(r, [&] {
    // PARTIALS has no fitted function of these models: the earlier model's set-up goes, so
    // that it is not evaluated at these estimates.
    ResetPartialsModelSetup();
    e.V = r.V;
    // The averaged effects are formed in the criterion's parameters: with a sample design,
    // from the clustered covariance carried back to them.
    if (in.clustered) e.Vi = CriterionCovariance(run.J, r.V, run.n);
    // (NB-X going on to its random-parameters form reports the effects of that form.)
    const bool mixed =
        FindShortSubcommand("RPM") || FindShortSubcommand("REM") || FindShortSubcommand("LCM");
    if (ModelCommandSwitches.Word(kMarketsPosition) != 0 && !IsImputationRunActive() &&
        !(run.nbx && mixed)) {
      if (run.nbx)
        ReportNegbinXEffects(e);
      else
        ReportCountHeterogeneityEffects(e, data);
    }
    KeepCountHeterogeneityPredictions(e, run.count_sample, run.nbx ? nullptr : &data, run.nbx);
  });
  if (run.nbx) HandOnNegbinX(run);
}

}  // namespace tbk
