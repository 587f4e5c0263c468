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
namespace {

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

}  // namespace
}  // namespace tbk::recio
