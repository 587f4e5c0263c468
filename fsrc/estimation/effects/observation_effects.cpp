// Per-observation effects by central differences on the fitted user function.
#include "fsrc/estimation/effects/observation_effects.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr double kRelativeStep = 1e-4;
constexpr double kSmallestStep = 1e-6;
constexpr double kSmallestScaledValue = 1e-7;
constexpr double kSmallestMeanValue = 1e-10;
constexpr int kDetailedMissingReports = 5;
constexpr int kShownMissingReports = 2;

int MissingReports = 0;  // observations that failed for missing values in this command
// On a worker lane: the lane's evaluation of the fitted function (ObservationEffectsLaneScope).
thread_local LaneFittedEvaluator LaneEvaluator = nullptr;

double Step(double v) {
  return std::max(std::fabs(v) * kRelativeStep, kSmallestStep);
}

bool ValidSlot(int s) {
  return s >= 1 && s <= kObservationSlots;
}

double& X(int s) {
  return FittedObservation()[s];
}

// The treatment-effects step: the slot the model reads its treatment from receives the
// value of the treatment variable (y1 of a recursive bivariate probit, y2 of a bivariate
// ordered probit, the K1-th stored code of the count model with treatment, or the variable
// of ;Treatment=).
void LoadTreatmentVariable() {
  if (ModelCommandSwitches.Word(kTreatmentSwitch) == 0) return;
  const int target = ModelVariableList.weight_variable;
  if (target <= 1 || !ValidSlot(target)) return;  // ONE is never overwritten
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  int source = ModelCommandSwitches.Word(kTreatmentVariable);
  if (s.fitted_function() == FittedFunction::kRecursiveBivariateProbit) source = s.y1;
  if (s.fitted_function() == FittedFunction::kRecursiveBivariateOrderedProbit) source = s.y2;
  if (s.fitted_function() == FittedFunction::kTreatmentEffectsCount && s.K1 >= 1 &&
      s.K1 <= kPartialsCodeLimit)
    source = s.codes[static_cast<std::size_t>(s.K1)];
  if (ValidSlot(source)) X(target) = X(source);
}

// The missing x or z of pass 1: counted and, for the first two observations, reported.
void ReportMissingObservation() {
  if (LaneEvaluator != nullptr) return;  // the engine's thread computes the observation again
  if (CommandReaderState.skip_switch != 0) return;
  ++MissingReports;
  if (MissingReports <= kDetailedMissingReports)
    SetMessage(recio::FormatLine("('Obs=',I6,' Cannot compute PE - missing value found.')",
                                 {DataAreaShape.SampleOrdinal}));
  else
    SetMessage("Additional missing values are occurring ...");
  if (MissingReports <= kShownMissingReports) {
    int e = 0;
    ReportError(590, e);
  }
}

// One evaluation of the fitted function at b with the observation as it stands.
bool Evaluate(const double* b, double& f) {
  if (LaneEvaluator != nullptr) return LaneEvaluator(f, b) == 0;
  if (PredictionHooks.evaluate_user_function == nullptr) return false;
  int e = 0;
  PredictionHooks.evaluate_user_function(f, b, e);
  return e == 0;
}

// Whether the constructed terms must be rebuilt after every move of x or z. With no product
// term in use a rebuild only sets the term slots missing, and the evaluations between write
// none of them, so one rebuild per call does the work of all (unless x or z is a term slot,
// or dummies of a #name*x term may follow them).
struct TermRebuildRecord {
  bool every_time = true;
  bool done = false;
};
thread_local TermRebuildRecord TermRebuild;

bool TermSlot(int s) {
  return s >= kCommandTermFirstSlot && s < kNamelistTermFirstSlot + kNamelistTermSlots;
}

void RebuildTerms() {
  if (!TermRebuild.every_time && TermRebuild.done) return;
  BuildFittedObservationTerms();
  TermRebuild.done = true;
}

// The effect d at b (one pass), with x and z as in the observation on entry and on return.
// Moving x (or z) rebuilds the terms built from it, and the dummies a #name*x term of the
// model multiplies by it follow it.
bool Effect(int x, int z, int kind, int scaling, const double* b, double& f, double& d) {
  const bool use_x = ValidSlot(x) && kind >= kEffectDerivative;
  const bool use_z = ValidSlot(z) && kind == kEffectCategorySwitch;
  const double x0 = use_x ? X(x) : 0.0;
  const double z0 = use_z ? X(z) : 0.0;
  const ExpandProductsFollower x_products(FittedObservation(), use_x ? x : 0);
  const ExpandProductsFollower z_products(FittedObservation(), use_z ? z : 0);
  auto Place = [&](int slot, double v) {
    X(slot) = v;
    (slot == x ? x_products : z_products).Follow();
    RebuildTerms();
  };
  auto restore = [&] {
    if (use_x) X(x) = x0;
    if (use_z) X(z) = z0;
    x_products.Restore();
    z_products.Restore();
    if (use_x || use_z) RebuildTerms();
  };
  if (!Evaluate(b, f)) return false;
  bool ok = true;
  switch (kind) {
    case kEffectDerivative: {
      const double h = Step(x0);
      double up = 0.0, down = 0.0;
      Place(x, x0 + h);
      ok = Evaluate(b, up);
      if (ok) {
        Place(x, x0 - h);
        ok = Evaluate(b, down);
      }
      if (!ok) break;
      double c = 1.0;
      if (scaling == kEffectElasticity || scaling == kEffectSemiElasticity) {
        if (std::fabs(f) <= kSmallestScaledValue) {
          ok = false;
          break;
        }
        c = scaling == kEffectElasticity ? x0 / f : 1.0 / f;
      } else if (scaling == kEffectTimesX) {
        c = x0;
      }
      d = (up - down) / h * c * 0.5;
      break;
    }
    case kEffectDiscreteChange: {
      double f1 = 0.0, f0 = 0.0;
      Place(x, 1.0);
      ok = Evaluate(b, f1);
      if (ok) {
        Place(x, 0.0);
        ok = Evaluate(b, f0);
      }
      if (!ok) break;
      d = f1 - f0;
      if (scaling == kEffectSemiElasticity) {
        const double mean = (f1 + f0) / 2.0;
        if (std::fabs(mean) <= kSmallestMeanValue) {
          ok = false;
          break;
        }
        d /= mean;
      }
      break;
    }
    case kEffectCategorySwitch: {
      double f1 = 0.0, f2 = 0.0;
      if (use_z) {
        X(z) = 0.0;
        z_products.Follow();
      }
      Place(x, 1.0);
      ok = Evaluate(b, f1);
      if (ok) {
        if (use_z) {
          X(z) = 1.0;
          z_products.Follow();
        }
        Place(x, 0.0);
        ok = Evaluate(b, f2);
      }
      if (ok) d = f1 - f2;
      break;
    }
    default:
      d = f;
      break;
  }
  restore();
  return ok;
}

bool SlotMissing(int s) {
  return ValidSlot(s) && IsMissingValue(X(s));
}

}  // namespace

double ComputeObservationEffects(int x, int z, int kind, int scaling, double* b, int np, double* g,
                                 int& err, double& f) {
  LoadTreatmentVariable();
  if (kind == kEffectEvaluateOnly) {
    err = Evaluate(b, f) ? 0 : 1;
    return f;
  }
  err = 1;
  for (int i = 1; i <= np; ++i) g[i] = 0.0;
  const bool x_used = kind >= kEffectDerivative;
  const bool z_used = kind == kEffectCategorySwitch;
  if ((x_used && SlotMissing(x)) || (z_used && SlotMissing(z))) {
    ReportMissingObservation();
    return 0.0;
  }
  TermRebuild.every_time = InteractionTermsInUse() || ExpandListTable.count != 0 ||
                           (x_used && TermSlot(x)) || (z_used && TermSlot(z));
  TermRebuild.done = false;
  double effect = 0.0;
  if (!Effect(x, z, kind, scaling, b, f, effect)) return 0.0;
  const double f_at_b = f;
  for (int i = 1; i <= np; ++i) {
    const double bi = b[i];
    const double h = Step(bi);
    double up = 0.0, down = 0.0;
    b[i] = bi + h;
    bool ok = Effect(x, z, kind, scaling, b, f, up);
    if (ok) {
      b[i] = bi - h;
      ok = Effect(x, z, kind, scaling, b, f, down);
    }
    b[i] = bi;
    if (!ok) return 0.0;
    g[i] += up / h * 0.5;
    g[i] -= down / h * 0.5;
  }
  f = f_at_b;
  err = 0;
  return effect;
}

ObservationEffectsLaneScope::ObservationEffectsLaneScope(double* observation,
                                                         LaneFittedEvaluator evaluate)
    : observation_(observation), kept_(LaneEvaluator) {
  LaneEvaluator = evaluate;
}

ObservationEffectsLaneScope::~ObservationEffectsLaneScope() {
  LaneEvaluator = kept_;
}

void ResetObservationEffectsReports() {
  MissingReports = 0;
}

int ObservationEffectsMissingCount() {
  return MissingReports;
}

// ---------------------------------------------------------------- specification errors

namespace {

constexpr int kFirstSpecCode = 190;
constexpr std::string_view kSpecTexts[] = {
    "SAVE cannot be used with ;Means.",             // 190
    "Cannot locate X variable for effects",         // 191
    "| variable W = ... is badly specified.",       // 192
    "| variable W ... cannot find the var.",        // 193
    "| variable W = list...  Bad list.",            // 194
    "& variable Z = ... Cannot find Z.",            // 195
    "& variable Z = L(D)U. Bad list found.",        // 196
    "Insufficient observations to get APE.",        // 197
    "Nonpositive increment D in L(D)U",             // 198
    ";PLOT requires & Z = L(D)U in spec.",          // 199
    "Not enough room in data area to SAVE.",        // 200
    "Cannot compute elasticities for binary X",     // 201
    ";Effects: ONE ... is not a valid spec.",       // 202
    ";Effects:...@ D. Cannot find D in table",      // 203
    "in @D=values, unreadable or > 10 values",      // 204
    "in @D=values or @D, not a set of integers",    // 205
    ";Fix:variable =...Cannot identify variable",   // 206
    ";Fix:variable=value. Cannot read value",       // 207
    ";Fix:variable... Variable cannot be fixed",    // 208
    "",                                             // 209
    "Conflict between ;Fix=... and scenario",       // 210
    "PE/transition matrix cannot plot results.",    // 211
    "Transition matrix is only for PARTIALS.",      // 212
    "PE/transition matrix cannot save results.",    // 213
    "PE/transition matrix uses the delta mthd.",    // 214
    "PE/transition matrix cannot compute DiD",      // 215
    ";Outcome=* not available with TransMtrx.",     // 216
    ";List not available with Trans. Matrix.",      // 217
    ";Quantiles not available with TransMtrx.",     // 218
    "@, | and & not available with TransMtrx.",     // 219
    "<var> or {} or [] not used with TrnsMtrx",     // 220
    "Transition Matrix requires Effects:Namelist",  // 221
    "Transition can only analyse up to 10 vars.",   // 222
    "Transition requires a set of group dummies.",  // 223
    "Not enough observations to form shares",       // 224
    "At least 1 category has no observations.",     // 225
    "Observation is in more than one category",     // 226
    "Setup for #cat.var. is incorrect.",            // 227
    "Dscrt chg scenarios are only for SIMULATE",    // 228
};
constexpr int kSpecTextCount = static_cast<int>(std::size(kSpecTexts));

}  // namespace

void ReportEffectsSpecError(int code, int& err) {
  const int k = code - kFirstSpecCode;
  ReportErrorText(785, k >= 0 && k < kSpecTextCount ? kSpecTexts[k] : std::string_view(), err);
}

}  // namespace tbk
