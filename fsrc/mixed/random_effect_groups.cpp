// ;REM=list, the latent-class count and LOGIT's outcomes (see random_parameters_model.h).
#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Turns the REM= text into groups of effect variables and scans the current sample to check and
// size discrete codings. ParseRemList cuts the text into groups, resolves their names and, once
// all are stored in g, lets CodeEffectValues mark the values met in the sample and renumber them.
// CountLogitOutcomes marks and then checks the outcomes of one variable in the same way. Both
// scans read the shared CurrentObservation inside the WalkSample callback.
constexpr int kGroupNameLimit = 10;
constexpr int kLargestCode = 50000;
constexpr int kDistinctValueLimit = 40000;

// The values of the effect variables over the current sample, each renumbered 1, 2, ... in
// increasing order.
bool CodeEffectValues(RandomEffectGroups& g, int& err) {
  const std::size_t n = g.names.size();
  // Indexed by the raw value itself, so slot 0 exists but stays 0, codes below 1 being refused.
  g.code_map.assign(n, std::vector<int>(kLargestCode + 1, 0));
  g.value_count.assign(n, 0);
  bool good = true;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (std::size_t j = 0; j < n; ++j) {
      const double x = CurrentObservation[static_cast<std::size_t>(g.names[j])];
      if (IsMissingValue(x)) continue;
      const double code = std::round(x);
      // The tolerance forgives rounding in stored data: 3.00005 is taken as 3, while 3.01 is
      // refused.
      if (std::fabs(x - code) > 1e-4 || code < 1.0 || code > kLargestCode) {
        const std::string text =
            recio::FormatLine("(A8,' is not an integer 1-50000. Obs.',I6,'=',F11.4)",
                              {VariableNameTable[static_cast<std::size_t>(g.names[j])].str(),
                               DataAreaShape.CurrentRow, x});
        // The callback's own result goes to WalkSample, so good carries the refusal out to the
        // test after the walk.
        good = RefuseWithText(699, text, err);
        return false;
      }
      g.code_map[j][static_cast<std::size_t>(code)] = 1;
    }
    return true;
  });
  if (!good) return false;
  int total = 0;
  for (std::size_t j = 0; j < n; ++j) {
    int count = 0;
    // Marks become ranks in place: values 3, 7 and 12 leave 1, 2 and 3 at those indices and a
    // count of 3. A zero still means the value was not met.
    for (int& c : g.code_map[j])
      if (c != 0) c = ++count;
    g.value_count[j] = count;
    if (count < 2) {
      const std::string text =
          recio::FormatLine("(A8,' takes only',I2,' values from 1 to 20000.')",
                            {VariableNameTable[static_cast<std::size_t>(g.names[j])].str(), count});
      return RefuseWithText(699, text, err);
    }
    // The limit applies to the sum over all the variables, and a total of exactly 40000 passes.
    total += count;
    if (total > kDistinctValueLimit)
      return RefuseWithText(699, "Effects variables take > 40,000 values. Too many.", err);
  }
  return true;
}

}  // namespace

bool ParseRemList(int pos, RandomEffectGroups& g, int& err) {
  err = 0;
  g = RandomEffectGroups{};
  if (pos <= 0) return true;
  const auto& cb = CommandBuffer;
  int p = pos;
  while (true) {
    int end = 0;
    // end stays 0 when no delimiter turns up, which the test below relies on.
    for (int q = p; q <= std::min(p + 100, kCommandBufferLength); ++q) {
      if (cb[q] == ',' || cb[q] == ';' || cb[q] == '$') {
        end = q;
        break;
      }
    }
    if (end == 0) return RefuseWithText(699, "Expected to find comma, ; or $ in REM=list.", err);
    std::string group(cb.View(p, end - 1));
    // A star joins variables within one effect, and as a comma it lets the list parser read them.
    // REM=A*B,C gives NRE 2, names A, B, C and effects 1, 1, 2.
    std::replace(group.begin(), group.end(), '*', ',');
    group += ';';
    DynamicTable<int> list(16, 0);
    int count = 0, bad = kListModeQuiet;
    ParseVariableList(group, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, list,
                      bad);
    if (bad != 0 || count < 1)
      return RefuseWithText(699, "REM=spec... contains an unknown variable name.", err);
    if (static_cast<int>(g.names.size()) + count > kGroupNameLimit)
      return RefuseWithText(699, "REM=spec... can only involve 10 names in total.", err);
    ++g.NRE;
    for (int i = 1; i <= count; ++i) {
      g.names.push_back(list[static_cast<std::size_t>(i)]);
      g.effect.push_back(g.NRE);
    }
    if (cb[end] != ',') break;
    p = end + 1;
  }
  return CodeEffectValues(g, err);
}

int LatentClassCount(int pts) {
  // A count outside 1 to 10 falls back to 5, so 0 and 12 both give 5.
  return pts >= 1 && pts <= 10 ? pts : 5;
}

bool CountLogitOutcomes(int y, int& outcomes, int& err) {
  err = 0;
  outcomes = 0;
  constexpr int kOutcomeLimit = 20;
  std::vector<int> seen(kOutcomeLimit + 1, 0);
  int failure = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double x = CurrentObservation[static_cast<std::size_t>(y)];
    if (IsMissingValue(x)) return true;
    // Fractions are dropped, so 2.7 counts as outcome 2.
    const double j = std::trunc(x);
    if (j < 0.0)
      failure = 2;
    else if (j >= kOutcomeLimit)
      failure = 1;
    else
      seen[static_cast<std::size_t>(j)] = 1;
    return failure == 0;
  });
  if (failure == 1)
    return RefuseWithText(771, "LOGIT/RPM can only fit with up to 20 outcomes", err);
  if (failure == 2)
    return RefuseWithText(771, "Data for LOGIT/RPM are not coded 0,1,...,J up to 19", err);
  // With no usable observation top stays -1, the gap check is skipped and outcomes is 0 with a
  // true result. Outcomes 0, 1 and 3 give top 3 and are refused for the missing 2.
  int top = -1;
  for (int j = 0; j < kOutcomeLimit; ++j)
    if (seen[static_cast<std::size_t>(j)] != 0) top = j;
  for (int j = 0; j <= top; ++j)
    if (seen[static_cast<std::size_t>(j)] == 0)
      return RefuseWithText(771, "LHS variable for LOGIT must contain all values 0...J", err);
  outcomes = top + 1;
  return true;
}

}  // namespace tbk
