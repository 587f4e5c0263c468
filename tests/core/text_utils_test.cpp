// Character utilities: the character table and its codes, trimming, squeezing and
// upper-casing of blank-padded fields.
#include "fsrc/core/text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace tbk {
namespace TBK_TEST_FILE {

TEST(CharacterTable, CodesMatchAsciiForTableCharacters) {
  EXPECT_EQ(CodeFromCharacter('A'), 65);
  EXPECT_EQ(CodeFromCharacter('~'), 126);
  EXPECT_EQ(CodeFromCharacter(' '), 32);
  // Characters the table leaves out all code as a blank.
  for (char c : {'"', '\'', '\\', '`', '\t', '\x7f', '\x80'}) EXPECT_EQ(CodeFromCharacter(c), 32);
  // Codes outside the table decode to a blank, and so does 34, the double quote, which lies inside
  // the range but is left out.
  EXPECT_EQ(CharacterFromCode(200), ' ');
  EXPECT_EQ(CharacterFromCode(31), ' ');
  EXPECT_EQ(CharacterFromCode(34), ' ');
  for (int code = 32; code <= 126; ++code) {
    const char c = CharacterFromCode(code);
    // Only non-blank results can make the round trip: 34 decodes to a blank, and a blank codes as
    // 32, not 34.
    if (c != ' ') {
      EXPECT_EQ(c, static_cast<char>(code));
      EXPECT_EQ(CodeFromCharacter(c), code);
    }
  }
}

TEST(CharacterTable, LetterIndexCountsOnlyLowerCase) {
  EXPECT_EQ(LetterIndex('a'), 1);
  EXPECT_EQ(LetterIndex('z'), 26);
  EXPECT_EQ(LetterIndex('A'), 0);
  EXPECT_EQ(LetterIndex('0'), 0);
}

TEST(TextUtils, TrimmedLength) {
  EXPECT_EQ(TrimmedLength("     "), 0);
  EXPECT_EQ(TrimmedLength(""), 0);
  // The length runs to the last non-blank, so leading and inner blanks count: one blank, AB, two
  // blanks and C make 6.
  EXPECT_EQ(TrimmedLength(" AB  C  "), 6);
}

TEST(TextUtils, TrimmedTextCutsOnlyBlanksAtTheEnds) {
  const struct {
    const char* text;
    const char* trimmed;
    const char* right_trimmed;
  } cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"A", "A", "A"},
      {" A B ", "A B", " A B"},
      {"AB  ", "AB", "AB"},
      {"  AB", "AB", "  AB"},
      {"\tA\t", "\tA\t", "\tA\t"},
  };
  for (const auto& c : cases) {
    // The quotes around the text make its blanks visible in a failure message.
    EXPECT_EQ(TrimmedText(c.text), c.trimmed) << '"' << c.text << '"';
    EXPECT_EQ(RightTrimmedText(c.text), c.right_trimmed) << '"' << c.text << '"';
  }
}

TEST(TextUtils, SqueezeBlanksBothWays) {
  std::string left = " A B ";
  // The result is the number of non-blanks, while the field keeps its width of 5.
  EXPECT_EQ(SqueezeBlanksLeft(left), 2);
  EXPECT_EQ(left, "AB   ");
  std::string right = " A B ";
  EXPECT_EQ(SqueezeBlanksRight(right), 2);
  EXPECT_EQ(right, "   AB");
  std::string blank = "   ";
  EXPECT_EQ(SqueezeBlanks(blank, 0), 0);
  EXPECT_EQ(blank, "   ");
  EXPECT_EQ(WithoutBlanks(" X 1 2 "), "X12");
}

TEST(TextUtils, TrimBlanksModes) {
  std::string t = "  AB C  ";
  // The result is the position of the last non-blank after the shift; the inner blank stays and
  // counts.
  EXPECT_EQ(TrimLeadingBlanks(t), 4);
  EXPECT_EQ(t, "AB C    ");
  std::string r = "  AB C  ";
  // Here the result is where the text now starts: 4 characters at the end of a field of 8 begin at
  // position 5.
  EXPECT_EQ(RightJustifyText(r), 5);
  EXPECT_EQ(r, "    AB C");
  std::string blank = "    ";
  EXPECT_EQ(TrimBlanks(blank, 0), 0);
  EXPECT_EQ(TrimBlanks(blank, 1), 0);
  EXPECT_EQ(NormalizeName8(EngineName("X1")), "      X1");
  EngineName target;
  CopyNormalizedName(target, EngineName("ABC"));
  EXPECT_EQ(target.padded(), "     ABC");
}

TEST(TextUtils, UpperCaseTouchesOnlyLetters) {
  std::string t = "abz AZ 09 _$é";
  ConvertToUpperCase(t);
  EXPECT_EQ(t, "ABZ AZ 09 _$é");
}

TEST(TextUtils, AppendCharactersStopsAtFieldEnd) {
  std::string t = "AB      ";
  EXPECT_EQ(AppendCharacters(t, "CD"), 4);
  EXPECT_EQ(t, "ABCD    ");
  // Four positions are free after ABCD, so only 1234 is stored and the field stays 8 long.
  EXPECT_EQ(AppendCharacters(t, "123456789"), 8);
  EXPECT_EQ(t, "ABCD1234");
  // A full field is left as it is and still reports 8.
  EXPECT_EQ(AppendCharacters(t, "X"), 8);
  EXPECT_EQ(t, "ABCD1234");
}

}  // namespace TBK_TEST_FILE
}  // namespace tbk
