// The one-line data conversion (see one_line_conversion.h).
#include "fsrc/discrete/one_line_conversion.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_commands_options.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// Turns data with one row per individual into rows by alternative: an individual facing J choices
// becomes J consecutive rows of V new variables. The arguments are checked first and gathered in
// one record, which then decides whether the rows go to a CSV file, to new columns of the data
// area, or to both. The sample is walked once, and the names, counts and current sample are
// changed only after that walk has succeeded. The old variable names are collected before the
// conversion, because the closing report needs them after their slots may have been reused.
constexpr int kConversionError = 1020;
constexpr int kNoFileNameError = 285;
constexpr int kNamesPerLine = 7;

// The lists of the command: the old variables and the new names.
struct Conversion {
  // The Rhs variables come in blocks of J, one block per new attribute, ordered by alternative
  // within the block.
  std::vector<int> lhs, rhs, rh2;  // variable numbers
  // Both lists are used from index 1 with slot 0 left blank, so the number of names is size() - 1.
  std::vector<EngineName> choices, names;
  // J is the number of choices, A the number of Rhs blocks, and V the number of new variables,
  // which is also the width of an output row.
  int J = 0, A = 0, V = 0;
  std::string file;  // empty: no ;File
  // Turned off when the data area lacks columns or rows but a file was named; the conversion then
  // writes the file alone.
  bool in_memory = true;
  bool clear = false;
  int rows = 0;  // output rows
};

// names := the names-only list at the value of key (J alternatives or the new names).
bool ReadNamesOnly(std::string_view key, std::string_view refusal, std::vector<EngineName>& out) {
  const int position = SubcommandValuePosition(key);
  int count = 0, err = 0;
  std::vector<double> weights(static_cast<std::size_t>(kMaxAlternatives) + 1, 1.0);
  // The names only: a list of its own, apart from any choice model's.
  ChoiceSetTablesRecord tables;
  ParseChoicesList(tables, count, weights.data(), 0, 0, err, -position);
  if (tables.names_only_result != 0) return RefuseWithText(kConversionError, refusal);
  // An empty list that raised no error of its own is reported as error 5, so a true return
  // guarantees at least one name.
  if (err != 0 || count <= 0) {
    ReportChoiceModelError(err != 0 ? err : 5);
    return false;
  }
  out.assign(static_cast<std::size_t>(count) + 1, EngineName());
  for (int a = 1; a <= count; ++a) out[static_cast<std::size_t>(a)] = tables.name[At(a)].upper();
  return true;
}

// ;File=name: the name after "=" to the end of the sub-command. false after error 285.
bool ReadFileName(Conversion& c) {
  int pos = 0, end = 0;
  FindSubcommand("FILE", pos, end);
  // A missing ;File is no error: c.file stays empty, and that is how the later steps know there is
  // no file.
  if (pos == 0) return true;
  if (CommandBuffer[pos + 4] != '=') {
    int err = 0;
    ReportError(kNoFileNameError, err);
    return false;
  }
  const int last = std::min(end - 1, pos + 4 + kFileNameLength);
  c.file = std::string(CommandBuffer.View(pos + 5, last));
  return true;
}

// Fills c step by step and stops at the first refusal, so c is complete only when true is
// returned. The file name must be read before the room check, which is fatal only when there is no
// file.
bool CheckArguments(Conversion& c) {
  const ModelVariableListRecord& M = ModelVariableList;
  if (SubcommandValuePosition("CHO") <= 0)
    return RefuseWithText(kConversionError, "VOCONVERT needs a ;Choices = list in the command.");
  if (SubcommandValuePosition("NAM") <= 0)
    return RefuseWithText(kConversionError, "VOCONVERT needs a ;Names = list in the command.");
  if (M.rhs_count + M.instrument_count == 0)
    return RefuseWithText(kConversionError,
                          "VOCONVERT needs ;Rhs and/or ;Rh2 list in the command.");
  if (M.lhs_count == 0)
    return RefuseWithText(kConversionError,
                          "VOCONVERT needs a ;Lhs = variable or list in the command.");
  if (!ReadFileName(c)) return false;
  // The variable list holds Lhs, Rhs and Rh2 end to end. With 1 Lhs and 6 Rhs variables, Rhs is
  // entries 2 to 7 and Rh2 starts at entry 8.
  for (int i = 1; i <= M.lhs_count; ++i) c.lhs.push_back(M.entry[At(i)]);
  for (int i = 1; i <= M.rhs_count; ++i) c.rhs.push_back(M.entry[At(M.lhs_count + i)]);
  for (int i = 1; i <= M.instrument_count; ++i)
    c.rh2.push_back(M.entry[At(M.lhs_count + M.rhs_count + i)]);
  if (!ReadNamesOnly("CHO", ";CHOICES must give only the list of choice names", c.choices))
    return false;
  c.J = static_cast<int>(c.choices.size()) - 1;
  if (!ReadNamesOnly("NAM", ";NAMES=list must give only a list of new variable names", c.names))
    return false;
  const int R = static_cast<int>(c.rhs.size());
  // J is at least 1 here, since an empty list of choices was refused. Integer division drops a
  // remainder, which the product then reveals: 6 variables for 3 choices give A = 2, while 7 also
  // give 2 and are refused because 2 * 3 is not 7. No Rhs at all gives A = 0 and passes.
  c.A = R / c.J;
  if (c.A * c.J != R)
    return RefuseWithText(
        kConversionError,
        recio::FormatLine("('Expect #Rhs=',I2,' to be an even multiple of #choices=',I2)",
                          {R, c.J}));
  // One new variable per Lhs variable, per Rhs block and per Rh2 variable: 1 Lhs, 6 Rhs for 3
  // choices and 1 Rh2 give 1 + 2 + 1 = 4.
  c.V = static_cast<int>(c.lhs.size()) + c.A + static_cast<int>(c.rh2.size());
  const DataAreaShapeRecord& shape = DataAreaShape;
  if (shape.VariableCount + c.V >= shape.ColumnsPerRow - 1) {
    const std::string text =
        recio::FormatLine("('You do not have room to create',I3,' new variables')", {c.V});
    if (c.file.empty()) return RefuseWithText(kConversionError, text);
    WriteOutputLine(text);
    c.in_memory = false;
  }
  const int given = static_cast<int>(c.names.size()) - 1;
  if (given != c.V)
    return RefuseWithText(
        kConversionError,
        recio::FormatLine("('Names=List gave',I3,' names. Needed #lhs+',I3,'+#Rh2=',I3)",
                          {given, c.A, c.V}));
  // The names are checked even when only a file is written. A name that an existing variable holds
  // is refused with ;Clear as well, although that variable is about to go.
  for (int m = 1; m <= c.V; ++m) {
    const EngineName& name = c.names[static_cast<std::size_t>(m)];
    int conflict = 0, bad = -99;
    CheckNameSyntax(name, bad);
    int err = 0;
    if (bad == 0) CheckNameValidity(name, kVariableKind, conflict, err);
    if (bad != 0 || err != 0 || FindVariable(name) > 0)
      return RefuseWithText(kConversionError, "Name in list, " + std::string(name.trimmed()) +
                                                  " is invalid or in use.");
  }
  return true;
}

// The frame that says the data area is too short for the converted rows.
void TooFewRowsBox(int rows) {
  const std::string frame(58, '*');
  WriteOutputLine(frame);
  WriteOutputLine(
      recio::FormatLine("('The data area has too few rows to create',I7,' obs.')", {rows}));
  WriteOutputLine("You can resubmit the VOCONVERT command with ;File=<...>");
  WriteOutputLine("to create a .csv file in the long format that you can");
  WriteOutputLine("IMPORT directly without further conversion.");
  WriteOutputLine(frame);
}

// The header: the new names separated by commas. (Names padded to 8 columns would come back
// from IMPORT with the blanks turned into underscores.)
std::string HeaderLine(const Conversion& c) {
  std::string line;
  for (int m = 1; m <= c.V; ++m)
    line += std::string(c.names[static_cast<std::size_t>(m)].trimmed()) + (m < c.V ? "," : "");
  return line;
}

// One individual's J rows: values(j, m), m = 1..V.
void FillIndividual(const Conversion& c, std::vector<double>& values) {
  const double* X = CurrentObservation.base();
  const int L = static_cast<int>(c.lhs.size());
  // The buffer is reused for each individual, so it must be cleared: only the chosen alternative's
  // cell is set to 1 below, and the others rely on this zero.
  std::fill(values.begin(), values.end(), 0.0);
  auto cell = [&](int j, int m) -> double& {
    // Rows lie one after another, V values each: with V = 4, cell(2, 3) is values[6].
    return values[static_cast<std::size_t>((j - 1) * c.V + m - 1)];
  };
  for (int i = 1; i <= L; ++i) {
    const double y = X[c.lhs[static_cast<std::size_t>(i - 1)]];
    // A missing choice, like a code outside 1..J, leaves the indicator 0 in all J rows of the
    // individual. A fractional code is cut, so 2.7 counts as choice 2.
    if (IsMissingValue(y)) continue;
    const int chosen = static_cast<int>(std::trunc(y));
    if (chosen >= 1 && chosen <= c.J) cell(chosen, i) = 1.0;
  }
  for (int j = 1; j <= c.J; ++j) {
    // Picks alternative j from block s: with J = 3, s = 2 and j = 1 the index is 3, the fourth Rhs
    // variable.
    for (int s = 1; s <= c.A; ++s)
      cell(j, L + s) = X[c.rhs[static_cast<std::size_t>((s - 1) * c.J + j - 1)]];
    // Characteristics of the individual do not vary by alternative, so the same value is repeated
    // in the J rows.
    for (std::size_t s = 1; s <= c.rh2.size(); ++s)
      cell(j, L + c.A + static_cast<int>(s)) = X[c.rh2[s - 1]];
  }
}

// Writes the file and stores the rows. false when a line could not be written.
bool Convert(Conversion& c) {
  DataAreaShapeRecord& shape = DataAreaShape;
  const bool to_file = !c.file.empty();
  // The file is opened before any cell is stored, so a failure here ends the command with the old
  // data as they were.
  if (to_file && !OpenTextOutputFile(c.file)) return false;
  bool written = true;
  // After the first failed line the rest are skipped. The walk still runs to its end, and the
  // failure is reported once, after the file is closed.
  auto write = [&](const std::string& line) {
    if (written) written = recio::WriteLine(kDataOutputUnit, line) == recio::kOk;
  };
  if (to_file) write(HeaderLine(c));
  // New values go only to columns past the existing variables. This matters because output runs
  // ahead of input: with J = 3 the second individual fills rows 4 to 6, whose old columns are
  // still to be read.
  const int first_column = shape.VariableCount + 1;
  std::vector<double> values(static_cast<std::size_t>(c.J) * c.V, 0.0);
  int n = 0;
  std::string line;
  WalkSample(shape.SampleCount, [&](int) {
    FillIndividual(c, values);
    for (int j = 1; j <= c.J; ++j) {
      ++n;
      const double* row = values.data() + static_cast<std::size_t>((j - 1) * c.V);
      if (to_file) {
        line.clear();
        for (int m = 1; m <= c.V; ++m)
          line += recio::FormatLine("(F18.6)", {row[m - 1]}) + (m < c.V ? "," : " ");
        write(RightTrimmedText(line));
      }
      if (c.in_memory)
        for (int m = 1; m <= c.V; ++m) StoreDataCell(n, first_column + m - 1, row[m - 1]);
    }
  });
  c.rows = n;
  if (to_file) {
    // The unit is closed whether or not the writing succeeded, and a failed close counts as a
    // failed write. Cells already stored then lie beyond VariableCount, which has not been raised
    // yet.
    const bool closed = recio::CloseUnit(kDataOutputUnit) == recio::kOk;
    if (!(written && closed)) {
      int err = 0;
      ReportErrorText(kConversionError, "VOCONVERT could not write the file " + c.file, err);
      return false;
    }
  }
  if (!c.in_memory) return true;
  // The new variables, and the sample their rows.
  for (int m = 1; m <= c.V; ++m)
    VariableNameTable[At(first_column + m)] = c.names[static_cast<std::size_t>(m)];
  shape.VariableCount += c.V;
  // Old rows below the converted ones get the missing code in the new columns: with n = 6 and a
  // row mark of 11, rows 7 to 10. This needs the old DataRowMark, so it must come before the mark
  // is raised.
  for (int r = n + 1; r < shape.DataRowMark; ++r)
    for (int m = 0; m < c.V; ++m) StoreDataCell(r, first_column + m, MissingValueCode);
  if (c.clear) {
    // Moves the new columns down to 1..V. The two ranges can overlap, so m must rise: with 2 old
    // and 4 new variables, columns 3 to 6 move to 1 to 4, and column 3 is read before it is
    // overwritten.
    for (int r = 1; r <= std::max(n, shape.DataRowMark - 1); ++r)
      for (int m = 0; m < c.V; ++m) StoreDataCell(r, m + 1, FetchDataCell(r, first_column + m));
    // A column's name sits one slot above its number, so column 1 is named in slot 2 and slot 1 is
    // left alone.
    for (int m = 1; m <= c.V; ++m)
      VariableNameTable[At(m + 1)] = c.names[static_cast<std::size_t>(m)];
    // Blanks the slots from the first one after the moved names to the last one the new names held
    // before the move. With 2 old and 4 new variables these are slots 6 and 7.
    for (int k = c.V + 2; k <= first_column + c.V; ++k) VariableNameTable[At(k)] = EngineName();
    shape.VariableCount = c.V;
  }
  // The counts only grow, so a data area that was already longer than n rows keeps its length.
  // DataRowMark stays one past the last row.
  shape.RowCount = std::max(shape.RowCount, n);
  shape.ActiveRowCount = std::max(shape.ActiveRowCount, n);
  shape.DataRowMark = std::max(shape.DataRowMark, n + 1);
  // The sample command takes its text from CommandBuffer, so the user's command is put aside and
  // comes back when this function returns. For n = 6 the text is "1-6$", once the padding of the
  // I8 field is removed.
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(WithoutBlanks(recio::FormatLine("('1-',I8,'$')", {n})));
  RunSampleCommand();
  return true;
}

// Names 7 to a line, each in 8 columns and a blank.
void NameLines(const std::vector<std::string>& names) {
  std::string line;
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string name = names[i];
    name.resize(EngineName::kLength, ' ');
    line += name + " ";
    // A line is written when it holds seven names or the list ends, so an empty list prints
    // nothing.
    if ((i + 1) % kNamesPerLine == 0 || i + 1 == names.size()) {
      WriteOutputLine(RightTrimmedText(line));
      line.clear();
    }
  }
}

std::string OldName(int v) {
  EngineName name;
  GetVariableName(v, name);
  return std::string(name.trimmed());
}

void Report(const Conversion& c, const std::vector<std::string>& lhs_names,
            const std::vector<std::string>& rhs_names, const std::vector<std::string>& rh2_names) {
  const std::string equals(65, '='), dashes(65, '-');
  const int L = static_cast<int>(c.lhs.size());
  WriteOutputLine("");
  WriteOutputLine(equals);
  WriteOutputLine("Data Conversion from One Line Format for VOSKAR");
  // ;Clear takes effect only when the rows were kept in memory, so both flags are needed before
  // the message holds.
  if (c.clear && c.in_memory)
    WriteOutputLine("Original data were cleared. This is now the whole data set.");
  WriteOutputLine(recio::FormatLine("('The new data set contains',I7,' observations.')", {c.rows}));
  if (!c.file.empty()) {
    WriteOutputLine("The data were written in CSV format in file");
    WriteOutputLine(c.file);
    if (!c.in_memory) {
      WriteOutputLine("The new data set could not be recreated in memory");
      WriteOutputLine("The CSV file can be IMPORTED directly for analysis.");
    }
  }
  WriteOutputLine(equals);
  WriteOutputLine(recio::FormatLine("('Choice set in new data set has ',I2,' choices:')", {c.J}));
  std::vector<std::string> choices;
  for (int j = 1; j <= c.J; ++j)
    choices.emplace_back(c.choices[static_cast<std::size_t>(j)].trimmed());
  NameLines(choices);
  WriteOutputLine(dashes);
  WriteOutputLine(recio::FormatLine(
      "('There were',I3,' choice variables coded 1,...,',I2,' converted to binary')", {L, c.J}));
  auto new_name = [&](int m) {
    return std::string(c.names[static_cast<std::size_t>(m)].trimmed());
  };
  for (int i = 1; i <= L; ++i)
    WriteOutputLine("Old variable = " + lhs_names[static_cast<std::size_t>(i - 1)] +
                    ", New variable = " + new_name(i));
  if (!c.rhs.empty()) {
    WriteOutputLine(dashes);
    WriteOutputLine(recio::FormatLine(
        "('There were',I3,' sets of variables on attributes converted.  Each')", {c.A}));
    WriteOutputLine(
        recio::FormatLine("('set of',I3,' variables is converted to one new variable')", {c.J}));
    // Block s covers the old names from (s - 1) * J up to but not including s * J, the same blocks
    // the conversion read.
    for (int s = 1; s <= c.A; ++s) {
      WriteOutputLine("New Attribute variable " + new_name(L + s) + " is constructed from");
      NameLines(
          std::vector<std::string>(rhs_names.begin() + (s - 1) * c.J, rhs_names.begin() + s * c.J));
    }
  }
  if (!c.rh2.empty()) {
    WriteOutputLine(dashes);
    WriteOutputLine(
        recio::FormatLine("('There were',I3,' characteristics that are the same for all choices.')",
                          {static_cast<int>(c.rh2.size())}));
    for (std::size_t s = 1; s <= c.rh2.size(); ++s)
      WriteOutputLine("Old variable = " + rh2_names[s - 1] +
                      ", New variable = " + new_name(L + c.A + static_cast<int>(s)));
  }
  WriteOutputLine(equals);
}

}  // namespace

// Runs the steps in a fixed order: check, decide on memory, save the old names, convert, report. A
// failure at any step ends the command without the report.
void ConvertOneLineChoiceData(ModelCommandRecord& command) {
  Conversion c;
  if (!CheckArguments(c)) return;
  c.clear = command.family_options.Read<DiscreteCommandsOptionsRecord>().clear != 0;
  const DataAreaShapeRecord& shape = DataAreaShape;
  // The product is formed in long long, because a large sample times J could overflow an int. It
  // is compared with the rows the data area can hold, its cells divided by its columns.
  const long long needed = static_cast<long long>(shape.SampleCount) * c.J;
  if (needed > shape.CellCount / shape.ColumnsPerRow) {
    if (c.file.empty()) {
      // The cap keeps the number within the seven digits of the I7 field in the message.
      TooFewRowsBox(static_cast<int>(std::min<long long>(needed, 9999999)));
      return;
    }
    // The file holds every row; the data area could keep only a part of them.
    c.in_memory = false;
  }
  // The old names before the new ones can take their slots (;Clear).
  auto names_of = [](const std::vector<int>& list) {
    std::vector<std::string> out;
    for (int v : list) out.push_back(OldName(v));
    return out;
  };
  const std::vector<std::string> lhs_names = names_of(c.lhs), rhs_names = names_of(c.rhs),
                                 rh2_names = names_of(c.rh2);
  if (!Convert(c)) return;
  Report(c, lhs_names, rhs_names, rh2_names);
}

}  // namespace tbk
