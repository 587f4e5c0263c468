// Base-40 name packing: exact values, and the round trip of names over the alphabet.
#include "fsrc/core/name_packing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(NamePacking, KnownValues) {
  // "A" and seven blanks: 1 + 38 * (40 + 40^2 + ... + 40^7).
  double expect = 1.0;
  for (int j = 1; j < 8; ++j) expect += 38.0 * std::pow(40.0, j);
  EXPECT_EQ(PackNameToNumber(EngineName("A")), expect);
  EXPECT_EQ(UnpackNumberToName(expect).padded(), "A       ");
  // Names over the alphabet stay below 40^8; a name of characters outside it is still an
  // exact integer.
  EXPECT_LT(PackNameToNumber(EngineName("________")), std::pow(40.0, 8));
  const double all_out = PackNameToNumber(EngineName("????????"));
  EXPECT_EQ(all_out, 40.0 * (std::pow(40.0, 8) - 1) / 39.0);
}

TEST(NamePacking, CharactersOutsideAlphabetDoNotComeBack) {
  // A lower-case letter packs as digit 40 and unpacks as a blank; its neighbours are kept
  // (a positional reading would carry the 40 into the next character).
  EXPECT_EQ(UnpackNumberToName(PackNameToNumber(EngineName("aB"))).padded(), " B      ");
  EXPECT_EQ(UnpackNumberToName(PackNameToNumber(EngineName("X.Y"))).padded(), "X Y     ");
}

TEST(NamePacking, GarbageValuesUnpackWithoutHarm) {
  for (double x :
       {-1.0, -1e300, 0.0, 1e300, std::pow(40.0, 9), 0.5, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity(), -999.0}) {
    const EngineName n = UnpackNumberToName(x);
    for (int j = 0; j < 8; ++j)
      EXPECT_NE(std::string(kPackingAlphabet).find(n[j]), std::string::npos) << x;
  }
}

void ExpectRoundTrip(const std::string& text) {
  const EngineName name(text);
  const double packed = PackNameToNumber(name);
  ASSERT_EQ(packed, std::floor(packed)) << text;
  ASSERT_EQ(UnpackNumberToName(packed).padded(), name.padded()) << text;
}

TEST(NamePacking, RoundTripsEveryShortNameAndEveryCharacterAtEveryPlace) {
  const std::string chars(kPackingAlphabet.substr(0, 37));  // without the blank
  // Every name of one to three characters over the alphabet.
  for (char a : chars) {
    ExpectRoundTrip(std::string(1, a));
    for (char b : chars) {
      ExpectRoundTrip(std::string{a, b});
      for (char c : chars) ExpectRoundTrip(std::string{a, b, c});
    }
  }
  // Every character of the alphabet (the blank included) at each of the 8 places.
  for (int place = 0; place < 8; ++place)
    for (char c : kPackingAlphabet) {
      std::string text = "ZZZZZZZZ";
      text[static_cast<std::size_t>(place)] = c;
      ExpectRoundTrip(text);
    }
}

TEST(NamePacking, RoundTripsRandomFullNames) {
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> pick(0, 37);
  for (int i = 0; i < 200000; ++i) {
    std::string text(8, ' ');
    for (char& c : text) c = kPackingAlphabet[static_cast<std::size_t>(pick(rng))];
    ExpectRoundTrip(text);
  }
  ExpectRoundTrip("99999999");
  ExpectRoundTrip("________");
  ExpectRoundTrip("        ");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
