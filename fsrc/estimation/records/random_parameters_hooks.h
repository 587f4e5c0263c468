// The hand-off of the base estimators to the random-parameters, latent-class and
// random-effects driver (mixed), and the panel scan the driver asks of the fixed-effects
// estimator. The dispatch layer installs the routines; an empty slot answers error 890.
#pragma once

#include <vector>

#include "fsrc/core/records/model_command.h"

namespace tbk {

// ORDERED;QMZ's set-up for the driver (fsrc/choice/misreporting_setup.h).
struct MisreportingSetupRecord;

// What a panel scan found: the groups (individuals) and the largest group size.
struct FixedEffectsPanelScanRecord {
  int groups = 0;
  int largest = 0;
};

struct RandomParametersHandoversRecord {
  // The driver: reads the base type from NonlinearModelType and everything else from the
  // model command's records; command: the command's own record (the rows its listwise
  // deletion took out, which keep their places in the panel's groups, and its family's keys).
  void (*run_random_parameters_model)(const ModelCommandRecord& command) = nullptr;
  // The driver for the misreporting model (base type 38) with the set-up its command built.
  void (*run_misreporting_model)(const MisreportingSetupRecord& setup) = nullptr;
  // The fixed-effects estimator of the type in NonlinearModelType; command: the command's record
  // (FRONTIER's keys name the efficiency variables of its method-of-moments fallback).
  void (*estimate_fixed_effects_model)(const ModelCommandRecord& command) = nullptr;
  // Its panel scan alone, for the type in NonlinearModelType: true, with the groups found in
  // found, when the data pass its checks; false after a reported failure.
  bool (*scan_fixed_effects_panel)(FixedEffectsPanelScanRecord& found) = nullptr;
};

// A base estimator's last act when its command carries ;RPM, ;REM or ;LCM (only ;RPM when
// rpm_only), or when the estimator asks for it (asked: a form of its own that goes on as
// ;RPM): writes base_type into NonlinearModelType, runs the driver and returns true; the
// estimator then returns at once. False, and nothing done, otherwise. command: the command's
// record, handed to the driver.
bool HandOnToRandomParameters(int base_type, const ModelCommandRecord& command,
                              bool rpm_only = false, bool asked = false);

// A record holding only the rows a command's listwise deletion took out and its random-parameter
// set-up, for a base estimator whose stages carry those and not the command's record (the
// driver then reads the defaults of the family keys, which only a frontier base reads).
ModelCommandRecord RecordOfDeletedRows(const std::vector<int>& listwise_deleted_rows,
                                       const RandomParametersSetupRecord& random_parameters);

// ORDERED;QMZ's last act under ;RPM, ;REM or ;LCM: writes base type 38 into
// NonlinearModelType and runs the driver with the set-up the command built.
void HandOnMisreportingModel(const MisreportingSetupRecord& setup);

// A base estimator's last act when its command carries ;FEM (NonlinearModelType -1, the
// pre-scan's mark, also set by ;Fix on PROBIT, ORDERED and GROUPED): writes type into
// NonlinearModelType, runs the fixed-effects estimator with the command's record and returns
// true. False, and nothing done, without ;FEM. The estimator reads no keys but FRONTIER's, so
// the other base estimators may use the form without a record (an empty one goes on).
bool HandOnToFixedEffects(int type, const ModelCommandRecord& command);
bool HandOnToFixedEffects(int type);

}  // namespace tbk
