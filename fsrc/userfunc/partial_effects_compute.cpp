// PARTIALS and SIMULATE, evaluation stage: the function at the settings, the observation
// visits in blocks and the row of one effect with its standard error.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace partial_effects_internal;

namespace {

// Sets variable v to value; the dummies of the model's #name*v terms follow it.
void SetVariable(int v, double value) {
  const ExpandProductsFollower products(FittedObservation(), v);
  X(v) = value;
  products.Follow();
}

}  // namespace

namespace partial_effects_internal {

void ApplySettings(const Scenario& sc, const EffectItem& effect) {
  for (const Setting& f : St()->settings)
    if (f.op == 0) SetVariable(f.variable, f.value);
  if (sc.has_w) SetVariable(effect.w, sc.w_value);
  if (sc.has_z) SetVariable(effect.z, sc.z_value);
  if (effect.category >= 0 && sc.category >= 0)
    SetCategory(St()->categories[Z(effect.category)], sc.category);
  BuildFittedObservationTerms();
}

// The value (function or effect) and its gradient at the observation as it stands; with
// discrete changes, the value after the changes minus the value before. np 0: no gradient.
bool EvaluateHere(const EffectItem& effect, Vec& b, int np, double& v, Vec& g) {
  const int kind =
      np == 0 && effect.kind == kEffectFunctionValue ? kEffectEvaluateOnly : effect.kind;
  int err = 0;
  double f = 0.0;
  v = ComputeObservationEffects(effect.x, effect.x2, kind, effect.measure, b.data(), np, g.data(),
                                err, f);
  if (err != 0) return false;
  if (!St()->changes) return true;
  std::vector<std::pair<int, double>> kept;
  std::vector<ExpandProductsFollower> products;
  for (const Setting& s : St()->settings) {
    if (s.op == 0) continue;
    products.emplace_back(FittedObservation(), s.variable);
    double& x = X(s.variable);
    kept.emplace_back(s.variable, x);
    if (s.op == 1) x *= s.value;
    if (s.op == 2) x += s.value;
    if (s.op == 3) x -= s.value;
    products.back().Follow();
  }
  BuildFittedObservationTerms();
  Vec g1(g.size(), 0.0);
  const double v1 = ComputeObservationEffects(effect.x, effect.x2, kind, effect.measure, b.data(),
                                              np, g1.data(), err, f);
  for (auto it = kept.rbegin(); it != kept.rend(); ++it) X(it->first) = it->second;
  for (auto it = products.rbegin(); it != products.rend(); ++it) it->Restore();
  BuildFittedObservationTerms();
  if (err != 0) return false;
  v = v1 - v;
  for (int i = 1; i <= np; ++i) g[Z(i)] = g1[Z(i)] - g[Z(i)];
  return true;
}

}  // namespace partial_effects_internal

namespace {

// PARTIALS of a categorical variable: the effect is the function minus the function with the
// base category (all the variable's dummies 0).
bool SubtractBase(const EffectItem& effect, Vec& b, int np, double& v, Vec& g) {
  SetCategory(St()->categories[Z(effect.category)], 0);
  BuildFittedObservationTerms();
  Vec g0(g.size(), 0.0);
  double v0 = 0.0;
  if (!EvaluateHere(effect, b, np, v0, g0)) return false;
  v -= v0;
  for (int i = 1; i <= np; ++i) g[Z(i)] -= g0[Z(i)];
  return true;
}

}  // namespace

namespace partial_effects_internal {

double QuadraticForm(const Vec& g, const Vec& V, int K) {
  const Mat1<const double> v(V, K, K);
  double q = 0.0;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) q += g[Z(i)] * v(i, j) * g[Z(j)];
  return q;
}

}  // namespace partial_effects_internal

namespace {

// The per-observation listing line, or its failure.
void ListObservation(bool ok, double v, double se) {
  const std::string label = recio::FormatLine("('Obs. =',I5,3X)", {DataAreaShape.SampleOrdinal});
  if (!ok) {
    WriteOutputLine(label + "Unable to compute function.");
    return;
  }
  const double z = St()->o.z;
  const double t = se > 0.0 ? std::fabs(v / se) : 0.0;
  WriteOutputFormat("(A14,F12.5,F11.5,F8.2,2F12.5)",
                    {label, v, se, t, se > 0.0 ? v - z * se : v, se > 0.0 ? v + z * se : v});
}

// One observation as it stands: the scenario applied, its value v and gradient g (np 0: none)
// and, with se wanted, its standard error. false when it cannot be computed.
bool ObservationValue(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool with_se,
                      Vec& g, double& v, double& se) {
  ApplySettings(sc, effect);
  v = 0.0;
  bool ok = EvaluateHere(effect, b, np, v, g);
  if (ok && effect.category >= 0 && !St()->o.simulate) ok = SubtractBase(effect, b, np, v, g);
  se = 0.0;
  if (ok && with_se) se = std::sqrt(std::max(0.0, QuadraticForm(g, St()->m.V, np)));
  return ok;
}

// Whether the observation belongs to the scenario's subsample (@ D = value).
bool InSubsample(const EffectItem& effect, const Scenario& sc) {
  return !sc.has_d ||
         (!IsMissingValue(X(effect.d)) && static_cast<int>(X(effect.d) + 0.1) == sc.d_value);
}

// One observation of the walk with weight w into s; listing: the listing line and the saved
// variables too.
void VisitObservation(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing,
                      double w, Vec& g, Sums& s) {
  double v = 0.0, se = 0.0;
  const bool ok = ObservationValue(effect, sc, b, np, listing, g, v, se);
  if (listing && St()->o.list) ListObservation(ok, v, se);
  if (listing && St()->save_value > 0 && DataAreaShape.CurrentRow > 0) {
    const int row = DataAreaShape.CurrentRow;
    if (ok) {
      StoreDataCell(row, St()->save_value - 1, v);
      StoreDataCell(row, St()->save_se - 1, se);
    } else {
      SetDataCellMissing(row, St()->save_value - 1);
      SetDataCellMissing(row, St()->save_se - 1);
    }
  }
  if (!ok) return;
  s.W += w;
  s.sv += w * v;
  s.svv += w * v * v;
  for (int i = 1; i <= np; ++i) s.G[Z(i)] += w * g[Z(i)];
  ++s.count;
}

// The stored model's function on a worker lane: no messages (a failing observation is
// computed again on the engine's thread).
int LaneStoredModelFunction(double& f, const double* b) {
  int err = 0;
  ComputeStoredModelFunction(f, b, err);
  return err;
}

// Whether the sample may be summed in blocks on the worker pool: the stored model's function
// (the user-function evaluator is not re-entrant), evaluated through the installed evaluator,
// every observation loaded from its own row, no listing and no evaluation at the means.
bool BlocksAllowed() {
  const State& st = *St();
  return PartialEffectsBlockSettings.enabled && !st.o.means && !st.o.list && !st.m.user_function &&
         PartialsModelSetup.source == -2 &&
         PredictionHooks.evaluate_user_function == &EvaluateUserFunction &&
         ObservationsLoadFromRowsAlone();
}

enum RowState : unsigned char { kRowLeftOut = 0, kRowComputed = 1, kRowFailed = 2 };

// The sums of SumRow over the rows of the sample in fixed blocks on the worker pool (see
// criterion_blocks.h): each lane loads its rows into an observation of its own and sums its
// block from zero in row order; the blocks are added in block order, so the sums are the same
// bits with any number of lanes, and a sample of one block adds exactly as the walk does. What
// the walk writes is then written on the engine's thread in row order: the saved values by
// row, and each observation that failed computed again through the walk's own steps (its
// messages, their counts and its missing saved values are the walk's). The last observation
// is computed there too, so that the walk's state afterwards (the observation loaded, as the
// scenario left it) is the walk's. false when the sample must be walked.
bool SumRowInBlocks(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing,
                    Sums& s) {
  if (!BlocksAllowed()) return false;
  const int count = std::max(DataAreaShape.SampleCount, 0);
  if (count < 2) return false;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  // The walk's set-up at its first observation (the terms in use): the lanes start from it.
  LoadObservationAfter(1, 0);
  if (DataAreaShape.CurrentRow == 0) return false;
  State& st = *St();
  if (st.rows.empty()) {
    st.rows.resize(Z(count) + 1);
    st.rows_found = FindSampleRows(1, 0, st.rows.data(), count);
  }
  const int found = st.rows_found;
  if (found < 2) return false;
  ++PartialEffectsBlockSettings.passes;
  const std::vector<int>& rows = st.rows;
  const std::vector<double> start(CurrentObservation.base(),
                                  CurrentObservation.base() + kObservationSlots + 1);
  const int K = st.m.K;
  const bool save = listing && st.save_value > 0;
  const int n = found - 1;  // the lanes' rows; the last is the engine's
  std::vector<unsigned char> state(Z(n), kRowLeftOut);
  Vec value(save ? Z(n) : 0), error(save ? Z(n) : 0);
  enum Extra { kW = 1, kSv, kSvv, kCount, kExtraSize = kCount };
  CriterionBlockSums total(np, false, kExtraSize);
  SumCriterionOverBlocks(n, total, [&](int first, int last, CriterionBlockSums& sums) {
    std::vector<double> x(start);
    const ObservationEffectsLaneScope lane(x.data(), &LaneStoredModelFunction);
    Vec bl(b), g(Z(K + 1), 0.0);
    double* extra = sums.extra.data();
    for (int i = first; i < last; ++i) {
      LoadObservationRowInto(x.data(), rows[Z(i)]);
      SetFittedObservationOrdinal(i + 1);
      const double w = Weight();
      if (!(w > 0.0) || !InSubsample(effect, sc)) continue;
      double v = 0.0, se = 0.0;
      if (!ObservationValue(effect, sc, bl, np, listing, g, v, se)) {
        state[Z(i)] = kRowFailed;
        continue;
      }
      state[Z(i)] = kRowComputed;
      if (save) {
        value[Z(i)] = v;
        error[Z(i)] = se;
      }
      extra[kW] += w;
      extra[kSv] += w * v;
      extra[kSvv] += w * v * v;
      for (int k = 1; k <= np; ++k) sums.g[Z(k)] += w * g[Z(k)];
      extra[kCount] += 1.0;
    }
    return 0;
  });
  s.W = total.extra[kW];
  s.sv = total.extra[kSv];
  s.svv = total.extra[kSvv];
  s.count = static_cast<int>(total.extra[kCount]);
  for (int k = 1; k <= np; ++k) s.G[Z(k)] = total.g[Z(k)];
  auto load = [&](int i) { LoadObservationAfter(i + 1, i > 0 ? rows[Z(i - 1)] : 0); };
  Vec g(Z(K + 1), 0.0);
  Sums again;
  again.G.assign(Z(K + 1), 0.0);
  for (int i = 0; i < n; ++i) {
    if (state[Z(i)] == kRowComputed && save) {
      StoreDataCell(rows[Z(i)], st.save_value - 1, value[Z(i)]);
      StoreDataCell(rows[Z(i)], st.save_se - 1, error[Z(i)]);
    } else if (state[Z(i)] == kRowFailed) {
      load(i);
      VisitObservation(effect, sc, b, np, listing, Weight(), g, again);
    }
  }
  load(found - 1);
  const double w = Weight();
  if (w > 0.0 && InSubsample(effect, sc)) VisitObservation(effect, sc, b, np, listing, w, g, s);
  if (found < count) load(found);  // the walk's failed search for a further observation
  return true;
}

// The sums of one row: the sample observations (or the means) under a scenario, with
// parameters b (np 0: without gradients). listing: the last pass of the main row writes the
// listing and the saved variables.
bool SumRow(const EffectItem& effect, const Scenario& sc, Vec& b, int np, bool listing, Sums& s) {
  const Model& m = St()->m;
  s = Sums{};
  s.G.assign(Z(m.K + 1), 0.0);
  Vec g(Z(m.K + 1), 0.0);
  if (St()->o.means) {
    // The means are no observation of the sample: a simulated function draws as for the first.
    const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal, 1);
    LoadMeans(sc.has_d ? effect.d : 0, sc.d_value);
    VisitObservation(effect, sc, b, np, listing, 1.0, g, s);
    return true;
  }
  if (SumRowInBlocks(effect, sc, b, np, listing, s)) return true;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight();
    if (!(w > 0.0) || !InSubsample(effect, sc)) return;
    VisitObservation(effect, sc, b, np, listing, w, g, s);
  });
  return true;
}

}  // namespace

namespace partial_effects_internal {

// The Cholesky factor C of V (C C' = V), full lower triangle by rows; false when V cannot be
// factored.
bool Cholesky(const Vec& V, int K, Vec& C) {
  Vec packed(Z(K * (K + 1) / 2 + 1), 0.0), D(Z(K + 1), 0.0);
  const Mat1<const double> v(V, K, K);
  const PackedSym<double> lower(packed, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) lower(i, j) = v(i, j);
  C.assign(Z(K * K + 1), 0.0);
  int status = 0;
  LdlDecomposePacked(packed.data(), D.data(), C.data(), K, status);
  return status == 0;
}

// One result row: the average (or value at the means) and its standard error. false when the
// command ends (too little weight).
bool ComputeRow(const EffectItem& effect, const Scenario& sc, bool grid, bool listing, Result& r) {
  Model& m = St()->m;
  const Options& o = St()->o;
  const int K = m.K;
  Sums s;
  double kr_se = -1.0;
  if (o.kr && !grid && K > 0) {
    Vec C;
    Cholesky(m.V, K, C);
    {
      StartProgressBar(o.draws + 1);
      double mean = 0.0, square = 0.0;
      Vec br(Z(K + 1), 0.0), zd(Z(K + 1), 0.0);
      const Mat1<const double> c(C, K, K);
      for (int rep = 1; rep <= o.draws; ++rep) {
        for (int i = 1; i <= K; ++i) zd[Z(i)] = DrawStandardNormal();
        for (int i = 1; i <= K; ++i) {
          double a = m.b[Z(i)];
          for (int j = 1; j <= i; ++j) a += c(i, j) * zd[Z(j)];
          br[Z(i)] = a;
        }
        SumRow(effect, sc, br, 0, false, s);
        const double avg = s.W > 0.0 ? s.sv / s.W : 0.0;
        mean += avg / o.draws;
        square += avg * avg / o.draws;
        StepProgressBar();
      }
      HideProgressBar();
      kr_se = std::sqrt(std::fabs(square - mean * mean));
    }
  }
  SumRow(effect, sc, m.b, K, listing, s);
  if (s.W < 0.5) {
    SpecError(197);
    return false;
  }
  r = Result{};
  r.value = s.sv / s.W;
  Vec G(Z(K + 1), 0.0);
  for (int i = 1; i <= K; ++i) G[Z(i)] = s.G[Z(i)] / s.W;
  r.delta_var = std::max(0.0, QuadraticForm(G, m.V, K));
  r.sampling_var = std::max(0.0, (s.svv / s.W - r.value * r.value) / s.W);
  r.se = std::sqrt(r.delta_var);
  if (kr_se >= 0.0) r.se = kr_se;
  if (!grid && o.adjust != 0 && kr_se < 0.0) r.se = std::sqrt(r.sampling_var + r.delta_var);
  const double z = grid ? 1.96 : o.z;
  r.t = r.se > 0.0 ? std::fabs(r.value / r.se) : 0.0;
  r.lower = r.value - z * r.se;
  r.upper = r.value + z * r.se;
  PartialEffectRows.value.push_back(r.value);
  PartialEffectRows.se.push_back(r.se);
  return true;
}

}  // namespace partial_effects_internal

}  // namespace tbk
