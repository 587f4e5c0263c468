// The bytes of a project file and the cursor that reads its items (see project_image.h).
#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "fsrc/datafiles/project_image.h"
#include "platform/recio/units.h"

namespace tbk {

// Loads a project file into memory and hands out its items one by one, moving a single position
// forward through the bytes. ReadProjectBytes must run first, and its result must outlive the
// cursor, which keeps a reference and a view into it. Begin and End move between records, while
// the item readers all go through Need, which checks the bytes left before the position advances.
// The first failure is kept in the status, so a caller can read a group of items and test once
// afterwards.
static_assert(std::endian::native == std::endian::little,
              "the project file is read as the machine holds its numbers");

// The first ReadRecord doubles as a probe: kWrongForm means the unit is a byte stream, and other
// statuses go on to the record loop.
int ReadProjectBytes(int unit, ProjectBytes& bytes) {
  bytes = ProjectBytes{};
  std::vector<unsigned char> record;
  int status = recio::ReadRecord(unit, record);
  if (status == recio::kWrongForm) {
    // A byte stream: the whole file at once, in place when the system maps it.
    if (recio::MapRestOfUnit(unit, bytes.mapped) == recio::kOk) return recio::kOk;
    std::error_code ec;
    const auto size = std::filesystem::file_size(recio::UnitPath(unit), ec);
    if (ec) return recio::kIoError;
    bytes.data.resize(static_cast<std::size_t>(size));
    if (size == 0) return recio::kOk;
    status = recio::ReadBytes(unit, bytes.data.data(), bytes.data.size());
    return status == recio::kOk ? recio::kOk : recio::kIoError;
  }
  bytes.records = true;
  while (status == recio::kOk) {
    // The start is noted before the bytes are appended, so records of 12 and 8 bytes give starts 0
    // and 12, and the last record ends at the data's size.
    bytes.record_start.push_back(bytes.data.size());
    bytes.data.insert(bytes.data.end(), record.begin(), record.end());
    status = recio::ReadRecord(unit, record);
  }
  if (status == recio::kEndOfFile) return recio::kOk;
  // A record cut short by the end of the file: what came before it is kept, and the file
  // counts as ending there.
  bytes.broken_tail = true;
  return status == recio::kBadRecord ? recio::kOk : status;
}

// With records the end starts at 0, so an item read before the first Begin fails instead of
// running into the data.
ProjectCursor::ProjectCursor(const ProjectBytes& bytes)
    : bytes_(bytes), all_(bytes.view()), record_end_(bytes.records ? 0 : all_.size()) {}

void ProjectCursor::Begin() {
  if (!bytes_.records || !ok()) return;
  if (next_record_ >= bytes_.record_start.size()) {
    Fail(ProjectReadStatus::kEndOfFile, "the file ends before its records do");
    return;
  }
  pos_ = bytes_.record_start[next_record_];
  ++next_record_;
  record_end_ =
      next_record_ < bytes_.record_start.size() ? bytes_.record_start[next_record_] : all_.size();
}

void ProjectCursor::End() {
  if (bytes_.records && ok()) pos_ = record_end_;
}

bool ProjectCursor::Need(std::size_t n) {
  if (!ok()) return false;
  // The position never passes record_end_, so the subtraction cannot wrap; testing pos_ + n
  // instead could overflow for a huge n.
  if (n <= record_end_ - pos_) return true;
  if (bytes_.records)
    Fail(ProjectReadStatus::kDamaged, "a record is shorter than the items it should hold");
  else
    Fail(ProjectReadStatus::kEndOfFile, "the file ends inside its records");
  return false;
}

void ProjectCursor::Raw(void* target, std::size_t n) {
  if (!Need(n)) {
    // Zeroing gives callers a defined value after a failure, and the position stays where it was.
    std::memset(target, 0, n);
    return;
  }
  std::memcpy(target, all_.data() + pos_, n);
  pos_ += n;
}

const unsigned char* ProjectCursor::Take(std::size_t n) {
  if (!Need(n)) return nullptr;
  const unsigned char* p = all_.data() + pos_;
  pos_ += n;
  return p;
}

void ProjectCursor::Skip(std::size_t n) {
  if (Need(n)) pos_ += n;
}

std::int32_t ProjectCursor::Int() {
  std::int32_t v = 0;
  Raw(&v, sizeof v);
  return v;
}

double ProjectCursor::Double() {
  double v = 0;
  Raw(&v, sizeof v);
  return v;
}

float ProjectCursor::Real4() {
  float v = 0;
  Raw(&v, sizeof v);
  return v;
}

EngineName ProjectCursor::Name() {
  char text[EngineName::kLength];
  Raw(text, sizeof text);
  return EngineName(std::string_view(text, sizeof text));
}

std::string ProjectCursor::Text(std::size_t n) {
  // The string is allocated before the bytes are checked, so callers must bound n first. After a
  // failure it holds n zero bytes, not blanks.
  std::string text(n, ' ');
  if (n > 0) Raw(text.data(), n);
  return text;
}

bool ProjectCursor::AtEnd() const {
  // Opening the last record is not enough: its bytes must also be read or passed over by End.
  if (bytes_.records) return next_record_ >= bytes_.record_start.size() && pos_ >= record_end_;
  return pos_ >= all_.size();
}

std::size_t ProjectCursor::Left() const {
  return record_end_ - pos_;
}

bool ProjectCursor::NextRecordHolds(std::size_t n) const {
  if (!bytes_.records || next_record_ >= bytes_.record_start.size()) return false;
  const std::size_t start = bytes_.record_start[next_record_];
  const std::size_t end = next_record_ + 1 < bytes_.record_start.size()
                              ? bytes_.record_start[next_record_ + 1]
                              : all_.size();
  return end - start >= n;
}

double ProjectCursor::PeekDouble() const {
  double v = 0;
  std::size_t at = pos_;
  std::size_t end = record_end_;
  // With records this looks at the next unopened record, whatever is left of the current one, and
  // it never sets a failure.
  if (bytes_.records) {
    if (next_record_ >= bytes_.record_start.size()) return 0;
    at = bytes_.record_start[next_record_];
    end = next_record_ + 1 < bytes_.record_start.size() ? bytes_.record_start[next_record_ + 1]
                                                        : all_.size();
  }
  if (end - at >= sizeof v) std::memcpy(&v, all_.data() + at, sizeof v);
  return v;
}

void ProjectCursor::Fail(ProjectReadStatus status, std::string reason) {
  if (!ok()) return;
  status_ = status;
  // The byte is counted from 1 and, with records, leaves out the length words.
  reason_ = std::move(reason) + " (byte " + std::to_string(pos_ + 1) + ")";
}

bool ProjectCursor::Check(bool condition, const std::string& what) {
  if (!condition) Fail(ProjectReadStatus::kDamaged, what);
  // A true condition still gives false after an earlier failure, so a zero from a failed read
  // cannot pass a range check.
  return condition && ok();
}

}  // namespace tbk
