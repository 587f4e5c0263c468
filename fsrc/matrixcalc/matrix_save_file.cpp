// The matrix save file and the matrix export (see matrix_save_file.h).
#include "fsrc/matrixcalc/matrix_save_file.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "platform/recio/format.h"
#include "platform/recio/replacing_file.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// PutInt, GetInt and the element copies move raw memory with no byte swapping, so the host's byte
// order is the file's byte order.
static_assert(std::endian::native == std::endian::little, "the save file is little-endian");

// Twenty characters, written twice, so the signature takes bytes 0 to 39 and the matrix count
// follows at offset 40.
constexpr std::string_view kSignature = "1234567890ABCDEFGHIJ";
constexpr int kOpenFailed = 580;
constexpr int kReadWriteFailed = 581;
constexpr int kNotSaveFile = 597;
constexpr int kExportRefused = 787;
constexpr int kFileConflictError = 389;  // "File conflict.Opening crnt. input for output ..."
constexpr int kExportColumnLimit = 255;
constexpr int kExportLineWidth = 80;
// The names begin after the 40 signature bytes and the 4-byte count: 40 + 4 = 44.
constexpr std::size_t kNamesOffset = 44;
// The header holds one array after another, not one record per matrix: 8-byte names, then 4-byte
// starts, rows and columns. Slot k is at index k - 1, so the row count of slot 3 lies at
// kRowsOffset + 8.
constexpr std::size_t kStartsOffset = kNamesOffset + 8 * kMatrixSlots;
constexpr std::size_t kRowsOffset = kStartsOffset + 4 * kMatrixSlots;
constexpr std::size_t kColumnsOffset = kRowsOffset + 4 * kMatrixSlots;
// Ties the offsets the reader uses to the header size, so a change to one part of the layout
// cannot go unnoticed.
static_assert(kColumnsOffset + 4 * kMatrixSlots == kMatrixSaveHeaderBytes);

// The errors name the file under them, with the system's reason when it gave one.
void ReportFileDetail(const std::string& path, int error_number) {
  // An error_number of 0 means the system gave no reason, and the path then stands alone.
  ReportErrorDetail((path.empty() ? std::string("(no file name)") : path) +
                    (error_number != 0 ? std::string(": ") + std::strerror(error_number) : ""));
}
void OpenFailed(const std::string& path, int error_number) {
  ReportErrorText(kOpenFailed, "Error occurred attempting to open file for MGET/MPUT");
  ReportFileDetail(path, error_number);
}
void ReadWriteFailed(const std::string& path, int error_number) {
  ReportErrorText(kReadWriteFailed, "Error occurred in READ/WRITE during MGET or MPUT");
  ReportFileDetail(path, error_number);
}

void PutInt(std::vector<char>& out, std::int32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

// The caller must have checked that at + 4 bytes are present. Copying through memcpy avoids any
// alignment demand on the offset.
std::int32_t GetInt(const std::vector<char>& in, std::size_t at) {
  std::int32_t v = 0;
  std::memcpy(&v, in.data() + at, 4);
  return v;
}

}  // namespace

// Builds the header from MatrixTable, then writes it and the elements of slots 1 to count. Returns
// false once an error has been reported.
bool WriteMatrixSaveFile(const std::string& path) {
  const MatrixTableRecord& t = MatrixTable;
  std::vector<char> header;
  header.reserve(kMatrixSaveHeaderBytes);
  header.insert(header.end(), kSignature.begin(), kSignature.end());
  header.insert(header.end(), kSignature.begin(), kSignature.end());
  PutInt(header, t.count);
  // All kMatrixSlots slots are written, not just the first count, which keeps the header at its
  // fixed size and every array at its fixed offset.
  for (int k = 1; k <= kMatrixSlots; ++k) {
    const std::string_view name = t.name[At(k)].padded();
    header.insert(header.end(), name.begin(), name.begin() + EngineName::kLength);
  }
  for (const auto* field : {&t.start, &t.rows, &t.columns})
    for (int k = 1; k <= kMatrixSlots; ++k) PutInt(header, (*field)[At(k)]);

  if (path.empty()) {
    OpenFailed(path, 0);
    return false;
  }
  // The command file being run, and a file the run has open, are never replaced.
  if (recio::IsProtectedFile(path) || recio::UnitHoldingFile(path) != 0 ||
      recio::IsReservedForWriting(path)) {
    int err = 0;
    ReportError(kFileConflictError, err);
    ReportErrorDetail(path + (recio::IsProtectedFile(path)
                                  ? ": the file is the command file being run"
                              : recio::UnitHoldingFile(path) != 0
                                  ? ": the run has the file open"
                                  : ": the run writes the file (an option of the runner)"));
    return false;
  }
  // A temporary file beside the target, renamed over it after a complete write (a link of
  // that name is replaced, never followed); a device is written in place.
  recio::ReplacingFile file;
  std::FILE* out = nullptr;
  if (!recio::ReplacesByRenaming(path))
    out = std::fopen(path.c_str(), "wb");
  else if (file.Begin(path, "wb"))
    out = file.stream();
  if (out == nullptr) {
    OpenFailed(path, errno);
    return false;
  }
  bool written = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  for (int k = 1; k <= t.count && written; ++k) {
    // Widened before multiplying, so that the product cannot overflow an int.
    const long long size = static_cast<long long>(t.rows[At(k)]) * t.columns[At(k)];
    // An empty matrix adds no bytes to the file; the reader skips it in the same way.
    if (size <= 0) continue;
    // Straight from the work area: matrix k's elements lie at its start, by rows.
    written = std::fwrite(MatrixWorkArea.base() + t.start[At(k)], 8, static_cast<std::size_t>(size),
                          out) == static_cast<std::size_t>(size);
  }
  // errno is saved here because the flush and close below may change it.
  int error_number = written ? 0 : errno;
  // Flushing brings out errors on data still in the stream's buffer before the target is replaced.
  // EIO stands in when errno is 0, so that a failure still counts as one.
  if (std::fflush(out) != 0 && error_number == 0) error_number = errno != 0 ? errno : EIO;
  if (file.active()) {
    written = written && error_number == 0;
    if (!written) file.Abandon();  // the temporary file this MPUT made, never the target
    // Commit is reached only when the writes and the flush succeeded; its own failure is reported
    // like a failed write.
    if (written && !file.Commit()) {
      error_number = errno != 0 ? errno : EIO;
      written = false;
    }
  } else {
    // Only a device written in place is closed here; the other stream came from the ReplacingFile.
    if (std::fclose(out) != 0 && error_number == 0) error_number = errno != 0 ? errno : EIO;
    written = written && error_number == 0;
  }
  if (!written) {
    ReadWriteFailed(path, error_number != 0 ? error_number : EIO);
    return false;
  }
  return true;
}

// Reads the file into memory, checks it, and only then fills MatrixTable and MatrixWorkArea. When
// it returns false, both are as they were.
bool ReadMatrixSaveFile(const std::string& path) {
  if (path.empty()) {
    OpenFailed(path, 0);
    return false;
  }
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) {
    OpenFailed(path, errno);
    return false;
  }
  // No save file is larger than the header and the whole work area.
  const std::size_t largest =
      kMatrixSaveHeaderBytes + 8 * static_cast<std::size_t>(std::max(kMatrixWorkAreaSize, 0)) + 1;
  std::vector<char> file;
  char buffer[65536];
  // Stops once more than largest bytes are held, which bounds the memory used for a huge file.
  // Such a file then fails the signature or exact length check below.
  for (std::size_t n; file.size() <= largest && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
    file.insert(file.end(), buffer, buffer + n);
  const int error_number = std::ferror(in) != 0 ? (errno != 0 ? errno : EIO) : 0;
  std::fclose(in);
  if (error_number != 0) {
    ReadWriteFailed(path, error_number);
    return false;
  }
  const std::size_t sig = kSignature.size();
  // The size is tested first, so that both views stay inside the data; a file too short for two
  // signatures is reported as not a save file.
  if (file.size() < 2 * sig || std::string_view(file.data(), sig) != kSignature ||
      std::string_view(file.data() + sig, sig) != kSignature) {
    ReportErrorText(kNotSaveFile, "Not a matrix save file!");
    ReportFileDetail(path, 0);
    return false;
  }
  // The whole file is checked before the table changes.
  bool sound = file.size() >= kMatrixSaveHeaderBytes;
  const int count = sound ? GetInt(file, 40) : 0;
  // The fixed slots must all be present, and the count may not pass the table's capacity.
  sound = sound && count >= kFixedMatrixSlots && count <= kMatrixSlots;
  std::vector<std::int32_t> start(kMatrixSlots + 1), rows(kMatrixSlots + 1),
      columns(kMatrixSlots + 1);
  long long elements = 0;
  // Slots beyond count are read too, because the whole table is replaced below.
  for (int k = 1; sound && k <= kMatrixSlots; ++k) {
    start[k] = GetInt(file, kStartsOffset + 4 * (k - 1));
    rows[k] = GetInt(file, kRowsOffset + 4 * (k - 1));
    columns[k] = GetInt(file, kColumnsOffset + 4 * (k - 1));
  }
  for (int k = 1; sound && k <= count; ++k) {
    if (rows[k] < 0 || columns[k] < 0) {
      sound = false;
      break;
    }
    const long long size = static_cast<long long>(rows[k]) * columns[k];
    // A fixed slot must have its set start and, except for the last one, end before the next fixed
    // slot. A later slot must begin right after its predecessor: after a 2 x 3 matrix at 101, the
    // next start is 107.
    if (k <= kFixedMatrixSlots)
      sound = start[k] == FixedMatrixStarts[At(k)] &&
              (k == kFixedMatrixSlots || start[k] + size <= FixedMatrixStarts[At(k + 1)]);
    else
      sound = start[k] == start[k - 1] + static_cast<long long>(rows[k - 1]) * columns[k - 1];
    // The last element lies at start + size - 1, so 6 elements from position 5 end at 10.
    sound = sound && start[k] + size - 1 <= kMatrixWorkAreaSize;
    elements += size;
  }
  // The length must match exactly, which rejects both truncated files and trailing bytes. With 10
  // elements in all, the file is the header plus 80 bytes. The copies below rely on this and check
  // no bounds.
  sound = sound && static_cast<long long>(file.size()) == kMatrixSaveHeaderBytes + 8 * elements;
  if (!sound) {
    ReadWriteFailed(path, 0);
    return false;
  }
  MatrixTableRecord& t = MatrixTable;
  t.count = count;
  for (int k = 1; k <= kMatrixSlots; ++k) {
    t.name[At(k)] =
        EngineName(std::string_view(file.data() + kNamesOffset + 8 * (k - 1), EngineName::kLength));
    t.start[At(k)] = start[k];
    t.rows[At(k)] = rows[k];
    t.columns[At(k)] = columns[k];
  }
  // Elements follow the header in slot order without gaps, so the offset advances by each matrix's
  // size, whatever its start in the work area.
  std::size_t at = kMatrixSaveHeaderBytes;
  for (int k = 1; k <= count; ++k) {
    const long long size = static_cast<long long>(rows[k]) * columns[k];
    if (size <= 0) continue;
    std::memcpy(MatrixWorkArea.base() + start[k], file.data() + at,
                static_cast<std::size_t>(size) * 8);
    at += static_cast<std::size_t>(size) * 8;
  }
  return true;
}

// Writes each listed matrix to the open export unit as a heading, one comma-separated line per row
// and a blank line. It returns false if no export file is open or the list cannot be parsed.
bool ExportMatrices(std::string_view list) {
  if (ExportUnit == 0 || !recio::IsUnitOpen(ExportUnit)) {
    ReportErrorText(kExportRefused, "You must open an EXPORT file before exporting matrices");
    return false;
  }
  DynamicTable<int> slots(kMatrixSlots + 1, 0);
  int count = 0;
  int err = 0;
  // The parser is given a copy of the names, so it cannot alter those in MatrixTable.
  Table<EngineName, kMatrixSlots> names = MatrixTable.name;
  ParseVariableList(std::string(list), names.base(), MatrixTable.count, count, slots, err);
  if (err != 0) {
    OutputSwitches.OutputSuppressed = 0;
    return false;
  }
  for (int i = 1; i <= count; ++i) {
    const int k = slots[At(i)];
    const EngineName& name = MatrixTable.name[At(k)];
    const int rows = MatrixTable.rows[At(k)];
    const int cols = MatrixTable.columns[At(k)];
    // Exactly 255 columns still pass. A wider matrix is reported and skipped, and the rest of the
    // list goes on.
    if (cols > kExportColumnLimit) {
      ReportErrorText(kExportRefused, "Matrix " + std::string(name.trimmed()) +
                                          " has > 255 columns. Cannot export it to Excel.");
      continue;
    }
    std::vector<std::string> lines;
    std::string head = recio::FormatLine("('Matrix ',A8,' has ',I4,' rows and ',I4,' columns.')",
                                         {name.padded(), rows, cols});
    // Pads the heading with blanks, or cuts it, to exactly 80 characters.
    head.resize(kExportLineWidth, ' ');
    lines.push_back(head);
    const int start = MatrixTable.start[At(k)];
    for (int r = 0; r < rows; ++r) {
      std::string line;
      for (int c = 0; c < cols; ++c) {
        if (c > 0) line += ',';
        // Elements lie by rows: with start 11 and 3 columns, r = 1 and c = 2 give position 11 + 3
        // + 2 = 16.
        line += recio::FormatLine("(G14.6)", {GetMatrixWorkElement(start + r * cols + c)});
      }
      lines.push_back(line);
    }
    lines.emplace_back(kExportLineWidth, ' ');
    for (const std::string& line : lines)
      if (recio::WriteLine(ExportUnit, line) != 0) {
        WriteOutputLine("Write error exporting matrices to CSV file.");
        return true;
      }
  }
  return true;
}

}  // namespace tbk
