// Formatted input under a compiled format (internal reads of text records) and
// list-directed input of numbers. Fields follow gfortran's reading rules: blanks in a
// numeric field are ignored (BN, the default) or read as zeros (BZ); an F, E, D or G field
// without a point has d implied decimals; kP divides a field without an exponent by 10^k;
// a record shorter than the format is read as if padded with blanks. Values are converted
// by strtod from their exact decimal digits, so they are correctly rounded.
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/recio/format.h"
#include "platform/recio/format_program.h"

namespace tbk::recio {
namespace {

using detail::FormatCursor;
using detail::FormatOp;
using detail::OpCode;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// The characters of a numeric field after blank handling.
std::string Squeeze(std::string_view field, bool blank_zero) {
  std::string s;
  s.reserve(field.size());
  std::size_t first = 0;
  while (first < field.size() && IsBlank(field[first])) ++first;
  for (std::size_t i = first; i < field.size(); ++i) {
    if (!IsBlank(field[i])) {
      s += field[i];
    } else if (blank_zero) {
      s += '0';
    }
  }
  return s;
}

// integer field -> [sign] {digit}   (a field of blanks, or a lone sign, reads as zero)
bool ParseIntegerField(std::string_view field, bool blank_zero, int& value) {
  std::string s = Squeeze(field, blank_zero);
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<int>(v);
  return true;
}

bool ParseSpecialReal(const std::string& s, double& value) {
  std::string upper;
  for (char c : s) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  bool negative = !upper.empty() && upper[0] == '-';
  if (!upper.empty() && (upper[0] == '-' || upper[0] == '+')) upper.erase(0, 1);
  if (upper == "INF" || upper == "INFINITY") {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (upper == "NAN") {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  return false;
}

// real -> [sign] {digit} ['.' {digit}] [(E|D|Q) [sign] digit {digit} | sign digit {digit}]
// implied: digits after the point when the text has none (-1 for list-directed input).
bool ParseRealText(const std::string& s, int implied, int scale, double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;
  int before_point = -1;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c == '.' && before_point < 0) {
      before_point = static_cast<int>(digits.size());
    } else {
      break;
    }
  }
  bool has_exponent = false;
  long exponent = 0;
  if (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
    } else if (c != '+' && c != '-') {
      return ParseSpecialReal(s, value);
    }
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    if (exp_negative) exponent = -exponent;
    has_exponent = true;
  }
  if (digits.empty()) {
    if (has_exponent) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  long point = before_point >= 0 ? before_point
                                 : static_cast<long>(digits.size()) - (implied < 0 ? 0 : implied);
  if (!has_exponent) exponent = -scale;
  long e10 = point - static_cast<long>(digits.size()) + exponent;
  std::string text = (negative ? "-" : "") + digits + "e" + std::to_string(e10);
  value = std::strtod(text.c_str(), nullptr);
  return true;
}

bool ParseRealField(std::string_view field, bool blank_zero, int d, int scale, double& value) {
  std::string s = Squeeze(field, blank_zero);
  if (s.empty()) {
    value = 0.0;
    return true;
  }
  return ParseRealText(s, d < 0 ? 0 : d, scale, value);
}

// Aw into a text of length L (L = the target's size before the read; 0 takes w characters):
// w >= L takes the rightmost L characters, w < L the w characters padded with blanks.
void ReadText(std::string_view field, std::string& target) {
  std::size_t len = target.size();
  if (len == 0 || field.size() == len) {
    target.assign(field);
  } else if (field.size() > len) {
    target.assign(field.substr(field.size() - len));
  } else {
    target.assign(field);
    target.resize(len, ' ');
  }
}

void SetMessage(std::string* message, std::string text) {
  if (message != nullptr) *message = std::move(text);
}

class RecordReader {
 public:
  explicit RecordReader(std::span<const std::string> records) : records_(records) {}

  bool HasRecord() const { return index_ < records_.size(); }
  void NextRecord() {
    ++index_;
    pos_ = 0;
  }
  void Move(long long column) { pos_ = column < 0 ? 0 : static_cast<std::size_t>(column); }
  std::size_t pos() const { return pos_; }
  std::size_t index() const { return index_; }

  // The next w characters of the record, blank-padded past its end.
  std::string_view Field(int w) {
    const std::string& rec = records_[index_];
    field_.clear();
    if (pos_ < rec.size()) field_.assign(rec, pos_, static_cast<std::size_t>(w));
    field_.resize(static_cast<std::size_t>(w), ' ');
    pos_ += static_cast<std::size_t>(w);
    return field_;
  }
  // The rest of the record (A without a width into a text of no set length).
  std::string_view Rest() {
    const std::string& rec = records_[index_];
    std::size_t start = pos_ < rec.size() ? pos_ : rec.size();
    pos_ = rec.size() > pos_ ? rec.size() : pos_;
    return std::string_view(rec).substr(start);
  }

 private:
  std::span<const std::string> records_;
  std::size_t index_ = 0;
  std::size_t pos_ = 0;
  std::string field_;
};

int ReadItem(const FormatOp& op, const ReadTarget& target, RecordReader& reader, bool blank_zero,
             int scale) {
  using Kind = ReadTarget::Kind;
  Kind kind = target.kind();
  bool text_op = op.code == OpCode::kA || (op.code == OpCode::kG && kind == Kind::kText);
  if (text_op) {
    if (kind != Kind::kText) return kItemMismatch;
    int w = op.w;
    if (w <= 0) w = static_cast<int>(target.text()->size());
    ReadText(w > 0 ? reader.Field(w) : reader.Rest(), *target.text());
    return 0;
  }
  if (kind == Kind::kText) return kItemMismatch;
  bool integer_op = op.code == OpCode::kI || (op.code == OpCode::kG && kind == Kind::kInteger);
  if (integer_op != (kind == Kind::kInteger)) return kItemMismatch;
  if (op.w <= 0) return kFormatError;
  std::string_view field = reader.Field(op.w);
  if (kind == Kind::kInteger) {
    return ParseIntegerField(field, blank_zero, *target.integer()) ? 0 : kBadField;
  }
  return ParseRealField(field, blank_zero, op.d, scale, *target.real()) ? 0 : kBadField;
}

}  // namespace

int ReadRecords(std::string_view format, std::span<const std::string> records,
                std::span<const ReadTarget> targets, std::string* message) {
  std::shared_ptr<const detail::FormatProgram> program = detail::CompileFormat(format, message);
  if (!program) return kFormatError;
  FormatCursor cursor(*program);
  RecordReader reader(records);
  bool blank_zero = false;
  int scale = 0;
  std::size_t next = 0;
  auto out_of_records = [&]() {
    SetMessage(message, "Input ran out of records after " + std::to_string(records.size()));
    return kOutOfRecords;
  };
  for (;;) {
    const FormatOp* op = nullptr;
    switch (cursor.Next(next < targets.size(), &op)) {
      case FormatCursor::Event::kEnd:
        return 0;
      case FormatCursor::Event::kReversion:
        reader.NextRecord();
        continue;
      case FormatCursor::Event::kNoDataDescriptor:
        SetMessage(message, "Format has no data descriptor for the remaining items");
        return kFormatError;
      case FormatCursor::Event::kRunaway:
        SetMessage(message, "Format walk does not end");
        return kFormatError;
      case FormatCursor::Event::kOp:
        break;
    }
    switch (op->code) {
      case OpCode::kLiteral:
        reader.Move(static_cast<long long>(reader.pos()) + static_cast<long long>(op->text.size()));
        break;
      case OpCode::kX:
      case OpCode::kTR:
        reader.Move(static_cast<long long>(reader.pos()) + op->repeat);
        break;
      case OpCode::kTL:
        reader.Move(static_cast<long long>(reader.pos()) - op->repeat);
        break;
      case OpCode::kT:
        reader.Move(op->repeat - 1);
        break;
      case OpCode::kSlash:
        for (int i = 0; i < op->repeat; ++i) reader.NextRecord();
        break;
      case OpCode::kScale:
        scale = op->repeat;
        break;
      case OpCode::kBlankNull:
        blank_zero = false;
        break;
      case OpCode::kBlankZero:
        blank_zero = true;
        break;
      case OpCode::kSignPlus:
      case OpCode::kSignSuppress:
      case OpCode::kSignDefault:
        break;
      default: {
        if (!reader.HasRecord()) return out_of_records();
        const ReadTarget& target = targets[next++];
        int status = ReadItem(*op, target, reader, blank_zero, scale);
        if (status == kBadField) {
          SetMessage(message, "Item " + std::to_string(next) + " of record " +
                                  std::to_string(reader.index() + 1) + " is not a number");
          return status;
        }
        if (status != 0) {
          SetMessage(message, "Item " + std::to_string(next) + " does not suit its descriptor");
          return status;
        }
        break;
      }
    }
  }
}

// list -> {separator} [value {separator value}] ['/' ...]
// value -> [r '*'] [number]   (an empty value, or r* alone, leaves its places as they are)
// separator -> blanks | [blanks] ',' [blanks]
int ReadListDirected(std::string_view record, std::span<double> values, int& count) {
  count = 0;
  const std::size_t n = record.size();
  std::size_t i = 0;
  std::size_t filled = 0;
  auto skip_blanks = [&]() {
    while (i < n && IsBlank(record[i])) ++i;
  };
  while (filled < values.size()) {
    skip_blanks();
    if (i >= n || record[i] == '/') break;
    if (record[i] == ',') {  // an empty value
      ++filled;
      ++i;
      continue;
    }
    std::size_t start = i;
    while (i < n && !IsBlank(record[i]) && record[i] != ',' && record[i] != '/') ++i;
    std::string token(record.substr(start, i - start));
    std::size_t repeat = 1;
    std::size_t star = token.find('*');
    if (star != std::string::npos) {
      int r = 0;
      if (star == 0 || !ParseIntegerField(token.substr(0, star), false, r) || r <= 0) {
        count = static_cast<int>(filled);
        return kBadField;
      }
      repeat = static_cast<std::size_t>(r);
      token.erase(0, star + 1);
    }
    double v = 0.0;
    bool null_value = token.empty();
    if (!null_value && !ParseRealText(token, -1, 0, v)) {
      count = static_cast<int>(filled);
      return kBadField;
    }
    for (std::size_t k = 0; k < repeat && filled < values.size(); ++k, ++filled) {
      if (!null_value) values[filled] = v;
    }
    skip_blanks();
    if (i < n && record[i] == ',') ++i;
  }
  count = static_cast<int>(filled);
  return 0;
}

}  // namespace tbk::recio
