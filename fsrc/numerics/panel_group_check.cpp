// The panel-structure check of a model command (see panel_group_check.h).
#include "fsrc/numerics/panel_group_check.h"

namespace tbk {

void CheckPanelGroupCounts(int model, int& groups, int& periods, int& flag) {
  (void)model;
  groups = 0;
  periods = 0;
  flag = 0;
}

}  // namespace tbk
