// The panel group functions (see group_functions.h). One walk over the current sample
// gathers the rows and the values the request needs; the groups are then formed from them
// (consecutive blocks of a size, runs of a stratum code, or equal keys found in an ordered
// map), every group's statistic is computed into a buffer, and only then are the cells
// stored, so a grouping that is refused leaves the data as they were.
#include "fsrc/transform/group_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/transform/variable_classes.h"

namespace tbk {
namespace {

constexpr int kGroupFunctionError = 512;
constexpr int kPanelCheckError = 571;
constexpr double kKeyTolerance = 1e-6;
constexpr double kProductLogLimit = 300.0;
constexpr double kProductFloor = 1e-100;
constexpr double kExtremeStart = 1e10;

// Keyword and label by code.
constexpr std::array<std::string_view, kGroupFunctionCodes> kKeywords = {
    "MEAN", "DEVS", "LAGS", "DIFF", "SIZE", "NMBR", "INDX", "SUMS", "IDNO", "TIME",
    "OBS1", "PROD", "OBS2", "OBS3", "OBS4", "OBS5", "OBS6", "OBS7", "OBS8", "OBS9",
    "LAST", "CHG1", "CHG2", "CHG3", "CHG4", "CHG5", "CHG6", "CHG7", "CHG8", "CHG9",
    "CHG0", "TMAX", "XMAX", "TMIN", "XMIN", "ROBS", "PRED", "RESL"};
constexpr std::array<std::string_view, kGroupFunctionCodes> kLabels = {
    "Group means ", "Mean devns. ", "Lagged vlu. ", "First diff. ", "Group sizes ", "Group number",
    "Group indexs", "Group sums  ", "Group number", "Group period", "GroupObs t=1", "Group prodct",
    "GroupObs t=2", "GroupObs t=3", "GroupObs t=4", "GroupObs t=5", "GroupObs t=6", "GroupObs t=7",
    "GroupObs t=8", "GroupObs t=9", "GroupObsLast", "GroupChg t=1", "GroupChg t=2", "GroupChg t=3",
    "GroupChg t=4", "GroupChg t=5", "GroupChg t=6", "GroupChg t=7", "GroupChg t=8", "GroupChg t=9",
    "GroupChg lst", "GroupObs Max", "GroupValueMx", "GroupObs Min", "GroupValueMn", "MVOskarProbs",
    "GroupLSPredn", "GroupLSResid"};
static_assert(kKeywords[kGroupResidual] == "RESL" && kKeywords[kGroupChangeFromLast] == "CHG0");

bool Refuse(std::string_view text, int& status) {
  int err = 0;
  ReportErrorText(kGroupFunctionError, text, err);
  status = 1;
  return false;
}

// What the walk over the sample gathered: observation i (0-based) stands on rows[i].
struct SampleValues {
  std::vector<int> rows;
  std::vector<double> x, z, grouping;
  std::vector<double> w;  // K values per observation (PRED, RESL)
  int K = 0;
  int size() const { return static_cast<int>(rows.size()); }
};

SampleValues GatherSample(const GroupFunctionRequest& q) {
  SampleValues d;
  const NamelistTableRecord& lists = NamelistTable;
  if (q.regressors > 0) d.K = lists.size[At(q.regressors)];
  const double* X = CurrentObservation.base();
  WalkSample(CurrentSampleLength(), [&](int) {
    d.rows.push_back(DataAreaShape.CurrentRow);
    d.x.push_back(q.source > 0 ? X[q.source] : MissingValueCode);
    d.z.push_back(q.second > 0 ? X[q.second] : 1.0);
    d.grouping.push_back(q.group_variable > 0 ? X[q.group_variable] : q.fixed_value);
    for (int j = 1; j <= d.K; ++j) d.w.push_back(X[lists.member[At(q.regressors)][At(j)]]);
  });
  return d;
}

// A group size from 1 to 200,000 and below the sample size.
bool SizeIsSensible(double size, int n) {
  return size >= 1.0 && size < n && size <= kGroupSizeLimit;
}

// The groups of modes 0 and 1 as start[g], the first observation of group g (0-based), and
// start[groups], the sample size.
bool GroupsBySizes(const SampleValues& d, std::vector<int>& start, int& status) {
  const int n = d.size();
  for (int i = 0; i < n;) {
    const double size = std::trunc(d.grouping[Z(i)] + 0.1);
    if (!SizeIsSensible(size, n))
      return Refuse("Nonsense value for group size. Cannot continue", status);
    start.push_back(i);
    i += std::min(static_cast<int>(size), n - i);
  }
  start.push_back(n);
  return true;
}

bool GroupsByStrata(const SampleValues& d, std::vector<int>& start, int& status) {
  const int n = d.size();
  for (double s : d.grouping)
    if (IsMissingValue(s))
      return Refuse("STR/SET variable has missing values. Cannot continue.", status);
  double previous = 0.0;
  for (int i = 0; i < n; ++i) {
    const double code = std::trunc(100.0 * d.grouping[Z(i)] + 0.3);
    if (i == 0 || code != previous) start.push_back(i);
    previous = code;
  }
  start.push_back(n);
  for (std::size_t g = 0; g + 1 < start.size(); ++g)
    if (start[g + 1] - start[g] > kGroupSizeLimit)
      return Refuse("Stratum > 200,000 obs. Table has overflowed.", status);
  for (std::size_t g = 0; g + 1 < start.size(); ++g)
    if (!SizeIsSensible(start[g + 1] - start[g], n))
      return Refuse("Nonsense value for group size. Cannot continue", status);
  return true;
}

// Equal keys (within 1e-6) form a group wherever they stand; of several stored keys within
// the window of a value, the one stored first wins. group[i] is observation i's group.
bool GroupsByKeys(const SampleValues& d, std::vector<int>& group, int& groups, int& status) {
  std::map<double, int> keys;
  groups = 0;
  group.reserve(d.rows.size());
  for (double v : d.grouping) {
    if (IsMissingValue(v))
      return Refuse("KEY variable has missing values. Cannot continue.", status);
    int found = -1;
    for (auto it = keys.lower_bound(v - kKeyTolerance);
         it != keys.end() && it->first <= v + kKeyTolerance; ++it)
      if (std::fabs(it->first - v) <= kKeyTolerance && (found < 0 || it->second < found))
        found = it->second;
    if (found < 0) {
      if (groups >= kGroupKeyLimit)
        return Refuse("More than 75000 key values. Table has overflowed.", status);
      found = groups++;
      keys.emplace(v, found);
    }
    group.push_back(found);
  }
  return true;
}

// b := (W'W)^-1 W'y over the group's observations with y and every w present; false when
// there are fewer such observations than regressors or the moments cannot be inverted.
bool FitGroup(const SampleValues& d, int a, int T, std::vector<double>& b) {
  const int K = d.K;
  std::vector<double> A(At(K * (K + 1) / 2 + 1), 0.0), c(At(K + 1), 0.0), w(At(K + 1), 0.0);
  int used = 0;
  for (int i = a; i < a + T; ++i) {
    bool present = IsNotMissingValue(d.x[Z(i)]);
    for (int j = 1; j <= K && present; ++j) {
      w[At(j)] = d.w[Z(i * K + j - 1)];
      present = IsNotMissingValue(w[At(j)]);
    }
    if (!present) continue;
    ++used;
    AccumulateCrossProducts(A.data(), w.data(), nullptr, K, 1.0, 0);
    for (int j = 1; j <= K; ++j) c[At(j)] += w[At(j)] * d.x[Z(i)];
  }
  if (K < 1 || used < K) return false;
  std::vector<double> work(At(K + 1));
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 0, 0, status);
  if (status != 0) return false;
  b.assign(At(K + 1), 0.0);
  for (int r = 1; r <= K; ++r)
    for (int j = 1; j <= K; ++j) b[At(r)] += A[At(PackedIndex(r, j))] * c[At(j)];
  return true;
}

// The statistics of one group that the codes read.
struct GroupSummary {
  int n = 0;       // present values
  double S = 0.0;  // sum of x z over them
  double P = 1.0;  // product of the present values, missing after an overflow
  double largest = -kExtremeStart, smallest = kExtremeStart;
  int at_largest = 0, at_smallest = 0;
  double exp_sum = 0.0, exp_shift = 0.0;
};

// Computes one group of T observations from a, group number g (from 1), into out.
void ComputeGroup(const GroupFunctionRequest& q, const SampleValues& d, int a, int T, int g,
                  std::vector<double>& out) {
  const double mv = MissingValueCode;
  const int code = q.code;
  auto x = [&](int k) { return d.x[Z(a + k - 1)]; };  // k = 1 .. T
  auto z = [&](int k) { return d.z[Z(a + k - 1)]; };
  auto present = [&](int k) { return IsNotMissingValue(x(k)) && IsNotMissingValue(z(k)); };
  GroupSummary s;
  bool overflow = false;
  for (int k = 1; k <= T; ++k) {
    const double v = x(k);
    if (present(k)) {
      ++s.n;
      s.S += v * z(k);
      if (!overflow) {
        if (std::log(std::max(std::fabs(s.P), kProductFloor)) +
                std::log(std::max(std::fabs(v), kProductFloor)) >
            kProductLogLimit)
          overflow = true;
        else
          s.P *= v;
      }
    }
    // Missing values take part in the extremes with the missing-value code.
    if (v > s.largest) {
      s.largest = v;
      s.at_largest = k;
    }
    if (v < s.smallest) {
      s.smallest = v;
      s.at_smallest = k;
    }
  }
  if (overflow) s.P = mv;
  const double m = s.n > 0 ? s.S / s.n : mv;
  std::vector<double> b;
  const bool fitted = (code == kGroupPrediction || code == kGroupResidual) && FitGroup(d, a, T, b);
  if (code == kGroupLogitProbability) {
    // exp(x) / sum exp(x), missing values entering as exp of the code; the largest value is
    // taken out of every exponent so that no exponential overflows.
    s.exp_shift = s.largest;
    for (int k = 1; k <= T; ++k) s.exp_sum += std::exp(x(k) - s.exp_shift);
  }
  auto at = [&](int j) { return j <= T && IsNotMissingValue(x(j)) ? x(j) : mv; };
  for (int k = 1; k <= T; ++k) {
    double r = mv;
    const bool own = present(k);
    switch (code) {
      case kGroupSizes:
        r = T;
        break;
      case kGroupNumbers:
      case kGroupIdNumbers:
        r = g;
        break;
      case kGroupIndexes:
      case kGroupPeriods:
        r = k;
        break;
      case kGroupLags:
        r = k > 1 ? at(k - 1) : mv;
        break;
      case kGroupPrediction:
      case kGroupResidual: {
        if (!fitted) break;
        double fit = 0.0;
        bool usable = true;
        for (int j = 1; j <= d.K && usable; ++j) {
          const double wj = d.w[Z((a + k - 1) * d.K + j - 1)];
          usable = IsNotMissingValue(wj);
          fit += b[At(j)] * wj;
        }
        if (!usable) break;
        if (code == kGroupPrediction)
          r = fit;
        else if (IsNotMissingValue(x(k)))
          r = x(k) - fit;
        break;
      }
      default: {
        if (!own) break;
        if (code == kGroupMeans) {
          r = m;
        } else if (code == kGroupDeviations) {
          r = s.n > 0 ? x(k) - z(k) * m : mv;
        } else if (code == kGroupDifferences) {
          r = k > 1 && IsNotMissingValue(x(k - 1)) ? x(k) - x(k - 1) : mv;
        } else if (code == kGroupSums) {
          r = s.S;
        } else if (code == kGroupFirstValue) {
          r = at(1);
        } else if (code == kGroupProduct) {
          r = s.P;
        } else if (code >= kGroupValueAt2 && code <= kGroupValueAt2 + 7) {
          r = at(code - 10);
        } else if (code == kGroupLastValue) {
          r = at(T);
        } else if (code >= kGroupChangeFrom1 && code <= kGroupChangeFromLast) {
          const double base = at(code == kGroupChangeFromLast ? T : code - 20);
          r = IsNotMissingValue(base) ? x(k) - base : mv;
        } else if (code == kGroupPeriodOfMax) {
          r = s.at_largest;
        } else if (code == kGroupMaximum) {
          r = s.largest;
        } else if (code == kGroupPeriodOfMin) {
          r = s.at_smallest;
        } else if (code == kGroupMinimum) {
          r = s.smallest;
        } else if (code == kGroupLogitProbability) {
          r = std::exp(x(k) - s.exp_shift) / s.exp_sum;
        }
      }
    }
    out[Z(a + k - 1)] = r;
  }
}

// KEY=: every observation gets the mean of x z over the present values of its key group.
void ComputeKeyMeans(const SampleValues& d, const std::vector<int>& group, int groups,
                     std::vector<double>& out) {
  std::vector<double> S(Z(groups), 0.0);
  std::vector<int> n(Z(groups), 0);
  const int N = d.size();
  for (int i = 0; i < N; ++i) {
    const double x = d.x[Z(i)], z = d.z[Z(i)];
    if (IsMissingValue(x) || IsMissingValue(z)) continue;
    S[Z(group[Z(i)])] += x * z;
    ++n[Z(group[Z(i)])];
  }
  for (int i = 0; i < N; ++i) {
    const std::size_t g = Z(group[Z(i)]);
    out[Z(i)] = n[g] > 0 ? S[g] / n[g] : MissingValueCode;
  }
}

}  // namespace

int GroupFunctionCodeOf(std::string_view keyword) {
  for (int code = 1; code < kGroupFunctionCodes; ++code)
    if (keyword.substr(0, 4) == kKeywords[Z(code)]) return code;
  return kGroupMeans;
}

std::string_view GroupFunctionLabel(int code) {
  return code >= 0 && code < kGroupFunctionCodes ? kLabels[Z(code)] : std::string_view();
}

void ComputeGroupVariables(const GroupFunctionRequest& q, int& status) {
  status = 0;
  const SampleValues d = GatherSample(q);
  const int N = d.size();
  std::vector<double> out(Z(N), MissingValueCode);
  int groups = 0;
  if (q.mode == kGroupingByKeys) {
    std::vector<int> group;
    if (!GroupsByKeys(d, group, groups, status)) return;
    ComputeKeyMeans(d, group, groups, out);
  } else {
    std::vector<int> start;
    const bool formed = q.mode == kGroupingByStrata ? GroupsByStrata(d, start, status)
                                                    : GroupsBySizes(d, start, status);
    if (!formed) return;
    groups = static_cast<int>(start.size()) - 1;
    for (int g = 1; g <= groups; ++g)
      ComputeGroup(q, d, start[Z(g - 1)], start[Z(g)] - start[Z(g - 1)], g, out);
  }
  for (int i = 0; i < N; ++i) StoreDataCell(d.rows[Z(i)], q.target - 1, out[Z(i)]);

  BootstrapAccumulator.groups = groups;
  BootstrapAccumulator.periods = -q.target;
  if (q.code == kGroupSizes && q.mark == 0 && q.mode != kGroupingByKeys &&
      CurrentCommandNumber != kVerbSetChoice) {
    PanelSetup.group_count = groups;
    // The group-size specification: a fixed size, or minus the variable that holds the
    // sizes (the variable given with PDS=, or for strata the target just filled).
    if (q.mode == kGroupingBySizes && q.group_variable == 0)
      PanelSetup.period_word = static_cast<int>(std::trunc(q.fixed_value + 0.1));
    else
      PanelSetup.period_word = q.mode == kGroupingBySizes ? -q.group_variable : -q.target;
  }
}

void SplitNameList(std::string_view text, std::vector<EngineName>& names, int& count) {
  count = 0;
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string name = WithoutBlanks(text.substr(from, comma - from));
    if (!name.empty()) {
      names.emplace_back(name);
      ++count;
    }
    from = comma + 1;
  }
}

void CheckPanelGroupSizes(int& groups, int& group_size, int& err) {
  err = 0;
  const int n = CurrentSampleLength();
  const int p = PanelSetup.period_word;
  groups = n;
  group_size = 1;
  if (p == 0) return;
  if (p > 0) {
    if (n % p != 0) {
      ReportErrorText(kPanelCheckError, "Sample is not a multiple of fixed group size in panel",
                      err);
      return;
    }
    groups = n / p;
    group_size = p;
    return;
  }
  const int v = -p;
  int left = 0;  // observations still to come in the current group
  groups = 0;
  group_size = 0;
  bool nonpositive = false;
  WalkSample(n, [&](int) {
    if (left > 0) {
      --left;
      return true;
    }
    const double size = v <= DataAreaShape.VariableCount + 1 ? CurrentObservation[At(v)] : 0.0;
    if (!(size >= 0.9) || size > 2e9) {
      nonpositive = true;
      return false;
    }
    const int T = static_cast<int>(std::trunc(size + 0.1));
    ++groups;
    group_size = std::max(group_size, T);
    left = T - 1;
    return true;
  });
  if (nonpositive)
    ReportErrorText(kPanelCheckError, "Counter variable for panel takes a nonpositive value", err);
  else if (left > 0)
    ReportErrorText(kPanelCheckError, "Sample does not end with an even count for a group.", err);
}

}  // namespace tbk
