// The criterion dispatcher: the one door through which the shared optimiser, its line search
// and the estimator drivers evaluate the criterion (for likelihood models the negative
// log-likelihood) that a model code selects. The dispatcher clears the outputs, honours the
// stop request, calls the routine the code names in ModelCriterionTable and turns a failure
// into err = 1, reporting at most five failures per optimiser call.
//
// Every criterion routine has the same arguments, in this order: F (out, the value to be
// minimised), g (out, its gradient), err (out, 0 or a positive message code such as 137), n,
// b (the parameters), H (out, filled only while HessianRequest is 1: the Hessian of F or the
// sum of the observations' outer products, packed as a lower triangle by rows, element (i, j)
// at PackedIndex(i, j)) and aux (the calling driver's data, passed through untouched).
// Arrays are base pointers with p[1] the first element, as the matrix kernels take them.
//
// The table is filled at start-up by the layer that binds model numbers to the estimator
// subsystems (an estimator registers its routine under its code; tests register their own
// under a free code). A code whose estimator is not built yet has no routine: its
// evaluation fails with 137, "function not computable".
#pragma once

#include <string_view>

#include "fsrc/core/table.h"

namespace tbk {

using CriterionRoutine = void (*)(double& F, double* g, int& err, int n, const double* b, double* H,
                                  void* aux);

// Model codes the table holds: 1 to 60 are named; above 60 only registrations made for
// codes of their own (tests, later estimators); every other code goes to code 1's routine.
inline constexpr int kNamedModelCodes = 60;
inline constexpr int kModelCodeLimit = 255;

// Called at the estimates of a fit: when the shared optimiser ends normally, and after an
// evaluation that succeeded while HessianRequest was 1 (the curvature a driver asks for at the
// end of its fit). The derivative test installs it to check each criterion with the driver's
// own data (aux) while the driver runs; it is not called again while it runs.
using CriterionCurvatureObserver = void (*)(int code, int n, const double* b, void* aux);

// The routine of every model code (nullptr: not registered yet), and the observer.
struct ModelCriterionTableRecord {
  Table<CriterionRoutine, kModelCodeLimit> routine{};
  CriterionCurvatureObserver observer = nullptr;
};
extern ModelCriterionTableRecord ModelCriterionTable;

// The name of the routine that serves a model code (after the default for unnamed codes);
// empty for the codes that call nothing (26, 27, 32, 60).
std::string_view ModelCriterionRoutineName(int code);

// Registers routine under code. Returns 0, or 1 when the code lies outside 1..255 or is one
// of the codes that call nothing (26, 27, 32, 60). nullptr removes a registration.
int RegisterModelCriterion(int code, CriterionRoutine routine);

// Removes every registration (tests).
void ClearModelCriterionTable();

// The number of failed evaluations of the current optimiser call (reset by the optimiser).
extern int CriterionErrorCount;

// Failed evaluations reported per optimiser call; later failures are counted silently.
inline constexpr int kReportedCriterionFailures = 5;

// Evaluates the criterion of model code at b: F, g(1..n) and, while HessianRequest is 1, H.
// g(1..n) and H(1..n) are cleared first; with HessianRequest on, the first (n+2)*(n+2)
// values of H (H must hold that many then). err = 0: F and g are valid; err = 1: they are
// not (a stop request, or the routine failed and its code has been reported).
void EvaluateModelCriterion(int n, const double* b, double& F, double* g, int& err, double* H,
                            void* aux, int code);

}  // namespace tbk
