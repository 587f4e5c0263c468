// The record I/O layer against gfortran: every case of tests/oracle/recio/write_table.txt
// (formatted output) and read_table.txt (formatted and list-directed input) must come out
// byte for byte as gfortran produced it. gen.sh there regenerates the tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "platform/recio/format.h"

namespace tbk::recio {
namespace TBK_TEST_FILE {

std::vector<std::string> TableLines(const char* name) {
  std::ifstream in(std::string(TBK_SOURCE_DIR) + "/tests/oracle/recio/" + name);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

std::string Between(const std::string& line) {
  return line.substr(1, line.size() - 2);
}

double ParseReal(const std::string& text) {
  if (text == "inf") return std::numeric_limits<double>::infinity();
  if (text == "-inf") return -std::numeric_limits<double>::infinity();
  if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
  return std::strtod(text.c_str(), nullptr);
}

struct WriteCase {
  std::string format;
  std::vector<std::string> texts;  // owns the text of the items
  std::vector<FormatItem> items;
  std::vector<std::string> expected;
};

std::vector<WriteCase> LoadWriteCases() {
  std::vector<WriteCase> cases;
  WriteCase c;
  std::vector<std::string> item_lines;
  for (const std::string& line : TableLines("write_table.txt")) {
    if (StartsWith(line, "FORMAT ")) {
      c = WriteCase{};
      item_lines.clear();
      c.format = line.substr(7);
    } else if (StartsWith(line, "ITEM ")) {
      item_lines.push_back(line.substr(5));
    } else if (line[0] == '|') {
      c.expected.push_back(Between(line));
    } else if (line == "END") {
      c.texts.reserve(200);
      for (const std::string& it : item_lines) {
        std::string value = it.substr(2);
        switch (it[0]) {
          case 'i':
            c.items.emplace_back(std::atoll(value.c_str()));
            break;
          case 'r':
            c.items.emplace_back(ParseReal(value));
            break;
          case 'a':
            c.texts.push_back(value);
            c.items.emplace_back(std::string_view(c.texts.back()));
            break;
          default:
            c.texts.push_back(value);
            AppendChars(c.items, c.texts.back());
            break;
        }
      }
      cases.push_back(std::move(c));
    }
  }
  return cases;
}

TEST(FormatOracle, WritesEveryCaseAsGfortran) {
  std::vector<WriteCase> cases = LoadWriteCases();
  ASSERT_GE(cases.size(), 60u);
  for (const WriteCase& c : cases) {
    std::vector<std::string> records;
    std::string message;
    int status = WriteRecords(c.format, c.items, records, &message);
    EXPECT_EQ(status, 0) << c.format << ": " << message;
    EXPECT_EQ(records, c.expected) << c.format;
  }
}

TEST(FormatOracle, FirstRecordIsTheInternalWrite) {
  for (const WriteCase& c : LoadWriteCases()) {
    EXPECT_EQ(FormatLine(c.format, c.items), c.expected.front()) << c.format;
  }
}

struct ReadCase {
  bool list = false;
  std::string format;  // or the count of a list-directed read
  std::vector<std::string> targets;
  std::vector<std::string> records;
  int status = 0;
  std::vector<std::string> values;
};

std::vector<ReadCase> LoadReadCases() {
  std::vector<ReadCase> cases;
  ReadCase c;
  for (const std::string& line : TableLines("read_table.txt")) {
    if (StartsWith(line, "READ ") || StartsWith(line, "LIST ")) {
      c = ReadCase{};
      c.list = line[0] == 'L';
      c.format = line.substr(5);
    } else if (StartsWith(line, "TARGETS ")) {
      std::string rest = line.substr(8);
      for (std::size_t p = 0; p < rest.size();) {
        std::size_t q = rest.find(' ', p);
        if (q == std::string::npos) q = rest.size();
        c.targets.push_back(rest.substr(p, q - p));
        p = q + 1;
      }
    } else if (line[0] == '|') {
      c.records.push_back(Between(line));
    } else if (StartsWith(line, "STATUS ")) {
      c.status = std::atoi(line.c_str() + 7);
    } else if (StartsWith(line, "VALUE ")) {
      c.values.push_back(line.substr(6));
    } else if (line == "END") {
      cases.push_back(c);
    }
  }
  return cases;
}

// gfortran's status: 0 read, -1 out of records, 1 a field that is not a number.
void ExpectStatus(int gfortran, int status, const std::string& what) {
  if (gfortran == 0) {
    EXPECT_EQ(status, 0) << what;
  }
  if (gfortran < 0) {
    EXPECT_EQ(status, kOutOfRecords) << what;
  }
  if (gfortran > 0) {
    EXPECT_NE(status, 0) << what;
  }
}

TEST(FormatOracle, ReadsFormattedRecordsAsGfortran) {
  int checked = 0;
  for (const ReadCase& c : LoadReadCases()) {
    if (c.list) continue;
    std::vector<int> ints(c.targets.size(), -999);
    std::vector<double> reals(c.targets.size(), -999.0);
    std::vector<std::string> texts(c.targets.size());
    std::vector<ReadTarget> targets;
    for (std::size_t k = 0; k < c.targets.size(); ++k) {
      const std::string& t = c.targets[k];
      if (t == "i") targets.emplace_back(&ints[k]);
      if (t == "r") targets.emplace_back(&reals[k]);
      if (t[0] == 'a') {
        texts[k] = std::string(std::atoi(t.c_str() + 1), '?');
        targets.emplace_back(&texts[k]);
      }
    }
    std::string message;
    int status = ReadRecords(c.format, c.records, targets, &message);
    ExpectStatus(c.status, status, c.format + " " + message);
    if (c.status > 0) continue;  // gfortran leaves the failing item's neighbours undefined
    for (std::size_t k = 0; k < c.targets.size(); ++k) {
      const std::string& t = c.targets[k];
      if (t == "i") {
        EXPECT_EQ(ints[k], std::atoi(c.values[k].c_str())) << c.format << " " << k;
      }
      if (t == "r") {
        EXPECT_EQ(reals[k], std::strtod(c.values[k].c_str(), nullptr)) << c.format;
      }
      if (t[0] == 'a') {
        EXPECT_EQ("[" + texts[k] + "]", c.values[k]) << c.format;
      }
    }
    ++checked;
  }
  EXPECT_GE(checked, 20);
}

TEST(FormatOracle, ReadsListDirectedAsGfortran) {
  int checked = 0;
  for (const ReadCase& c : LoadReadCases()) {
    if (!c.list) continue;
    std::vector<double> values(std::atoi(c.format.c_str()), -999.0);
    int count = -1;
    int status = ReadListDirected(c.records.front(), values, count);
    const std::string& what = c.records.front();
    if (c.status > 0) {
      EXPECT_NE(status, 0) << what;
    } else {
      EXPECT_EQ(status, 0) << what;
      // gfortran's end of record before the list is full: fewer values than asked.
      if (c.status < 0) {
        EXPECT_LT(count, static_cast<int>(values.size())) << what;
      }
    }
    for (std::size_t k = 0; k < values.size(); ++k) {
      EXPECT_EQ(values[k], std::strtod(c.values[k].c_str(), nullptr)) << what << " " << k;
    }
    ++checked;
  }
  EXPECT_GE(checked, 8);
}

TEST(FormatOracle, RandomDescriptorsAndValuesAsGfortran) {
  int checked = 0;
  int wrong = 0;
  for (const std::string& line : TableLines("random_table.txt")) {
    std::size_t tab1 = line.find('\t');
    std::size_t tab2 = line.find('\t', tab1 + 1);
    ASSERT_NE(tab2, std::string::npos) << line;
    std::string format = line.substr(0, tab1);
    std::string item = line.substr(tab1 + 1, tab2 - tab1 - 1);
    std::string expected = Between(line.substr(tab2 + 1));
    FormatItem value = item[0] == 'i' ? FormatItem(std::atoll(item.c_str() + 2))
                                      : FormatItem(ParseReal(item.substr(2)));
    int status = -1;
    std::string got = FormatLine(format, {value}, &status);
    if (got != expected && ++wrong <= 20) {
      ADD_FAILURE() << format << " of " << item << ": got |" << got << "| want |" << expected
                    << "| status " << status;
    }
    ++checked;
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GE(checked, 1000);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::recio
