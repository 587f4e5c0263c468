// Numbered units 1 to 99: the files the engine reads and writes. Units 5 and 6 stand for
// standard input and output and are never opened or closed here.
//   FORMATTED    text lines (read up to 10,000 characters; a trailing CR is dropped;
//                a missing final newline is accepted). A longer line is reported, never
//                held whole: its rest is passed over up to its end, and a line that runs
//                on past kMaxLineSkip characters (a device such as /dev/zero) ends the
//                unit's text there.
//   BINARY       a plain byte stream without record markers
//   UNFORMATTED  sequential records framed by 4-byte little-endian length words, as
//                gfortran writes them
// Every call returns a status (0 success) instead of throwing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/recio/format.h"

namespace tbk::recio {

enum class FileStatus { kOld, kNew, kUnknown, kScratch, kReplace };
enum class FileForm { kFormatted, kBinary, kUnformatted };
// kKeep closes (a file written replaces its target, replacing_file.h); kKeepOnDisk pushes the
// bytes to the disk first; kDelete removes the file (a file written under a temporary name
// drops the temporary file and leaves the target as it was).
enum class CloseMode { kKeep, kKeepOnDisk, kDelete };

// Status values shared by the unit calls.
inline constexpr int kOk = 0;
inline constexpr int kEndOfFile = -1;
inline constexpr int kNoSuchFile = 2;      // status OLD and the file does not exist
inline constexpr int kFileExists = 3;      // status NEW and the file exists
inline constexpr int kCannotOpen = 4;      // the system refused the open
inline constexpr int kNotOpen = 5;         // the unit is not connected
inline constexpr int kBadUnit = 6;         // unit number outside 1 to 99
inline constexpr int kLineTooLong = 7;     // a text line longer than kMaxLineLength
inline constexpr int kIoError = 8;         // a read or write failed
inline constexpr int kWrongForm = 9;       // e.g. a text call on a BINARY unit
inline constexpr int kBadRecord = 10;      // an unformatted record with broken markers
inline constexpr int kFileInUse = 15;      // the file is protected, or open the other way
inline constexpr int kPartialRecord = 16;  // a byte-stream read met the end part way

inline constexpr std::size_t kMaxLineLength = 10000;
inline constexpr std::size_t kMaxLineSkip = 1000000;

// A file is never written while the run reads it, nor read while the run writes it:
// OpenUnit for writing (every status but OLD) refuses, with kFileInUse, a regular file that
// another unit has open for reading (status OLD) or that was protected; OpenUnit for
// reading refuses one that another unit has open for writing. Files are compared by
// device and inode, so another spelling or a link of the same file is the same file.
void ProtectFile(std::string_view path);
void ClearProtectedFiles();
bool IsProtectedFile(std::string_view path);
// The files the run's commands name for reading (READ, IMPORT, APPEND, MERGE, LOAD). Only the
// output and export files and the trace check them, since opening those cuts a file to
// nothing; a command that writes data (WRITE, SAVE) may still replace a file it read. Only a
// file that exists is noted; ClearProtectedFiles forgets them too.
void ReserveForReading(std::string_view path);
bool IsReservedForReading(std::string_view path);
// The files the batch runner writes itself (its output, trace and plot data files): no unit
// opens one for writing, so that no command writes over them. They are compared by name
// (links and another spelling of a folder resolved), since they may not exist yet.
// ClearProtectedFiles forgets them too.
void ReserveForWriting(std::string_view path);
bool IsReservedForWriting(std::string_view path);
// Whether two names name one file: the same existing file (device and inode), or, where
// either does not exist yet, the same name once the folders' links are resolved.
bool NameTheSameFile(std::string_view a, std::string_view b);

// The system's reason for the last failure of a unit call ("No such file or directory"),
// empty when it gave none.
std::string LastErrorReason();

int OpenUnit(int unit, std::string_view path, FileStatus status, FileForm form,
             std::string* message = nullptr);
int CloseUnit(int unit, CloseMode mode = CloseMode::kKeep);
bool IsUnitOpen(int unit);
std::string UnitPath(int unit);
// The unit that has the regular file at path open (another spelling or a link of it
// included), 0 when none has.
int UnitHoldingFile(std::string_view path);
bool FileExists(std::string_view path);

// Text units.
int ReadLine(int unit, std::string& line);
// A text unit that a caller splits into lines itself (a large data file read in blocks):
// ReadTextBytes reads up to n raw bytes (got := how many; kEndOfFile when none was left),
// TellUnit gives the offset of the next byte to be read, SeekUnit moves there (the next
// ReadLine starts at that byte), UnitFileSize is the size of a regular file (-1 for a
// device, a pipe or a unit not open).
int ReadTextBytes(int unit, char* data, std::size_t n, std::size_t& got);
int TellUnit(int unit, long long& offset);
int SeekUnit(int unit, long long offset);
long long UnitFileSize(int unit);
int WriteLine(int unit, std::string_view line);
int WriteFormatted(int unit, std::string_view format, std::span<const FormatItem> items,
                   std::string* message = nullptr);

// Byte-stream units. ReadBytes: kEndOfFile when nothing was left, kPartialRecord when the
// file ended after some but not all of the n bytes.
int ReadBytes(int unit, void* data, std::size_t n);
int WriteBytes(int unit, const void* data, std::size_t n);

// The rest of a byte-stream unit that is a regular file, from its read position to the end
// of the file, seen in place where the system maps it (no copy, no fresh memory to fill): a
// large file is then read by touching it. MapRestOfUnit returns kOk with the unit standing
// at the end of the file, or kWrongForm (a text unit) or kIoError (not a regular file, or
// the system refused the mapping) with the unit where it was, for the caller to read it
// instead. The view outlives the unit's closing; it ends with the MappedBytes.
class MappedBytes {
 public:
  MappedBytes() = default;
  MappedBytes(MappedBytes&& other) noexcept;
  MappedBytes& operator=(MappedBytes&& other) noexcept;
  MappedBytes(const MappedBytes&) = delete;
  MappedBytes& operator=(const MappedBytes&) = delete;
  ~MappedBytes();

  // True after a successful MapRestOfUnit (an empty rest included).
  bool mapped() const { return mapped_; }
  std::span<const unsigned char> bytes() const { return {first_, size_}; }

 private:
  friend int MapRestOfUnit(int unit, MappedBytes& bytes);
  void Release();

  void* base_ = nullptr;  // the mapping (the whole file), nullptr for an empty rest
  std::size_t length_ = 0;
  const unsigned char* first_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};
int MapRestOfUnit(int unit, MappedBytes& bytes);

// Unformatted sequential units: one call, one record.
int ReadRecord(int unit, std::vector<unsigned char>& record);
int WriteRecord(int unit, std::span<const unsigned char> record);

int RewindUnit(int unit);
int FlushUnit(int unit);  // pushes buffered output to the file (or standard output)
// Pushes what was written to the unit's regular file so far on its way to the disk without
// waiting for it, so that a later sync of a large file has less left to wait for. Nothing
// for a device or a pipe, or where the system offers no such call.
int StartUnitWriteback(int unit);
int BackspaceUnit(int unit);  // back one record (text line or unformatted record)

// Closes every unit (end of a session, and tests).
void CloseAllUnits();

}  // namespace tbk::recio
