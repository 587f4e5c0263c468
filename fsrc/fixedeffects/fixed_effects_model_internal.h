// What the stages of the unconditional fixed-effects estimator share (fixed_effects_model.cpp
// drives them; the set-up, start and fit files hold them).
#ifndef FSRC_FIXEDEFFECTS_FIXED_EFFECTS_MODEL_INTERNAL_H_
#define FSRC_FIXEDEFFECTS_FIXED_EFFECTS_MODEL_INTERNAL_H_

#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/start_value_model.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/fixedeffects/fixed_effects_records.h"
#include "fsrc/limited/limited_hooks.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"

namespace tbk {

namespace fixed_effects_model_internal {

constexpr int kLargestGroup = 1000;
constexpr int kParameterLimit = 150;
constexpr double kSmallGroupCurvature = 1e-10;
constexpr double kLikelihoodFloor = 1e-40;
constexpr double kToleranceStandIn = 1e-9;
constexpr int kUnusableStartError = 134;
constexpr double kNegbinStartTheta = 5.0;
constexpr double kStratifiedStartTheta = 0.5;
constexpr int kThirdResultMatrix = 3;

// The ordered and grouped models start from the pooled model fitted just before them, read
// from B, MU and S. A fit stores its own B, MU and S over them, so a second fit right after
// it would start from the first fit's estimates read as if they were pooled ones. The record
// keeps the pooled values a fit started from and a copy of the B it stored: a later fit that
// finds exactly that B, for the same model, reads the kept pooled values instead.
struct PooledStartRecord {
  int type = -1;
  int y = 0;
  std::vector<int> reg;
  Vec B, MU;  // the pooled model's B and MU as read
  int rb = 0, cb = 0, lb = 2, rm = 0, cm = 0, lm = 2;
  double S = 0.0;
  int S_absent = 1;
  Vec stored_B;  // B as the fixed-effects fit left it
};

// The saved optimiser tolerances, put back on every way out.
struct ToleranceGuard {
  RestoreOnExit<double> tlb{OptimizerSettings.parameter_tolerance};
  RestoreOnExit<double> tlf{OptimizerSettings.function_tolerance};
  RestoreOnExit<double> tlg{OptimizerSettings.gradient_tolerance};
  ToleranceGuard() {
    for (double* t : {&OptimizerSettings.parameter_tolerance, &OptimizerSettings.function_tolerance,
                      &OptimizerSettings.gradient_tolerance})
      if (*t <= 0.0) *t = kToleranceStandIn;
  }
};

// fixed_effects_model.cpp
void SwitchOffKeptValues(const FemModel& m, std::initializer_list<int> slots);
bool NotAvailable(const FemModel& m, const std::string& form);

// fixed_effects_model_setup.cpp
bool SetUpModel(FemModel& m);
bool LoadPanel(FemModel& m, FemData& d);

// fixed_effects_model_start.cpp
void KeepPooledStart(const PooledStartRecord& pooled);
bool SolveSmallSystem(const Vec& A, const Vec& v, int n, Vec& x);
bool HasNegbinDispersion(const FemModel& m);
// The pooled model of the start type (FitStartValueModel) of y on the regressors and ONE: its
// coefficients bs[1..nreg + 1], the constant last. false when it fails (nothing reported).
bool FitPooledModel(const FemModel& m, int type, Vec& bs,
                    const StartValueSettingsRecord& settings = {});
// Pooled least squares of y on the regressors and ONE: bs as FitPooledModel's, and the residual
// standard deviation over the usable rows, s = sqrt(e'e / max(rows - nreg - 1, 1)). false when
// the fit fails (nothing reported).
bool FitPooledLeastSquares(const FemModel& m, const FemData& d, Vec& bs, double& s);
bool StartValues(FemModel& m, const FemData& d, Vec& b, double& c, PooledStartRecord& pooled,
                 bool& effects_given);
void StartCountEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a);
void StartInverseGaussianEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a);
void StartRateEffects(const FemModel& m, const FemData& d, const Vec& b, Vec& a);

// fixed_effects_model_fit.cpp
void BreakDownToMoments(const FemModel& m, const Vec& b);
bool IteratePass(FemModel& m, FemData& d, PooledStartRecord& pooled, Vec& b, Vec& a, FemPassSums& s,
                 Vec& V, int& status);
void FitTwoStepModel(FemModel& m2);

}  // namespace fixed_effects_model_internal

}  // namespace tbk

#endif  // FSRC_FIXEDEFFECTS_FIXED_EFFECTS_MODEL_INTERNAL_H_
