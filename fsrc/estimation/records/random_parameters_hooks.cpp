/*
 * Each hand-off writes a base type into NonlinearModelType and then calls the routine installed in
 * FamilyHandovers, or reports the command as not available when that slot is null. The type has to
 * be written first, because the driver takes it from that word and not from an argument. The forms
 * that return bool tell the base estimator whether to stop.
 */
#include "fsrc/estimation/records/random_parameters_hooks.h"

#include "fsrc/estimation/records/family_handovers.h"

#include "fsrc/core/command_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

// The misreporting model's base type in the driver.
constexpr int kMisreportingBaseType = 38;

}  // namespace

bool HandOnToRandomParameters(int base_type, const ModelCommandRecord& command, bool rpm_only,
                              bool asked) {
  // With rpm_only set, REM and LCM are not looked for and do not trigger the hand-off.
  asked = asked || FindShortSubcommand("RPM") ||
          (!rpm_only && (FindShortSubcommand("REM") || FindShortSubcommand("LCM")));
  if (!asked) return false;
  NonlinearModelType = base_type;
  if (FamilyHandovers.random_parameters.run_random_parameters_model != nullptr)
    FamilyHandovers.random_parameters.run_random_parameters_model(command);
  else
    ReportCommandNotAvailable();
  // True is also returned after the not-available report, so the base estimator does not go on to
  // fit its own model.
  return true;
}

ModelCommandRecord RecordOfDeletedRows(const std::vector<int>& listwise_deleted_rows,
                                       const RandomParametersSetupRecord& random_parameters) {
  ModelCommandRecord record;
  record.listwise_deleted_rows = listwise_deleted_rows;
  record.random_parameters = random_parameters;
  return record;
}

void HandOnMisreportingModel(const MisreportingSetupRecord& setup) {
  NonlinearModelType = kMisreportingBaseType;
  if (FamilyHandovers.random_parameters.run_misreporting_model != nullptr)
    FamilyHandovers.random_parameters.run_misreporting_model(setup);
  else
    ReportCommandNotAvailable();
}

bool HandOnToFixedEffects(int type, const ModelCommandRecord& command) {
  // The pre-scan marks ;FEM (and ;Fix where it means the same) with -1.
  if (NonlinearModelType != -1 && !FindShortSubcommand("FEM")) return false;
  // This overwrites the -1 mark, so the test above must come first.
  NonlinearModelType = type;
  if (FamilyHandovers.random_parameters.estimate_fixed_effects_model != nullptr)
    FamilyHandovers.random_parameters.estimate_fixed_effects_model(command);
  else
    ReportCommandNotAvailable();
  // Cleared so that neither the mark nor the type outlasts this hand-off.
  NonlinearModelType = 0;
  return true;
}

bool HandOnToFixedEffects(int type) {
  return HandOnToFixedEffects(type, ModelCommandRecord{});
}

}  // namespace tbk
