// The fitted-function table and the pieces its routines share (see fitted_function.h).
#include "fsrc/estimation/effects/fitted_function.h"

#include <cstddef>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"

namespace tbk {

namespace {
FittedFunctionTableRecord FittedFunctionTable;
}  // namespace

void RegisterFittedFunction(FittedFunction f, FittedFunctionRoutine routine) {
  const int code = FittedFunctionCode(f);
  if (code < 1 || code > kFittedFunctionCodeLimit) return;
  FittedFunctionTable.routine[static_cast<std::size_t>(code)] = routine;
}

FittedFunctionRoutine FindFittedFunction(int type) {
  if (type < 1 || type > kFittedFunctionCodeLimit) return nullptr;
  return FittedFunctionTable.routine[static_cast<std::size_t>(type)];
}

void ClearFittedFunctionTable() {
  FittedFunctionTable = FittedFunctionTableRecord{};
}

namespace {
thread_local double* LaneObservation = nullptr;
thread_local int LaneOrdinal = 0;
}  // namespace

double* FittedObservation() {
  return LaneObservation != nullptr ? LaneObservation : CurrentObservation.base();
}

FittedObservationScope::FittedObservationScope(double* x)
    : kept_(LaneObservation), kept_ordinal_(LaneOrdinal) {
  LaneObservation = x;
  LaneOrdinal = 0;
}

FittedObservationScope::~FittedObservationScope() {
  LaneObservation = kept_;
  LaneOrdinal = kept_ordinal_;
}

int FittedObservationOrdinal() {
  return LaneObservation != nullptr ? LaneOrdinal : DataAreaShape.SampleOrdinal;
}

void SetFittedObservationOrdinal(int ordinal) {
  if (LaneObservation != nullptr) LaneOrdinal = ordinal;
}

void BuildFittedObservationTerms() {
  if (LaneObservation == nullptr)
    BuildInteractionTerms();
  else
    BuildInteractionTermsInto(LaneObservation);
}

bool FittedVariableValue(int v, double& x) {
  if (v < 1 || v > kObservationSlots) return false;
  x = FittedObservation()[v];
  return !IsMissingValue(x);
}

bool FittedIndex(const double* b, int first, int codes_from, int n, double& index) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  const double* X = FittedObservation();
  index = 0.0;
  for (int i = 0; i < n; ++i) {
    const int j = codes_from + i;
    const int v = j >= 1 && j <= kPartialsCodeLimit ? s.codes[static_cast<std::size_t>(j)] : 0;
    if (v < 1 || v > kObservationSlots || IsMissingValue(X[v])) return false;
    index += b[first + i] * X[v];
  }
  return true;
}

double LogisticLink(double z) {
  return 1.0 / (1.0 + std::exp(-z));
}

double ComplementaryLogLogLink(double z) {
  return -std::expm1(-std::exp(z));
}

}  // namespace tbk
