// The panel scan of the fixed-effects estimator (see fixed_effects_panel_scan.h).
#include "fsrc/fixedeffects/fixed_effects_panel_scan.h"

#include "fsrc/fixedeffects/fixed_effects_model.h"
#include "fsrc/fixedeffects/fixed_effects_model_internal.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Walks the sample once to cut it into panel groups, checking group sizes and the dependent
// variable against the model type. A positive period word gives one fixed size, tested before the
// walk; a negative one names the variable that holds each group's size. The first failed check
// reports its error and ends the scan with false. The two size checks are visible outside this
// unit so that the estimator can apply the same rules.
constexpr int kLargestGroup = 1000;

// The value tests of the dependent variable for the type; false after error 679.
bool CheckDependentValue(int type, int ordinal, double y) {
  const bool count =
      type == 2 || type == 10 || type == 23 || type == 24 || type == 40 || type == 41;
  const bool positive = type == 5 || type == 9 || type == 12 || type == 20 || type == 31;
  // Proportions pass as well as 0 and 1: 0.4 is accepted, 1.2 refused.
  const bool binary = type == 0 || type == 1 || type == 4 || type == 8 || type == 37;
  if (count && y < 0.0)
    return RefuseWithText(
        679, recio::FormatLine("('Obs.',I6,' is < 0. Cannot fit Pois/NegBin.')", {ordinal}));
  if (positive && y <= 0.0)
    return RefuseWithText(
        679, recio::FormatLine("('Obs.',I6,' is <= 0. Cannot fit loglinear model')", {ordinal}));
  // Type 31 has already passed the positive test above, so its accepted range is 0 < y <= 1.
  if (type == 31 && y > 1.0)
    return RefuseWithText(
        679, recio::FormatLine("('Obs.',I6,' is > 1. Cannot fit power fn model.')", {ordinal}));
  if (binary && (y < 0.0 || y > 1.0))
    return RefuseWithText(
        679, recio::FormatLine("('Obs.',I5,'=',F8.3,' FEM/probit mdl needs 0/1 or proportion')",
                               {ordinal, y}));
  return true;
}

bool ScanPanel(FixedEffectsPanelScanRecord& found) {
  const ModelVariableListRecord& L = ModelVariableList;
  const int N = DataAreaShape.SampleCount;
  // Zero means no dependent variable, and the walk then skips the value tests.
  const int y = L.lhs_count >= 1 ? L.entry[static_cast<std::size_t>(1)] : 0;
  const int type = NonlinearModelType;
  // Cleared first and filled after a complete walk, so a failed scan leaves no partial counts.
  found = FixedEffectsPanelScanRecord{};
  const int T = L.periods_word;
  if (T > 0) {
    SetExitCode(ExitCode::kSettingUp);
    if (!FixedGroupSizeFits(N, T)) return false;
  }
  // The sign selects the layout: -7 reads sizes from variable 7, while 5 leaves counter at 0 and
  // every group has 5 rows.
  const int counter = T < 0 ? -T : 0;
  int groups = 0, left = 0, largest = std::max(T, 0);
  // Carries a failure out of the callback, whose own false return goes to the walk.
  bool good = true;
  WalkSample(N, [&](int k) {
    // The counter is read on a group's opening row alone: a 3 there covers that row and the next
    // two, and the fourth row opens a new group.
    if (left == 0) {
      int size = T;
      if (counter > 0) {
        const double c = CurrentObservation[static_cast<std::size_t>(counter)];
        // A missing counter becomes 0, which the size check refuses with 816; fractions are cut,
        // so 3.7 gives 3.
        size = IsMissingValue(c) ? 0 : static_cast<int>(c);
        if (!CountedGroupSizeFits(size, k, groups)) {
          good = false;
          return false;
        }
      }
      ++groups;
      left = size;
      largest = std::max(largest, size);
    }
    --left;
    if (y > 0) {
      const double value = CurrentObservation[static_cast<std::size_t>(y)];
      // Missing values are exempt from the type's range tests.
      if (!IsMissingValue(value) && !CheckDependentValue(type, k, value)) {
        good = false;
        return false;
      }
    }
    return true;
  });
  if (!good) return false;
  found.groups = groups;
  found.largest = largest;
  return true;
}

}  // namespace

bool FixedGroupSizeFits(int N, int T) {
  // Integer division drops the remainder: N=10, T=3 gives 9 and is refused. T must not be zero
  // here.
  if ((N / T) * T != N)
    return RefuseWithText(
        678, recio::FormatLine("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", {N, T}));
  if (T > kLargestGroup)
    return RefuseWithText(
        678, recio::FormatLine("('Group size for panel is',I6,' This is too large.')", {T}));
  return true;
}

bool CountedGroupSizeFits(int size, int row, int groups) {
  if (size <= 0)
    return RefuseWithText(816, recio::FormatLine("('counter <=0:',I6,'. Row=',I6,', group=',I6)",
                                                 {size, row, groups}));
  if (size > kLargestGroup)
    return RefuseWithText(
        678,
        recio::FormatLine("('group size for indiv.',I6,' =',I5,' is too large.')", {groups, size}));
  return true;
}

void EstimateFixedEffectsModel(const ModelCommandRecord& command) {
  FitFixedEffectsModel(command);
}

bool ScanFixedEffectsPanel(FixedEffectsPanelScanRecord& found) {
  return ScanPanel(found);
}

}  // namespace tbk
