// Small text helpers the limited family's reports share: a variable's name as the tables print
// it, a formatted line and the lines added inside the results header's box.
#pragma once

#include <initializer_list>
#include <string>

#include "fsrc/core/output.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

// The name of data variable `variable`, trailing blanks trimmed.
inline std::string TrimmedVariableName(int variable) {
  EngineName name;
  GetVariableName(variable, name);
  return std::string(name.trimmed());
}

// A line of a report from its format and items.
inline std::string ReportLine(const char* format, std::initializer_list<recio::FormatItem> args) {
  return recio::FormatLine(format, args);
}

// Lines added inside the results header's box (PrintModelResultsHeader): the box's closing
// rule, the page buffer's last line, is taken off when the lines begin and put back under
// them by Close().
class ResultsBoxLines {
 public:
  ResultsBoxLines() {
    OutputPageBufferRecord& p = OutputPageBuffer;
    if (p.count >= 1) rule_ = std::string(p.line[At(p.count--)]);
  }
  void Close() const { PutPageLine(rule_); }

 private:
  std::string rule_;
};

}  // namespace tbk
