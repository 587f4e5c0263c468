// Shared pieces of the SURVIVAL estimators (see survival_common.h).
#include "fsrc/duration/survival_common.h"

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

void SurvivalFormNotAvailable(const std::string& form) {
  int err = 0;
  std::string text = "SURVIVAL;" + form + " is not available in this version.";
  if (text.size() > kMessageBufferLength) text = "SURVIVAL;" + form + " is not available.";
  ReportErrorText(kNotAvailableError, text, err);
}

std::string SurvivalVariableName(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.padded());
}

std::string SurvivalNameRow(const std::string& label, int variable) {
  return recio::FormatLine("(A28,11X,A8)", {label, SurvivalVariableName(variable)});
}

std::string SurvivalCountRow(const std::string& label, int count) {
  return recio::FormatLine("(A39,I8)", {label, count});
}

bool SurvivalSubcommandGiven(const char* key) {
  int pos = 0, end = 0;
  FindSubcommand(key, pos, end);
  return pos != 0;
}

}  // namespace tbk
