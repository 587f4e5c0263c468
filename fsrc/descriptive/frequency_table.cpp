// FREQ (see frequency_table.h). One pass over the sample collects the values and their
// counts; the table is sorted by value, labelled, printed, stored and exported.
#include "fsrc/descriptive/frequency_table.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/result_matrix_labels.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/numerics/sorting.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// Counts the distinct integer values of one variable, then prints, stores and optionally exports
// the result. The values and their counts live in two parallel vectors filled by one walk over the
// sample; both are sorted together before labels are attached, because a label is tied to a value
// by its index. An error in the scan or in the labels ends the command before a line of the table
// is printed. The stored matrix comes next, and the export runs last, from the same vectors.
constexpr int kFrequencyError = 751;
constexpr int kMaxValues = 100;
// The scan truncates toward zero and compares the remainder with this limit: 3.00005 is counted as
// 3, while 3.01 stops the command.
constexpr double kIntegerTolerance = 0.0001;
// This and the labelled width equal the length of the column rules printed below: 13+2+9+3+10 = 37
// and 13+2+12+2+9+3+10 = 51. A change to the columns must change them too.
constexpr int kNarrowWidth = 37;
constexpr int kLabelledWidth = 51;
constexpr const char* kLabelsProblem = "Problem with labels. Use ;Labels:0=name,1=name...";

// The number in text (an optional sign, digits, a point); false when text is not one.
bool ReadLabelNumber(std::string_view text, double& x) {
  // std::from_chars does not accept a leading plus sign, so it is removed first. The number must
  // use up the whole text: "12" is read, "12x" is refused.
  if (text.empty()) return false;
  if (text.front() == '+') text.remove_prefix(1);
  const auto r = std::from_chars(text.data(), text.data() + text.size(), x);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// Reads the ;Labels:v=name,... list from a copy of the command text starting at p (the first
// character after "LABELS:"). Returns false after reporting the labels problem.
bool ReadFrequencyLabels(int p, const std::vector<int>& values, std::vector<EngineName>& label,
                         bool& labelled) {
  // An end position of 0 means that none is set, and the copy then takes in the whole buffer.
  const int end =
      CommandBuffer.EndPosition() > 0 ? CommandBuffer.EndPosition() : kCommandBufferLength;
  const std::string text(CommandBuffer.View(1, end));  // the copy, 0-based: text[p - 1]
  // Positions outside the copy read as "$", so the scans below stop at the end of the text even
  // without a terminator.
  auto at = [&](int i) {
    return i >= 1 && i <= static_cast<int>(text.size()) ? text[At(i) - 1] : '$';
  };
  // The missing-value code is truncated just as the scan truncates the data, so the two compare
  // equal as integers.
  const int missing = static_cast<int>(std::trunc(MissingValueCode));
  for (;;) {
    int eq = 0;
    // The "=" must stand within six characters of p, which leaves at most five for the number:
    // "-999=" fits. An "=" at p itself gives an empty number, and that is reported as a labels
    // problem.
    for (int i = p; i <= p + 5 && eq == 0; ++i) {
      if (at(i) == '$') break;
      if (at(i) == '=') eq = i;
    }
    double x = 0.0;
    if (eq == 0 || !ReadLabelNumber(std::string_view(text).substr(At(p) - 1, At(eq - p)), x)) {
      ReportErrorText(kFrequencyError, kLabelsProblem);
      return false;
    }
    int q = eq + 1;
    std::string name;
    while (at(q) != ',' && at(q) != ';' && at(q) != '$') {
      // Characters after the eighth are dropped from the name but still stepped over, so that q
      // ends on the delimiter.
      if (name.size() < 8) name += at(q);
      ++q;
    }
    // A number that matches no value in the sample is passed over without an error. The
    // missing-value code is tested second, so its row reads "Missing" even when the list names it
    // otherwise.
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (static_cast<double>(values[i]) == x) label[i] = EngineName(name);
      if (values[i] == missing) label[i] = EngineName("Missing");
    }
    labelled = true;
    // A comma leads to the next v=name pair; ";" or "$" closes the list.
    if (at(q) != ',') return true;
    p = q + 1;
  }
}

// The position of the first character of the ;Labels value (after "LABELS:" or the key's
// ":" or "="), 0 when the command has no ;Labels.
int LabelsValuePosition() {
  int pos = 0, end = 0;
  FindSubcommand("LAB", pos, end);
  if (pos == 0) return 0;
  // The key may be written out beyond the three letters searched for, so the value is taken to
  // start after the first ":" or "=" in the subcommand.
  for (int i = pos; i < end; ++i)
    if (CommandBuffer[i] == ':' || CommandBuffer[i] == '=') return i + 1;
  return end;
}

std::string Dashes(int n) {
  return std::string(static_cast<std::size_t>(n), '-');
}

}  // namespace

void PrintFrequencyTable(ModelCommandRecord&) {
  ModelVariableListRecord& L = ModelVariableList;
  // The variable is the first entry after the left-hand ones; a sign on the entry is dropped to
  // get the column number.
  const int y = std::abs(L.Entry(L.lhs_count + 1));
  if (RefuseUnbuiltSubcommand("FREQ;", {"RHS", "LAB", "EXP", "TIT"})) return;

  // The scan.
  std::vector<int> values, counts;
  int n = 0;
  const char* stop = nullptr;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double x = CurrentObservation[At(y)];
    const double t = std::trunc(x);
    // The negated comparison also catches NaN, which would pass a plain "greater than" test. The
    // 2e9 bound keeps the cast to int below within range.
    if (!(std::fabs(x - t) <= kIntegerTolerance) || std::fabs(t) > 2e9) {
      stop = "Data for frequency counts must be integers.";
      return false;
    }
    const int v = static_cast<int>(t);
    ++n;
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] == v) {
        ++counts[i];
        return true;
      }
    }
    // This test follows the search, so a sample with exactly 100 values goes on counting repeats
    // and is stopped by the 101st distinct one.
    if (static_cast<int>(values.size()) >= kMaxValues) {
      stop = "Frequency tables are limited to 100 rows (values).";
      return false;
    }
    values.push_back(v);
    counts.push_back(1);
    return true;
  });
  if (stop != nullptr) {
    ReportErrorText(kFrequencyError, stop);
    return;
  }
  const int rows = static_cast<int>(values.size());
  {
    // The sort gets arrays with slot 0 unused, hence the extra element and the shift by one on the
    // way in and back. The counts travel as companions of their values.
    std::vector<int> keys(values.size() + 1), companion(values.size() + 1);
    for (int i = 0; i < rows; ++i) {
      keys[At(i + 1)] = values[At(i)];
      companion[At(i + 1)] = counts[At(i)];
    }
    HeapSortIntegersWithIntegers(keys.data(), companion.data(), rows);
    for (int i = 0; i < rows; ++i) {
      values[At(i)] = keys[At(i + 1)];
      counts[At(i)] = companion[At(i + 1)];
    }
  }

  // Labels.
  std::vector<EngineName> label(values.size());
  bool labelled = false;
  const int labels_pos = LabelsValuePosition();
  if (labels_pos > 0 && !ReadFrequencyLabels(labels_pos, values, label, labelled)) return;

  // The table.
  EngineName yname;
  GetVariableName(y, yname);
  const std::string yn(yname.padded());
  std::string right = yn;
  RightJustifyText(std::span<char>(right.data(), right.size()));
  const int width = labelled ? kLabelledWidth : kNarrowWidth;
  // An empty sample gives 0 rather than a division by zero.
  auto proportion = [&](int i) { return n > 0 ? static_cast<double>(counts[At(i)]) / n : 0.0; };
  WriteOutputLine("");
  WriteOutputLine(Dashes(width));
  const std::string title = recio::FormatLine("('Frequency Table for ',A8)", {right});
  WriteOutputLine(title);
  WriteOutputFormat("('Sample size',I17)", {n});
  WriteOutputLine(Dashes(width));
  if (labelled) {
    WriteOutputLine("                              Sample       Sample");
    WriteOutputLine("   Value          Label      Frequency   Proportion");
    WriteOutputLine("-------------  ------------  ---------   ----------");
  } else {
    WriteOutputLine("                Sample       Sample");
    WriteOutputLine("   Value       Frequency   Proportion");
    WriteOutputLine("-------------  ---------   ----------");
  }
  for (int i = 0; i < rows; ++i) {
    if (labelled)
      WriteOutputFormat("(A8,'=',I4,4X,A8,3X,I9,F12.4)",
                        {yn, values[At(i)], label[At(i)].padded(), counts[At(i)], proportion(i)});
    else
      WriteOutputFormat("(A8,'=',I4,I9,F12.4)", {yn, values[At(i)], counts[At(i)], proportion(i)});
  }
  WriteOutputLine(Dashes(width));

  // Unlabelled entries get name=value; LASTFREQ.
  for (int i = 0; i < rows; ++i)
    if (label[At(i)].blank())
      label[At(i)] = EngineName(recio::FormatLine("(A4,'=',I3)", {yn.substr(0, 4), values[At(i)]}));
  // The names were filled in after the printing, so the screen table shows a blank where the user
  // gave no label, while the stored row names and a labelled export show name=value. The matrix is
  // filled row by row, three numbers to a row.
  std::vector<double> table;
  for (int i = 0; i < rows; ++i) {
    table.push_back(values[At(i)]);
    table.push_back(counts[At(i)]);
    table.push_back(proportion(i));
  }
  int err = 0;
  StoreNamedMatrix(table, EngineName("LASTFREQ"), rows, 3, err);
  if (err != 0) return;
  ResultMatrixLabelEntry kept{EngineName("LASTFREQ"), {}, {}, title};
  for (int i = 0; i < rows; ++i) kept.rows.push_back(label[At(i)]);
  SetResultMatrixLabels(std::move(kept));

  // Export.
  if (ModelCommandSwitches.Word(kExprSwitch) == 0) return;
  // By this point the table is already printed and LASTFREQ stored, so a missing export file costs
  // the user just the CSV lines.
  if (ExportUnit == 0 || !recio::IsUnitOpen(ExportUnit)) {
    ReportErrorText(kFrequencyError, "No export (csv) file is open. Unable to export results.");
    return;
  }
  std::vector<std::string> lines;
  lines.push_back(title);
  lines.push_back(labelled ? "Value,Label,Frequency,Proportion" : "Value,Frequency,Proportion");
  for (int i = 0; i < rows; ++i) {
    std::string line =
        labelled ? recio::FormatLine(
                       "(A8,'=',I4,',',A8,',',I4,',',F6.4)",
                       {yn, values[At(i)], label[At(i)].padded(), counts[At(i)], proportion(i)})
                 : recio::FormatLine("(A8,'=',I4,',',I4,',',F6.4)",
                                     {yn, values[At(i)], counts[At(i)], proportion(i)});
    // A span cannot shorten the string it views, so the text keeps its length here; the blanks at
    // its end are cut just before writing.
    TrimLeadingBlanks(std::span<char>(line.data(), line.size()));
    lines.push_back(line);
  }
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // The first failed write ends the export, and lines written before it are not taken back.
    if (recio::WriteLine(ExportUnit, line) != 0) {
      WriteOutputLine("An error occurred attempting to export to the file. Make sure");
      WriteOutputLine("the export file is not in use by Excel or some other program.");
      ReportErrorText(kFrequencyError, "Problem occurred attempting to export to export file.");
      return;
    }
  }
}

}  // namespace tbk
