// Numbered units: open statuses, text lines (CR, missing final newline, the 10,000
// character limit), rewind and backspace, byte streams, and unformatted records that must
// match gfortran's framing byte for byte (tests/oracle/recio/records.bin).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/recio/replacing_file.h"
#include "platform/recio/units.h"
#include "tests/support/time_limit.h"

namespace tbk::recio {
namespace TBK_TEST_FILE {

namespace fs = std::filesystem;

class UnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::path(::testing::TempDir()) /
           ("recio_units_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    CloseAllUnits();
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  fs::path dir_;
};

TEST_F(UnitsTest, OpenStatusesGiveStatusesNotExceptions) {
  std::string message;
  EXPECT_EQ(OpenUnit(10, Path("missing.dat"), FileStatus::kOld, FileForm::kFormatted, &message),
            kNoSuchFile);
  EXPECT_NE(message.find("missing.dat"), std::string::npos);
  EXPECT_FALSE(IsUnitOpen(10));
  WriteFile(Path("there.dat"), "x\n");
  EXPECT_EQ(OpenUnit(19, Path("there.dat"), FileStatus::kNew, FileForm::kFormatted), kFileExists);
  EXPECT_EQ(ReadFile(Path("there.dat")), "x\n");  // NEW never touches an existing file
  EXPECT_EQ(OpenUnit(0, Path("a"), FileStatus::kUnknown, FileForm::kFormatted), kBadUnit);
  EXPECT_EQ(OpenUnit(100, Path("a"), FileStatus::kUnknown, FileForm::kFormatted), kBadUnit);
  EXPECT_EQ(OpenUnit(6, Path("a"), FileStatus::kUnknown, FileForm::kFormatted), kBadUnit);
  EXPECT_EQ(OpenUnit(10, dir_.string(), FileStatus::kOld, FileForm::kFormatted), kCannotOpen);
  std::string line;
  EXPECT_EQ(ReadLine(11, line), kNotOpen);
  EXPECT_EQ(CloseUnit(11), kNotOpen);
  EXPECT_EQ(CloseUnit(6), kOk);  // standard output is never closed
}

TEST_F(UnitsTest, TextLinesDropCrAndAcceptMissingFinalNewline) {
  WriteFile(Path("in.txt"), "first\r\n\nthird  \nlast");
  // A blank-padded name, as the engine keeps file names.
  ASSERT_EQ(OpenUnit(10, Path("in.txt") + "     ", FileStatus::kOld, FileForm::kFormatted), kOk);
  std::vector<std::string> lines;
  std::string line;
  int status;
  while ((status = ReadLine(10, line)) == kOk) lines.push_back(line);
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(lines, (std::vector<std::string>{"first", "", "third  ", "last"}));
  // Back one record from the end of a file without a final newline, then from the middle.
  ASSERT_EQ(BackspaceUnit(10), kOk);
  ASSERT_EQ(ReadLine(10, line), kOk);
  EXPECT_EQ(line, "last");
  ASSERT_EQ(RewindUnit(10), kOk);
  ASSERT_EQ(ReadLine(10, line), kOk);
  ASSERT_EQ(ReadLine(10, line), kOk);
  ASSERT_EQ(BackspaceUnit(10), kOk);
  ASSERT_EQ(BackspaceUnit(10), kOk);
  ASSERT_EQ(BackspaceUnit(10), kOk);  // at the start: stays there
  ASSERT_EQ(ReadLine(10, line), kOk);
  EXPECT_EQ(line, "first");
}

TEST_F(UnitsTest, OverlongLineIsReportedNotSplit) {
  std::string ok(kMaxLineLength, 'a');
  std::string too_long(kMaxLineLength + 1, 'b');
  WriteFile(Path("long.txt"), ok + "\n" + too_long + "\r\nnext\n");
  ASSERT_EQ(OpenUnit(10, Path("long.txt"), FileStatus::kOld, FileForm::kFormatted), kOk);
  std::string line;
  EXPECT_EQ(ReadLine(10, line), kOk);
  EXPECT_EQ(line, ok);
  EXPECT_EQ(ReadLine(10, line), kLineTooLong);
  EXPECT_EQ(ReadLine(10, line), kOk);  // the long line was consumed whole
  EXPECT_EQ(line, "next");
}

TEST_F(UnitsTest, EndlessLineEndsTheTextInBoundedTimeAndMemory) {
  // /dev/zero never ends a line: the read stops at the limit and the text is over.
  ASSERT_EQ(OpenUnit(10, "/dev/zero", FileStatus::kOld, FileForm::kFormatted), kOk);
  std::string line;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ReadLine(10, line), kLineTooLong);
  EXPECT_EQ(line.size(), kMaxLineLength);
  EXPECT_LE(line.capacity(), 4 * kMaxLineLength);
  EXPECT_EQ(ReadLine(10, line), kEndOfFile);
  EXPECT_EQ(ReadLine(10, line), kEndOfFile);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  // A long line that does end is passed over, and the next one is read; a line of exactly
  // the limit followed by CR LF is a normal line.
  WriteFile(Path("long.txt"), std::string(kMaxLineSkip / 2, 'x') + "\nnext\n" +
                                  std::string(kMaxLineLength, 'y') + "\r\n");
  ASSERT_EQ(OpenUnit(11, Path("long.txt"), FileStatus::kOld, FileForm::kFormatted), kOk);
  EXPECT_EQ(ReadLine(11, line), kLineTooLong);
  EXPECT_EQ(ReadLine(11, line), kOk);
  EXPECT_EQ(line, "next");
  EXPECT_EQ(ReadLine(11, line), kOk);
  EXPECT_EQ(line, std::string(kMaxLineLength, 'y'));
  // A NUL byte is a character like any other: the line keeps it.
  WriteFile(Path("nul.txt"), std::string("a\0b\n", 4));
  ASSERT_EQ(OpenUnit(12, Path("nul.txt"), FileStatus::kOld, FileForm::kFormatted), kOk);
  EXPECT_EQ(ReadLine(12, line), kOk);
  EXPECT_EQ(line, std::string("a\0b", 3));
}

TEST_F(UnitsTest, FilesTheRunReadsAreNeverWrittenAndViceVersa) {
  WriteFile(Path("cmd.tbk"), "TYPE;x$\n");
  WriteFile(Path("data.csv"), "x\n1\n");
  ProtectFile(Path("cmd.tbk"));
  EXPECT_TRUE(IsProtectedFile(dir_.string() + "/./cmd.tbk"));
  // Another spelling and a link of the protected file are the same file.
  fs::create_symlink(Path("cmd.tbk"), Path("link.tbk"));
  for (const std::string& name : {Path("cmd.tbk"), Path("link.tbk"), dir_.string() + "//cmd.tbk"}) {
    for (FileStatus st : {FileStatus::kUnknown, FileStatus::kReplace}) {
      EXPECT_EQ(OpenUnit(9, name, st, FileForm::kFormatted), kFileInUse) << name;
      EXPECT_FALSE(LastErrorReason().empty());
    }
  }
  EXPECT_EQ(ReadFile(Path("cmd.tbk")), "TYPE;x$\n");
  EXPECT_EQ(OpenUnit(10, Path("cmd.tbk"), FileStatus::kOld, FileForm::kFormatted), kOk);
  ASSERT_EQ(CloseUnit(10), kOk);
  // A data file open for reading cannot be opened for writing, nor the output for reading.
  ASSERT_EQ(OpenUnit(10, Path("data.csv"), FileStatus::kOld, FileForm::kFormatted), kOk);
  EXPECT_EQ(OpenUnit(19, Path("data.csv"), FileStatus::kUnknown, FileForm::kBinary), kFileInUse);
  ASSERT_EQ(OpenUnit(9, Path("out.txt"), FileStatus::kUnknown, FileForm::kFormatted), kOk);
  EXPECT_EQ(OpenUnit(18, Path("out.txt"), FileStatus::kOld, FileForm::kFormatted), kFileInUse);
  EXPECT_EQ(UnitHoldingFile(dir_.string() + "/./data.csv"), 10);
  EXPECT_EQ(UnitHoldingFile(Path("cmd.tbk")), 0);
  ASSERT_EQ(CloseUnit(10), kOk);
  EXPECT_EQ(OpenUnit(19, Path("data.csv"), FileStatus::kUnknown, FileForm::kFormatted), kOk);
  ClearProtectedFiles();
  EXPECT_FALSE(IsProtectedFile(Path("cmd.tbk")));
  EXPECT_EQ(OpenUnit(15, Path("cmd.tbk"), FileStatus::kUnknown, FileForm::kFormatted), kOk);
}

TEST_F(UnitsTest, FailuresKeepTheSystemsReason) {
  EXPECT_EQ(OpenUnit(10, Path("missing.csv"), FileStatus::kOld, FileForm::kFormatted), kNoSuchFile);
  EXPECT_EQ(LastErrorReason(), std::strerror(ENOENT));
  EXPECT_EQ(OpenUnit(9, Path("no/such/dir/out.txt"), FileStatus::kUnknown, FileForm::kFormatted),
            kCannotOpen);
  EXPECT_EQ(LastErrorReason(), std::strerror(ENOENT));
  // A full device: the write is buffered, the flush reports it.
  ASSERT_EQ(OpenUnit(9, "/dev/full", FileStatus::kUnknown, FileForm::kFormatted), kOk);
  EXPECT_EQ(WriteLine(9, "lost"), kOk);
  EXPECT_EQ(FlushUnit(9), kIoError);
  EXPECT_EQ(LastErrorReason(), std::strerror(ENOSPC));
}

TEST_F(UnitsTest, WriteAfterRewindEndsTheFileThere) {
  WriteFile(Path("out.txt"), "old line one\nold line two\nold line three\n");
  ASSERT_EQ(OpenUnit(15, Path("out.txt"), FileStatus::kUnknown, FileForm::kFormatted), kOk);
  ASSERT_EQ(WriteLine(15, std::string(80, ' ')), kOk);  // the export probe line
  ASSERT_EQ(RewindUnit(15), kOk);
  const FormatItem items[] = {"x", 1.5};
  ASSERT_EQ(WriteFormatted(15, "(A,',',F4.1)", items), kOk);
  ASSERT_EQ(CloseUnit(15), kOk);
  EXPECT_EQ(ReadFile(Path("out.txt")), "x, 1.5\n");
  // An existing file opened UNKNOWN and only read keeps its contents.
  ASSERT_EQ(OpenUnit(15, Path("out.txt"), FileStatus::kUnknown, FileForm::kFormatted), kOk);
  std::string line;
  ASSERT_EQ(ReadLine(15, line), kOk);
  ASSERT_EQ(CloseUnit(15), kOk);
  EXPECT_EQ(ReadFile(Path("out.txt")), "x, 1.5\n");
}

TEST_F(UnitsTest, CloseDeletesOnlyWhenAsked) {
  ASSERT_EQ(OpenUnit(8, Path("keep.tbk"), FileStatus::kNew, FileForm::kFormatted), kOk);
  ASSERT_EQ(WriteLine(8, "STOP"), kOk);
  ASSERT_EQ(CloseUnit(8), kOk);
  EXPECT_TRUE(FileExists(Path("keep.tbk")));
  ASSERT_EQ(OpenUnit(8, Path("keep.tbk"), FileStatus::kOld, FileForm::kFormatted), kOk);
  EXPECT_EQ(UnitPath(8), Path("keep.tbk"));
  ASSERT_EQ(CloseUnit(8, CloseMode::kDelete), kOk);
  EXPECT_FALSE(FileExists(Path("keep.tbk")));
  EXPECT_FALSE(FileExists(dir_.string()));  // a directory is not a file
}

TEST_F(UnitsTest, ScratchAndReplace) {
  ASSERT_EQ(OpenUnit(30, "", FileStatus::kScratch, FileForm::kFormatted), kOk);
  ASSERT_EQ(WriteLine(30, "temp"), kOk);
  ASSERT_EQ(RewindUnit(30), kOk);
  std::string line;
  ASSERT_EQ(ReadLine(30, line), kOk);
  EXPECT_EQ(line, "temp");
  ASSERT_EQ(CloseUnit(30), kOk);
  WriteFile(Path("r.txt"), "previous contents\n");
  ASSERT_EQ(OpenUnit(31, Path("r.txt"), FileStatus::kReplace, FileForm::kFormatted), kOk);
  ASSERT_EQ(WriteLine(31, "new"), kOk);
  ASSERT_EQ(CloseUnit(31), kOk);
  EXPECT_EQ(ReadFile(Path("r.txt")), "new\n");
}

// A synced commit lands its bytes at a new name, over a regular file and over a symbolic
// link (the link is replaced, the file it names kept); only the regular file counts as
// contents the commit must sync before renaming over them.
TEST_F(UnitsTest, ReplacingFileCommitsToNewNamesFilesAndLinks) {
  WriteFile(Path("old.tpj"), "old project");
  WriteFile(Path("linked.tpj"), "linked project");
  fs::create_symlink(Path("linked.tpj"), Path("link.tpj"));
  struct Case {
    const char* name;
    bool replaces_file;
  };
  for (const Case c : {Case{"new.tpj", false}, Case{"old.tpj", true}, Case{"link.tpj", false}}) {
    SCOPED_TRACE(c.name);
    ReplacingFile file;
    ASSERT_TRUE(file.Begin(Path(c.name), "wb"));
    EXPECT_EQ(file.ReplacesExistingFile(), c.replaces_file);
    ASSERT_EQ(std::fputs("saved", file.stream()), 1);
    ASSERT_TRUE(file.Commit(true));
    EXPECT_EQ(ReadFile(Path(c.name)), "saved");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(Path(c.name))));
  }
  EXPECT_EQ(ReadFile(Path("linked.tpj")), "linked project");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 4);
}

TEST_F(UnitsTest, ByteStreams) {
  ASSERT_EQ(OpenUnit(14, Path("p.tpj"), FileStatus::kUnknown, FileForm::kBinary), kOk);
  const std::int32_t version = -61;
  const double x = 2.5;
  ASSERT_EQ(WriteBytes(14, &version, 4), kOk);
  ASSERT_EQ(WriteBytes(14, &x, 8), kOk);
  std::string line;
  EXPECT_EQ(ReadLine(14, line), kWrongForm);
  EXPECT_EQ(BackspaceUnit(14), kWrongForm);
  ASSERT_EQ(RewindUnit(14), kOk);
  std::int32_t v = 0;
  double y = 0;
  ASSERT_EQ(ReadBytes(14, &v, 4), kOk);
  ASSERT_EQ(ReadBytes(14, &y, 8), kOk);
  EXPECT_EQ(v, -61);
  EXPECT_EQ(y, 2.5);
  EXPECT_EQ(ReadBytes(14, &v, 4), kEndOfFile);
  // A read that meets the end part way says so.
  ASSERT_EQ(RewindUnit(14), kOk);
  ASSERT_EQ(ReadBytes(14, &v, 4), kOk);
  EXPECT_EQ(ReadBytes(14, &v, 4), kOk);
  EXPECT_EQ(ReadBytes(14, &v, 8), kPartialRecord);
  ASSERT_EQ(CloseUnit(14), kOk);
  EXPECT_EQ(fs::file_size(Path("p.tpj")), 12u);
  // Saving over it again with less data leaves no tail of the old file.
  ASSERT_EQ(OpenUnit(14, Path("p.tpj"), FileStatus::kUnknown, FileForm::kBinary), kOk);
  ASSERT_EQ(WriteBytes(14, &version, 4), kOk);
  ASSERT_EQ(CloseUnit(14), kOk);
  EXPECT_EQ(fs::file_size(Path("p.tpj")), 4u);
}

// The rest of a byte stream seen in place: from the read position to the end, still there
// after the unit is closed; an empty rest is mapped too. A text unit and a device are refused
// and left where they were, for the caller to read.
TEST_F(UnitsTest, TheRestOfAByteStreamIsMappedInPlace) {
  WriteFile(Path("m.tpj"), "abcdefgh");
  ASSERT_EQ(OpenUnit(14, Path("m.tpj"), FileStatus::kOld, FileForm::kBinary), kOk);
  char head[3];
  ASSERT_EQ(ReadBytes(14, head, 3), kOk);
  MappedBytes rest;
  ASSERT_EQ(MapRestOfUnit(14, rest), kOk);
  EXPECT_EQ(ReadBytes(14, head, 1), kEndOfFile);
  ASSERT_EQ(CloseUnit(14), kOk);
  ASSERT_TRUE(rest.mapped());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rest.bytes().data()), rest.bytes().size()),
            "defgh");
  MappedBytes moved = std::move(rest);
  EXPECT_FALSE(rest.mapped());
  EXPECT_EQ(moved.bytes().size(), 5u);

  WriteFile(Path("empty.tpj"), "");
  ASSERT_EQ(OpenUnit(14, Path("empty.tpj"), FileStatus::kOld, FileForm::kBinary), kOk);
  EXPECT_EQ(MapRestOfUnit(14, moved), kOk);
  EXPECT_TRUE(moved.mapped());
  EXPECT_TRUE(moved.bytes().empty());
  ASSERT_EQ(CloseUnit(14), kOk);

  WriteFile(Path("t.txt"), "line\n");
  ASSERT_EQ(OpenUnit(14, Path("t.txt"), FileStatus::kOld, FileForm::kFormatted), kOk);
  EXPECT_EQ(MapRestOfUnit(14, moved), kWrongForm);
  EXPECT_FALSE(moved.mapped());
  ASSERT_EQ(CloseUnit(14), kOk);

  ASSERT_EQ(OpenUnit(14, "/dev/zero", FileStatus::kOld, FileForm::kBinary), kOk);
  EXPECT_EQ(MapRestOfUnit(14, moved), kIoError);
  char device[3] = {1, 1, 1};
  EXPECT_EQ(ReadBytes(14, device, 3), kOk);
  EXPECT_EQ(std::string(device, 3), std::string(3, '\0'));
}

// The records gen.sh has gfortran write: (1.5d0, -2.25d0, 42), ('TARBEK  ', 7), an empty
// record, and (k/3d0, k = 1..10).
std::vector<std::vector<unsigned char>> OracleRecords() {
  std::vector<std::vector<unsigned char>> records(4);
  auto put = [](std::vector<unsigned char>& r, const void* p, std::size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    r.insert(r.end(), b, b + n);
  };
  const double a = 1.5, b = -2.25;
  const std::int32_t i42 = 42, i7 = 7;
  put(records[0], &a, 8);
  put(records[0], &b, 8);
  put(records[0], &i42, 4);
  put(records[1], "TARBEK  ", 8);
  put(records[1], &i7, 4);
  for (int k = 1; k <= 10; ++k) {
    const double v = k / 3.0;
    put(records[3], &v, 8);
  }
  return records;
}

const std::string kOracleBin = std::string(TBK_SOURCE_DIR) + "/tests/oracle/recio/records.bin";

TEST_F(UnitsTest, UnformattedRecordsMatchGfortran) {
  ASSERT_EQ(OpenUnit(14, Path("u.bin"), FileStatus::kReplace, FileForm::kUnformatted), kOk);
  for (const auto& r : OracleRecords()) ASSERT_EQ(WriteRecord(14, r), kOk);
  ASSERT_EQ(CloseUnit(14), kOk);
  std::string gfortran = ReadFile(kOracleBin);
  ASSERT_FALSE(gfortran.empty());
  EXPECT_EQ(ReadFile(Path("u.bin")), gfortran);
}

TEST_F(UnitsTest, ReadsGfortranRecordsAndStepsBack) {
  ASSERT_EQ(OpenUnit(14, kOracleBin, FileStatus::kOld, FileForm::kUnformatted), kOk);
  std::vector<std::vector<unsigned char>> got;
  std::vector<unsigned char> record;
  int status;
  while ((status = ReadRecord(14, record)) == kOk) got.push_back(record);
  EXPECT_EQ(status, kEndOfFile);
  EXPECT_EQ(got, OracleRecords());
  ASSERT_EQ(BackspaceUnit(14), kOk);
  ASSERT_EQ(BackspaceUnit(14), kOk);
  ASSERT_EQ(ReadRecord(14, record), kOk);
  EXPECT_TRUE(record.empty());
  ASSERT_EQ(CloseUnit(14), kOk);
}

TEST_F(UnitsTest, BrokenRecordMarkersAreReported) {
  // A record whose trailing word disagrees, a file cut inside a record, and a length word of
  // two gigabytes in a small file, which holds no more memory than the bytes there are.
  WriteFile(Path("bad1.bin"), std::string("\x04\0\0\0abcd\x05\0\0\0", 12));
  WriteFile(Path("bad2.bin"), std::string("\x08\0\0\0abc", 7));
  WriteFile(Path("bad3.bin"), std::string("\xf0\xff\xff\x7f"
                                          "abc",
                                          7));
  for (const char* name : {"bad1.bin", "bad2.bin", "bad3.bin"}) {
    ASSERT_EQ(OpenUnit(14, Path(name), FileStatus::kOld, FileForm::kUnformatted), kOk);
    std::vector<unsigned char> record;
    EXPECT_EQ(ReadRecord(14, record), kBadRecord) << name;
    EXPECT_LE(record.capacity(), std::size_t{1} << 21) << name;
    ASSERT_EQ(CloseUnit(14), kOk);
  }
}

TEST_F(UnitsTest, MillionLinesReadQuickly) {
  {
    std::ofstream out(Path("big.txt"));
    for (int i = 1; i <= 1000000; ++i) out << i << ' ' << 0.5 * i << ",x,y,z\n";
  }
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(OpenUnit(10, Path("big.txt"), FileStatus::kOld, FileForm::kFormatted), kOk);
  std::string line;
  long count = 0;
  std::size_t chars = 0;
  while (ReadLine(10, line) == kOk) {
    ++count;
    chars += line.size();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(count, 1000000);
  EXPECT_EQ(line, "");
  EXPECT_GT(chars, 0u);
  EXPECT_LT(seconds, tbk::test::TimeLimit(5.0));  // about 0.05 s in a release build
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::recio
