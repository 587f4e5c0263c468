// The Cox proportional hazards model (see proportional_hazards.h).
#include "fsrc/duration/proportional_hazards.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/cox_criterion.h"
#include "fsrc/duration/duration_options.h"
#include "fsrc/duration/nonparametric_survival.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/duration/survival_plots.h"
#include "fsrc/duration/time_varying_covariates.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 140;
constexpr int kProductTermCodes = 920;
constexpr int kStratumLimit = 9;
// Group fixed effects: at most 91 groups; their labels live in name slots 871 and up.
constexpr int kGroupLimit = 91;
constexpr int kGroupLabelSlot = 870;
constexpr int kGroupBlock = 2;
// The computed covariates' labels live in name slots 991 and up.
constexpr int kTvcLabelSlot = 990;

void PutBoxRow(std::string text) {
  AddBoxedTableRow(text);
}

// The form of the command this version does not estimate (empty: none).
std::string UnbuiltForm() {
  std::string unbuilt =
      FindUnbuiltOptimizerSubcommand({"LHS", "RHS", "STR", "ENT", "HAZ", "ROB", "WTS", "TAB", "FIX",
                                      "KEE", "RES", "LIM", "CLU", "PLO", "TVC"});
  if (!unbuilt.empty()) return unbuilt;
  // ;Strata= / ;Stratum= name the strata of a sample design, which the Cox model does not
  // use; it is refused rather than run unstratified (;Str= stratifies the model).
  if (SubcommandGiven("STRA")) return "Stratum= (use ;Str=)";
  return {};
}

// Inverts the packed K x K matrix A into the full matrix V (by rows, base pointer).
bool InvertToFull(int K, std::vector<double> A, std::vector<double>& V) {
  std::vector<double> full(static_cast<std::size_t>(K) * K + 1, 0.0),
      work(static_cast<std::size_t>(K) + 1, 0.0);
  std::copy(A.begin(), A.end(), full.begin());
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, full.data(), work.data(), 1, 0, status);
  if (status != 0) return false;
  V = full;
  return true;
}

// One observation of the sample, before it is sorted by duration.
struct CoxObservation {
  double t, w, entry;
  bool failed;
  int stratum, row, group, ordinal;
  std::vector<double> x;
};

// The state of one Cox model command, shared by its stages: the request, the sorted sample,
// the fit and the parameters as reported.
struct CoxRun {
  PlotRequestBlockRecord plot_texts;  // the command's, for the plots of ;Plot
  DurationOptionsRecord keys;         // the command's SURVIVAL keys
  // The request.
  int t_var = 0;
  int d_var = 1;
  std::vector<int> regressors;
  int R = 0;
  // ;TVC=: T covariates computed by formula, after the R regressors.
  int T = 0;
  TvcDefinitionTable tvc;
  std::vector<std::string> tvc_box;
  bool fixed = false;
  int g_var = 0;
  bool clustered = false;
  int s_var = 0;
  std::vector<double> bounds;
  bool has_entry = false;
  int e_var = 0;
  bool hazard = false;
  bool robust = false;
  int wv = 0;
  // The sample.
  std::vector<CoxObservation> obs;
  int S = 1, G = 0;
  int K = 0;
  CoxModelSetup c;
  std::vector<int> sorted_at;
  int censored = 0, exit_times = 0;
  int D = 0;
  std::vector<int> stratum_count;
  // The fit: its restrictions (;Rst=, ;Cml: and the fixed last group effect), handed to the
  // criterion with the setup.
  ParameterRestrictionTable restrictions;
  bool newton = false;
  std::size_t square = 0;
  std::vector<double> b, bfree, g, H, work;
  int n = 0;
  double F = 0.0, logL0 = 0.0, score = 0.0;
  std::vector<double> Vf;
  double logL = 0.0;
  std::vector<double> baseline;
  // The parameters as reported.
  int nr = 0;
  std::vector<double> est, Vr;
  double effect_variance = 0.0;
  std::vector<double> share;  // a_g
  std::vector<double> effects;

  // The slopes: the regressors and the computed covariates.
  int P() const { return R + T; }
};

// The requests refused before anything is read, and the regressors. false after a report.
bool ReadCoxRegressors(CoxRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  if (M.instrument_count > 0 || SubcommandGiven("RH2")) {
    ReportError(274, err);
    return false;
  }
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    SurvivalFormNotAvailable(form);
    return false;
  }
  run.t_var = M.entry[At(1)];
  run.d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  for (int k = 1; k <= M.rhs_count; ++k) {
    const int v = M.entry[At(M.lhs_count + k)];
    if (v > kProductTermCodes) {
      ReportErrorText(451, "Cannot use interactions in Cox PH model. Use CREATE.", err);
      return false;
    }
    if (v != 1) run.regressors.push_back(v);
  }
  run.R = static_cast<int>(run.regressors.size());
  // ;TVC=: compiled now, their values computed with each observation.
  const DurationOptionsRecord& keys = run.keys;
  if (keys.tvc_given > 0) {
    if (!ParseTvcSpec(keys.tvc_text, keys.tvc_given, run.tvc, run.tvc_box)) return false;
    run.T = run.tvc.size();
  }
  return true;
}

// The data's check, the group effects (;Fix), the clusters, the strata and their limits, the
// entry times and the other options. false after a report.
bool ReadCoxOptions(CoxRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  if (run.P() > kParameterLimit) {
    ReportError(215, err);
    return false;
  }
  if (!CheckSurvivalData(run.t_var, run.d_var, true)) return false;
  // ;Fix: the ;Str= variable names the groups of the fixed effects instead of strata.
  run.fixed = run.keys.fixed_effects != 0 && M.group_word > 1;
  const bool fixed = run.fixed;
  run.g_var = fixed ? M.group_word : 0;
  // ;Cluster=: the clustered sandwich over the observations' score residuals. ;Cluster alone
  // names no clusters.
  run.clustered = ClusterSampleSpecRecord::cluster() != 0;
  if (!run.clustered && SubcommandGiven("CLU")) {
    SurvivalFormNotAvailable("Cluster without a value");
    return false;
  }
  run.s_var = !fixed && M.group_word > 1 ? M.group_word : 0;
  // ;Limits=b1,...,bn with ;Str=: the strata are (-1e10, b1], (b1, b2], ..., (bn, 1e10].
  std::vector<double>& bounds = run.bounds;
  if (SubcommandGiven("LIM")) {
    const auto& L = ModelCommandSwitches;
    if (run.s_var == 0) {
      SurvivalFormNotAvailable(fixed ? "Limits with Fix" : "Limits without Str");
      return false;
    }
    if (L.limits_entries >= kStratumLimit) {
      ReportError(258, err);
      return false;
    }
    bounds.push_back(-1e10);
    for (int j = 1; j <= L.limits_entries; ++j) {
      if (L.limit_variable[At(j)] > 1 || (j > 1 && !(L.limit_value[At(j)] > bounds.back()))) {
        ReportError(258, err);
        return false;
      }
      bounds.push_back(L.limit_value[At(j)]);
    }
    bounds.push_back(1e10);
  }
  run.has_entry = SubcommandGiven("ENT") && M.periods_word > 1;
  run.e_var = run.has_entry ? M.periods_word : 0;
  run.hazard = SubcommandGiven("HAZ");
  run.robust = SubcommandGiven("ROB");
  run.wv = M.weight_variable;
  return true;
}

// The observations of the sample with their strata and groups; every group 1 .. G must be
// present. false after a report.
bool LoadCoxObservations(CoxRun& run) {
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  const int wv = run.wv, g_var = run.g_var, s_var = run.s_var;
  const std::vector<double>& bounds = run.bounds;
  int& S = run.S;
  int& G = run.G;
  bool bad_stratum = false, bad_tvc = false;
  WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
    const double* X = CurrentObservation.base();
    CoxObservation o;
    o.ordinal = ordinal;
    o.t = X[run.t_var];
    o.failed = X[run.d_var] >= 0.5;
    o.w = (wv > 1 && wv <= kObservationSlots ? X[wv] : 1.0) * M.weight_scale;
    o.entry = run.has_entry ? X[run.e_var] : 0.0;
    o.stratum = 1;
    o.row = DataAreaShape.CurrentRow;
    o.group = 0;
    if (g_var > 0) {
      const double v = X[g_var];
      o.group = static_cast<int>(v);
      if (!(v >= 1.0) || o.group > std::min(kGroupLimit, kParameterLimit + 10 - run.P())) {
        bad_stratum = true;
        return false;
      }
      G = std::max(G, o.group);
    }
    if (s_var > 0 && !bounds.empty()) {
      const double v = X[s_var];
      o.stratum = 1;
      while (o.stratum + 1 < static_cast<int>(bounds.size()) &&
             v > bounds[static_cast<std::size_t>(o.stratum)])
        ++o.stratum;
      S = static_cast<int>(bounds.size()) - 1;
    } else if (s_var > 0) {
      const double v = X[s_var];
      if (!(v > 0.0 && v <= kStratumLimit)) {
        bad_stratum = true;
        return false;
      }
      o.stratum = static_cast<int>(std::ceil(v));
      S = std::max(S, o.stratum);
    }
    for (int v : run.regressors) o.x.push_back(X[v]);
    if (run.T > 0) {
      o.x.resize(static_cast<std::size_t>(run.P()));
      if (!ComputeTimeVaryingCovariates(run.tvc, o.row, o.x.data() + run.R)) {
        bad_tvc = true;
        return false;
      }
    }
    run.obs.push_back(std::move(o));
    return true;
  });
  if (bad_tvc) return false;
  std::vector<int> group_count(static_cast<std::size_t>(G) + 1, 0);
  for (const CoxObservation& o : run.obs)
    if (o.group > 0) ++group_count[static_cast<std::size_t>(o.group)];
  for (int q = 1; q <= G && !bad_stratum; ++q)
    if (group_count[static_cast<std::size_t>(q)] == 0) bad_stratum = true;
  if (bad_stratum) {
    ReportError(258, err);
    return false;
  }
  return true;
}

// The criterion's set-up: the observations with their group indicators, sorted by duration
// (the sample order kept among ties), the blocks of equal durations and the counts of the
// data box.
void BuildCoxSetup(CoxRun& run) {
  std::vector<CoxObservation>& obs = run.obs;
  const int G = run.G;
  // The group effects enter as indicators of groups 1 .. G; the last group's effect is held
  // at 0.
  run.K = run.P() + G;
  for (CoxObservation& o : obs)
    for (int q = 1; q <= G; ++q) o.x.push_back(o.group == q ? 1.0 : 0.0);
  std::stable_sort(obs.begin(), obs.end(),
                   [](const CoxObservation& a, const CoxObservation& b) { return a.t < b.t; });
  CoxModelSetup& c = run.c;
  // The sorted position of each sample ordinal (for the cluster sums, in sample order).
  run.sorted_at.assign(obs.size() + 1, -1);
  for (std::size_t k = 0; k < obs.size(); ++k)
    if (obs[k].ordinal >= 1 && static_cast<std::size_t>(obs[k].ordinal) <= obs.size())
      run.sorted_at[static_cast<std::size_t>(obs[k].ordinal)] = static_cast<int>(k);
  c.N = static_cast<int>(obs.size());
  c.K = run.K;
  c.S = run.S;
  c.has_entry = run.has_entry;
  for (const CoxObservation& o : obs) {
    c.t.push_back(o.t);
    c.failed.push_back(o.failed ? 1 : 0);
    c.weight.push_back(o.w);
    c.stratum.push_back(o.stratum);
    c.entry.push_back(o.entry);
    c.row.push_back(o.row);
    c.x.insert(c.x.end(), o.x.begin(), o.x.end());
  }
  for (int k = 0; k < c.N; ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (k == 0 || c.t[u] != c.t[u - 1]) c.block_start.push_back(k);
    if (!c.failed[u]) ++run.censored;
  }
  c.block_start.push_back(c.N);
  run.D = static_cast<int>(c.block_start.size()) - 1;
  for (int d = 0; d < run.D; ++d)
    for (int k = c.block_start[static_cast<std::size_t>(d)];
         k < c.block_start[static_cast<std::size_t>(d) + 1]; ++k)
      if (c.failed[static_cast<std::size_t>(k)]) {
        ++run.exit_times;
        break;
      }
  run.stratum_count.assign(static_cast<std::size_t>(run.S) + 1, 0);
  for (int s : c.stratum) ++run.stratum_count[static_cast<std::size_t>(s)];
}

// The description of the data.
void PrintCoxDataBox(const CoxRun& run) {
  const CoxModelSetup& c = run.c;
  const int S = run.S;
  const std::vector<double>& bounds = run.bounds;
  DrawBoxFrame(0, S > 1 ? 64 : 51);
  PutBoxRow("Cox Proportional Hazard Model");
  PutBoxRow(SurvivalNameRow("Duration variable is", run.t_var));
  if (run.has_entry) PutBoxRow(SurvivalNameRow("Entry times are given by", run.e_var));
  PutBoxRow(SurvivalNameRow("Status is given by variable", run.d_var));
  PutBoxRow(SurvivalCountRow("Total Number of Observations          = ", c.N));
  PutBoxRow(SurvivalCountRow("Total Number of Observations Exiting  = ", c.N - run.censored));
  PutBoxRow(SurvivalCountRow("Total Number of Observations Censored = ", run.censored));
  PutBoxRow(SurvivalCountRow("Total Number of Distinct Exit Times   = ", run.exit_times));
  PutBoxRow(SurvivalCountRow("Number of Observed Times Incl. Cnsrd. =", run.D));
  if (S > 1) {
    PutBoxRow(SurvivalNameRow("Stratification is based on", run.s_var));
    PutBoxRow("Stratum   Lower Limit  Upper Limit  Observations  Proportion");
    for (int s = 1; s <= S; ++s) {
      const int n = run.stratum_count[static_cast<std::size_t>(s)];
      const double lower = bounds.empty() ? s - 1.0 : bounds[static_cast<std::size_t>(s) - 1];
      const double upper = bounds.empty() ? s : bounds[static_cast<std::size_t>(s)];
      PutBoxRow(recio::FormatLine(
          "(I4,4X,2G13.4,F9.0,F14.4)",
          {s, lower, upper, static_cast<double>(n), static_cast<double>(n) / c.N}));
    }
    PutBoxRow("(Range: greater than lower and less than or equal to upper.)");
  }
  // The computed covariates: the count, then each definition while the page has room.
  for (std::size_t i = 0; i < run.tvc_box.size(); ++i) {
    if (i > 0 && OutputPageBuffer.count > 21) {
      PutBoxRow(
          recio::FormatLine("('TVCs',I3,' to',I3,' not shown.')", {static_cast<int>(i), run.T}));
      break;
    }
    PutBoxRow(run.tvc_box[i]);
  }
  CloseBoxedTable();
  FlushPageBuffer();
}

// The fit's set-up: Newton's method unless ;Alg= names another. The start values are 0
// unless ;Start= gives them; ;Rst= and ;Cml: restrict the parameters, and with group effects
// the last group's effect is held at 0. false when nothing is left to fit.
bool StartCoxFit(CoxRun& run) {
  const int K = run.K;
  if (!SubcommandGiven("ALG")) OptimizerSettings.method = kMethodNewton;
  run.newton = OptimizerSettings.method == kMethodNewton;
  run.square = static_cast<std::size_t>(K + 2) * static_cast<std::size_t>(K + 2);
  const std::size_t square = run.square;
  std::vector<double>& b = run.b;
  b.assign(square + 1, 0.0);
  run.bfree.assign(b.size(), 0.0);
  run.g.resize(b.size() + 3);
  run.H.assign(square + 1, 0.0);
  run.work.assign(square + 1, 0.0);
  if (run.G > 0) {
    run.restrictions.driver_fixed.push_back(K);
    run.restrictions.driver_values.push_back(0.0);
  }
  int& n = run.n;
  n = K;
  int status = 0;
  ParseRestrictionList(run.restrictions, b.data(), K, run.bfree.data(), n, status);
  run.c.restrictions = &run.restrictions;
  if (status != 0) return false;
  if (n < 1) {
    SurvivalFormNotAvailable("Rst with every parameter fixed");
    return false;
  }
  std::copy(run.bfree.begin(), run.bfree.begin() + n + 1, b.begin());
  return true;
}

// The score (log-rank) statistic and the log likelihood at zero free parameters. false when
// the criterion failed.
bool CoxLogRankTest(CoxRun& run) {
  const int n = run.n;
  std::vector<double>& g = run.g;
  std::vector<double>& H = run.H;
  int err = 0;
  run.F = 0.0;
  run.logL0 = 0.0;
  run.score = 0.0;
  {
    std::vector<double> zero(run.b.size(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), run.square)};
    EvaluateModelCriterion(kCoxCriterionCode, {.curvature = true},
                           Vec1<const double>(zero.data(), n), out, run.c);
    run.F = out.F;
    err = out.err;
  }
  if (err != 0) return false;
  run.logL0 = -run.F;
  std::vector<double> Vi;
  if (InvertToFull(n, std::vector<double>(H.begin(), H.begin() + PackedIndex(n, n) + 1), Vi)) {
    const Mat1<const double> v(Vi, n, n);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        run.score += g[static_cast<std::size_t>(i)] * v(i, j) * g[static_cast<std::size_t>(j)];
  }
  return true;
}

// The fit, and the covariance: the inverse Hessian at the estimates, then over all K
// parameters (a fixed parameter has no variance). false after a report.
bool FitCoxModel(CoxRun& run) {
  const int n = run.n, K = run.K;
  const std::size_t square = run.square;
  std::vector<double>& b = run.b;
  std::vector<double>& g = run.g;
  std::vector<double>& H = run.H;
  int err = 0;
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, n), .code = kCoxCriterionCode, .data = run.c});
  outcome.CopyEstimatesTo(b);
  run.F = outcome.criterion;
  status = outcome.status;
  if (status != 0) return false;

  SetExitCode(ExitCode::kCriterionNotComputable);
  std::fill(H.begin(), H.end(), 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kCoxCriterionCode, {.curvature = true}, Vec1<const double>(b.data(), n),
                           out, run.c);
    run.F = out.F;
    err = out.err;
  }
  if (err != 0) return false;
  SetExitCode(ExitCode::kSingularMatrix);
  {
    double logdet = 0.0;
    int failed = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), run.work.data(), 0, 0, failed);
    if (failed != 0) {
      ReportError(143, err);
      return false;
    }
  }
  SetExitCode(ExitCode::kFinished);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), n);
    StoreLmStatistic(g.data(), Vfree.data(), n);
  }
  ExpandRestrictedParameters(run.restrictions, b.data(), run.work.data(), K, 1);
  ExpandRestrictedParameters(run.restrictions, H.data(), run.work.data(), K, 2);
  UnpackSymmetricMatrix(H.data(), K);
  run.Vf.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(K) * K + 1);
  run.logL = -run.F;
  return true;
}

// ;Robust: V M V with M the sum of the per-time score outer products (with ;Cluster= the
// clustered sandwich takes its place).
void RobustCoxCovariance(CoxRun& run) {
  const int K = run.K;
  std::vector<double>& Vf = run.Vf;
  std::vector<double> Mm(Vf.size(), 0.0), T(Vf.size(), 0.0);
  const Mat1<double> mm(Mm, K, K);
  const std::size_t count = run.c.time_scores.size() / static_cast<std::size_t>(K);
  for (std::size_t q = 0; q < count; ++q) {
    const double* u = run.c.time_scores.data() + q * static_cast<std::size_t>(K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) mm(i, j) += u[i - 1] * u[j - 1];
  }
  std::vector<double> sandwich(Vf.size(), 0.0);
  MultiplyMatrices(Vf.data(), Mm.data(), T.data(), K, K, K);
  MultiplyMatrices(T.data(), Vf.data(), sandwich.data(), K, K, K);
  Vf = sandwich;
}

// The baseline at the estimates (before any conversion to hazard ratios): per distinct
// duration the failures, the risk-set sum, the Breslow hazard increment and the survival.
void CoxBaseline(CoxRun& run) {
  const CoxModelSetup& c = run.c;
  const int K = run.K, D = run.D;
  run.baseline.assign(static_cast<std::size_t>(D) * 5, 0.0);
  std::vector<double> rho(static_cast<std::size_t>(c.N));
  for (int k = 0; k < c.N; ++k) {
    double eta = 0.0;
    for (int i = 0; i < K; ++i)
      eta += run.b[static_cast<std::size_t>(i) + 1] *
             c.x[static_cast<std::size_t>(k) * static_cast<std::size_t>(K) +
                 static_cast<std::size_t>(i)];
    rho[static_cast<std::size_t>(k)] =
        c.weight[static_cast<std::size_t>(k)] * std::exp(std::clamp(eta, -100.0, 100.0));
  }
  double risk = 0.0;
  for (double r : rho) risk += r;
  double cumulative = 0.0;
  for (int d = 0; d < D; ++d) {
    const int a = c.block_start[static_cast<std::size_t>(d)];
    const int e = c.block_start[static_cast<std::size_t>(d) + 1];
    double events = 0.0, leaving = 0.0;
    for (int k = a; k < e; ++k) {
      if (c.failed[static_cast<std::size_t>(k)]) events += c.weight[static_cast<std::size_t>(k)];
      leaving += rho[static_cast<std::size_t>(k)];
    }
    const double h = risk > 0.0 ? events / risk : 0.0;
    cumulative += h;
    double* row = run.baseline.data() + static_cast<std::size_t>(d) * 5;
    row[0] = c.t[static_cast<std::size_t>(a)];
    row[1] = events;
    row[2] = risk;
    row[3] = h;
    row[4] = std::exp(-cumulative);
    risk -= leaving;
  }
}

// The reported parameters: the slopes, then with ;Fix the G normalised group effects
// G a_g, a_g = exp(alpha_g) / sum exp(alpha_h), with the covariance carried by their
// Jacobian (the last alpha, held at 0, has no variance).
void ReportedCoxParameters(CoxRun& run) {
  const int K = run.K, R = run.P(), G = run.G;
  const std::vector<double>& b = run.b;
  const std::vector<double>& Vf = run.Vf;
  run.nr = K;
  std::vector<double>& est = run.est;
  est.assign(static_cast<std::size_t>(run.nr) + 2, 0.0);
  run.Vr = Vf;
  for (int i = 1; i <= R; ++i) est[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
  run.share.assign(static_cast<std::size_t>(G) + 1, 0.0);
  if (G == 0) return;
  std::vector<double> alpha(static_cast<std::size_t>(G) + 1, 0.0), a(alpha.size(), 0.0);
  double total = 0.0;
  for (int q = 1; q <= G; ++q)
    alpha[static_cast<std::size_t>(q)] = b[static_cast<std::size_t>(R + q)];
  const double top = *std::max_element(alpha.begin() + 1, alpha.end());
  for (int q = 1; q <= G; ++q) total += std::exp(alpha[static_cast<std::size_t>(q)] - top);
  for (int q = 1; q <= G; ++q) {
    a[static_cast<std::size_t>(q)] = std::exp(alpha[static_cast<std::size_t>(q)] - top) / total;
    est[static_cast<std::size_t>(R + q)] = G * a[static_cast<std::size_t>(q)];
    run.effects.push_back(G * a[static_cast<std::size_t>(q)]);
    run.effect_variance += std::pow(G * a[static_cast<std::size_t>(q)] - 1.0, 2);
    run.share[static_cast<std::size_t>(q)] = a[static_cast<std::size_t>(q)];
  }
  run.effect_variance /= std::max(G - 1, 1);
  // J (K x K): identity for the slopes; d(G a_g)/d alpha_h = G (delta_gh a_g - a_g a_h).
  std::vector<double> J(Vf.size(), 0.0);
  const Mat1<double> jm(J, K, K);
  for (int i = 1; i <= R; ++i) jm(i, i) = 1.0;
  for (int q = 1; q <= G; ++q)
    for (int h = 1; h <= G; ++h)
      jm(R + q, R + h) = G * ((q == h ? a[static_cast<std::size_t>(q)] : 0.0) -
                              a[static_cast<std::size_t>(q)] * a[static_cast<std::size_t>(h)]);
  CarryCovarianceByJacobian(K, J.data(), Vf.data(), run.Vr.data());
}

// ;Hazard: exp(b) of the slopes with the variances exp(2b) V. With ;Cluster= the whole
// covariance is carried by the Jacobian diag(exp(b)) (the scores by its inverse), so that
// the table's sandwich is that of exp(b); the off-diagonal elements go back to the scale of
// b after posting.
void ConvertToHazardRatios(CoxRun& run) {
  const Mat1<double> vr(run.Vr, run.K, run.K);
  for (int i = 1; i <= run.P(); ++i) {
    const double e = std::exp(run.b[static_cast<std::size_t>(i)]);
    run.est[static_cast<std::size_t>(i)] = e;
    if (!run.clustered) {
      vr(i, i) *= e * e;
      continue;
    }
    for (int j = 1; j <= run.nr; ++j) {
      vr(i, j) *= e;
      vr(j, i) *= e;
    }
  }
}

// ;Cluster=: each observation's weighted score residual u (on the scale of b) into the
// cluster sums, in sample order; the coefficient table then forms V M V with the
// framework's cluster and sample factors. The reported covariance is J V J' (J the
// Jacobian of the reported parameters), so the score handed on is any s with J's = u on
// the free parameters, which makes (J V J') s = J V u: u / exp(b) for the hazard ratios;
// for the group effects G a_g (J's)_h = G a_h (s_h - sum_q a_q s_q), solved with
// sum_q a_q s_q = 0: s_h = u_h / (G a_h) for h < G and s_G = -sum_{h<G} u_h / (G a_G)
// (alpha_G is held at 0 and has no variance).
void StoreCoxClusterScores(CoxRun& run) {
  const int K = run.K, R = run.P(), G = run.G, nr = run.nr;
  const std::vector<double>& b = run.b;
  const std::vector<double>& share = run.share;
  std::vector<double> U;
  ComputeCoxScoreResiduals(run.c, b.data(), U);
  std::vector<double> score(static_cast<std::size_t>(nr) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
    if (static_cast<std::size_t>(ordinal) >= run.sorted_at.size()) return false;
    const int k = run.sorted_at[static_cast<std::size_t>(ordinal)];
    if (k < 0) return false;
    const double* u = U.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(K);
    for (int i = 1; i <= R; ++i)
      score[static_cast<std::size_t>(i)] =
          run.hazard ? u[i - 1] / std::exp(b[static_cast<std::size_t>(i)]) : u[i - 1];
    double last = 0.0;
    for (int q = 1; q < G; ++q) {
      const double s = u[R + q - 1] / (G * share[static_cast<std::size_t>(q)]);
      score[static_cast<std::size_t>(R + q)] = s;
      last -= share[static_cast<std::size_t>(q)] * s;
    }
    if (G > 0) score[static_cast<std::size_t>(K)] = last / share[static_cast<std::size_t>(G)];
    AccumulateClusterSums(score.data(), nr);
    return true;
  });
}

// The results header with the log-rank test and the notes on the covariance and the groups.
void PrintCoxHeader(const CoxRun& run) {
  const int n = run.n;
  EngineName lhs;
  GetVariableName(run.t_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Cox Proportional Hazard Model");
  PrintModelResultsHeader(n, 0, run.logL0, run.logL, lhs);
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
  if (p.count >= 1) --p.count;
  if (run.newton) {
    double prob = 1.0;
    if (run.score > 0.0) ChiSquaredProbability(n, run.score, prob);
    PutBoxLine(recio::FormatLine("('Log-rank test with',I2,' degrees of freedom')", {n}));
    PutBoxLine(recio::FormatLine("('Chi-squared = ',F8.3,', Prob  = ',F7.3)", {run.score, prob}));
  }
  if (run.robust && !run.clustered) PutBoxLine("Robust Covariance Matrix Computed");
  if (run.G > 0) {
    PutBoxLine("Model includes group fixed effects");
    PutBoxLine(recio::FormatLine("('Mean and Variance = 1.0 and',F7.4)", {run.effect_variance}));
  }
  PutPageLine(kept);
}

// After the table: the cluster-corrected covariance, when the table formed it, is the one
// stored (with ;Hazard its off-diagonal elements back on the scale of b).
void CoxAfterTable(CoxRun& run, EstimationResult& res) {
  const int nr = run.nr, R = run.P();
  std::vector<double>& Vr = run.Vr;
  if (run.clustered) Vr = res.V;
  if (run.clustered && run.hazard) {
    const Mat1<double> vr(Vr, run.K, run.K);
    for (int i = 1; i <= nr; ++i)
      for (int j = 1; j <= nr; ++j)
        if (i != j && (i <= R || j <= R))
          vr(i, j) /= std::exp((i <= R ? run.b[static_cast<std::size_t>(i)] : 0.0) +
                               (j <= R ? run.b[static_cast<std::size_t>(j)] : 0.0));
  }
  res.stored.V = Vr;
}

// The coefficient table (the group effects' rows labelled by group) and the stored results.
void CoxTable(CoxRun& run, EstimationResult& r) {
  const int R = run.P(), G = run.G, nr = run.nr;
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= run.R; ++k)
    codes[static_cast<std::size_t>(k)] = run.regressors[static_cast<std::size_t>(k) - 1];
  r.b.assign(run.est.begin(), run.est.begin() + nr + 1);
  r.V = run.Vr;
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= run.R; ++k)
    labels[static_cast<std::size_t>(k)] =
        EngineName(PaddedVariableName(codes[static_cast<std::size_t>(k)]));
  // The computed covariates: "T.V.C.-i" in the table, TVC_i among the parameter labels.
  for (int i = 1; i <= run.T; ++i) {
    r.label_slots.push_back({kTvcLabelSlot + i, recio::FormatLine("('T.V.C.-',I1)", {i % 10})});
    codes[static_cast<std::size_t>(run.R + i)] = kTvcLabelSlot + i;
    labels[static_cast<std::size_t>(run.R + i)] =
        EngineName(recio::FormatLine("('TVC_',I1)", {i % 10}));
  }
  const std::string group_name = PaddedVariableName(run.g_var > 0 ? run.g_var : 1).substr(0, 4);
  for (int q = 1; q <= G; ++q) {
    const std::string name = recio::FormatLine("(A4,'=',I3.3)", {group_name, q});
    r.label_slots.push_back({kGroupLabelSlot + q, name});
    codes[static_cast<std::size_t>(R + q)] = kGroupLabelSlot + q;
    labels[static_cast<std::size_t>(R + q)] = EngineName(name);
  }
  r.codes = codes;
  if (G > 0) r.blocks = {{R + 1, kGroupBlock, "Model for group specific effects"}};
  r.after_table = [&run](EstimationResult& res) { CoxAfterTable(run, res); };
  // The stored results.
  r.stored.b = run.est;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarExitcode;
  r.scalars = {{kScalarLogl, run.logL},
               {kScalarNreg, static_cast<double>(run.c.N)},
               {kScalarKreg, static_cast<double>(nr)}};
  r.table_entry.label = "CoxPrHzd";
  r.table_entry.statistics = {{"Log-L   ", run.logL}};
}

// The Breslow integrated baseline hazard of stratum s at each observation's duration, into
// cumulative (rho: each observation's exp(x'b)).
void StratumCumulativeHazard(const CoxRun& run, int s, const std::vector<double>& rho,
                             std::vector<double>& cumulative) {
  const CoxModelSetup& c = run.c;
  const bool has_entry = run.has_entry;
  double L0 = 0.0;
  for (int d = 0; d < run.D; ++d) {
    const int a = c.block_start[static_cast<std::size_t>(d)];
    const int e = c.block_start[static_cast<std::size_t>(d) + 1];
    const double td = c.t[static_cast<std::size_t>(a)];
    double events = 0.0, risk = 0.0;
    for (int k = a; k < e; ++k) {
      const auto u = static_cast<std::size_t>(k);
      if (c.stratum[u] == s && c.failed[u] && (!has_entry || c.entry[u] < td))
        events += c.weight[u];
    }
    if (events > 0.0) {
      for (int k = a; k < c.N; ++k) {
        const auto u = static_cast<std::size_t>(k);
        if (c.stratum[u] == s && (!has_entry || c.entry[u] < td)) risk += c.weight[u] * rho[u];
      }
      if (risk > 0.0) L0 += events / risk;
    }
    for (int k = a; k < e; ++k)
      if (c.stratum[static_cast<std::size_t>(k)] == s) cumulative[static_cast<std::size_t>(k)] = L0;
  }
}

// ;Res= and ;Keep=: the generalized (Cox-Snell) residual r = exp(x'b) L0(t), L0 the Breslow
// integrated baseline hazard of the observation's stratum, and exp(-r).
void KeepCoxResiduals(const CoxRun& run) {
  const CoxModelSetup& c = run.c;
  const int K = run.K, R = run.R;
  std::vector<int> keep_list(static_cast<std::size_t>(ModelVariableList.rhs_count) + 2, 0);
  for (int k = 1; k <= R; ++k)
    keep_list[static_cast<std::size_t>(k)] = run.regressors[static_cast<std::size_t>(k) - 1];
  {
    // The set-up alone (no prediction kind): the variables found or created.
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    ComputePredictionsAndResiduals(keep_list.data(), run.est.data(), nullptr);
  }
  std::vector<double> rho(static_cast<std::size_t>(c.N)), cumulative(rho.size(), 0.0);
  for (int k = 0; k < c.N; ++k) {
    double eta = 0.0;
    for (int i = 0; i < K; ++i)
      if (i < R || i >= run.P())
        eta += run.b[static_cast<std::size_t>(i) + 1] *
               c.x[static_cast<std::size_t>(k) * static_cast<std::size_t>(K) +
                   static_cast<std::size_t>(i)];
    rho[static_cast<std::size_t>(k)] = std::exp(std::clamp(eta, -100.0, 100.0));
  }
  for (int s = 1; s <= run.S; ++s) StratumCumulativeHazard(run, s, rho, cumulative);
  for (int k = 0; k < c.N; ++k) {
    const auto u = static_cast<std::size_t>(k);
    const double r = rho[u] * cumulative[u];
    if (KeepSlot(1) >= 2) StoreDataCell(c.row[u], KeepSlot(1) - 1, r);
    if (KeepSlot(2) >= 2) StoreDataCell(c.row[u], KeepSlot(2) - 1, std::exp(-r));
  }
}

// The survival curve s_d^exp(z) of the baseline survival s_d at index z (bounded as asked).
std::vector<float> SurvivalAtIndex(const CoxRun& run, double z) {
  const double scale = std::exp(z);
  std::vector<float> curve(static_cast<std::size_t>(run.D) + 1, 1.0F);
  for (int d = 0; d < run.D; ++d)
    curve[static_cast<std::size_t>(d) + 1] =
        static_cast<float>(std::pow(run.baseline[static_cast<std::size_t>(d) * 5 + 4], scale));
  return curve;
}

// ;Plot=matrix: up to four rows of the matrix as regressor vectors, each a survival curve at
// m'b plus the average group effect, labelled by the matrix name and the row number. false
// after error 259 or 260.
bool CurvesAtGivenRegressors(const CoxRun& run, const std::string& name,
                             std::vector<std::vector<float>>& curves,
                             std::vector<std::string>& legend) {
  int err = 0;
  const int slot = name.size() <= 8 ? FindMatrix(EngineName(name)) : 0;
  if (slot <= 0) {
    ReportError(259, err);
    return false;
  }
  const auto at = static_cast<std::size_t>(slot);
  const int rows = MatrixTable.rows[at], columns = MatrixTable.columns[at];
  if (columns != run.R) {
    ReportError(260, err);
    return false;
  }
  double average_effect = 0.0;
  for (int q = run.P() + 1; q <= run.K; ++q) average_effect += run.b[static_cast<std::size_t>(q)];
  if (run.K > run.P()) average_effect /= run.K - run.P();
  // The name as the engine holds it, 8 characters: (A6) takes its first six.
  std::string head = UpperCased(name);
  head.resize(8, ' ');
  for (int r = 1; r <= std::min(rows, 4); ++r) {
    double z = average_effect;
    for (int i = 1; i <= run.R; ++i)
      z += GetMatrixWorkElement(MatrixTable.start[at] + (r - 1) * columns + i - 1) *
           run.b[static_cast<std::size_t>(i)];
    curves.push_back(SurvivalAtIndex(run, std::clamp(z, -6.0, 6.0)));
    legend.push_back(recio::FormatLine("(A6,I2.2)", {head, r}));
  }
  return true;
}

// ;Plot: the survival function at the means of the regressors over the distinct durations
// (from 0), the curves at given regressor vectors, and the integrated hazard. false after an
// error.
bool PlotCoxSurvival(const CoxRun& run) {
  if (!SurvivalPlotRequested() || run.D == 0) return true;
  const CoxModelSetup& c = run.c;
  const int K = run.K;
  double total = 0.0, z = 0.0;
  std::vector<double> mean(static_cast<std::size_t>(run.R), 0.0);
  for (int k = 0; k < c.N; ++k) {
    const double w = c.weight[static_cast<std::size_t>(k)];
    total += w;
    for (int i = 0; i < run.R; ++i)
      mean[static_cast<std::size_t>(i)] +=
          w * c.x[static_cast<std::size_t>(k) * static_cast<std::size_t>(K) +
                  static_cast<std::size_t>(i)];
  }
  for (int i = 0; i < run.R; ++i)
    z += (total > 0.0 ? mean[static_cast<std::size_t>(i)] / total : 0.0) *
         run.b[static_cast<std::size_t>(i) + 1];
  std::vector<float> t(static_cast<std::size_t>(run.D) + 1, 0.0F);
  for (int d = 0; d < run.D; ++d)
    t[static_cast<std::size_t>(d) + 1] =
        static_cast<float>(run.baseline[static_cast<std::size_t>(d) * 5]);
  const std::vector<float> at_means = SurvivalAtIndex(run, z);
  SendSurvivalCurves(run.plot_texts, t, {at_means}, "Estimated Survival", run.t_var, "Survival",
                     {"Survival"}, true, "Cox Model");
  const std::string matrix = SurvivalPlotMatrixName();
  if (!matrix.empty()) {
    std::vector<std::vector<float>> curves;
    std::vector<std::string> legend;
    if (!CurvesAtGivenRegressors(run, matrix, curves, legend)) return false;
    SendSurvivalCurves(run.plot_texts, t, curves, "Estimated Survival", run.t_var, "Survival",
                       legend, true);
  }
  std::vector<float> integrated(at_means.size());
  for (std::size_t d = 0; d < at_means.size(); ++d)
    integrated[d] = static_cast<float>(-std::log(std::max<double>(at_means[d], 1e-5)));
  SendSurvivalCurves(run.plot_texts, t, {integrated}, "Estimated Integrated Hazard", run.t_var,
                     "IntgHzrd", {"IntgHzrd"}, false);
  return true;
}

}  // namespace

void FitProportionalHazards(const PlotRequestBlockRecord& plot_texts,
                            const DurationOptionsRecord& keys) {
  // The Cox model stores no set-up for PARTIALS: an earlier model's does not outlive it.
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  CoxRun run;
  run.plot_texts = plot_texts;
  run.keys = keys;
  if (!ReadCoxRegressors(run)) return;
  if (run.P() == 0) {
    EstimateNonparametricSurvival(plot_texts);
    return;
  }
  if (!ReadCoxOptions(run) || !LoadCoxObservations(run)) return;
  BuildCoxSetup(run);
  PrintCoxDataBox(run);

  // The fit, its covariance and the baseline hazard.
  if (!StartCoxFit(run) || !CoxLogRankTest(run) || !FitCoxModel(run)) return;
  if (run.robust && !run.clustered) RobustCoxCovariance(run);
  CoxBaseline(run);

  // The reported parameters, the header box and the coefficient table.
  ReportedCoxParameters(run);
  if (run.hazard) ConvertToHazardRatios(run);
  if (run.clustered) StoreCoxClusterScores(run);
  PrintCoxHeader(run);
  EstimationResult r;
  CoxTable(run, r);
  if (!PublishEstimates(r, [&] {
        if (run.hazard) WriteOutputLine("Coefficients are hazard ratios = exp(b) for each.");
      }))
    return;
  int err = 0;
  if (run.G > 0) StoreNamedMatrix(run.effects, EngineName("FIXDEFCT"), run.G, 1, err);
  // The baseline plots need a covariate vector the computed covariates do not have.
  if ((run.T > 0 || PlotCoxSurvival(run)) && (KeepSlot(1) != 0 || KeepSlot(2) != 0))
    KeepCoxResiduals(run);
  StoreNamedMatrix(run.baseline, EngineName("COX_BSLN"), run.D, 5, err);
}

}  // namespace tbk
