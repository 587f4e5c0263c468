// The one-line layout's checks (see one_line_data.h).
#include "fsrc/discrete/one_line_data.h"

#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/scanners.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

// Settles whether the current command's choice data are in the one-line layout, and refuses what
// that layout cannot carry. The layout is told in two ways: from the raw command text, by a '['
// inside the ;CHOICES value, and from the tables' code switch once the choice list has been read.
// The text scan ends at ';' or '$', so a bracket in a later subcommand does not count.
bool OneLineChoicesGiven() {
  const int from = SubcommandValuePosition("CHO");
  if (from <= 0) return false;
  for (int p = from; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') break;
    if (c == '[') return true;
  }
  return false;
}

void CheckOneLineCombinations(const ChoiceModelSwitchesRecord& form, int& err) {
  err = 0;
  const ModelVariableListRecord& M = ModelVariableList;
  // Each test below overwrites the text of an earlier one, so their order decides the message:
  // with ranks and ;RES both present, the result-variable text is reported.
  std::string_view text;
  if (FindShortSubcommand("SCA"))
    text = "Scaling option is not available with one line data setup.";
  if (form.ranked_data != 0) text = "Ranks data may not be used with with one line data setup.";
  if (M.lhs_count > 1) text = "Choice set may not be variable with one line data setup. ";
  if (M.rhs_count + M.instrument_count == 0)
    text = "One line data setup requires ;RHS and/or ;RH2 spec.      ";
  // The result variables of the one-row-per-alternative layout.
  for (std::string_view key : {"PRO", "KEE", "IVB", "RES", "IND", "IVL", "IVT", "UTI", "CPR"})
    if (FindShortSubcommand(key))
      text = "Cannot keep probabilities or IVs with one line data setup.";
  if (form.nlrp != 0) text = "One line data setup may not be used with NLRPL model.";
  if (text.empty()) return;
  SetChoiceModelMessage(text);
  err = 54;
}

bool OneLineLayout(const ChoiceSetTablesRecord& tables) {
  return tables.code_switch == 1;
}

}  // namespace tbk
