// Panel and parameter utilities (see panel_group_check.h).
#include "fsrc/numerics/panel_group_check.h"

#include <algorithm>
#include <cmath>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kTotalsMismatchError = 352;
constexpr int kLargePanelWarning = 595;
constexpr int kNotMultipleError = 668;
constexpr int kBadCounterError = 669;
constexpr double kFailedExitCode = 5.0;

void SetExitCode(double value) {
  int ignored = 0;
  SetScalarByName(EngineName("EXITCODE"), value, ignored);
}

void WarnLargePanel(int periods, int& err, int& warned) {
  SetMessage(recio::FormatLine("('Warning, NPRD=',I4,'; panel may be inaccurate.')", {periods}));
  ReportError(kLargePanelWarning, err);
  warned = 1;
}

// Group numbers start at 1. A group past the table's limit is left out without an error while the
// caller goes on counting.
void RecordGroupSize(PanelGroupSizeTablesRecord* sizes, int mode, int group, int size) {
  if (sizes == nullptr) return;
  if (mode == kGroupSizeTableMode32 && group <= kGroupSizeTable32Limit)
    sizes->size32[At(group)] = size;
  if (mode == kGroupSizeTableMode16 && group <= kGroupSizeTable16Limit)
    sizes->size16[At(group)] = static_cast<std::int16_t>(size);
}

// Moves to the next observation of the sample; false when there is none.
bool Advance() {
  // The ordinal is raised before the move, so a scan that starts from 0 lands on observation 1 at
  // its first call.
  ++DataAreaShape.SampleOrdinal;
  return NextObservation();
}

// Variable 1 is the constant and reads no data; variable v > 1 is in column v - 1 of the current
// row.
double VariableValue(int v) {
  return v == 1 ? 1.0 : FetchDataCell(DataAreaShape.CurrentRow, v - 1);
}

}  // namespace

void CheckPanelGroupCounts(int& mode_err, int& warned, int& minT, int& maxT,
                           PanelGroupSizeTablesRecord* sizes) {
  // mode_err carries the mode in and the error number out, so the mode is saved before anything is
  // written back.
  const int mode = mode_err;
  int err = 0;
  warned = 0;
  SetExitCode(0.0);
  // A period word of 0 keeps these defaults: each observation is its own group of size 1.
  const int n = DataAreaShape.SampleCount;
  PanelSetup.group_count = n;
  minT = 1;
  maxT = 1;
  const int word = PanelSetup.period_word;
  if (word > 0) {
    if (word > kLargePanelPeriods && mode != kGroupSizeTableMode32)
      WarnLargePanel(word, err, warned);
    // A fixed group size must divide the sample: 100 observations with T = 4 make 25 groups, while
    // T = 3 leaves a remainder and fails.
    if (n % word != 0) {
      SetMessage(
          recio::FormatLine("('Error: N not a multiple of T. N=',I8,'. T=',I8,7X)", {n, word}));
      ReportError(kNotMultipleError, err);
      SetExitCode(kFailedExitCode);
      mode_err = err;
      return;
    }
    PanelSetup.group_count = n / word;
    minT = maxT = word;
    if (sizes != nullptr && (mode == kGroupSizeTableMode32 || mode == kGroupSizeTableMode16))
      for (int g = 1; g <= PanelSetup.group_count; ++g) {
        if (g <= kGroupSizeTable32Limit) sizes->size32[At(g)] = word;
        if (g <= kGroupSizeTable16Limit) sizes->size16[At(g)] = static_cast<std::int16_t>(word);
      }
  } else if (word < 0) {
    // A negative word names the variable that holds the group size, so -7 means variable 7.
    const int v = -word;
    int groups = 0;
    minT = 1000;
    maxT = 0;
    // Puts the caller's position back on each return path, including the failures below.
    const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
    DataAreaShape.SampleOrdinal = 0;
    // Leaves in group_count the number of groups completed before the bad one. It does not end the
    // scan, so the caller must return right after it.
    auto fail = [&](int code) {
      ReportError(code, err);
      SetExitCode(kFailedExitCode);
      PanelSetup.group_count = groups;
      mode_err = err;
    };
    while (DataAreaShape.SampleOrdinal < n) {
      if (!Advance()) break;
      const double value = VariableValue(v);
      // Converting a double outside the int range is undefined, hence the bound before the cast. A
      // missing value becomes 0 and is refused by the test below.
      const double bounded = std::clamp(value, -2.0e9, 2.0e9);
      const int g = IsMissingValue(value) ? 0 : static_cast<int>(bounded);
      if (g <= 0) {
        SetMessage(recio::FormatLine("('Bad counter=',I2,'. Row=',I6,', group=',I6)",
                                     {g, DataAreaShape.SampleOrdinal, groups}));
        fail(kBadCounterError);
        return;
      }
      if (g > kLargePanelPeriods && warned == 0 && mode != kGroupSizeTableMode32)
        WarnLargePanel(g, err, warned);
      maxT = std::max(maxT, g);
      minT = std::min(minT, g);
      // The ordinal stands on the group's first row, so its last is ordinal + g - 1: with n = 10,
      // a group of 4 starting at row 8 would end at 11 and fails. The 64-bit sum cannot overflow
      // for sizes up to 2e9.
      if (static_cast<long long>(DataAreaShape.SampleOrdinal) + g - 1 > n) {
        fail(kTotalsMismatchError);
        return;
      }
      // The size is read from the first row only; the other g - 1 rows are stepped over so that
      // the next pass starts on a new group.
      for (int i = 1; i < g; ++i) Advance();
      ++groups;
      RecordGroupSize(sizes, mode, groups, g);
    }
    PanelSetup.group_count = groups;
  }
  mode_err = err;
}

void ComputeGroupWeightScale(int ngroups, int sizeSpec, int weightVar, int& used_var,
                             double& scale) {
  double sum = 0.0;
  const RestoreOnExit ordinal(DataAreaShape.SampleOrdinal);
  DataAreaShape.SampleOrdinal = 0;
  for (int g = 1; g <= ngroups; ++g) {
    if (!Advance()) break;
    int size = sizeSpec;
    if (sizeSpec < 0) size = static_cast<int>(std::clamp(VariableValue(-sizeSpec), -2.0e9, 2.0e9));
    bool more = true;
    for (int i = 1; i < size && more; ++i) more = Advance();
    if (!more) break;
    // The weight is taken from the last row of the group, where the inner loop stopped; a group
    // cut short by the end of the sample adds nothing.
    sum += VariableValue(weightVar);
  }
  if (sum > 0.0) {
    used_var = weightVar;
    // Scales the group weights to sum to ngroups: weights 1, 2 and 3 sum to 6, so the scale is
    // 0.5. A sum that is not positive selects the constant with scale 1 instead.
    scale = ngroups / sum;
  } else {
    used_var = 1;
    scale = 1.0;
  }
}

void ExpandRangeSpec(const double* spec, double* out, int maxcount, int& count, int& status) {
  const double start = spec[0];
  const double step = spec[1];
  const double end = spec[2];
  count = 0;
  if (std::fabs(step) < 1e-5) {
    status = 1;
    return;
  }
  if (!(start < end)) {
    status = 2;
    return;
  }
  const double q = (end - start) / step;
  // Tested in floating point before the cast below, so an oversized or NaN count never reaches the
  // int conversion.
  if (!(q + 1.0 <= maxcount) || std::trunc(q) + 1 > maxcount) {
    status = 3;
    return;
  }
  // The end point is included only if the steps land on it: 0 to 1 by 0.25 gives 5 values, while
  // by 0.4 it gives 0, 0.4 and 0.8.
  count = static_cast<int>(q) + 1;
  out[0] = start;
  for (int i = 1; i < count; ++i) out[i] = out[i - 1] + step;
  status = 0;
}

void ParseDigitString(std::string_view text, int n, int& value, int& status) {
  value = 0;
  status = 0;
  // Nine digits give at most 999999999, which fits a 32-bit int; a tenth could overflow.
  if (n > 9) {
    status = 1;
    return;
  }
  const int length = std::min<int>(static_cast<int>(text.size()), 20);
  for (int i = 0; i < n; ++i) {
    // Positions past the end of the text count as blanks and so fail the digit test. On failure
    // value keeps the digits read so far: "12x" with n = 3 leaves 12 and status 1.
    const char c = i < length ? text[static_cast<std::size_t>(i)] : ' ';
    if (c < '0' || c > '9') {
      status = 1;
      return;
    }
    value = value * 10 + (c - '0');
  }
}

int IsIntegerValued(double x) {
  if (!(x >= 1.0 && x <= 100000000.0)) return 0;
  // Adding 0.4 lets a value just under an integer reach it: 2.9995 gives k = 3 and passes, while
  // 2.5 gives k = 2 and fails the tolerance.
  const double k = std::trunc(x + 0.4);
  return std::fabs(x - k) <= 0.001 ? 1 : 0;
}

int IntegersEqual(int i, int j) {
  return i == j ? 1 : 0;
}

double IntegersEqualAsReal(int i, int j) {
  return i == j ? 1.0 : 0.0;
}

// The fraction is dropped, not rounded, so 2.9 matches 2 and not 3.
double RealEqualsIntegerAsReal(double x, int n) {
  return std::trunc(x) == static_cast<double>(n) ? 1.0 : 0.0;
}

// The upper end is exclusive: with n = 5, 4.9 is inside and 5 is outside.
double OutsideCodeRangeAsReal(double x, int n) {
  return x < 0.5 || x >= n ? 1.0 : 0.0;
}

void ZeroTenIntegers(int (&words)[10]) {
  for (int& w : words) w = 0;
}

}  // namespace tbk
