// Random format texts and records thrown at the format compiler, the writer and the
// reader: whatever the text, the calls return a status and never crash (run it in the
// Sanitize build to check memory use as well).
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "platform/recio/format.h"

namespace tbk::recio {
namespace TBK_TEST_FILE {

std::string RandomFormat(std::mt19937& rng) {
  static const std::string pieces[] = {
      "(", ")", ",", "A",  "I",  "F", "E",  "ES", "D",  "G", "X",  "T",  "TL", "TR",
      "/", ":", "P", "SP", "SS", "S", "BN", "BZ", "H",  "'", "''", "\"", ".",  "-",
      "+", "0", "1", "2",  "3",  "5", "9",  "12", "99", " ", "E2", "Q",  "$",  "q"};
  std::uniform_int_distribution<std::size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(0, 14);
  std::string text = rng() % 8 == 0 ? "" : "(";
  for (int n = length(rng); n > 0; --n) text += pieces[pick(rng)];
  if (rng() % 4 != 0) text += ")";
  return text;
}

TEST(FormatFuzz, RandomFormatsNeverCrash) {
  std::mt19937 rng(20260101);
  const std::vector<FormatItem> items = {1.5, -7, "text", -0.0, 1e300, 3, "x", 2.5e-310};
  int accepted = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string format = RandomFormat(rng);
    std::vector<std::string> records;
    std::string message;
    std::size_t n = rng() % (items.size() + 1);
    int status = WriteRecords(format, std::span(items.data(), n), records, &message);
    if (status == 0) {
      ++accepted;
    } else {
      EXPECT_FALSE(message.empty()) << format;
    }
    int i = 0;
    double x = 0;
    std::string s;
    const ReadTarget targets[] = {&x, &i, &s, &x};
    const std::vector<std::string> input = {"  12.5 -3 abc 1e5", "", "9*7 ,,/"};
    ReadRecords(format, std::span(input), std::span(targets, rng() % 5), &message);
    double values[3];
    int count = 0;
    ReadListDirected(format, values, count);
    EXPECT_LE(count, 3);
  }
  EXPECT_GT(accepted, 100);  // the generator also makes formats that work
}

// Groups nested thousands deep get a format error, not a stack overflow; shallow nesting
// still works.
TEST(FormatFuzz, DeepNestingIsRefused) {
  for (int depth : {1000, 100000}) {
    const std::string format = std::string(depth, '(') + "F5.1" + std::string(depth, ')');
    std::vector<std::string> records;
    std::string message;
    EXPECT_EQ(WriteRecords(format, std::vector<FormatItem>{1.5}, records, &message), kFormatError);
    EXPECT_NE(message.find("nested"), std::string::npos) << message;
  }
  EXPECT_EQ(FormatLine("((((F5.1))))", {1.5}), "  1.5");
}

// Every numeric field is exactly w columns wide, whatever the value and the descriptor.
TEST(FormatFuzz, NumericFieldsKeepTheirWidth) {
  std::mt19937_64 rng(77);
  std::uniform_int_distribution<int> width(1, 40), digits(0, 20), scale(-25, 25);
  const char* kinds[] = {"F", "E", "ES", "D", "G"};
  for (int round = 0; round < 20000; ++round) {
    int w = width(rng);
    int d = digits(rng);
    int k = scale(rng);
    const char* kind = kinds[rng() % std::size(kinds)];
    if (std::string(kind) != "F" && d == 0) d = 1;
    double x;
    switch (rng() % 4) {
      case 0:
        x = std::ldexp(static_cast<double>(rng() >> 11), static_cast<int>(rng() % 2100) - 1100);
        break;
      case 1:
        x = std::bit_cast<double>(rng());  // any bit pattern: subnormals, NaNs, infinities
        break;
      default:
        x = (static_cast<double>(rng() % 2000001) - 1000000.0) / std::pow(10.0, rng() % 8);
    }
    bool exponent_width = std::string(kind) != "F" && std::string(kind) != "D" && rng() % 3 == 0;
    std::string format = "(" + std::to_string(k) + "P," + kind + std::to_string(w) + "." +
                         std::to_string(d) + (exponent_width ? "E3)" : ")");
    int status = -1;
    std::string line = FormatLine(format, {x}, &status);
    if (status == 0) {
      EXPECT_EQ(static_cast<int>(line.size()), w) << format << " of " << x;
    } else {
      EXPECT_EQ(status, kFormatError) << format;  // an E scale factor out of range
      EXPECT_NE(std::string(kind), "F") << format;
    }
  }
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk::recio
