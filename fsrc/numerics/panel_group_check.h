// Panel and parameter utilities the estimators call around their main work: the check of the
// panel's group structure before a panel model is fitted (with the group-size tables some
// estimators read), the normalisation of group weights, the expansion of a start/step/end
// range, a digit-string parser for the command scanners and a handful of small predicates.
#pragma once

#include <cstdint>
#include <string_view>

#include "fsrc/core/table.h"

namespace tbk {

// The modes of CheckPanelGroupCounts that also fill the caller's group-size tables: 113 the
// 32-bit table (and no large-panel warning), 114 the 16-bit table.
inline constexpr int kGroupSizeTableMode32 = 113;
inline constexpr int kGroupSizeTableMode16 = 114;
inline constexpr int kGroupSizeTable32Limit = 2000;
inline constexpr int kGroupSizeTable16Limit = 100000;
// A panel with more periods than this may be inaccurate (warning 595).
inline constexpr int kLargePanelPeriods = 300;

// The group sizes found by a check in mode 113 (32-bit, the first 2000 groups) or 114
// (16-bit), for an estimator that reads them.
struct PanelGroupSizeTablesRecord {
  Table<std::int32_t, kGroupSizeTable32Limit> size32{};
  Table<std::int16_t, kGroupSizeTable16Limit> size16{};
};

// Checks the current sample against PanelSetup's period word and writes its group count. On
// entry mode_err selects extra work (113, 114; the callers pass their model number); on
// return it is the error flag (0 when nothing was reported, 1 otherwise, the large-panel
// warning 595 included). warned := 1 once warning 595 was given. minT and maxT receive the
// smallest and largest group size. EXITCODE := 5 after errors 352, 668 and 669, else 0. In
// modes 113 and 114 the group sizes go to sizes when the caller hands one.
void CheckPanelGroupCounts(int& mode_err, int& warned, int& minT, int& maxT,
                           PanelGroupSizeTablesRecord* sizes = nullptr);

// Walks ngroups groups of the current sample (sizes sizeSpec when positive, or the value of
// variable -sizeSpec on each group's first row) and sums weightVar on each group's last row:
// a positive sum gives used_var := weightVar and scale := ngroups / sum; otherwise
// used_var := 1 (ONE) and scale := 1.0.
void ComputeGroupWeightScale(int ngroups, int sizeSpec, int weightVar, int& used_var,
                             double& scale);

// spec holds start, step, end: out(1..count) := start, start + step, ... Status 0 done;
// 1 |step| < 1e-5; 2 start >= end; 3 more than maxcount values needed.
void ExpandRangeSpec(const double* spec, double* out, int maxcount, int& count, int& status);

// The first n characters of text (at most 20 looked at) read as a decimal number of n digits.
// status 1 when n > 9 or a character is not a digit (value holds the digits read so far);
// n = 0 gives 0.
void ParseDigitString(std::string_view text, int n, int& value, int& status);

// 1 when 1 <= x <= 100,000,000 and |x - k| <= 0.001 with k the integer part of x + 0.4.
int IsIntegerValued(double x);
int IntegersEqual(int i, int j);
double IntegersEqualAsReal(int i, int j);
// 1.0 when the integer part of x (toward zero) equals n.
double RealEqualsIntegerAsReal(double x, int n);
// 1.0 when x < 0.5 or x >= n.
double OutsideCodeRangeAsReal(double x, int n);
void ZeroTenIntegers(int (&words)[10]);

}  // namespace tbk
