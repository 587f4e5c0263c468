// The frontier's result variables (see frontier_variables.h).
#include "fsrc/limited/frontier_variables.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/limited/frontier_options.h"

namespace tbk {

namespace {
// Turns the names given in a FRONTIER command into data columns and writes a fit's row results to
// them. A variable number of 0 or 1 means there is nowhere to store, and StoreFrontierRow tests
// for numbers above 1 before it writes. Cells are addressed by the variable number less one.
constexpr int kNoRoomForVariable = 264;
}  // namespace

int FrontierResultVariable(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) return 0;
  const EngineName en = EngineName(name.substr(0, 8)).upper();
  int v = FindVariable(en);
  if (v > 1) return v;
  DataAreaShapeRecord& shape = DataAreaShape;
  // A new variable needs number count + 2, since numbers run one ahead of the count. With 5
  // variables the new one is number 7 and fills cell 6 of each row.
  if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
    int err = 0;
    ReportError(kNoRoomForVariable, err);
    return 0;
  }
  ++shape.VariableCount;
  v = shape.VariableCount + 1;
  SetVariableName(v, en);
  for (int row = 1; row <= std::max(shape.DataRowMark - 1, 0); ++row)
    SetDataCellMissing(row, v - 1);
  return v;
}

std::string_view FrontierSubcommandText(std::string_view key) {
  std::string_view value;
  if (!FindSubcommandValue(key, value)) return {};
  return value;
}

std::string FrontierNameAt(int pos) {
  if (pos <= 0) return {};
  EngineName name;
  int end = 0, status = 0;
  ReadNameFromCommand(pos, name, end, status);
  if (status != 0) return {};
  // The padding does no harm: FrontierResultVariable strips trailing blanks before it looks the
  // name up.
  return std::string(name.padded());
}

int FrontierInefficiencyVariable(const FrontierOptionsRecord& keys) {
  return FrontierResultVariable(FrontierNameAt(keys.efficiency_position));
}

int FrontierEfficiencyVariable(const FrontierOptionsRecord& keys, double S) {
  const int first = S > 0.0 ? keys.tech_efficiency_position : keys.cost_efficiency_position;
  const int second = S > 0.0 ? keys.cost_efficiency_position : keys.tech_efficiency_position;
  // The name that fits the sign of S wins when both are given; the other is the fallback.
  return FrontierResultVariable(FrontierNameAt(first > 0 ? first : second));
}

double StoreFrontierRow(int row, const FrontierRowVariables& v, double e, double fit, double u) {
  const double te = u <= -100.0 ? 1e10 : std::exp(-u);
  if (v.res > 1) StoreDataCell(row, v.res - 1, e);
  if (v.keep > 1) StoreDataCell(row, v.keep - 1, fit);
  if (v.ineff > 1) StoreDataCell(row, v.ineff - 1, u);
  if (v.eff > 1) {
    if (u > -100.0)
      StoreDataCell(row, v.eff - 1, te);
    else
      SetDataCellMissing(row, v.eff - 1);
  }
  return te;
}

void WriteFrontierListingHeading() {
  WriteOutputLine("Data listing for stochastic frontier model");
  WriteOutputLine("Observ Pd. Data row  Observed Y     Fitted Y   Y - Xb   E[u|e] Efficiency");
}

int FrontierGroupSize(int word, const double* X) {
  const double T = word > 0 ? word : X[-word];
  // Written as a negated comparison so that a NaN also gives 0.
  if (IsMissingValue(T) || !(T >= 0.9)) return 0;
  // Adding 0.1 before truncation absorbs rounding in a stored count: 2.9999 becomes 3, not 2.
  return static_cast<int>(T + 0.1);
}

}  // namespace tbk
