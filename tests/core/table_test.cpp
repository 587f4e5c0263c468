#include "fsrc/core/table.h"
#include "fsrc/core/engine_name.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(EngineName, ComparesExactlyOnEightCharacters) {
  EXPECT_EQ(EngineName("X"), EngineName("X       "));
  // Case counts: the engine's own lower-case names never equal a user's upper-cased one.
  EXPECT_NE(EngineName("x"), EngineName("X"));
  EXPECT_NE(EngineName("sample"), EngineName("SAMPLE"));
  EXPECT_NE(EngineName("INCOME1"), EngineName("INCOME"));
  // Only the first 8 characters count.
  EXPECT_EQ(EngineName("VARIABLE1"), EngineName("VARIABLE"));
  EXPECT_EQ(EngineName("ab").padded(), "ab      ");
  EXPECT_EQ(EngineName("ab").trimmed(), "ab");
  EXPECT_TRUE(EngineName("").blank());
}

TEST(Table, IsNumberedFromOne) {
  Table<int, 3> t;
  t[1] = 10;
  t[3] = 30;
  EXPECT_EQ(t.begin()[0], 10);
  EXPECT_EQ(t.end()[-1], 30);
  DynamicTable<double> d(4, -999.0);
  EXPECT_EQ(d.size(), 4u);
  d[4] = 1.0;
  EXPECT_EQ(d.base()[4], 1.0);
}

// A table made of zeros takes its block untouched from the system; every other way to fill
// it still writes the values it is given, so a shrunk and regrown table never shows old ones.
TEST(Table, ZeroTablesAndRefillsHoldTheirValues) {
  DynamicTable<double> big(2000000);
  EXPECT_EQ(big.size(), 2000000u);
  EXPECT_EQ(big[1], 0.0);
  EXPECT_EQ(big[2000000], 0.0);
  big[7] = 3.5;
  big.resize(5, -1.0);
  big.resize(10, 2.0);
  EXPECT_EQ(big[7], 2.0);
  EXPECT_EQ(big[5], 0.0);
  big.assign(3, 0.0);
  EXPECT_EQ(big[3], 0.0);
  // Negative zero is not a zero block: its bits are written.
  DynamicTable<double> negative(4, -0.0);
  EXPECT_TRUE(std::signbit(negative[4]));
  DynamicTable<int> filled(3, 7);
  EXPECT_EQ(filled[1] + filled[3], 14);
  // A copy holds the same values.
  DynamicTable<int> copy = filled;
  copy[2] = 0;
  EXPECT_EQ(filled[2], 7);
  EXPECT_EQ(copy[3], 7);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
