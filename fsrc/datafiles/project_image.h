// The inside of LOAD (see project_file.h): the file's bytes with their record boundaries, a
// cursor that reads little-endian items from them and tells an early end of the file from a
// damaged record, and the staging copy (ProjectImage) into which the readers of both layouts
// put everything before CommitProjectImage changes the workspace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/project_file.h"
#include "platform/recio/units.h"

namespace tbk {

// The whole file: its bytes, and for a record-structured file where each record starts (the
// length words already removed). A byte stream is one record without boundaries; a stream
// that is a regular file is seen where the system maps it, so that its rows are touched once,
// when they are laid into the data area, and never copied into a staging buffer first.
struct ProjectBytes {
  std::vector<unsigned char> data;        // the bytes as read (used when nothing is mapped)
  recio::MappedBytes mapped;              // a byte stream mapped in place
  std::vector<std::size_t> record_start;  // record-structured: record i is [start i, start i+1)
  bool records = false;
  bool broken_tail = false;  // the last record was cut short by the end of the file

  std::span<const unsigned char> view() const {
    return mapped.mapped() ? mapped.bytes() : std::span<const unsigned char>(data);
  }
};

// Reads unit to its end: the bytes of a byte stream (mapped when it is a regular file), or
// the records of a unit opened record by record. Returns recio's status of a failure other
// than the normal end.
int ReadProjectBytes(int unit, ProjectBytes& bytes);

// Why a read stopped.
enum class ProjectReadStatus { kOk, kEndOfFile, kDamaged, kTooManyVariables };

// Reads items in file order. In a record-structured file every record must be opened with
// Begin and is left with End (the rest of a record is passed over, as an unformatted read
// does); an item that runs past its record makes the file damaged. In a byte stream Begin and
// End do nothing. The first failure sticks; later reads return zeros.
class ProjectCursor {
 public:
  explicit ProjectCursor(const ProjectBytes& bytes);

  void Begin();
  void End();
  std::int32_t Int();
  double Double();
  float Real4();
  EngineName Name();
  std::string Text(std::size_t n);
  void Raw(void* target, std::size_t n);
  void Skip(std::size_t n);

  // True when nothing is left (byte stream) or no record is left (record-structured file).
  bool AtEnd() const;
  // Record-structured: the next record holds at least n bytes.
  bool NextRecordHolds(std::size_t n) const;
  // The double at the next byte (byte stream) or at the start of the next record, without
  // reading it; 0 when fewer than 8 bytes are there.
  double PeekDouble() const;
  // Bytes left in the current record (record-structured) or in the file (byte stream).
  std::size_t Left() const;
  // The position of the next byte (for a row read in place): pointer and count checked
  // first with Take, which advances past n bytes.
  const unsigned char* Take(std::size_t n);

  bool ok() const { return status_ == ProjectReadStatus::kOk; }
  ProjectReadStatus status() const { return status_; }
  const std::string& reason() const { return reason_; }
  std::size_t offset() const { return pos_; }
  // Marks the file damaged (or ending early) with what was wrong; the first call counts.
  void Fail(ProjectReadStatus status, std::string reason);
  // A check of a value read: false marks the file damaged with what.
  bool Check(bool condition, const std::string& what);
  bool records() const { return bytes_.records; }

 private:
  bool Need(std::size_t n);

  const ProjectBytes& bytes_;
  std::span<const unsigned char> all_;  // bytes_.view()
  std::size_t pos_ = 0;
  std::size_t record_end_;
  std::size_t next_record_ = 0;
  ProjectReadStatus status_ = ProjectReadStatus::kOk;
  std::string reason_;
};

// How the data rows are stored in the file.
struct ProjectRows {
  std::size_t first_byte = 0;  // offset of row 1 in ProjectBytes.data
  bool records = false;        // one record per row (record-structured file)
  std::size_t first_record = 0;
  bool single = false;       // real4 items instead of doubles
  int count = 0;             // rows in the file before the sentinel or the end
  bool ended_early = false;  // the rows ended at the sentinel or the end of the file
};

// The data area's shape after LOAD, worked out from the file and the current area before
// anything changes.
struct ProjectShapePlan {
  bool fits = true;
  int columns_per_row = kDefaultColumnsPerRow;
  int active_rows = 0;
  int rows_needed = 0;  // R and the row width it needs, for the box of a data set too large
  int width_needed = 0;
};

// Everything a project file holds, as read, before the workspace is touched.
struct ProjectImage {
  std::int32_t version = 0;
  // Shape words of the first records.
  int file_active_rows = 0;
  std::int64_t file_cells = 0;
  int file_data_row_mark = 1;
  // Scalars 1..count (the overflow scalars already merged in).
  int scalar_count = 0;
  Table<EngineName, kScalarSlots> scalar_name;
  Table<double, kScalarSlots> scalar_value{};
  double scalar_header_value = 0.0;
  // Matrices: the table and the work area as they will be (re-packed in slot order).
  int matrix_count = 0;
  Table<EngineName, kMatrixSlots> matrix_name;
  Table<int, kMatrixSlots> matrix_rows{};
  Table<int, kMatrixSlots> matrix_columns{};
  std::vector<std::vector<double>> matrix_values;  // [slot - 1]: rows * columns values
  bool matrices_rearranged = false;
  // Held equation.
  HeldSelectionEquationRecord held;
  // Current procedure: commands 1..count with their text.
  int procedure_count = 0;
  Table<int, kProcedureCommandSlots> procedure_start{};
  Table<int, kProcedureCommandSlots> procedure_end{};
  Table<int, kProcedureCommandSlots> procedure_line{};
  std::string procedure_text;
  bool procedure_present = false;  // the file carries a current procedure (count read)
  // Execution state: 7 doubles and 7 words.
  std::array<double, 7> execution_values{};
  std::array<std::int32_t, 7> execution_words{};
  int execution_word_count = 7;  // the earlier layout keeps only the first two words
  // Library.
  bool library_present = false;
  std::vector<ProcedureLibraryEntry> library;
  // Namelists.
  NamelistTableRecord namelists;
  // Switch block.
  Table<std::int32_t, kProjectSwitchWords> switches{};
  // Data header and settings.
  int row_count = 0;
  int sample_count = 0;
  int variable_count = 0;
  int columns_per_row = kDefaultColumnsPerRow;
  std::int32_t shape_word = 0;
  int full_sample_switch = 0;
  std::int32_t settings_word = 0;
  std::array<unsigned char, kProjectWorkAreaBytes> work_area{};
  std::int32_t cell_width_word = kProjectCellWidthWord;
  std::int32_t nonlinear_model_type = 0;
  std::vector<EngineName> variable_names;  // slots 2..v+1
  // Sample flags: the file's count word and the words that fit SampleFlags.
  int flag_word_count = kSampleFlagWords;
  std::vector<std::int32_t> flags;
  // The shape the data set takes; when it does not fit, nothing after the data header is read.
  ProjectShapePlan plan;
  // Rows.
  ProjectRows rows;
  // Labels.
  bool labels_read = false;
  int label_count = 0;
  int label_switch = 0;
  int label_mode = 0;
  EngineName label_variable;
  std::vector<ObservationLabelText> group_labels;
  std::vector<ObservationLabelText> labels;
};

// Reads the current layout (and its older variants) into image.
ProjectReadStatus ReadCurrentLayout(const ProjectBytes& bytes, ProjectImage& image,
                                    std::string& reason);
// Reads the earlier record-structured layout into image.
ProjectReadStatus ReadSessionLayout(const ProjectBytes& bytes, ProjectImage& image,
                                    std::string& reason);

// The data area's shape words, in the order both layouts hold them: the row count, a copy of
// the variable count (passed over), the sample count, the variable count, the columns per row,
// the shape word and the full-sample switch.
void ReadDataShapeWords(ProjectCursor& in, ProjectImage& image);

// The shape for image's data header in the current data area (the fit test).
ProjectShapePlan PlanProjectShape(const ProjectImage& image);

// The matrices read at the file's own starts (work holds elements 1..size of the file's work
// area) put in slot order after the fixed starts. False (with reason) when a matrix lies
// outside what was read or B, VARB or SIGMA is larger than its fixed room.
// Slots 4 and up must lie in the stretch region_first..region_last that was read for them.
bool ArrangeProjectMatrices(int count, const Table<int, kMatrixSlots>& start,
                            const std::vector<double>& work, std::int64_t region_first,
                            std::int64_t region_last, ProjectImage& image, std::string& reason);

// Checks what both layouts share (scalars, namelists, the held equation's variables) and
// merges the overflow scalars and F_STAT. False with reason for a damaged file.
bool FinishProjectScalars(ProjectImage& image, std::string& reason);

// Replaces the workspace with image (the data set laid out by image.plan); bytes holds the
// rows.
void CommitProjectImage(const ProjectImage& image, const ProjectBytes& bytes);

// The boxed message of a data set that does not fit, then the reset.
void ReportProjectDoesNotFit(const ProjectShapePlan& plan);

// LOAD from unit 14 with the reader of one layout: the bytes read, the layout checked, then
// the workspace replaced (err as SaveOrLoadProject's).
using ProjectLayoutReader = ProjectReadStatus (*)(const ProjectBytes&, ProjectImage&, std::string&);
void LoadProjectLayout(ProjectLayoutReader reader, int& err);

// The line under the numbered error of the last failure.
void SetProjectFileFailureDetail(std::string text);

}  // namespace tbk
