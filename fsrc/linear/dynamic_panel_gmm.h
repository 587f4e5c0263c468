// The dynamic panel IV/GMM estimator (REGRESS;Panel;DPD): a linear panel model with the
// lagged dependent variable among its regressors, estimated by instrumental variables in the
// form of Arellano, Bond and Bover, one step and a second step with a robust weighting
// matrix, with the Bhargava/Sargan test. The panel regression driver (panel_regression.h)
// calls it once the panel layout and the row index are in place.
#pragma once

namespace tbk {

struct PanelLayoutRecord;
struct LinearOptionsRecord;

// Everything comes from the model set-up (ModelVariableList, the command's keys,
// ;Start=KX1,KX2,KF1,KF2[,s2u,s2e], ;Ztype=, ;Date=) and the run's panel layout. Errors 634
// (;Start), 635 (model or pattern not possible) and 636 (periods, dates, instrument count) end the
// command.
void RunDynamicPanelGmm(const PanelLayoutRecord& layout, const LinearOptionsRecord& keys);

}  // namespace tbk
