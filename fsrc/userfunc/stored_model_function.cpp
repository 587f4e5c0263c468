// The stored model's fitted function (see stored_model_function.h): the main index, the routine
// of the set-up's fitted function (each family registers its own models', fitted_function.h)
// and the passes of difference in differences.
#include "fsrc/userfunc/stored_model_function.h"

#include <cmath>
#include <cstddef>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"

namespace tbk {
namespace {

constexpr int kDidMode = 3;

bool ValidSlot(int v) {
  return v >= 1 && v <= kObservationSlots;
}

double& X(int v) {
  return FittedObservation()[v];
}

// The frontier types keep the dependent variable in K1 and the regressor count in K2.
bool IsFrontierEfficiency(int type) {
  return (type >= FittedFunctionCode(FittedFunction::kFrontierEfficiency) &&
          type <= FittedFunctionCode(FittedFunction::kFrontierSelection)) ||
         type == FittedFunctionCode(FittedFunction::kFrontierFixedEffects);
}

// One pass of the function at the observation as it stands: the main index over the first K1
// stored variables (K2 for a frontier), then the routine of the set-up's fitted function
// (none: out of range).
int Value(const double* b, double& result) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  double xb = 0.0;
  if (!FittedIndex(b, 1, 1, IsFrontierEfficiency(s.type) ? s.K2 : s.K1, xb)) return kFittedMissing;
  const FittedFunctionRoutine routine = FindFittedFunction(s.type);
  if (routine == nullptr) return kFittedOutOfRange;
  double v = 0.0;
  if (const int e = routine(s, b, xb, v); e != 0) return e;
  if (!std::isfinite(v)) return kFittedOutOfRange;
  result = v;
  return 0;
}

}  // namespace

bool StoredModelFunctionAvailable(int type) {
  return FindFittedFunction(type) != nullptr;
}

void ComputeStoredModelFunction(double& result, const double* b, int& err) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  if (s.did_mode != kDidMode) {
    err = Value(b, result);
    return;
  }
  int d[3];
  double kept[3];
  for (int j = 0; j < 3; ++j) {
    d[j] = s.did_variables[static_cast<std::size_t>(j + 1)];
    if (!ValidSlot(d[j])) {
      err = kFittedMissing;
      return;
    }
    kept[j] = X(d[j]);
  }
  double p[4] = {0.0, 0.0, 0.0, 0.0};
  for (int pass = 0; pass < 4; ++pass) {
    for (int j = 0; j < 3; ++j) X(d[j]) = j == pass ? 1.0 : 0.0;
    BuildFittedObservationTerms();
    err = Value(b, p[pass]);
    if (err != 0) return;
    for (int j = 0; j < 3; ++j) X(d[j]) = kept[j];
    BuildFittedObservationTerms();
  }
  result = (p[0] - p[1]) - (p[2] - p[3]);
  err = 0;
}

}  // namespace tbk
