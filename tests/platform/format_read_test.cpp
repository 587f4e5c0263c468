// Formatted and list-directed input beyond the gfortran table: text targets of set and
// unset length, blank modes switched inside a format, statuses of short or bad input.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/recio/format.h"

namespace tbk::recio {
namespace TBK_TEST_FILE {

TEST(ReadRecords, TextTargetsTakeTheirLengthOrTheField) {
  std::string name;          // no set length: takes the field, or with A alone the rest
  std::string code(4, ' ');  // a text of 4 characters, as CHARACTER*4
  std::string rest;
  const std::vector<std::string> records = {"GRPSZ   ABCDEFG  tail"};
  const ReadTarget targets[] = {&name, &code, &rest};
  ASSERT_EQ(ReadRecords("(A8,A7,A)", records, targets), 0);
  EXPECT_EQ(name, "GRPSZ   ");
  EXPECT_EQ(code, "DEFG");
  EXPECT_EQ(rest, "  tail");
  std::string four(4, ' ');
  const ReadTarget one[] = {&four};
  ASSERT_EQ(ReadRecords("(A)", std::vector<std::string>{"ab"}, one), 0);
  EXPECT_EQ(four, "ab  ");  // a short record reads as if padded with blanks
}

TEST(ReadRecords, BlankModesAndSpecialValues) {
  int a = 0, b = 0;
  double x = 0, y = 0, z = 0;
  const ReadTarget targets[] = {&a, &b, &x, &y, &z};
  ASSERT_EQ(ReadRecords("(BZ,I3,BN,I3,F5.0,F5.0,F5.0)",
                        std::vector<std::string>{"1 11 1 -Inf  NaN 2 5 "}, targets),
            0);
  EXPECT_EQ(a, 101);
  EXPECT_EQ(b, 11);
  EXPECT_TRUE(std::isinf(x) && x < 0);
  EXPECT_TRUE(std::isnan(y));
  EXPECT_EQ(z, 25.0);
}

TEST(ReadRecords, StatusesOfShortOrBadInput) {
  int i = 0;
  double x = 0;
  std::string message;
  const ReadTarget int_target[] = {&i};
  const ReadTarget real_target[] = {&x};
  EXPECT_EQ(ReadRecords("(I5)", std::vector<std::string>{}, int_target, &message), kOutOfRecords);
  EXPECT_EQ(ReadRecords("(I5/I5)", std::vector<std::string>{"1"}, std::vector<ReadTarget>{&i, &i},
                        &message),
            kOutOfRecords);
  EXPECT_EQ(ReadRecords("(I5)", std::vector<std::string>{"12x"}, int_target, &message), kBadField);
  EXPECT_NE(message.find("record 1"), std::string::npos) << message;
  EXPECT_EQ(ReadRecords("(I12)", std::vector<std::string>{"99999999999"}, int_target), kBadField);
  EXPECT_EQ(ReadRecords("(F5.1)", std::vector<std::string>{"1.5E"}, real_target), kBadField);
  EXPECT_EQ(ReadRecords("(I5)", std::vector<std::string>{"1"}, real_target), kItemMismatch);
  EXPECT_EQ(ReadRecords("(F5.1)", std::vector<std::string>{"1"}, int_target), kItemMismatch);
  EXPECT_EQ(ReadRecords("(F5.1", std::vector<std::string>{"1"}, real_target, &message),
            kFormatError);
  EXPECT_EQ(ReadRecords("('x')", std::vector<std::string>{"1"}, real_target), kFormatError);
}

TEST(ReadListDirected, SeparatorsRepeatsAndErrors) {
  double v[4] = {-1, -1, -1, -1};
  int count = 0;
  EXPECT_EQ(ReadListDirected("\t2*0.5\t, 7 9 11", v, count), 0);
  EXPECT_EQ(count, 4);  // stops when the list is full
  EXPECT_EQ(v[0], 0.5);
  EXPECT_EQ(v[1], 0.5);
  EXPECT_EQ(v[2], 7.0);
  EXPECT_EQ(v[3], 9.0);
  EXPECT_EQ(ReadListDirected("", v, count), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ReadListDirected("0*5", v, count), kBadField);
  EXPECT_EQ(ReadListDirected("x*5", v, count), kBadField);
  EXPECT_EQ(ReadListDirected("1 2 'text'", v, count), kBadField);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(ReadListDirected("1.5e", v, count), kBadField);
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::recio
