// Parametric SURVIVAL, reports and keep stage: the percentiles and survival curves, the model's
// box and tables, the hazard and density at the means, the kept values and the plots.
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/parametric_survival_internal.h"
#include "fsrc/duration/step_hazard.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/special_functions.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace parametric_survival_internal;

double GammaQuantile(double shape, double q) {
  double x = shape;
  InverseCdfBySearch(0, 0, 4, x, q);
  return x;
}

double GeneralizedFQuantile(double m1, double m2, double q) {
  double x = 0.0;
  InverseCdfBySearch(2 * std::max(1, static_cast<int>(std::floor(m1))),
                     2 * std::max(1, static_cast<int>(std::floor(m2))), 3, x, q);
  return x;
}

double SurvivalPercentileTime(const double* parameters, int code, double p,
                              bool gamma_heterogeneity, bool ph_form) {
  const double lambda = parameters[0], P = parameters[1], theta = parameters[2];
  if (gamma_heterogeneity) return std::pow((std::pow(p, -theta) - 1.0) / theta, 1.0 / P) / lambda;
  switch (code) {
    case 1:
      return std::pow((1.0 - p) / p, 1.0 / P) / lambda;
    case 3:
      return std::exp(-InverseNormalCdfRaw(p) / P) / lambda;
    case 5:  // the hazard lambda e^(gamma t), gamma in the second place
      return GompertzSurvivalTime(lambda, P, p);
    case 6:  // the hazard lambda e^(t/P), or P e^(lambda t) in the accelerated form
      if (ph_form) return GompertzSurvivalTime(lambda, 1.0 / P, p);
      return GompertzSurvivalTime(P, lambda, p);
    case 7:
      return std::pow(GammaQuantile(theta, 1.0 - p), 1.0 / P) / lambda;
    case 8:
      return std::pow(GeneralizedFQuantile(parameters[3], parameters[4], 1.0 - p), 1.0 / P) /
             lambda;
    default:
      return std::pow(-std::log(p), 1.0 / P) / lambda;
  }
}

void ListSurvivalPercentiles(const double* parameters, int code, bool gamma_heterogeneity,
                             bool ph_form) {
  // A level that the survival never falls to (a falling Gompertz hazard leaves a share that
  // never fails) shows "never" in its column.
  constexpr int kWidths[] = {16, 13, 12, 15};
  std::string line = "Time";
  int column = 0;
  for (double p : {0.25, 0.50, 0.75, 0.95}) {
    const double t = SurvivalPercentileTime(parameters, code, p, gamma_heterogeneity, ph_form);
    const int w = kWidths[column++];
    line += std::isinf(t) && t > 0.0 ? std::string(static_cast<std::size_t>(w) - 5, ' ') + "never"
                                     : recio::FormatLine("(F" + std::to_string(w) + ".2)", {t});
  }
  WriteOutputLine("Percentiles  of  survival  distribution");
  WriteOutputLine("Survival         .25          .50         .75            .95");
  WriteOutputLine(line);
}

SurvivalCurves ComputeSurvivalCurves(int type, bool ph_form, double lambda, double P, double theta,
                                     double t_max, double m1, double m2) {
  constexpr int kPoints = 100;
  SurvivalCurves c;
  const bool het = theta > 0.0 && (type == 2 || type == 4);
  for (int i = 1; i <= kPoints; ++i) {
    const auto t = static_cast<double>(static_cast<float>(i * t_max / kPoints));
    const double u = lambda * t;
    double S = 1.0, h = 0.0;
    if (het) {
      S = std::pow(1.0 + theta * std::pow(u, P), -1.0 / theta);
      h = lambda * P * std::pow(u, P - 1.0) * std::pow(S, theta);
    } else if (type == 1) {
      S = 1.0 / (1.0 + std::pow(u, P));
      h = lambda * P * std::pow(u, P - 1.0) * S;
    } else if (type == 3) {
      const double z = P * std::log(u);
      S = NormalCdf(-z);
      h = S > 0.0 ? (lambda / u) * P * NormalPdf(z) / S : 0.0;
    } else if (type == 5 && ph_form) {
      // The hazard lambda e^(t/P), falling when P < 0.
      S = std::exp(-lambda * GompertzIntegral(1.0 / P, t));
      h = lambda * std::exp(t / P);
    } else if (type == 5) {
      S = std::exp(-(P / lambda) * (std::exp(u) - 1.0));
      h = P * std::exp(u);
    } else if (type == 7) {
      const double x = (m1 / m2) * std::pow(u, P);
      S = std::max(IncompleteBetaRatio(1.0 / (1.0 + x), m2, m1), 1e-6);
      h = P * std::exp(m1 * std::log(x) - (m1 + m2) * std::log1p(x)) /
          (BetaFunction(m1, m2) * t * S);
    } else if (type == 6) {
      const double v = std::pow(u, P);
      S = std::max(1.0 - IncompleteGammaP(theta, v), 1e-6);
      h = lambda * P * std::pow(v, theta - 1.0 / P) * std::exp(-v - LogGamma(theta)) / S;
    } else {
      S = std::exp(-std::pow(u, P));
      h = lambda * P * std::pow(u, P - 1.0);
    }
    S = i == 1 ? 1.0 : std::max(S, 1e-6);
    c.t.push_back(static_cast<float>(i == 1 ? 0.0 : t));
    c.survival.push_back(static_cast<float>(S));
    c.hazard.push_back(static_cast<float>(h));
    c.integrated_hazard.push_back(static_cast<float>(-std::log(S)));
  }
  return c;
}

namespace parametric_survival_internal {

// At the estimates: each observation's weighted log likelihood into LOGL_OBS (when the
// pre-scan made it) and the cluster sums of the weighted scores of the reported parameters.
void StoreSurvivalObservationTerms(SurvivalRun& run) {
  const int K = run.K, n = run.n, nr = run.nr;
  const SurvivalModelSetup& m = run.m;
  run.clustered = ClusterSampleSpecRecord::cluster() != 0;
  const bool clustered = run.clustered;
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  StoreObservationTerms(
      DataAreaShape.SampleCount, logl_obs, clustered, nr,
      [&](int ordinal, ObservationTermsOut& out) {
        const auto i = static_cast<std::size_t>(ordinal - 1);
        if (ordinal > m.N) return false;
        out.logl = m.obs_logl[i];
        // A record left out under SKIP keeps its cell and adds nothing to its cluster.
        out.store = m.record_unused.empty() || m.record_unused[i] == 0;
        if (clustered) {
          std::fill(out.g, out.g + nr + 1, 0.0);
          for (int j = 1; j <= n; ++j)
            out.g[j] =
                (j <= K ? -1.0 : 1.0) *
                m.obs_score[i * static_cast<std::size_t>(n) + static_cast<std::size_t>(j) - 1];
        }
        return true;
      });
}

// Under SKIP the step-hazard form read its runs from the whole sample; after the fit the rows
// with a missing duration or regressor leave it, as listwise deletion would have left them out
// (the command loop gives the user's sample back after the command).
void DropStepRecordsWithMissingData(const SurvivalRun& run) {
  if (!run.step || CommandReaderState.skip_switch != 1) return;
  std::vector<int> vars(run.list.begin() + 1, run.list.end());
  vars.insert(vars.begin(), run.y_var);
  int err = 0;
  DeleteMissingObservations(vars.data(), static_cast<int>(vars.size()), err);
}

// The results header and the model box.
void PrintSurvivalModelBox(SurvivalRun& run) {
  const SurvivalModelSetup& m = run.m;
  const int K = run.K, R = run.R;
  const std::string type_name = kTypeNames[run.type - 1];
  EngineName lhs;
  GetVariableName(run.y_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] =
      OutputLine(recio::FormatLine("('Loglinear Survival Model: ',A11)", {type_name}));
  PrintModelResultsHeader(run.nfree, 0, 0.0, run.logL, lhs);
  run.average_p = m.N > 0 ? m.p_sum / m.N : 0.0;
  if (!(run.d_var > 1 || run.het || run.gen_gamma || run.genf || R > 0 || run.ph_form ||
        run.V > 0 || run.truncated || run.step))
    return;
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
  if (p.count >= 1) --p.count;
  if (run.gen_gamma)
    PutBoxNote(recio::FormatLine("('Generalized GAMMA Model, Theta=',F8.3)", {run.theta}));
  if (run.genf)
    PutBoxNote(recio::FormatLine("('Generalized F(',F8.2,',',F8.2,')')", {run.m1, run.m2}));
  if (R > 0) {
    PutBoxNote(recio::FormatLine("('Split population model is ',A8)",
                                 {run.split_logit ? "LOGISTIC" : "NORMAL  "}));
    PutBoxNote(recio::FormatLine("('Avg. pred. failure probability =',F8.5)", {run.average_p}));
    PutBoxNote(recio::FormatLine("('Estimates are',I3,' to ',I3,' in results.')", {K + 1, K + R}));
  }
  if (run.V > 0) PutBoxNote("Variance heterogeneity loglinear model");
  if (run.ph_form) PutBoxNote("Proportional hazards form of Gompertz");
  if (run.d_var > 1)
    PutBoxNote(recio::FormatLine("(A29,A8)",
                                 {"Censoring status variable is ", PaddedVariableName(run.d_var)}));
  if (run.het) PutBoxNote("Weibull Model with Gamma Heterogeneity");
  if (run.step) {
    PutBoxNote("Hazard modeled as a step function");
    PutBoxNote(recio::FormatLine("(A29,A8)", {"Number of records given by   ", run.records_label}));
    if (run.step_start.skipped > 0)
      PutBoxNote(recio::FormatLine("('Missing data: Skipped',I8,' individuals.')",
                                   {run.step_start.skipped}));
  }
  if (run.truncated)
    PutPageLine("| " +
                recio::FormatLine("(2(A5,' truncation at ',A8,4X))",
                                  {"Lower", run.lo_label, "Upper", run.up_label}) +
                " |");
  PutPageLine(kept);
}

namespace {

// After the table: the covariance reported on (the cluster-corrected one when the table formed
// it) and the set-up for PARTIALS and SIMULATE: the hazard of type 270 + T (276 + T with gamma
// heterogeneity) in the criterion's parameterisation, whose index coefficients are -b~, with
// the duration variable after the regressors in its list, then the split-population and
// variance lists (their counts in the second counts).
void SurvivalAfterTable(SurvivalRun& run, EstimationResult& res) {
  const int K = run.K, R = run.R, V = run.V, nr = run.nr;
  std::vector<double>& Vr = run.Vr;
  if (run.clustered) Vr = res.V;
  res.stored.V = Vr;
  // The hazard of the normal and selection forms is not among the fitted functions.
  if (run.normal_form != 0) return;
  PartialsSetup& p = res.partials;
  p.type = (run.het ? 276 : 270) + run.type;
  p.b = run.est;
  p.V = Vr;
  for (int k = 1; k <= K; ++k)
    p.b[static_cast<std::size_t>(k)] = -run.est[static_cast<std::size_t>(k)];
  const Mat1<const double> vr(Vr, nr, nr);
  const Mat1<double> pv(p.V, nr, nr);
  for (int i = 1; i <= nr; ++i)
    for (int j = 1; j <= nr; ++j)
      if ((i <= K) != (j <= K)) pv(i, j) = -vr(i, j);
  p.list.assign(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    p.list[static_cast<std::size_t>(k)] = run.list[static_cast<std::size_t>(k)];
  p.list[static_cast<std::size_t>(K) + 1] = run.y_var;
  for (int j = 1; j <= R; ++j)
    p.list[static_cast<std::size_t>(K + 1 + j)] = run.split_list[static_cast<std::size_t>(j)];
  for (int j = 1; j <= V; ++j)
    p.list[static_cast<std::size_t>(K + 1 + R + j)] = run.hfn[static_cast<std::size_t>(j) - 1];
  p.m1 = K;
  p.m2 = nr;
  // The generalized F hazard reads m1 and m2 before sigma: fixed shapes go in with no variance.
  if (run.genf && run.fm == 0) {
    const int n2 = nr + 2;
    std::vector<double> b2(static_cast<std::size_t>(n2) + 2, 0.0),
        V2(static_cast<std::size_t>(n2) * n2 + 1, 0.0);
    auto to = [nr](int i) { return i < nr ? i : i + 2; };
    const Mat1<double> v2(V2, n2, n2);
    for (int i = 1; i <= nr; ++i) {
      b2[static_cast<std::size_t>(to(i))] = p.b[static_cast<std::size_t>(i)];
      for (int j = 1; j <= nr; ++j) v2(to(i), to(j)) = pv(i, j);
    }
    b2[static_cast<std::size_t>(nr)] = run.m1;
    b2[static_cast<std::size_t>(nr) + 1] = run.m2;
    p.b = b2;
    p.V = V2;
    p.list.resize(static_cast<std::size_t>(n2) + 2, 0);
    p.m2 = n2;
  }
}

}  // namespace

// The coefficient table: its rows' codes, labels and blocks, and the stored estimates.
void SurvivalTable(SurvivalRun& run, EstimationResult& r) {
  const int K = run.K, R = run.R, V = run.V, A = run.A, nr = run.nr;
  const bool het = run.het, gen_gamma = run.gen_gamma;
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= K; ++k)
    codes[static_cast<std::size_t>(k)] = run.list[static_cast<std::size_t>(k)];
  for (int j = 1; j <= R; ++j)
    codes[static_cast<std::size_t>(K + j)] = run.split_list[static_cast<std::size_t>(j)];
  for (int j = 1; j <= V; ++j)
    codes[static_cast<std::size_t>(K + R + j)] = run.hfn[static_cast<std::size_t>(j) - 1];
  if (het) codes[static_cast<std::size_t>(A) + 1] = kThetaLabelSlot;
  codes[static_cast<std::size_t>(run.sigma_at)] = kSigmaLabelSlot;
  if (gen_gamma) codes[static_cast<std::size_t>(nr)] = kShapeLabelSlot;
  if (run.normal_form != 0) {
    codes[static_cast<std::size_t>(K) + 1] = kHeterogeneityLabelSlot;
    for (int j = 1; j <= run.msel; ++j)
      codes[static_cast<std::size_t>(K + 1 + j)] =
          HeldSelectionEquation.variable[static_cast<std::size_t>(j) - 1];
    if (run.normal_form == 2) codes[static_cast<std::size_t>(K + run.msel) + 2] = kRhoLabelSlot;
  }
  if (run.fm != 0) {
    codes[static_cast<std::size_t>(A + run.h) + 1] = kM1LabelSlot;
    codes[static_cast<std::size_t>(A + run.h) + 2] = kM2LabelSlot;
  }
  r.b.assign(run.est.begin(), run.est.begin() + nr + 1);
  r.V = run.Vr;
  r.codes = codes;
  r.label_slots = {{kSigmaLabelSlot, "Sigma"}, {kThetaLabelSlot, "Theta"},
                   {kShapeLabelSlot, "THETA"}, {kM1LabelSlot, "M1"},
                   {kM2LabelSlot, "M2"},       {kHeterogeneityLabelSlot, "Sigma_u"},
                   {kRhoLabelSlot, "Rho"}};
  r.blocks = {{1, kHazardBlock, "RHS of hazard model"}};
  if (R > 0) r.blocks.push_back({K + 1, kSplitBlock, "RHS of split population model"});
  if (V > 0) r.blocks.push_back({K + R + 1, kVarianceBlock, "Variables in variance heterogeneity"});
  // ;Normal and ;Select: s with the ancillary parameters; the probit's coefficients in a block
  // of their own, rho and sigma after them.
  if (run.normal_form != 0) {
    r.blocks.push_back({K + 1, kAncillaryBlock, "Ancillary parameters for survival"});
    if (run.normal_form == 2) {
      r.blocks.push_back({K + 2, kSplitBlock, "RHS of probit selection equation"});
      r.blocks.push_back({K + run.msel + 2, kAncillaryBlock + 1, "Ancillary parameters"});
    }
  } else {
    r.blocks.push_back({A + 1, kAncillaryBlock, "Ancillary parameters for survival"});
  }
  r.after_table = [&run](EstimationResult& res) { SurvivalAfterTable(run, res); };
  r.stored.b = run.est;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarExitcode;
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= K; ++k)
    GetVariableName(run.list[static_cast<std::size_t>(k)], labels[static_cast<std::size_t>(k)]);
  for (int j = 1; j <= R; ++j)
    GetVariableName(run.split_list[static_cast<std::size_t>(j)],
                    labels[static_cast<std::size_t>(K + j)]);
  for (int j = 1; j <= V; ++j)
    GetVariableName(run.hfn[static_cast<std::size_t>(j) - 1],
                    labels[static_cast<std::size_t>(K + R + j)]);
  if (het) labels[static_cast<std::size_t>(A) + 1] = EngineName("THETA");
  labels[static_cast<std::size_t>(run.sigma_at)] = EngineName("SIGMA");
  if (gen_gamma) labels[static_cast<std::size_t>(nr)] = EngineName("THETA");
  if (run.normal_form != 0) {
    labels[static_cast<std::size_t>(K) + 1] = EngineName("SIGMA_U");
    for (int j = 1; j <= run.msel; ++j)
      GetVariableName(HeldSelectionEquation.variable[static_cast<std::size_t>(j) - 1],
                      labels[static_cast<std::size_t>(K + 1 + j)]);
    if (run.normal_form == 2)
      labels[static_cast<std::size_t>(K + run.msel) + 2] = EngineName("RHO");
  }
  if (run.fm != 0) {
    labels[static_cast<std::size_t>(A + run.h) + 1] = EngineName("M1");
    labels[static_cast<std::size_t>(A + run.h) + 2] = EngineName("M2");
  }
  r.table_entry.label = "LogLnear";
  r.table_entry.statistics = {{"Log-L   ", run.logL}};
  if (gen_gamma) r.table_entry.statistics.push_back({"Theta   ", run.theta});
}

// The proportional-hazards representation: c = -b~/sigma with delta-method errors (not for
// the generalized gamma model).
void PrintHazardRepresentation(const SurvivalRun& run) {
  const int nr = run.nr;
  const double sigma = run.sigma;
  const Mat1<const double> vr(run.Vr, run.nr, run.nr);
  const std::string rule77(77, '-');
  WriteOutputLine(rule77);
  WriteOutputLine("Alternative representations of survival model:");
  WriteOutputLine("Accelerated Failure Time:  b(k)  =  beta(k)    (Given above)");
  WriteOutputLine(rule77);
  WriteOutputLine("           Proportional Hazards          Hazard Ratios");
  WriteOutputLine("           c(k) = -1/sigma*beta(k)       h(k)= exp[(-1/sigma)*beta(k)]");
  WriteOutputLine("           z    =  c(k)/Std.Err.[c(k)]   z   = [h(k)-1]/Std.Err.[h(k)]");
  WriteOutputLine(rule77);
  WriteOutputLine("Variable|     c(k)  Std.Err.      |z| |     h(k)    Std.Err.       |z|");
  for (int k = 1; k <= std::min(run.K, 39); ++k) {
    if (run.list[static_cast<std::size_t>(k)] == 1) continue;
    const double bk = run.est[static_cast<std::size_t>(k)];
    const double c = -bk / sigma;
    const double gk = -1.0 / sigma, gs = bk / (sigma * sigma);
    double var = gk * gk * vr(k, k);
    if (run.type != 4) var += 2.0 * gk * gs * vr(k, nr) + gs * gs * vr(nr, nr);
    const double se = std::sqrt(std::max(var, 0.0));
    const double h = std::exp(c), seh = h * se;
    WriteOutputFormat(
        "(A8,'|',F9.4,F10.4,F9.3,' |',F9.2,F12.4,F10.3)",
        {PaddedVariableName(run.list[static_cast<std::size_t>(k)]), c, se,
         se > 0.0 ? std::fabs(c) / se : 0.0, h, seh, seh > 0.0 ? std::fabs(h - 1.0) / seh : 0.0});
  }
  WriteOutputLine(rule77);
}

// The density at the data means and the percentiles of the survival distribution; the stored
// scalars and the fitted function's parameters at the data means go into r.
void PrintDensityAtMeans(SurvivalRun& run, EstimationResult& r) {
  const int K = run.K, R = run.R, V = run.V, type = run.type;
  const bool het = run.het, gen_gamma = run.gen_gamma;
  const double sigma = run.sigma, theta = run.theta;
  const std::vector<double>& b = run.b;
  const std::vector<double>& xbar = run.xbar;
  const Mat1<const double> vr(run.Vr, run.nr, run.nr);
  double a = 0.0, va = 0.0;
  for (int i = 1; i <= K; ++i) {
    a += b[static_cast<std::size_t>(i)] * xbar[static_cast<std::size_t>(i)];
    for (int j = 1; j <= K; ++j)
      va += xbar[static_cast<std::size_t>(i)] * vr(i, j) * xbar[static_cast<std::size_t>(j)];
  }
  const double lambda = std::exp(std::clamp(a, -35.0, 35.0));
  const double lambda_var =
      std::exp(std::clamp(std::log(std::max(va, 1e-10)) + 2.0 * a, -35.0, 35.0));
  // With ;Hfn sigma at the means of w: sigma exp(delta'w), the exponent bounded to [-20, 20].
  double hm = 1.0;
  if (V > 0) {
    double e = 0.0;
    for (int j = 1; j <= V; ++j)
      e += b[static_cast<std::size_t>(K + R + j)] * run.wbar[static_cast<std::size_t>(j)];
    hm = std::exp(std::clamp(e, -20.0, 20.0));
  }
  const double sigma_m = sigma * hm;
  const double P = 1.0 / sigma_m;
  run.lambda = lambda;
  run.P = P;
  const double P_var =
      type == 4 ? 0.0 : hm * hm * vr(run.sigma_at, run.sigma_at) / std::pow(sigma_m, 4);
  const double V1 = std::exp(std::clamp(std::log(std::max(va, 1e-10)) - 2.0 * a, -35.0, 35.0));
  double median = 1.0 / lambda, median_var = V1;
  if (type == 2 || type == 4) {
    const double cm = het ? std::pow((std::pow(2.0, theta) - 1.0) / theta, sigma_m)
                          : std::pow(0.6931471824645996, sigma_m);
    median = cm / lambda;
    median_var = cm * cm * V1;
  }
  if (gen_gamma) {
    median = std::pow(GammaQuantile(theta, 0.5), sigma) / lambda;
    median_var = 0.0;
  }
  if (run.genf) {
    median = std::pow(GeneralizedFQuantile(run.m1, run.m2, 0.5), sigma) / lambda;
    median_var = 0.0;
  }
  if (run.gompertz) {
    if (run.ph_form) {
      // The hazard lambda e^(sigma t), sigma of either sign. The median is infinite when a
      // falling hazard leaves half or more never failing (shown as never); its variance by
      // the delta method in a = b'x (lambda = e^a) and sigma.
      median = GompertzSurvivalTime(lambda, sigma, 0.5);
      median_var = 0.0;
      if (!std::isinf(median)) {
        double d_lambda = 0.0, d_sigma = 0.0, cov = 0.0;
        GompertzSurvivalTimeSlopes(lambda, sigma, 0.5, d_lambda, d_sigma);
        // Vr is that of the reported coefficients, -b: cov(a, sigma) changes sign.
        for (int i = 1; i <= K; ++i) cov -= xbar[static_cast<std::size_t>(i)] * vr(i, run.sigma_at);
        const double d_a = lambda * d_lambda;
        median_var = d_a * d_a * va + 2.0 * d_a * d_sigma * cov +
                     d_sigma * d_sigma * vr(run.sigma_at, run.sigma_at);
      }
    } else {
      median = std::log(1.0 + 0.6931471824645996 * lambda / P) / lambda;
      median_var = (median * lambda) * (median * lambda) * V1;
    }
  }
  const std::string rule60(60, '-');
  WriteOutputLine(rule60);
  WriteOutputLine("Parameters of underlying density at data means");
  WriteOutputLine("Parameter   Estimate   Std. Error        Confidence Interval");
  WriteOutputLine(rule60);
  const struct {
    const char* label;
    double value, var;
  } rows[] = {{"Lambda", lambda, lambda_var}, {"P     ", P, P_var}, {"Median", median, median_var}};
  for (const auto& row : rows) {
    if (std::isinf(row.value) && row.value > 0.0) {
      WriteOutputFormat("(A6,A14)", {row.label, "never"});
      continue;
    }
    const double se = std::sqrt(std::max(row.var, 0.0));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {row.label, row.value, se, row.value - 1.96 * se, row.value + 1.96 * se});
  }
  if (R > 0) {
    // The average probability of eventual failure, its error from the variance of g'z at the
    // means of z.
    const double average_p = run.average_p;
    double q = 0.0, vq = 0.0;
    for (int i = 1; i <= R; ++i) {
      q += run.est[static_cast<std::size_t>(K + i)] * run.zbar[static_cast<std::size_t>(i)];
      for (int j = 1; j <= R; ++j)
        vq += run.zbar[static_cast<std::size_t>(i)] * vr(K + i, K + j) *
              run.zbar[static_cast<std::size_t>(j)];
    }
    const double se = std::sqrt(std::max(vq, 0.0)) *
                      (run.split_logit ? average_p * (1.0 - average_p) : NormalPdf(q));
    WriteOutputFormat("(A6,F14.5,F13.5,F12.4,' to',F12.4)",
                      {"Split ", average_p, se, average_p - 1.96 * se, average_p + 1.96 * se});
  }
  WriteOutputLine(rule60);
  {
    const double parameters[5] = {lambda, P, het || gen_gamma ? theta : 0.0, run.m1, run.m2};
    ListSurvivalPercentiles(parameters, type + type / 5, het, run.ph_form);
  }
  WriteOutputLine(rule60);

  // The stored scalars, and the fitted function's parameters at the data means.
  r.scalars = {{kScalarS, sigma},
               {kScalarSy, run.sdy},
               {kScalarYbar, run.ybar},
               {kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(run.m.N)},
               {kScalarLogl, run.logL},
               {kScalarLmda, lambda}};
  if (het || gen_gamma) r.scalars.push_back({kScalarTheta, theta});
  // The estimated shapes of the generalized F model in the 12th and 13th result scalars, which
  // keep the names GF_M1 and GF_M2 from now on.
  if (run.fm != 0) {
    ScalarTable.name[At(kScalarLmda)] = EngineName("GF_M1");
    ScalarTable.name[At(kScalarTheta)] = EngineName("GF_M2");
    r.scalars.back() = {kScalarLmda, run.m1};
    r.scalars.push_back({kScalarTheta, run.m2});
  }
  r.prediction_parameters = {{1, P}, {3, gen_gamma ? theta : 0.0}};
}

// ;List, ;Keep and ;Res: per observation the fitted 1/lambda, the generalized residual -ln S,
// the hazard and the survival at the observed duration (the scale at the means of the ;Hfn
// variables).
void KeepSurvivalPredictions(SurvivalRun& run) {
  const int K = run.K;
  ModelVariableListRecord& L = ModelVariableList;
  const RestoreOnExit y_word(L.lhs_count, run.y_var);
  const RestoreOnExit k_word(L.rhs_count, K);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictDuration));
  const RestoreOnExit code_word(L.first_variable, run.type);
  const RestoreOnExit het_word(PredictionModelWords.second_form_switch, run.het ? 1 : 0);
  const RestoreOnExit shape1(PredictionModelWords.shape1, run.genf ? run.m1 : 0.0);
  const RestoreOnExit shape2(PredictionModelWords.shape2, run.genf ? run.m2 : 0.0);
  // The Gompertz durations are kept as they are, every observation of the sample used (the
  // selection variable ONE at 1), in the accelerated or the proportional-hazards form.
  ModelCommandSwitchesRecord& w = ModelCommandSwitches;
  const RestoreOnExit select_variable(w.form(1), run.gompertz ? 1 : w.form(1));
  const RestoreOnExit select_value(w.form(4), run.gompertz ? 1 : w.form(4));
  const RestoreOnExit ph_word(PredictionModelWords.variant_switch,
                              run.gompertz && run.ph_form ? 1 : 0);
  std::vector<double> bp2(static_cast<std::size_t>(K) + 3, 0.0);
  for (int k = 1; k <= K; ++k)
    bp2[static_cast<std::size_t>(k)] = run.b[static_cast<std::size_t>(k)];
  if (run.het) bp2[static_cast<std::size_t>(K) + 1] = run.theta;
  ComputePredictionsAndResiduals(run.list.data(), bp2.data(), nullptr);
}

// ;Plot: the survival, hazard and integrated hazard functions at the data means, over the
// durations up to the longest.
void PlotSurvivalCurves(const SurvivalRun& run) {
  if (!SurvivalPlotRequested() || !(run.lambda > 0.0) || run.m.y.empty()) return;
  const double largest = *std::max_element(run.m.y.begin(), run.m.y.end());
  const double t_max = run.gompertz ? largest : std::exp(largest);
  const SurvivalCurves c =
      ComputeSurvivalCurves(run.type, run.ph_form, run.lambda, run.P,
                            run.het || run.gen_gamma ? run.theta : 0.0, t_max, run.m1, run.m2);
  SendSurvivalCurves(run.command.plot_texts, c.t, {c.survival}, "Estimated Survival", run.y_var,
                     "Survival", {"Survival"}, true);
  SendSurvivalCurves(run.command.plot_texts, c.t, {c.hazard}, "Estimated Hazard", run.y_var,
                     "HazardFn", {"HazardFn"}, false);
  SendSurvivalCurves(run.command.plot_texts, c.t, {c.integrated_hazard},
                     "Estimated Integrated Hazard", run.y_var, "IntgHzrd", {"IngtHzrd"}, false);
}

}  // namespace parametric_survival_internal

}  // namespace tbk
