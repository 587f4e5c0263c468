// LOAD's last steps (see project_file.h): the matrices re-laid in slot order, the overflow
// scalars and F_STAT merged, the data area's shape worked out from the file and the current
// area (the fit test), and then, with everything read and checked, the workspace replaced in
// one go. A data set that does not fit shows its box and resets the workspace.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/parameter_label_tables.h"
#include "fsrc/core/records/procedure_run_state.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/project_image.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/transform/panel_setup.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kDamagedError = 710;
constexpr int kTooManyVariablesError = 287;
constexpr std::string_view kDamagedText = "Project file is damaged. Nothing was loaded.";
constexpr std::string_view kFStatName = "F_STAT";
constexpr std::string_view kMissingCodeScalar = "DFLTMSNG";
// Fixed 1-based places in the scalar table. FinishProjectScalars rebuilds the F statistic from
// slots 2, 9 and 10 and puts it in slot 15, so changing a number here changes which scalars the
// formula reads or where its result lands.
constexpr int kRsqrdSlot = 2;
constexpr int kKregSlot = 9;
constexpr int kNregSlot = 10;
constexpr int kFStatSlot = 15;

// The row count is widened before the multiplication, so the product is formed in 64 bits and a
// large or damaged dimension pair cannot wrap round and slip past the range tests.
std::int64_t Elements(const ProjectImage& image, int k) {
  return static_cast<std::int64_t>(image.matrix_rows[At(k)]) * image.matrix_columns[At(k)];
}

// Room is the distance to the next slot's start, so FixedMatrixStarts must have an entry k + 1. It
// is asked for only when k is below kFixedMatrixSlots; from that slot on the matrices follow one
// another without a fixed limit each.
std::int64_t FixedRoom(int k) {
  return FixedMatrixStarts[At(k + 1)] - FixedMatrixStarts[At(k)];
}

// The 8-character name held as character codes in bytes first .. first + 7 of block.
EngineName NameFromCodes(const ProjectSwitchBlockRecord& block, int first) {
  std::string text;
  for (int i = 0; i < EngineName::kLength; ++i) text += CharacterFromCode(block.Byte(first + i));
  return EngineName(text);
}

// The 8-character name held one character code per word from word first on.
EngineName NameFromWords(const Table<std::int32_t, kProjectSwitchWords>& words, int first) {
  std::string text;
  for (int i = 0; i < EngineName::kLength; ++i) text += CharacterFromCode(words[At(first + i)]);
  return EngineName(text);
}

}  // namespace

// Cuts each matrix out of work, where the file's starts count from 1, and keeps it as a vector of
// its own at index k - 1. CommitScalarsAndMatrices later lays the vectors down at the slot-order
// starts. On failure reason names the trouble and image is left partly filled, but the workspace
// tables have not been written.
bool ArrangeProjectMatrices(int count, const Table<int, kMatrixSlots>& start,
                            const std::vector<double>& work, std::int64_t region_first,
                            std::int64_t region_last, ProjectImage& image, std::string& reason) {
  const std::int64_t size = kMatrixWorkAreaSize;
  image.matrix_count = count;
  // Only the flag depends on this test; the values are gathered matrix by matrix from the starts
  // given, whichever layout the file used.
  image.matrices_rearranged =
      start[3] == 10151 || start[4] == 14151 || (count > kFixedMatrixSlots && start[5] == 14152);
  image.matrix_values.assign(static_cast<std::size_t>(count), {});
  // Running start for the slots from kFixedMatrixSlots on. CommitScalarsAndMatrices repeats the
  // same count when it places the values, so the two must stay in step for this size check to
  // cover that copy.
  std::int64_t next = FixedMatrixStarts[At(kFixedMatrixSlots)];
  for (int k = 1; k <= count; ++k) {
    const std::int64_t n = Elements(image, k);
    const std::int64_t s = start[At(k)];
    const std::string which =
        "matrix " + image.matrix_name[At(k)].str() + " (slot " + std::to_string(k) + ")";
    // An empty matrix may carry a meaningless start, so it is not tested. For the others the last
    // element is s + n - 1: with s = 11 and n = 4 the elements are 11 to 14, and work needs at
    // least 15 entries because its index 0 counts too. Slots from kFixedMatrixSlots on must also
    // lie inside the region the caller gives.
    if (n > 0 && (s < 1 || s + n - 1 > size || s + n > static_cast<std::int64_t>(work.size()) ||
                  (k >= kFixedMatrixSlots && (s < region_first || s + n - 1 > region_last)))) {
      reason = which + " starts at " + std::to_string(s) + ", outside the values read";
      return false;
    }
    if (k < kFixedMatrixSlots && n > FixedRoom(k)) {
      reason = which + " has more elements than its room";
      return false;
    }
    if (k >= kFixedMatrixSlots) {
      // The last cell taken would be next + n - 1, which may equal size but not pass it. The sum
      // is 64-bit, so a huge n fails here instead of wrapping.
      if (next + n - 1 > size) {
        reason = "the matrices need more than the matrix work area";
        return false;
      }
      next += n;
    }
    if (n > 0)
      image.matrix_values[static_cast<std::size_t>(k - 1)].assign(work.begin() + s,
                                                                  work.begin() + s + n);
  }
  return true;
}

// Completes the scalar table in two steps: scalars past the saved limit are taken back from their
// carrier matrix, then F_STAT is given slot 15. The order matters, because moving scalars up for
// F_STAT works from the full count. Returns false only when the carrier and its count disagree.
bool FinishProjectScalars(ProjectImage& image, std::string& reason) {
  const int m = image.matrix_count;
  if (m > kFixedMatrixSlots && image.matrix_name[At(m)] == EngineName(kOverflowScalarMatrixName)) {
    // The switch block holds the full scalar count, and the carrier must have one element for each
    // scalar past kProjectSavedScalarLimit. The carrier is recognised only as the last matrix,
    // which lets it be dropped below without renumbering the others.
    const int t = image.switches[At(kSwitchScalarCountWord)];
    const int extra = t - kProjectSavedScalarLimit;
    if (image.scalar_count != kProjectSavedScalarLimit || t <= kProjectSavedScalarLimit ||
        t > kNamedScalarLimit || Elements(image, m) != extra) {
      reason = "the overflow scalars do not match their count (" + std::to_string(t) + ")";
      return false;
    }
    ProjectSwitchBlockRecord block;
    block.word = image.switches;
    const std::vector<double>& values = image.matrix_values[static_cast<std::size_t>(m - 1)];
    // Value i of the carrier pairs with the 8 name bytes at offset 8 * (i - 1). With three extra
    // scalars the names start at offsets 0, 8 and 16 and go to the three slots after the saved
    // limit.
    for (int i = 1; i <= extra; ++i) {
      const int k = kProjectSavedScalarLimit + i;
      image.scalar_name[At(k)] =
          NameFromCodes(block, kSwitchOverflowNameByte + EngineName::kLength * (i - 1));
      image.scalar_value[At(k)] = values[static_cast<std::size_t>(i - 1)];
    }
    // The names and the count served only to carry the scalars: the block keeps neither.
    for (int b = 0; b < EngineName::kLength * extra; ++b)
      block.SetByte(kSwitchOverflowNameByte + b, 0);
    block.word[At(kSwitchScalarCountWord)] = 0;
    image.switches = block.word;
    image.scalar_count = t;
    // The blank name matters even though the count drops: CommitScalarsAndMatrices copies names
    // beyond matrix_count too, so a name left here would show up in an unused slot of the matrix
    // table.
    image.matrix_name[At(m)] = EngineName();
    image.matrix_rows[At(m)] = 0;
    image.matrix_columns[At(m)] = 0;
    image.matrix_values.pop_back();
    image.matrix_count = m - 1;
  }
  // A file of the layout with 14 result scalars gains F_STAT in slot 15: the later scalars
  // move up while the table has room, and the slot holds the F statistic of the last
  // regression when its R-squared, KREG and NREG allow one, 0 otherwise.
  const int s = image.scalar_count;
  // Slot 15 already holds F_STAT, so nothing is moved and the saved value stays. Without this test
  // each save and load would push the later scalars up once more.
  if (s >= kFStatSlot && image.scalar_name[At(kFStatSlot)] == EngineName(kFStatName)) return true;
  const float r = static_cast<float>(image.scalar_value[At(kRsqrdSlot)]);
  const float kreg = static_cast<float>(image.scalar_value[At(kKregSlot)]);
  const float nreg = static_cast<float>(image.scalar_value[At(kNregSlot)]);
  // F is (R2 / (K - 1)) / ((1 - R2) / (N - K)), in single precision. The conditions keep every
  // divisor above zero, and a NaN fails them, leaving 0. For R2 = 0.5, K = 3 and N = 23 it is 0.25
  // / 0.025 = 10.
  float f = 0.0f;
  if (r > 0.0f && r < 1.0f && kreg >= 2.0f && kreg < nreg)
    f = (r / (kreg - 1.0f)) / ((1.0f - r) / (nreg - kreg));
  if (s < kNamedScalarLimit) {
    // Runs from the top down so that no scalar is overwritten before it has moved: with s = 20,
    // slots 20 to 15 go to 21 to 16 and the count becomes 21. With s = 14 nothing moves and the
    // count becomes 15. In a full table nothing moves either, and the scalar in slot 15 gives way
    // to F_STAT.
    for (int k = s; k >= kFStatSlot; --k) {
      image.scalar_name[At(k + 1)] = image.scalar_name[At(k)];
      image.scalar_value[At(k + 1)] = image.scalar_value[At(k)];
    }
    image.scalar_count = std::max(s + 1, kFStatSlot);
  }
  image.scalar_name[At(kFStatSlot)] = EngineName(kFStatName);
  image.scalar_value[At(kFStatSlot)] = f;
  return true;
}

// Chooses the row width without touching the workspace, trying in turn the file's own width, the
// current width, and a fresh layout. Rows are counted as the larger of the stated row count and
// the rows below the data mark, so that rows written past the stated count have room as well.
ProjectShapePlan PlanProjectShape(const ProjectImage& image) {
  const DataAreaShapeRecord& shape = DataAreaShape;
  const std::int64_t cells = shape.CellCount;
  const int v = image.variable_count;
  const std::int64_t rows = std::max(image.row_count, image.file_data_row_mark - 1);
  // A width is acceptable when it holds the variables, stays within the widest row allowed, and
  // the whole block of rows fits in the cells. The product is 64-bit because columns is.
  auto usable = [&](std::int64_t columns) {
    return columns >= std::max(v, 1) && columns <= kDefaultColumnsPerRow && rows * columns <= cells;
  };
  ProjectShapePlan plan;
  // The file's width is kept only if the current area is at least as large as the saved one in
  // both cells and rows. The current width, tried next, must also leave ten columns beyond the
  // variables.
  if (cells >= image.file_cells && shape.ActiveRowCount >= image.file_active_rows &&
      usable(image.columns_per_row)) {
    plan.columns_per_row = image.columns_per_row;
  } else if (rows <= shape.ActiveRowCount && v + 10 <= shape.ColumnsPerRow &&
             usable(shape.ColumnsPerRow)) {
    plan.columns_per_row = shape.ColumnsPerRow;
  } else {
    // The rows are laid out afresh at the widest width the cells allow for them.
    const int w = std::min(v + 10, kDefaultColumnsPerRow);
    // Ten spare columns are asked for here as well, capped at the widest row. With 20 variables
    // and 1000 rows that is 30,000 cells; an area of 25,000 is refused, with 1000 rows and width
    // 30 kept for the report.
    if (rows * w > cells) {
      plan.fits = false;
      plan.rows_needed = static_cast<int>(rows);
      plan.width_needed = w;
      return plan;
    }
    // Rounding down keeps rows times width within the cells: 50,000 cells and 1500 rows give width
    // 33, or 49,500 cells, unless the cap is lower. With no rows the division is skipped and the
    // widest row is used.
    plan.columns_per_row =
        rows > 0 ? static_cast<int>(std::min<std::int64_t>(cells / rows, kDefaultColumnsPerRow))
                 : kDefaultColumnsPerRow;
  }
  plan.active_rows = static_cast<int>(cells / plan.columns_per_row);
  return plan;
}

// Prints the box and then resets the workspace, so the session that was open is gone after this
// call even though nothing was loaded. The plan must be one that was refused, since only then does
// PlanProjectShape set rows_needed and width_needed.
void ReportProjectDoesNotFit(const ProjectShapePlan& plan) {
  const std::int64_t cells = DataAreaShape.CellCount;
  const std::string_view product = "TARBEK";
  const std::string rule = "+===========================================================+";
  // The smallest setting that passes the last test of PlanProjectShape: 5000 rows at width 40 give
  // 200,000 cells. It is multiplied as long long because the two int factors could overflow.
  const long long advised = static_cast<long long>(plan.rows_needed) * plan.width_needed;
  const std::string lines[] = {
      rule,
      "|The data set in this project file will not fit in your     |",
      "|data area (number of cells for data) as currently defined  |",
      recio::FormatLine("('|for TARBEK/VOSKAR. Your current setting is ',I8,' cells. |')",
                        {static_cast<long long>(cells)}),
      recio::FormatLine("('|The data set has',I8,' rows and',I4,' columns (+workspace).|')",
                        {plan.rows_needed, plan.width_needed}),
      "|This is a system setting that you must adjust before it is |",
      "|possible to continue.  To do so, do the following steps:   |",
      "|The Tools dialog box is in the desktop menu at the top     |",
      "|left of your screen. It is the third to rightmost item.    |",
      "|1. Go to Tools:Options/Projects tab and change the default |",
      recio::FormatLine("('|   memory allocation from ',I8,' to ',I8,' or higher.  |')",
                        {static_cast<long long>(cells), advised}),
      recio::FormatLine("('|2. Exit ',A6,' again, so that it can install the new       |')",
                        {product}),
      "|   system setting for the data area                        |",
      recio::FormatLine("('|3. Restart ',A6,'. You can now reload this project file.   |')",
                        {product}),
      rule};
  ClearPageBuffer();
  for (const std::string& line : lines) OutputPageBuffer.line[At(++OutputPageBuffer.count)] = line;
  FlushPageBuffer();
  ResetWorkspace();
  const std::string_view note = "You must adjust data area to proceed. See Window:Output.";
  SetMessage(note);
  ShowInfoMessage(note);
}

namespace {

// Replaces the scalar and matrix tables whole, clearing the slots past the loaded counts so that
// nothing of the former session stays visible. It relies on ArrangeProjectMatrices having checked
// the sizes, since the copies into the work area are not tested again.
void CommitScalarsAndMatrices(const ProjectImage& image) {
  for (int k = 1; k <= image.scalar_count; ++k) {
    ScalarTable.name[At(k)] = image.scalar_name[At(k)];
    ScalarTable.value[At(k)] = image.scalar_value[At(k)];
  }
  for (int k = image.scalar_count + 1; k < kScalarSlots; ++k) {
    ScalarTable.name[At(k)] = EngineName();
    ScalarTable.value[At(k)] = 0.0;
  }
  ScalarTable.count = image.scalar_count;

  MatrixTableRecord& t = MatrixTable;
  std::int64_t next = FixedMatrixStarts[At(kFixedMatrixSlots)];
  for (int k = 1; k <= kMatrixSlots; ++k) {
    if (k > image.matrix_count) {
      t.name[At(k)] = image.matrix_name[At(k)];
      t.start[At(k)] = 0;
      t.rows[At(k)] = 0;
      t.columns[At(k)] = 0;
      continue;
    }
    // Up to kFixedMatrixSlots a matrix goes to its slot's fixed start, later ones directly after
    // their predecessor. An empty matrix leaves next as it was and so shares its start with the
    // matrix after it.
    const std::int64_t start = k <= kFixedMatrixSlots ? FixedMatrixStarts[At(k)] : next;
    if (k >= kFixedMatrixSlots) next = start + Elements(image, k);
    t.name[At(k)] = image.matrix_name[At(k)];
    t.start[At(k)] = static_cast<int>(start);
    t.rows[At(k)] = image.matrix_rows[At(k)];
    t.columns[At(k)] = image.matrix_columns[At(k)];
    const std::vector<double>& values = image.matrix_values[static_cast<std::size_t>(k - 1)];
    std::copy(values.begin(), values.end(), MatrixWorkArea.base() + start);
  }
  t.count = image.matrix_count;
  SetMatrixName(0, EngineName());
}

void CommitProcedures(const ProjectImage& image) {
  if (image.procedure_count >= 1) {
    ProcedureBufferRecord& pb = ProcedureBuffer;
    pb = ProcedureBufferRecord{};
    for (int i = 1; i <= image.procedure_count; ++i) {
      pb.start[At(i)] = image.procedure_start[At(i)];
      pb.end[At(i)] = image.procedure_end[At(i)];
      pb.line_number[At(i)] = image.procedure_line[At(i)];
    }
    // The text goes to the front of the fresh buffer, so the start and end positions copied above
    // apply to it without any shift.
    pb.text.replace(0, image.procedure_text.size(), image.procedure_text);
    pb.next_slot = image.procedure_count + 1;
  } else {
    ProcedureBuffer = ProcedureBufferRecord{};
  }
  // A LOAD never leaves a procedure running: the reader goes on with the command stream.
  ProcedureBuffer.current_command = 0;

  ProcedureRunStateRecord& run = ProcedureRunState;
  const auto& d = image.execution_values;
  const auto& w = image.execution_words;
  // The loop settings reach as far as word index 6, hence the minimum of seven words. For
  // criterion 1 the threshold is d[0], the current value d[3] and the switch w[3]. With fewer
  // words the run state keeps these fields as they were, while the remaining repetitions below are
  // taken in either case.
  if (image.execution_word_count >= 7) {
    for (int j = 1; j <= kExitCriteria; ++j) {
      run.threshold[At(j)] = d[static_cast<std::size_t>(j - 1)];
      run.current_value[At(j)] = d[static_cast<std::size_t>(j + 2)];
      run.exit_switch[At(j)] = w[static_cast<std::size_t>(j + 2)];
    }
    run.loop_step = d[6];
    run.repetition_mode = w[2];
    run.loop_index_scalar = w[6];
  }
  run.remaining_repetitions = w[1];

  if (image.library_present) {
    ProcedureLibraryRecord& lib = ProcedureLibrary;
    lib = ProcedureLibraryRecord{};
    lib.count = static_cast<int>(image.library.size());
    for (int q = 1; q <= lib.count; ++q)
      lib.procedure[At(q)] = image.library[static_cast<std::size_t>(q - 1)];
  }
}

// The panel and choice set-ups that the switch block holds.
void CommitSetups(const ProjectImage& image) {
  // Needs the new VariableCount and VariableNameTable, so CommitProjectImage calls it after
  // setting both. Otherwise the slots would be checked and named against the data set being
  // replaced.
  const auto& words = image.switches;
  ProjectSwitchBlock.word = words;
  // A project without a panel set-up leaves none from the workspace before it.
  PanelDefinition = PanelDefinitionRecord{};
  if (words[At(kSwitchPanelMarkerWord)] == kPanelSetupMarker) {
    PanelDefinitionRecord& p = PanelDefinition;
    p.group_variable = words[At(kSwitchPanelGroupWord)];
    p.size_variable = words[At(kSwitchPanelSizeWord)];
    p.group_name = NameFromWords(words, kSwitchPanelGroupNameWord);
    p.size_name = NameFromWords(words, kSwitchPanelSizeNameWord);
    for (int i = 1; i <= EngineName::kLength; ++i) {
      p.group_name_code[At(i)] = words[At(kSwitchPanelGroupNameWord + i - 1)];
      p.size_name_code[At(i)] = words[At(kSwitchPanelSizeNameWord + i - 1)];
    }
    // Slot 1 is ONE and variable k sits in slot k + 1, so with 5 variables the valid slots are 1
    // to 6. A slot outside the range leaves the set-up filled in but marked as not defined.
    const int highest = DataAreaShape.VariableCount + 1;
    p.defined = p.group_variable >= 1 && p.group_variable <= highest && p.size_variable >= 1 &&
                        p.size_variable <= highest
                    ? 1
                    : 0;
  }
  ChoiceDefinition.defined = 0;
  if (words[At(kSwitchChoiceMarkerWord)] == kChoiceSetupMarker &&
      words[At(kSwitchChoiceRestoreWord)] == 1) {
    ChoiceDefinitionRecord& c = ChoiceDefinition;
    bool usable = true;
    for (int i = 1; i <= kChoiceVariableCount; ++i) {
      const int slot = words[At(kSwitchChoiceFirstWord + i - 1)];
      // Once a slot is out of range usable stays false, so that slot and those after it get blank
      // names and the name table is not indexed with a bad number. The set-up as a whole is then
      // not defined.
      usable = usable && slot >= 1 && slot <= DataAreaShape.VariableCount + 1;
      c.variable[At(i)] = slot;
      c.name[At(i)] = usable ? VariableNameTable[At(slot)] : EngineName();
    }
    c.defined = usable ? 1 : 0;
  }
}

// Value j (0-based) of a row of the file: a double or a single-precision item.
double RowValue(const unsigned char* p, bool single, int j) {
  // The bytes are copied out rather than read through a cast pointer, because a value in the file
  // image need not be aligned for its type.
  if (single) {
    float f;
    std::memcpy(&f, p + static_cast<std::size_t>(j) * sizeof f, sizeof f);
    return f;
  }
  double x;
  std::memcpy(&x, p + static_cast<std::size_t>(j) * sizeof x, sizeof x);
  return x;
}

// The cells of the data area: the rows of the file at the final row width, every other cell
// missing. Each cell is written once: a row's values, then the rest of its width; then the
// cells after the last row.
void CommitRows(const ProjectImage& image, const ProjectBytes& bytes, int stored, double missing,
                bool progress) {
  // Takes the row width from DataAreaShape, so the final shape must be in place first. The values
  // still lie in bytes; image.rows only says where they are and in which precision.
  const int v = image.variable_count;
  if (v < 1 || stored < 1) {
    StoreDataCell(0, 0, missing);
    return;
  }
  const ProjectRows& rows = image.rows;
  const std::size_t row_bytes = static_cast<std::size_t>(v) * (rows.single ? 4 : 8);
  const unsigned char* const data = bytes.view().data();
  // In a file of records each row is one record, and record_start is searched for the first that
  // begins at or after first_byte, which needs it in ascending order. Otherwise rows lie end to
  // end: three single-precision variables take 12 bytes, so row 4 begins 36 bytes after
  // first_byte.
  std::size_t record = 0;
  if (rows.records)
    record = static_cast<std::size_t>(
        std::lower_bound(bytes.record_start.begin(), bytes.record_start.end(), rows.first_byte) -
        bytes.record_start.begin());
  auto row_at = [&](int r) {
    const std::size_t at = rows.records
                               ? bytes.record_start[record + static_cast<std::size_t>(r - 1)]
                               : rows.first_byte + static_cast<std::size_t>(r - 1) * row_bytes;
    return data + at;
  };
  // Rows that reach past the end of the area keep the cells that lie inside it.
  const int width = DataAreaShape.ColumnsPerRow;
  // If the last stored row can be written whole, so can the earlier ones, and rows are filled
  // directly through a pointer. If not, the values go cell by cell through StoreDataCell.
  const bool whole = v <= width && DataRowCellsToWrite(stored) != nullptr;
  if (!whole) StoreDataCell(0, 0, missing);
  bool bounded = false;
  if (progress) StartProgressBar(stored);
  for (int r = 1; r <= stored; ++r) {
    const unsigned char* p = row_at(r);
    if (!whole) {
      for (int j = 1; j <= v; ++j) StoreDataCell(r, j, RowValue(p, rows.single, j - 1));
    } else {
      double* cells = DataRowCellsToWrite(r);
      for (int j = 1; j <= v; ++j) {
        double x = RowValue(p, rows.single, j - 1);
        // Values beyond the bound, infinities included, are cut to it with their sign kept. A NaN
        // fails the comparison and passes through unchanged. One flag covers the whole load, and
        // the warning is given once at the end of CommitProjectImage.
        if (std::fabs(x) > kDataValueBound) {
          x = std::copysign(kDataValueBound, x);
          bounded = true;
        }
        cells[j] = x;
      }
      // The pointer is used with columns counted from 1, so the values fill cells 1 to v and this
      // fills v + 1 to width, the end of the range being exclusive.
      std::fill(cells + v + 1, cells + width + 1, missing);
    }
    if (progress) StepProgressBar();
  }
  if (whole) FillDataAreaFromRow(stored + 1, missing);
  if (bounded) BoundedValueFlag = 1;
  if (progress) HideProgressBar();
}

// The switches and group labels are cleared before the test, so a file without labels turns off
// the labelling of the former session instead of leaving it over the new rows.
void CommitLabels(const ProjectImage& image) {
  ObservationLabelTableRecord& t = ObservationLabelTable;
  t.label_switch = 0;
  t.mode = 0;
  t.group_label_count = 0;
  ProjectCarriedItems.group_labels.clear();
  if (!image.labels_read) return;
  t.count = image.label_count;
  t.label_switch = image.label_switch;
  t.mode = image.label_mode;
  t.group_label_count = static_cast<int>(image.group_labels.size());
  t.variable_name = image.label_variable;
  ProjectCarriedItems.group_labels = image.group_labels;
  for (int k = 1; k <= image.label_count; ++k)
    t.label[At(k)] = image.labels[static_cast<std::size_t>(k - 1)];
}

// The missing-value code of the project: the value of its DFLTMSNG scalar, when it has one.
bool ProjectMissingCode(const ProjectImage& image, double& code) {
  // The caller's code is left alone when the scalar is absent, which lets CommitProjectImage pass
  // in the current code as the default. If the name occurs twice the later slot wins.
  bool found = false;
  for (int k = 1; k <= image.scalar_count; ++k)
    if (image.scalar_name[At(k)] == EngineName(kMissingCodeScalar)) {
      code = image.scalar_value[At(k)];
      found = true;
    }
  return found;
}

bool HasMatrix(const ProjectImage& image, std::string_view name) {
  for (int k = 1; k <= image.matrix_count; ++k)
    if (image.matrix_name[At(k)] == EngineName(name)) return true;
  return false;
}

}  // namespace

// Replaces the session and has no way to report failure, so the image must be read, checked and
// found to fit beforehand. The order matters: matrices come before the tables unpacked from them,
// the shape and names before the set-ups, and the shape before the rows.
void CommitProjectImage(const ProjectImage& image, const ProjectBytes& bytes) {
  DataAreaShapeRecord& shape = DataAreaShape;
  const ProjectShapePlan& plan = image.plan;
  CommitScalarsAndMatrices(image);
  HeldSelectionEquation = image.held;
  if (image.held.kind == 0) HeldSelectionEquation = HeldSelectionEquationRecord{};
  // The header copy of a two-equation hold follows the loaded record.
  HeldHeaderCopy = HeldHeaderCopyRecord{};
  if (image.held.kind == -2) {
    HeldHeaderCopy.first_count = image.held.first_word;
    HeldHeaderCopy.second_count = image.held.count;
    HeldHeaderCopy.first_dependent = image.held.selection_variable1;
    HeldHeaderCopy.second_dependent = image.held.selection_variable2;
    HeldHeaderCopy.variable = image.held.variable;
  }
  CommitProcedures(image);
  NamelistTable = image.namelists;

  // The data set's shape: the rows end at the sentinel or the end of the file (the usual
  // case) or after as many rows as the area holds and one more.
  const int v = image.variable_count;
  // Rows beyond what the area holds are dropped. When the rows ended early, the stated row count
  // is not used and the sample is cut to the rows really stored.
  const int stored = std::min(image.rows.count, plan.active_rows);
  int row_count = image.row_count;
  int sample_count = image.sample_count;
  if (image.rows.ended_early) {
    row_count = stored;
    sample_count = std::min(sample_count, stored);
  }
  int columns = plan.columns_per_row;
  int active = plan.active_rows;
  // Rows narrower than the area now allows are widened.
  const int widest = row_count > 0 ? static_cast<int>(std::min<std::int64_t>(
                                         shape.CellCount / row_count, kDefaultColumnsPerRow))
                                   : kDefaultColumnsPerRow;
  // Widening also needs ten columns beyond the variables. With 100,000 cells, 700 rows and 20
  // variables the width becomes 142, if the cap allows, and the area has 704 rows. RowCount then
  // becomes 704, so the 700 is kept in rows_loaded for the closing message.
  const bool widen = widest > columns && v + 10 <= widest;
  const int rows_loaded = row_count;
  if (widen) {
    columns = widest;
    active = static_cast<int>(shape.CellCount / widest);
    row_count = active;
  }
  shape.VariableCount = v;
  shape.ColumnsPerRow = columns;
  shape.ActiveRowCount = active;
  shape.RowCount = row_count;
  shape.SampleCount = sample_count;
  // The mark is one past the last stored row; PlanProjectShape subtracts that one again when it
  // counts the rows of a saved file.
  shape.DataRowMark = stored + 1;
  shape.FullSampleSwitch = image.full_sample_switch;
  shape.CurrentRow = 0;
  shape.SampleOrdinal = 0;
  VariableNameTable.fill(EngineName());
  VariableNameTable[1] = EngineName("ONE");
  for (int k = 1; k <= v; ++k)
    VariableNameTable[At(k + 1)] = image.variable_names[static_cast<std::size_t>(k - 1)];
  CommitSetups(image);

  ProjectCarriedItems.scalar_header_value = image.scalar_header_value;
  ProjectCarriedItems.shape_word = image.shape_word;
  ProjectCarriedItems.settings_word = image.settings_word;
  ProjectCarriedItems.work_area = image.work_area;
  if (ProjectFileHooks.nonlinear_model_type != nullptr)
    *ProjectFileHooks.nonlinear_model_type = image.nonlinear_model_type;

  // Tables that travel as hidden matrices: a table whose matrix the file lacks was empty.
  if (!HasMatrix(image, kDefinitionMatrixName)) DefinitionTable.count = 0;
  // The hooks may be unset, so each is tested before its call. They run only now because the
  // tables they deal with travel as matrices, which CommitScalarsAndMatrices has already put in
  // place.
  if (ProjectFileHooks.product_table != nullptr) ProjectFileHooks.product_table(1);
  if (ProjectFileHooks.stored_model_setup != nullptr) ProjectFileHooks.stored_model_setup(1);
  if (ProjectFileHooks.imputation_table != nullptr) ProjectFileHooks.imputation_table(1);
  PackDefinitionsMatrix(1);
  FillParameterLabelTablesWithEntryNumbers();

  for (std::size_t i = 0; i < image.flags.size(); ++i)
    SampleFlags[At(static_cast<int>(i) + 1)] = image.flags[i];
  CommitLabels(image);
  double missing = MissingValueCode;
  // The call writes missing before the comparison reads it, as && works from left to right. The
  // rows are then filled with the project's code, and a code different from the session's is
  // reported only after the cells hold it.
  const bool new_code = ProjectMissingCode(image, missing) && missing != MissingValueCode;
  if (widen) WriteOutputLine("Configuring data area ...");
  CommitRows(image, bytes, stored, missing, widen);
  WriteOutputFormat("('Project file contained',I8,' observations.')", {rows_loaded});

  if (!HasMatrix(image, kCodebookMatrixName)) Codebook.count = 0;
  RestoreCodebookMatrix();
  if (ProjectFileHooks.restore_defaults != nullptr) ProjectFileHooks.restore_defaults();
  SendLineToOutputWindow("LOAD has reconstructed your previous session.");
  if (widen) WriteOutputLine("Session restored.");
  if (!HasMatrix(image, kObservationTagsMatrixName)) {
    // Without the tags matrix the table is emptied by hand, so that tags of the former session are
    // not attached to the new rows.
    ObservationTagTable.count = 0;
    ObservationTagTable.second_set_switch = 0;
    ObservationTagTable.set[1].name = EngineName();
    ObservationTagTable.set[2].name = EngineName();
  }
  PackObservationTagsMatrix(1);

  DrawnSampleSwitch = 0;
  DrawIndexSwitch = 0;
  // The saved counts must describe the new data set, so they are taken after the shape is final,
  // including any widening.
  DrawnSampleList.SavedSampleCount = shape.SampleCount;
  DrawnSampleList.SavedActiveRowCount = shape.ActiveRowCount;
  if (new_code) ReportMissingValueChange(missing, 0);
  const std::string_view done = "Session has been restored.";
  WriteTraceLine(done, static_cast<int>(done.size()), 3);
  WarnBoundedData();
}

// Reads the whole file, lets reader turn it into an image, and commits only if that succeeded and
// the plan fits. The reader must also fill image.plan, which is used here without being worked
// out. err tells the caller how it ended; a data set that does not fit still returns kProjectDone,
// since the box has already told the user.
void LoadProjectLayout(ProjectLayoutReader reader, int& err) {
  err = kProjectDone;
  SetProjectFileFailureDetail("");
  // Cleared before the rows are stored, so that the warning at the end speaks of this load and not
  // of an earlier one.
  BoundedValueFlag = 0;
  // Must outlive the commit, because CommitRows reads the data values straight from these bytes.
  ProjectBytes bytes;
  if (ReadProjectBytes(kProjectFileUnit, bytes) != recio::kOk) {
    const std::string why = recio::LastErrorReason();
    SetProjectFileFailureDetail("The file could not be read" + (why.empty() ? "" : ": " + why) +
                                ". Nothing was loaded.");
    err = kProjectIoFailure;
    return;
  }
  // The image with its tables is held on the heap rather than on the stack, and is released on
  // every return path.
  auto image = std::make_unique<ProjectImage>();
  std::string reason;
  switch (reader(bytes, *image, reason)) {
    case ProjectReadStatus::kOk:
      break;
    case ProjectReadStatus::kEndOfFile:
      SetProjectFileFailureDetail("The file is cut short: " + reason + ". Nothing was loaded.");
      err = kProjectEndOfFile;
      return;
    case ProjectReadStatus::kDamaged: {
      int report = 0;
      ReportErrorText(kDamagedError, kDamagedText, report);
      ReportErrorDetail(reason.empty() ? std::string("The file is not a project file.")
                                       : "The file's " + reason + ".");
      err = kProjectReported;
      return;
    }
    case ProjectReadStatus::kTooManyVariables: {
      int report = 0;
      ReportError(kTooManyVariablesError, report);
      err = kProjectIoFailure;
      return;
    }
  }
  if (!image->plan.fits) {
    ReportProjectDoesNotFit(image->plan);
    return;
  }
  CommitProjectImage(*image, bytes);
}

}  // namespace tbk
