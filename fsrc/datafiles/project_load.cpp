// LOAD of the current layout (see project_file.h): every record is read into the staging
// copy and every count and size checked against the tables and the bytes left; only a file
// read to its last byte without a fault reaches CommitProjectImage. The older variants are
// told apart inside the layout: a matrix count that is not negative means single-precision
// matrices without the name record (the names of slots 5 and up then follow the data), a
// held equation whose last variable is not negated has no covariance record, and a cell
// width word other than 800 means single-precision rows.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fsrc/datafiles/project_image.h"

namespace tbk {

void ReadDataShapeWords(ProjectCursor& in, ProjectImage& image) {
  image.row_count = in.Int();
  in.Int();  // a copy of the variable count
  image.sample_count = in.Int();
  image.variable_count = in.Int();
  image.columns_per_row = in.Int();
  image.shape_word = in.Int();
  image.full_sample_switch = in.Int();
}

namespace {

std::string LastFailureDetail;

constexpr int kHeldCoefficientLimit = 300;

std::string Count(const char* what, long long value) {
  return std::string(what) + " " + std::to_string(value) + " is out of range";
}

// A record holding one count (what names it), refused outside low to high.
bool ReadCountRecord(ProjectCursor& in, const char* what, int low, int high, int& count) {
  in.Begin();
  count = in.Int();
  in.End();
  return in.Check(count >= low && count <= high, Count(what, count));
}

// Matrix values of one stretch of the work area: n doubles (or real4 items) into
// work[first ..] (work grows to hold them); the stretch must lie in the work area.
void ReadMatrixStretch(ProjectCursor& in, bool single, std::int64_t first, std::int64_t n,
                       std::vector<double>& work, const char* what) {
  const std::int64_t size = kMatrixWorkAreaSize;
  if (n < 0 || (n > 0 && (first < 1 || first + n - 1 > size))) {
    in.Fail(ProjectReadStatus::kDamaged,
            std::string(what) + " lies outside the matrix work area (start " +
                std::to_string(first) + ", " + std::to_string(n) + " values)");
    return;
  }
  if (static_cast<std::int64_t>(work.size()) < first + n)
    work.resize(static_cast<std::size_t>(first + n), 0.0);
  in.Begin();
  const std::size_t bytes = static_cast<std::size_t>(n) * (single ? 4 : 8);
  const unsigned char* p = in.Take(bytes);
  if (p != nullptr) {
    double* target = work.data() + first;
    if (single) {
      for (std::int64_t i = 0; i < n; ++i) {
        float f;
        std::memcpy(&f, p + 4 * i, sizeof f);
        target[i] = f;
      }
    } else {
      std::memcpy(target, p, bytes);
    }
  }
  in.End();
}

struct MatrixDirectory {
  int count = 0;
  bool single = false;
  Table<int, kMatrixSlots> start{};
  std::vector<double> work;  // the file's work area, elements 1..size
  std::int64_t region_first = 0;
  std::int64_t region_last = 0;
};

std::int64_t Elements(const ProjectImage& image, int k) {
  return static_cast<std::int64_t>(image.matrix_rows[At(k)]) * image.matrix_columns[At(k)];
}

// Records 5 to 11: the count, the directory, the values and (current layout) the names.
void ReadMatrices(ProjectCursor& in, ProjectImage& image, MatrixDirectory& dir) {
  in.Begin();
  const std::int32_t word = in.Int();
  in.End();
  dir.single = word >= 0;
  const std::int64_t m = std::abs(static_cast<std::int64_t>(word));
  if (!in.Check(m >= kFixedMatrixSlots && m <= kMatrixSlots, Count("The matrix count", word)))
    return;
  dir.count = static_cast<int>(m);
  image.matrix_count = dir.count;
  in.Begin();
  for (int k = 1; k <= dir.count; ++k) {
    dir.start[At(k)] = in.Int();
    image.matrix_rows[At(k)] = in.Int();
    image.matrix_columns[At(k)] = in.Int();
  }
  in.End();
  dir.start[1] = 1;  // written as -1
  for (int k = 1; k <= dir.count && in.ok(); ++k) {
    const int r = image.matrix_rows[At(k)];
    const int c = image.matrix_columns[At(k)];
    in.Check(r >= 1 && c >= 1 && Elements(image, k) <= kMatrixWorkAreaSize,
             "matrix " + std::to_string(k) + " has " + std::to_string(r) + " rows and " +
                 std::to_string(c) + " columns");
    // The current layout's matrices after the reserved slot follow each other.
    if (!dir.single && k > kFixedMatrixSlots && in.ok())
      in.Check(dir.start[At(k)] == dir.start[At(k - 1)] + Elements(image, k - 1),
               "matrix " + std::to_string(k) + " does not start where matrix " +
                   std::to_string(k - 1) + " ends");
  }
  if (!in.ok()) return;
  dir.work.assign(1, 0.0);  // grows with the stretches read
  for (int k = 1; k <= 3; ++k)
    ReadMatrixStretch(in, dir.single, dir.start[At(k)], Elements(image, k), dir.work,
                      k == 1   ? "Matrix B"
                      : k == 2 ? "Matrix VARB"
                               : "Matrix SIGMA");
  const int last = dir.single ? kFixedMatrixSlots : dir.count;
  dir.region_first = dir.start[At(kFixedMatrixSlots)];
  const std::int64_t n = dir.single
                             ? Elements(image, dir.count)
                             : dir.start[At(last)] + Elements(image, last) - dir.region_first;
  ReadMatrixStretch(in, dir.single, dir.region_first, n, dir.work, "The matrices after SIGMA");
  dir.region_last = dir.region_first + n - 1;
  image.matrix_name[1] = EngineName("B");
  image.matrix_name[2] = EngineName("VARB");
  image.matrix_name[3] = EngineName("SIGMA");
  if (!dir.single) {
    in.Begin();
    for (int k = 3; k <= kMatrixSlots; ++k) image.matrix_name[At(k)] = in.Name();
    in.End();
  }
}

// Records 12 to 14.
void ReadHeldEquation(ProjectCursor& in, ProjectImage& image) {
  HeldSelectionEquationRecord& h = image.held;
  in.Begin();
  h.kind = in.Int();
  in.End();
  if (h.kind == 0 || !in.ok()) return;
  in.Begin();
  h.first_word = in.Int();
  h.count = in.Int();
  if (!in.Check(h.count >= 0 && h.count <= kHeldCoefficientLimit,
                Count("The held equation's coefficient count", h.count)))
    return;
  for (int i = 0; i < h.count; ++i) {
    h.coefficient.push_back(in.Double());
    h.variable.push_back(in.Int());
  }
  in.End();
  if (h.count == 0) return;
  const bool marked = h.variable.back() < 0;
  h.variable.back() = std::abs(h.variable.back());
  for (int v : h.variable)
    if (!in.Check(v >= 1 && v <= kVariableNameSlots, Count("A held equation's variable", v)))
      return;
  const std::size_t packed = static_cast<std::size_t>(h.count) * (h.count + 1) / 2;
  h.covariance.assign(packed, 0.0);
  if (marked) {
    in.Begin();
    for (std::size_t i = 0; i < packed; ++i) h.covariance[i] = in.Real4();
    in.Skip(static_cast<std::size_t>(h.count) * 4);
    in.End();
  }
  if (h.kind != -2 || !in.ok()) return;
  // The partial-observability probit: K1 (the first word) and K2 coefficients, then the
  // correlation, whose pair names the observed outcome. A list that does not split so is
  // not kept.
  const int k2 = h.count - h.first_word - 1;
  if (h.first_word < 1 || k2 < 1) {
    h = HeldSelectionEquationRecord{};
    return;
  }
  h.selection_variable1 = h.selection_variable2 = h.variable.back();
  h.variable.pop_back();
  h.variance = h.coefficient.back();
  h.count = k2;
}

// A command table and its text: count triples (start, end, line), then the characters up to
// the end of the last command.
void ReadCommandTable(ProjectCursor& in, int count, Table<int, kProcedureCommandSlots>& start,
                      Table<int, kProcedureCommandSlots>& end,
                      Table<int, kProcedureCommandSlots>& line, std::string& text,
                      const char* what) {
  in.Begin();
  for (int i = 1; i <= count; ++i) {
    start[At(i)] = in.Int();
    end[At(i)] = in.Int();
    line[At(i)] = in.Int();
  }
  in.End();
  const int e = count >= 1 ? end[At(count)] : 0;
  if (!in.Check(e >= 0 && e <= kProcedureTextLength,
                std::string(what) + "'s text ends at " + std::to_string(e)))
    return;
  for (int i = 1; i <= count; ++i) {
    if (start[At(i)] < 1 || end[At(i)] < start[At(i)] - 1 || end[At(i)] > e) {
      in.Fail(ProjectReadStatus::kDamaged,
              std::string(what) + ": command " + std::to_string(i) + " lies outside its text");
      return;
    }
  }
  in.Begin();
  text = in.Text(static_cast<std::size_t>(e));
  in.End();
}

void ReadCurrentProcedure(ProjectCursor& in, ProjectImage& image, int count) {
  image.procedure_count = count;
  ReadCommandTable(in, count, image.procedure_start, image.procedure_end, image.procedure_line,
                   image.procedure_text, "The current procedure");
}

// One stored procedure: lines and name; the line table; the text; the parameters.
void ReadLibraryEntry(ProjectCursor& in, ProjectImage& image) {
  ProcedureLibraryEntry entry;
  in.Begin();
  const int lines = in.Int();
  entry.name = in.Name();
  in.End();
  if (!in.Check(lines >= 0 && lines <= kProcedureCommandSlots,
                Count("A stored procedure's command count", lines)))
    return;
  entry.slots = lines + 1;
  ReadCommandTable(in, lines, entry.start, entry.end, entry.line_number, entry.text,
                   "A stored procedure");
  if (!ReadCountRecord(in, "A stored procedure's parameter count", 0, kProcedureParameterLimit,
                       entry.parameter_count))
    return;
  if (entry.parameter_count >= 1) {
    in.Begin();
    for (int i = 1; i <= entry.parameter_count; ++i) entry.parameter[At(i)] = in.Name();
    in.End();
  }
  image.library.push_back(std::move(entry));
}

void ReadLibrary(ProjectCursor& in, ProjectImage& image, int count) {
  for (int q = 1; q <= count && in.ok(); ++q) ReadLibraryEntry(in, image);
}

// Records 21 and 22.
void ReadNamelists(ProjectCursor& in, ProjectImage& image) {
  NamelistTableRecord& t = image.namelists;
  t = NamelistTableRecord{};
  if (!ReadCountRecord(in, "The namelist count", 0, kNamelistSlots, t.count)) return;
  for (int j = 1; j <= t.count && in.ok(); ++j) {
    in.Begin();
    t.name[At(j)] = in.Name();
    t.size[At(j)] = in.Int();
    in.End();
    const int z = t.size[At(j)];
    if (!in.Check(z >= 0 && z <= kNamelistMembers, Count("A namelist's size", z))) return;
    in.Begin();
    for (int i = 1; i <= z; ++i) {
      const int member = in.Int();
      t.member[At(j)][At(i)] = member;
      if (in.ok() && (member < 1 || member > kVariableNameSlots)) {
        in.Fail(ProjectReadStatus::kDamaged, Count("A namelist member", member));
        return;
      }
    }
    in.End();
  }
}

// Records 24 to 28. Returns false when the file holds more than 899 variables.
bool ReadDataHeader(ProjectCursor& in, ProjectImage& image) {
  in.Begin();
  ReadDataShapeWords(in, image);
  in.End();
  if (!in.ok()) return true;
  if (image.variable_count > kDefaultColumnsPerRow - 1) return false;
  in.Check(image.variable_count >= 0, Count("The variable count", image.variable_count));
  in.Check(image.row_count >= 0, Count("The row count", image.row_count));
  in.Check(image.sample_count >= 0, Count("The sample count", image.sample_count));
  return true;
}

void ReadDataSettings(ProjectCursor& in, ProjectImage& image) {
  in.Begin();
  in.Int();  // a copy of the row width
  image.settings_word = in.Int();
  in.Raw(image.work_area.data(), image.work_area.size());
  image.cell_width_word = in.Int();
  image.nonlinear_model_type = in.Int();
  in.End();
  in.Begin();
  image.variable_names.clear();
  for (int k = 1; k <= image.variable_count; ++k) image.variable_names.push_back(in.Name());
  in.End();
}

void ReadSampleFlags(ProjectCursor& in, ProjectImage& image) {
  if (!ReadCountRecord(in, "The sample flag word count", 1, kSampleFlagWords,
                       image.flag_word_count))
    return;
  const std::int64_t words = static_cast<std::int64_t>(image.row_count) / kSampleFlagsPerWord + 2;
  in.Begin();
  const unsigned char* p = in.Take(static_cast<std::size_t>(words) * 4);
  in.End();
  if (p == nullptr) return;
  image.flags.resize(static_cast<std::size_t>(std::min<std::int64_t>(words, kSampleFlagWords)));
  std::memcpy(image.flags.data(), p, image.flags.size() * 4);
}

// The data rows up to the label sentinel, the end of the file or the rows the data area will
// hold and one more. Returns true when the sentinel was met.
bool ReadRows(ProjectCursor& in, ProjectImage& image, const ProjectBytes& bytes) {
  ProjectRows& rows = image.rows;
  const int v = image.variable_count;
  rows.single = image.cell_width_word != kProjectCellWidthWord;
  rows.records = bytes.records;
  rows.count = 0;
  rows.ended_early = true;
  if (v < 1) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(v) * (rows.single ? 4 : 8);
  const std::size_t sentinel_bytes = static_cast<std::size_t>(v) * 8;
  const std::int64_t limit =
      image.plan.fits ? static_cast<std::int64_t>(image.plan.active_rows) + 1 : INT64_MAX;
  rows.first_byte = in.offset();
  while (in.ok()) {
    if (in.AtEnd()) return false;
    const bool room = bytes.records ? in.NextRecordHolds(8) : in.Left() >= 8;
    if (room && IsLabelSentinel(in.PeekDouble())) {
      in.Begin();
      in.Skip(sentinel_bytes);
      in.End();
      return in.ok();
    }
    if (rows.count >= limit) {
      rows.ended_early = false;
      return false;
    }
    in.Begin();
    if (rows.count == 0) rows.first_byte = in.offset();
    in.Skip(row_bytes);
    in.End();
    if (in.ok()) ++rows.count;
  }
  return false;
}

// Records 31 to 33.
void ReadLabels(ProjectCursor& in, ProjectImage& image) {
  image.labels_read = true;
  in.Begin();
  image.label_count = in.Int();
  image.label_switch = in.Int();
  image.label_mode = in.Int();
  const int g = in.Int();
  in.End();
  if (!in.Check(image.label_count >= 0 && image.label_count <= kObservationLabelCapacity,
                Count("The label count", image.label_count)) ||
      !in.Check(g >= 0 && g <= kObservationLabelCapacity, Count("The group label count", g)))
    return;
  auto label = [&in]() {
    ObservationLabelText t;
    in.Raw(t.data(), t.size());
    return t;
  };
  in.Begin();
  const ObservationLabelText name = label();
  image.label_variable = EngineName(std::string_view(name.data(), EngineName::kLength));
  for (int i = 0; i < g && in.ok(); ++i) image.group_labels.push_back(label());
  in.End();
  for (int k = 1; k <= image.label_count && in.ok(); ++k) {
    in.Begin();
    image.labels.push_back(label());
    in.End();
  }
}

// After the data of a file with single-precision matrices: an 8-byte item; when the file
// goes on, the names of slots 5 to m and their values.
void ReadOldMatrixTrailer(ProjectCursor& in, ProjectImage& image, MatrixDirectory& dir) {
  if (!in.AtEnd()) {
    in.Begin();
    in.Skip(8);
    in.End();
  }
  if (in.AtEnd() || dir.count <= kFixedMatrixSlots) {
    dir.count = std::min(dir.count, kFixedMatrixSlots);
    image.matrix_count = dir.count;
    return;
  }
  in.Begin();
  for (int k = kFixedMatrixSlots + 1; k <= dir.count; ++k) image.matrix_name[At(k)] = in.Name();
  in.End();
  const std::int64_t first = dir.start[At(kFixedMatrixSlots + 1)];
  const std::int64_t n = dir.start[At(dir.count)] + Elements(image, dir.count) - first;
  ReadMatrixStretch(in, true, first, n, dir.work, "The matrices after the data");
  dir.region_first = std::min(dir.region_first, first);
  dir.region_last = std::max(dir.region_last, first + n - 1);
}

ProjectReadStatus Outcome(const ProjectCursor& in, std::string& reason) {
  reason = in.reason();
  return in.status();
}

}  // namespace

const std::string& ProjectFileFailureDetail() {
  return LastFailureDetail;
}

void SetProjectFileFailureDetail(std::string text) {
  LastFailureDetail = std::move(text);
}

ProjectReadStatus ReadCurrentLayout(const ProjectBytes& bytes, ProjectImage& image,
                                    std::string& reason) {
  ProjectCursor in(bytes);
  in.Begin();
  image.version = in.Int();
  in.End();
  in.Begin();
  image.file_active_rows = in.Int();
  in.Int();  // a copy of the row width
  image.file_cells = in.Int();
  image.file_data_row_mark = in.Int();
  in.End();

  in.Begin();
  image.scalar_count = in.Int();
  image.scalar_header_value = in.Double();
  in.End();
  if (!in.Check(
          image.scalar_count >= kResultScalarCount - 1 && image.scalar_count <= kNamedScalarLimit,
          Count("The scalar count", image.scalar_count)))
    return Outcome(in, reason);
  in.Begin();
  for (int k = 1; k <= image.scalar_count; ++k) {
    image.scalar_name[At(k)] = in.Name();
    image.scalar_value[At(k)] = in.Double();
  }
  in.End();

  MatrixDirectory dir;
  ReadMatrices(in, image, dir);
  ReadHeldEquation(in, image);

  in.Begin();
  const int c = in.Int();
  in.End();
  if (!in.Check(std::abs(c) <= kProcedureCommandSlots, Count("The current procedure's count", c)))
    return Outcome(in, reason);
  if (c >= 1) ReadCurrentProcedure(in, image, c);
  in.Begin();
  for (double& x : image.execution_values) x = in.Double();
  for (std::int32_t& x : image.execution_words) x = in.Int();
  in.End();

  in.Begin();
  const int p = in.Int();
  in.End();
  if (!in.Check(std::abs(p) <= kProcedureLibrarySize, Count("The procedure library's count", p)))
    return Outcome(in, reason);
  image.library_present = true;
  if (p >= 1) ReadLibrary(in, image, p);

  ReadNamelists(in, image);
  in.Begin();
  for (std::int32_t& w : image.switches) w = in.Int();
  in.End();

  if (!ReadDataHeader(in, image)) return ProjectReadStatus::kTooManyVariables;
  if (!in.ok()) return Outcome(in, reason);
  // A data set too large for the data area is still read to its end: only a file that is
  // whole shows the box (and resets the workspace); a damaged one is refused.
  image.plan = PlanProjectShape(image);

  ReadDataSettings(in, image);
  ReadSampleFlags(in, image);
  if (ReadRows(in, image, bytes)) ReadLabels(in, image);
  if (dir.single && in.ok()) ReadOldMatrixTrailer(in, image, dir);
  if (c < 0 && in.ok()) ReadCurrentProcedure(in, image, -c);
  if (p < 0 && in.ok()) ReadLibrary(in, image, -p);
  if (in.ok() && !in.AtEnd()) in.Fail(ProjectReadStatus::kDamaged, "bytes follow the last record");
  if (in.ok() && bytes.broken_tail)
    in.Fail(ProjectReadStatus::kEndOfFile, "the last record is cut short");
  if (!in.ok()) return Outcome(in, reason);

  if (!image.plan.fits) return ProjectReadStatus::kOk;
  if (!ArrangeProjectMatrices(dir.count, dir.start, dir.work, dir.region_first, dir.region_last,
                              image, reason) ||
      !FinishProjectScalars(image, reason))
    return ProjectReadStatus::kDamaged;
  return ProjectReadStatus::kOk;
}

}  // namespace tbk
