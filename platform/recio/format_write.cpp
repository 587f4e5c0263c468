// Formatted output: runs a compiled format over an item list and builds text records
// (internal writes, FormatLine, and the output of WriteFormatted on a unit). Numbers are
// edited as gfortran edits them: the decimal digits come from the C library's correctly
// rounded conversion of the binary value (ties go to the even digit, as they do there), and
// the field rules (optional leading zero, sign of negative zero, asterisks when a value
// does not fit, the F/E switch of G) follow gfortran's output byte for byte.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/recio/format.h"
#include "platform/recio/format_program.h"

namespace tbk::recio {
namespace {

using detail::FormatCursor;
using detail::FormatOp;
using detail::OpCode;

enum class SignMode { kDefault, kPlus, kSuppress };

struct EditState {
  int scale = 0;
  SignMode sign = SignMode::kDefault;
};

std::string Stars(int w) {
  return std::string(w > 0 ? w : 1, '*');
}

// Right-justifies body in w columns (w == 0: as it stands), or asterisks when it is wider.
std::string Justify(std::string body, int w) {
  if (w == 0) return body;
  if (static_cast<int>(body.size()) > w) return Stars(w);
  body.insert(0, w - body.size(), ' ');
  return body;
}

const char* SignText(bool negative, SignMode mode) {
  if (negative) return "-";
  return mode == SignMode::kPlus ? "+" : "";
}

// Infinity and NaN under F, E, D, G: "Infinity" when it fits, else "Inf"; "NaN".
std::string EditNonFinite(double x, int w, SignMode mode) {
  if (std::isnan(x)) return Justify("NaN", w);
  std::string sign = SignText(std::signbit(x), mode);
  int room = w == 0 ? 3 + static_cast<int>(sign.size()) : w;
  if (room >= 8 + static_cast<int>(sign.size())) return Justify(sign + "Infinity", w);
  return Justify(sign + "Inf", w);
}

// The correctly rounded decimal text of ax (fixed: precision digits after the point;
// scientific: "d.ddde+xx"), from std::to_chars, which rounds exactly as printf does.
std::string_view DecimalText(double ax, bool scientific, int precision) {
  thread_local std::string buf;
  std::size_t need = static_cast<std::size_t>(precision) + (scientific ? 16 : 330);
  if (buf.size() < need) buf.resize(need);
  auto fmt = scientific ? std::chars_format::scientific : std::chars_format::fixed;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), ax, fmt, precision);
  return std::string_view(buf.data(), ec == std::errc() ? end - buf.data() : 0);
}

// The exponent after the 'e' at position e of a scientific text.
int ExponentOf(std::string_view text, std::size_t e) {
  std::size_t start = e + 1;
  if (start < text.size() && text[start] == '+') ++start;
  int value = 0;
  std::from_chars(text.data() + start, text.data() + text.size(), value);
  return value;
}

// F editing under a scale factor so negative that the value rounds to a multiple of 10^m
// (m > 0): rounds half away from zero, as gfortran does when it rounds for itself, and gives the
// digits of the scaled value, d of them after the point.
void RoundLeftOfPoint(double ax, int d, int m, std::string& ip, std::string& fp) {
  // The integer digits of ax (exact: the fraction carries 40 guard digits).
  std::string_view text = DecimalText(ax, false, 40);
  std::string_view digits = text.substr(0, text.find('.'));
  int kept = static_cast<int>(digits.size()) - m;  // digits at or above the 10^m place
  std::string r;
  if (kept >= 0) {
    r = std::string(digits.substr(0, kept));
    if (digits[kept] >= '5') {
      int i = kept - 1;
      while (i >= 0 && r[i] == '9') r[i--] = '0';
      if (i < 0) {
        r.insert(0, "1");
      } else {
        ++r[i];
      }
    }
  }
  if (static_cast<int>(r.size()) < d + 1) r.insert(0, d + 1 - r.size(), '0');
  ip = r.substr(0, r.size() - d);
  fp = r.substr(r.size() - d);
}

// F editing: |x| * 10^scale with d digits after the point.
std::string EditFixed(double x, int w, int d, int scale, SignMode mode) {
  if (!std::isfinite(x)) return EditNonFinite(x, w, mode);
  bool negative = std::signbit(x);
  double ax = std::fabs(x);
  std::string ip;
  std::string fp;
  if (d + scale < 0) {
    RoundLeftOfPoint(ax, d, -(d + scale), ip, fp);
  } else {
    std::string_view digits = DecimalText(ax, false, d + scale);
    std::size_t point = digits.find('.');
    ip = digits.substr(0, point);
    fp = point == std::string_view::npos ? std::string() : std::string(digits.substr(point + 1));
    if (scale > 0) {
      ip += fp.substr(0, scale);
      fp.erase(0, scale);
    } else if (scale < 0) {
      int move = -scale;
      if (static_cast<int>(ip.size()) < move) ip.insert(0, move - ip.size(), '0');
      fp.insert(0, ip.substr(ip.size() - move));
      ip.erase(ip.size() - move);
    }
  }
  std::size_t first = ip.find_first_not_of('0');
  ip = first == std::string::npos ? std::string() : ip.substr(first);
  std::string sign = SignText(negative, mode);
  if (ip.empty() && d == 0) ip = "0";  // "0." needs its zero
  std::size_t needed = sign.size() + ip.size() + 1 + fp.size();
  if (ip.empty() && w > 0 && static_cast<int>(needed) < w) ip = "0";
  return Justify(sign + ip + "." + fp, w);
}

// Significant digits and decimal exponent: x = 0.d1d2...dn * 10^exponent.
void SignificantDigits(double ax, int n, std::string& digits, int& exponent) {
  if (ax == 0.0) {
    digits.assign(n, '0');
    exponent = 0;
    return;
  }
  std::string_view text = DecimalText(ax, true, n - 1);
  std::size_t e = text.find('e');
  digits.assign(text.substr(0, 1));
  if (e > 2) digits.append(text.substr(2, e - 2));
  exponent = ExponentOf(text, e) + 1;
}

std::string ExponentText(int exponent, int e, char letter, bool* fits) {
  *fits = true;
  char sign = exponent < 0 ? '-' : '+';
  int a = std::abs(exponent);
  std::string num = std::to_string(a);
  if (e < 0) {
    if (a <= 99) return std::string(1, letter) + sign + (a < 10 ? "0" : "") + num;
    if (a <= 999) return std::string(1, sign) + num;
    *fits = false;
    return {};
  }
  if (static_cast<int>(num.size()) > e) {
    *fits = false;
    return {};
  }
  return std::string(1, letter) + sign + std::string(e - num.size(), '0') + num;
}

// E and D editing (ES when scientific): d digits after the point, kP moves the point.
int EditExponent(double x, const FormatOp& op, int scale, SignMode mode, bool scientific,
                 std::string& out) {
  int w = op.w;
  int d = op.d;
  if (!std::isfinite(x)) {
    out = EditNonFinite(x, w, mode);
    return 0;
  }
  if (scientific) scale = 1;
  if (scale <= -d || scale >= d + 2) return kFormatError;
  bool negative = std::signbit(x);
  int significant = scale > 0 ? d + 1 : d + scale;
  std::string digits;
  int exponent = 0;
  SignificantDigits(std::fabs(x), significant, digits, exponent);
  if (x != 0.0) exponent -= scale;
  std::string mantissa;
  bool optional_zero = false;
  if (scale > 0) {
    mantissa = digits.substr(0, scale) + "." + digits.substr(scale);
  } else {
    mantissa = "." + std::string(-scale, '0') + digits;
    optional_zero = true;
  }
  bool fits = true;
  std::string exp_text = ExponentText(exponent, op.e, op.code == OpCode::kD ? 'D' : 'E', &fits);
  if (!fits) {
    out = Stars(w);
    return 0;
  }
  std::string sign = SignText(negative, mode);
  std::size_t needed = sign.size() + mantissa.size() + exp_text.size();
  if (optional_zero && static_cast<int>(needed) < w) mantissa.insert(0, "0");
  out = Justify(sign + mantissa + exp_text, w);
  return 0;
}

std::string EditInteger(long long v, int w, int m, SignMode mode) {
  bool negative = v < 0;
  unsigned long long a = negative ? 0ULL - static_cast<unsigned long long>(v) : v;
  std::string digits = (m == 0 && a == 0) ? std::string() : std::to_string(a);
  if (m > static_cast<int>(digits.size())) digits.insert(0, m - digits.size(), '0');
  return Justify(SignText(negative, mode) + digits, w);
}

std::string EditText(std::string_view text, int w) {
  if (w < 0) return std::string(text);
  if (static_cast<int>(text.size()) >= w) return std::string(text.substr(0, w));
  return std::string(w - text.size(), ' ') + std::string(text);
}

// G editing of a real: the F form when the value rounded to d digits lies in [0.1, 10^d),
// followed by the blanks the exponent would have taken; else the E form.
int EditGeneral(double x, const FormatOp& op, int scale, SignMode mode, std::string& out) {
  if (op.w == 0) {
    // G0: the shortest field that keeps every digit of a double.
    FormatOp wide = op;
    wide.w = 26;
    wide.d = 17;
    wide.e = -1;
    int status = EditGeneral(x, wide, scale, mode, out);
    std::size_t first = out.find_first_not_of(' ');
    std::size_t last = out.find_last_not_of(' ');
    out = first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
    return status;
  }
  if (!std::isfinite(x)) {
    out = EditNonFinite(x, op.w, mode);
    return 0;
  }
  int d = op.d;
  int tail = op.e < 0 ? 4 : op.e + 2;
  int magnitude = 0;
  if (x != 0.0 && d > 0) {
    std::string digits;
    SignificantDigits(std::fabs(x), d, digits, magnitude);
  }
  if (d > 0 && (x == 0.0 || (magnitude >= 0 && magnitude <= d))) {
    int fixed_d = x == 0.0 ? d - 1 : d - magnitude;
    int fixed_w = op.w - tail;
    if (fixed_w <= 0) {
      out = Stars(op.w);
      return 0;
    }
    out = EditFixed(x, fixed_w, fixed_d, 0, mode);
    if (out[0] == '*') {
      out = Stars(op.w);
    } else {
      out.append(tail, ' ');
    }
    return 0;
  }
  return EditExponent(x, op, scale, mode, false, out);
}

const char* KindName(FormatItem::Kind kind) {
  switch (kind) {
    case FormatItem::Kind::kInteger:
      return "an integer";
    case FormatItem::Kind::kReal:
      return "a real";
    default:
      return "a text";
  }
}

const char* OpName(OpCode code) {
  switch (code) {
    case OpCode::kA:
      return "A";
    case OpCode::kI:
      return "I";
    case OpCode::kF:
      return "F";
    case OpCode::kE:
      return "E";
    case OpCode::kES:
      return "ES";
    case OpCode::kD:
      return "D";
    default:
      return "G";
  }
}

// Edits one item under one data descriptor.
int EditItem(const FormatItem& item, const FormatOp& op, const EditState& state, std::string& out) {
  using Kind = FormatItem::Kind;
  Kind kind = item.kind();
  switch (op.code) {
    case OpCode::kA:
      if (kind != Kind::kText) return kItemMismatch;
      out = EditText(item.text(), op.w);
      return 0;
    case OpCode::kI:
      if (kind != Kind::kInteger) return kItemMismatch;
      out = EditInteger(item.integer(), op.w, op.e, state.sign);
      return 0;
    case OpCode::kG:
      if (kind == Kind::kInteger) {
        out = EditInteger(item.integer(), op.w, -1, state.sign);
        return 0;
      }
      if (kind == Kind::kText) {
        out = EditText(item.text(), op.w == 0 ? -1 : op.w);
        return 0;
      }
      return EditGeneral(item.real(), op, state.scale, state.sign, out);
    default:
      break;
  }
  if (kind != Kind::kReal) return kItemMismatch;
  if (op.code == OpCode::kF) {
    out = EditFixed(item.real(), op.w, op.d, state.scale, state.sign);
    return 0;
  }
  return EditExponent(item.real(), op, state.scale, state.sign, op.code == OpCode::kES, out);
}

// One record being built: characters land at the current column; positioning alone
// (X, T, TR past the last character) writes nothing, as gfortran leaves such a record.
class RecordBuilder {
 public:
  // Longest record and most output of one write; only a runaway format reaches them.
  static constexpr std::size_t kMaxRecord = 1 << 20;
  static constexpr std::size_t kMaxOutput = 1 << 26;

  bool Put(std::string_view s) {
    if (pos_ + s.size() > kMaxRecord || total_ + pos_ + s.size() > kMaxOutput) return false;
    if (pos_ > line_.size()) line_.resize(pos_, ' ');
    std::size_t end = pos_ + s.size();
    if (end > line_.size()) line_.resize(end);
    line_.replace(pos_, s.size(), s);
    pos_ = end;
    return true;
  }
  void Move(long long column) { pos_ = column < 0 ? 0 : static_cast<std::size_t>(column); }
  std::size_t pos() const { return pos_; }
  bool Emit(std::vector<std::string>& records) {
    total_ += line_.size() + 64;  // a record costs more than its characters
    if (total_ > kMaxOutput) return false;
    records.push_back(std::move(line_));
    line_.clear();
    pos_ = 0;
    return true;
  }

 private:
  std::string line_;
  std::size_t pos_ = 0;
  std::size_t total_ = 0;
};

void SetMessage(std::string* message, std::string text) {
  if (message != nullptr) *message = std::move(text);
}

int Run(const detail::FormatProgram& program, std::span<const FormatItem> items,
        std::vector<std::string>& records, std::string* message) {
  FormatCursor cursor(program);
  RecordBuilder record;
  EditState state;
  std::size_t next = 0;
  std::string field;
  auto too_long = [&]() {
    SetMessage(message, "Format makes a record or an output too long");
    return kFormatError;
  };
  for (;;) {
    const FormatOp* op = nullptr;
    switch (cursor.Next(next < items.size(), &op)) {
      case FormatCursor::Event::kEnd:
        return record.Emit(records) ? 0 : too_long();
      case FormatCursor::Event::kReversion:
        if (!record.Emit(records)) return too_long();
        continue;
      case FormatCursor::Event::kNoDataDescriptor:
        SetMessage(message, "Format has no data descriptor for the remaining items");
        return kFormatError;
      case FormatCursor::Event::kRunaway:
        return too_long();
      case FormatCursor::Event::kOp:
        break;
    }
    switch (op->code) {
      case OpCode::kLiteral:
        if (!record.Put(op->text)) return too_long();
        break;
      case OpCode::kX:
      case OpCode::kTR:
        record.Move(static_cast<long long>(record.pos()) + op->repeat);
        break;
      case OpCode::kTL:
        record.Move(static_cast<long long>(record.pos()) - op->repeat);
        break;
      case OpCode::kT:
        record.Move(op->repeat - 1);
        break;
      case OpCode::kSlash:
        for (int i = 0; i < op->repeat; ++i) {
          if (!record.Emit(records)) return too_long();
        }
        break;
      case OpCode::kScale:
        state.scale = op->repeat;
        break;
      case OpCode::kSignPlus:
        state.sign = SignMode::kPlus;
        break;
      case OpCode::kSignSuppress:
        state.sign = SignMode::kSuppress;
        break;
      case OpCode::kSignDefault:
        state.sign = SignMode::kDefault;
        break;
      case OpCode::kBlankNull:
      case OpCode::kBlankZero:
        break;
      default: {
        const FormatItem& item = items[next++];
        int status = EditItem(item, *op, state, field);
        if (status == kItemMismatch) {
          SetMessage(message, std::string("Item ") + std::to_string(next) + " is " +
                                  KindName(item.kind()) + " value under " + OpName(op->code) +
                                  " editing");
          return status;
        }
        if (status != 0) {
          SetMessage(message, "Scale factor " + std::to_string(state.scale) +
                                  " out of range for the E or D field");
          return status;
        }
        if (!record.Put(field)) return too_long();
        break;
      }
    }
  }
}

}  // namespace

void AppendChars(std::vector<FormatItem>& items, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) items.emplace_back(text.substr(i, 1));
}

void AppendReals(std::vector<FormatItem>& items, std::span<const double> values) {
  for (double v : values) items.emplace_back(v);
}

void AppendIntegers(std::vector<FormatItem>& items, std::span<const int> values) {
  for (int v : values) items.emplace_back(v);
}

int WriteRecords(std::string_view format, std::span<const FormatItem> items,
                 std::vector<std::string>& records, std::string* message) {
  records.clear();
  std::shared_ptr<const detail::FormatProgram> program = detail::CompileFormat(format, message);
  if (!program) return kFormatError;
  return Run(*program, items, records, message);
}

std::string FormatLine(std::string_view format, std::span<const FormatItem> items, int* status) {
  thread_local std::vector<std::string> records;
  records.clear();
  int rc = WriteRecords(format, items, records, nullptr);
  if (status != nullptr) *status = rc;
  if (rc != 0 || records.empty()) return {};
  return std::move(records.front());
}

std::string FormatLine(std::string_view format, std::initializer_list<FormatItem> items,
                       int* status) {
  return FormatLine(format, std::span<const FormatItem>(items.begin(), items.size()), status);
}

}  // namespace tbk::recio
