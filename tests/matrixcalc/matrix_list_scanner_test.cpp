// The operand list scanner of MATRIX functions and statements: one slot per operand, empty
// operands skipped, and the list without a separator, quiet or reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "tests/matrixcalc/matrix_fixture.h"

namespace tbk {
namespace TBK_TEST_FILE {

class ListScannerTest : public testing::MatrixFixture {};

TEST_F(ListScannerTest, OperandsSeparatorsAndMissingSeparator) {
  Define("A", 1, 1, {1});
  Define("B", 2, 1, {1, 2});
  Define("C", 1, 2, {3, 4});
  int count = 0;
  std::vector<int> slots;
  int status = 0;
  ExtractListItem(statement_, "A,B,C)", count, slots, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slots, (std::vector<int>{FindMatrix(EngineName("A")), FindMatrix(EngineName("B")),
                                     FindMatrix(EngineName("C"))}));
  EXPECT_EQ(count, 3);
  ExtractListItem(statement_, "A,,B$", count, slots, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(count, 2);
  // A transpose becomes a temporary after the named matrices.
  ExtractListItem(statement_, "C',A)", count, slots, status);
  EXPECT_EQ(status, 0);
  ASSERT_EQ(count, 2);
  EXPECT_GT(slots[0], MatrixTable.count);
  EXPECT_EQ(MatrixTable.rows[At(slots[0])], 2);

  // No separator: quiet when the caller entered with status 0, reported otherwise.
  bridge_.Clear();
  status = 0;
  ExtractListItem(statement_, "ABC", count, slots, status);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(Errors().empty());
  status = 1;
  ExtractListItem(statement_, "ABC", count, slots, status);
  EXPECT_EQ(status, 2);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Errors()[0], "Error     73: Expected , or ; or $ in list of names was not found.");
  EXPECT_EQ(MessageBuffer.Trimmed(), "Error in ABC");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
