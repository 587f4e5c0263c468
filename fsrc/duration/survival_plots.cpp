// The survival curve plots (see survival_plots.h).
#include "fsrc/duration/survival_plots.h"

#include <array>

#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/survival_common.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "platform/recio/format.h"

namespace tbk {

// Answers whether a survival plot was asked for, extracts the text given with the request, and
// turns computed curves into one plot request. The sender joins the durations and the curves into
// a single array, scales the X axis from the durations and the Y axis from all curves pooled, and
// then settles the title and subtitle between the command's texts and the caller's. It keeps no
// state between calls.
bool SurvivalPlotRequested() {
  return NonlinearModelType == 1;
}

std::string SurvivalPlotMatrixName() {
  std::string_view value;
  if (!FindSubcommandValue("PLO", value)) return {};
  const std::size_t first = value.find_first_not_of(' ');
  // A value of blanks alone counts as no name. Past this test a non-blank character exists, so the
  // search for the last one below cannot fail.
  if (first == std::string_view::npos) return {};
  value = value.substr(first);
  return std::string(value.substr(0, value.find_last_not_of(' ') + 1));
}

void SendSurvivalCurves(const PlotRequestBlockRecord& b, std::span<const float> t,
                        const std::vector<std::vector<float>>& curves, std::string_view title_head,
                        int duration_variable, std::string_view y_name,
                        const std::vector<std::string>& legend, bool unit_scale,
                        std::string_view subtitle) {
  if (t.empty() || curves.empty() || IsImputationRunActive() ||
      OutputSwitches.OutputSuppressed == 1)
    return;
  // The durations come first, then each curve in turn, so every curve must be as long as t: 50
  // durations with 2 curves give 150 values. The pooled copy in all leaves the durations out, so
  // they cannot stretch the Y axis.
  std::vector<float> values(t.begin(), t.end()), all;
  for (const std::vector<float>& c : curves) {
    values.insert(values.end(), c.begin(), c.end());
    all.insert(all.end(), c.begin(), c.end());
  }
  std::array<float, 4> range{};
  int widened = 0, x_intervals = 0, x_minor = 0, y_intervals = unit_scale ? 2 : 0, y_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale, y_scale;
  ComputeAxisScale(t, widened, range[0], range[1], x_intervals, x_minor, x_labels, x_scale);
  // range starts at zero, so setting its last entry alone gives the Y limits 0 and 1; this must
  // precede the scaling call, which takes both limits by reference.
  if (unit_scale) range[3] = 1.0F;
  ComputeAxisScale(all, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);

  std::vector<int> control =
      XYPlotControl(x_intervals, y_intervals, x_minor, y_minor, static_cast<int>(curves.size()), 1);

  const std::string title =
      b.title_flag() != 0
          ? b.text[kPlotTitle]
          : recio::FormatLine("(A,' Function for ',A8)",
                              {std::string(title_head), PaddedVariableName(duration_variable)});
  // The caller's subtitle is used only when the command gave none, and the flag sent is then 1 so
  // that flag and text agree.
  const bool own_subtitle = b.subtitle_flag() == 0 && !subtitle.empty();
  SendPlotRequest(b, static_cast<int>(t.size()), values, range, control, PlotField("Duration"),
                  x_scale, PlotFields(x_labels), PlotField(std::string(y_name)), y_scale,
                  PlotFields(y_labels), 1, title, own_subtitle ? 1 : b.subtitle_flag(),
                  own_subtitle ? std::string(subtitle) : b.text[kPlotSubtitle], PlotFields(legend),
                  b.text[kPlotVerticalAxis], b.vaxis_flag());
}

}  // namespace tbk
