// Character utilities: the printable-character table, letter tests, trimming, squeezing
// and upper-casing of the engine's blank-padded text fields. Used by the command reader,
// the scanners, DEFINE and the project file's hidden text matrices.
#include "fsrc/core/text_utils.h"

#include <algorithm>

namespace tbk {

// The table is indexed by code - 32, so code 65 reads entry 33, "A". Codes 34, 39, 92 and 96 pass
// the range test and still give a blank, because the table holds one there.
char CharacterFromCode(int code) {
  if (code < 32 || code > 126) return ' ';
  return kCharacterTable[static_cast<std::size_t>(code - 32)];
}

// The search stops at the first match, so a blank always gives 32 although the table holds
// several. The round trip through CharacterFromCode therefore turns code 34 into 32.
int CodeFromCharacter(char ch) {
  const std::size_t at = kCharacterTable.find(ch);
  if (at == std::string_view::npos) return 32;
  return 32 + static_cast<int>(at);
}

int LetterIndex(char ch) {
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 1;
  return 0;
}

// Adding 1 turns the zero-based index into a length: "ab  " has its last non-blank at index 1 and
// gives 2.
int TrimmedLength(std::string_view text) {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? 0 : static_cast<int>(last) + 1;
}

std::string RightTrimmedText(std::string_view text) {
  return std::string(text.substr(0, static_cast<std::size_t>(TrimmedLength(text))));
}

std::string TrimmedText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  // An all-blank text must leave here, since substr throws when it starts at npos.
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// Works in one pass within the field itself; any mode other than 0 packs to the right. " a b"
// becomes "ab  " in mode 0 and "  ab" in mode 1, returning 2 both times.
int SqueezeBlanks(std::span<char> text, int mode) {
  const std::size_t n = text.size();
  std::size_t kept = 0;
  if (mode == 0) {
    // kept never runs ahead of i, so no character is overwritten before it is read.
    for (std::size_t i = 0; i < n; ++i)
      if (text[i] != ' ') text[kept++] = text[i];
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(kept), text.end(), ' ');
  } else {
    // The index is unsigned, so it is tested before it is decremented; going down from the end
    // keeps the write position at or right of i.
    for (std::size_t i = n; i-- > 0;)
      if (text[i] != ' ') text[n - 1 - kept++] = text[i];
    std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n - kept), ' ');
  }
  return static_cast<int>(kept);
}

int SqueezeBlanksLeft(std::span<char> text) {
  return SqueezeBlanks(text, 0);
}
int SqueezeBlanksRight(std::span<char> text) {
  return SqueezeBlanks(text, 1);
}

std::string WithoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out.push_back(c);
  return out;
}

// Blanks between the first and last non-blank characters stay, unlike in SqueezeBlanks.
int TrimBlanks(std::span<char> text, int mode) {
  const std::string_view view(text.data(), text.size());
  const std::size_t first = view.find_first_not_of(' ');
  if (first == std::string_view::npos) return 0;
  const std::size_t last = view.find_last_not_of(' ');
  const std::size_t n = text.size();
  const std::size_t len = last - first + 1;
  if (mode == 0) {
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(first),
              text.begin() + static_cast<std::ptrdiff_t>(last + 1), text.begin());
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(len), text.end(), ' ');
    return static_cast<int>(len);
  }
  // The ranges can overlap, so a move to the right has to start with the last character.
  std::copy_backward(text.begin() + static_cast<std::ptrdiff_t>(first),
                     text.begin() + static_cast<std::ptrdiff_t>(last + 1), text.end());
  std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n - len), ' ');
  // For "ab  " this is 4 - 2 + 1 = 3, the one-based position where the text now starts.
  return static_cast<int>(n - len) + 1;
}

int TrimLeadingBlanks(std::span<char> text) {
  return TrimBlanks(text, 0);
}
int RightJustifyText(std::span<char> text) {
  return TrimBlanks(text, 1);
}

std::string NormalizeName8(const EngineName& name) {
  std::string padded(name.padded());
  RightJustifyText(padded);
  return padded;
}

// The justified text is built before the assignment, so target and source may be the same name.
void CopyNormalizedName(EngineName& target, const EngineName& source) {
  target = EngineName(NormalizeName8(source));
}

std::string UpperCased(std::string_view text) {
  std::string upper(text);
  ConvertToUpperCase(upper);
  return upper;
}

void ConvertToUpperCase(std::span<char> text) {
  for (char& c : text) c = UpperChar(c);
}

void ConvertToUpperCase(std::string& text) {
  // The explicit span selects the other overload; passing the string itself would call this
  // function again without end.
  ConvertToUpperCase(std::span<char>(text));
}

int AppendCharacters(std::span<char> text, std::string_view source) {
  int end = TrimmedLength(std::string_view(text.data(), text.size()));
  for (char c : source) {
    // Tested before each write, so a full field stays unchanged and returns its width. "ab   "
    // with "cdef" becomes "abcde", returning 5.
    if (end >= static_cast<int>(text.size())) break;
    text[static_cast<std::size_t>(end++)] = c;
  }
  return end;
}

}  // namespace tbk
