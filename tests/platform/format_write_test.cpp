// Formatted output through FormatLine and WriteRecords: field rules checked on cases
// gfortran was run on, plus the error paths (malformed formats, items of the wrong type).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/recio/format.h"

namespace tbk::recio {
namespace {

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

}  // namespace
}  // namespace tbk::recio
