// The criterion dispatcher and the table of model codes (see criterion_dispatch.h).
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

#include <array>
#include <cassert>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"

namespace tbk {

// Registration fills this table and the dispatcher reads it on each evaluation. An evaluation may
// also write to it, taking the observer out and putting it back, and a failed one raises the
// counter below. No lock guards either, so evaluations and registrations must run one at a time;
// only the work inside a routine may be spread over threads.
ModelCriterionTableRecord ModelCriterionTable;
int CriterionErrorCount = 0;

namespace {

// The routine that serves each named code; a blank name: the code calls nothing.
constexpr std::array<std::string_view, kNamedModelCodes + 1> kCriterionRoutineNames = {
    "",                                         // (unused)
    "ComputeProbitFamilyCriterion",             // 1, and every unnamed code
    "ComputeLogitFamilyCriterion",              // 2
    "EvaluateSelectionTreatmentLikelihood",     // 3
    "ComputeOrderedChoiceCriterion",            // 4
    "EvaluateCensoredRegressionCriterion",      // 5
    "EvaluateLognormalLikelihood",              // 6
    "EvaluateSwitchingRegressionLikelihood",    // 7
    "ComputeBivariateProbitCriterion",          // 8
    "EvaluateGmmCriterion",                     // 9
    "ComputeBivariateProbitCriterionB",         // 10
    "EvaluateStochasticFrontierCriterion",      // 11
    "ComputeCoxCriterion",                      // 12
    "EvaluateGompertzFitCriterion",             // 13
    "EvaluateCountModelLikelihood",             // 14
    "EvaluateParametricSurvivalCriterion",      // 15
    "ComputeBoxCoxCriterion",                   // 16
    "ComputeVoskarFimlCriterion",               // 17
    "EvaluatePanelExpMeanCriterion",            // 18
    "EvaluateBivariateTobitLikelihood",         // 19
    "EvaluateGroupedSelectionLikelihood",       // 20
    "EvaluatePanelCountLikelihood",             // 21
    "EvaluateMultivariateProbitLikelihood",     // 22
    "EvaluateCountHeterogeneityLikelihood",     // 23
    "ComputeMnlCriterion",                      // 24
    "EvaluateCountSelectionLikelihood",         // 25
    "",                                         // 26: none
    "",                                         // 27: none
    "ComputeGarchCriterion",                    // 28
    "ComputeLogitCriterion29",                  // 29
    "EvaluateRandomParametersCriterion",        // 30
    "EvaluateLoglinearCriterion",               // 31
    "",                                         // 32: none
    "EvaluateLatentClassCriterion",             // 33
    "ComputeRandomEffectsRegressionCriterion",  // 34
    "EvaluateSurvivalSelectionCriterion",       // 35
    "EvaluateNestedRandomEffectsCriterion",     // 36
    "EvaluateCountPFormLikelihood",             // 37
    "ComputeBivariateOrderedProbitCriterion",   // 38
    "ComputeProbitTypeCriterion",               // 39
    "EvaluateProbitEndogenousRhsLikelihood",    // 40
    "EvaluateRandomEffectsLoglinearCriterion",  // 41
    "EvaluateBc95FrontierCriterion",            // 42
    "EvaluatePoissonInvGaussLikelihood",        // 43
    "ComputeNegbinXCriterion",                  // 44
    "ComputeFractionalResponseCriterion",       // 45
    "EvaluateUserRandomParametersLikelihood",   // 46
    "EvaluateTreatmentRegressionCriterion47",   // 47
    "EvaluateResidualSkewCriterion48",          // 48
    "EvaluateExtendedTobitCriterion",           // 49
    "EvaluateRayleighFrontierCriterion",        // 50
    "EvaluateBlpCriterion",                     // 51
    "ComputeFixedEffectsLogitCriterion",        // 52
    "ComputeFemlogitMinimumDistanceCriterion",  // 53
    "ComputeLogitCriterion54",                  // 54
    "EvaluateFrontierPdeCriterion",             // 55
    "ComputeIvopCriterion",                     // 56
    "EvaluateNonnormalRegressionCriterion",     // 57
    "MiopLogLikelihood",                        // 58
    "EvaluateLikelihoodCode59",                 // 59
    "",                                         // 60: none
};
// The two asserts pin the positions of the list: dropping a line between them would still compile,
// with a blank filling the end, but would move every later name down by one, and entry 59 would no
// longer match.
static_assert(kCriterionRoutineNames[2] == "ComputeLogitFamilyCriterion");
static_assert(kCriterionRoutineNames[59] == "EvaluateLikelihoodCode59");

// These are the blank entries of the name list above, apart from the unused entry 0, and the two
// must be changed together. Registration refuses these codes and evaluation returns early on them.
bool CallsNothing(int code) {
  return code == 26 || code == 27 || code == 32 || code == 60;
}

// The code whose table entry serves a model code: a named code itself; above 60 a code with
// a registration of its own; every other code goes to code 1.
int ServingCode(int code) {
  // A named code is returned even when it has no routine, so its evaluation fails with 137 instead
  // of quietly running code 1's criterion.
  if (code >= 2 && code <= kNamedModelCodes) return code;
  // The range is tested before the table is indexed. With a routine under 70, code 70 serves
  // itself; without one, 70 goes to code 1, as do 0, negative codes and 256.
  if (code > kNamedModelCodes && code <= kModelCodeLimit &&
      ModelCriterionTable.routine[static_cast<std::size_t>(code)] != nullptr)
    return code;
  return 1;
}

}  // namespace

// The view points at a string literal, so it stays valid after the call. A named code gives its
// name whether or not a routine is registered under it.
std::string_view ModelCriterionRoutineName(int code) {
  const int c = ServingCode(code);
  if (c > kNamedModelCodes) return "registered routine";
  return kCriterionRoutineNames[static_cast<std::size_t>(c)];
}

// A second registration under a code replaces the first without notice. Removing one above 60
// sends that code back to code 1.
int RegisterCriterionRoutine(int code, CriterionRoutine routine, CriterionCurvature curvature) {
  if (code < 1 || code > kModelCodeLimit || CallsNothing(code)) return 1;
  const auto c = static_cast<std::size_t>(code);
  ModelCriterionTable.routine[c] = routine;
  ModelCriterionTable.curvature[c] = curvature;
  return 0;
}

// The observer and the failure count are left as they are.
void ClearModelCriterionTable() {
  ModelCriterionTable.routine.fill(nullptr);
  ModelCriterionTable.curvature.fill(CriterionCurvature::kHessian);
}

void EvaluateModelCriterion(int code, const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, const CriterionData& data) {
  const int n = b.size();
  assert(out.g.size() >= n && out.H.size() >= n);
  // Clearing comes before the stop test and the codes that call nothing, so both leave zeros
  // instead of the last evaluation's values. Routines can also add into g and H without clearing
  // them.
  for (int i = 1; i <= n; ++i) out.g[i] = 0.0;
  for (int i = 1; i <= n; ++i) out.H[i] = 0.0;
  if (request.curvature) {
    // For n = 3 this clears 25 values: the 6 of the packed triangle and the 19 of work space
    // behind them.
    const int cleared = (n + 2) * (n + 2);
    assert(out.H.size() >= cleared);
    for (int i = 1; i <= cleared; ++i) out.H[i] = 0.0;
  }
  out.F = 0.0;
  out.err = 0;
  // A stop gives err = 1 but is not counted as a failure and reports nothing.
  if (StopFlag.load() == 1) {
    out.err = 1;
    return;
  }
  const int c = ServingCode(code);
  // These codes succeed with F, g and H all zero.
  if (CallsNothing(c)) return;
  // A code whose estimator is not there: the criterion cannot be computed (137).
  CallModelCriterion(c, request, b, out, data);
  if (out.err > 0) {
    ++CriterionErrorCount;
    // The count rises even while warnings are muted, so muted failures use up the five reports
    // too.
    if (CriterionErrorCount <= kReportedCriterionFailures && WarningMuteSwitch == 0) {
      int reported = 0;
      ReportError(out.err, reported);
    }
    // Callers see only 0 or 1; the routine's own code, such as 137, goes no further than the
    // report.
    out.err = 1;
  } else if (out.err < 0) {
    // Not a message code, but not a success either: the values are not usable.
    ++CriterionErrorCount;
    out.err = 1;
  } else if (request.curvature && ModelCriterionTable.observer != nullptr) {
    const CriterionCurvatureObserver observer = ModelCriterionTable.observer;
    // The slot is emptied during the call so that an evaluation with curvature made by the
    // observer does not call it again. The saved pointer is then put back, over anything installed
    // meanwhile.
    ModelCriterionTable.observer = nullptr;
    observer(code, b, data);
    ModelCriterionTable.observer = observer;
  }
}

// The code is used as given, without the fallback to code 1: an unregistered 70 answers 137 here.
// A routine that sets out.err only on failure leaves the old value on success, so the caller must
// zero it first.
void CallModelCriterion(int code, const CriterionRequest& request, Vec1<const double> b,
                        CriterionOutput& out, const CriterionData& data) {
  if (code < 1 || code > kModelCodeLimit) {
    out.err = kCriterionNotComputable;
    return;
  }
  const auto slot = static_cast<std::size_t>(code);
  const CriterionRoutine routine = ModelCriterionTable.routine[slot];
  if (routine != nullptr)
    routine(request, b, out, data);
  else
    out.err = kCriterionNotComputable;
}

}  // namespace tbk
