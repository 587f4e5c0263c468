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
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/cox_criterion.h"
#include "fsrc/duration/nonparametric_survival.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/cluster_covariance.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/criterion_dispatch.h"
#include "fsrc/estimation/estimation_result.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/optimizer.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/parameter_restrictions.h"
#include "fsrc/estimation/partials_setup.h"
#include "fsrc/estimation/predictions.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kParameterLimit = 140;
constexpr int kProductTermCodes = 920;
constexpr int kStratumLimit = 9;
constexpr std::size_t kBoxTextWidth = 43;
// Group fixed effects: at most 91 groups; their labels live in name slots 871 and up.
constexpr int kGroupLimit = 91;
constexpr int kGroupLabelSlot = 870;
constexpr int kGroupBlock = 2;

void PutPageLine(const std::string& text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count + 1 < kPageBufferLines) p.line[At(++p.count)] = OutputLine(text);
}

void PutHeaderLine(std::string text) {
  text.resize(kBoxTextWidth, ' ');
  PutPageLine("| " + text + " |");
}

void PutBoxRow(std::string text) {
  AddBoxedTableRow(text);
}

// The form of the command this version does not estimate (empty: none).
std::string UnbuiltForm() {
  std::string unbuilt = FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "STR", "ENT", "HAZ", "ROB", "WTS", "TAB", "FIX", "KEE", "RES", "LIM", "CLU"});
  if (!unbuilt.empty()) return unbuilt;
  // ;Strata= / ;Stratum= name the strata of a sample design, which the Cox model does not
  // use; it is refused rather than run unstratified (;Str= stratifies the model).
  if (SurvivalSubcommandGiven("STRA")) return "Stratum= (use ;Str=)";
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

}  // namespace

void FitProportionalHazards() {
  // The Cox model stores no set-up for PARTIALS: an earlier model's does not outlive it.
  PartialsModelSetup.type = 0;
  SetResultScalar(kScalarExitcode, 5.0);
  int err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  if (M.instrument_count > 0 || SurvivalSubcommandGiven("RH2")) {
    ReportError(274, err);
    return;
  }
  if (ModelCommandSwitches.Word(kTvcPositionCount) > 0) {
    SurvivalFormNotAvailable("TVC=");
    return;
  }
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    SurvivalFormNotAvailable(form);
    return;
  }
  const int t_var = M.entry[At(1)];
  const int d_var = M.lhs_count >= 2 ? M.entry[At(2)] : 1;
  std::vector<int> regressors;
  for (int k = 1; k <= M.rhs_count; ++k) {
    const int v = M.entry[At(M.lhs_count + k)];
    if (v > kProductTermCodes) {
      ReportErrorText(451, "Cannot use interactions in Cox PH model. Use CREATE.", err);
      return;
    }
    if (v != 1) regressors.push_back(v);
  }
  const int R = static_cast<int>(regressors.size());
  if (R == 0) {
    EstimateNonparametricSurvival();
    return;
  }
  if (R > kParameterLimit) {
    ReportError(215, err);
    return;
  }
  if (!CheckSurvivalData(t_var, d_var, true)) return;
  // ;Fix: the ;Str= variable names the groups of the fixed effects instead of strata.
  const bool fixed = ModelCommandSwitches.Word(kFixedSwitch) != 0 && M.group_word > 1;
  const int g_var = fixed ? M.group_word : 0;
  // ;Cluster=: the clustered sandwich over the observations' score residuals. ;Cluster alone
  // names no clusters.
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  if (!clustered && SurvivalSubcommandGiven("CLU")) {
    SurvivalFormNotAvailable("Cluster without a value");
    return;
  }
  const int s_var = !fixed && M.group_word > 1 ? M.group_word : 0;
  // ;Limits=b1,...,bn with ;Str=: the strata are (-1e10, b1], (b1, b2], ..., (bn, 1e10].
  std::vector<double> bounds;
  if (SurvivalSubcommandGiven("LIM")) {
    const auto& L = ModelCommandSwitches;
    if (s_var == 0) {
      SurvivalFormNotAvailable(fixed ? "Limits with Fix" : "Limits without Str");
      return;
    }
    if (L.limits_entries >= kStratumLimit) {
      ReportError(258, err);
      return;
    }
    bounds.push_back(-1e10);
    for (int j = 1; j <= L.limits_entries; ++j) {
      if (L.limit_variable[At(j)] > 1 || (j > 1 && !(L.limit_value[At(j)] > bounds.back()))) {
        ReportError(258, err);
        return;
      }
      bounds.push_back(L.limit_value[At(j)]);
    }
    bounds.push_back(1e10);
  }
  const bool has_entry = SurvivalSubcommandGiven("ENT") && M.periods_word > 1;
  const int e_var = has_entry ? M.periods_word : 0;
  const bool hazard = SurvivalSubcommandGiven("HAZ");
  const bool robust = SurvivalSubcommandGiven("ROB");
  const int wv = M.weight_variable;

  // The sample, then sorted by duration (the sample order kept among ties).
  struct Obs {
    double t, w, entry;
    bool failed;
    int stratum, row, group, ordinal;
    std::vector<double> x;
  };
  std::vector<Obs> obs;
  bool bad_stratum = false;
  int S = 1, G = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
    const double* X = CurrentObservation.base();
    Obs o;
    o.ordinal = ordinal;
    o.t = X[t_var];
    o.failed = X[d_var] >= 0.5;
    o.w = (wv > 1 && wv <= kObservationSlots ? X[wv] : 1.0) * M.weight_scale;
    o.entry = has_entry ? X[e_var] : 0.0;
    o.stratum = 1;
    o.row = DataAreaShape.CurrentRow;
    o.group = 0;
    if (g_var > 0) {
      const double v = X[g_var];
      o.group = static_cast<int>(v);
      if (!(v >= 1.0) || o.group > std::min(kGroupLimit, kParameterLimit + 10 - R)) {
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
    for (int v : regressors) o.x.push_back(X[v]);
    obs.push_back(std::move(o));
    return true;
  });
  std::vector<int> group_count(static_cast<std::size_t>(G) + 1, 0);
  for (const Obs& o : obs)
    if (o.group > 0) ++group_count[static_cast<std::size_t>(o.group)];
  for (int q = 1; q <= G && !bad_stratum; ++q)
    if (group_count[static_cast<std::size_t>(q)] == 0) bad_stratum = true;
  if (bad_stratum) {
    ReportError(258, err);
    return;
  }
  // The group effects enter as indicators of groups 1 .. G; the last group's effect is held
  // at 0.
  const int K = R + G;
  for (Obs& o : obs)
    for (int q = 1; q <= G; ++q) o.x.push_back(o.group == q ? 1.0 : 0.0);
  std::stable_sort(obs.begin(), obs.end(), [](const Obs& a, const Obs& b) { return a.t < b.t; });
  CoxModelSetup c;
  // The sorted position of each sample ordinal (for the cluster sums, in sample order).
  std::vector<int> sorted_at(obs.size() + 1, -1);
  for (std::size_t k = 0; k < obs.size(); ++k)
    if (obs[k].ordinal >= 1 && static_cast<std::size_t>(obs[k].ordinal) <= obs.size())
      sorted_at[static_cast<std::size_t>(obs[k].ordinal)] = static_cast<int>(k);
  c.N = static_cast<int>(obs.size());
  c.K = K;
  c.S = S;
  c.has_entry = has_entry;
  for (const Obs& o : obs) {
    c.t.push_back(o.t);
    c.failed.push_back(o.failed ? 1 : 0);
    c.weight.push_back(o.w);
    c.stratum.push_back(o.stratum);
    c.entry.push_back(o.entry);
    c.row.push_back(o.row);
    c.x.insert(c.x.end(), o.x.begin(), o.x.end());
  }
  int censored = 0, exit_times = 0;
  for (int k = 0; k < c.N; ++k) {
    const auto u = static_cast<std::size_t>(k);
    if (k == 0 || c.t[u] != c.t[u - 1]) c.block_start.push_back(k);
    if (!c.failed[u]) ++censored;
  }
  c.block_start.push_back(c.N);
  const int D = static_cast<int>(c.block_start.size()) - 1;
  for (int d = 0; d < D; ++d)
    for (int k = c.block_start[static_cast<std::size_t>(d)];
         k < c.block_start[static_cast<std::size_t>(d) + 1]; ++k)
      if (c.failed[static_cast<std::size_t>(k)]) {
        ++exit_times;
        break;
      }
  std::vector<int> stratum_count(static_cast<std::size_t>(S) + 1, 0);
  for (int s : c.stratum) ++stratum_count[static_cast<std::size_t>(s)];

  // The description of the data.
  DrawBoxFrame(0, S > 1 ? 64 : 51);
  PutBoxRow("Cox Proportional Hazard Model");
  PutBoxRow(SurvivalNameRow("Duration variable is", t_var));
  if (has_entry) PutBoxRow(SurvivalNameRow("Entry times are given by", e_var));
  PutBoxRow(SurvivalNameRow("Status is given by variable", d_var));
  PutBoxRow(SurvivalCountRow("Total Number of Observations          = ", c.N));
  PutBoxRow(SurvivalCountRow("Total Number of Observations Exiting  = ", c.N - censored));
  PutBoxRow(SurvivalCountRow("Total Number of Observations Censored = ", censored));
  PutBoxRow(SurvivalCountRow("Total Number of Distinct Exit Times   = ", exit_times));
  PutBoxRow(SurvivalCountRow("Number of Observed Times Incl. Cnsrd. =", D));
  if (S > 1) {
    PutBoxRow(SurvivalNameRow("Stratification is based on", s_var));
    PutBoxRow("Stratum   Lower Limit  Upper Limit  Observations  Proportion");
    for (int s = 1; s <= S; ++s) {
      const int n = stratum_count[static_cast<std::size_t>(s)];
      const double lower = bounds.empty() ? s - 1.0 : bounds[static_cast<std::size_t>(s) - 1];
      const double upper = bounds.empty() ? s : bounds[static_cast<std::size_t>(s)];
      PutBoxRow(recio::FormatLine(
          "(I4,4X,2G13.4,F9.0,F14.4)",
          {s, lower, upper, static_cast<double>(n), static_cast<double>(n) / c.N}));
    }
    PutBoxRow("(Range: greater than lower and less than or equal to upper.)");
  }
  CloseBoxedTable();
  FlushPageBuffer();

  // The fit: Newton's method unless ;Alg= names another. The start values are 0 unless
  // ;Start= gives them; ;Rst= and ;Cml: restrict the parameters, and with group effects the
  // last group's effect is held at 0.
  if (!SurvivalSubcommandGiven("ALG")) OptimizerSettings.method = kMethodNewton;
  const bool newton = OptimizerSettings.method == kMethodNewton;
  const std::size_t square = static_cast<std::size_t>(K + 2) * static_cast<std::size_t>(K + 2);
  std::vector<double> b(square + 1, 0.0), bfree(b.size(), 0.0), btrial(b.size()), g(b.size() + 3),
      gtrial(b.size()), dir(b.size()), V(square + 1, 0.0), Hwork(b.size()), H(square + 1, 0.0),
      work(square + 1, 0.0);
  if (G > 0) {
    ParameterRestrictionTable.driver_fixed.push_back(K);
    ParameterRestrictionTable.driver_values.push_back(0.0);
  }
  int n = K;
  {
    int status = 0;
    ParseRestrictionList(b.data(), K, bfree.data(), n, status);
    if (status != 0) return;
    if (n < 1) {
      SurvivalFormNotAvailable("Rst with every parameter fixed");
      return;
    }
    std::copy(bfree.begin(), bfree.begin() + n + 1, b.begin());
  }

  // The score (log-rank) statistic and the log likelihood at zero free parameters.
  double F = 0.0, logL0 = 0.0, score = 0.0;
  {
    std::vector<double> zero(b.size(), 0.0);
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kCoxCriterionCode, {.curvature = true},
                           Vec1<const double>(zero.data(), n), out, c);
    F = out.F;
    err = out.err;
  }
  if (err != 0) return;
  logL0 = -F;
  {
    std::vector<double> Vi;
    if (InvertToFull(n, std::vector<double>(H.begin(), H.begin() + PackedIndex(n, n) + 1), Vi))
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
          score += g[static_cast<std::size_t>(i)] * Vi[static_cast<std::size_t>((i - 1) * n + j)] *
                   g[static_cast<std::size_t>(j)];
  }
  int status = 0;
  RunIterativeOptimizer(n, b.data(), btrial.data(), g.data(), gtrial.data(), dir.data(), V.data(),
                        F, Hwork.data(), c, kCoxCriterionCode, status);
  if (status != 0) return;

  // The covariance: the inverse Hessian at the estimates, then over all K parameters (a
  // fixed parameter has no variance).
  SetResultScalar(kScalarExitcode, 4.0);
  std::fill(H.begin(), H.end(), 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n), .H = Vec1<double>(H.data(), square)};
    EvaluateModelCriterion(kCoxCriterionCode, {.curvature = true}, Vec1<const double>(b.data(), n),
                           out, c);
    F = out.F;
    err = out.err;
  }
  if (err != 0) return;
  SetResultScalar(kScalarExitcode, 2.0);
  {
    double logdet = 0.0;
    int failed = 0;
    InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 0, 0, failed);
    if (failed != 0) {
      ReportError(143, err);
      return;
    }
  }
  SetResultScalar(kScalarExitcode, 0.0);
  {
    std::vector<double> Vfree(H);
    UnpackSymmetricMatrix(Vfree.data(), n);
    StoreLmStatistic(g.data(), Vfree.data(), n);
  }
  ExpandRestrictedParameters(b.data(), work.data(), K, 1);
  ExpandRestrictedParameters(H.data(), work.data(), K, 2);
  UnpackSymmetricMatrix(H.data(), K);
  std::vector<double> Vf(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(K) * K + 1);
  auto at = [K](int i, int j) { return static_cast<std::size_t>((i - 1) * K + j); };
  const double logL = -F;

  // ;Robust: V M V with M the sum of the per-time score outer products (with ;Cluster= the
  // clustered sandwich below takes its place).
  if (robust && !clustered) {
    std::vector<double> Mm(Vf.size(), 0.0), T(Vf.size(), 0.0);
    const std::size_t count = c.time_scores.size() / static_cast<std::size_t>(K);
    for (std::size_t q = 0; q < count; ++q) {
      const double* u = c.time_scores.data() + q * static_cast<std::size_t>(K);
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) Mm[at(i, j)] += u[i - 1] * u[j - 1];
    }
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= K; ++k) sum += Vf[at(i, k)] * Mm[at(k, j)];
        T[at(i, j)] = sum;
      }
    std::vector<double> R(Vf.size(), 0.0);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= K; ++k) sum += T[at(i, k)] * Vf[at(k, j)];
        R[at(i, j)] = sum;
      }
    Vf = R;
  }

  // The baseline at the estimates (before any conversion to hazard ratios): per distinct
  // duration the failures, the risk-set sum, the Breslow hazard increment and the survival.
  std::vector<double> baseline(static_cast<std::size_t>(D) * 5, 0.0);
  {
    std::vector<double> rho(static_cast<std::size_t>(c.N));
    for (int k = 0; k < c.N; ++k) {
      double eta = 0.0;
      for (int i = 0; i < K; ++i)
        eta += b[static_cast<std::size_t>(i) + 1] *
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
      double* row = baseline.data() + static_cast<std::size_t>(d) * 5;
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
  const int nr = K;
  const auto& atr = at;
  std::vector<double> est(static_cast<std::size_t>(nr) + 2, 0.0), Vr(Vf);
  for (int i = 1; i <= R; ++i) est[static_cast<std::size_t>(i)] = b[static_cast<std::size_t>(i)];
  double effect_variance = 0.0;
  std::vector<double> share(static_cast<std::size_t>(G) + 1, 0.0);  // a_g
  std::vector<double> effects;
  if (G > 0) {
    std::vector<double> alpha(static_cast<std::size_t>(G) + 1, 0.0), a(alpha.size(), 0.0);
    double total = 0.0;
    for (int q = 1; q <= G; ++q)
      alpha[static_cast<std::size_t>(q)] = b[static_cast<std::size_t>(R + q)];
    const double top = *std::max_element(alpha.begin() + 1, alpha.end());
    for (int q = 1; q <= G; ++q) total += std::exp(alpha[static_cast<std::size_t>(q)] - top);
    for (int q = 1; q <= G; ++q) {
      a[static_cast<std::size_t>(q)] = std::exp(alpha[static_cast<std::size_t>(q)] - top) / total;
      est[static_cast<std::size_t>(R + q)] = G * a[static_cast<std::size_t>(q)];
      effects.push_back(G * a[static_cast<std::size_t>(q)]);
      effect_variance += std::pow(G * a[static_cast<std::size_t>(q)] - 1.0, 2);
      share[static_cast<std::size_t>(q)] = a[static_cast<std::size_t>(q)];
    }
    effect_variance /= std::max(G - 1, 1);
    // J (K x K): identity for the slopes; d(G a_g)/d alpha_h = G (delta_gh a_g - a_g a_h).
    std::vector<double> J(Vf.size(), 0.0), JV(Vf.size(), 0.0);
    for (int i = 1; i <= R; ++i) J[at(i, i)] = 1.0;
    for (int q = 1; q <= G; ++q)
      for (int h = 1; h <= G; ++h)
        J[at(R + q, R + h)] = G * ((q == h ? a[static_cast<std::size_t>(q)] : 0.0) -
                                   a[static_cast<std::size_t>(q)] * a[static_cast<std::size_t>(h)]);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= K; ++k) sum += J[at(i, k)] * Vf[at(k, j)];
        JV[at(i, j)] = sum;
      }
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        double sum = 0.0;
        for (int k = 1; k <= K; ++k) sum += JV[at(i, k)] * J[at(j, k)];
        Vr[at(i, j)] = sum;
      }
  }

  // ;Hazard: exp(b) of the slopes with the variances exp(2b) V. With ;Cluster= the whole
  // covariance is carried by the Jacobian diag(exp(b)) (the scores below by its inverse), so
  // that the table's sandwich is that of exp(b); the off-diagonal elements go back to the
  // scale of b after posting.
  if (hazard)
    for (int i = 1; i <= R; ++i) {
      const double e = std::exp(b[static_cast<std::size_t>(i)]);
      est[static_cast<std::size_t>(i)] = e;
      if (!clustered) {
        Vr[atr(i, i)] *= e * e;
        continue;
      }
      for (int j = 1; j <= nr; ++j) {
        Vr[atr(i, j)] *= e;
        Vr[atr(j, i)] *= e;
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
  if (clustered) {
    std::vector<double> U;
    ComputeCoxScoreResiduals(c, b.data(), U);
    std::vector<double> score(static_cast<std::size_t>(nr) + 1, 0.0);
    WalkSample(DataAreaShape.SampleCount, [&](int ordinal) {
      if (static_cast<std::size_t>(ordinal) >= sorted_at.size()) return false;
      const int k = sorted_at[static_cast<std::size_t>(ordinal)];
      if (k < 0) return false;
      const double* u = U.data() + static_cast<std::size_t>(k) * static_cast<std::size_t>(K);
      for (int i = 1; i <= R; ++i)
        score[static_cast<std::size_t>(i)] =
            hazard ? u[i - 1] / std::exp(b[static_cast<std::size_t>(i)]) : u[i - 1];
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

  // The header box and the coefficient table.
  EngineName lhs;
  GetVariableName(t_var, lhs);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Cox Proportional Hazard Model");
  PrintModelResultsHeader(n, 0, logL0, logL, lhs);
  {
    OutputPageBufferRecord& p = OutputPageBuffer;
    const std::string kept = p.count >= 1 ? p.line[At(p.count)] : std::string();
    if (p.count >= 1) --p.count;
    if (newton) {
      double prob = 1.0;
      if (score > 0.0) ChiSquaredProbability(n, score, prob);
      PutHeaderLine(recio::FormatLine("('Log-rank test with',I2,' degrees of freedom')", {n}));
      PutHeaderLine(recio::FormatLine("('Chi-squared = ',F8.3,', Prob  = ',F7.3)", {score, prob}));
    }
    if (robust && !clustered) PutHeaderLine("Robust Covariance Matrix Computed");
    if (G > 0) {
      PutHeaderLine("Model includes group fixed effects");
      PutHeaderLine(recio::FormatLine("('Mean and Variance = 1.0 and',F7.4)", {effect_variance}));
    }
    PutPageLine(kept);
  }
  std::vector<int> codes(static_cast<std::size_t>(nr) + 2, 0);
  for (int k = 1; k <= R; ++k)
    codes[static_cast<std::size_t>(k)] = regressors[static_cast<std::size_t>(k) - 1];
  EstimationResult r;
  r.b.assign(est.begin(), est.begin() + nr + 1);
  r.V = Vr;
  std::vector<EngineName>& labels = r.labels.names;
  labels.resize(static_cast<std::size_t>(nr) + 1);
  for (int k = 1; k <= R; ++k)
    labels[static_cast<std::size_t>(k)] =
        EngineName(SurvivalVariableName(codes[static_cast<std::size_t>(k)]));
  const std::string group_name = SurvivalVariableName(g_var > 0 ? g_var : 1).substr(0, 4);
  for (int q = 1; q <= G; ++q) {
    const std::string name = recio::FormatLine("(A4,'=',I3.3)", {group_name, q});
    r.label_slots.push_back({kGroupLabelSlot + q, name});
    codes[static_cast<std::size_t>(R + q)] = kGroupLabelSlot + q;
    labels[static_cast<std::size_t>(R + q)] = EngineName(name);
  }
  r.codes = codes;
  if (G > 0) r.blocks = {{R + 1, kGroupBlock, "Model for group specific effects"}};
  r.after_table = [&](EstimationResult& res) {
    // The cluster-corrected covariance, when the table formed it, is the one stored.
    if (clustered) {
      Vr = res.V;
      if (hazard)
        for (int i = 1; i <= nr; ++i)
          for (int j = 1; j <= nr; ++j)
            if (i != j && (i <= R || j <= R))
              Vr[atr(i, j)] /= std::exp((i <= R ? b[static_cast<std::size_t>(i)] : 0.0) +
                                        (j <= R ? b[static_cast<std::size_t>(j)] : 0.0));
    }
    res.stored.V = Vr;
  };
  // The stored results.
  r.stored.b = est;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarExitcode;
  r.scalars = {{kScalarLogl, logL},
               {kScalarNreg, static_cast<double>(c.N)},
               {kScalarKreg, static_cast<double>(nr)}};
  r.table_entry.label = "CoxPrHzd";
  r.table_entry.statistics = {{"Log-L   ", logL}};
  if (!PublishEstimates(r, [&] {
        if (hazard) WriteOutputLine("Coefficients are hazard ratios = exp(b) for each.");
      }))
    return;
  if (G > 0) StoreNamedMatrix(effects, EngineName("FIXDEFCT"), G, 1, err);

  // ;Res= and ;Keep=: the generalized (Cox-Snell) residual r = exp(x'b) L0(t), L0 the
  // Breslow integrated baseline hazard of the observation's stratum, and exp(-r).
  if (KeepSlot(1) != 0 || KeepSlot(2) != 0) {
    std::vector<int> keep_list(static_cast<std::size_t>(M.rhs_count) + 2, 0);
    for (int k = 1; k <= R; ++k)
      keep_list[static_cast<std::size_t>(k)] = regressors[static_cast<std::size_t>(k) - 1];
    {
      // The set-up alone (no prediction kind): the variables found or created.
      const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
      ComputePredictionsAndResiduals(keep_list.data(), est.data(), nullptr);
    }
    std::vector<double> rho(static_cast<std::size_t>(c.N)), cumulative(rho.size(), 0.0);
    for (int k = 0; k < c.N; ++k) {
      double eta = 0.0;
      for (int i = 0; i < K; ++i)
        eta += b[static_cast<std::size_t>(i) + 1] *
               c.x[static_cast<std::size_t>(k) * static_cast<std::size_t>(K) +
                   static_cast<std::size_t>(i)];
      rho[static_cast<std::size_t>(k)] = std::exp(std::clamp(eta, -100.0, 100.0));
    }
    for (int s = 1; s <= S; ++s) {
      double L0 = 0.0;
      for (int d = 0; d < D; ++d) {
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
          if (c.stratum[static_cast<std::size_t>(k)] == s)
            cumulative[static_cast<std::size_t>(k)] = L0;
      }
    }
    for (int k = 0; k < c.N; ++k) {
      const auto u = static_cast<std::size_t>(k);
      const double r = rho[u] * cumulative[u];
      if (KeepSlot(1) >= 2) StoreDataCell(c.row[u], KeepSlot(1) - 1, r);
      if (KeepSlot(2) >= 2) StoreDataCell(c.row[u], KeepSlot(2) - 1, std::exp(-r));
    }
  }
  StoreNamedMatrix(baseline, EngineName("COX_BSLN"), D, 5, err);
}

}  // namespace tbk
