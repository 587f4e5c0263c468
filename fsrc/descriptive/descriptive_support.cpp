// Helpers of the descriptive commands (see descriptive_support.h).
#include "fsrc/descriptive/descriptive_support.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/transform/create_command.h"
#include "platform/recio/format.h"

namespace tbk {

// The points are lo + k * step for k = 0 to 299, so with lo = 0 and step = 0.01 the last one is
// 2.99. They are narrowed to float before the scale is computed, and the widened result is dropped
// because the returned record has no field for it.
SpreadAxisScale ScaleAxisOverSpread(double lo, double step) {
  std::vector<float> spread(kSpreadAxisPoints);
  for (int k = 0; k < kSpreadAxisPoints; ++k)
    spread[static_cast<std::size_t>(k)] = static_cast<float>(lo + k * step);
  SpreadAxisScale a;
  int widened = 0;
  ComputeAxisScale(spread, widened, a.low, a.high, a.intervals, a.minor, a.labels, a.text);
  return a;
}

// Each of the two term ranges has its own parallel tables, indexed from 1, so the first slot of a
// range reads entry 1. When v lies in neither range, parts is left as the caller passed it.
bool FindModelTermParts(int v, ModelTermParts& parts) {
  if (v >= kCommandTermFirstSlot && v < kCommandTermFirstSlot + kCommandTermSlots) {
    const auto e = static_cast<std::size_t>(v - kCommandTermFirstSlot + 1);
    parts = {CommandTermTable.base[e], CommandTermTable.operand[e], CommandTermTable.code[e]};
    return true;
  }
  if (v >= kNamelistTermFirstSlot && v < kNamelistTermFirstSlot + kNamelistTermSlots) {
    const auto e = static_cast<std::size_t>(v - kNamelistTermFirstSlot + 1);
    parts = {NamelistTermTable.base[e], NamelistTermTable.operand[e], NamelistTermTable.code[e]};
    return true;
  }
  return false;
}

// Both bounds are exclusive: -888.0 counts as missing, -887.99 does not.
bool IsDescribedMissing(double x) {
  return IsMissingValue(x) || (x > -888.01 && x < -887.99);
}

void SetDescriptiveExitCode(ExitCode code) {
  SetExitCode(code);
}

std::vector<std::string> ReadDescriptiveLabels(int limit) {
  std::string_view value;
  int at = 0;
  if (!FindSubcommandValue("LAB", value, &at) || at == 0) return {};
  DynamicTable<EngineName> table(static_cast<std::size_t>(limit) + 2, EngineName());
  // n goes in as the negated limit and is read afterwards as the number of names. Entries start at
  // 1, and the loop also stops at limit.
  int n = -limit;
  ReadNameList(at, table, n);
  std::vector<std::string> out;
  for (int i = 1; i <= n && i <= limit; ++i) out.push_back(std::string(table[At(i)].padded()));
  return out;
}

std::string KeptVariableName() {
  constexpr std::size_t kNameReach = 21;
  std::string_view value;
  if (!FindSubcommandValue("KEEP", value)) return {};
  const std::size_t end = value.find_first_of(";$");
  const std::string_view name = value.substr(0, end);
  if (name.size() > kNameReach - 1 || name.empty() || name.size() > 8) return {};
  const EngineName engine_name = EngineName(name).upper();
  // An existing variable is accepted as it is; a new name must first pass the validity check.
  if (FindVariable(engine_name) != 0) return engine_name.str();
  int conflict = 0, err = 0;
  CheckNameValidity(engine_name, kVariableKind, conflict, err);
  return err == 0 ? engine_name.str() : std::string();
}

// CREATE takes its text from CommandBuffer, so the running command is saved and put back on
// return; later subcommand lookups depend on that. Blanks left by the G18.8 field are removed
// before the text is assigned.
int PrepareKeptVariable(const std::string& name) {
  const RestoreOnExit command(CommandBuffer);
  std::string text = name + recio::FormatLine("('=',G18.8,';FILL$')", {MissingValueCode});
  std::erase(text, ' ');
  CommandBuffer.Assign(text);
  RunCreateCommand();
  return FindVariable(EngineName(name));
}

}  // namespace tbk
