// The loader of the exponential-mean panel (fsrc/estimation/records/exp_mean_panel.h) from
// the current sample.
#pragma once

#include "fsrc/estimation/records/exp_mean_panel.h"

namespace tbk {

// Loads the panel from the current sample (rows a listwise deletion took out count as
// observations with missing values). Returns false when the groups do not fit the sample.
bool LoadExpMeanPanel(ExpMeanPanel& p, const ExpMeanPanelSpec& spec);

}  // namespace tbk
