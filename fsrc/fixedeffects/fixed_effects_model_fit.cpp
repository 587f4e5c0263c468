// The unconditional fixed-effects estimator, fit stage: one pass over the groups, the Newton
// iterations with the effects concentrated out, and the two-step models.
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

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/line_search.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/fixedeffects/fem_limited_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_contributions.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/limited/limited_hooks.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace fixed_effects_model_internal;

void FemPass(const FemModel& m, const FemData& d, const Vec& b, const Vec& a, FemPassSums& s) {
  const int K = m.K, K0 = m.K0, nreg = m.nreg, nanc = m.nanc;
  const int P = m.periods;
  const int n_slot = static_cast<int>(d.slot.size());
  s.Gi.assign(Z(n_slot), 0.0);
  s.Hi.assign(Z(n_slot), 0.0);
  s.Si.assign(Z(n_slot) * Z(K), 0.0);
  s.used.assign(Z(n_slot), 0);
  const int extra = m.cluster ? K * (K + 1) / 2 : 0;
  CriterionBlockSums total(K, true, extra);
  // The ordered thresholds with mu_0 = 0 in front; the grouped limits framed.
  Vec mu(Z(std::max(m.J, 1)), 0.0);
  for (int j = 1; j < m.J && m.ordered; ++j) mu[Z(j)] = b[Z(K0 + j)];
  const double theta = !m.ordered && nanc == 1 ? b[Z(K)] : 0.0;
  const bool offset = m.count && m.exposure > 1;
  SumGroupsOverBlocks(d.start, total, [&](int first, int last, CriterionBlockSums& t) {
    FemObservationTerms terms;
    Vec x(Z(K + 1), 0.0), score(Z(K + 1), 0.0), S(Z(K + 1), 0.0);
    for (int g = first; g < last; ++g) {
      const int j = d.slot_of_group[Z(g)];
      if (j < 0) continue;
      const double w = d.weight[Z(g)] * d.weight_scale;
      double Gi = 0.0, Hi = 0.0;
      std::fill(S.begin(), S.end(), 0.0);
      std::fill(score.begin(), score.end(), 0.0);
      int used = 0;
      for (int r = d.start[Z(g)]; r < d.start[Z(g + 1)]; ++r) {
        if (d.usable[Z(r)] == 0) continue;
        const double* xr = d.x.data() + Z(r) * Z(nreg);
        double z = m.effects_apart() ? 0.0 : a[Z(j)];
        for (int k = 1; k <= nreg; ++k) {
          x[Z(k)] = xr[k - 1];
          z += b[Z(k)] * x[Z(k)];
        }
        if (P > 0) {
          for (int p = 1; p <= P; ++p) x[Z(nreg + p)] = 0.0;
          const int p = d.period[Z(r)];
          if (p >= 1 && p <= P) {
            x[Z(nreg + p)] = 1.0;
            z += b[Z(nreg + p)];
          }
        }
        const double y = d.y[Z(r)];
        if (offset) z += d.aux[Z(r)];
        terms.effect_apart = false;
        if (m.zip)
          ZeroInflatedContribution(m.type == kFemZeroInflatedNegbin, theta, InflationIndex(m, d, r),
                                   y, z, terms);
        else if (m.stratified)
          StratifiedNegbinContribution(theta, y, z, terms);
        else if (m.count_limit != FemCountLimit::kNone)
          LimitedPoissonContribution(m.count_limit, d.limit[Z(r)], y, z, terms);
        else if (m.count)
          CountContribution(m.type, theta, y, z, terms, m.zero_truncated);
        else if (m.binomial)
          BinomialContribution(d.aux[Z(r)], y, z, terms);
        else if (m.survival)
          SurvivalContribution(m.type, theta, y, d.aux[Z(r)], z, terms);
        else if (m.loglinear)
          LoglinearContribution(m.type, theta, y, z, terms);
        else if (m.ordered)
          OrderedContribution(m.form, m.J, mu.data(), y, z, terms);
        else if (m.grouped)
          GroupedContribution(m.C, m.limits.data(), theta, y, z, terms);
        else if (m.tobit)
          TobitContribution(theta, m.direction * y, m.direction * d.aux[Z(r)], z, terms);
        else if (m.truncated)
          TruncatedContribution(theta, m.direction * y, m.direction * d.aux[Z(r)], z, terms);
        else if (m.variance_frontier)
          VarianceListFrontierContribution(b[Z(K)], m.frontier_sign,
                                           a[Z(j)] + MeanOfInefficiency(m, d, b, r),
                                           d.w.data() + Z(r) * Z(nanc - 1), nanc - 1, y, z, terms);
        else if (m.mean_frontier)
          TruncatedNormalFrontierContribution(
              b[Z(K0 + 1)], b[Z(K0 + 2)], m.frontier_sign,
              MeanOfInefficiency(m, d, b, r) + (m.effect_in_mean ? a[Z(j)] : 0.0),
              d.w.data() + Z(r) * Z(nanc - 2), nanc - 2, y, z, terms, m.effect_in_mean);
        else if (m.frontier && m.exponential)
          ExponentialFrontierContribution(b[Z(K - 1)], b[Z(K)], m.frontier_sign, y, z, terms);
        else if (m.frontier)
          HalfNormalFrontierContribution(b[Z(K - 1)], b[Z(K)], m.frontier_sign, y, z, terms);
        else if (m.selection)
          SelectionContribution(b[Z(K - 1)], b[Z(K)], y, d.aux[Z(r)],
                                m.first_outcome[Z(r)] >= 0.5 ? 1.0 : -1.0, z, terms);
        else if (m.bivariate)
          BivariateProbitContribution(b[Z(K)], y, d.aux[Z(r)],
                                      m.first_outcome[Z(r)] >= 0.5 ? 1.0 : -1.0, z, terms);
        else
          BinaryContribution(m.type, d.fractional, y, z, terms);
        if (!terms.usable) continue;
        ++used;
        t.F += w * std::log(std::max(terms.L, kLikelihoodFloor));
        const double d1 = terms.d1, d2 = terms.d2;
        // The effect's terms: those of z, or its own where it enters another index.
        const bool apart = terms.effect_apart;
        const double dz_da = apart ? terms.ez : d2;
        Gi += w * (apart ? terms.e1 : d1);
        Hi += w * (apart ? terms.e2 : d2);
        for (int k = 1; k <= K0; ++k) {
          const double xk = x[Z(k)];
          if (xk == 0.0) continue;
          t.g[Z(k)] += w * d1 * xk;
          score[Z(k)] += w * d1 * xk;
          S[Z(k)] += w * dz_da * xk;
          double* row = t.H.data() + PackedIndex(k, 1);
          for (int l = 1; l <= k; ++l) row[l - 1] += w * d2 * xk * x[Z(l)];
        }
        for (int q = 0; q < nanc; ++q) {
          const int kq = K0 + 1 + q;
          t.g[Z(kq)] += w * terms.score[Z(q)];
          score[Z(kq)] += w * terms.score[Z(q)];
          S[Z(kq)] += w * (apart ? terms.cross_a[Z(q)] : terms.cross[Z(q)]);
          for (int l = 1; l <= K0; ++l)
            t.H[Z(PackedIndex(kq, l))] += w * terms.cross[Z(q)] * x[Z(l)];
          for (int q2 = 0; q2 <= q; ++q2)
            t.H[Z(PackedIndex(kq, K0 + 1 + q2))] += w * terms.hessian[Z(q * nanc + q2)];
        }
      }
      if (m.cluster) AddWeightedOuterProduct(t.extra.data(), K, 1.0, score.data());
      s.used[Z(j)] = used;
      s.Gi[Z(j)] = Gi;
      s.Hi[Z(j)] = Hi;
      for (int k = 1; k <= K; ++k) s.Si[Z(j) * Z(K) + Z(k - 1)] = S[Z(k)];
      if (used == 0 || std::fabs(Hi) < kSmallGroupCurvature) continue;
      // Concentrate the group's effect out of the common system.
      for (int k = 1; k <= K; ++k) {
        const double vk = S[Z(k)] / Hi;
        if (vk == 0.0) continue;
        t.g[Z(k)] -= Gi * vk;
        double* row = t.H.data() + PackedIndex(k, 1);
        for (int l = 1; l <= k; ++l) row[l - 1] -= vk * S[Z(l)];
      }
    }
    return 0;
  });
  s.F = total.F;
  s.g = total.g;
  s.H = total.H;
  s.C = total.extra;
}

namespace fixed_effects_model_internal {

// A frontier fit that cannot go on (a singular or indefinite slope system, sigma or lambda out
// of range) hands the model to the method-of-moments estimator, which reports by itself.
void BreakDownToMoments(const FemModel& m, const Vec& b) {
  WriteOutputLine("TFE-MLE has broken down. The usual cause is sigma or lambda.");
  WriteOutputLine(recio::FormatLine("('Final ML estimates: sigma=',F12.8,', lambda=',F12.8)",
                                    {1.0 / b[Z(m.K - 1)], b[Z(m.K)]}));
  if (LimitedModelHandovers.estimate_frontier_by_moments == nullptr) return;
  WriteOutputLine("Estimation by the method of moments will be attempted.");
  int err = 0;
  LimitedModelHandovers.estimate_frontier_by_moments(m.frontier_keys, m.frontier_sign, err);
}

}  // namespace fixed_effects_model_internal

namespace {

// The frontier's effects at their maximum given the start values of the common parameters
// (Newton steps on each effect alone): from the pooled constant, the concentrated Hessian
// of the first iteration may be indefinite in lambda.
// uphill: where an effect's curvature is not negative, a unit move up its slope instead.
void ConcentrateEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a,
                        bool uphill = false) {
  FemPassSums s;
  constexpr int kSteps = 50;
  for (int step = 0; step < kSteps; ++step) {
    FemPass(m, d, b, a, s);
    double largest = 0.0;
    for (std::size_t j = 0; j < a.size(); ++j) {
      if (s.used[j] == 0) continue;
      double move = 0.0;
      if (uphill && !(s.Hi[j] < -kSmallGroupCurvature)) {
        if (std::fabs(s.Gi[j]) < 1e-12) continue;
        move = s.Gi[j] > 0.0 ? 1.0 : -1.0;
      } else {
        if (std::fabs(s.Hi[j]) < kSmallGroupCurvature) continue;
        move = std::clamp(-s.Gi[j] / s.Hi[j], -1.0, 1.0);
      }
      a[j] += move;
      largest = std::max(largest, std::fabs(move));
    }
    if (largest < 1e-10) break;
  }
}

// The error a common parameter out of its range gives (0 when all are in range): 246 for the
// negative binomial's dispersion, 141 for a scale, 43 for thresholds out of order.
int ParameterOutOfRange(const FemModel& m, const Vec& b) {
  const int K = m.K;
  if (HasNegbinDispersion(m) && !NegbinDispersionInRange(b[Z(K)])) return 246;
  const bool scale_out =
      m.frontier
          ? !m.variance_frontier && !(b[Z(m.theta_slot())] > 0.0 && b[Z(m.lambda_slot())] > 0.0)
      : m.selection ? !(b[Z(K - 1)] > 0.0)
                    : (m.grouped || m.limited() || ((m.survival || m.loglinear) && m.nanc == 1)) &&
                          !(b[Z(K)] > 0.0);
  if (scale_out) return 141;
  if (!m.ordered) return 0;
  for (int j = 2; j <= m.J - 1; ++j)
    if (!(b[Z(m.K0 + j)] > b[Z(m.K0 + j - 1)])) return 43;
  if (m.J >= 2 && !(b[Z(m.K0 + 1)] > 0.0)) return 43;
  return 0;
}

// -H of the pass inverted into V (packed), through the full matrix when the iterations are
// listed in full (the inversion then reports its pivots). The selection models' likelihood is
// not concave in the correlation everywhere: away from the maximum the step is damped
// (-H + mu D, D the diagonal of |H| plus 1, mu growing until the matrix inverts; damped is
// then set, and such an iteration does not count as converged). Returns the inversion's
// status (0 when inverted).
int InvertNewtonCurvature(const FemModel& m, const FemPassSums& s, bool full_listing, Vec& V,
                          Vec& work, bool& damped) {
  const int K = m.K;
  const bool damps = m.two_step() || m.mean_frontier || m.variance_frontier;
  V.assign(Z(K * (K + 1) / 2 + 1), 0.0);
  for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = -s.H[Z(i)];
  double logdet = 0.0;
  int status = 0;
  if (full_listing) {
    Vec full(Z(K * K + 1), 0.0);
    const Mat1<double> f(full, K, K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) f(i, j) = V[Z(PackedIndex(i, j))];
    InvertPackedSymmetricMatrix(logdet, K, full.data(), work.data(), 3, 143, status);
    if (status == 0)
      for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = full[Z(i)];
  } else {
    InvertPackedSymmetricMatrix(logdet, K, V.data(), work.data(), 0, damps ? 0 : 143, status);
  }
  damped = false;
  for (double mu = 1e-3; status != 0 && damps && mu < 1e9; mu *= 10.0) {
    for (int i = 1; i <= K * (K + 1) / 2; ++i) V[Z(i)] = -s.H[Z(i)];
    for (int i = 1; i <= K; ++i) {
      double& dii = V[Z(PackedIndex(i, i))];
      dii += mu * (std::fabs(dii) + 1.0);
    }
    InvertPackedSymmetricMatrix(logdet, K, V.data(), work.data(), 0, 0, status);
    damped = true;
  }
  return status;
}

// Takes back half of the last step of the common parameters and the effects.
void HalveStep(Vec& b, Vec& a, Vec& dstep, Vec& astep) {
  for (std::size_t i = 1; i < dstep.size(); ++i) {
    dstep[i] *= 0.5;
    b[i] -= dstep[i];
  }
  for (std::size_t j = 0; j < astep.size(); ++j) {
    astep[j] *= 0.5;
    a[j] -= astep[j];
  }
}

// The Newton iterations. Returns the exit status: 0 converged, 1 iteration limit or a falling
// function, 2 singular, -1 stopped; V the inverse of -H at the last point (packed).
int Iterate(const FemModel& m, const FemData& d, Vec& b, Vec& a, FemPassSums& s, Vec& V,
            double& F_entry, int& iterations) {
  const int K = m.K;
  OptimizerSettingsRecord& O = OptimizerSettings;
  int maxit = O.iteration_limit_override >= 0 ? O.iteration_limit_override : O.iteration_limit;
  // The quiet passes of an imputation run open no display, write no trace and test no
  // convergence: they run to the iteration limit.
  const bool imputing = IsImputationRunActive();
  const bool show = O.output_level >= 1 && !imputing && !m.quiet;
  const bool display = !imputing && !m.quiet;
  if (display) BeginIterationDisplay(maxit, "Newton");
  if (show) {
    WriteOutputLine("Nonlinear Estimation of Model Parameters");
    WriteOutputLine(recio::FormatLine("('Method=',A6,'; Maximum iterations=',I3)",
                                      {std::string("Newton"), maxit}));
    WriteOutputLine(recio::FormatLine(
        "('Convergence criteria: max|dB| ',D11.4,', dF/F=',D11.4,', g<H>g=',D11.4)",
        {O.parameter_tolerance, O.function_tolerance, O.gradient_tolerance}));
    WriteTraceLine("Begin main iterations for optimization.", 0, 0);
  }
  if (maxit <= 0) {
    WriteTraceLine("Maximum iterations specified as 0. Must assume 1.", 0, 0);
    WriteOutputLine("Maximum iterations specified as 0. Must assume 1.");
    maxit = 1;
  }
  const int slots = static_cast<int>(d.slot.size());
  Vec dstep(Z(K + 1), 0.0), astep(Z(slots), 0.0), work(Z(K + 1), 0.0), trace_g(Z(K + 4), 0.0);
  double F_prev = 0.0, F1 = 0.0, F2 = 0.0;
  const bool halve_steps = m.count_limit != FemCountLimit::kNone || m.zip || m.stratified ||
                           m.mean_frontier || m.variance_frontier;
  constexpr int kMostHalvings = 30;
  int halvings = 0;
  auto end_display = [&] {
    if (display) EndIterationDisplay();
  };
  auto failure_tail = [&](ExitCode code, double F) {
    const int status = static_cast<int>(code);
    end_display();
    if (m.quiet) return status;
    int err = 0;
    ReportErrorText(
        689,
        recio::FormatLine("('Exit from iterative procedure.',I5,' iterations completed.')",
                          {iterations}),
        err);
    if (show)
      WriteOutputLine(
          recio::FormatLine("('Function=',D18.11,', at entry,',D18.11,' at exit')", {F_entry, F}));
    SetExitCode(code);
    return status;
  };
  for (int it = 1; it <= maxit; ++it) {
    iterations = it;
    O.current_iteration = it;
    if (StopFlag.load() != 0) {
      int err = 0;
      ReportErrorText(688, "Iterations aborted by user request. Exit status=-1.", err);
      return failure_tail(ExitCode::kStoppedOrNotUnique, s.F);
    }
    const int code = ParameterOutOfRange(m, b);
    // The truncated-normal frontier's step that leaves the range is halved like a falling one.
    if (code != 0 && m.mean_frontier && it >= 2 && halvings < kMostHalvings) {
      ++halvings;
      HalveStep(b, a, dstep, astep);
      continue;
    }
    if (code != 0) {
      int err = 0;
      if (code != 141 || !m.quiet) ReportError(code, err);
      SetExitCode(ExitCode::kSettingUp);
      end_display();
      return 5;
    }
    // Their effects are first carried to their maximum given the common parameters.
    if (halve_steps) ConcentrateEffects(m, d, b, a, true);
    FemPass(m, d, b, a, s);
    // The limited, zero-inflated and on-site counts are not concave in the index everywhere: a
    // step that lowered the function is halved (at most 30 times in a row) before the next.
    if (halve_steps && it >= 2 && s.F < F_prev && halvings < kMostHalvings) {
      ++halvings;
      HalveStep(b, a, dstep, astep);
      continue;
    }
    halvings = 0;
    bool damped = false;
    const int status = InvertNewtonCurvature(m, s, O.output_level == 5, V, work, damped);
    if (status != 0 && (m.two_step() || m.mean_frontier || m.variance_frontier) && !m.quiet) {
      int err = 0;
      ReportError(143, err);
    }
    if (status != 0) {
      WriteTraceLine("Cannot invert Hessian at current values. Exit status=2.", 0, 0);
      WriteOutputLine("Cannot invert Hessian at current values. Exit status=2.");
      return failure_tail(ExitCode::kSingularMatrix, s.F);
    }
    for (int i = 1; i <= K; ++i) {
      double v = 0.0;
      for (int j = 1; j <= K; ++j) v += V[Z(PackedIndex(i, j))] * s.g[Z(j)];
      dstep[Z(i)] = v;
    }
    double maxdb = 0.0;
    for (int i = 1; i <= K; ++i) maxdb = std::max(maxdb, std::fabs(dstep[Z(i)]));
    for (int j = 0; j < slots; ++j) {
      const double Hi = s.Hi[Z(j)];
      if (s.used[Z(j)] == 0 || std::fabs(Hi) < kSmallGroupCurvature) {
        astep[Z(j)] = 0.0;
        continue;
      }
      double v = s.Gi[Z(j)];
      const double* Si = s.Si.data() + Z(j) * Z(K);
      for (int k = 1; k <= K; ++k) v += Si[k - 1] * dstep[Z(k)];
      astep[Z(j)] = -v / Hi;
      maxdb = std::max(maxdb, std::fabs(astep[Z(j)]));
    }
    const double F = s.F;
    if (it == 1) F_entry = F;
    const double dFF = it == 1 ? 1.0 : std::fabs(F - F_prev) / std::max(std::fabs(F_prev), 1e-8);
    double gHg = 0.0;
    for (int i = 1; i <= K; ++i) gHg += s.g[Z(i)] * dstep[Z(i)];
    gHg = std::fabs(gHg);
    bool falling = false;
    if (it == 1) {
      F2 = F;
    } else if (it == 2) {
      F1 = F;
    } else {
      falling = F < F1 && F1 < F2;
      F2 = F1;
      F1 = F;
    }
    if (show) {
      WriteOutputLine(recio::FormatLine("('Iteration=',I4,', Function=',D15.6)", {it, F}));
      WriteOutputLine(recio::FormatLine("('Max|db|=',D11.4,', dF/F=',D11.4,', g<H>g=',D11.4)",
                                        {maxdb, dFF, gHg}));
      // The common parameters and their concentrated derivatives (listed from ;Output=2).
      std::copy(s.g.begin(), s.g.begin() + K + 1, trace_g.begin());
      TraceOptimizerIteration(b.data(), trace_g.data(), K, it, F);
    }
    if (!m.quiet) SendIterationRecord(3, it, "Newton", gHg, F, F_prev);
    if (falling) {
      if (!m.quiet) WriteOutputLine("Function decreasing 2 iterations in a row");
      break;
    }
    if (it >= 2 && !imputing && !damped &&
        (dFF < O.function_tolerance || gHg < O.gradient_tolerance ||
         maxdb < O.parameter_tolerance)) {
      if (!m.quiet) SendIterationRecord(6, it, "Newton", gHg, F, F_prev);
      end_display();
      if (m.quiet) return 0;
      WriteTraceLine("Normal exit from iterations. Exit status=0.", 0, 0);
      WriteOutputLine("Normal exit from iterations. Exit status=0.");
      return 0;
    }
    // The two-step models halve a step that would lower the function (or leave sigma out of
    // range) up to 30 times.
    double t = 1.0;
    if (m.two_step()) {
      FemPassSums trial;
      Vec bt(b), at(a);
      for (int halving = 0; halving < 30; ++halving, t *= 0.5) {
        for (int i = 1; i <= K; ++i) bt[Z(i)] = b[Z(i)] + t * dstep[Z(i)];
        for (int j = 0; j < slots; ++j) at[Z(j)] = a[Z(j)] + t * astep[Z(j)];
        if (m.selection && !(bt[Z(K - 1)] > 0.0)) continue;
        FemPass(m, d, bt, at, trial);
        if (std::isfinite(trial.F) && trial.F >= F) break;
      }
    }
    for (int i = 1; i <= K; ++i) b[Z(i)] += t * dstep[Z(i)];
    for (int j = 0; j < slots; ++j) a[Z(j)] += t * astep[Z(j)];
    F_prev = F;
  }
  if (!m.quiet) SendIterationRecord(5, iterations, "Newton", 0.0, s.F, F_prev);
  end_display();
  if (m.quiet) return 1;
  WriteTraceLine("Maximum iterations. Exit iterations with status=1.", 0, 0);
  WriteOutputLine("Maximum iterations. Exit iterations with status=1.");
  return 1;
}

}  // namespace

namespace fixed_effects_model_internal {

// One pass from the loaded panel: the layout of the common parameters, the start values and
// the Newton iterations. False after a reported error (and, quietly, after a failed fit of a
// bootstrap replication); otherwise status holds the exit status of the iterations.
bool IteratePass(FemModel& m, FemData& d, PooledStartRecord& pooled, Vec& b, Vec& a, FemPassSums& s,
                 Vec& V, int& status) {
  // The layout of the common parameters.
  m.periods = m.time_variable > 0 ? std::max(d.Tmax - 1, 0) : 0;
  m.K0 = m.nreg + m.periods;
  if (m.ordered) {
    if (m.J < 2) return RefuseWithText(679, "ORDERED;FEM needs at least three outcomes 0,1,2.");
    m.nanc = m.J - 1;
  }
  if (m.grouped) {
    m.C = m.J;
    if (static_cast<int>(m.cuts.size()) - 1 != m.C - 1)
      return RefuseWithText(684, "GROUPED requires internal limit values with ;LIMITS=");
    m.limits.assign(Z(m.C + 2), 0.0);
    for (int j = 2; j <= m.C; ++j) m.limits[Z(j)] = m.cuts[Z(j - 1)];
    for (int j = 3; j <= m.C; ++j)
      if (!(m.limits[Z(j)] > m.limits[Z(j - 1)]))
        return RefuseWithText(684, "GROUPED requires internal limit values with ;LIMITS=");
    m.nanc = 1;
  }
  if (m.type == kFemNegbin || m.type == kFemZeroInflatedNegbin || m.stratified ||
      (m.survival && m.type != kFemExponentialSurvival) || m.type == kFemGamma ||
      m.type == kFemWeibull || m.type == kFemInverseGaussian || m.limited() || m.bivariate)
    m.nanc = 1;
  if (m.frontier || m.selection) m.nanc = 2;
  if (m.mean_frontier) m.nanc += static_cast<int>(m.second_list.size());
  if (m.variance_frontier) m.nanc = static_cast<int>(m.second_list.size()) + 1;
  m.K = m.K0 + m.nanc;
  if (m.K < 1 || (m.two_step() && m.K0 < 1))
    return NotAvailable(m, "no regressor that varies within the groups");
  if (m.K > kParameterLimit) {
    int err = 0;
    ReportError(215, err);
    return false;
  }
  // The compact slots of the estimable groups.
  d.slot_of_group.assign(Z(d.G), -1);
  for (int g = 0; g < d.G; ++g)
    if (d.estimable[Z(g)] != 0) {
      d.slot_of_group[Z(g)] = static_cast<int>(d.slot.size());
      d.slot.push_back(g);
    }
  if (d.slot.empty())
    return RefuseWithText(679, "No group has a response that varies. Cannot fit FEM.");
  double c = 0.0;
  bool effects_given = false;
  if (!StartValues(m, d, b, c, pooled, effects_given)) return false;
  a.assign(d.slot.size(), c);
  if (m.count && !effects_given) StartCountEffects(m, d, b, a);
  if (m.frontier || m.two_step()) ConcentrateEffects(m, d, b, a);
  if (m.type == kFemInverseGaussian && !effects_given) StartInverseGaussianEffects(m, d, b, a);
  if (m.start_position != 0 && !effects_given &&
      (m.type == kFemExponential || m.type == kFemGamma || m.type == kFemWeibull))
    StartRateEffects(m, d, b, a);
  double F_entry = 0.0;
  int iterations = 0;
  status = Iterate(m, d, b, a, s, V, F_entry, iterations);
  return true;
}

}  // namespace fixed_effects_model_internal

namespace {

// The first step's index h = g'w + a1(i) of every observation of the selection equation (NaN
// where it has none). A group whose selection outcomes do not vary has no finite effect: its
// index is put at +/-40, where the normal distribution is 0 or 1.
Vec FirstStepIndex(const FemModel& m1, const FemData& d1, const Vec& b, const Vec& a) {
  Vec h(d1.y.size(), std::nan(""));
  constexpr double kBound = 40.0;
  for (int g = 0; g < d1.G; ++g) {
    const int j = d1.slot_of_group[Z(g)];
    const bool ones = d1.ycount[Z(g)] > 0 && d1.ysum[Z(g)] > d1.ycount[Z(g)] - 0.5;
    for (int r = d1.start[Z(g)]; r < d1.start[Z(g + 1)]; ++r) {
      if (d1.usable[Z(r)] == 0) continue;
      if (j < 0) {
        h[Z(r)] = ones ? kBound : -kBound;
        continue;
      }
      double z = a[Z(j)];
      for (int k = 1; k <= m1.nreg; ++k) z += b[Z(k)] * d1.x[Z(r) * Z(m1.nreg) + Z(k - 1)];
      h[Z(r)] = std::clamp(z, -kBound, kBound);
    }
  }
  return h;
}

// The two-step models' reported parameters (slopes, sigma and rho of the selection model; the
// slopes and rho of the bivariate probit) at the internal b, and the Jacobian J (K x K by rows,
// 0-based) of that map.
Vec ReportedTwoStep(const FemModel& m, const Vec& b, Vec* J) {
  const int K = m.K;
  Vec r(b);
  if (J != nullptr) {
    J->assign(Z(K * K), 0.0);
    for (int k = 0; k < K; ++k) (*J)[Z(k * K + k)] = 1.0;
  }
  if (m.selection) {
    const double sigma = 1.0 / b[Z(K - 1)], q = b[Z(K)], S2 = 1.0 + q * q;
    for (int k = 1; k < K - 1; ++k) {
      r[Z(k)] = b[Z(k)] * sigma;
      if (J != nullptr) {
        (*J)[Z((k - 1) * K + k - 1)] = sigma;
        (*J)[Z((k - 1) * K + K - 2)] = -b[Z(k)] * sigma * sigma;
      }
    }
    r[Z(K - 1)] = sigma;
    r[Z(K)] = q / std::sqrt(S2);
    if (J != nullptr) {
      (*J)[Z((K - 2) * K + K - 2)] = -sigma * sigma;
      (*J)[Z((K - 1) * K + K - 1)] = 1.0 / (S2 * std::sqrt(S2));
    }
  } else {
    const double ec = std::exp(std::clamp(b[Z(K)], -40.0, 40.0));
    r[Z(K)] = (ec - 1.0) / (ec + 1.0);
    if (J != nullptr) (*J)[Z((K - 1) * K + K - 1)] = 2.0 * ec / ((ec + 1.0) * (ec + 1.0));
  }
  return r;
}

// A bootstrap replicate's deviation from the estimate, taken on the reported parameters (a
// replicate whose correlation runs towards +/-1 moves r or c without bound) and carried back to
// the internal ones through the estimate's Jacobian, which the report applies again: u with
// J u = reported(b_r) - reported(b_1) (1-based).
Vec BootstrapDeviation(const FemModel& m, const Vec& br, const Vec& b1) {
  const int K = m.K;
  Vec J;
  const Vec r1 = ReportedTwoStep(m, b1, &J);
  const Vec rr = ReportedTwoStep(m, br, nullptr);
  Vec delta(Z(K), 0.0), u;
  for (int k = 1; k <= K; ++k) delta[Z(k - 1)] = rr[Z(k)] - r1[Z(k)];
  Vec out(Z(K + 1), 0.0);
  if (!SolveSmallSystem(J, delta, K, u)) return out;
  for (int k = 1; k <= K; ++k) out[Z(k)] = u[Z(k - 1)];
  return out;
}

// One replication's two steps: the fixed-effects probit of the selection indicator, then the
// second step on its index (the estimate's when rep is 0, which alone reports the first step;
// a replication writes nothing, its start-value fits included). load_failed after a panel
// that could not be loaded (a reported error); done when both steps converged.
struct TwoStepPass {
  FemData d1, d2;
  Vec b2, a2, V2;
  FemPassSums s2;
  int status2 = 0;
  bool done = false, load_failed = false;
};

TwoStepPass RunTwoSteps(FemModel& m1, FemModel& m2, int rep) {
  TwoStepPass p;
  PooledStartRecord pooled;
  Vec b1, a1, V1;
  FemPassSums s1;
  int status1 = 0;
  const auto converged = [](int status) { return status == 0 || status == 1; };
  const RestoreOnExit mute(OutputSwitches.OutputSuppressed,
                           rep > 0 ? 1 : OutputSwitches.OutputSuppressed);
  m1.K = m1.K0 = m1.nanc = 0;
  if (!LoadPanel(m1, p.d1)) {
    p.load_failed = true;
    return p;
  }
  if (!IteratePass(m1, p.d1, pooled, b1, a1, s1, V1, status1) || !converged(status1)) return p;
  if (rep == 0) {
    // The kept variables belong to the second step: the probit's report keeps none.
    std::array<int, kKeepSlots + 1> kept{};
    for (int k = 1; k <= kKeepSlots; ++k) kept[Z(k)] = std::exchange(KeepSlot(k), 0);
    ReportFixedEffectsModel(m1, p.d1, b1, a1, V1, s1, status1);
    for (int k = 1; k <= kKeepSlots; ++k) KeepSlot(k) = kept[Z(k)];
  }
  m2.first_index = FirstStepIndex(m1, p.d1, b1, a1);
  m2.first_outcome = p.d1.y;
  m2.K = m2.K0 = m2.nanc = 0;
  if (!LoadPanel(m2, p.d2)) {
    p.load_failed = true;
    return p;
  }
  p.done = IteratePass(m2, p.d2, pooled, p.b2, p.a2, p.s2, p.V2, p.status2) && converged(p.status2);
  return p;
}

}  // namespace

namespace fixed_effects_model_internal {

// The selection model and the selected bivariate probit: the fixed-effects probit of the
// selection indicator on the second list, then the second step with its index; with bootstrap
// replications both steps again on groups drawn with replacement (up to ten attempts each),
// the covariance being the spread of the replicates about the estimate.
void FitTwoStepModel(FemModel& m2) {
  FemModel m1 = m2;
  m1.type = kFemProbit;
  m1.binary = true;
  m1.selection = m1.bivariate = false;
  m1.verb = "PROBIT";
  m1.start_position = 0;
  m1.y = m2.d;
  m1.reg = m2.first_reg;
  m1.nreg = static_cast<int>(m1.reg.size());
  m1.cluster = false;
  const int R = m2.bootstraps;
  Vec b_est, a_est, V_est, sum;
  FemData d_est;
  FemPassSums s_est;
  int status_est = 0, groups = 0;
  constexpr int kAttempts = 10;
  // A replicate's deviation from the estimate into the sums of squares.
  auto add_replicate = [&](const Vec& b2) {
    const Vec u = BootstrapDeviation(m2, b2, b_est);
    const Mat1<double> s(sum, m2.K, m2.K);
    for (int i = 1; i <= m2.K; ++i)
      for (int j = 1; j <= m2.K; ++j) s(i, j) += u[Z(i)] * u[Z(j)];
  };
  for (int rep = 0; rep <= R; ++rep) {
    for (int attempt = 1;; ++attempt) {
      m1.quiet = m2.quiet = rep > 0;
      if (rep > 0) {
        m1.draws.assign(Z(groups), 0.0);
        for (int i = 0; i < groups; ++i) {
          const int g = std::min(static_cast<int>(groups * DrawUniform()), groups - 1);
          m1.draws[Z(g)] += 1.0;
        }
        m2.draws = m1.draws;
      }
      TwoStepPass p = RunTwoSteps(m1, m2, rep);
      if (p.load_failed) return;
      if (p.done) {
        if (rep == 0) {
          b_est = p.b2;
          a_est = p.a2;
          V_est = p.V2;
          s_est = p.s2;
          d_est = std::move(p.d2);
          status_est = p.status2;
          groups = p.d1.G;
          sum.assign(Z(m2.K * m2.K + 1), 0.0);
        } else {
          add_replicate(p.b2);
          WriteOutputLine(
              recio::FormatLine("('Completed',I3,' bootstrap replications of',I3,'.')", {rep, R}));
        }
        break;
      }
      // The estimate itself has failed and said why; a replication is drawn again.
      if (rep == 0) return;
      if (attempt < kAttempts) {
        WriteOutputLine(recio::FormatLine(
            "('Bootstrap rep.',I3,', attempt',I3,' failed. Continuing.')", {rep + 1, attempt}));
        continue;
      }
      int err = 0;
      ReportErrorText(689, "10 tries, unable to complete bootstrap estimation", err);
      SetExitCode(ExitCode::kSingularMatrix);
      return;
    }
  }
  m2.draws.clear();
  m2.quiet = false;
  if (R > 0) {
    // The covariance of the R replicates about the estimate (packed). Groups are drawn whole,
    // so it is already robust to correlation within them: no cluster correction on top.
    m2.cluster = false;
    const int K = m2.K;
    V_est.assign(Z(K * (K + 1) / 2 + 1), 0.0);
    const Mat1<const double> s(sum, K, K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) V_est[Z(PackedIndex(i, j))] = s(i, j) / R;
  }
  ReportFixedEffectsModel(m2, d_est, b_est, a_est, V_est, s_est, status_est);
}

}  // namespace fixed_effects_model_internal

}  // namespace tbk
