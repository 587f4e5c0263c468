// The unit table: numbered units 1 to 99 connected to files through C stdio, with the
// three forms the engine uses (text lines, plain byte streams, unformatted records framed
// by 4-byte little-endian length words as gfortran writes them). Units 5 and 6 are the
// process's standard input and output. Every call returns a status; nothing throws.
// The table belongs to the engine thread.
#include "platform/recio/units.h"

#include "platform/recio/replacing_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

namespace tbk::recio {
namespace {

constexpr int kFirstUnit = 1;
constexpr int kLastUnit = 99;
constexpr int kStdIn = 5;
constexpr int kStdOut = 6;
constexpr std::size_t kBufferSize = 1 << 18;
// Longest record gfortran writes without splitting it into subrecords.
constexpr std::uint64_t kMaxSubrecord = 2147483639;

enum class LastOp { kNone, kRead, kWrite };

// A regular file's identity: another spelling or a link of it has the same one.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool valid = false;
  bool operator==(const FileId& o) const {
    return valid && o.valid && dev == o.dev && ino == o.ino;
  }
};

FileId IdOfPath(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {st.st_dev, st.st_ino, true};
}

FileId IdOfStream(std::FILE* file) {
  struct stat st;
  if (::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {st.st_dev, st.st_ino, true};
}

struct Unit {
  std::FILE* file = nullptr;
  std::string path;
  FileForm form = FileForm::kFormatted;
  bool scratch = false;
  bool reading = false;  // opened OLD: the run reads this file
  bool runaway = false;  // a line ran on past kMaxLineSkip: the text has ended
  FileId id;
  LastOp last = LastOp::kNone;
  std::unique_ptr<char[]> buffer;
  // A file written under a temporary name and renamed over its name when the unit closes
  // (replacing_file.h); null for a file read, a scratch file or a device written in place.
  std::unique_ptr<ReplacingFile> replacing;
  bool written = false;           // something was written since the unit opened
  bool replace_unwritten = true;  // closing unwritten still replaces (a new or emptied file)
  std::string resolved;           // the name written, its folders' links resolved
};

std::array<Unit, kLastUnit + 1>& Units() {
  static std::array<Unit, kLastUnit + 1> units;
  return units;
}

std::vector<FileId>& ProtectedFiles() {
  static std::vector<FileId> files;
  return files;
}

std::vector<FileId>& ReservedFiles() {
  static std::vector<FileId> files;
  return files;
}

std::vector<std::string>& WrittenFiles() {
  static std::vector<std::string> names;
  return names;
}

// The name with every link and "." or ".." of the path resolved as far as the path exists.
std::string ResolvedName(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path resolved =
      std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : resolved.string();
}

std::string& LastReason() {
  static std::string reason;
  return reason;
}

void NoteSystemError(int error) {
  LastReason() = error != 0 ? std::strerror(error) : "";
}

bool ValidUnit(int unit) {
  return unit >= kFirstUnit && unit <= kLastUnit;
}
bool IsStandard(int unit) {
  return unit == kStdIn || unit == kStdOut;
}

// The unit behind a call, or null with *status set.
Unit* Find(int unit, int* status) {
  if (!ValidUnit(unit)) {
    *status = kBadUnit;
    return nullptr;
  }
  Unit& u = Units()[unit];
  if (u.file == nullptr) {
    *status = kNotOpen;
    return nullptr;
  }
  return &u;
}

std::FILE* StandardFile(int unit) {
  return unit == kStdIn ? stdin : stdout;
}

// C stdio needs a positioning call between reading and writing on one stream.
void Switch(Unit& u, LastOp next) {
  if (u.last != LastOp::kNone && u.last != next) std::fseek(u.file, 0, SEEK_CUR);
  u.last = next;
}

// A write to a sequential file makes its record the last one: whatever followed the
// current position (after opening, a rewind or a backspace) is cut off, as Fortran files
// behave. Byte streams too: a project saved over a longer old one must not keep its tail.
int BeginSequentialWrite(Unit& u) {
  u.written = true;
  if (u.last == LastOp::kWrite) return kOk;
  Switch(u, LastOp::kWrite);
  if (!u.id.valid) return kOk;  // a device or a pipe has no tail to cut
  long pos = std::ftell(u.file);
  if (pos < 0 || std::fflush(u.file) != 0 || ftruncate(fileno(u.file), pos) != 0) {
    NoteSystemError(errno);
    return kIoError;
  }
  return kOk;
}

void SetMessage(std::string* message, std::string text) {
  if (message != nullptr) *message = std::move(text);
}

std::string TrimName(std::string_view path) {
  std::size_t end = path.find_last_not_of(' ');
  std::size_t begin = path.find_first_not_of(' ');
  if (end == std::string_view::npos) return {};
  return std::string(path.substr(begin, end - begin + 1));
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void PutWord(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

std::int32_t GetWord(const unsigned char* p) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  return static_cast<std::int32_t>(v);
}

void Release(Unit& u) {
  u.file = nullptr;
  u.replacing.reset();
  u.written = false;
  u.replace_unwritten = true;
  u.resolved.clear();
  u.buffer.reset();
  u.path.clear();
  u.scratch = false;
  u.reading = false;
  u.runaway = false;
  u.id = FileId{};
  u.last = LastOp::kNone;
}

// Passes over the rest of an over-long line up to its newline; false when none comes within
// kMaxLineSkip characters.
bool SkipRestOfLine(std::FILE* file) {
  for (std::size_t n = 0; n < kMaxLineSkip; ++n) {
    const int c = getc_unlocked(file);
    if (c == '\n' || c == EOF) return true;
  }
  return false;
}

// One text line from a stream into line: the newline and a CR before it are dropped. The
// line is read character by character and never held beyond kMaxLineLength + 1 characters:
// a longer one comes back cut to kMaxLineLength with kLineTooLong, its rest passed over.
// A line that does not end within kMaxLineSkip characters sets runaway: the stream's text
// has ended, and every later read meets the end of the file.
int ReadTextLine(std::FILE* file, std::string& line, bool& runaway) {
  line.clear();
  if (runaway) return kEndOfFile;
  constexpr std::size_t kKept = kMaxLineLength + 1;  // room for a CR before the newline
  bool too_long = false;
  bool any = false;
  int c = 0;
  while ((c = getc_unlocked(file)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < kKept) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    too_long = true;
    if (!SkipRestOfLine(file)) runaway = true;
    break;
  }
  if (!any) return std::ferror(file) ? kIoError : kEndOfFile;
  if (!line.empty() && line.back() == '\r' && !too_long) line.pop_back();
  if (too_long || line.size() > kMaxLineLength) {
    line.resize(kMaxLineLength);
    return kLineTooLong;
  }
  return kOk;
}

// Whether the file at name may be opened on unit: a file the run reads is never written,
// one it writes is never read (see units.h).
bool InUse(int unit, const std::string& name, bool writing) {
  const FileId id = IdOfPath(name);
  // A file being written under a temporary name is known by its name until it is renamed.
  if (!writing) {
    const std::string resolved = ResolvedName(name);
    for (int k = kFirstUnit; k <= kLastUnit; ++k) {
      const Unit& u = Units()[k];
      if (k == unit || u.file == nullptr || u.resolved.empty() || u.resolved != resolved) continue;
      LastReason() = "the run is writing the file";
      return true;
    }
  }
  if (!id.valid) return false;
  if (writing) {
    for (const FileId& p : ProtectedFiles()) {
      if (p == id) {
        LastReason() = "the file is the command file being run";
        return true;
      }
    }
  }
  for (int k = kFirstUnit; k <= kLastUnit; ++k) {
    const Unit& u = Units()[k];
    if (k == unit || u.file == nullptr || u.reading != writing || !(u.id == id)) continue;
    LastReason() = writing ? "the run is reading the file" : "the run is writing the file";
    return true;
  }
  return false;
}

int BackspaceText(Unit& u) {
  long pos = std::ftell(u.file);
  if (pos <= 0) return pos == 0 ? kOk : kIoError;
  // The record before pos ends in the newline at pos - 1 (or at end of file without one).
  long end = pos;
  char c = 0;
  std::fseek(u.file, pos - 1, SEEK_SET);
  if (std::fread(&c, 1, 1, u.file) == 1 && c == '\n') end = pos - 1;
  long start = end;
  char block[4096];
  while (start > 0) {
    long chunk = start < static_cast<long>(sizeof block) ? start : sizeof block;
    std::fseek(u.file, start - chunk, SEEK_SET);
    if (std::fread(block, 1, chunk, u.file) != static_cast<std::size_t>(chunk)) return kIoError;
    long i = chunk - 1;
    while (i >= 0 && block[i] != '\n') --i;
    if (i >= 0) {
      start = start - chunk + i + 1;
      break;
    }
    start -= chunk;
  }
  std::fseek(u.file, start, SEEK_SET);
  return kOk;
}

int BackspaceRecord(Unit& u) {
  long pos = std::ftell(u.file);
  if (pos == 0) return kOk;
  if (pos < 4) return kBadRecord;
  unsigned char word[4];
  std::fseek(u.file, pos - 4, SEEK_SET);
  if (std::fread(word, 1, 4, u.file) != 4) return kIoError;
  long length = std::labs(static_cast<long>(GetWord(word)));
  long start = pos - length - 8;
  if (start < 0) return kBadRecord;
  std::fseek(u.file, start, SEEK_SET);
  return kOk;
}

}  // namespace

int OpenUnit(int unit, std::string_view path, FileStatus status, FileForm form,
             std::string* message) {
  if (!ValidUnit(unit) || IsStandard(unit)) {
    SetMessage(message, "Unit " + std::to_string(unit) + " cannot be opened");
    return kBadUnit;
  }
  if (IsUnitOpen(unit)) CloseUnit(unit);
  LastReason().clear();
  std::string name = TrimName(path);
  std::FILE* file = nullptr;
  if (status == FileStatus::kScratch) {
    file = std::tmpfile();
  } else {
    if (name.empty()) {
      SetMessage(message, "No file name given");
      return kCannotOpen;
    }
    if (IsDirectory(name)) {
      NoteSystemError(EISDIR);
      SetMessage(message, name + " is a directory");
      return kCannotOpen;
    }
    bool exists = FileExists(name);
    if (status == FileStatus::kOld && InUse(unit, name, false)) {
      SetMessage(message, name + ": " + LastReason());
      return kFileInUse;
    }
    if (status == FileStatus::kOld && !exists) {
      NoteSystemError(ENOENT);
      SetMessage(message, "File not found: " + name);
      return kNoSuchFile;
    }
    if (status == FileStatus::kNew && exists) {
      NoteSystemError(EEXIST);
      SetMessage(message, "File already exists: " + name);
      return kFileExists;
    }
    if (exists && InUse(unit, name, status != FileStatus::kOld)) {
      SetMessage(message, name + ": " + LastReason());
      return kFileInUse;
    }
    if (status != FileStatus::kOld && IsReservedForWriting(name)) {
      LastReason() = "the run writes the file (an option of the runner)";
      SetMessage(message, name + ": " + LastReason());
      return kFileInUse;
    }
    // A file written goes to a temporary file beside it (replacing_file.h), unless the name
    // is a device, or a regular file that may be written but not replaced (its folder takes
    // no new file); a regular file that may not be written is opened as before, to fail.
    struct stat lst {};
    const bool regular = ::lstat(name.c_str(), &lst) == 0 && S_ISREG(lst.st_mode);
    if (status != FileStatus::kOld && ReplacesByRenaming(name) &&
        !(regular && ::access(name.c_str(), W_OK) != 0)) {
      auto replacing = std::make_unique<ReplacingFile>();
      if (replacing->Begin(name, "w+b", status == FileStatus::kUnknown && exists)) {
        file = replacing->stream();
        Unit& u = Units()[unit];
        u.replacing = std::move(replacing);
        u.replace_unwritten = !(status == FileStatus::kUnknown && exists);
      } else if (!regular) {
        NoteSystemError(errno);
        SetMessage(message, "Cannot open " + name + ": " + LastReason());
        return kCannotOpen;
      }
    }
    if (file == nullptr && (status == FileStatus::kReplace || !exists)) {
      file = std::fopen(name.c_str(), status == FileStatus::kNew ? "w+bx" : "w+b");
    } else if (file == nullptr) {
      file = std::fopen(name.c_str(), "r+b");
      if (file == nullptr) file = std::fopen(name.c_str(), "rb");  // a read-only file
    }
  }
  if (file == nullptr) {
    NoteSystemError(errno);
    SetMessage(message, "Cannot open " + name + ": " + LastReason());
    return kCannotOpen;
  }
  Unit& u = Units()[unit];
  u.file = file;
  u.path = std::move(name);
  u.form = form;
  u.scratch = status == FileStatus::kScratch;
  u.reading = status == FileStatus::kOld;
  u.runaway = false;
  u.id = IdOfStream(file);
  u.written = false;
  if (status != FileStatus::kOld && status != FileStatus::kScratch)
    u.resolved = ResolvedName(u.path);
  u.last = LastOp::kNone;
  u.buffer = std::make_unique<char[]>(kBufferSize);
  std::setvbuf(file, u.buffer.get(), _IOFBF, kBufferSize);
  return kOk;
}

int CloseUnit(int unit, CloseMode mode) {
  if (IsStandard(unit)) {
    if (unit == kStdOut) std::fflush(stdout);
    return kOk;
  }
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->replacing) {
    // The temporary file replaces the target, or is dropped: on kDelete, and when nothing was
    // written over a file that existed (it stays as it was, as an unwritten update leaves it).
    if (mode == CloseMode::kDelete || (!u->written && !u->replace_unwritten)) {
      u->replacing->Abandon();
    } else if (!u->replacing->Commit(mode == CloseMode::kKeepOnDisk)) {
      NoteSystemError(errno);
      status = kIoError;
    }
    Release(*u);
    return status;
  }
  if (std::fclose(u->file) != 0) {
    NoteSystemError(errno);
    status = kIoError;
  }
  if (mode == CloseMode::kDelete && !u->scratch && !u->path.empty()) {
    std::remove(u->path.c_str());
  }
  Release(*u);
  return status;
}

bool IsUnitOpen(int unit) {
  if (IsStandard(unit)) return true;
  return ValidUnit(unit) && Units()[unit].file != nullptr;
}

std::string UnitPath(int unit) {
  return ValidUnit(unit) ? Units()[unit].path : std::string();
}

int UnitHoldingFile(std::string_view path) {
  const std::string name = TrimName(path);
  const FileId id = IdOfPath(name);
  const std::string resolved = ResolvedName(name);
  for (int k = kFirstUnit; k <= kLastUnit; ++k) {
    const Unit& u = Units()[k];
    if (u.file == nullptr) continue;
    if (id.valid && u.id == id) return k;
    if (!u.resolved.empty() && u.resolved == resolved) return k;
  }
  return 0;
}

bool FileExists(std::string_view path) {
  std::string name = TrimName(path);
  struct stat st;
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

int ReadLine(int unit, std::string& line) {
  if (unit == kStdIn) {
    static bool runaway = false;
    return ReadTextLine(stdin, line, runaway);
  }
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form != FileForm::kFormatted) return kWrongForm;
  Switch(*u, LastOp::kRead);
  return ReadTextLine(u->file, line, u->runaway);
}

int ReadTextBytes(int unit, char* data, std::size_t n, std::size_t& got) {
  got = 0;
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form != FileForm::kFormatted) return kWrongForm;
  Switch(*u, LastOp::kRead);
  if (n == 0) return kOk;
  got = std::fread(data, 1, n, u->file);
  if (got > 0) return kOk;
  if (std::ferror(u->file)) {
    NoteSystemError(errno);
    return kIoError;
  }
  return kEndOfFile;
}

int TellUnit(int unit, long long& offset) {
  offset = 0;
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  const off_t pos = ftello(u->file);
  if (pos < 0) {
    NoteSystemError(errno);
    return kIoError;
  }
  offset = static_cast<long long>(pos);
  return kOk;
}

int SeekUnit(int unit, long long offset) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (fseeko(u->file, static_cast<off_t>(offset), SEEK_SET) != 0) {
    NoteSystemError(errno);
    return kIoError;
  }
  std::clearerr(u->file);
  u->runaway = false;
  return kOk;
}

long long UnitFileSize(int unit) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return -1;
  struct stat st;
  if (::fstat(fileno(u->file), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<long long>(st.st_size);
}

int WriteLine(int unit, std::string_view line) {
  std::FILE* file = nullptr;
  if (IsStandard(unit)) {
    file = StandardFile(unit);
  } else {
    int status = kOk;
    Unit* u = Find(unit, &status);
    if (u == nullptr) return status;
    if (u->form != FileForm::kFormatted) return kWrongForm;
    if (BeginSequentialWrite(*u) != kOk) return kIoError;
    file = u->file;
  }
  if (std::fwrite(line.data(), 1, line.size(), file) != line.size() ||
      std::fputc('\n', file) == EOF) {
    NoteSystemError(errno);
    return kIoError;
  }
  return kOk;
}

int WriteFormatted(int unit, std::string_view format, std::span<const FormatItem> items,
                   std::string* message) {
  thread_local std::vector<std::string> records;
  records.clear();
  int status = WriteRecords(format, items, records, message);
  if (status != kOk) return status;
  for (const std::string& record : records) {
    status = WriteLine(unit, record);
    if (status != kOk) return status;
  }
  return kOk;
}

int ReadBytes(int unit, void* data, std::size_t n) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form == FileForm::kFormatted) return kWrongForm;
  Switch(*u, LastOp::kRead);
  if (n == 0) return kOk;
  std::size_t got = std::fread(data, 1, n, u->file);
  if (got == n) return kOk;
  if (std::ferror(u->file)) return kIoError;
  return got == 0 ? kEndOfFile : kPartialRecord;
}

MappedBytes::MappedBytes(MappedBytes&& other) noexcept {
  *this = std::move(other);
}

MappedBytes& MappedBytes::operator=(MappedBytes&& other) noexcept {
  if (this != &other) {
    Release();
    base_ = std::exchange(other.base_, nullptr);
    length_ = std::exchange(other.length_, 0);
    first_ = std::exchange(other.first_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

MappedBytes::~MappedBytes() {
  Release();
}

void MappedBytes::Release() {
  if (base_ != nullptr) ::munmap(base_, length_);
  base_ = nullptr;
  length_ = 0;
  first_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

int MapRestOfUnit(int unit, MappedBytes& bytes) {
  bytes = MappedBytes{};
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form == FileForm::kFormatted) return kWrongForm;
  Switch(*u, LastOp::kRead);
  struct stat st;
  const off_t pos = ftello(u->file);
  if (::fstat(fileno(u->file), &st) != 0 || !S_ISREG(st.st_mode) || pos < 0 || pos > st.st_size)
    return kIoError;
  static_assert(sizeof(off_t) <= sizeof(std::size_t), "a file's size fits a size_t");
  const std::size_t length = static_cast<std::size_t>(st.st_size);
  const std::size_t first = static_cast<std::size_t>(pos);
  if (first < length) {
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fileno(u->file), 0);
    if (base == MAP_FAILED) return kIoError;
    // The pages are wanted soon and in order: the system reads ahead for a file not cached.
    ::madvise(base, length, MADV_WILLNEED);
    bytes.base_ = base;
    bytes.length_ = length;
    bytes.first_ = static_cast<const unsigned char*>(base) + first;
    bytes.size_ = length - first;
  }
  bytes.mapped_ = true;
  if (fseeko(u->file, 0, SEEK_END) != 0) {
    NoteSystemError(errno);
    bytes = MappedBytes{};
    return kIoError;
  }
  return kOk;
}

int WriteBytes(int unit, const void* data, std::size_t n) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form == FileForm::kFormatted) return kWrongForm;
  if (BeginSequentialWrite(*u) != kOk) return kIoError;
  if (n == 0) return kOk;
  if (std::fwrite(data, 1, n, u->file) == n) return kOk;
  NoteSystemError(errno);
  return kIoError;
}

int ReadRecord(int unit, std::vector<unsigned char>& record) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form != FileForm::kUnformatted) return kWrongForm;
  Switch(*u, LastOp::kRead);
  record.clear();
  // A long record comes as subrecords: a negative leading word says more follow.
  for (bool first = true;; first = false) {
    unsigned char word[4];
    std::size_t got = std::fread(word, 1, 4, u->file);
    if (got == 0 && first && std::feof(u->file)) return kEndOfFile;
    if (got != 4) return kBadRecord;
    std::int32_t lead = GetWord(word);
    std::uint64_t length = lead < 0 ? -static_cast<std::int64_t>(lead) : lead;
    // Read in pieces: a damaged length word (two gigabytes in a small file) costs no more
    // memory than the bytes that are really there.
    constexpr std::uint64_t kPiece = 1 << 20;
    for (std::uint64_t left = length; left > 0;) {
      const std::size_t piece = static_cast<std::size_t>(std::min(left, kPiece));
      const std::size_t old = record.size();
      record.resize(old + piece);
      if (std::fread(record.data() + old, 1, piece, u->file) != piece) return kBadRecord;
      left -= piece;
    }
    if (std::fread(word, 1, 4, u->file) != 4) return kBadRecord;
    std::int32_t trail = GetWord(word);
    std::uint64_t trail_length = trail < 0 ? -static_cast<std::int64_t>(trail) : trail;
    if (trail_length != length) return kBadRecord;
    if (lead >= 0) return kOk;
  }
}

int WriteRecord(int unit, std::span<const unsigned char> record) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form != FileForm::kUnformatted) return kWrongForm;
  if (BeginSequentialWrite(*u) != kOk) return kIoError;
  std::size_t done = 0;
  bool first = true;
  do {
    std::uint64_t length = record.size() - done;
    bool more = length > kMaxSubrecord;
    if (more) length = kMaxSubrecord;
    unsigned char lead[4];
    unsigned char trail[4];
    auto n = static_cast<std::int32_t>(length);
    PutWord(lead, static_cast<std::uint32_t>(more ? -n : n));
    PutWord(trail, static_cast<std::uint32_t>(first ? n : -n));
    if (std::fwrite(lead, 1, 4, u->file) != 4 ||
        (length > 0 && std::fwrite(record.data() + done, 1, length, u->file) != length) ||
        std::fwrite(trail, 1, 4, u->file) != 4) {
      return kIoError;
    }
    done += length;
    first = false;
  } while (done < record.size());
  return kOk;
}

int RewindUnit(int unit) {
  if (IsStandard(unit)) return kOk;
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  std::fflush(u->file);
  std::rewind(u->file);
  u->last = LastOp::kNone;
  return kOk;
}

int BackspaceUnit(int unit) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (u->form == FileForm::kBinary) return kWrongForm;
  std::fflush(u->file);
  u->last = LastOp::kNone;
  return u->form == FileForm::kFormatted ? BackspaceText(*u) : BackspaceRecord(*u);
}

int FlushUnit(int unit) {
  std::FILE* file = nullptr;
  if (IsStandard(unit)) {
    file = StandardFile(unit);
  } else {
    int status = kOk;
    Unit* u = Find(unit, &status);
    if (u == nullptr) return status;
    file = u->file;
  }
  if (std::fflush(file) != 0) {
    NoteSystemError(errno);
    return kIoError;
  }
  return std::ferror(file) ? kIoError : kOk;  // an earlier write failed (its reason is kept)
}

int StartUnitWriteback(int unit) {
  int status = kOk;
  Unit* u = Find(unit, &status);
  if (u == nullptr) return status;
  if (std::fflush(u->file) != 0) {
    NoteSystemError(errno);
    return kIoError;
  }
#ifdef __linux__
  // Only a file whose close will wait for the disk gains from starting early.
  if (u->id.valid && (!u->replacing || u->replacing->ReplacesExistingFile()))
    ::sync_file_range(fileno(u->file), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
  return kOk;
}

void ProtectFile(std::string_view path) {
  const FileId id = IdOfPath(TrimName(path));
  if (id.valid) ProtectedFiles().push_back(id);
}

void ClearProtectedFiles() {
  ProtectedFiles().clear();
  ReservedFiles().clear();
  WrittenFiles().clear();
}

void ReserveForWriting(std::string_view path) {
  const std::string name = TrimName(path);
  if (!name.empty()) WrittenFiles().push_back(ResolvedName(name));
}

bool IsReservedForWriting(std::string_view path) {
  const std::string name = TrimName(path);
  if (name.empty() || WrittenFiles().empty()) return false;
  const std::string resolved = ResolvedName(name);
  for (const std::string& w : WrittenFiles())
    if (w == resolved) return true;
  return false;
}

bool NameTheSameFile(std::string_view a, std::string_view b) {
  const std::string x = TrimName(a), y = TrimName(b);
  if (x.empty() || y.empty()) return false;
  const FileId ix = IdOfPath(x), iy = IdOfPath(y);
  if (ix.valid && iy.valid) return ix == iy;
  return ResolvedName(x) == ResolvedName(y);
}

void ReserveForReading(std::string_view path) {
  const FileId id = IdOfPath(TrimName(path));
  if (id.valid) ReservedFiles().push_back(id);
}

bool IsReservedForReading(std::string_view path) {
  const FileId id = IdOfPath(TrimName(path));
  if (!id.valid) return false;
  for (const FileId& p : ReservedFiles())
    if (p == id) return true;
  return false;
}

bool IsProtectedFile(std::string_view path) {
  const FileId id = IdOfPath(TrimName(path));
  for (const FileId& p : ProtectedFiles())
    if (p == id) return true;
  return false;
}

std::string LastErrorReason() {
  return LastReason();
}

void CloseAllUnits() {
  for (int unit = kFirstUnit; unit <= kLastUnit; ++unit) {
    if (!IsStandard(unit) && Units()[unit].file != nullptr) CloseUnit(unit);
  }
  std::fflush(stdout);
}

}  // namespace tbk::recio
