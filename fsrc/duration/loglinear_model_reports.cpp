// LOGLINEAR, reports and keep stage: the kept observation terms, the survival reports, the
// transformed covariance, the header, the table, the stored scalars and the partial effects.
#include "fsrc/duration/loglinear_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/loglinear_model_internal.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/effects/loglinear_fitted_function.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/gauss_jordan.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace loglinear_model_internal {

// LOGL_OBS and the cluster sums at the estimates (the criterion's parameters).
void KeepObservationTerms(const LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int n = run.n;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  if (!clustered && logl_obs <= 1) return;
  Vec score(Z(n + 1), 0.0);
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, clustered, n, [&](int k, ObservationTermsOut& out) {
        if (k > s.N) return false;
        double h = 0.0;
        const double lnL = LoglinearObservation(s, run.b.data(), k - 1, score.data(), h);
        const double w = s.w[Z(k - 1)];
        out.logl = w * lnL;
        for (int j = 1; j <= n; ++j) out.g[j] = w * score[Z(j)];
        return true;
      });
}

namespace {

// The survival form's density terms at duration t: density f, survival S (unfloored).
void InverseGaussianAt(double theta, double sc, double t, double& f, double& S) {
  const double d = theta * t - sc;
  const double rt = std::sqrt(t);
  f = sc * std::exp(-d * d / (2.0 * t)) / (std::sqrt(2.0 * 3.141592653589793) * std::pow(t, 1.5));
  const double a2 = -(2.0 * sc + d) / rt;
  const double tail = 0.5 * std::erfc(-a2 / std::sqrt(2.0));
  const double q = tail > 0.0 ? std::exp(2.0 * theta * sc + std::log(tail)) : 0.0;
  S = 0.5 * std::erfc((d / rt) / std::sqrt(2.0)) - q;
}

}  // namespace

// The survival form after the table: the listing, the ;Keep and ;Res variables and the
// percentiles of the survival distribution at the means.
void SurvivalReports(const LoglinearRun& run) {
  const LoglinearSample& s = run.s;
  const int K = run.K, C = s.C;
  const Vec& b = run.b;
  const double sc = b[Z(K + 1)];
  auto scale_at = [&](const double* z) {
    double e = 0.0;
    for (int c = 0; c < C; ++c) e += z[c] * b[Z(K + 2 + c)];
    return sc * std::exp(std::clamp(e, -10.0, 10.0));
  };
  const bool list = FindShortSubcommand("LIS");
  if (list) {
    WriteOutputLine("Listing of actual and expected durations");
    WriteOutputLine("+------+---------+------------+-------------+-------------+");
    WriteOutputLine("|Observ| Actual T| Expected T | Est.Survival|  Est.Hazard |");
    WriteOutputLine("+------+---------+------------+-------------+-------------+");
  }
  const int N = DataAreaShape.SampleCount;
  Vec aux(Z(5 * N + 1), MissingValueCode);
  int i = 0;
  WalkSample(N, [&](int ordinal) {
    aux[Z(ordinal)] = CurrentObservation[At(run.y_var)];
    if (i >= s.N) return;
    const double* x = s.x.data() + Z(i) * Z(K);
    double xb = 0.0;
    for (int k = 0; k < K; ++k) xb += x[k] * b[Z(k + 1)];
    const double theta = std::exp(xb);
    const double si = scale_at(s.z.data() + Z(i) * Z(C));
    const double t = s.y[Z(i)];
    double f = 0.0, S = 0.0;
    InverseGaussianAt(theta, si, t, f, S);
    S = std::max(S, 1e-6);
    const double expected = si / theta;
    aux[Z(N + ordinal)] = expected;
    aux[Z(2 * N + ordinal)] = -std::log(S);
    aux[Z(3 * N + ordinal)] = xb;
    if (list) WriteOutputFormat("(I6,F10.2,F13.2,F12.6,F14.5)", {ordinal, t, expected, S, f / S});
    ++i;
  });
  if (FindShortSubcommand("KEE") || FindShortSubcommand("RES")) {
    ModelVariableListRecord& L = ModelVariableList;
    const RestoreOnExit y_word(L.lhs_count, run.y_var);
    const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
    const RestoreOnExit columns(PredictionModelWords.supplied_index_columns, 1);
    // The listing is the one above.
    const RestoreOnExit listing(ModelCommandSwitches.Word(kListSwitch), 0);
    Vec bb(b.begin(), b.end());
    std::vector<int> lst(run.list.begin(), run.list.end());
    ComputePredictionsAndResiduals(lst.data(), bb.data(), aux.data());
  }
  // At the means.
  double xb = 0.0;
  for (int k = 1; k <= K; ++k) xb += run.xbar[Z(k)] * b[Z(k)];
  const double theta = std::exp(xb);
  const double sm = scale_at(run.zbar.data() + 1);
  const double step = (run.tmax - run.tmin) * kGridStep;
  const double levels[4] = {0.25, 0.50, 0.75, 0.95};
  double times[4] = {kNotReached, kNotReached, kNotReached, kNotReached};
  // The curves at the means: the first grid point and every tenth (101 points).
  std::vector<float> grid, survival, hazard, integrated;
  for (int j = 1; j <= 1000; ++j) {
    const double t = j * step;
    double f = 0.0, S = 0.0;
    InverseGaussianAt(theta, sm, t, f, S);
    for (int l = 0; l < 4; ++l)
      if (S > levels[l] - 0.005 && S <= levels[l] + 0.005) times[l] = t;
    if (j == 1 || j % 10 == 0) {
      grid.push_back(static_cast<float>(t));
      survival.push_back(static_cast<float>(S));
      hazard.push_back(static_cast<float>(S > 0.0 ? f / S : 0.0));
      integrated.push_back(static_cast<float>(S > 0.0 ? -std::log(S) : 0.0));
    }
  }
  const std::string dashes(56, '-');
  WriteOutputLine(dashes);
  WriteOutputLine("Percentiles  of  survival  distribution at data means  ");
  WriteOutputFormat("(A8,4F10.2)", {"Survival", 0.25, 0.50, 0.75, 0.95});
  WriteOutputFormat("(A8,4F10.2)", {"Time", times[0], times[1], times[2], times[3]});
  WriteOutputLine(dashes);
  if (!FindShortSubcommand("PLO")) return;
  constexpr std::string_view kModelName = "Inverse Gauss (Loglinear) Survival Model";
  SendSurvivalCurves(run.command.plot_texts, grid, {survival}, "Estimated Survival", run.y_var,
                     "Survival", {"Survival"}, true, kModelName);
  SendSurvivalCurves(run.command.plot_texts, grid, {hazard}, "Estimated Hazard", run.y_var,
                     "HazardFn", {"HazardFn"}, false, kModelName);
  SendSurvivalCurves(run.command.plot_texts, grid, {integrated}, "Estimated Integrated Hazard",
                     run.y_var, "IntgHzrd", {"IngtHzrd"}, false, kModelName);
}

namespace {

// J V J' for the full n x n matrices J and V (by rows, 1-based).
Vec TransformCovariance(const Vec& J, const Vec& V, int n) {
  Vec out(Z(n * n + 1), 0.0);
  CarryCovarianceByJacobian(n, J.data(), V.data(), out.data());
  return out;
}

// The cluster middle matrix M of b's scores carried to the scores of reported parameters
// whose Jacobian in b is J (n x n by rows): g~ = J'^-1 g, so M becomes
// J'^-1 M J^-1, and the table's J V J' M~ J V J' is J V M V J'. Nothing without a complete M.
void CarryClusterSums(const LoglinearRun& run, const Vec& J) {
  const int n = run.n;
  std::vector<double>& M = ClusterSampleSpec.middle;
  if (ClusterSampleSpecRecord::cluster() == 0 || ClusterSampleSpec.middle_order != n ||
      M.size() != Z(n * (n + 1) / 2))
    return;
  Vec Ji = J, work(Z(n + 2), 0.0);
  double det = 0.0;
  int status = 0;
  InvertMatrixGaussJordan(n, Ji.data(), work.data(), det, status);
  if (status != 0) return;
  // The packed matrices here are zero-based.
  const auto packed = [](int i, int j) { return Z(PackedIndex(i, j) - 1); };
  // T = M J^-1, then the carried matrix J'^-1 T.
  const Mat1<const double> ji(Ji, n, n);
  Vec T(Z(n * n + 1), 0.0);
  const Mat1<double> t(T, n, n);
  for (int i = 1; i <= n; ++i)
    for (int q = 1; q <= n; ++q) {
      double sum = 0.0;
      for (int j = 1; j <= n; ++j) sum += M[packed(i, j)] * ji(j, q);
      t(i, q) = sum;
    }
  std::vector<double> carried(M.size(), 0.0);
  for (int p = 1; p <= n; ++p)
    for (int q = 1; q <= p; ++q) {
      double sum = 0.0;
      for (int i = 1; i <= n; ++i) sum += ji(i, p) * t(i, q);
      carried[packed(p, q)] = sum;
    }
  M = std::move(carried);
}

// The survival form as reported: the accelerated-failure-time coefficients -b with the
// constant -b0 + ln s and sigma = 1/s, their covariance by the delta method (the constant's
// ln s term included).
void SurvivalParameters(LoglinearRun& run) {
  const int K = run.K, n = run.n;
  const Vec& b = run.b;
  const double sc = b[Z(K + 1)];
  Vec J(Z(n * n + 1), 0.0);
  const Mat1<double> jm(J, n, n);
  for (int i = 1; i <= n; ++i) {
    jm(i, i) = -1.0;
    run.est[Z(i)] = -b[Z(i)];
  }
  jm(K + 1, K + 1) = -1.0 / (sc * sc);
  run.est[Z(K + 1)] = 1.0 / sc;
  if (run.constant_at > 0) {
    jm(run.constant_at, K + 1) = 1.0 / sc;
    run.est[Z(run.constant_at)] += std::log(sc);
  }
  run.Vr = TransformCovariance(J, run.V, n);
  // The cluster sums are those of b's scores; the table corrects the reported parameters'
  // covariance J V J', so they are carried to those parameters' scores.
  CarryClusterSums(run, J);
}

}  // namespace

// The parameters as stored and reported: Weibull's p = exp(theta), the exponential
// conditional mean's covariance scaled by e'e/N and its zero sigma row, the table's signs.
void ReportedParameters(LoglinearRun& run) {
  const int form = run.form, K = run.K;
  const double N = run.s.N;
  Vec& b = run.b;
  run.logL = -run.F;
  if (form == kLoglinConditionalMean) {
    const double s2 = 2.0 * run.F / N;
    for (double& v : run.V) v *= s2;
    run.sigma_ecm = std::sqrt(s2);
    run.logL = -0.5 * N * (std::log(s2) + kLogTwoPiPlusOne);
    run.L0 = -0.5 * N * (std::log(run.v) + kLogTwoPiPlusOne);
    run.has_l0 = true;
    run.df = K - 1;
    const int n = run.n;
    Vec V2(Z((n + 1) * (n + 1) + 1), 0.0);
    const Mat1<const double> v(run.V, n, n);
    const Mat1<double> v2(V2, n + 1, n + 1);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) v2(i, j) = v(i, j);
    run.n = n + 1;
    run.V = V2;
    b.push_back(0.0);
    run.E = 1;
  }
  if (form == kLoglinWeibull) {
    const double p = std::exp(b[Z(K + 1)]);
    b[Z(K + 1)] = p;
    const Mat1<double> v(run.V, run.n, run.n);
    for (int j = 1; j <= run.n; ++j) {
      v(K + 1, j) *= p;
      v(j, K + 1) *= p;
    }
  }
  run.est = b;
  run.Vr = run.V;
  // The binomial, power and geometric indexes already rise with the mean.
  const bool flip = form != kLoglinBeta && form != kLoglinLogNormal &&
                    form != kLoglinConditionalMean && form != kLoglinBinomial &&
                    form != kLoglinPower && form != kLoglinGeometric;
  if (run.survival)
    SurvivalParameters(run);
  else if (flip)
    for (int k = 1; k <= K; ++k) run.est[Z(k)] = -b[Z(k)];
  // ;Rem reports the effect's standard deviation theta/sqrt(2) with half theta's variance (its
  // covariances stay those of theta); the binomial panel reports theta itself.
  if (run.rem) {
    run.est[Z(K + 1)] = b[Z(K + 1)] / std::sqrt(2.0);
    Mat1<double>(run.Vr, run.n, run.n)(K + 1, K + 1) *= 0.5;
  }
}

std::string Title(const LoglinearRun& run) {
  return run.survival ? "Loglinear survival model: INVERSE GAUSSIAN" : TextOf(run.form).title;
}

// The results box and its notes.
void PrintHeader(const LoglinearRun& run) {
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(Title(run));
  const EngineName lhs(Name(run.y_var));
  PrintModelResultsHeader(run.nfree, run.has_l0 ? run.df : 0, run.has_l0 ? run.L0 : 0.0, run.logL,
                          lhs);
  if (run.survival && run.censor_var > 1)
    AddResultsBoxLine("Censoring status given by " + Name(run.censor_var));
  if (run.gb2_code > 0)
    AddResultsBoxLine(std::string("Restricted form of GB2 model is ") +
                      kGb2Forms[run.gb2_code - 1].label);
  if (run.panel)
    AddResultsBoxLine(
        recio::FormatLine("('Random effects model based on',I6,' indivs.')", {run.groups}));
  if (run.form == kLoglinLogNormal || run.form == kLoglinConditionalMean) {
    AddResultsBoxLine("Estimator is OLS of log(y) on X");
    AddResultsBoxLine(recio::FormatLine("('R squared = 1-V(e)/V(logy)  =',F10.7)", {run.ls_r2}));
    AddResultsBoxLine(
        recio::FormatLine("('Estimate of sigma(epsilon)  =',F10.7)",
                          {run.form == kLoglinLogNormal ? std::sqrt(run.ls_s2) : run.sigma_ecm}));
  }
}

namespace {

std::vector<std::string> AncillaryLabels(int form) {
  switch (form) {
    case kLoglinWeibull:
    case kLoglinGamma:
    case kLoglinInverseGaussian:
      return {"P_scale"};
    case kLoglinGeneralizedGamma:
      return {"P_scale", "Sigma"};
    case kLoglinGeneralizedBeta:
      return {"a", "p", "q"};
    case kLoglinLogNormal:
    case kLoglinConditionalMean:
      return {"Sigma(e)"};
    default:
      return {};
  }
}

}  // namespace

// The table's rows, labels and blocks, and the stored parameter labels.
void TableRows(const LoglinearRun& run, EstimationResult& r) {
  const int form = run.form, K = run.K, n = run.n;
  const int C = static_cast<int>(run.second.size()) - 1;
  r.codes.assign(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = run.list[Z(k)];
  const std::vector<std::string> anc =
      run.panel || run.rem ? std::vector<std::string>{"Sigma"} : AncillaryLabels(form);
  std::vector<EngineName> names(Z(n + 1));
  for (std::size_t j = 0; j < anc.size(); ++j) {
    const int slot = kFirstAncillarySlot + 2 - static_cast<int>(j);  // 999, 998, 997
    r.label_slots.push_back({slot, anc[j]});
    r.codes[Z(K + 1 + static_cast<int>(j))] = slot;
    names[Z(K + 1 + static_cast<int>(j))] = EngineName(anc[j]);
  }
  const int second_at = form == kLoglinInverseGaussian || run.panel ? K + 1 : K;
  for (int c = 1; c <= C; ++c) {
    r.codes[Z(second_at + c)] = run.second[Z(c)];
    names[Z(second_at + c)] = EngineName(Name(run.second[Z(c)]));
  }
  r.labels.list.assign(Z(n + 1), 0);
  r.aux.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K; ++k) {
    r.labels.list[Z(k)] = run.list[Z(k)];
    r.aux[Z(k)] = run.xbar[Z(k)];
  }
  r.labels.prefixed = {{1, K, "B", "", 1}};
  if (form == kLoglinBeta) {
    for (int k = 1; k <= K; ++k) {
      r.codes[Z(K + k)] = run.list[Z(k)];
      r.labels.list[Z(K + k)] = run.list[Z(k)];
      r.aux[Z(K + k)] = run.xbar[Z(k)];
    }
    r.labels.prefixed = {{1, K, "A", "", 1}, {K + 1, K, "B", "", 1}};
  }
  r.labels.names = names;
  const char* block2 =
      run.panel ? "Standard deviation of normally distributed effect" : TextOf(form).block2;
  r.blocks.push_back(
      {1, 1,
       form == kLoglinBeta ? "Parameters in ALPHA" : "Parameters in conditional mean function"});
  if (std::string_view(block2).size() > 0 && n > K) r.blocks.push_back({K + 1, 2, block2});
  if (run.rem)
    r.blocks.push_back({K + 1, 3, "Standard deviation of normally distributed random effect"});
  if (C > 0)
    r.blocks.push_back({second_at + 1, 3,
                        form == kLoglinInverseGaussian ? "Variables in variance heterogeneity"
                                                       : "Zero Inflation Probability Model"});
}

// The result scalars (the twelfth renamed by form).
void ResultScalars(const LoglinearRun& run, EstimationResult& r) {
  const int form = run.form, K = run.K;
  const double N = run.s.N;
  const Vec& b = run.b;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarSy, std::sqrt(std::max(run.v, 0.0))},
               {kScalarYbar, run.ybar},
               {kScalarNreg, N},
               {kScalarKreg, static_cast<double>(run.rem ? run.K : run.n)},
               {kScalarLogl, run.logL}};
  if (run.survival) r.scalars.push_back({kScalarS, 1.0 / b[Z(K + 1)]});
  if (form == kLoglinGamma) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PGAMMA"});
  if (form == kLoglinWeibull) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PWEIBULL"});
  if (form == kLoglinInverseGaussian) r.scalars.push_back({kScalarLmda, b[Z(K + 1)], "PNVGAUSS"});
  if (form == kLoglinLogNormal) {
    // r = e'e/N of the regression of ln y.
    const double rr = run.ls_ee / N;
    r.scalars.push_back({kScalarSsqrd, rr});
    r.scalars.push_back({kScalarRsqrd, run.v > 0.0 ? 1.0 - rr / run.v : 0.0});
    r.scalars.push_back({kScalarS, std::sqrt(run.ls_s2)});
    r.scalars.push_back({kScalarSumsqdev, N * rr});
    r.scalars.push_back({kScalarDegfrdm, N - K});
    r.scalars.push_back({kScalarLmda, std::sqrt(rr), "SIGMAE"});
  }
}

// The set-up for PARTIALS and SIMULATE: b with the criterion's index, the parameter list (the
// binomial's trials after its zero-inflation list: a variable, or minus the fixed number).
void PartialsFor(const LoglinearRun& run, PartialsSetup& p) {
  const int form = run.form, K = run.K, n = run.n;
  const int C = static_cast<int>(run.second.size()) - 1;
  p.type = FittedFunctionCode(LoglinearFittedFunction(form));
  p.b = run.b;
  // The effect's parameter is not part of the fitted function: ;Rem keeps the K index
  // coefficients, the binomial panel its index and zero-inflation coefficients.
  if (run.rem) {
    p.b.resize(Z(K + 1));
    p.list.assign(Z(K + 3), 0);
    for (int k = 1; k <= K; ++k) p.list[Z(k)] = run.list[Z(k)];
    p.m1 = K;
    p.m2 = 0;
    return;
  }
  if (run.panel) p.b.erase(p.b.begin() + K + 1);
  p.V.clear();  // the covariance as the table used it
  p.list.assign(Z(n + 3), 0);
  for (int k = 1; k <= K; ++k) {
    p.list[Z(k)] = run.list[Z(k)];
    if (form == kLoglinBeta) p.list[Z(K + k)] = run.list[Z(k)];
  }
  const int second_at = form == kLoglinInverseGaussian ? K + 1 : K;
  for (int c = 1; c <= C; ++c) p.list[Z(second_at + c)] = run.second[Z(c)];
  p.m1 = K;
  p.m2 = form == kLoglinBinomial ? C : n - K;
  if (form == kLoglinBinomial)
    p.list[Z(K + C + 1)] =
        run.trials_var > 1 ? run.trials_var : -static_cast<int>(run.fixed_trials);
}

}  // namespace loglinear_model_internal

}  // namespace tbk
