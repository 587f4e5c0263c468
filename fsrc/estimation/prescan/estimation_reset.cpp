// The estimation framework's start-up and reset routines (see estimation_reset.h).
#include "fsrc/estimation/prescan/estimation_reset.h"

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/replication/bootstrap_replication.h"
#include "fsrc/estimation/replication/draw_command.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/quadrature.h"

namespace tbk {
namespace {

// Puts the estimation records back to their start state, either at a workspace reset or once at
// start-up. ResetEstimationRecords clears the pre-scan workspace first, then sets the largest
// utility and both quadrature rules itself and hands the remaining records to their own reset
// routines. StartEstimationDefaults only passes mode -1 to DefaultsCommand.
constexpr double kLargestUtility = 100.0;
constexpr int kDefaultHermitePoints = 40;
constexpr int kDefaultLaguerrePoints = 20;

}  // namespace

void ResetEstimationRecords() {
  ResetPrescanWorkspace();
  OptimizerSettings.largest_utility = kLargestUtility;
  // These point counts equal the initial H and L of EstimationDefaults, which this routine does
  // not assign. A model command's DefaultsCommand(0) call selects the rules again.
  SelectQuadratureRule(kQuadratureHermite, kDefaultHermitePoints);
  SelectQuadratureRule(kQuadratureLaguerre, kDefaultLaguerrePoints);
  ResetPostingRecords();
  ResetDrawRecords();
  ResetBootstrapReplication();
  ResetImputationRecords();
  ResetCoefficientTableRecords();
  ResetClusterCovarianceRecords();
  ResetPartialsModelSetup();
  ResetPredictionRecords();
  ClearCurrentModelTitle();
}

void StartEstimationDefaults() {
  DefaultsCommand(-1);
}

}  // namespace tbk
