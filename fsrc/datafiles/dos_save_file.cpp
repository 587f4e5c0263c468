// LOAD of an old DOS save file (see dos_save_file.h).
#include "fsrc/datafiles/dos_save_file.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/byte_reader.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/project_image.h"
#include "fsrc/numerics/random.h"
#include "fsrc/transform/dates_command.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kDataFileNameLength = 64;
constexpr int kSwitchWordsRead = 200;
constexpr int kSwitchTableWords = 10;
constexpr int kRowsPerInt16Flag = 15;
constexpr std::int32_t kAllFlagsSet = 1073741823;  // 30 rows in the sample
constexpr int kDataFileMissingError = 710;
constexpr int kDataFileDialogResult = 1;

// The reader of the save file's records: the items of short and long records with their
// framing, every read bounded by the file's end. The first failure sticks with its reason.
class DosRecords {
 public:
  explicit DosRecords(std::span<const unsigned char> bytes) : in_(bytes) {}

  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }
  bool Fail(const std::string& why) {
    if (ok_) reason_ = why;
    ok_ = false;
    return false;
  }

  int Int16() {
    int v = 0;
    if (ok_ && !in_.I16(v)) Fail("file ends inside " + what_);
    return ok_ ? v : 0;
  }
  std::int32_t Int32() {
    std::int32_t v = 0;
    if (ok_ && !in_.I32(v)) Fail("file ends inside " + what_);
    return ok_ ? v : 0;
  }
  double Real() {
    float v = 0.0f;
    if (ok_ && !in_.F32(v)) Fail("file ends inside " + what_);
    return ok_ ? static_cast<double>(v) : 0.0;
  }
  double Double() {
    double v = 0.0;
    if (ok_ && !in_.F64(v)) Fail("file ends inside " + what_);
    return ok_ ? v : 0.0;
  }
  EngineName Name() {
    std::string text;
    if (ok_ && !in_.Text(EngineName::kLength, text)) Fail("file ends inside " + what_);
    for (char& c : text)
      if (c == '\0') c = ' ';
    return ok_ ? EngineName(text) : EngineName();
  }
  std::string Text(std::size_t n) {
    std::string text;
    if (ok_ && !in_.Text(n, text)) Fail("file ends inside " + what_);
    return text;
  }
  // Names the items read next, for the reason of a failure.
  void Expect(const std::string& what) { what_ = what; }
  void Skip(std::size_t n) {
    if (ok_ && !in_.Skip(n)) Fail("file ends inside " + what_);
  }

  // A short record: its framing byte (the items follow; EndShort passes the closing byte).
  void BeginShort(const std::string& what) {
    what_ = what;
    Skip(1);
  }
  void EndShort() { Skip(1); }
  // A long record of n items of size bytes each: its count word, checked to be sane and the
  // items to lie within the file.
  bool BeginLong(const std::string& what, std::uint64_t n, std::uint64_t size) {
    what_ = what;
    count_ = Int32();
    if (!ok_) return false;
    if (count_ < 0) return Fail(what + " has a negative record length");
    if (!FitsInRemaining(in_, n, size)) return Fail("file ends inside " + what);
    return true;
  }
  // After the items: the framing bytes that follow them (as many as count + 16 has
  // significant bytes, the rule of SkipUnformattedRecords).
  void EndLong() {
    const auto m = static_cast<std::uint32_t>(static_cast<std::int64_t>(count_) + 16);
    std::size_t bytes = 1;
    while (bytes < 4 && (m >> (8 * bytes)) != 0) ++bytes;
    Skip(bytes);
  }
  ByteReader& in() { return in_; }

 private:
  ByteReader in_;
  bool ok_ = true;
  std::string reason_;
  std::string what_ = "the header";
  std::int32_t count_ = 0;
};

std::string Directory(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool ReadWholeFile(int unit, const std::string& name, std::vector<unsigned char>& bytes) {
  if (name.empty()) return false;
  if (recio::OpenUnit(unit, name, recio::FileStatus::kOld, recio::FileForm::kBinary) != recio::kOk)
    return false;
  const int status = LoadUnitBytes(unit, bytes);
  recio::CloseUnit(unit);
  return status == 0;
}

// The separate data file: where the save file says, beside the save file, or where the user
// points in the file dialog. False when the user cancels.
bool ReadDataFile(const std::string& stored, const std::string& save_file,
                  std::vector<unsigned char>& bytes) {
  const std::string name = TrimmedFileName(stored);
  if (ReadWholeFile(kDosDataFileUnit, name, bytes)) return true;
  if (ReadWholeFile(kDosDataFileUnit, Directory(save_file) + BaseName(name), bytes)) return true;
  std::string path = name;
  for (;;) {
    std::string padded = path;
    padded.resize(kDataFileNameLength, ' ');
    WriteOutputFormat("('Temp file ',A64)", {padded});
    SetMessage(recio::FormatLine("('Cannot find:',A47)", {padded.substr(0, 47)}));
    int err = 0;
    ReportError(kDataFileMissingError, err);
    std::string chosen;
    // Cancelled, or the same file chosen again: the restore ends.
    if (AskFileName(path, chosen) != kDataFileDialogResult || chosen == path) return false;
    path = chosen;
    if (ReadWholeFile(kDosDataFileUnit, path, bytes)) return true;
  }
}

// A save file being read: its records, the image they fill, and what one stage leaves for the
// next (the header's counts, the rows, the 16-bit sample flags).
struct DosSaveRead {
  DosSaveRead(std::span<const unsigned char> file, const std::string& save_file_name,
              ProjectImage& image_read, std::string& failure)
      : f(file), save_file(save_file_name), image(image_read), reason(failure) {}

  DosRecords f;
  const std::string& save_file;
  ProjectImage& image;
  std::string& reason;
  std::int32_t row_count = 0;
  std::int32_t sample_count = 0;
  int v = 0;
  int columns = 0;
  int location = 0;
  int full_sample = 0;
  std::int32_t active_rows = 0;
  std::int32_t data_row_mark = 0;
  std::int32_t old_cells = 0;
  int stored_width = 0;
  std::vector<float> values;
  int stored_rows = 0;
  std::vector<int> flags16;
};

// Fails the read with why as its reason; always false.
bool Fail(DosSaveRead& d, const std::string& why) {
  d.f.Fail(why);
  d.reason = d.f.reason();
  return false;
}

// A short record holding one int16 count (what names it), refused outside low to high.
bool ReadShortCount(DosSaveRead& d, const std::string& what, int low, int high, int& count) {
  DosRecords& f = d.f;
  f.BeginShort("the " + what);
  count = f.Int16();
  f.EndShort();
  if (!f.ok()) return Fail(d, f.reason());
  if (count < low || count > high)
    return Fail(d, what + " " + std::to_string(count) + " is out of range");
  return true;
}

// The header and the shape record, their counts checked.
bool ReadHeaderAndShape(DosSaveRead& d) {
  DosRecords& f = d.f;
  f.Int16();
  d.row_count = f.Int32();
  f.Int16();
  d.sample_count = f.Int32();
  d.v = f.Int16();
  d.columns = f.Int16();
  d.location = f.Int16();
  d.full_sample = f.Int16();
  f.Skip(3 * 2 + 4);
  f.BeginShort("the shape record");
  d.active_rows = f.Int32();
  d.data_row_mark = f.Int32();
  f.Int16();
  d.old_cells = f.Int32();
  d.stored_width = f.Int16();
  f.EndShort();
  if (!f.ok()) return Fail(d, f.reason());
  const std::int32_t row_count = d.row_count;
  const int v = d.v;
  if (row_count < 0 || row_count > kSampleFlagWords * 30)
    return Fail(d, "row count " + std::to_string(row_count) + " is out of range");
  if (v < 0 || v > kDefaultColumnsPerRow - 1 || v + 1 > kVariableNameSlots)
    return Fail(d, "variable count " + std::to_string(v) + " is out of range");
  if (d.sample_count < 0 || d.sample_count > row_count)
    return Fail(d, "sample count " + std::to_string(d.sample_count) + " is out of range");
  if (d.columns < v || d.columns > kDefaultColumnsPerRow)
    return Fail(d, "row width " + std::to_string(d.columns) + " is out of range");
  if (d.active_rows < 0 || d.old_cells < 0 || d.data_row_mark < 1 ||
      d.data_row_mark - 1 > row_count)
    return Fail(d, "shape record holds impossible counts");
  return true;
}

// The rows held in the save file itself, one long record each.
bool ReadRowsInFile(DosSaveRead& d) {
  DosRecords& f = d.f;
  const int v = d.v;
  f.BeginShort("the row count record");
  const std::int32_t r = f.Int32();
  f.EndShort();
  if (!f.ok()) return Fail(d, f.reason());
  if (r < 0 || r > d.row_count)
    return Fail(d, "row count " + std::to_string(r) + " is out of range");
  d.stored_rows = r;
  d.values.reserve(static_cast<std::size_t>(r) * static_cast<std::size_t>(v));
  for (int i = 1; i <= r && f.ok(); ++i) {
    if (!f.BeginLong("data row " + std::to_string(i), static_cast<std::uint64_t>(v), 4)) break;
    for (int j = 1; j <= v; ++j) d.values.push_back(static_cast<float>(f.Real()));
    f.EndLong();
  }
  return true;
}

// The rows held in the separate data file the save file names.
bool ReadRowsFromDataFile(DosSaveRead& d) {
  DosRecords& f = d.f;
  const int v = d.v;
  f.Expect("the data file record");
  f.Int16();
  const std::string data_name = f.Text(kDataFileNameLength);
  f.Int16();
  if (!f.ok()) return Fail(d, f.reason());
  if (d.stored_width < std::max(v, 1) || d.stored_width > kDefaultColumnsPerRow)
    return Fail(d, "stored row width " + std::to_string(d.stored_width) + " is out of range");
  std::vector<unsigned char> data;
  if (!ReadDataFile(data_name, d.save_file, data))
    return Fail(d, "data file " + TrimmedFileName(data_name) + " was not found");
  d.stored_rows = d.data_row_mark - 1;
  const int stored_rows = d.stored_rows;
  const std::size_t record = static_cast<std::size_t>(d.stored_width) * 4;
  if (data.size() / record < static_cast<std::size_t>(stored_rows))
    return Fail(d, "data file holds fewer than " + std::to_string(stored_rows) + " rows");
  d.values.resize(static_cast<std::size_t>(stored_rows) * static_cast<std::size_t>(v));
  for (int i = 0; i < stored_rows; ++i)
    std::memcpy(d.values.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(v),
                data.data() + static_cast<std::size_t>(i) * record,
                static_cast<std::size_t>(v) * 4);
  return true;
}

// The variable names (each checked) and the sample flags.
bool ReadNamesAndFlags(DosSaveRead& d) {
  DosRecords& f = d.f;
  ProjectImage& image = d.image;
  const int v = d.v;
  image.variable_names.clear();
  if (f.BeginLong("the variable names", static_cast<std::uint64_t>(v), EngineName::kLength)) {
    for (int j = 1; j <= v; ++j) image.variable_names.push_back(f.Name());
    f.EndLong();
  }
  const int flag_words = d.row_count / kRowsPerInt16Flag + 1;
  if (f.BeginLong("the sample flags", static_cast<std::uint64_t>(flag_words), 2)) {
    for (int i = 1; i <= flag_words; ++i) d.flags16.push_back(f.Int16());
    f.EndLong();
  }
  if (!f.ok()) return Fail(d, f.reason());
  for (int k = 1; k <= v; ++k) {
    int bad = -99;
    CheckNameSyntax(image.variable_names[static_cast<std::size_t>(k - 1)], bad);
    if (bad != 0) return Fail(d, "variable name " + std::to_string(k) + " is not a valid name");
  }
  return true;
}

// The matrices: their count, their directory (each checked to fit the work area), their values
// and the arrangement of the engine's table, which always holds the four fixed slots.
bool ReadMatrices(DosSaveRead& d) {
  DosRecords& f = d.f;
  ProjectImage& image = d.image;
  int m = 0;
  if (!ReadShortCount(d, "matrix count", kFixedMatrixSlots - 1, kMatrixSlots, m)) return false;
  Table<int, kMatrixSlots> start{};
  if (f.BeginLong("the matrix directory", static_cast<std::uint64_t>(m), 16)) {
    for (int k = 1; k <= m; ++k) {
      image.matrix_name[At(k)] = f.Name();
      const std::int32_t s = f.Int32();
      image.matrix_rows[At(k)] = f.Int16();
      image.matrix_columns[At(k)] = f.Int16();
      start[At(k)] = k <= kFixedMatrixSlots ? FixedMatrixStarts[At(k)] : s;
    }
    f.EndLong();
  }
  if (!f.ok()) return Fail(d, f.reason());
  const std::int64_t size = kMatrixWorkAreaSize;
  std::int64_t region_last = FixedMatrixStarts[At(kFixedMatrixSlots)] - 1;
  for (int k = 1; k <= m; ++k) {
    const std::int64_t r = image.matrix_rows[At(k)];
    const std::int64_t c = image.matrix_columns[At(k)];
    if (r < 0 || c < 0 || r * c > size || start[At(k)] < 1 || start[At(k)] + r * c - 1 > size)
      return Fail(d, "matrix " + std::to_string(k) + " has impossible dimensions or start");
    if (k >= kFixedMatrixSlots) region_last = std::max(region_last, start[At(k)] + r * c - 1);
  }
  std::vector<double> work(static_cast<std::size_t>(size) + 1, 0.0);
  for (int k = 1; k <= std::min(m, kFixedMatrixSlots - 1); ++k) {
    const std::int64_t n =
        static_cast<std::int64_t>(image.matrix_rows[At(k)]) * image.matrix_columns[At(k)];
    if (!f.BeginLong("matrix " + image.matrix_name[At(k)].str(), static_cast<std::uint64_t>(n), 4))
      break;
    for (std::int64_t i = 0; i < n; ++i)
      work[static_cast<std::size_t>(start[At(k)] + i)] = f.Real();
    f.EndLong();
  }
  const std::int64_t region_first = FixedMatrixStarts[At(kFixedMatrixSlots)];
  if (m >= kFixedMatrixSlots && f.ok()) {
    const std::int64_t n = region_last - region_first + 1;
    if (f.BeginLong("the matrices after SIGMA", static_cast<std::uint64_t>(n), 4)) {
      for (std::int64_t i = 0; i < n; ++i)
        work[static_cast<std::size_t>(region_first + i)] = f.Real();
      f.EndLong();
    }
  }
  if (!f.ok()) return Fail(d, f.reason());
  if (!ArrangeProjectMatrices(m, start, work, region_first, region_last, image, d.reason)) {
    f.Fail(d.reason);
    return false;
  }
  while (image.matrix_count < kFixedMatrixSlots) {
    ++image.matrix_count;
    image.matrix_name[At(image.matrix_count)] = EngineName();
    image.matrix_rows[At(image.matrix_count)] = 0;
    image.matrix_columns[At(image.matrix_count)] = 0;
    image.matrix_values.emplace_back();
  }
  return true;
}

// The random seed and the scalars.
bool ReadSeedAndScalars(DosSaveRead& d, double& seed) {
  DosRecords& f = d.f;
  ProjectImage& image = d.image;
  f.BeginShort("the random seed");
  seed = f.Double();
  f.EndShort();
  int scalars = 0;
  if (!ReadShortCount(d, "scalar count", 0, kNamedScalarLimit, scalars)) return false;
  image.scalar_count = scalars;
  if (f.BeginLong("the scalars", static_cast<std::uint64_t>(scalars), EngineName::kLength + 8)) {
    for (int k = 1; k <= scalars; ++k) {
      image.scalar_name[At(k)] = f.Name();
      image.scalar_value[At(k)] = f.Double();
    }
    f.EndLong();
  }
  return true;
}

// The namelists, every member checked to name a variable.
bool ReadNamelists(DosSaveRead& d) {
  DosRecords& f = d.f;
  ProjectImage& image = d.image;
  int lists = 0;
  if (!ReadShortCount(d, "namelist count", 0, kNamelistSlots, lists)) return false;
  image.namelists = NamelistTableRecord{};
  image.namelists.count = lists;
  for (int l = 1; l <= lists && f.ok(); ++l) {
    f.BeginShort("namelist " + std::to_string(l));
    image.namelists.name[At(l)] = f.Name();
    const int members = f.Int16();
    f.EndShort();
    if (!f.ok()) break;
    if (members < 0 || members > kNamelistMembers)
      return Fail(d,
                  "namelist " + std::to_string(l) + " has " + std::to_string(members) + " members");
    image.namelists.size[At(l)] = members;
    if (!f.BeginLong("namelist " + std::to_string(l), static_cast<std::uint64_t>(members), 2))
      break;
    for (int i = 1; i <= members; ++i) {
      const int member = f.Int16();
      if (f.ok() && (member < 1 || member > d.v + 1))
        return Fail(d,
                    "namelist " + std::to_string(l) + " names variable " + std::to_string(member));
      image.namelists.member[At(l)][At(i)] = member;
    }
    f.EndLong();
  }
  if (!f.ok()) return Fail(d, f.reason());
  return true;
}

// The switch words and the two tables (words 201 to 220 of the block).
bool ReadSwitchWords(DosSaveRead& d) {
  DosRecords& f = d.f;
  f.Expect("the switch words");
  f.Int16();
  for (int w = 1; w <= kSwitchWordsRead + 2 * kSwitchTableWords; ++w)
    d.image.switches[At(w)] = f.Int16();
  f.Int16();
  if (!f.ok()) return Fail(d, f.reason());
  return true;
}

// The staged workspace: the shape, the sample flags, what the old generation cannot supply,
// and the rows.
bool StageWorkspace(DosSaveRead& d, ProjectBytes& rows) {
  ProjectImage& image = d.image;
  image.version = 0;
  image.row_count = d.row_count;
  image.sample_count = d.sample_count;
  image.variable_count = d.v;
  image.columns_per_row = d.location == 0 ? d.columns : d.stored_width;
  image.full_sample_switch = d.full_sample;
  image.file_active_rows = d.active_rows;
  image.file_cells = d.old_cells;
  image.file_data_row_mark = d.stored_rows + 1;
  image.plan = PlanProjectShape(image);
  if (!image.plan.fits)
    return Fail(d, "data set of " + std::to_string(d.row_count) +
                       " rows needs more cells than the " +
                       std::to_string(DataAreaShape.CellCount) + " allocated");
  // Sample flags: word i (30 rows) from int16 words 2i - 1 and 2i; every row beyond those
  // read is in the sample.
  const std::vector<int>& flags16 = d.flags16;
  const int words = std::min(kSampleFlagWords, image.plan.active_rows / 30 + 1);
  image.flag_word_count = words;
  image.flags.assign(static_cast<std::size_t>(words), kAllFlagsSet);
  for (std::size_t i = 0; 2 * i < flags16.size() && i < image.flags.size(); ++i) {
    const std::int32_t low = flags16[2 * i] & 0x7fff;
    const std::int32_t high = 2 * i + 1 < flags16.size() ? (flags16[2 * i + 1] & 0x7fff) : 0;
    image.flags[i] = low + 32768 * high;
  }
  // What the old generation cannot supply: no current procedure, no library, no held
  // equation (the image's defaults), no nonlinear model type.
  image.procedure_present = true;
  image.procedure_count = 0;
  image.library_present = true;
  image.library.clear();
  image.nonlinear_model_type = 0;
  image.labels_read = false;

  rows.data.resize(d.values.size() * sizeof(float));
  if (!d.values.empty()) std::memcpy(rows.data.data(), d.values.data(), rows.data.size());
  image.rows.first_byte = 0;
  image.rows.records = false;
  image.rows.single = true;
  image.rows.count = d.stored_rows;
  image.rows.ended_early = false;
  if (!FinishProjectScalars(image, d.reason)) {
    d.f.Fail(d.reason);
    return false;
  }
  return true;
}

// Everything the save file holds, read into image and its rows (singles, contiguous) into
// rows. False with reason on any failure.
bool ReadDosSave(std::span<const unsigned char> file, const std::string& save_file,
                 ProjectImage& image, ProjectBytes& rows, double& seed, std::string& reason) {
  DosSaveRead d(file, save_file, image, reason);
  if (!ReadHeaderAndShape(d)) return false;
  const bool rows_read = d.location == 0 ? ReadRowsInFile(d) : ReadRowsFromDataFile(d);
  if (!rows_read) return false;
  if (!d.f.ok()) return Fail(d, d.f.reason());
  return ReadNamesAndFlags(d) && ReadMatrices(d) && ReadSeedAndScalars(d, seed) &&
         ReadNamelists(d) && ReadSwitchWords(d) && StageWorkspace(d, rows);
}

constexpr std::string_view kRestoreNotes[] = {
    "Session restored from DOS SAVE file.",
    "NOTE: Could not restore calendar. If time series, use DATES",
    "Any text editor, current proc. and proc library were lost.",
    "Could not recover ;HOLD model results. If lost, pls remake.",
    "You should now save the current session with TARBEK/W.",
};

}  // namespace

int RestoreDosSaveFile(const std::string& name) {
  SetProjectFileFailureDetail("");
  std::vector<unsigned char> file;
  if (!ReadWholeFile(kProjectFileUnit, name, file)) {
    const std::string why = recio::LastErrorReason();
    SetProjectFileFailureDetail("The file could not be read" + (why.empty() ? "" : ": " + why) +
                                ". Nothing was loaded.");
    return kDosRestoreError;
  }
  auto image = std::make_unique<ProjectImage>();
  ProjectBytes rows;
  double seed = 0.0;
  std::string reason;
  if (!ReadDosSave(file, name, *image, rows, seed, reason)) {
    SetProjectFileFailureDetail("The DOS save file's " + reason + ". Nothing was loaded.");
    return kDosRestoreError;
  }
  BoundedValueFlag = 0;
  CommitProjectImage(*image, rows);
  ObservationLabelTable.count = 0;
  ResetDateScheme();
  SetRandomSeed(seed);
  for (std::string_view note : kRestoreNotes) {
    WriteOutputLine(note);
    WriteTraceLine(note, static_cast<int>(note.size()), 3);
  }
  return 0;
}

}  // namespace tbk
