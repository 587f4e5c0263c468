// The plotting commands' option table (see plot_options.h).
#include "fsrc/plotdata/plot_options.h"

#include "fsrc/core/verb_tables.h"

namespace tbk {

PlotOptionsRecord PlotOptions;

void ResetPlotOptions() {
  PlotOptions = PlotOptionsRecord{};
}

const ModelOptionTable& PlotOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.reset = &ResetPlotOptions;
    // ;Pro is a switch of HISTOGRAM, not the name of kept probabilities.
    t.rows = {{.key = "PRO",
               .stage = OptionStage::kLiteral,
               .models = {kModelHistogram},
               .field = &PlotOptions.proportions,
               .read = &SetOptionField}};
    return t;
  }();
  return table;
}

}  // namespace tbk
