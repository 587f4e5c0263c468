// The unconditional fixed-effects estimator (see fixed_effects_model.h).
//
// The panel is loaded once: every row of the current sample with its response, regressors and
// period, the groups as runs of consecutive rows. An iteration visits the estimable groups in
// chunks on the worker pool: each group's rows give the observation terms (the contributions
// of fixed_effects_contributions.h), summed into the group's G_i = sum d1, H_i = sum d2 and
// S_i = sum of the cross-derivatives with the common parameters, and into the gradient g and
// Hessian H of the common parameters; the group is then concentrated out (g -= G_i S_i/H_i,
// H -= S_i S_i'/H_i). The chunks are added in chunk order, so the sums do not depend on the
// number of threads. The slope step is d = (-H)^-1 g and each group's step -(G_i + S_i'd)/H_i,
// from the group sums the same pass kept.
#include "fsrc/fixedeffects/fixed_effects_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/separation_check.h"
#include "fsrc/fixedeffects/fem_linear.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

using namespace fixed_effects_model_internal;

namespace {

constexpr double kInestimableMark = 1e10;

}  // namespace

namespace fixed_effects_model_internal {

// The kept variables (keep slots: 1 ;Res, 2 ;Keep, 3 ;Prob) this model does not make: each
// one the command asks for is switched off, with a line naming them.
void SwitchOffKeptValues(const FemModel& m, std::initializer_list<int> slots) {
  static constexpr const char* kName[] = {"", ";Res", ";Keep", ";Prob"};
  std::string named;
  for (int slot : slots) {
    if (KeepSlot(slot) == 0) continue;
    KeepSlot(slot) = 0;
    named += (named.empty() ? "" : " and ") + std::string(kName[slot]);
  }
  if (!named.empty()) WriteOutputLine(m.verb + ";FEM: " + named + " not kept by this model.");
}

bool NotAvailable(const FemModel& m, const std::string& form) {
  ReportFormNotAvailable(m.verb + ";FEM with " + form);
  return false;
}

}  // namespace fixed_effects_model_internal

double InflationIndex(const FemModel& m, const FemData& d, int r) {
  const std::size_t M = m.gamma.size();
  const double* w = d.w.data() + Z(r) * M;
  double g = 0.0;
  for (std::size_t i = 0; i < M; ++i) g += m.gamma[i] * w[i];
  return g;
}

// One pass at (b, a): F, the concentrated g and H, the cluster sums and each group's sums.
double MeanOfInefficiency(const FemModel& m, const FemData& d, const std::vector<double>& b,
                          int r) {
  const int L = static_cast<int>(m.second_list.size());
  const double* w = d.w.data() + Z(r) * Z(L);
  const int first = m.K0 + (m.variance_frontier ? 1 : 3);
  double mu = 0.0;
  for (int j = 0; j < L; ++j) mu += b[Z(first + j)] * w[j];
  return mu;
}

// The separation check of the binary, ordered and count models after their report, over the
// usable rows of the estimable groups; the group effects are the location. A count model is
// checked for a regressor that sets zeros apart (the Poisson and NB2 without limits or
// inflation), a binary or ordered one also for a certain fit.
void WarnOfFixedEffectsSeparation(const FemModel& m, const FemData& d, const Vec& Vp,
                                  const FemPassSums& s, int status) {
  const bool counts = (m.type == kFemPoisson || m.type == kFemNegbin) && !m.zip &&
                      !m.zero_truncated && !m.stratified && m.count_limit == FemCountLimit::kNone;
  if (!((m.binary && !d.fractional) || m.ordered || counts) || m.nreg < 1) return;
  const int N = static_cast<int>(d.y.size());
  std::vector<int> outcome(Z(N), 0), regressor{0}, group(Z(N), -1);
  std::vector<double> used(Z(N), 0.0);
  for (int v : m.reg) regressor.push_back(v);
  for (int g = 0; g < d.G; ++g) {
    if (d.estimable[Z(g)] == 0) continue;
    for (int i = d.start[Z(g)]; i < d.start[Z(g + 1)]; ++i) {
      if (d.usable[Z(i)] == 0) continue;
      used[Z(i)] = 1.0;
      group[Z(i)] = g;
      const double y = d.y[Z(i)];
      outcome[Z(i)] = counts     ? (y > 0.0 ? 1 : 0)
                      : m.binary ? (y > 0.5 ? 1 : 0)
                                 : std::clamp(static_cast<int>(std::round(y)), 0, m.J);
    }
  }
  Vec variances(Z(m.K + 1), 0.0);
  for (int k = 1; k <= m.K; ++k) variances[Z(k)] = Vp[Z(PackedIndex(k, k))];
  ChoiceFitCheck f;
  f.N = N;
  f.K = m.nreg;
  f.stride = m.nreg;
  f.x = d.x.data();
  f.outcome = outcome;
  f.w = used;
  f.J = counts ? 2 : m.ordered ? m.J + 1 : 2;
  f.ordering = counts ? OutcomeOrdering::kCounts : OutcomeOrdering::kOrdered;
  f.regressor = regressor;
  f.location = true;
  f.group = group;
  f.n = m.K;
  f.variances = variances;
  f.converged = status == 0;
  if (!counts && m.wv <= 1) f.log_likelihood = s.F;
  WarnOfSeparation(f);
}

void FitFixedEffectsModel(const ModelCommandRecord& command) {
  FemModel m;
  m.frontier_keys = command.family_options.Read<FrontierOptionsRecord>();
  if (!SetUpModel(m)) return;
  // Under SKIP the pre-scan's deletion would break the panel into groups of the wrong rows: the
  // pass starts again from the command's own sample and passes over the missing rows itself.
  RestoreRowsSkippedByPrescan();
  ToleranceGuard guard;
  if (m.two_step()) {
    FitTwoStepModel(m);
    return;
  }
  FemData d;
  if (!LoadPanel(m, d)) return;
  if (m.linear) {
    FitLinearFixedEffects(m, d);
    return;
  }
  Vec b, a, V;
  PooledStartRecord pooled;
  FemPassSums s;
  int status = 0;
  if (!IteratePass(m, d, pooled, b, a, s, V, status)) return;
  // The half-normal frontier that breaks down goes on by the method of moments.
  if (m.frontier && !m.exponential && !m.mean_frontier && !m.variance_frontier &&
      (status == 2 || status == 5)) {
    BreakDownToMoments(m, b);
    return;
  }
  if (status != 0 && status != 1) return;
  ReportFixedEffectsModel(m, d, b, a, V, s, status);
  WarnOfFixedEffectsSeparation(m, d, V, s, status);
  if (m.ordered || m.grouped) KeepPooledStart(pooled);
}

}  // namespace tbk
