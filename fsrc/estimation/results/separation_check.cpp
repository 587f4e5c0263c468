// The separation check of the choice models (see separation_check.h).
#include "fsrc/estimation/results/separation_check.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/index.h"

namespace tbk {
namespace {

constexpr int kSeparatedWarning = 1220;
constexpr int kDivergingWarning = 1221;
constexpr int kUnchosenWarning = 1292;
// A standard error of the index per standard deviation of a regressor beyond this.
constexpr double kStandardErrorLimit = 1e4;
// The variable number of ONE.
constexpr int kOneVariable = 1;

enum class Separation { kNone, kQuasiComplete, kComplete };

bool Used(const ChoiceFitCheck& f, int o) {
  return f.w.empty() || f.w[Z(o)] > 0.0;
}

double Value(const ChoiceFitCheck& f, int o, int k) {
  return f.x[Z(o) * Z(f.stride) + Z(k - 1)];
}

bool HasLocation(const ChoiceFitCheck& f) {
  if (f.location) return true;
  for (int k = 1; k <= f.K; ++k)
    if (f.regressor[Z(k)] == kOneVariable) return true;
  return false;
}

// Groups 0..G-1 in rank order, each by the smallest and largest value of one regressor. They
// are separated upwards when each group's values lie at or below the next group's (downwards
// the reverse); without a location term the border between groups 0 and 1 is fixed at 0.
// Complete when every border is crossed strictly.
Separation RankedGroups(const std::vector<double>& lo, const std::vector<double>& hi,
                        bool location) {
  const std::size_t G = lo.size();
  bool up = true, up_strict = true, down = true, down_strict = true;
  for (std::size_t j = 0; j + 1 < G; ++j) {
    up = up && hi[j] <= lo[j + 1];
    up_strict = up_strict && hi[j] < lo[j + 1];
    down = down && lo[j] >= hi[j + 1];
    down_strict = down_strict && lo[j] > hi[j + 1];
  }
  if (!location) {
    up = up && hi[0] <= 0.0 && lo[1] >= 0.0;
    up_strict = up_strict && hi[0] < 0.0 && lo[1] > 0.0;
    down = down && lo[0] >= 0.0 && hi[1] <= 0.0;
    down_strict = down_strict && lo[0] > 0.0 && hi[1] < 0.0;
  }
  if ((up && up_strict) || (down && down_strict)) return Separation::kComplete;
  return up || down ? Separation::kQuasiComplete : Separation::kNone;
}

// What one pass over the rows finds of each regressor: its smallest and largest value in each
// outcome and over all the rows, whether it is ever non-zero, and its standard deviation.
struct Spread {
  std::vector<double> lo, hi;
  double smallest = HUGE_VAL, largest = -HUGE_VAL;
  bool nonzero = false;
  double sum = 0.0, squares = 0.0, sd = 0.0;
};

// The spreads of regressors 1..K over the rows taking part: the rows are read once for the
// ranges and sums and once more for the squares about the means, every regressor's sums added
// in row order.
std::vector<Spread> SpreadsOf(const ChoiceFitCheck& f) {
  std::vector<Spread> spread(Z(f.K + 1));
  for (Spread& s : spread) {
    s.lo.assign(Z(f.J), HUGE_VAL);
    s.hi.assign(Z(f.J), -HUGE_VAL);
  }
  double count = 0.0;
  for (int o = 0; o < f.N; ++o) {
    if (!Used(f, o)) continue;
    count += 1.0;
    const std::size_t c = Z(f.outcome[Z(o)]);
    for (int k = 1; k <= f.K; ++k) {
      Spread& s = spread[Z(k)];
      const double v = Value(f, o, k);
      s.sum += v;
      s.lo[c] = std::min(s.lo[c], v);
      s.hi[c] = std::max(s.hi[c], v);
      s.smallest = std::min(s.smallest, v);
      s.largest = std::max(s.largest, v);
      s.nonzero = s.nonzero || v != 0.0;
    }
  }
  if (count < 2.0) return spread;
  std::vector<double> mean(Z(f.K + 1), 0.0);
  for (int k = 1; k <= f.K; ++k) mean[Z(k)] = spread[Z(k)].sum / count;
  for (int o = 0; o < f.N; ++o) {
    if (!Used(f, o)) continue;
    for (int k = 1; k <= f.K; ++k) {
      const double d = Value(f, o, k) - mean[Z(k)];
      spread[Z(k)].squares += d * d;
    }
  }
  for (Spread& s : spread) s.sd = std::sqrt(s.squares / (count - 1.0));
  return spread;
}

// Whether a regressor by itself separates the outcomes: ranks them (ordered outcomes) or sets
// one apart from the others (unordered). A regressor constant over the rows (zero in every
// row, without a location term) separates nothing.
Separation SeparationBy(const ChoiceFitCheck& f, const Spread& s, bool location) {
  const int J = f.J;
  const std::vector<double>& lo = s.lo;
  const std::vector<double>& hi = s.hi;
  for (int c = 0; c < J; ++c)
    if (lo[Z(c)] > hi[Z(c)]) return Separation::kNone;  // an outcome without rows
  if (location ? s.smallest == s.largest : !s.nonzero) return Separation::kNone;
  if (f.ordering == OutcomeOrdering::kOrdered) return RankedGroups(lo, hi, location);
  if (f.ordering == OutcomeOrdering::kCounts) {
    // The positive counts at one value, the zeros on one side of it (0 itself without a
    // location term): the zeros' mean can fall to 0 while the positives' stays.
    const double v = lo[1];
    if (hi[1] != v || (!location && v != 0.0)) return Separation::kNone;
    return lo[0] >= v || hi[0] <= v ? Separation::kQuasiComplete : Separation::kNone;
  }
  Separation found = Separation::kNone;
  for (int c = 0; c < J; ++c) {
    // The other outcomes together, then outcome c.
    std::vector<double> two_lo{HUGE_VAL, lo[Z(c)]}, two_hi{-HUGE_VAL, hi[Z(c)]};
    for (int m = 0; m < J; ++m) {
      if (m == c) continue;
      two_lo[0] = std::min(two_lo[0], lo[Z(m)]);
      two_hi[0] = std::max(two_hi[0], hi[Z(m)]);
    }
    found = std::max(found, RankedGroups(two_lo, two_hi, location));
  }
  return found;
}

// Whether regressor k separates two outcomes (binary, or zero and positive counts) within every
// group, each group with its own border (its effect), in one direction over all of them; a
// group that has one outcome only sets no border. Complete when every border is crossed
// strictly; none when the regressor varies in no group on the side it would move (it then moves
// with the effects alone).
Separation GroupSeparationBy(const ChoiceFitCheck& f, int k) {
  struct Range {
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
  };
  std::vector<Range> range;
  for (int o = 0; o < f.N; ++o) {
    if (!Used(f, o)) continue;
    const int g = f.group[Z(o)];
    if (g < 0) continue;
    if (Z(g) >= range.size()) range.resize(Z(g) + 1);
    const int c = f.outcome[Z(o)] > 0 ? 1 : 0;
    const double v = Value(f, o, k);
    range[Z(g)].lo[c] = std::min(range[Z(g)].lo[c], v);
    range[Z(g)].hi[c] = std::max(range[Z(g)].hi[c], v);
  }
  const bool counts = f.ordering == OutcomeOrdering::kCounts;
  bool up = true, down = true, up_all = true, down_all = true, up_any = false, down_any = false;
  for (const Range& r : range) {
    if (r.lo[0] > r.hi[0] || r.lo[1] > r.hi[1]) continue;  // one outcome only
    // Counts: the positives at one value, the zeros on one side of it.
    if (counts && r.lo[1] != r.hi[1]) return Separation::kNone;
    const bool u = r.hi[0] <= r.lo[1], us = r.hi[0] < r.lo[1];
    const bool d = r.lo[0] >= r.hi[1], ds = r.lo[0] > r.hi[1];
    up = up && u;
    down = down && d;
    up_all = up_all && us;
    down_all = down_all && ds;
    // A group whose values vary gains by the slope (binary: ties at its border allowed).
    const bool varies = std::min(r.lo[0], r.lo[1]) < std::max(r.hi[0], r.hi[1]);
    up_any = up_any || (counts ? r.lo[0] < r.lo[1] : varies);
    down_any = down_any || (counts ? r.hi[0] > r.hi[1] : varies);
  }
  if ((up && up_all && up_any && !counts) || (down && down_all && down_any && !counts))
    return Separation::kComplete;
  return (up && up_any) || (down && down_any) ? Separation::kQuasiComplete : Separation::kNone;
}

// The parameter of regressor k in block j, 0 when the model has no such parameter.
int Parameter(const ChoiceFitCheck& f, int j, int k) {
  const int p = f.first + j * f.K + k;
  return p <= f.n ? p : 0;
}

// True when a coefficient of regressor k has a standard error above the limit for its scale.
bool StandardErrorDiverges(const ChoiceFitCheck& f, int k, double sd) {
  if (!(sd > 0.0)) return false;
  for (int j = 0; j < f.blocks; ++j) {
    const int p = Parameter(f, j, k);
    if (p == 0) continue;
    const double variance = f.V != nullptr ? f.V[Z((p - 1) * f.n + p)] : f.variances[Z(p)];
    if (variance > 0.0 && std::sqrt(variance) * sd > kStandardErrorLimit) return true;
  }
  return false;
}

std::string NameOf(int variable) {
  EngineName name;
  GetVariableName(variable, name);
  return name.str();
}

// The count of observations predicted with certainty, for the line under a warning.
std::string Certain(const ChoiceFitCheck& f) {
  if (f.certain < 1) return "";
  return "; " + std::to_string(f.certain) +
         (f.certain == 1 ? " observation has" : " observations have") +
         " a fitted probability of 1";
}

void Report(int code, const std::string& detail) {
  int err = 0;
  ReportRegisteredError(code, err);
  if (WarningMuteSwitch != 1) ReportErrorDetail(detail);
}

}  // namespace

bool WarnOfSeparation(const ChoiceFitCheck& fit) {
  return WarnOfSeparation(std::span<const ChoiceFitCheck>(&fit, 1));
}

bool WarnOfSeparation(std::span<const ChoiceFitCheck> equations) {
  std::vector<const ChoiceFitCheck*> checked;
  std::vector<std::vector<Spread>> spreads;
  for (const ChoiceFitCheck& f : equations) {
    if (f.N < 1 || f.K < 1 || f.J < 2 || Z(f.K) >= f.regressor.size() ||
        f.outcome.size() < Z(f.N) || (!f.w.empty() && f.w.size() < Z(f.N)))
      continue;
    checked.push_back(&f);
    spreads.push_back(SpreadsOf(f));
  }
  if (checked.empty()) return false;
  const ChoiceFitCheck& first = *checked.front();
  // Each variable named once, though it separates in several equations.
  std::vector<int> named;
  const auto add = [&](std::string& list, const ChoiceFitCheck& f, int k, const char* kind) {
    const int v = f.regressor[Z(k)];
    if (std::find(named.begin(), named.end(), v) != named.end()) return;
    named.push_back(v);
    list += (list.empty() ? "" : ", ") + NameOf(v) + kind;
  };

  // Regressors that separate the outcomes by themselves.
  std::string separated;
  for (std::size_t e = 0; e < checked.size(); ++e) {
    const ChoiceFitCheck& f = *checked[e];
    const bool location = HasLocation(f);
    for (int k = 1; k <= f.K && f.data_check; ++k) {
      if (f.regressor[Z(k)] == kOneVariable) continue;
      const Separation s = !f.group.empty() && f.J == 2 && f.group.size() >= Z(f.N)
                               ? GroupSeparationBy(f, k)
                               : SeparationBy(f, spreads[e][Z(k)], location);
      if (s == Separation::kNone) continue;
      add(separated, f, k, s == Separation::kComplete ? " (complete)" : " (quasi-complete)");
    }
  }
  if (!separated.empty()) {
    Report(kSeparatedWarning, "Separating variables: " + separated + Certain(first));
    return true;
  }

  // Every outcome predicted with certainty: a separation by a combination of the regressors
  // (or by them and the group effects).
  if (first.log_likelihood > kCertainFitLogLikelihood) {
    char value[32];
    std::snprintf(value, sizeof value, "%.4g", first.log_likelihood);
    Report(kSeparatedWarning,
           std::string("Every observed outcome has a fitted probability of 1: log likelihood ") +
               value);
    return true;
  }

  // Coefficients whose standard errors are out of all proportion to their scale, at estimates
  // the optimiser converged to.
  std::string diverging;
  for (std::size_t e = 0; e < checked.size(); ++e) {
    const ChoiceFitCheck& f = *checked[e];
    const bool variances = f.V != nullptr || f.variances.size() > Z(f.n);
    for (int k = 1; k <= f.K && f.converged && variances; ++k) {
      if (f.regressor[Z(k)] == kOneVariable || !StandardErrorDiverges(f, k, spreads[e][Z(k)].sd))
        continue;
      add(diverging, f, k, "");
    }
  }
  if (diverging.empty()) return false;
  Report(kDivergingWarning,
         "Variables concerned: " + diverging + " (the outcomes may be separated)" + Certain(first));
  return true;
}

SampleOutcomes ReadSampleOutcomes(int y, const std::vector<int>& regressors,
                                  OutcomeOrdering ordering, int J, int selected_by) {
  SampleOutcomes s;
  s.regressor.push_back(0);
  for (int v : regressors) s.regressor.push_back(v);
  const std::size_t K = regressors.size();
  std::vector<int> list{y};
  list.insert(list.end(), regressors.begin(), regressors.end());
  list.push_back(selected_by > 0 ? selected_by : kOneVariable);
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* v) {
    for (std::size_t i = 0; i <= K; ++i)
      if (IsMissingValue(v[i])) return true;
    if (!(v[K + 1] > 0.5)) return true;
    int cell = 0;
    if (ordering == OutcomeOrdering::kCounts)
      cell = v[0] > 0.0 ? 1 : 0;
    else if (J <= 2)
      cell = v[0] > 0.5 ? 1 : 0;
    else
      cell = std::clamp(static_cast<int>(std::round(v[0])), 0, J - 1);
    s.outcome.push_back(cell);
    for (std::size_t i = 1; i <= K; ++i) s.x.push_back(v[i]);
    ++s.N;
    return true;
  });
  return s;
}

ChoiceFitCheck SampleFitCheck(const SampleOutcomes& s, int J, OutcomeOrdering ordering, int n,
                              int first, const double* V, bool converged) {
  ChoiceFitCheck f;
  f.N = s.N;
  f.K = static_cast<int>(s.regressor.size()) - 1;
  f.stride = f.K;
  f.x = s.x.data();
  f.outcome = s.outcome;
  f.J = ordering == OutcomeOrdering::kCounts ? 2 : J;
  f.ordering = ordering;
  f.regressor = s.regressor;
  f.n = n;
  f.first = first;
  f.V = V;
  f.converged = converged;
  return f;
}

bool WarnOfExactFit(std::span<const double> sigma, std::span<const std::string> name,
                    double scale) {
  if (!(scale > 0.0)) return false;
  std::string exact;
  for (std::size_t j = 0; j < sigma.size() && j < name.size(); ++j) {
    if (std::fabs(sigma[j]) > kExactFitScale * scale) continue;
    char value[32];
    std::snprintf(value, sizeof value, "%.3g", sigma[j]);
    exact += (exact.empty() ? "" : ", ") + name[j] + " = " + value;
  }
  if (exact.empty()) return false;
  Report(kSeparatedWarning, "Outcomes fitted exactly, likelihood unbounded: " + exact);
  return true;
}

bool WarnOfUnchosenAlternatives(std::span<const double> chosen, std::span<const std::string> name) {
  std::string never;
  for (std::size_t a = 1; a < chosen.size() && a < name.size(); ++a)
    if (!(chosen[a] > 0.0)) never += (never.empty() ? "" : ", ") + name[a];
  if (never.empty()) return false;
  Report(kUnchosenWarning, "Never chosen: " + never);
  return true;
}

}  // namespace tbk
