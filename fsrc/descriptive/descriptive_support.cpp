// Helpers of the descriptive commands (see descriptive_support.h).
#include "fsrc/descriptive/descriptive_support.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"

namespace tbk {

void FailDescriptive(int code, std::string_view text) {
  int err = 0;
  ReportErrorText(code, text, err);
}

bool IsDescribedMissing(double x) {
  return IsMissingValue(x) || (x > -888.01 && x < -887.99);
}

void SetDescriptiveExitCode(double value) {
  SetResultScalar(kScalarExitcode, value);
}

std::vector<std::string> ReadDescriptiveLabels(int limit) {
  std::string_view value;
  int at = 0;
  if (!FindSubcommandValue("LAB", value, &at) || at == 0) return {};
  DynamicTable<EngineName> table(static_cast<std::size_t>(limit) + 2, EngineName());
  int n = -limit;
  ReadNameList(at, table, n);
  std::vector<std::string> out;
  for (int i = 1; i <= n && i <= limit; ++i) out.push_back(std::string(table[At(i)].padded()));
  return out;
}

}  // namespace tbk
