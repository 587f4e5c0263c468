// What the reports of the unconditional fixed-effects estimator share
// (fixed_effects_report.cpp writes the tables; the fitted values and the partial effects have
// their own files).
#ifndef FSRC_FIXEDEFFECTS_FIXED_EFFECTS_REPORT_INTERNAL_H_
#define FSRC_FIXEDEFFECTS_FIXED_EFFECTS_REPORT_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/table.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace fixed_effects_report_internal {

constexpr double kTwoOverPi = 0.6366197723675814;
constexpr double kMissing = kFemMissing;
constexpr double kJointLogFloor = -100.0;
constexpr int kDummyHeading = 3;  // the effects table's block kind of a dummy regressor
struct TypeNames {
  const char* output;
  const char* saved;
  const char* title;
};

constexpr double kEulerGamma = 0.57721566490153286;

// fixed_effects_report_fitted.cpp
TypeNames NamesOf(const FemModel& m);
void BinaryLink(int type, double z, double& E, double& S, double& dS);
FittedFunction FittedFunctionOf(const FemModel& m);
void ListFittedValues(const FemModel& m, const FemData& d, const Vec& b, const Vec& effect);

// fixed_effects_report_effects.cpp
double MeanOfGroupMeans(const FemModel& m, const FemData& d, const Vec& b, const Vec& a);
double MeanInflationProbability(const FemModel& m, const FemData& d);
double MeanTrials(const FemData& d);
void ReportPartialEffects(const FemModel& m, const Vec& b, const Vec& V, const Vec& means,
                          double abar, int nc, double count_mean, double mean_limit = 0.0);
void ReportOrderedPartialEffects(const FemModel& m, const Vec& b, const Vec& V, double abar,
                                 double vabar);

}  // namespace fixed_effects_report_internal

}  // namespace tbk

#endif  // FSRC_FIXEDEFFECTS_FIXED_EFFECTS_REPORT_INTERNAL_H_
