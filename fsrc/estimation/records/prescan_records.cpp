// Definitions and the per-command reset of the records the model pre-scan writes for other
// estimator families (see prescan_records.h).
#include "fsrc/estimation/records/prescan_records.h"

#include "fsrc/estimation/records/simulation_draw_settings.h"

namespace tbk {

int NonlinearModelType = 0;
PreviousResultNamesRecord PreviousResultNames;
RandomParametersSetupRecord RandomParametersSetup;
ChoiceModelSwitchesRecord ChoiceModelSwitches;

namespace {
constexpr int kDefaultRandomParameterDraws = 250;
}  // namespace

void ResetPrescanRecords(int replications) {
  RandomParametersSetup = RandomParametersSetupRecord{};
  RandomParametersSetup.draws_or_points = replications;
  RandomParametersSetup.draw_count.fill(kDefaultRandomParameterDraws);
  ChoiceModelSwitches = ChoiceModelSwitchesRecord{};
  SimulationDrawSettings.drawType = 0;
}

}  // namespace tbk
