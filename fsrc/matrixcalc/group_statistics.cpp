// The MATRIX group statistics functions GRPS, GXBR, GSDV, GMAX, GMIN, GSIZ, GSUM and GMMW
// (see group_statistics.h): the groups are the distinct values of an indicator variable over
// the current sample, in order of first appearance, two values within 0.001 of each other
// being one group.
#include "fsrc/matrixcalc/group_statistics.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/matrixcalc/matrix_functions.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/matrixcalc/matrix_support.h"

namespace tbk {

namespace {

constexpr int kGrps = FunctionCode("GRPS");
constexpr int kGxbr = FunctionCode("GXBR");
constexpr int kGsdv = FunctionCode("GSDV");
constexpr int kGmax = FunctionCode("GMAX");
constexpr int kGmin = FunctionCode("GMIN");
constexpr int kGsiz = FunctionCode("GSIZ");
constexpr int kGsum = FunctionCode("GSUM");
constexpr int kGmmw = FunctionCode("GMMW");

constexpr int kBadList = 508;
constexpr int kNoComma = 509;
constexpr int kUnknownNamelist = 510;
constexpr int kTooManyGroups = 517;
// The comparison is strict: a value exactly this far from a group's first value does not join it.
constexpr double kSameGroup = 0.001;
constexpr std::size_t kCommaReach = 9;
// A cell that receives no value keeps these starts, and GMAX and GMIN return them as they are.
constexpr double kMaximumStart = -1e10;
constexpr double kMinimumStart = 1e10;

// Reports the error with its own text and returns the code that tells the caller not to report it
// again.
int Fail(int code, std::string_view text) {
  ReportErrorText(code, text);
  return matrixcalc::kAlreadyReported;
}

// The group of an indicator value: the earliest group whose first value lies within 0.001.
class GroupTable {
 public:
  // Groups are numbered from 1 and an unmatched value opens a new one. With first values 1.0
  // (group 1) and 1.0015 (group 2), 1.0008 goes to group 1, the earlier, although group 2 is
  // nearer. Since later groups have higher numbers, looking a value up again gives the same group,
  // which the second walk of EvaluatePanelMatrixFunction relies on.
  int Find(double v) {
    int best = 0;
    for (auto it = first_.lower_bound(v - kSameGroup);
         it != first_.end() && it->first < v + kSameGroup; ++it)
      if (std::fabs(it->first - v) < kSameGroup && (best == 0 || it->second < best))
        best = it->second;
    if (best != 0) return best;
    const int g = static_cast<int>(first_.size()) + 1;
    first_.emplace(v, g);
    return g;
  }
  int count() const { return static_cast<int>(first_.size()); }

 private:
  std::multimap<double, int> first_;
};

// The running figures of one variable in one group. The first walk fills all but squares, which
// needs the finished sum and count.
struct Cell {
  double count = 0.0;
  double sum = 0.0;
  double squares = 0.0;
  double maximum = kMaximumStart;
  double minimum = kMinimumStart;
};

}  // namespace

bool IsGroupStatisticsFunction(int code) {
  return code == kGrps || code == kGxbr || code == kGsdv || code == kGmax || code == kGmin ||
         code == kGsiz || code == kGsum || code == kGmmw;
}

// Parses the argument list into variables, an optional weight and the indicator, gathers a Cell
// per group and variable in one or two walks, and writes the result by rows. It returns 0,
// kAlreadyReported after a reported error, or a code for the caller.
int EvaluatePanelMatrixFunction(MatrixStatement& st, std::string_view term, int code) {
  const std::string_view args = matrixcalc::FunctionArguments(term);
  std::vector<int> list;
  {
    // The changed namelist count applies to the parse alone; the inner block ends its scope, on
    // the error return as well.
    RestoreOnExit<int> namelists(NamelistTable.count, MatrixNamelistCount(st.context));
    const std::string terminated = std::string(args) + "$";
    DynamicTable<int> entries(kVariableListLimit + 1, 0);
    int count = 0;
    int err = 0;
    ParseVariableList(terminated, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count,
                      entries, err);
    if (err != 0) return matrixcalc::kAlreadyReported;
    for (int k = 1; k <= count; ++k) list.push_back(entries[At(k)]);
  }
  const int n = static_cast<int>(list.size());
  // GRPS takes one variable and the indicator, GSIZ the indicator alone, and the others at least
  // one variable before the indicator, which comes last.
  if ((code == kGrps && n != 2) || (code == kGsiz && n != 1) || n < 1 || (code != kGsiz && n < 2))
    return Fail(kBadList, "Matrix panel function, list of vars is not right.");
  const int indicator = list.back();
  std::vector<int> vars(list.begin(), list.end() - 1);
  int weight = 1;
  if (code == kGsum || code == kGmmw) {
    const std::size_t comma = args.find(',');
    if (comma == std::string_view::npos || comma > kCommaReach)
      return Fail(kNoComma, "GSUM/GMMW( spec ) must begin with a namelist then comma ...");
    const std::string name(args.substr(0, comma));
    const int nl = name.size() <= static_cast<std::size_t>(EngineName::kLength)
                       ? FindMatrixNamelist(st.context, EngineName(name))
                       : 0;
    if (nl == 0) return Fail(kUnknownNamelist, "Did not recognize namelist in GSUM/GMMW function.");
    const int members = NamelistTable.size[At(nl)];
    // One variable more than the namelist has members means a weight stands before the indicator.
    // For a namelist of two, the list x1, x2, w, i leaves three in vars, and w is taken off.
    // Otherwise weight stays 1, which means unweighted.
    if (static_cast<int>(vars.size()) == members + 1) {
      weight = vars.back();
      vars.pop_back();
    }
  }
  const int K = code == kGsiz ? 1 : static_cast<int>(vars.size());
  GroupTable groups;
  std::vector<Cell> cells;
  std::vector<double> sizes;
  bool too_many = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double id = CurrentObservation[At(indicator)];
    if (IsMissingValue(id)) return true;
    const int g = groups.Find(id);
    // Checked in long long before the tables grow, so neither the product nor the storage can run
    // away with an indicator of many distinct values.
    if (static_cast<long long>(g) * K > MatrixResultLimit) {
      too_many = true;
      return false;
    }
    if (static_cast<int>(sizes.size()) < g) {
      sizes.resize(static_cast<std::size_t>(g), 0.0);
      cells.resize(static_cast<std::size_t>(g) * static_cast<std::size_t>(K));
    }
    // Counts every observation with a valid indicator, even if its other variables are missing,
    // whereas Cell::count is kept per variable.
    sizes[static_cast<std::size_t>(g - 1)] += 1.0;
    if (code == kGsiz) return true;
    const double w = CurrentObservation[At(weight)];
    if (IsMissingValue(w)) return true;
    for (int k = 0; k < K; ++k) {
      const double x = CurrentObservation[At(vars[static_cast<std::size_t>(k)])];
      if (IsMissingValue(x)) continue;
      // Cells lie by group, then variable: with K = 3, group 2 and k = 1 the index is 4.
      Cell& c = cells[static_cast<std::size_t>((g - 1) * K + k)];
      c.count += 1.0;
      // The weight enters the sum alone; count, maximum and minimum use the plain value.
      c.sum += weight == 1 ? x : x * w;
      c.maximum = std::max(c.maximum, x);
      c.minimum = std::min(c.minimum, x);
    }
    return true;
  });
  if (too_many) return Fail(kTooManyGroups, "Group statistics matrix too large. Too many groups.");
  const int G = groups.count();
  // Squares are taken about the group mean, so this walk must follow the complete first one.
  // Values 1, 3, 5 have mean 3 and squares 8, and GSDV then gives sqrt(8 / 2) = 2.
  if (code != kGsiz && code != kGmmw) {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      const double id = CurrentObservation[At(indicator)];
      if (IsMissingValue(id)) return;
      const int g = groups.Find(id);
      for (int k = 0; k < K; ++k) {
        const double x = CurrentObservation[At(vars[static_cast<std::size_t>(k)])];
        if (IsMissingValue(x)) continue;
        Cell& c = cells[static_cast<std::size_t>((g - 1) * K + k)];
        const double d = x - c.sum / std::max(c.count, 1.0);
        c.squares += d * d;
      }
    });
  }
  // The result buffer is filled from index 1, hence the + 1 in the subscripts below.
  double* R = st.result();
  MatrixStatementContextRecord& s = st.context;
  auto cell = [&](int g, int k) -> const Cell& {
    return cells[static_cast<std::size_t>(g * K + k)];
  };
  if (code == kGsiz) {
    for (int g = 0; g < G; ++g) R[g + 1] = sizes[static_cast<std::size_t>(g)];
    s.ResultRows = G;
    s.ResultColumns = 1;
    return 0;
  }
  if (code == kGmmw) {
    // The walk limited groups times K, not K times K, so the size of this result needs its own
    // test.
    if (static_cast<long long>(K) * K > MatrixResultLimit) return 193;
    for (int a = 0; a < K; ++a)
      for (int b = 0; b < K; ++b) {
        double sum = 0.0;
        // Sums the products of group sums over the groups. Group sums (1, 2) and (3, 4) give 10
        // and 20 on the diagonal and 14 off it.
        for (int g = 0; g < G; ++g) sum += cell(g, a).sum * cell(g, b).sum;
        R[a * K + b + 1] = sum;
      }
    s.ResultRows = s.ResultColumns = K;
    return 0;
  }
  if (code == kGrps) {
    // The walk allowed for one column per group, but this table has five.
    if (static_cast<long long>(G) * 5 > MatrixResultLimit)
      return Fail(kTooManyGroups, "Group statistics matrix too large. Too many groups.");
    for (int g = 0; g < G; ++g) {
      const Cell& c = cell(g, 0);
      double* row = R + g * 5 + 1;
      // A group whose variable is missing throughout gets a row of zeros in place of the starting
      // maximum and minimum.
      if (c.count == 0.0) {
        std::fill(row, row + 5, 0.0);
        continue;
      }
      row[0] = c.count;
      row[1] = c.sum / c.count;
      row[2] = std::sqrt(c.squares / std::max(c.count - 1.0, 1.0));
      row[3] = c.minimum;
      row[4] = c.maximum;
    }
    s.ResultRows = G;
    s.ResultColumns = 5;
    return 0;
  }
  for (int g = 0; g < G; ++g)
    for (int k = 0; k < K; ++k) {
      const Cell& c = cell(g, k);
      double v = 0.0;
      // With one value the sum is already the mean, and with none it is 0, so no division by zero
      // arises.
      if (code == kGxbr) v = c.count > 1.0 ? c.sum / c.count : c.sum;
      if (code == kGsdv) v = c.count > 1.0 ? std::sqrt(c.squares / (c.count - 1.0)) : 0.0;
      if (code == kGmax) v = c.maximum;
      if (code == kGmin) v = c.minimum;
      if (code == kGsum) v = c.sum;
      R[g * K + k + 1] = v;
    }
  s.ResultRows = G;
  s.ResultColumns = K;
  return 0;
}

}  // namespace tbk
