// MATRIX;MPUT, MGET and EXPORT=: the save file round trip and its byte layout, the checks
// that refuse a bad file before the table changes, a write failing half-way, and the export
// text of 1 x 1, 255- and 256-column matrices.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "tests/engine/regress_harness.h"

namespace tbk {
namespace TBK_TEST_FILE {

using testing::RegressHarness;

// Strips trailing blanks but keeps leading and inner ones, so the spacing inside an error text is
// still compared exactly. A line of blanks comes back empty.
std::string Trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// A file that cannot be opened reads as an empty vector, not as an error.
std::vector<char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The temporary stream closes at the end of the statement, so the bytes
// are on file before the caller runs MGET on it.
void WriteAll(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MatrixSaveFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("tbkmput" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "mats.bin").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Clears earlier output first, so the error returned belongs to this command. An empty result
  // means it raised none.
  std::string FirstError(RegressHarness& h, const std::string& command) {
    h.bridge_.Clear();
    h.Run(command);
    const auto e = h.Errors();
    return e.empty() ? std::string() : Trimmed(e[0]);
  }
  // Flattens the current table into one vector, so that == compares it whole: the count, then
  // rows, columns, start and elements of each matrix. A 2 x 2 matrix of threes adds 2, 2, its
  // start, 3, 3, 3, 3. Names are left out and need their own check.
  static std::vector<double> Table() {
    std::vector<double> t = {static_cast<double>(MatrixTable.count)};
    for (int k = 1; k <= MatrixTable.count; ++k) {
      t.push_back(MatrixTable.rows[At(k)]);
      t.push_back(MatrixTable.columns[At(k)]);
      t.push_back(MatrixTable.start[At(k)]);
      const long long n =
          static_cast<long long>(MatrixTable.rows[At(k)]) * MatrixTable.columns[At(k)];
      for (long long i = 0; i < n; ++i)
        t.push_back(GetMatrixWorkElement(MatrixTable.start[At(k)] + static_cast<int>(i)));
    }
    return t;
  }

  std::filesystem::path dir_;
  std::string file_;
};

TEST_F(MatrixSaveFileTest, MputThenMgetRestoresTheTableInAFreshEngine) {
  std::vector<double> saved;
  long long elements = 0;
  {
    RegressHarness h;
    h.Run("MATRIX;A=INIT(3,2,1.5);C=IDEN(4);V=INIT(1,40000,0.25);A(2,1)=-7.125$");
    ASSERT_TRUE(h.Errors().empty()) << h.Dump();
    ASSERT_EQ(FirstError(h, "MATRIX;MPUT=\"" + file_ + "\"$"), "");
    saved = Table();
    for (int k = 1; k <= MatrixTable.count; ++k)
      elements += static_cast<long long>(MatrixTable.rows[At(k)]) * MatrixTable.columns[At(k)];
  }
  // Each element takes 8 bytes after a fixed 2044. The three matrices made above account for 6 +
  // 16 + 40000 elements.
  EXPECT_EQ(static_cast<long long>(std::filesystem::file_size(file_)), 2044 + 8 * elements);
  const std::vector<char> bytes = ReadAll(file_);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 40),
            "1234567890ABCDEFGHIJ1234567890ABCDEFGHIJ");
  RegressHarness fresh;
  // Shows that the new engine starts from a different table; otherwise the equality after MGET
  // would prove nothing.
  ASSERT_NE(Table(), saved);
  ASSERT_EQ(FirstError(fresh, "MATRIX;MGET=\"" + file_ + "\"$"), "");
  EXPECT_EQ(Table(), saved);
  EXPECT_EQ(MatrixTable.name[At(5)], EngineName("A"));
  // Later statements append after the last matrix as usual.
  fresh.Run("MATRIX;D=A*2$");
  // A(2,1) is element 2 counting from zero, as the values run row by row and A has two columns: (2
  // - 1) * 2 + 0. Twice -7.125 is -14.25.
  EXPECT_EQ(RegressHarness::Matrix("D")[2], -14.25);
}

TEST_F(MatrixSaveFileTest, ABadFileIsRefusedWithTheTableUnchanged) {
  RegressHarness h;
  h.Run("MATRIX;A=INIT(2,2,3);B2=IDEN(3)$");
  ASSERT_EQ(FirstError(h, "MATRIX;MPUT=\"" + file_ + "\"$"), "");
  const std::vector<char> good = ReadAll(file_);
  // Q is added after the save, so the table in memory differs from the file and even a load of
  // intact contents would show in the comparison.
  h.Run("MATRIX;Q=INIT(1,1,9)$");
  const std::vector<double> before = Table();
  const std::string bad = (dir_ / "bad.bin").string();
  auto refused = [&](std::vector<char> bytes, const std::string& error, const char* what) {
    WriteAll(bad, bytes);
    EXPECT_EQ(FirstError(h, "MATRIX;MGET=\"" + bad + "\"$"), error) << what;
    EXPECT_EQ(Table(), before) << what;
  };
  const std::string e597 = "Error    597: Not a matrix save file!";
  const std::string e581 = "Error    581: Error occurred in READ/WRITE during MGET or MPUT";
  std::vector<char> b = good;
  // The signature is a 20-character text written twice. Byte 25 is the sixth character of the
  // second copy, so the first copy still matches.
  b[25] = 'x';
  refused(b, e597, "second signature");
  // One double short, with the header intact.
  refused(std::vector<char>(good.begin(), good.end() - 8), e581, "truncated");
  b = good;
  b[40] = 101;  // the count
  refused(b, e581, "count above 100");
  b = good;
  b[844 + 4 * 5] = 7;  // the start of slot 6 no longer follows slot 5
  refused(b, e581, "gap between starts");
  b = good;
  b.push_back(0);
  refused(b, e581, "trailing byte");
  EXPECT_EQ(FirstError(h, "MATRIX;MGET=\"" + (dir_ / "none.bin").string() + "\"$"),
            "Error    580: Error occurred attempting to open file for MGET/MPUT");
}

TEST_F(MatrixSaveFileTest, AWriteFailingHalfWayLeavesTheOldFileWhole) {
  RegressHarness h;
  h.Run("MATRIX;A=INIT(2,2,3)$");
  ASSERT_EQ(FirstError(h, "MATRIX;MPUT=\"" + file_ + "\"$"), "");
  const std::vector<char> old = ReadAll(file_);
  // V alone needs 320000 bytes, well over the 65536 allowed below.
  h.Run("MATRIX;V=INIT(1,40000,0.5)$");
  // Files may not grow past 64 KB: the write of V fails part of the way.
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Exceeding the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write return an error instead, so this must come before the limit is lowered.
  auto* previous = signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  // The hard limit stays as it was, which lets an unprivileged process raise the soft one again
  // afterwards.
  small.rlim_cur = 65536;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the limit and the signal handler are restored, so a
  // failed check cannot leave them changed for later tests.
  const std::string error = FirstError(h, "MATRIX;MPUT=\"" + file_ + "\"$");
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  EXPECT_EQ(error, "Error    581: Error occurred in READ/WRITE during MGET or MPUT");
  EXPECT_EQ(ReadAll(file_), old);
  // The one entry is the old save file: the failed write leaves no partial file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  RegressHarness fresh;
  EXPECT_EQ(FirstError(fresh, "MATRIX;MGET=\"" + file_ + "\"$"), "");
  EXPECT_EQ(RegressHarness::Matrix("A"), (std::vector<double>(4, 3.0)));
}

TEST_F(MatrixSaveFileTest, ExportWritesTheTextOfEachMatrix) {
  RegressHarness h;
  EXPECT_EQ(FirstError(h, "MATRIX;A=INIT(1,1,2.5)$\nMATRIX;EXPORT=A$"),
            "Error    787: You must open an EXPORT file before exporting matrices")
      << h.Dump();
  const std::string out = (dir_ / "export.csv").string();
  h.bridge_.Clear();
  h.Run("OPEN;EXPORT=\"" + out + "\"$");
  ASSERT_TRUE(h.Errors().empty()) << h.Dump();
  h.Run("MATRIX;W255=INIT(1,255,1000000);W256=INIT(1,256,1);SM=INIT(2,2,0.05)$");
  // W256 is refused on its own: W255 before it and SM after it are still written, as the lines
  // below show.
  EXPECT_EQ(FirstError(h, "MATRIX;EXPORT=A,W255,W256,SM$"),
            "Error    787: Matrix W256 has > 255 columns. Cannot export it to Excel.");
  h.Run("CLOSE;EXPORT$");
  std::ifstream in(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::string blank(80, ' ');
  auto header = [](const char* text) {
    std::string s = text;
    s.resize(80, ' ');
    return s;
  };
  // CLOSE adds blank lines of its own after the last matrix.
  ASSERT_GE(lines.size(), 10u);
  for (std::size_t k = 10; k < lines.size(); ++k) EXPECT_EQ(Trimmed(lines[k]), "");
  EXPECT_EQ(Trimmed(lines[0]), "Matrix A        has    1 rows and    1 columns.");
  EXPECT_EQ(lines[0].size(), 80u);
  // Values take 14 columns with six significant digits, as in Fortran G14.6 editing. 2.5 prints in
  // fixed form with four blanks where an exponent would go, while 1000000 and 0.05 fall outside
  // the fixed range and get exponents.
  EXPECT_EQ(lines[1], "   2.50000    ");
  EXPECT_EQ(Trimmed(lines[2]), "");
  EXPECT_EQ(lines[3], header("Matrix W255     has    1 rows and  255 columns."));
  std::string row;
  // All 255 values stay on one line: 255 * 14 characters plus 254 commas, 3824 in total.
  for (int k = 0; k < 255; ++k) row += (k ? "," : "") + std::string("  0.100000E+07");
  EXPECT_EQ(lines[4], row);
  EXPECT_EQ(lines[5], blank);
  EXPECT_EQ(lines[6], header("Matrix SM       has    2 rows and    2 columns."));
  EXPECT_EQ(lines[7], "  0.500000E-01,  0.500000E-01");
  EXPECT_EQ(lines[8], lines[7]);
  EXPECT_EQ(lines[9], blank);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
