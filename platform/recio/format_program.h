// The compiled form of an edit-descriptor format and the cursor that walks it. A format
// text is parsed once into a flat list of operations (groups are begin/end pairs linked to
// each other) and cached by its text; the writer and the reader share the cursor, which
// applies repeat counts, nested groups and format reversion.
// Internal to platform/recio.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tbk::recio::detail {

enum class OpCode : std::uint8_t {
  kA,
  kI,
  kF,
  kE,
  kES,
  kD,
  kG,
  kLiteral,
  kX,  // move right n columns
  kT,  // tab to column n
  kTL,
  kTR,
  kSlash,
  kColon,
  kScale,  // kP
  kSignPlus,
  kSignSuppress,
  kSignDefault,
  kBlankNull,
  kBlankZero,
  kGroupBegin,
  kGroupEnd,
};

inline bool IsDataOp(OpCode c) {
  return c <= OpCode::kG;
}

struct FormatOp {
  OpCode code = OpCode::kLiteral;
  int repeat = 1;    // data descriptors, '/', groups; the count n of nX, Tn, TLn, TRn, kP
  int w = -1;        // field width; -1 when absent
  int d = -1;        // digits after the point (F, E, D, G); -1 when absent
  int e = -1;        // exponent digits (Ew.dEe) or minimum digits m (Iw.m); -1 when absent
  int link = 0;      // group begin: index of its end; group end: index of its begin
  std::string text;  // literal text
};

struct FormatProgram {
  std::vector<FormatOp> ops;  // ops.front() and ops.back() are the outer parentheses
  int reversion_start = 1;    // where format reversion restarts
  bool has_data = false;
};

// Compiles (or finds in the cache) the format text. Returns null with *message set when the
// text is malformed.
std::shared_ptr<const FormatProgram> CompileFormat(std::string_view text, std::string* message);

// Walks a compiled format. Next() performs group and repeat bookkeeping and hands back the
// next operation the caller must carry out, or one of the events below.
class FormatCursor {
 public:
  enum class Event { kOp, kEnd, kReversion, kNoDataDescriptor, kRunaway };

  // Steps between two data items after which a walk is given up: only a format such as
  // "(999999(999999T1))" gets there.
  static constexpr long long kMaxSteps = 10'000'000;

  explicit FormatCursor(const FormatProgram& program);

  // more_items: whether items remain; when none do, the walk ends at the next data
  // descriptor, at a colon, or at the end of the format.
  Event Next(bool more_items, const FormatOp** op);

 private:
  struct Frame {
    int begin;
    int left;
  };
  const FormatProgram& program_;
  int pc_ = 0;
  int data_left_ = 0;
  long long steps_ = 0;
  bool data_since_reversion_ = false;
  std::vector<Frame> stack_;
};

}  // namespace tbk::recio::detail
