// MATRIX function names, routing of the calls this version computes, the generators and the
// operand list scanner (see matrix_functions.h).
#include "fsrc/matrixcalc/matrix_functions.h"

#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/matrixcalc/data_moments.h"
#include "fsrc/matrixcalc/group_statistics.h"
#include "fsrc/matrixcalc/hausman_whci.h"
#include "fsrc/matrixcalc/matrix_arguments.h"
#include "fsrc/matrixcalc/matrix_engine.h"
#include "fsrc/matrixcalc/matrix_expression.h"
#include "fsrc/matrixcalc/matrix_generators.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"
#include "fsrc/matrixcalc/panel_cross_products.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Turns a four-letter function name into a numeric code and uses that code to decide who computes
// the call. FindMatrixFunction supplies the code, and EvaluateMatrixFunctionTerm checks it against
// the statement's target before dispatching on RouteOf or, for INIT and IDEN, filling the result
// buffer directly. Dimensions and status travel through the statement context, while the return
// value is 0, an error code for the caller to report, or kAlreadyReported. ExtractListItem stands
// apart from that path: it cuts a comma list into operands and has EvaluateMatrixExpression turn
// each one into a matrix slot.
constexpr const auto& kNames = kMatrixFunctionNames;
constexpr int kNamedSlots = static_cast<int>(std::size(kNames));
// The hand-written codes in the header and the slot ranges in RouteOf depend on the order of the
// name list. These checks stop the build when an inserted or moved name shifts one of the codes
// listed here.
static_assert(kNamedSlots == 116);
static_assert(kNames[kFunctionInit - 1] == "INIT" && kNames[kFunctionIden - 1] == "IDEN");
static_assert(kNames[kFunctionXmlt - 1] == "XMLT" && kNames[kFunctionIndx - 1] == "INDX");
static_assert(kNames[kFunctionXdev - 1] == "XDEV" && kNames[kFunctionPcom - 1] == "PCOM");
static_assert(kNames[kFunctionCopy - 1] == "COPY" && kNames[kFunctionCset - 1] == "CSET");
static_assert(kNames[kFunctionAbnd - 1] == "ABND" && kNames[kFunctionRunr - 1] == "RUNR");
static_assert(kNames[kFunctionVctr - 1] == "VCTR");
static_assert(FunctionCode("CNUM") == 85 && FunctionCode("VECH") == 99);
static_assert(FunctionCode("BOOT") == 116 && FunctionCode("MVEC") == 1);
static_assert(kNames[kFunctionCnumSecond - 1] == "CNUM" &&
              kNames[kFunctionVechSecond - 1] == "VECH");

// The codes from here to kNeedsDataMatrix are returned for the caller to report; kNoSeparator is
// reported by ExtractListItem itself.
constexpr int kBadList = 164;
constexpr int kBadDimension = 165;
constexpr int kTooLarge = 193;
constexpr int kNeedsComputedMatrix = 155;
constexpr int kNeedsDataMatrix = 156;
constexpr int kNoSeparator = 73;

// A count argument: the value truncated toward zero.
long long Count(double v) {
  // A NaN or infinity has no integer value to convert to, so it becomes 0, which the dimension
  // checks then reject. Truncation gives -2 for -2.9 and 0 for 0.9, so INIT(0.9,2,1) ends in error
  // 165.
  return std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0;
}

bool IsSeparator(char c) {
  return c == ',' || c == ';' || c == '$' || c == ')';
}

// Where a function is computed.
enum class Route {
  kProcessor,       // the generators and reshapers of the processor
  kEngine,          // the argument loader, then the function engine
  kArgumentsAlone,  // MVNP and MVND: the argument loader computes them
  kWhci,            // the simultaneous interval draws
  kKernelMoments,   // KRNL: the inverse of the mean cross products, as XCPI
  kNotComputed,     // a slot without a computation
  kLater,           // the data moments and transforms, the group functions, XTXP
};

// The switch names the scattered codes; the rest are matched below by slot range, so a function's
// place in the name list decides its route.
Route RouteOf(int code) {
  switch (code) {
    case FunctionCode("MVEC"):
    case FunctionCode("PART"):
    case FunctionCode("INIT"):
    case FunctionCode("IPDL"):
    case FunctionCode("RNDM"):
    case FunctionCode("IDEN"):
    case FunctionCode("HLTN"):
    case FunctionCode("QUAD"):
    case FunctionCode("ABND"):
    case FunctionCode("BLKD"):
    case FunctionCode("EVEC"):
    case FunctionCode("ONES"):
    case FunctionCode("BOOT"):
      return Route::kProcessor;
    case FunctionCode("MVNP"):
    case FunctionCode("MVND"):
      return Route::kArgumentsAlone;
    case FunctionCode("WHCI"):
      return Route::kWhci;
    case FunctionCode("KRNL"):
      return Route::kKernelMoments;
    case FunctionCode("MSUB"):
    case FunctionCode("ROWS"):
    case FunctionCode("COLS"):
      return Route::kEngine;
    default:
      break;
  }
  // Ranges include both ends and the gaps are deliberate exclusions: VCTR is 15 and CVEC starts at
  // 17, so RCPM at 16 is not an engine function and falls through to kLater.
  const bool engine = (code >= FunctionCode("INNR") && code <= FunctionCode("DIAG")) ||
                      code == FunctionCode("VCTR") ||
                      (code >= FunctionCode("CVEC") && code <= FunctionCode("QFRI")) ||
                      (code >= FunctionCode("LOGD") && code <= FunctionCode("RANK")) ||
                      code == FunctionCode("ROOT") ||
                      (code >= FunctionCode("DIRP") && code <= FunctionCode("NVSM")) ||
                      code == FunctionCode("QROW") || code == FunctionCode("IPRD") ||
                      code == FunctionCode("SIGN") ||
                      (code >= FunctionCode("MCOR") && code <= FunctionCode("MDCR")) ||
                      (code >= FunctionCode("RUNC") && code <= FunctionCode("VECH")) ||
                      code == kFunctionCnumSecond || code == FunctionCode("VECM") ||
                      code == kFunctionVechSecond;
  return engine ? Route::kEngine : Route::kLater;
}

// Slots 1 to 116 hold names, 117 to 150 are blank; CNUM and VECH stand twice and are found
// at their first slots.
const Table<std::string_view, kMatrixFunctionSlots> MatrixFunctionNameTable = [] {
  Table<std::string_view, kMatrixFunctionSlots> t;
  t.fill("    ");
  for (int k = 1; k <= kNamedSlots; ++k) t[At(k)] = kNames[k - 1];
  return t;
}();
}  // namespace

// The comparison is exact, so case matters. Scanning upward makes a repeated name resolve to its
// lower slot: CNUM gives 85, not 104. The scan stops at the last named slot, so a term that starts
// with four blanks cannot match a blank entry.
int FindMatrixFunction(std::string_view term) {
  if (term.size() < 4) return 0;
  const std::string_view head = term.substr(0, 4);
  const bool call = term.size() > 4 && term[4] == '(';
  for (int k = 1; k <= kNamedSlots; ++k) {
    if (MatrixFunctionNameTable[At(k)] != head) continue;
    if (call || (k >= kFunctionXdev && k <= kFunctionPcom)) return k;
  }
  return 0;
}

// This test both decides which functions a namelist target accepts and selects the transform
// routine in the dispatch, so a code added here changes both.
bool IsDataTransformFunction(int code) {
  return code == kFunctionXmlt || code == kFunctionIndx ||
         (code >= kFunctionXdev && code <= kFunctionPcom);
}

int GenerateInitMatrix(double* R, std::span<const double> args, int& rows, int& columns) {
  if (args.size() < 3) return kBadList;
  // Only the row count loses its sign: INIT(-3,2,5) builds a 3 x 2 matrix of fives, while a
  // negative column count is error 165.
  const long long r = std::llabs(Count(args[0]));
  const long long c = Count(args[1]);
  if (r <= 0 || c <= 0) return kBadDimension;
  // The product is formed in long long and checked before the narrowing to int and before R is
  // written, so a refused size leaves rows, columns and R untouched.
  if (r * c > MatrixResultLimit) return kTooLarge;
  rows = static_cast<int>(r);
  columns = static_cast<int>(c);
  for (long long k = 1; k <= r * c; ++k) R[k] = args[2];
  return 0;
}

int GenerateIdentityMatrix(double* R, std::span<const double> args, int& rows, int& columns) {
  if (args.empty()) return kBadList;
  const long long first = Count(args[0]);
  if (args.size() == 1) {
    const long long n = std::llabs(first);
    if (n == 0) return kBadDimension;
    if (n * n > MatrixResultLimit) return kTooLarge;
    rows = columns = static_cast<int>(n);
    for (long long k = 1; k <= n * n; ++k) R[k] = 0.0;
    const Mat1<double> r(R, rows, columns);
    for (int i = 1; i <= rows; ++i) {
      if (first > 0) r(i, i) = 1.0;
      // Each step sets a symmetric pair, and i stops one short of the last row so that i + 1 stays
      // inside the matrix. IDEN(-3) gives rows 0 1 0, 1 0 1, 0 1 0; IDEN(-1) is a single zero.
      if (first < 0 && i < rows) r(i, i + 1) = r(i + 1, i) = 1.0;
    }
    return 0;
  }
  if (first <= 0) return kBadDimension;
  if (first > MatrixResultLimit) return kTooLarge;
  const long long m = Count(args[1]);
  // The position is clamped to 1 through first, and the sign of m only picks the shape. IDEN(4,-6)
  // takes min(4,6) = 4 and yields the 1 x 4 row 0 0 0 1; IDEN(4,0) yields a column with its one at
  // the top.
  const long long at = std::max(1LL, std::min(first, std::llabs(m)));
  rows = m >= 0 ? static_cast<int>(first) : 1;
  columns = m >= 0 ? 1 : static_cast<int>(first);
  for (long long k = 1; k <= first; ++k) R[k] = k == at ? 1.0 : 0.0;
  return 0;
}

int EvaluateMatrixFunctionTerm(MatrixStatement& st, std::string_view term, int code) {
  MatrixStatementContextRecord& c = st.context;
  const bool namelist_target = c.TargetNamelist != 0;
  const bool matrix_target = c.TargetSlot != 0;
  if (code == kFunctionXmlt || code == kFunctionIndx) {
    if (!namelist_target) return kNeedsDataMatrix;
  }
  // RUNR is computed as VCTR. The swap comes before the code is stored and routed, because RouteOf
  // has no engine entry for RUNR.
  if (code == kFunctionRunr) code = kFunctionVctr;
  c.MatrixFunctionCode = code;
  if ((code == kFunctionCopy || code == kFunctionCset) && !matrix_target)
    return kNeedsComputedMatrix;
  // A namelist target receives rewritten data, not a matrix, so anything but a transform is
  // refused before work starts.
  if (namelist_target && !IsDataTransformFunction(code)) return kNeedsComputedMatrix;
  if (code == kFunctionAbnd && !matrix_target) return kNeedsDataMatrix;
  if (code >= kFunctionXdev && code <= kFunctionPcom && !namelist_target) return kNeedsDataMatrix;

  // These two are answered before routing, so the kProcessor route is not taken for them.
  if (code == kFunctionInit || code == kFunctionIden) {
    DynamicTable<double> values(8);
    int count = 0;
    if (!matrixcalc::ReadTextValueList(matrixcalc::FunctionArguments(term), values, count, true))
      return kBadList;
    const std::span<const double> args(values.begin(), static_cast<std::size_t>(count));
    double* R = st.result();
    return code == kFunctionInit ? GenerateInitMatrix(R, args, c.ResultRows, c.ResultColumns)
                                 : GenerateIdentityMatrix(R, args, c.ResultRows, c.ResultColumns);
  }
  switch (RouteOf(code)) {
    case Route::kProcessor:
      return EvaluateProcessorFunction(st, term, code);
    case Route::kEngine:
    case Route::kArgumentsAlone: {
      MatrixOperandsRecord operands;
      LoadMatrixFunctionArguments(st, term, operands);
      // The engine runs only on operands that loaded successfully. For MVNP and MVND the loader
      // has already produced the answer, so the engine is skipped.
      if (c.MatrixStatus == kMatrixOk && RouteOf(code) == Route::kEngine)
        EvaluateMatrixFunction(st, operands);
      // A failure that was already reported must not come back as an error code, or the caller
      // would report it a second time.
      if (c.MatrixStatus == kMatrixReported) return matrixcalc::kAlreadyReported;
      return c.MatrixStatus == kMatrixOk ? 0 : c.MatrixErrorCode;
    }
    case Route::kKernelMoments:
      // XCPI is passed as the code to compute, while the context's MatrixFunctionCode still holds
      // the code for KRNL.
      return ComputeDataMatrixFunction(st, term, FunctionCode("XCPI"));
    case Route::kWhci:
      if (!matrix_target) return kNeedsDataMatrix;
      return ComputeWhciIntervals(st, matrixcalc::FunctionArguments(term));
    case Route::kLater:
      if (IsDataTransformFunction(code)) return TransformDataByMatrixFunction(st, term, code);
      if (IsDataMomentFunction(code)) return ComputeDataMatrixFunction(st, term, code);
      if (IsGroupStatisticsFunction(code)) return EvaluatePanelMatrixFunction(st, term, code);
      if (IsPanelCrossProductFunction(code)) return EvaluateXtxpFunction(st, term, code);
      break;
    case Route::kNotComputed:
      break;
  }
  matrixcalc::ReportNotAvailable("MATRIX;" + std::string(MatrixFunctionNameTable[At(code)]));
  return matrixcalc::kAlreadyReported;
}

void ExtractListItem(MatrixStatement& st, std::string_view text, int& count,
                     std::vector<int>& slots, int& status) {
  // status carries a request in and the outcome out. The entry value is saved because the
  // missing-separator branch sets status to 1 before testing what was asked.
  const int entry_status = status;
  count = 0;
  slots.clear();
  std::size_t p = 0;
  while (true) {
    // The operand runs to the next separator outside brackets.
    std::size_t q = p;
    int depth = 0;
    for (; q < text.size(); ++q) {
      const char ch = text[q];
      // The separator test precedes the depth update, so a ")" at depth 0 ends the list while one
      // at depth 1 closes a bracket. In "F(1,2),B)" the first operand is F(1,2). Angle brackets do
      // not count as nesting, so a comma between them splits the operand.
      if (depth == 0 && IsSeparator(ch)) break;
      if (ch == '(' || ch == '[' || ch == '{') ++depth;
      if ((ch == ')' || ch == ']' || ch == '}') && depth > 0) --depth;
    }
    // An operand that reaches the end of the text is not evaluated, but count and slots keep the
    // operands before it.
    if (q >= text.size()) {
      status = 1;
      if (entry_status == 0) return;
      int err = 0;
      ReportError(kNoSeparator, err);
      SetMessage("Error in " + std::string(text.substr(0, std::min<std::size_t>(text.size(), 50))));
      status = 2;
      return;
    }
    int slot = 0;
    int term_status = 0;
    EvaluateMatrixExpression(st, text.substr(p, q - p), slot, term_status);
    if (term_status != 0) {
      status = term_status;
      return;
    }
    ++count;
    // A bare matrix name yields its own slot, so "A,A" appends the same slot twice.
    slots.push_back(slot);
    if (text[q] != ',') break;
    while (q < text.size() && text[q] == ',') ++q;
    // A run of commas counts as one and a trailing comma ends the list successfully: "A,,B$" gives
    // two operands and "A," gives one.
    if (q >= text.size() || IsSeparator(text[q])) break;
    p = q;
  }
  status = 0;
}

}  // namespace tbk
