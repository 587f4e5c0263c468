// APPEND, MERGE and the placement of reader values (see append_merge.h).
#include "fsrc/datafiles/append_merge.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"

namespace tbk {

// Filled by SetUpMergeGroups and read by PlaceReaderCell, so the set-up has to succeed before the
// first cell of a merge is placed. For group g, rows holds its number of data rows and start the
// number of rows ahead of it.
MergeGroupTablesRecord MergeGroupTables;

namespace {

constexpr int kGroupError = 524;
// The value before the first observation in the identifier form.
constexpr double kNoIdentifier = -99999.0;

// Hands back the code so that a caller can set the message and leave in one return statement.
int GroupError(const std::string& text) {
  SetMessage(text);
  return kGroupError;
}

// True when the current sample is rows 1 to rows, in order: the count and identifier forms
// walk the sample, while the values are stored from row 1.
bool SampleIsFirstRows(int rows) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  if (DrawnSampleSwitch != 0 || shape.SampleCount != rows) return false;
  // An equal count alone does not prove the point, since a sample of that size could hold other
  // rows; unless the full sample is on, each of the first rows must be flagged as well.
  return shape.FullSampleSwitch == 1 || CountFlaggedRows(rows) == rows;
}

// A value's integer part, kept within the range of the counts that use it.
double IntegerPart(double x) {
  // Only a NaN differs from itself. As -1 it is refused as a group count, and in the identifier
  // form neighbouring NaN rows compare equal and share a group instead of each opening its own.
  if (!(x == x)) return -1.0;
  // The clamp keeps the later casts to int defined. Truncation goes toward zero, so 2.9 counts as
  // 2 and 0.8 as 0.
  return std::trunc(std::clamp(x, -1.0e9, 1.0e9));
}

// Adds a group of n rows; false when the tables are full.
bool AddGroup(std::vector<int>& sizes, int n) {
  if (static_cast<int>(sizes.size()) >= kMergeGroupLimit) return false;
  sizes.push_back(n);
  return true;
}

const char kTooManyGroups[] = "MERGE - more than 250,000 groups. Cannot merge.";

// Count form: at the first observation of a group the count variable gives the group's size.
int CountGroups(int slot, int rows, std::vector<int>& sizes) {
  // Rows still owed to the open group. The count variable is read only when this is 0, so its
  // values on the other rows of a group have no effect.
  int remaining = 0;
  int code = 0;
  WalkSample(rows, [&](int k) {
    if (remaining == 0) {
      const double c = IntegerPart(CurrentObservation[At(slot)]);
      // The group must end within the data: with 10 rows, a count of 3 at row 8 ends at row 10 and
      // passes, while 4 would need row 11. The sum is formed in double, so a huge count cannot
      // overflow it. This test also makes the sizes add up to exactly the number of rows.
      if (c < 1.0 || k + c - 1.0 > rows) {
        // A count below 1 is shown as it is; -1 stands for a group that would run past the last
        // row.
        const int shown = c < 1.0 ? static_cast<int>(c) : -1;
        SetMessage(recio::FormatLine("('Bad group counter=',I2,'. Row=',I6,', group=',I6)",
                                     {shown, k, static_cast<int>(sizes.size())}));
        code = kGroupError;
        return false;
      }
      if (!AddGroup(sizes, static_cast<int>(c))) {
        code = GroupError(kTooManyGroups);
        return false;
      }
      remaining = static_cast<int>(c);
    }
    --remaining;
    return true;
  });
  return code;
}

// Identifier form: each run of equal integer parts is one group.
int IdentifierGroups(int slot, int rows, std::vector<int>& sizes) {
  double previous = kNoIdentifier;
  int code = 0;
  WalkSample(rows, [&](int) {
    const double id = IntegerPart(CurrentObservation[At(slot)]);
    // The empty test lets the first row open a group even when its identifier equals the starting
    // value. Only neighbours are compared: identifiers 7, 7, 3, 7 give three groups of sizes 2, 1
    // and 1.
    if (sizes.empty() || id != previous) {
      // The group opens with size 0 because the increment below counts its first row like the
      // others.
      if (!AddGroup(sizes, 0)) {
        code = GroupError(kTooManyGroups);
        return false;
      }
      previous = id;
    }
    ++sizes.back();
    return true;
  });
  return code;
}

// The group variable named after GROUP= (or GROUP(ID)=): its slot, or 0 (error text set).
int FindGroupVariable(int value_pos, int end) {
  int stop = value_pos;
  while (stop < end && CommandBuffer[stop] != ';' && CommandBuffer[stop] != '$') ++stop;
  const std::string_view token =
      value_pos < stop ? CommandBuffer.View(value_pos, stop - 1) : std::string_view();
  // Slot 1 (ONE) is no data variable.
  if (const int slot = FindVariableToken(token); slot >= 2) return slot;
  std::vector<recio::FormatItem> items;
  // Cut to eight characters and padded, to supply the eight items the 8A1 format takes.
  const std::string as_given(
      EngineName(token.substr(0, std::min<std::size_t>(token.size(), 8))).padded());
  recio::AppendChars(items, as_given);
  SetMessage(recio::FormatLine("('Did not find your GROUP variable: ',8A1)", items));
  return 0;
}

}  // namespace

// GROUP=n | GROUP=name | GROUP(ID)=name
int SetUpMergeGroups(ReadRequestRecord& rq) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  // Cleared before any test, so a command without GROUP, or one that fails below, leaves no groups
  // from an earlier merge.
  MergeGroupTables = MergeGroupTablesRecord{};
  int pos = 0;
  int end = 0;
  FindSubcommand("GROU", pos, end);
  if (pos == 0) {
    if (!rq.merge_mode) return 0;
    SetMessage("MERGE command must provide a ;GROUP variable.");
    return 523;
  }
  if (rq.matrix_target) {
    SetMessage("Cannot merge files into a matrix");
    return 523;
  }
  if (shape.VariableCount == 0) return GroupError("Cannot merge file, no variables exist yet.");
  if (rq.by_variable) return GroupError("Cannot merge data arranged By Variables.");
  if (rq.append_mode || rq.worksheet_append || SubcommandGiven("APPE"))
    return GroupError("APPEND cannot be used to merge data sets.");

  const bool id_form = CommandBuffer.View(pos, pos + 9) == "GROUP(ID)=";
  int value_pos = 0;
  if (id_form) {
    value_pos = pos + 10;
  } else {
    // Without an equals sign value_pos stays 0; the lookup below then gets an empty token and ends
    // in the message about the GROUP variable.
    for (int p = pos; p < end; ++p)
      if (CommandBuffer[p] == '=') {
        value_pos = p + 1;
        break;
      }
  }
  int fixed_size = 0;
  if (value_pos > 0 && !id_form) {
    double v = 0.0;
    int iv = 0;
    int err = 0;
    ParseNumericValue(value_pos, v, iv, 1, err);
    // Only a positive number is a group size. Text, zero or a negative number leaves fixed_size at
    // 0 and is looked up as a variable name. The identifier form skips this parse altogether.
    if (err == 0 && iv > 0) fixed_size = iv;
  }
  int slot = 0;
  if (fixed_size == 0) {
    slot = value_pos > 0 ? FindGroupVariable(value_pos, end) : FindGroupVariable(end, end);
    if (slot == 0) return kGroupError;
  }

  // DataRowMark is the first free row, so the data fill the rows before it.
  const int rows = shape.DataRowMark - 1;
  std::vector<int> sizes;
  if (fixed_size > 0) {
    // Equal groups need no walk through the sample, hence no sample test here: 12 rows with size 4
    // give three groups.
    if (rows % fixed_size != 0) return GroupError("Data set is not a multiple of group size");
    if (rows / fixed_size > kMergeGroupLimit) return GroupError(kTooManyGroups);
    sizes.assign(static_cast<std::size_t>(rows / fixed_size), fixed_size);
  } else {
    if (!SampleIsFirstRows(rows))
      return GroupError("MERGE needs every row of data. Use SAMPLE;ALL$ first.");
    const int code = id_form ? IdentifierGroups(slot, rows, sizes) : CountGroups(slot, rows, sizes);
    if (code != 0) return code;
  }

  const int groups = static_cast<int>(sizes.size());
  if (!rq.nobs_given) return GroupError("You must specify NOBS to expand GROUPED data.");
  // Each file record is spread over one group, so the record count must match the group count
  // exactly.
  if (rq.record_count > groups)
    return GroupError(recio::FormatLine("('Reading',I6,' obs. There are only',I6,' groups')",
                                        {rq.record_count, groups}));
  if (rq.record_count < groups)
    return GroupError(recio::FormatLine("('Reading only ',I6,' obs into',I6,' groups.')",
                                        {rq.record_count, groups}));

  MergeGroupTablesRecord& t = MergeGroupTables;
  t.count = groups;
  t.rows.assign(static_cast<std::size_t>(groups), 0);
  t.start.assign(static_cast<std::size_t>(groups), 0);
  // Running total of the sizes. Sizes 2, 3, 1 give starts 0, 2, 5, so record 2 fills rows 3 to 5.
  int before = 0;
  for (int g = 1; g <= groups; ++g) {
    t.rows[At(g)] = sizes[static_cast<std::size_t>(g - 1)];
    t.start[At(g)] = before;
    before += t.rows[At(g)];
  }
  // Nonzero marks a merge for PlaceReaderCell; the sign tells a fixed size from a group variable's
  // slot. It is set last, after all tests have passed.
  rq.group = fixed_size > 0 ? fixed_size : -slot;
  return 0;
}

// Stores one value by the first case that applies: the buffer, all rows of a group, or a single
// row. False means that nothing was stored.
bool PlaceReaderCell(ReadRequestRecord& rq, int r, int c, double value) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  // A matrix target, or the APPEND of a package file: the buffer.
  if (rq.buffered || rq.matrix_target) {
    if (r < 1 || c < 1 || r > rq.record_count || c > rq.file_variable_count) return false;
    // Row by row from 0: with 3 file variables, record 2, variable 1 is element 3. The cast comes
    // before the product, which is therefore not formed in int.
    const std::size_t k = static_cast<std::size_t>(r - 1) * rq.file_variable_count + (c - 1);
    if (k >= rq.matrix_buffer.size()) return false;
    rq.matrix_buffer[k] = value;
    return true;
  }
  const int column = rq.worksheet_append ? c : rq.variable_base + c;
  if (c < 1 || column > shape.ColumnsPerRow) return false;
  if (rq.group != 0) {
    const MergeGroupTablesRecord& t = MergeGroupTables;
    if (r < 1 || r > t.count) return false;
    const int first = t.start[At(r)] + 1;
    // A group is cut off at the last active row; one that starts beyond it stores nothing and
    // gives false.
    const int last = std::min(t.start[At(r)] + t.rows[At(r)], shape.ActiveRowCount);
    for (int row = first; row <= last; ++row) StoreDataCell(row, column, value);
    return first <= last;
  }
  // The mark stays put while records arrive, so record 1 lands on the first free row and record r
  // lies r - 1 rows below it.
  const int row = rq.worksheet_append ? shape.DataRowMark + r - 1 : r;
  if (r < 1 || row > shape.ActiveRowCount || DataCellNumber(row, column) == 0) return false;
  StoreDataCell(row, column, value);
  return true;
}

void PlaceReaderName(ReadRequestRecord& rq, int c, const EngineName& name) {
  if (c < 1) return;
  // Recorded even when the values go to the buffer, because StoreAppendBuffer matches variables by
  // these names later.
  if (c <= static_cast<int>(rq.names.size())) rq.names[static_cast<std::size_t>(c - 1)] = name;
  if (rq.buffered || rq.matrix_target) return;
  if (rq.worksheet_append) {
    // Names go one slot higher than their column, as slot 1 is ONE. This append renames existing
    // variables but adds none.
    if (c <= DataAreaShape.VariableCount) SetVariableName(c + 1, name);
    return;
  }
  if (rq.variable_base + c + 1 <= kVariableNameSlots)
    SetVariableName(rq.variable_base + c + 1, name);
}

// To be called after the last cell is placed: PlaceReaderCell counts its rows from the mark that
// moves here.
void FinishWorksheetAppend(const ReadRequestRecord& rq) {
  DataAreaShapeRecord& shape = DataAreaShape;
  // Capped at one past the last active row, so the sample never extends beyond the active rows.
  shape.DataRowMark = std::min(shape.DataRowMark + rq.rows_to_store, shape.ActiveRowCount + 1);
  shape.SampleCount = shape.DataRowMark - 1;
  SetSampleToFirstRows(shape.SampleCount);
  shape.RowCount = shape.SampleCount;
  shape.FullSampleSwitch = 1;
  TraceReadLine(
      recio::FormatLine("('SAMPLE set to observations 1 to',I8,40X)", {shape.SampleCount}));
}

// Where each file variable goes: the lowest variable of its name, or a new one.
int StoreAppendBuffer(ReadRequestRecord& rq) {
  DataAreaShapeRecord& shape = DataAreaShape;
  const int rows = rq.rows_to_store;
  const int first_row = shape.DataRowMark;
  if (first_row - 1 + rows > shape.ActiveRowCount) return 236;

  // The names as the data set will hold them, slot 2 onward; new variables are added here
  // first and reach the data set only when all of them fit.
  std::vector<EngineName> names;
  for (int k = 2; k <= shape.VariableCount + 1 && k <= kVariableNameSlots; ++k)
    names.push_back(VariableNameTable[At(k)]);
  const int old_count = static_cast<int>(names.size());
  std::vector<int> column(static_cast<std::size_t>(rq.file_variable_count), 0);
  for (int i = 1; i <= rq.file_variable_count; ++i) {
    const EngineName name = rq.names[static_cast<std::size_t>(i - 1)].upper();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found != names.end()) {
      // Entry 0 of names is slot 2, which is data column 1. A file name repeated after a match
      // maps to the same column, and the later value in each record overwrites the earlier.
      column[static_cast<std::size_t>(i - 1)] = static_cast<int>(found - names.begin()) + 1;
      continue;
    }
    // Earlier variables may already have been reported as new, but the data set itself is still
    // unchanged.
    if (static_cast<int>(names.size()) >= shape.ColumnsPerRow) return 237;
    int report = 0;
    ReportErrorText(537,
                    recio::FormatLine("('No match found for ',A8,'. Creating a new variable.')",
                                      {std::string(name.padded())}),
                    report);
    const int new_column = static_cast<int>(names.size()) + 1;
    int err = -99;
    CheckNameSyntax(name, err);
    if (err == 0) {
      int conflict = 0;
      CheckNameValidity(name, kVariableKind, conflict, err);
    }
    EngineName kept = name;
    if (err != 0) {
      // The replacement is built from the column number: a fifth variable with an invalid name
      // becomes X5.
      kept = EngineName("X" + std::to_string(new_column));
      ReportErrorText(538,
                      recio::FormatLine("('Warning: Name ',A8,1X,A10,'. Replaced with ',A8,2X)",
                                        {std::string(name.padded()), std::string("is invalid"),
                                         std::string(kept.padded())}),
                      report);
    }
    names.push_back(kept);
    column[static_cast<std::size_t>(i - 1)] = new_column;
  }

  // Everything fits: the new variables are added, their rows outside the appended block missing
  // (whatever an earlier data set left in those cells), and the records stored.
  const int new_count = static_cast<int>(names.size());
  for (int j = old_count + 1; j <= new_count; ++j) {
    SetVariableName(j + 1, names[static_cast<std::size_t>(j - 1)]);
    for (int row = 1; row <= shape.ActiveRowCount; ++row)
      if (row < first_row || row >= first_row + rows) StoreDataCell(row, j, rq.missing_code);
  }
  shape.VariableCount = new_count;
  for (int r = 1; r <= rows; ++r) {
    const std::size_t base = static_cast<std::size_t>(r - 1) * rq.file_variable_count;
    for (int i = 1; i <= rq.file_variable_count; ++i)
      StoreDataCell(first_row + r - 1, column[static_cast<std::size_t>(i - 1)],
                    rq.matrix_buffer[base + static_cast<std::size_t>(i - 1)]);
  }
  // The mark again names the first free row: from 101, 20 records move it to 121. The sample
  // settings are not changed here, unlike in FinishWorksheetAppend.
  shape.DataRowMark += rows;
  shape.CurrentRow = shape.DataRowMark;
  TraceReadLine(recio::FormatLine("(I2,' variables appended. Pointer is now at ',I7,30X)",
                                  {rq.file_variable_count, shape.DataRowMark}));
  return 0;
}

}  // namespace tbk
