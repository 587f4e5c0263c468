// Character utilities under the engine's text handling: the printable-character table and
// its codes, letter tests, blank trimming and squeezing, upper-casing and trimmed lengths.
// Texts are the engine's blank-padded fixed-length fields; a routine that works in place
// takes the field as a span of characters (its length is the field's width).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "fsrc/core/engine_name.h"

namespace tbk {

// The 96 characters of codes 32 to 127 in code order, with a blank standing for the
// double quote, the single quote, the backslash, the grave accent and code 127.
inline constexpr std::string_view kCharacterTable =
    " ! #$%& ()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[ ]^_ "
    "abcdefghijklmnopqrstuvwxyz{|}~ ";
static_assert(kCharacterTable.size() == 96);

// The character of the table for 32 <= code <= 126, a blank otherwise.
char CharacterFromCode(int code);
// 31 + the first position of ch in the table (the ASCII code for its characters); 32 for
// any character not in it.
int CodeFromCharacter(char ch);
// 1 to 26 for the lower-case letters "a" to "z", 0 otherwise.
int LetterIndex(char ch);

// The position of the last non-blank character, 0 for a blank text.
int TrimmedLength(std::string_view text);
// The text without its trailing blanks, and without its leading and trailing blanks.
std::string RightTrimmedText(std::string_view text);
std::string TrimmedText(std::string_view text);

// Removes every blank and moves the other characters together to the left (mode 0) or to
// the right (mode 1), blank-filling the rest; returns the number of non-blank characters.
int SqueezeBlanks(std::span<char> text, int mode);
int SqueezeBlanksLeft(std::span<char> text);
int SqueezeBlanksRight(std::span<char> text);
// The text with every blank removed (the squeezed, trimmed form as a new string).
std::string WithoutBlanks(std::string_view text);

// Mode 0 moves the text left over its leading blanks, blank-filling the end; returns the
// position of the last non-blank character. Mode 1 moves it right over its trailing
// blanks, blank-filling the start; returns 1 + the number of leading blanks. 0 for an
// all-blank text in both modes.
int TrimBlanks(std::span<char> text, int mode);
int TrimLeadingBlanks(std::span<char> text);
int RightJustifyText(std::span<char> text);

// The name right-justified in 8 characters (the argument is not changed).
std::string NormalizeName8(const EngineName& name);
// target := source, right-justified in its 8 characters.
void CopyNormalizedName(EngineName& target, const EngineName& source);

// The upper-case form of a letter a to z; every other character as it is (no locale).
constexpr char UpperChar(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
// True for the digits 0 to 9.
constexpr bool IsDigitChar(char c) {
  return c >= '0' && c <= '9';
}
// The text with its letters a to z upper-cased.
std::string UpperCased(std::string_view text);

// Upper-cases the letters a to z; every other character is left as it is.
void ConvertToUpperCase(std::span<char> text);
void ConvertToUpperCase(std::string& text);

// Writes source after the last non-blank character of text, stopping at the end of text;
// returns the new end (the position of the last character written, 1-based).
int AppendCharacters(std::span<char> text, std::string_view source);

}  // namespace tbk
