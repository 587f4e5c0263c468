// The parallel READ of delimited text against the line loop: for a table of files (bad
// fields, ragged rows, CRLF line ends, no final newline, quoted fields with commas, blank
// lines, ENDDATA, blank- and tab-separated values, decimal commas, labels, a NUL byte, an
// over-long line, values to bound, more records than rows, odd numbers among plain ones, a
// file of names alone) read on 2 to 8 lanes with tiny blocks that put chunk and byte-range
// boundaries everywhere, the data, the shape, the names, the labels, the counts and every
// output and trace line, in order, are the line loop's.
#include "fsrc/datafiles/parallel_text_reader.h"
#include "fsrc/datafiles/text_data_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fsrc/core/records/observation_labels.h"
#include "fsrc/transform/reject_include.h"
#include "tests/datafiles/read_harness.h"

namespace tbk::testing {
namespace TBK_TEST_FILE {

constexpr long long kCells = 60000;

// What a READ leaves that the two roads must agree on.
struct ReadOutcome {
  std::vector<double> cells;
  std::vector<std::string> names;
  std::vector<std::string> output;
  std::vector<std::string> trace;
  std::vector<std::string> labels;
  std::vector<std::string> tags;
  std::vector<long long> words;
};

// Rows of numbers "r.k" style with exponents, signs and a negative zero, n rows of m values.
std::string Numbers(int n, int m, const std::string& end = "\n") {
  std::string text;
  for (int r = 1; r <= n; ++r) {
    for (int k = 1; k <= m; ++k) {
      if (k > 1) text += ",";
      switch ((r + k) % 5) {
        case 0:
          text += std::to_string(r * k);
          break;
        case 1:
          text += "-" + std::to_string(r) + "." + std::to_string(k) + "5";
          break;
        case 2:
          text += std::to_string(k) + ".25E-" + std::to_string(r % 9);
          break;
        case 3:
          text += r % 17 == 0 ? "-0" : "0." + std::to_string(r * 7919 % 1000);
          break;
        default:
          text += std::to_string(r) + "e2";
          break;
      }
    }
    text += end;
  }
  return text;
}

std::string Names(int m, const std::string& separator = ",") {
  std::string text;
  for (int k = 1; k <= m; ++k) text += (k > 1 ? separator : "") + ("V" + std::to_string(k));
  return text + "\n";
}

// Every line of text with its line number, 1-based.
template <typename Edit>
std::string EditLines(const std::string& text, Edit edit) {
  std::string out, line;
  int n = 0;
  for (char c : text) {
    if (c != '\n') {
      line += c;
      continue;
    }
    out += edit(++n, line) + "\n";
    line.clear();
  }
  if (!line.empty()) out += edit(++n, line);
  return out;
}

struct ReadCase {
  const char* name;
  std::string content;
  std::string command;  // "%" stands for the file's path
  std::string before;   // a file read first (to give the data set its rows), "" for none
  std::string file = "data.csv";
};

std::vector<ReadCase> Cases() {
  std::vector<ReadCase> c;
  c.push_back({"PlainCsv", Names(5) + Numbers(120, 5), "READ;FILE=%$", ""});
  c.push_back({"BadFieldsSpread",
               Names(4) + EditLines(Numbers(150, 4),
                                    [](int n, const std::string& l) {
                                      if (n % 7 == 0) return "abc," + l.substr(l.find(',') + 1);
                                      if (n % 11 == 0) return l + "x";
                                      if (n % 13 == 0)
                                        return ",," + l.substr(l.rfind(',') + 1) + ",.";
                                      return l;
                                    }),
               "READ;FILE=%$", ""});
  c.push_back({"RaggedRows",
               Names(6) + EditLines(Numbers(140, 6),
                                    [](int n, const std::string& l) {
                                      if (n % 9 == 0) return l.substr(0, l.find(','));
                                      if (n % 10 == 0) return l + ",7,8,9";
                                      return l;
                                    }),
               "READ;FILE=%$", ""});
  c.push_back({"CrlfAndNoFinalNewline", "A,B,C\r\n" + Numbers(90, 3, "\r\n") + "1,2,3\r\n4,5,6",
               "READ;FILE=%$", ""});
  c.push_back({"QuotedFieldsWithCommas",
               "\"Income in dollars\",\"B\",C\n" +
                   EditLines(Numbers(130, 3),
                             [](int n, const std::string& l) {
                               return n % 3 == 0 ? "\"1," + std::to_string(n) + "00\"," +
                                                       l.substr(l.find(',') + 1)
                                                 : l;
                             }),
               "READ;FILE=%$", ""});
  c.push_back({"OneBlankLineSkippedTwoEndTheData",
               Names(3) + Numbers(60, 3) + "\n" + Numbers(30, 3) + "  \n\n" + Numbers(40, 3),
               "READ;FILE=%$", ""});
  c.push_back({"EnddataLine", Names(3) + Numbers(70, 3) + "end data\n" + Numbers(20, 3),
               "READ;FILE=%$", ""});
  c.push_back({"BlankSeparatedRecordsOverTwoLines",
               EditLines(Numbers(160, 4),
                         [](int, std::string l) {
                           for (char& ch : l)
                             if (ch == ',') ch = ' ';
                           return l;
                         }),
               "READ;FILE=%;NVAR=8;NOBS=80$", "", "data.txt"});
  // Whole records of blank-separated values after comma-separated ones: the note that the
  // file was read as space delimited comes only when such a row is among the records read.
  const std::string blanked = EditLines(Numbers(50, 3), [](int, std::string l) {
    for (char& ch : l)
      if (ch == ',') ch = ' ';
    return l;
  });
  c.push_back({"BlankSeparatedRowsAmongCommaRows", Names(3) + Numbers(40, 3) + blanked,
               "READ;FILE=%$", "", "data.txt"});
  c.push_back({"BlankSeparatedRowsPastTheLastRecordRead", Names(3) + Numbers(40, 3) + blanked,
               "READ;FILE=%;NVAR=3;NOBS=40;NAMES=1$", "", "data.txt"});
  c.push_back({"TagTexts",
               "G," + Names(2) +
                   EditLines(Numbers(120, 2),
                             [](int n, const std::string& l) {
                               return (n % 3 == 0 ? "north," : "south,") + l;
                             }),
               "READ;FILE=%;TAGS=G$", ""});
  c.push_back({"TabsAndDots",
               EditLines(Names(3) + Numbers(110, 3),
                         [](int n, std::string l) {
                           for (char& ch : l)
                             if (ch == ',') ch = '\t';
                           return n % 8 == 0 ? l + "\t." : l;
                         }),
               "READ;FILE=%;FORMAT=TSV$", ""});
  c.push_back({"DecimalCommas",
               "A;B;C\n" + EditLines(Numbers(100, 3),
                                     [](int, std::string l) {
                                       std::string out;
                                       for (char ch : l)
                                         out += ch == ',' ? ';' : (ch == '.' ? ',' : ch);
                                       return out;
                                     }),
               "READ;FILE=%$", ""});
  c.push_back({"LabelColumn",
               "NAME," + Names(3) +
                   EditLines(Numbers(90, 3),
                             [](int n, const std::string& l) {
                               return "obs" + std::to_string(n) + "," + l;
                             }),
               "READ;FILE=%;LABELS=1$", ""});
  c.push_back({"NulByteInARecord",
               Names(3) + Numbers(50, 3) + std::string("1,\0,3\n", 6) + Numbers(20, 3),
               "READ;FILE=%$", ""});
  c.push_back({"OverlongLine",
               Names(3) + Numbers(40, 3) + std::string(10050, '1') + "\n" + Numbers(5, 3),
               "READ;FILE=%$", ""});
  c.push_back({"ValuesBounded", Names(2) + Numbers(30, 2) + "1e19,-3e20\n" + Numbers(30, 2),
               "READ;FILE=%$", ""});
  c.push_back({"MoreRecordsThanRows", Names(3) + Numbers(90, 3), "READ;FILE=%$",
               Names(2) + Numbers(50, 2)});
  c.push_back(
      {"NobsStopsEarly", Names(3) + Numbers(90, 3), "READ;FILE=%;NVAR=3;NOBS=40;NAMES=1$", ""});
  // Numbers the one-walk reading of a line of numbers takes or hands back: signs, bare
  // points, D exponents, more digits than a double holds exactly, a second point, a sign
  // inside, an empty field, extra fields (numbers or not) past the record and a carriage
  // return inside a line, whole numbers about 2^53 over powers of ten about 10^22.
  const std::vector<std::string> odd = {
      "+1.5,.5,5.",
      "-.25,-0,+0",
      "1d3,2D-2,3e+1",
      "0.08324845232703681,12345678901234567890,-9.87654321098765432",
      "1.2.3,4,5",
      "1-2,3,4",
      "1,,3",
      "1,2,3,4,5e5,-6",
      "1,2,3,4x,y",
      "7,8\r,9",
      "1e400,-1e400,1e-400",
      "000123,0.000,-000.5",
      "9007199254740992,9007199254740993,0.9007199254740993",
      "1234567890123456789,-0.0000000000000000000001,1.0000000000000000000001",
      "-4503599627370497.5,99999999999999999,0.1234567890123456"};
  std::string mixed = Names(3);
  for (int r = 0; r < 120; ++r)
    mixed += r % 3 == 0 ? odd[static_cast<std::size_t>(r / 3 % odd.size())] + "\n" : Numbers(1, 3);
  c.push_back({"OddNumbersAmongPlainLines", mixed, "READ;FILE=%$", ""});
  c.push_back({"NamesOnly", Names(3), "READ;FILE=%$", ""});
  return c;
}

class ParallelReadTest : public ::testing::TestWithParam<int> {
 protected:
  void TearDown() override { ParallelTextReadSettings = ParallelTextReadSettingsRecord{}; }

  static ReadOutcome RunOnce(const ReadCase& c, int threads, long long block) {
    ParallelTextReadSettings = ParallelTextReadSettingsRecord{};
    ParallelTextReadSettings.threads = threads;
    ParallelTextReadSettings.min_bytes = 0;
    ParallelTextReadSettings.block_bytes = block;
    ReadHarness h(kCells);
    // The cells not yet filled hold a mark of their own, not what an earlier area left
    // there: a row counted as filled but never written shows.
    std::fill(DataArea.cells + DataArea.filled.load() + 1, DataArea.cells + kCells + 1, -12345.5);
    ObservationTagTable = ObservationTagTableRecord{};
    std::string text;
    if (!c.before.empty()) text += "READ;FILE=" + h.Write("before.csv", c.before) + "$\r\n";
    std::string command = c.command;
    const std::string path = h.Write(c.file, c.content);
    command.replace(command.find('%'), 1, path);
    h.Run(text + command);
    // The scratch folder's name differs from run to run: the lines name it "DIR".
    const std::string dir = path.substr(0, path.rfind('/'));
    auto same_folder = [&](std::vector<std::string> lines) {
      for (std::string& line : lines)
        for (std::size_t at; (at = line.find(dir)) != std::string::npos;)
          line.replace(at, dir.size(), "DIR");
      return lines;
    };
    ReadOutcome o;
    for (long long k = 1; k <= DataAreaShape.CellCount; ++k)
      o.cells.push_back(FetchDataCell(static_cast<int>(k), 0));
    for (int v = 1; v <= DataAreaShape.VariableCount + 1; ++v) o.names.push_back(h.Name(v - 1));
    o.output = same_folder(h.bridge.OutputTexts());
    o.trace = same_folder(h.bridge.trace);
    const ObservationLabelTableRecord& l = ObservationLabelTable;
    for (int r = 1; r <= l.count; ++r)
      o.labels.emplace_back(l.label[At(r)].data(), l.label[At(r)].size());
    for (int k = 1; k <= ObservationTagTable.count; ++k)
      o.tags.emplace_back(ObservationTagTable.set[1].tag[At(k)].padded());
    const DataAreaShapeRecord& s = DataAreaShape;
    o.words = {s.RowCount,     s.ActiveRowCount, s.VariableCount,         s.ColumnsPerRow,
               s.DataRowMark,  s.SampleCount,    s.FullSampleSwitch,      h.ConvertedCount(),
               l.label_switch, l.count,          OutputSwitches.InputMode};
    return o;
  }
};

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

TEST_P(ParallelReadTest, ChunksGiveTheLineLoopsOutcome) {
  const ReadCase c = Cases()[static_cast<std::size_t>(GetParam())];
  SCOPED_TRACE(c.name);
  const ReadOutcome lines = RunOnce(c, 1, 1 << 20);
  EXPECT_EQ(ParallelTextReadSettings.reads_run, 0);
  for (const auto& [threads, block] :
       {std::pair{3, 37LL}, std::pair{7, 600LL}, std::pair{2, 1LL << 16}, std::pair{8, 4096LL}}) {
    const ReadOutcome chunks = RunOnce(c, threads, block);
    SCOPED_TRACE("threads " + std::to_string(threads) + ", blocks of " + std::to_string(block));
    EXPECT_EQ(ParallelTextReadSettings.reads_run, c.before.empty() ? 1 : 2);
    EXPECT_TRUE(SameBits(lines.cells, chunks.cells));
    EXPECT_EQ(lines.names, chunks.names);
    EXPECT_EQ(lines.output, chunks.output);
    EXPECT_EQ(lines.trace, chunks.trace);
    EXPECT_EQ(lines.labels, chunks.labels);
    EXPECT_EQ(lines.tags, chunks.tags);
    EXPECT_EQ(lines.words, chunks.words);
  }
}

// Files smaller than the threshold are read by the line loop on one thread.
TEST(ParallelReadPieces, SmallFilesStayOnOneThread) {
  for (const long long size : {4000LL, 40000LL}) {
    ParallelTextReadSettings = ParallelTextReadSettingsRecord{};
    ParallelTextReadSettings.min_bytes = 20000;
    ParallelTextReadSettings.threads = 4;
    ReadHarness h(kCells);
    std::string text = Names(4);
    while (static_cast<long long>(text.size()) < size) text += Numbers(10, 4);
    h.Run("READ;FILE=" + h.Write("size.csv", text) + "$");
    EXPECT_EQ(ParallelTextReadSettings.reads_run, size < 20000 ? 0 : 1) << size;
  }
  ParallelTextReadSettings = ParallelTextReadSettingsRecord{};
}

// A data field's number is exactly the value from_chars gives, whichever way it is worked
// out (short numbers directly from their digits): random digits, points, signs, leading
// zeros and exponents, with the cases at the edges of the short road.
TEST(ParallelReadPieces, NumbersEqualFromCharsToTheBit) {
  std::mt19937_64 rng(3);
  std::vector<std::string> texts = {"0",
                                    "-0",
                                    "-0.000",
                                    "+0.5",
                                    ".5",
                                    "5.",
                                    "1e22",
                                    "1e-22",
                                    "1e23",
                                    "1e-23",
                                    "9.9e22",
                                    "-7D-3",
                                    "123456789012345",
                                    "1234567890123456",
                                    "0.000000000000001",
                                    "999999999999999e7",
                                    "4.9e-300",
                                    "17.25E+22"};
  for (int k = 0; k < 20000; ++k) {
    std::string t;
    if (rng() % 3 == 0) t += rng() % 2 ? "-" : "+";
    const int digits = 1 + static_cast<int>(rng() % 19);
    const int point = static_cast<int>(rng() % (digits + 2)) - 1;  // -1: no point
    for (int d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += static_cast<char>('0' + (d == 0 && rng() % 4 == 0 ? 0 : rng() % 10));
    }
    if (point == digits) t += '.';
    if (rng() % 3 == 0) {
      t += "eED"[rng() % 3];
      if (rng() % 2) t += rng() % 2 ? "-" : "+";
      t += std::to_string(rng() % (rng() % 4 == 0 ? 300 : 30));
    }
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    std::string e = t[0] == '+' ? t.substr(1) : t;
    for (char& c : e)
      if (c == 'D') c = 'E';
    double expected = 0.0;
    const auto r = std::from_chars(e.data(), e.data() + e.size(), expected);
    double v = 0.0;
    if (r.ec != std::errc()) {  // beyond the doubles: the largest double, or 0 when too small
      ASSERT_TRUE(ParseDataLiteral(t, v)) << t;
      EXPECT_TRUE(v == 0.0 || std::fabs(v) == std::numeric_limits<double>::max()) << t;
      continue;
    }
    ASSERT_TRUE(ParseDataLiteral(t, v)) << t;
    EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0) << t << " " << v << " " << expected;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ParallelReadTest,
                         ::testing::Range(0, static_cast<int>(Cases().size())),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return std::string(Cases()[static_cast<std::size_t>(i.param)].name);
                         });

}  // namespace TBK_TEST_FILE
}  // namespace tbk::testing
