// PROBIT, the random-effects form: the LM test against the pooled model, the start values,
// the fit and its report.
#include "fsrc/choice/probit_command.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/free_parameters.h"
#include "fsrc/choice/probit_command_internal.h"
#include "fsrc/choice/probit_partial_effects.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/panel_group_check.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace probit_command_internal {

namespace {

// P(chi-squared with 1 degree of freedom > x).
double UpperChiSquared1(double x) {
  double p = 1.0;
  ChiSquaredProbability(1, x, p);
  return p;
}

}  // namespace

// The LM test for random effects at the pooled probit's estimates, its lines in the results
// box and LMSTAT. Skipped silently for the other forms, for rows that do not make whole
// groups and when the groups' score matrix is singular. With an iteration limit of 0 and no
// start values the random-effects model is not fitted.
void RandomEffectsLmTest(ProbitCommand& cmd) {
  std::vector<int> first;
  int skipped = 0;
  if (cmd.link == kProbitLink && cmd.kH == 0 && cmd.k2 == 0 && !cmd.grouped &&
      RandomEffectsGroupStarts(cmd.panel, cmd.s.N, cmd.listwise_deleted_rows, first, skipped)) {
    const int m = cmd.K + 1;
    Vec G(Z(m + 1), 0.0), M(Z(m * m + 1), 0.0), gi(Z(m + 1), 0.0);
    const Mat1<double> moments(M, m, m);
    for (std::size_t gr = 0; gr + 1 < first.size(); ++gr) {
      std::fill(gi.begin(), gi.end(), 0.0);
      double S1 = 0.0, S2 = 0.0;
      for (int r = first[gr]; r < first[gr + 1]; ++r) {
        const double* x = cmd.s.x.data() + Z(r) * Z(cmd.s.Width());
        double z = 0.0;
        for (int k = 1; k <= cmd.K; ++k) z += cmd.b[Z(k)] * x[k - 1];
        const double q = 2.0 * cmd.s.y[Z(r)] - 1.0;
        const double lambda = q * NormalPdf(q * z) / NormalCdf(q * z);
        S1 += lambda;
        S2 += -(lambda + z) * lambda;
        for (int k = 1; k <= cmd.K; ++k) gi[Z(k)] += lambda * x[k - 1];
      }
      gi[Z(m)] = (S1 * S1 + S2) / 2.0;
      for (int i = 1; i <= m; ++i) {
        G[Z(i)] += gi[Z(i)];
        for (int j = 1; j <= m; ++j) moments(i, j) += gi[Z(i)] * gi[Z(j)];
      }
    }
    // LM = G' M^-1 G by elimination with partial pivoting on [M | G].
    std::vector<Vec> A(Z(m), Vec(Z(m + 1), 0.0));
    for (int i = 1; i <= m; ++i) {
      for (int j = 1; j <= m; ++j) A[Z(i - 1)][Z(j - 1)] = moments(i, j);
      A[Z(i - 1)][Z(m)] = G[Z(i)];
    }
    bool singular = false;
    double largest = 0.0;
    for (double v : M) largest = std::max(largest, std::fabs(v));
    for (int c = 0; c < m && !singular; ++c) {
      int pivot = c;
      for (int r = c + 1; r < m; ++r)
        if (std::fabs(A[Z(r)][Z(c)]) > std::fabs(A[Z(pivot)][Z(c)])) pivot = r;
      if (!(std::fabs(A[Z(pivot)][Z(c)]) > 1e-13 * largest)) {
        singular = true;
        break;
      }
      std::swap(A[Z(c)], A[Z(pivot)]);
      for (int r = 0; r < m; ++r) {
        if (r == c) continue;
        const double f = A[Z(r)][Z(c)] / A[Z(c)][Z(c)];
        for (int j = c; j <= m; ++j) A[Z(r)][Z(j)] -= f * A[Z(c)][Z(j)];
      }
    }
    if (!singular) {
      double lm = 0.0;
      for (int i = 0; i < m; ++i) lm += G[Z(i + 1)] * A[Z(i)][Z(m)] / A[Z(i)][Z(i)];
      int err = 0;
      SetScalarByName(EngineName("LMSTAT"), lm, err);
      if (lm > 0.0) {
        cmd.lm_ran = true;
        cmd.lm = lm;
        AddResultsBoxLine("------ LM test for Random Effects -----");
        AddResultsBoxLine(recio::FormatLine("('ChiSqd.[1]',F9.3,'    P value',F9.5)",
                                            {lm, UpperChiSquared1(lm)}));
      }
    }
  }
  if (OptimizerSettings.iteration_limit == 0 && ModelCommandSwitches.start_position() == 0)
    cmd.panel = 0;
}

namespace {

// The random-effects start values in b (room for the optimiser's work): the pooled estimates
// and theta = 0.01, or ;Start= with Rho last (0 <= Rho < 1, else 142), then ;Rst= (a fixed
// Rho r, |r| < 1, becomes theta = sqrt(2) r / sqrt(1 - r^2)) read into the fit's table rt;
// nfree the free count. False after a reported error.
bool StartRandomEffectsProbit(const Vec& pooled_b, int K, ParameterRestrictionTable& rt, Vec& b,
                              int& nfree) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  const int n = K + 1;
  const std::size_t big = b.size();
  nfree = n;
  for (int k = 1; k <= K; ++k) b[Z(k)] = pooled_b[Z(k)];
  b[Z(n)] = 0.01;
  if (S.start_position() != 0) {
    DynamicTable<double> values(At(n + 2));
    int count = 0, read = -7;
    ParseValueSpec(S.start_position(), values, count, read);
    if (read != 0 || count != n) {
      ReportError(kStartValuesError, err);
      return false;
    }
    for (int i = 1; i <= n; ++i) b[Z(i)] = values[At(i)];
    const double rho = b[Z(n)];
    if (!(rho >= 0.0 && rho < 1.0)) {
      ReportError(kCorrelationRangeError, err);
      return false;
    }
    b[Z(n)] = std::sqrt(2.0 * rho / (1.0 - rho));
  }
  {
    Vec bfree(big, 0.0);
    int status = 0;
    const RestoreOnExit start(S.start_position(), 0);
    ParseRestrictionList(rt, b.data(), n, bfree.data(), nfree, status);
    if (status != 0) return false;
    // A fixed Rho r becomes theta = sqrt(2) r / sqrt(1 - r^2).
    if (rt.active != 0 && rt.map[At(n)] <= 0) {
      const double r = rt.fixed_value[At(n)];
      if (!(std::fabs(r) < 1.0)) {
        ReportError(kCorrelationRangeError, err);
        return false;
      }
      rt.fixed_value[At(n)] = std::sqrt(2.0) * r / std::sqrt(1.0 - r * r);
    }
    if (nfree < 1) {
      ReportError(kNoFreeParameterError, err);
      return false;
    }
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  return true;
}

// What the random-effects fit leaves for its report: the estimates with Rho last and their
// covariance (n x n by rows, 1-based), the two log likelihoods, the free count, whether the
// Hessian was singular, the group count and whether the pooled estimates stand.
struct RandomEffectsProbitFit {
  const Vec& full;
  const Vec& V;
  double logl = 0.0;
  double pooled_logl = 0.0;
  double rho = 0.0;
  int nfree = 0;
  int singular = 0;
  int groups = 0;
  bool nil = false;
  int skipped = 0;  // groups the listwise deletion emptied
};

// The results box, the table, the stored results, the partial effects and the predictions of
// the random-effects model.
void ReportRandomEffectsProbit(ProbitCommand& cmd, const RandomEffectsProbitFit& fit) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int K = cmd.K;
  const int n = K + 1;
  const Vec& full = fit.full;
  const Vec& V = fit.V;
  const double logl = fit.logl;
  const double pooled_logl = fit.pooled_logl;
  const double rho = fit.rho;
  const int groups = fit.groups;
  // The results box.
  const char* title = "Random Effects Binary Probit Model";
  if (cmd.link == kComplementaryLogLogLink) title = "Random Effects Complement.Log Log Model";
  if (cmd.link == kGompertzLink) title = "Random Effects Gompit Prob. Model.";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(fit.nfree, 1, pooled_logl, logl, cmd.lhs);
  if (fit.nil) {
    AddResultsBoxLine("NOTE:Estimate of RHO is < .001.Set to 0");
    AddResultsBoxLine("Results unchanged from PROBIT estimates.");
  }
  AddRandomEffectsPanelLines(cmd.panel, groups, fit.skipped);
  if (cmd.lm_ran) {
    const auto line = [](const char* label, double chi, double pv) {
      AddResultsBoxLine(
          recio::FormatLine("(A4,' ChiSqd',F9.3,'   P value',F9.5)", {label, chi, pv}));
    };
    AddResultsBoxLine("- ChiSqd[1] tests for random effects  -");
    line("LM  ", cmd.lm, UpperChiSquared1(cmd.lm));
    const double lr = -2.0 * (pooled_logl - logl) + 0.0;  // no negative zero
    line("LR  ", lr, lr > 0.0 ? UpperChiSquared1(lr) : 1.0);
    const double var = V[Z(n * n)];
    const double wald = var > 0.0 ? rho * rho / var : 0.0;
    line("Wald", wald, var > 0.0 ? UpperChiSquared1(wald) : 1.0);
  }

  // The table, the set-up for PARTIALS and the stored results.
  EstimationResult r;
  r.b.assign(full.begin(), full.begin() + n + 1);
  r.V.assign(V.begin(), V.begin() + n * n + 1);
  r.aux = cmd.means;
  r.aux.resize(Z(n + 1), 0.0);
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  r.codes.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = cmd.reg[Z(k)];
  r.codes[Z(n)] = kRhoLabelSlot;
  r.label_slots.push_back({kRhoLabelSlot, "Rho"});
  r.blocks.push_back({1, kIndexBlock, "Index function for probability"});
  PartialsSetup& ps = r.partials;
  ps.type = kPartialsRandomEffectsProbit;
  ps.b = r.b;
  ps.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) ps.list[Z(k)] = cmd.reg[Z(k)];
  ps.m1 = K;
  ps.m2 = n;
  r.exit_code = fit.singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarNreg, cmd.N},
               {kScalarKreg, static_cast<double>(n)},
               {kScalarLogl, logl},
               {kScalarRho, rho},
               {kScalarTheta, V[Z(n * n)], "VARRHO"}};
  r.labels.list.assign(Z(n + 1), 0);
  for (int k = 1; k <= K; ++k) r.labels.list[Z(k)] = cmd.reg[Z(k)];
  r.labels.names.assign(Z(n + 1), EngineName());
  r.labels.prefixed.push_back({1, K, "B", "", 1});
  r.labels.names[Z(n)] = EngineName("RU");
  r.table_entry.label = "ProbtREM";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"LogLNoRE", pooled_logl}};
  r.table_entry.after_table = true;
  ProbitCommand scaled = cmd;
  PublishEstimates(r, [&] {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = cmd.y;
    if (S.Word(kMarketsPosition) != 0) {
      ProbitEffectsModel m;
      m.type = kProbitEffectsRandom;
      m.link = cmd.link;
      m.K = K;
      m.list = ps.list.data();
      m.b = r.b.data();
      m.V = r.V.data();
      ReportProbitPartialEffects(m);
    }
    // The predictions with the coefficients scaled by sqrt(1 - Rho). ;Hold keeps the same
    // population-averaged equation, Prob[y = 1 | x] = Phi(x'b sqrt(1 - Rho)), with the pooled
    // fit's covariance: the unscaled b would give a later selection model the probability at
    // a zero individual effect.
    scaled.s.panel.active = false;
    for (int k = 1; k <= K; ++k) scaled.b[Z(k)] = full[Z(k)] * std::sqrt(1.0 - rho);
    KeepProbitPredictions(scaled);
  });
}

}  // namespace

// The random-effects probit, complementary log-log or Gompertz model after the pooled one:
// the fit from the pooled estimates (or ;Start=, its last value Rho), Rho = theta^2/(theta^2 + 2)
// with the covariance carried to it, the results box with the LM, LR and Wald lines, the
// table and the stored results, then the partial effects and the predictions.
void RandomEffectsProbit(ProbitCommand& cmd) {
  int err = 0;
  const int K = cmd.K;
  const int n = K + 1;
  std::vector<int> first;
  int skipped = 0;
  {
    // After a listwise deletion the groups are counted on the sample before it.
    if (cmd.listwise_deleted_rows.empty()) {
      int mode = kModelProbit, warned = 0, minT = 0, maxT = 0;
      CheckPanelGroupCounts(mode, warned, minT, maxT);
      if (mode != 0) return;
    }
    if (!RandomEffectsGroupStarts(cmd.panel, cmd.s.N, cmd.listwise_deleted_rows, first, skipped)) {
      ReportError(352, err);
      return;
    }
  }
  const Vec pooled_b = cmd.b;
  const Vec pooled_V = cmd.V;
  const int pooled_n = cmd.n;
  const double pooled_logl = cmd.logl;
  RandomEffectsPanelRecord& p = cmd.s.panel;
  p = RandomEffectsPanelRecord{};
  p.active = true;
  p.link = cmd.s.link;
  p.first = first;
  InstallRandomEffectsNodes(p);
  const int groups = p.groups();
  // The group weights (each group's last row) scaled to sum to the number of groups.
  if (cmd.wv > 1) {
    double sum = 0.0;
    for (int g = 0; g < groups; ++g) sum += cmd.s.w[Z(first[Z(g + 1)] - 1)];
    if (sum > 0.0)
      for (double& w : cmd.s.w) w *= groups / sum;
  }

  // The start: the pooled estimates and theta = 0.01, or ;Start= with Rho last.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), g(big, 0.0), V(big, 0.0), work(big, 0.0);
  int nfree = n;
  if (!StartRandomEffectsProbit(pooled_b, K, cmd.restrictions, b, nfree)) return;
  double F = 0.0;
  if (!SearchRandomEffects(cmd.s, nfree, b, F)) return;
  const bool restricted = ParametersRestricted(cmd.restrictions, nfree, n);
  Vec full(b);
  if (restricted) ExpandRestrictedParameters(cmd.restrictions, full.data(), work.data(), n, 1);
  double logl = -F;
  int singular = 0;
  const bool nil =
      OptimizerSettings.iteration_limit > 0 && std::fabs(full[Z(n)]) < kNilRandomEffect;
  if (nil) {
    // The pooled results stand, with Rho = 0.
    std::fill(full.begin(), full.end(), 0.0);
    for (int k = 1; k <= K; ++k) full[Z(k)] = pooled_b[Z(k)];
    std::fill(V.begin(), V.end(), 0.0);
    const Mat1<double> v(V, n, n);
    const Mat1<const double> pooled(pooled_V, pooled_n, pooled_n);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) v(i, j) = pooled(i, j);
    logl = pooled_logl;
  } else {
    if (!RandomEffectsCovariance(cmd.s, nfree, b, V, work, singular)) return;
    if (restricted) {
      ExpandFreeEstimates(cmd.restrictions, nfree, n, nullptr, V.data(), work.data());
    }
  }
  KeepRandomEffectsLogLikelihoods(cmd.s, full.data(), cmd.count);
  // Rho = theta^2/(theta^2 + 2), the covariance carried through d Rho/d theta.
  const double theta = full[Z(n)];
  const double rho = theta * theta / (theta * theta + 2.0);
  if (std::fabs(rho) > 0.00001) {
    const double d = 4.0 * theta / ((theta * theta + 2.0) * (theta * theta + 2.0));
    const Mat1<double> v(V, n, n);
    for (int i = 1; i <= n; ++i) {
      v(i, n) *= d;
      v(n, i) *= d;
    }
  }
  full[Z(n)] = rho;

  ReportRandomEffectsProbit(
      cmd, {full, V, logl, pooled_logl, rho, nfree, singular, groups, nil, skipped});
}

}  // namespace probit_command_internal

}  // namespace tbk
