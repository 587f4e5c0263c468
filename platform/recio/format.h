// Edit-descriptor record I/O: formatted output into text records and formatted input from
// them, driven by format texts such as "(A7,I5,': ',A59)" or
// "('| ',A5,' Sum of Squared Residuals ',F14.5,' |')". Output is column-exact and rounds
// exactly as gfortran does; the tests compare against gfortran's own output.
//
// Formats are compiled once and cached by their text: output lines are a hot path.
// Nothing here throws: a malformed format or a mismatch between format and items gives a
// nonzero status and a message.
//
// Descriptors: A[w], Iw[.m], Fw.d, Ew.d[Ee], ESw.d[Ee], Dw.d, Gw.d[Ee] (also G0, I0, F0.d),
// nX, Tn, TLn, TRn, '/', ':', 'text' and "text" (doubled quotes), nH text, kP, SP, SS, S,
// BN, BZ, repeat counts and nested groups; format reversion goes back to the last group at
// the outer level, with its repeat count. As with gfortran, G takes integer items (as Iw)
// and text items (as Aw) too; F, E, ES and D take only reals, I only integers, A only text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tbk::recio {

// Status values of the format calls (the unit calls in units.h use 0 to 10).
inline constexpr int kFormatError = 11;   // malformed format, or a scale factor out of range
inline constexpr int kItemMismatch = 12;  // an item of the wrong type for its descriptor
inline constexpr int kBadField = 13;      // an input field that is not a number
inline constexpr int kOutOfRecords = 14;  // a read needs more records than were given

// One value of a formatted write's item list. A text item views the caller's text, which
// must outlive the call (a temporary in the call's own argument list does).
class FormatItem {
 public:
  enum class Kind { kInteger, kReal, kText };

  FormatItem(int v) : kind_(Kind::kInteger), int_(v) {}   // NOLINT(google-explicit-constructor)
  FormatItem(long v) : kind_(Kind::kInteger), int_(v) {}  // NOLINT
  FormatItem(long long v) : kind_(Kind::kInteger), int_(v) {}  // NOLINT
  FormatItem(unsigned v) : kind_(Kind::kInteger), int_(v) {}   // NOLINT
  FormatItem(unsigned long v)                                  // NOLINT
      : kind_(Kind::kInteger), int_(static_cast<std::int64_t>(v)) {}
  FormatItem(unsigned long long v)  // NOLINT
      : kind_(Kind::kInteger), int_(static_cast<std::int64_t>(v)) {}
  FormatItem(double v) : kind_(Kind::kReal), real_(v) {}              // NOLINT
  FormatItem(std::string_view s) : kind_(Kind::kText), text_(s) {}    // NOLINT
  FormatItem(const char* s) : kind_(Kind::kText), text_(s) {}         // NOLINT
  FormatItem(const std::string& s) : kind_(Kind::kText), text_(s) {}  // NOLINT

  Kind kind() const { return kind_; }
  std::int64_t integer() const { return int_; }
  double real() const { return real_; }
  std::string_view text() const { return text_; }

 private:
  Kind kind_;
  std::int64_t int_ = 0;
  double real_ = 0.0;
  std::string_view text_;
};

// Items of an array argument, one per element: AppendChars gives one item per character,
// as a CHARACTER*1 array passed to "(1X,80A1)" does.
void AppendChars(std::vector<FormatItem>& items, std::string_view text);
void AppendReals(std::vector<FormatItem>& items, std::span<const double> values);
void AppendIntegers(std::vector<FormatItem>& items, std::span<const int> values);

// Formatted output of items into records ('/' and format reversion start new records);
// records is cleared first. The output stops at the first data descriptor (or ':') met
// when no items remain. Returns 0 on success; otherwise a nonzero status, with the reason
// in *message, and records holds what was written before the fault.
int WriteRecords(std::string_view format, std::span<const FormatItem> items,
                 std::vector<std::string>& records, std::string* message = nullptr);

// Internal write into one text line: the first record. On a bad format the result is
// empty and *status (when given) is nonzero.
std::string FormatLine(std::string_view format, std::span<const FormatItem> items,
                       int* status = nullptr);
std::string FormatLine(std::string_view format, std::initializer_list<FormatItem> items = {},
                       int* status = nullptr);

// A destination of a formatted or list-directed read. A text target's size before the read
// is its length, as a CHARACTER*L variable's: Aw with w >= L takes the rightmost L
// characters, with w < L the w characters padded with blanks; A without w takes L. A text
// that is empty before the read takes exactly w characters (A without w: the rest of the
// record).
class ReadTarget {
 public:
  ReadTarget(int* v) : kind_(Kind::kInteger), int_(v) {}   // NOLINT(google-explicit-constructor)
  ReadTarget(double* v) : kind_(Kind::kReal), real_(v) {}  // NOLINT
  ReadTarget(std::string* v) : kind_(Kind::kText), text_(v) {}  // NOLINT
  enum class Kind { kInteger, kReal, kText };
  Kind kind() const { return kind_; }
  int* integer() const { return int_; }
  double* real() const { return real_; }
  std::string* text() const { return text_; }

 private:
  Kind kind_;
  int* int_ = nullptr;
  double* real_ = nullptr;
  std::string* text_ = nullptr;
};

// Formatted input from records under a format (Iw, Fw.d with implied decimals, Ew.d,
// Aw with blank padding of short records, X, Tn, '/', BN and BZ). Returns 0 on success;
// kFormatError, kItemMismatch, kBadField (a field that is not a number) or kOutOfRecords
// (too few records: the targets read so far keep their values).
int ReadRecords(std::string_view format, std::span<const std::string> records,
                std::span<const ReadTarget> targets, std::string* message = nullptr);

// List-directed (free-format) input of numbers from one record: values separated by
// blanks or commas; "r*v" repeats; an empty value (",,") or "r*" leaves its places as they
// were; a '/' ends the list. Reads at most values.size() places and sets count to the
// places passed (empty ones included). Returns 0, or kBadField when a value is not a number.
int ReadListDirected(std::string_view record, std::span<double> values, int& count);

}  // namespace tbk::recio
