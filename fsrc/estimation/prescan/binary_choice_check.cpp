// The binary choice data check.
#include "fsrc/estimation/prescan/binary_choice_check.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

// A value passes when it lies within this distance of 0 or of 1, so 1.00005 is accepted as a one
// and 0.9998 makes the whole variable non-binary.
constexpr double kBinaryTolerance = 1e-4;
// Starting value for the running ranges: lows begin at plus this and highs at minus this, so the
// first ordinary observation of a group replaces both. A group that receives no observation keeps
// low 1e20 and high -1e20, which meets the separation tests below for any ordinary data.
constexpr double kNoValue = 1e20;

std::string NameOf(int slot) {
  EngineName name;
  GetVariableName(slot, name);
  return std::string(name.padded());
}

}  // namespace

void CheckBinaryChoiceData(int y, int reference, double* low0, double* high0, double* low1,
                           double* high1, const int* list, int K, int& flag) {
  flag = 0;
  for (int j = 1; j <= K; ++j) {
    low0[j] = kNoValue;
    high0[j] = -kNoValue;
    low1[j] = kNoValue;
    high1[j] = -kNoValue;
  }
  bool binary = true;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[static_cast<std::size_t>(y)];
    if (std::fabs(v) > kBinaryTolerance && std::fabs(v - 1.0) > kBinaryTolerance) {
      binary = false;
      return false;
    }
    // Adding 0.5 and truncating removes the tolerance before the comparison: 0.99995 gives 1.49995
    // and then 1, and -0.00005 gives 0.49995 and then 0. With reference 0 the zeros form group 1
    // and the two groups change places.
    const bool one = static_cast<int>(std::trunc(v + 0.5)) == reference;
    double* low = one ? low1 : low0;
    double* high = one ? high1 : high0;
    for (int j = 1; j <= K; ++j) {
      const double x = CurrentObservation[static_cast<std::size_t>(list[j])];
      low[j] = std::min(low[j], x);
      high[j] = std::max(high[j], x);
    }
    return true;
  });
  if (!binary) {
    ReportErrorText(461, "LHS variable for binary choice model is not binary!", flag);
    return;
  }
  // The rule is 1 + 67 + 1 = 69 characters wide. The text lines are laid out to the same width,
  // the first being 57 + 1 + 8 + 3, so a changed wording needs its padding adjusted too.
  const std::string rule = recio::FormatLine("('+',67('-'),'+')");
  for (int j = 1; j <= K; ++j) {
    if (list[j] <= 1) continue;
    double lower = 0.0, upper = 0.0;
    bool separates = false;
    // Group 1 lies wholly at or above group 0. Touching ranges count as well: with group 0 in 1 to
    // 3 and group 1 in 3 to 5, 3 >= 3 holds.
    if (low1[j] >= high0[j]) {
      lower = low1[j];
      upper = high0[j];
      separates = true;
    }
    // The mirror case, group 1 wholly at or below group 0. A regressor with one constant value in
    // both groups meets both tests, and this later one then supplies the limits.
    if (high1[j] <= low0[j]) {
      lower = high1[j];
      upper = low0[j];
      separates = true;
    }
    if (!separates) continue;
    // In the first case lower holds the larger limit: low1 = 5 and high0 = 3 arrive as 5 and 3 and
    // are printed as 3 and 5.
    if (lower > upper) std::swap(lower, upper);
    const std::string x = NameOf(list[j]);
    ClearPageBuffer();
    PutPageBufferLine(rule);
    PutPageBufferLine(recio::FormatLine(
        "('| The binary choice model is not estimable if it contains',1X,A8,'  |')", {x}));
    PutPageBufferLine(recio::FormatLine(
        "('| Separating the sample into values of ',A8,' above and below any |')", {x}));
    PutPageBufferLine(recio::FormatLine(
        "('| value between ',F9.2,' and ',F9.2,' divides the full sample of  |')", {lower, upper}));
    PutPageBufferLine(recio::FormatLine(
        "('| observations on ',A8,' perfectly into zeros and ones.           |')", {NameOf(y)}));
    PutPageBufferLine(rule);
    FlushPageBuffer();
    // The loop goes on after a hit, so one call can print several boxes while the flag stays 1.
    flag = 1;
  }
}

}  // namespace tbk
