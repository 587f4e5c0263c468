// Formatted output through FormatLine and WriteRecords: field rules checked on cases
// gfortran was run on, plus the error paths (malformed formats, items of the wrong type).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/recio/format.h"

namespace tbk::recio {
namespace TBK_TEST_FILE {

struct LineCase {
  const char* format;
  std::vector<FormatItem> items;
  const char* expected;
};

TEST(FormatLine, EditsAsGfortranDoes) {
  const double inf = std::numeric_limits<double>::infinity();
  const LineCase cases[] = {
      {"('[',F5.2,'|',F3.0,'|',F3.0,'|',F4.2,'|',F3.2,'|',F1.0,'|',F2.0,'|')",
       {0.125, 2.5, 0.5, 0.5, 0.5, 0.0, 0.0},
       "[ 0.12| 2.| 0.|0.50|.50|*|0.|"},
      {"('[',F5.2,'|',F5.2,'|',E12.4,'|',G15.7,'|',I3,'|')",
       {-0.0, -0.001, -0.0, -0.0, 0},
       "[-0.00|-0.00| -0.0000E+00|  -0.000000    |  0|"},
      {"('[',G15.7,'|',G15.7,'|',G15.7,'|',G10.3,'|')",
       {0.0, 1e-300, 1e300, 999.5},
       "[   0.000000    |  0.1000000-299|  0.1000000+301| 0.100E+04|"},
      {"('[',G15.7,'|',G15.7,'|',I5,'|',G10.3,'|')",
       {3, "ab", 7, 0.1},
       "[              3|             ab|    7| 0.100    |"},
      {"('[',F8.3,'|',F0.2,'|',F0.0,'|',I0,'|')", {1e20, 0.5, 0.0, -42}, "[********|.50|0.|-42|"},
      {"('[',E9.4,'|',E10.4,'|',E8.1,'|',F10.3,'|',F8.1,'|')",
       {12.34, -12.34, 5e200, inf, -inf},
       "[.1234E+02|-.1234E+02| 0.5+201|  Infinity|    -Inf|"},
      {"('[',A3,5X)", {"abc"}, "[abc"},
      {"('[',A3,T20)", {"abc"}, "[abc"},
      {"('[',A3,TR5,'|')", {"abc"}, "[abc     |"},
  };
  for (const LineCase& c : cases) {
    int status = -1;
    EXPECT_EQ(FormatLine(c.format, c.items, &status), c.expected) << c.format;
    EXPECT_EQ(status, 0) << c.format;
  }
}

TEST(FormatLine, MalformedFormatsGiveStatusAndMessage) {
  const char* bad[] = {"(I)",    "(F5)",   "(A0)",    "(E0.3)", "(Q5)",   "((I5)",       "(I5))",
                       "(5X",    "I5",     "(0I5)",   "(T0)",   "(P,I5)", "(-2X,I5)",    "('abc)",
                       "(I5.6)", "(G10)",  "(5H ab)", "",       "(F10.)", "(E10.3E)",    "(BQ)",
                       "(2T5)",  "(3'x')", "(0(I5))", "(2:)",   "(TL)",   "(12345678I5)"};
  for (const char* format : bad) {
    std::vector<std::string> records;
    std::string message;
    EXPECT_EQ(WriteRecords(format, std::vector<FormatItem>{12}, records, &message), kFormatError)
        << format;
    EXPECT_NE(message.find("Format error"), std::string::npos) << format << ": " << message;
    int status = 0;
    EXPECT_EQ(FormatLine(format, {12}, &status), "") << format;
    EXPECT_EQ(status, kFormatError) << format;
  }
}

TEST(FormatLine, ItemsThatDoNotSuitTheirDescriptorGiveStatus) {
  const LineCase cases[] = {
      {"(F8.2)", {3}, ""}, {"(E12.4)", {3}, ""},  {"(I5)", {2.5}, ""},  {"(A5)", {2.5}, ""},
      {"(I5)", {"x"}, ""}, {"(F8.2)", {"x"}, ""}, {"(D12.4)", {7}, ""}, {"(ES12.4)", {7}, ""},
  };
  for (const LineCase& c : cases) {
    std::vector<std::string> records;
    std::string message;
    EXPECT_EQ(WriteRecords(c.format, c.items, records, &message), kItemMismatch) << c.format;
    EXPECT_NE(message.find("Item 1"), std::string::npos) << message;
  }
  // A format with no data descriptor cannot take items; nor can E take a scale factor
  // that leaves no digit.
  std::vector<std::string> records;
  EXPECT_EQ(WriteRecords("('x',/)", std::vector<FormatItem>{1}, records), kFormatError);
  EXPECT_EQ(WriteRecords("(-4PE12.4)", std::vector<FormatItem>{1.0}, records), kFormatError);
  EXPECT_EQ(WriteRecords("(6PE12.4)", std::vector<FormatItem>{1.0}, records), kFormatError);
}

TEST(FormatLine, RunawayFormatsStop) {
  std::vector<std::string> records;
  EXPECT_EQ(WriteRecords("(999999X,999999X,'a')", std::vector<FormatItem>{}, records),
            kFormatError);
  EXPECT_EQ(WriteRecords("(999999(999999(999999T1)))", std::vector<FormatItem>{}, records),
            kFormatError);
  EXPECT_EQ(WriteRecords("(999999(999999/))", std::vector<FormatItem>{}, records), kFormatError);
}

TEST(FormatLine, ItemArraysAndCachedFormats) {
  std::vector<FormatItem> items;
  const double reals[] = {1.0, 2.5};
  const int ints[] = {7, 8, 9};
  AppendChars(items, "ab");
  AppendReals(items, reals);
  AppendIntegers(items, ints);
  ASSERT_EQ(items.size(), 7u);
  for (int pass = 0; pass < 3; ++pass) {  // later passes run on the cached program
    EXPECT_EQ(FormatLine("(2A1,2F4.1,3I2)", items), "ab 1.0 2.5 7 8 9");
  }
  std::vector<std::string> records;
  EXPECT_EQ(WriteRecords("(2A1,2F4.1/(I2))", items, records), 0);
  EXPECT_EQ(records, (std::vector<std::string>{"ab 1.0 2.5", " 7", " 8", " 9"}));
  EXPECT_EQ(FormatLine("('no items')"), "no items");
  EXPECT_EQ(FormatLine("(x,'lower case',2x,i3,f6.2,a2)", {5, 1.5, "z"}),
            " lower case    5  1.50 z");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::recio
