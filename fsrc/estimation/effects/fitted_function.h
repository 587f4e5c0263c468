// The fitted functions a stored model set-up names (PartialsModelSetup's type word), the table
// of the routines that evaluate them, and the pieces those routines share.
//
// An estimator stores its set-up under the FittedFunction of its model; PARTIALS, SIMULATE and
// DECOMPOSE evaluate the stored model through ComputeStoredModelFunction (userfunc), which
// forms the main index and hands it to the routine registered for the set-up's function. Each
// family keeps the routines of its own models and the dispatch layer registers them at
// start-up, as it registers the criteria; a function with no routine is not available.
#pragma once

#include <cmath>

#include "fsrc/core/table.h"
#include "fsrc/estimation/records/partials_model_setup.h"

namespace tbk {

// What a routine returns besides 0 (the codes ComputeStoredModelFunction answers).
inline constexpr int kFittedOutOfRange = 1;  // an index or argument leaves its range
inline constexpr int kFittedMissing = 999;   // a variable the function needs is missing
// The bound of the indices that go into an exponential or a distribution.
inline constexpr double kFittedIndexBound = 300.0;

// The routine of a fitted function: the value at the current observation, given the set-up,
// the parameters b (a base pointer: b[1] is the first) and the main index xb over the first
// K1 stored variables. Returns 0 with value set, or an error code with value as it was. The
// value need not be finite: the caller refuses a value that is not.
using FittedFunctionRoutine = int (*)(const PartialsModelSetupRecord& s, const double* b, double xb,
                                      double& value);

// The largest type word the table holds.
inline constexpr int kFittedFunctionCodeLimit = 2121;

// The routine of every type word (nullptr: none registered).
struct FittedFunctionTableRecord {
  Table<FittedFunctionRoutine, kFittedFunctionCodeLimit> routine{};
};

// Registers routine for f (nullptr removes the registration).
void RegisterFittedFunction(FittedFunction f, FittedFunctionRoutine routine);

// The routine registered for the type word, or nullptr (none, or a word outside the table).
FittedFunctionRoutine FindFittedFunction(int type);

// Removes every registration (tests).
void ClearFittedFunctionTable();

// The observation the routines read (and PARTIALS and SIMULATE move): CurrentObservation, or
// on a worker lane the lane's own copy while a FittedObservationScope stands on that thread.
// x[v] is the value of variable v.
double* FittedObservation();
class FittedObservationScope {
 public:
  explicit FittedObservationScope(double* x);
  ~FittedObservationScope();
  FittedObservationScope(const FittedObservationScope&) = delete;
  FittedObservationScope& operator=(const FittedObservationScope&) = delete;

 private:
  double* kept_;
  int kept_ordinal_;
};
// The ordinal of that observation in the sample: DataAreaShape.SampleOrdinal, or on a worker
// lane the ordinal the lane set for its observation while its scope stands (the draws of a
// simulated fitted function are seeded by it).
int FittedObservationOrdinal();
void SetFittedObservationOrdinal(int ordinal);
// The product terms of that observation rebuilt, as BuildInteractionTerms rebuilds them.
void BuildFittedObservationTerms();

// The shared pieces of the routines. An observation's variable: the value of variable v of
// the observation (FittedObservation); false when v is no variable slot or the value is
// missing.
bool FittedVariableValue(int v, double& x);

// index := sum of b[first + i] X(code(codes_from + i)), i = 0..n-1, over the stored variable
// codes of PartialsModelSetup. false when a code is no variable or a value is missing.
bool FittedIndex(const double* b, int first, int codes_from, int n, double& index);

// |z| <= bound.
inline bool WithinFittedBound(double z, double bound = kFittedIndexBound) {
  return std::fabs(z) <= bound;
}

// The links: the logistic 1 / (1 + e^-z) and the complementary log-log 1 - e^(-e^z).
double LogisticLink(double z);
double ComplementaryLogLogLink(double z);

}  // namespace tbk
