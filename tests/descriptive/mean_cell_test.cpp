// The mean cells of MEANS: integers as integers, other values by magnitude.
#include <gtest/gtest.h>

#include "fsrc/descriptive/means_command.h"

namespace tbk {
namespace TBK_TEST_FILE {

TEST(MeanCell, FormsByMagnitude) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {2.0, "          2"},        {2.00005, "          2"},  {2.5, "    2.50000"},
      {-0.25, "   -0.25000"},      {12.345, "    12.3450"},   {123.456, "    123.456"},
      {1234.567, "    1234.57"},   {12345.67, "    12345.7"}, {123456.7, "0.12346D+06"},
      {0.00001234, "          0"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatMeanCell(c.value), c.text) << c.value;
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
