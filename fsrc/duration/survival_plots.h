// The curves SURVIVAL;Plot draws: survival, hazard and integrated hazard functions against the
// duration, each in a plot window of its own. The estimators compute the curves; this sends
// them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/records/plot_request_block.h"

namespace tbk {

// The ;Plot request of the current SURVIVAL command (the pre-scan's plot word), and its
// "=name" text (empty without one).
bool SurvivalPlotRequested();
std::string SurvivalPlotMatrixName();

// One curve plot: the X axis "Duration" over t, one series per entry of curves (each as long as
// t), legend items named as the series. The title is the command's ;Title= when given (texts:
// the command's plot texts), else "('<title_head> Function for ',A8)" with the duration
// variable's name; unit_scale fixes the Y axis to 0 .. 1. Nothing while output is suppressed or
// an imputation replication runs.
void SendSurvivalCurves(const PlotRequestBlockRecord& texts, std::span<const float> t,
                        const std::vector<std::vector<float>>& curves, std::string_view title_head,
                        int duration_variable, std::string_view y_name,
                        const std::vector<std::string>& legend, bool unit_scale,
                        std::string_view subtitle = {});

}  // namespace tbk
