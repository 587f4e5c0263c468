// The stored results of the last model: the coefficient vector B, its covariance VARB and
// the further vector SIGMA in the fixed matrix slots 1, 2 and 3, and the result scalars of
// ScalarTable slots 1..15. Every estimator ends by storing through these routines, so later
// commands (MATRIX, CALC, WALD, PARTIALS) find the model's results under fixed names.
#pragma once

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kStoredCoefficientLimit = 150;
inline constexpr int kStoredSigmaLimit = 4000;

// Slots of the result scalars in ScalarTable.
enum ResultScalarSlot : int {
  kScalarSsqrd = 1,
  kScalarRsqrd,
  kScalarS,
  kScalarSumsqdev,
  kScalarRho,
  kScalarDegfrdm,
  kScalarSy,
  kScalarYbar,
  kScalarKreg,
  kScalarNreg,
  kScalarLogl,
  kScalarLmda,
  kScalarTheta,
  kScalarExitcode,
  kScalarFStat,
};

// The indices of a parameter subset whose covariance VARB holds instead of the whole V
// (count 0: the whole V).
struct ParameterSubsetListRecord {
  int count = 0;
  Table<int, kStoredCoefficientLimit> index{};
};

// B := b(1..k) (at most 150), VARB := V (k x k by rows; or the subset's rows and columns),
// SIGMA := s(1..m) when m > 0 (at most 4000). k = 0 leaves B and VARB alone. Truncations
// report warnings 376 and 378 after storing. Base pointers: b[1] is the first element.
void StoreEstimationVectors(const double* b, const double* V, const double* s, int k, int m);

// The value of result scalar slot (1..15), and setting it.
double ResultScalar(int slot);
void SetResultScalar(int slot, double value);

// What the result scalar EXITCODE says of the last model command. An estimator holds
// kSettingUp while its set-up and checks run (an error there leaves it) and sets kFinished
// when it ends normally.
enum class ExitCode : int {
  // -1: the iterations were stopped at the user's request; for the linear programs of
  // quantile regression, the solution is not unique.
  kStoppedOrNotUnique = -1,
  kFinished = 0,
  kOptimizerStopped = 1,  // the optimiser failed or reached its iteration limit
  kSingularMatrix = 2,
  kPerfectFitInAr1 = 3,         // a perfect fit inside the AR(1) iterations
  kCriterionNotComputable = 4,  // the criterion cannot be computed at the estimates
  kSettingUp = 5,
};

// EXITCODE := code.
void SetExitCode(ExitCode code);

}  // namespace tbk
