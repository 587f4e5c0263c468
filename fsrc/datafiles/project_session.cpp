// The earlier record-structured layout (RestoreSession, see project_file.h): one long first
// record with fixed-size tables (100 scalars and matrices, 10 namelists of 40 members, a
// current procedure of 25 commands in 8,500 characters, 200 variable names), a record of
// sample flags, a record of matrix values (doubles) and one record of single-precision
// values per data row. It is read into the same staging copy as the current layout and
// committed the same way.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/project_image.h"

namespace tbk {

namespace {

constexpr int kSessionSlots = 100;
constexpr int kSessionHeldCoefficients = 150;
constexpr int kSessionNamelists = 10;
constexpr int kSessionNamelistMembers = 40;
constexpr int kSessionProcedureCommands = 25;
constexpr int kSessionProcedureText = 8500;
constexpr int kSessionVariableNames = 200;
constexpr int kSessionWorkBytes = 42;  // the last 2 bytes of the work area, then its first 40
constexpr int kVersion52FlagWords = 20000;

std::string OutOfRange(const char* what, long long value) {
  return std::string(what) + " " + std::to_string(value) + " is out of range";
}

// The scalar and matrix tables of the first record.
struct SessionTables {
  Table<EngineName, kSessionSlots> scalar_name;
  Table<double, kSessionSlots> scalar_value{};
  Table<int, kSessionSlots> start{};
  int matrix_count = 0;
  int scalar_count = 0;
  int flag_words = 0;
};

void ReadSessionHeld(ProjectCursor& in, ProjectImage& image) {
  std::vector<double> coefficient(kSessionHeldCoefficients);
  std::vector<int> variable(kSessionHeldCoefficients);
  for (double& c : coefficient) c = in.Double();
  for (int& v : variable) v = in.Int();
  HeldSelectionEquationRecord& h = image.held;
  h.count = in.Int();
  h.first_word = in.Int();
  h.kind = in.Int();
  if (!in.ok() || h.kind == 0) {
    h = HeldSelectionEquationRecord{};
    return;
  }
  if (!in.Check(h.count >= 0 && h.count <= kSessionHeldCoefficients,
                OutOfRange("The held equation's coefficient count", h.count)))
    return;
  h.coefficient.assign(coefficient.begin(), coefficient.begin() + h.count);
  h.variable.assign(variable.begin(), variable.begin() + h.count);
  for (int& v : h.variable) {
    v = std::abs(v);
    if (!in.Check(v >= 1 && v <= kVariableNameSlots, OutOfRange("A held equation's variable", v)))
      return;
  }
  h.covariance.assign(static_cast<std::size_t>(h.count) * (h.count + 1) / 2, 0.0);
}

void ReadSessionNamelists(ProjectCursor& in, ProjectImage& image) {
  NamelistTableRecord& t = image.namelists;
  t = NamelistTableRecord{};
  t.count = in.Int();
  in.Int();  // the capacity
  for (int j = 1; j <= kNamelistSlots; ++j) t.size[At(j)] = in.Int();
  for (int i = 1; i <= kSessionNamelistMembers; ++i)
    for (int j = 1; j <= kSessionNamelists; ++j) t.member[At(j)][At(i)] = in.Int();
  for (int j = 1; j <= kNamelistSlots; ++j) t.name[At(j)] = in.Name();
  if (!in.Check(t.count >= 0 && t.count <= kSessionNamelists,
                OutOfRange("The namelist count", t.count)))
    return;
  for (int j = 1; j <= t.count; ++j) {
    const int z = t.size[At(j)];
    if (!in.Check(z >= 0 && z <= kSessionNamelistMembers, OutOfRange("A namelist's size", z)))
      return;
    for (int i = 1; i <= z; ++i) {
      const int member = t.member[At(j)][At(i)];
      if (!in.Check(member >= 1 && member <= kVariableNameSlots,
                    OutOfRange("A namelist member", member)))
        return;
    }
  }
  for (int j = t.count + 1; j <= kNamelistSlots; ++j) {
    t.size[At(j)] = 0;
    t.name[At(j)] = EngineName();
    t.member[At(j)].fill(0);
  }
}

void ReadSessionProcedure(ProjectCursor& in, ProjectImage& image) {
  Table<int, kSessionProcedureCommands> start{}, end{}, line{};
  for (int& x : start) x = in.Int();
  for (int& x : end) x = in.Int();
  for (int& x : line) x = in.Int();
  const int count = in.Int();
  in.Int();  // the word kept beside the count
  if (!in.Check(count >= 0 && count <= kSessionProcedureCommands,
                OutOfRange("The current procedure's count", count)))
    return;
  image.procedure_count = count;
  for (int i = 1; i <= count; ++i) {
    image.procedure_start[At(i)] = start[At(i)];
    image.procedure_end[At(i)] = end[At(i)];
    image.procedure_line[At(i)] = line[At(i)];
  }
}

bool CheckSessionProcedure(ProjectCursor& in, ProjectImage& image, const std::string& text) {
  const int count = image.procedure_count;
  const int e = count >= 1 ? image.procedure_end[At(count)] : 0;
  if (!in.Check(e >= 0 && e <= kSessionProcedureText,
                OutOfRange("The current procedure's text end", e)))
    return false;
  for (int i = 1; i <= count; ++i) {
    const int s = image.procedure_start[At(i)];
    const int f = image.procedure_end[At(i)];
    if (!in.Check(s >= 1 && f >= s - 1 && f <= e, "The current procedure's command " +
                                                      std::to_string(i) + " lies outside its text"))
      return false;
  }
  image.procedure_text = text.substr(0, static_cast<std::size_t>(e));
  return true;
}

// The first record.
void ReadFirstRecord(ProjectCursor& in, ProjectImage& image, SessionTables& t) {
  in.Begin();
  image.file_active_rows = in.Int();
  in.Int();  // a copy of the row width
  in.Int();  // the cell count (not used)
  image.file_data_row_mark = in.Int();
  image.file_cells = 0;
  for (EngineName& n : t.scalar_name) n = in.Name();
  for (int& s : t.start) s = in.Int();
  for (int k = 1; k <= kSessionSlots; ++k) image.matrix_rows[At(k)] = in.Int();
  for (int k = 1; k <= kSessionSlots; ++k) image.matrix_columns[At(k)] = in.Int();
  t.matrix_count = in.Int();
  for (double& v : t.scalar_value) v = in.Double();
  ReadSessionHeld(in, image);
  ReadSessionNamelists(in, image);
  ReadSessionProcedure(in, image);
  for (std::int32_t& w : image.switches) w = in.Int();
  for (int k = 1; k <= kSessionVariableNames; ++k) {
    const EngineName name = in.Name();
    if (k >= 2) image.variable_names.push_back(name);
    if (k == 1) image.label_variable = name;  // the version mark, looked at below
  }
  for (int k = 1; k <= kSessionSlots; ++k) image.matrix_name[At(k)] = in.Name();
  in.Skip(8);
  ReadDataShapeWords(in, image);
  const std::string text = in.Text(kSessionProcedureText);
  t.scalar_count = in.Int();
  t.flag_words = in.Int();
  in.Int();  // a copy of the row width
  image.settings_word = in.Int();
  in.Raw(image.work_area.data(), kSessionWorkBytes);
  image.cell_width_word = in.Int();
  image.nonlinear_model_type = in.Int();
  image.execution_words[0] = in.Int();
  image.execution_words[1] = in.Int();
  image.execution_word_count = 2;
  in.End();
  if (in.ok()) CheckSessionProcedure(in, image, text);
}

}  // namespace

ProjectReadStatus ReadSessionLayout(const ProjectBytes& bytes, ProjectImage& image,
                                    std::string& reason) {
  ProjectCursor in(bytes);
  auto tables = std::make_unique<SessionTables>();
  SessionTables& t = *tables;
  ReadFirstRecord(in, image, t);
  const EngineName version_mark = image.label_variable;
  image.label_variable = EngineName();
  if (in.ok() && image.variable_count > kDefaultColumnsPerRow - 1)
    return ProjectReadStatus::kTooManyVariables;
  in.Check(t.scalar_count >= kResultScalarCount - 1 && t.scalar_count <= kNamedScalarLimit,
           OutOfRange("The scalar count", t.scalar_count));
  in.Check(image.variable_count >= 0 && image.variable_count < kSessionVariableNames,
           OutOfRange("The variable count", image.variable_count));
  in.Check(image.row_count >= 0, OutOfRange("The row count", image.row_count));
  in.Check(image.sample_count >= 0, OutOfRange("The sample count", image.sample_count));
  in.Check(t.matrix_count == 0 ||
               (t.matrix_count >= kFixedMatrixSlots && t.matrix_count <= kMatrixSlots),
           OutOfRange("The matrix count", t.matrix_count));
  if (!in.ok()) {
    reason = in.reason();
    return in.status();
  }
  image.scalar_count = t.scalar_count;
  for (int k = 1; k <= t.scalar_count; ++k) {
    image.scalar_name[At(k)] = t.scalar_name[At(k)];
    image.scalar_value[At(k)] = t.scalar_value[At(k)];
  }
  image.variable_names.resize(static_cast<std::size_t>(image.variable_count));

  // The sample flags: their number by the version mark in the first variable slot.
  std::int64_t words = static_cast<std::int64_t>(image.row_count) / kSampleFlagsPerWord + 1;
  if (version_mark == EngineName("VERSN5.2")) words = kVersion52FlagWords;
  if (version_mark == EngineName("VERSN6.0")) words = t.flag_words;
  image.flag_word_count = kSampleFlagWords;
  if (!in.Check(words >= 0, OutOfRange("The sample flag word count", words))) {
    reason = in.reason();
    return in.status();
  }
  in.Begin();
  const unsigned char* p = in.Take(static_cast<std::size_t>(words) * 4);
  in.End();
  if (p != nullptr) {
    image.flags.resize(static_cast<std::size_t>(std::min<std::int64_t>(words, kSampleFlagWords)));
    std::memcpy(image.flags.data(), p, image.flags.size() * 4);
  }

  // The matrices: a count of 0 leaves B, VARB, SIGMA and the reserved slot as 1 x 1 zeros.
  std::vector<double> work(static_cast<std::size_t>(kMatrixWorkAreaSize) + 1, 0.0);
  Table<int, kMatrixSlots> start{};
  int count = t.matrix_count;
  if (count == 0) {
    count = kFixedMatrixSlots;
    for (int k = 1; k <= kFixedMatrixSlots; ++k) {
      image.matrix_rows[At(k)] = 1;
      image.matrix_columns[At(k)] = 1;
      start[At(k)] = FixedMatrixStarts[At(k)];
    }
    for (int k = kFixedMatrixSlots + 1; k <= kMatrixSlots; ++k)
      image.matrix_name[At(k)] = EngineName();
  } else {
    for (int k = 1; k <= count; ++k) {
      start[At(k)] = k <= kFixedMatrixSlots ? FixedMatrixStarts[At(k)] : t.start[At(k)];
      const int r = image.matrix_rows[At(k)];
      const int c = image.matrix_columns[At(k)];
      if (!in.Check(r >= 1 && c >= 1 && static_cast<std::int64_t>(r) * c <= kMatrixWorkAreaSize,
                    "matrix " + std::to_string(k) + " has " + std::to_string(r) + " rows and " +
                        std::to_string(c) + " columns")) {
        reason = in.reason();
        return in.status();
      }
    }
    const std::int64_t last =
        start[At(count)] +
        static_cast<std::int64_t>(image.matrix_rows[At(count)]) * image.matrix_columns[At(count)] -
        1;
    if (!in.Check(last >= 1 && last <= kMatrixWorkAreaSize,
                  "matrices end at element " + std::to_string(last) + " of the work area")) {
      reason = in.reason();
      return in.status();
    }
    in.Begin();
    const std::size_t n = std::min(in.Left() / 8, static_cast<std::size_t>(kMatrixWorkAreaSize));
    if (in.Check(static_cast<std::int64_t>(n) >= last, "the matrix record holds too few values")) {
      const unsigned char* values = in.Take(n * 8);
      if (values != nullptr) std::memcpy(work.data() + 1, values, n * 8);
    }
    in.End();
  }
  if (!in.ok()) {
    reason = in.reason();
    return in.status();
  }
  image.matrix_name[1] = EngineName("B");
  image.matrix_name[2] = EngineName("VARB");
  if (!ArrangeProjectMatrices(count, start, work, 1, kMatrixWorkAreaSize, image, reason))
    return ProjectReadStatus::kDamaged;

  // The rows: single-precision values, one record per row, up to the end of the file.
  image.cell_width_word = 0;
  image.plan = PlanProjectShape(image);
  ProjectRows& rows = image.rows;
  rows.single = true;
  rows.records = true;
  rows.count = 0;
  rows.ended_early = true;
  const int v = image.variable_count;
  const std::int64_t limit =
      image.plan.fits ? static_cast<std::int64_t>(image.plan.active_rows) + 1 : INT64_MAX;
  while (v >= 1 && in.ok() && !in.AtEnd()) {
    if (rows.count >= limit) {
      rows.ended_early = false;
      break;
    }
    in.Begin();
    if (rows.count == 0) rows.first_byte = in.offset();
    in.Skip(static_cast<std::size_t>(v) * 4);
    in.End();
    if (in.ok()) ++rows.count;
  }
  if (in.ok() && !in.AtEnd()) in.Fail(ProjectReadStatus::kDamaged, "records follow the last row");
  if (in.ok() && bytes.broken_tail)
    in.Fail(ProjectReadStatus::kEndOfFile, "the last record is cut short");
  if (!in.ok()) {
    reason = in.reason();
    return in.status();
  }
  if (!FinishProjectScalars(image, reason)) return ProjectReadStatus::kDamaged;
  return ProjectReadStatus::kOk;
}

void RestoreSession(int& err) {
  LoadProjectLayout(&ReadSessionLayout, err);
}

}  // namespace tbk
