// The command-text scanners: every command routine reads its sub-commands, names, numbers
// and value lists out of CommandBuffer through these. When a command reaches its routine
// the reader has removed the verb, the first ";" and the blanks outside protected spans and
// upper-cased the rest, so the first sub-command starts at position 1 and the text ends at
// the first "$". Positions are 1-based. Every scan stops at the "$" and at the end of the
// 10,000-character buffer, whatever window it is given.
//
// The scanners keep no lasting state. They report through ReportError and return an error
// flag; a scanner that merely finds nothing returns "not found" without a message.
// The character utilities (trimming, upper-casing, squeezing) are in text_utils.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/core/text_utils.h"

namespace tbk {

// 1 while the command reader searches a command whose blanks have not yet been removed.
extern int KeepBlanksSwitch;

// ---------------------------------------------------------------- locating text

// True when the three characters key3 stand at position 1 or directly after a ";" that lies
// before the "$".
bool FindShortSubcommand(std::string_view key3);

// pos := where the key (up to 4 characters, trailing blanks ignored) starts a sub-command:
// at position 1 or after ";", "[" or "("; 0 when absent. end := the ";" or "$" that ends
// that sub-command (10,001 when the text has neither). With KeepBlanksSwitch 1 a key after
// ";" and blanks also counts, and pos moves to the first non-blank after the "=".
void FindSubcommand(std::string_view key4, int& pos, int& end);

// True when key4 (up to 4 characters, as FindSubcommand compares them) starts a sub-command of
// the current command: the test of a flag such as ;List or ;OLS, or of a key read later by its
// value.
bool SubcommandGiven(std::string_view key4);

// The text of sub-command key4 after its "=", up to the ";" or "$" that ends it. Returns false
// when the key is absent. value is empty, and value_pos 0, when no "=" follows the key's word;
// otherwise value_pos is the position of the value's first character.
bool FindSubcommandValue(std::string_view key4, std::string_view& value, int* value_pos = nullptr);

// The slot of the matrix that the first item of sub-command key4 names (";Rhs=X,..." or
// ";Rhs:X[2]"), 0 when the key is absent, the item is a variable, "*" or no matrix's name.
int MatrixNamedFirstIn(std::string_view key4);

// The same, for a command whose text begins with a list (WRITE, LIST, MAKE): only a key that
// follows a ";" at position from or later counts, so that a listed name is never taken for
// a key.
void FindSubcommandAfter(int from, std::string_view key4, int& pos, int& end);

// pos := the first p in from..to with text(p) = ch, notfound := 0; the scan stops at a "$"
// (unless ch is "$") and at the end of text. Not met: pos := 0, notfound := 1.
void FindCharInCommand(std::string_view text, int from, int to, char ch, int& pos, int& notfound);
// The same in CommandBuffer.
void FindCharInCommand(int from, int to, char ch, int& pos, int& notfound);

// ---------------------------------------------------------------- reading names

// name := the name at pos (up to the first of "+-*/^&=%#<>[]{},.;$!@() ", at most 17
// characters scanned, 8 kept); a suffix ":k" or "|k" with 0 <= k < 100 is appended as
// digits when the result fits in 8 characters (X:3 names X3). end := the delimiter's
// position. status := 1 when no name stands at pos, 0 otherwise.
void ReadNameFromCommand(int pos, EngineName& name, int& end, int& status);

// Reads the comma-separated names at pos up to ";", "$", "]" or ")": k_stem stands for
// stem1..stemk; a label list's name for its entries, a namelist name for its members (label
// lists first). On entry count -m limits
// the list to m names (1000 otherwise); on return count is the number of names, held in
// names(1..count).
void ReadNameList(int pos, DynamicTable<EngineName>& names, int& count);

// Resolves a name token in table(1..size) (table[1] is the first name, as Table::base()
// gives): the "\s\" scalar form, a namelist member L:i of the variable table, the suffix
// form stem:k, or the plain name. err := 0 and index := its slot when found; err := 1 and
// index := 0 when not (an invalid namelist index reports error 450).
void FindNameInTable(std::string_view token, const EngineName* table, int size, int& index,
                     int& err);
// The same for the n characters of CommandBuffer from pos.
void FindNameInTable(int pos, int n, const EngineName* table, int size, int& index, int& err);
// FindNameInTable over the variable table (ONE and the data variables): the slot of the
// variable the token names, 0 when it names none.
int FindVariableToken(std::string_view token);

// True when table(1..size) holds exactly the names of the defined namelists, in order.
bool MatchNameListToNamelist(const EngineName* table, int size);

// Replaces a final "\s\" (s a scalar name or digits) by the nonnegative integer value of s
// and looks the new name up in table(1..count). index := the first slot and error := 0 on
// success; index := 0 and error := 1 otherwise (silently).
void ExpandScalarInName(std::string_view token, const EngineName* table, int count, int& index,
                        int& error);

// err := 1 when name is blank, begins with a digit or holds one of "()+-*/@;,=."; reports
// error 22 unless err was -99 on entry; err := 0 otherwise.
void CheckNameSyntax(const EngineName& name, int& err);

// The kinds of CheckNameValidity.
enum NameKind : int {
  kAnyNameKind = 0,  // characters and reserved names only
  kVariableKind = 1,
  kMatrixKind = 2,
  kScalarKind = 3,
  kNamelistKind = 4,
  kLabelListKind = 5,  // checked against all four kinds
  kFunctionKind = 6,   // a function name: checked against all four kinds
};

// Checks a name about to be created: forbidden characters (error 487), a leading digit
// (488), reserved names (489), and for kinds 1 to 6 a name already used by another kind of
// object (489 "CONFLICT: ..."; conflict := the kind it is used as, 1 to 4). err := 0 and
// conflict := 0 when the name may be used.
void CheckNameValidity(const EngineName& name, int kind, int& conflict, int& err);

// ---------------------------------------------------------------- reading values

// Reads the value at pos: N, _MV_, _ROW.., _OBS.., PI, a scalar, a parameter label of the
// last model, a matrix element M(i,j) / M(i) (or a 1 x 1 matrix), a variable value X(i), or
// a numeric literal with an optional E or D exponent (|exponent| <= 300; a lone sign is 1
// with that sign). err := 0 on success, 1 otherwise (an invalid subscript reports error 67).
// With wantint not 0, ivalue := the value rounded half away from zero (err := 1 beyond the
// 32-bit range).
void ParseNumericValue(int pos, double& value, int& ivalue, int wantint, int& err);

// The value a(b)c marker: values(4) of the three-value form.
inline constexpr double kValueSpecTripleMark = -987.0;
// Reads a list of values at pos into values(1..count) (grown as needed): the form a(b)c
// (values a, b, c and -987, count 3), or items separated by "," up to ";" or "$": k_v (k
// copies of v), a matrix name (all its elements), m(first:last), or a value. On entry status
// -7 asks for no message, 0 any number of values, a positive status at least count values.
// On return status is 0 on success (values(count + 1) := 0.0) and 1 on failure (error 32,
// 399 or 400).
void ParseValueSpec(int pos, DynamicTable<double>& values, int& count, int& status);

// The factor k of a term k*name in a restriction: when a "*" stands before the next of
// ",|;$+-", the number before it is read and the text up to the "*" is overwritten with
// ","; otherwise 1.0.
double ReadNameMultiplier(int pos, int& err);
// The coefficient of the term that starts at pos, as ReadNameMultiplier reads it; the term
// also ends at a "$" (the end of the command). err := 1 when the number cannot be read.
double ReadNumberList(int pos, int& err);

// ---------------------------------------------------------------- text helpers

// For i = 1 .. codes.size() writes the plain variable number of codes[i] into plain[i]:
// |c| mod 1000 for 1001 <= |c| <= 50999 (the lag dropped), otherwise |c|. plain must hold
// at least as many entries as codes (0-based spans).
void DecodeLagCodes(std::span<const int> codes, std::span<int> plain);

// Builds an 80-character title from CommandBuffer(from..to), replacing each "\name" by the
// value of a scalar (or other value ParseNumericValue reads) or the name of a variable.
// set := 1 when the title is not blank. Error 812 for a text or title over 80 characters and
// for a name after "\" that matches nothing.
void ProcessTitleString(std::string& title, int from, int to, int& set);

// The label of row under a date scheme (frequency 0 undated, 1 yearly, 2 quarterly, 3
// monthly): label8 the 8-character label, label16 a blank and the 8 characters. Undated:
// the row number (I7,1X), or the row's observation label when it has one (label8 its first
// 8 characters, label16 the whole label).
void FormatPeriodLabel(int frequency, int first_year, int first_period, int row,
                       std::string_view observation_label, std::string& label8,
                       std::string& label16);

// The size limits of a translated set of user functions: for each function more than 100
// subexpressions, 20 three-value functions or 100 operations, or more than 100 scalars in
// all, report error 460 with the count that was exceeded and then error 600.
void ReportExpressionTooComplex(std::span<const int> subexpressions,
                                std::span<const int> valuefuncs, std::span<const int> operations,
                                int scalars, int& err);

}  // namespace tbk
