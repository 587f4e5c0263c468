// The panel-structure check a model command runs after its pre-scan. This version holds no
// group counters yet: the check finds nothing to warn about and returns zero counts; the
// panel routines replace it with the full check of N against the group sizes.
#pragma once

namespace tbk {

// Checks the panel structure for model; groups, periods and flag receive the counts found.
void CheckPanelGroupCounts(int model, int& groups, int& periods, int& flag);

}  // namespace tbk
