// The code-9 criterion's sums over blocks of rows (see user_function_blocks.h).
//
// Within a block the rows are taken kUserFunctionBlockRows at a time: the function at b and,
// where derivatives are wanted, at b +- h for every parameter (the steps and the quotient of
// UserFunctionDerivatives), each over all the rows at once, the moved evaluations working out
// again only the steps that depend on the parameter moved; then the rows' terms are added in
// row order, with the same expressions as the walk, into the block's sums.
#include "fsrc/userfunc/user_function_blocks.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "fsrc/core/observation_loop.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

UserFunctionBlockSettingsRecord UserFunctionBlockSettings;

namespace {

constexpr int kNotComputable = 137;
constexpr double kValueLimit = 1e40;
constexpr int kRows = kUserFunctionBlockRows;

// A row's state after its values: computed, its function failed (or exceeds the limit), or one
// of its derivatives failed.
enum RowState : unsigned char { kRowComputed = 0, kRowFunctionFailed, kRowDerivativeFailed };

// What one lane keeps: the evaluator's work, the function's values, the derivatives d(k) of
// row i at d[(k - 1) kRows + i], the rows' states and the parameters it moves.
struct LaneWork {
  UserFunctionBlockWork evaluation;
  UserFunctionBlockWork moved;  // at b +- h in one parameter
  std::vector<double> f = std::vector<double>(kRows);
  std::vector<double> up = std::vector<double>(kRows);
  std::vector<double> d;
  std::vector<unsigned char> state = std::vector<unsigned char>(kRows);
  std::vector<double> b;
  std::vector<const double*> free_d;  // free_d[p]: the derivatives d(k) of free parameter p
  // Several functions: their values at b + h (function j of row i at (j - 1) kRows + i), the
  // differences (of free parameter p and function j at ((p - 1) q + j - 1) kRows + i) and one
  // row's values as a criterion's terms read them.
  std::vector<double> ups, diff;
  std::vector<double> row_x, row_f, row_d, row_diff;
};
thread_local LaneWork Lane;

// The row list of the last pass, kept for the next so that its pages are not found anew.
std::vector<int> SpareRows;

// The current sample's rows and the walk's state around a pass over them.
class SampleWalk {
 public:
  SampleWalk() : rows_(std::move(SpareRows)) {}
  ~SampleWalk() { SpareRows = std::move(rows_); }
  SampleWalk(const SampleWalk&) = delete;
  SampleWalk& operator=(const SampleWalk&) = delete;
  // false when a variable the caller reads is not copied from the rows, or the functions do
  // not suit the block evaluator.
  bool Begin(const std::vector<int>& variables) {
    if (!UserFunctionBlockSettings.enabled) return false;
    for (int v : variables)
      if (v != 0 && !UserFunctionBlockColumn(v)) return false;
    if (!PrepareUserFunctionBlocks()) return false;
    const int count = std::max(DataAreaShape.SampleCount, 0);
    // The walk's set-up at its first observation (the terms in use), as WalkSample does it.
    if (count > 0) LoadObservationAfter(1, 0);
    rows_.resize(static_cast<std::size_t>(count) + 1);
    found_ =
        count > 0 && DataAreaShape.CurrentRow != 0 ? FindSampleRows(1, 0, rows_.data(), count) : 0;
    complete_ = found_ == count;
    ++UserFunctionBlockSettings.passes;
    return true;
  }
  int size() const { return found_; }
  const int* rows() const { return rows_.data(); }
  // Loads observation `index` (0-based) as the walk loads it.
  void Load(int index) const {
    LoadObservationAfter(index + 1, index > 0 ? rows_[static_cast<std::size_t>(index - 1)] : 0);
  }
  // The state the walk leaves after visiting every observation: the last one loaded, or the
  // failed search after the last when the sample ended early.
  void End() const {
    if (!complete_)
      Load(found_);
    else if (found_ > 0)
      Load(found_ - 1);
  }

 private:
  RestoreOnExit<int> ordinal_{DataAreaShape.SampleOrdinal};
  std::vector<int> rows_;
  int found_ = 0;
  bool complete_ = true;
};

double* Derivative(LaneWork& lane, int k) {
  return lane.d.data() + static_cast<std::size_t>(k - 1) * kRows;
}

// lane.free_d[1..n] := the derivatives of the free parameters free[1..n].
const double* const* FreeDerivatives(LaneWork& lane, const std::vector<int>& free, int n) {
  lane.free_d.resize(static_cast<std::size_t>(n) + 1);
  for (int p = 1; p <= n; ++p)
    lane.free_d[static_cast<std::size_t>(p)] = Derivative(lane, free[static_cast<std::size_t>(p)]);
  return lane.free_d.data();
}

// The function at rows[0 .. m-1] and b into lane.f and lane.state; with derivatives also
// d(1..K) by central differences, as UserFunctionDerivatives forms them.
void Values(const int* rows, int m, const double* b, int K, bool derivatives, LaneWork& lane) {
  UserFunctionBlockWork& w = lane.evaluation;
  EvaluateUserFunctionRows(rows, m, b, w);
  for (int i = 0; i < m; ++i) {
    lane.f[static_cast<std::size_t>(i)] = w.result[i];
    lane.state[static_cast<std::size_t>(i)] =
        w.kind[static_cast<std::size_t>(i)] == 0 && std::fabs(w.result[i]) <= kValueLimit
            ? kRowComputed
            : kRowFunctionFailed;
  }
  if (!derivatives) return;
  lane.d.resize(static_cast<std::size_t>(std::max(K, 1)) * kRows);
  lane.b.assign(b, b + K + 1);
  UserFunctionBlockWork& v = lane.moved;
  for (int k = 1; k <= K; ++k) {
    const double h = CentralDifferenceStep(b[k], 1);
    lane.b[static_cast<std::size_t>(k)] = b[k] + h;
    EvaluateUserFunctionRowsMoved(rows, m, lane.b.data(), k, w, v);
    for (int i = 0; i < m; ++i) {
      lane.up[static_cast<std::size_t>(i)] = v.result[i];
      if (v.kind[static_cast<std::size_t>(i)] != 0 &&
          lane.state[static_cast<std::size_t>(i)] == kRowComputed)
        lane.state[static_cast<std::size_t>(i)] = kRowDerivativeFailed;
    }
    lane.b[static_cast<std::size_t>(k)] = b[k] - h;
    EvaluateUserFunctionRowsMoved(rows, m, lane.b.data(), k, w, v);
    lane.b[static_cast<std::size_t>(k)] = b[k];
    double* d = Derivative(lane, k);
    for (int i = 0; i < m; ++i) {
      if (v.kind[static_cast<std::size_t>(i)] != 0) {
        if (lane.state[static_cast<std::size_t>(i)] == kRowComputed)
          lane.state[static_cast<std::size_t>(i)] = kRowDerivativeFailed;
        d[i] = std::numeric_limits<double>::quiet_NaN();
      } else {
        d[i] = (lane.up[static_cast<std::size_t>(i)] - v.result[i]) / (2.0 * h);
      }
    }
  }
}

// Marks the rows whose evaluation v failed, or whose functions 1..q exceed the limit there.
void MarkFailedRows(const UserFunctionBlockWork& v, int m, int q, LaneWork& lane) {
  for (int i = 0; i < m; ++i)
    if (v.kind[static_cast<std::size_t>(i)] != 0)
      lane.state[static_cast<std::size_t>(i)] = kRowFunctionFailed;
  for (int j = 1; j <= q; ++j) {
    const double* f = v.Values(j);
    for (int i = 0; i < m; ++i)
      if (!(std::fabs(f[i]) <= kValueLimit))
        lane.state[static_cast<std::size_t>(i)] = kRowFunctionFailed;
  }
}

// Functions 1..q at rows[0 .. m-1] and b into lane.evaluation, their differences between
// b + h and b - h in the free parameters free[1..n] (steps step[1..n]) into lane.diff, and the
// rows' states (failed where any of those values fails).
void FunctionValues(const int* rows, int m, const double* b, int K, int q,
                    const std::vector<int>& free, const std::vector<double>& step, LaneWork& lane) {
  UserFunctionBlockWork& w = lane.evaluation;
  UserFunctionBlockWork& v = lane.moved;
  EvaluateUserFunctionRows(rows, m, b, w);
  std::fill(lane.state.begin(), lane.state.begin() + m, kRowComputed);
  MarkFailedRows(w, m, q, lane);
  const int n = static_cast<int>(free.size()) - 1;
  const auto rows_of = [](int slot) { return static_cast<std::size_t>(slot) * kRows; };
  lane.ups.resize(rows_of(q));
  lane.diff.resize(rows_of(std::max(n * q, 1)));
  lane.b.assign(b, b + K + 1);
  for (int p = 1; p <= n; ++p) {
    const int k = free[static_cast<std::size_t>(p)];
    const double h = step[static_cast<std::size_t>(p)];
    lane.b[static_cast<std::size_t>(k)] = b[k] + h;
    EvaluateUserFunctionRowsMoved(rows, m, lane.b.data(), k, w, v);
    MarkFailedRows(v, m, q, lane);
    for (int j = 1; j <= q; ++j) std::copy(v.Values(j), v.Values(j) + m, &lane.ups[rows_of(j - 1)]);
    lane.b[static_cast<std::size_t>(k)] = b[k] - h;
    EvaluateUserFunctionRowsMoved(rows, m, lane.b.data(), k, w, v);
    lane.b[static_cast<std::size_t>(k)] = b[k];
    MarkFailedRows(v, m, q, lane);
    for (int j = 1; j <= q; ++j) {
      const double* up = &lane.ups[rows_of(j - 1)];
      const double* down = v.Values(j);
      double* diff = &lane.diff[rows_of((p - 1) * q + j - 1)];
      for (int i = 0; i < m; ++i) diff[i] = up[i] - down[i];
    }
  }
}

double Weight(int row) {
  const ModelVariableListRecord& l = ModelVariableList;
  const int v = l.weight_variable;
  return (v > 1 && v <= kObservationSlots ? UserFunctionBlockCell(row, v) : 1.0) * l.weight_scale;
}

// The weight variable, when the weight is read from the rows (0 otherwise).
int WeightVariable() {
  const int v = ModelVariableList.weight_variable;
  return v > 1 && v <= kObservationSlots ? v : 0;
}

// The parameter of free parameter i.
std::vector<int> FreeParameters(const UserCriterionSettingsRecord& s, int n) {
  std::vector<int> p(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) {
    const int k = s.free_parameter[At(i)];
    p[static_cast<std::size_t>(i)] = k > 0 ? k : i;
  }
  return p;
}

int BlockOf(int first) {
  return first / std::max(CriterionBlockSettings.block_rows, 1);
}

int BlockCount(int rows) {
  const int size = std::max(CriterionBlockSettings.block_rows, 1);
  return rows > 0 ? (rows - 1) / size + 1 : 0;
}

// The first failing row of the first failing block, -1 for none.
int FirstFailure(const std::vector<int>& failed) {
  for (int index : failed)
    if (index >= 0) return index;
  return -1;
}

// The walk stops at the first row that fails: that row once more through the row evaluator,
// value and derivatives, for its messages and counts.
void ReplayFirstFailure(SampleWalk& walk, const std::vector<int>& failed, const double* b, int K) {
  const int index = FirstFailure(failed);
  if (index < 0) return;
  walk.Load(index);
  double f = 0.0;
  int e = 0;
  EvaluateUserFunction(f, b, e);
  std::vector<double> d(static_cast<std::size_t>(K) + 1, 0.0);
  if (e == 0 && std::fabs(f) <= kValueLimit) UserFunctionDerivatives(b, K, d.data());
}

// Whether the block routine can form what r asks for: functions 1..q evaluated by the
// functions' evaluation, the free parameters among b[1..K].
bool SuitsFunctionRows(const UserFunctionRowsRequest& r, const std::vector<int>& free) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const int last = std::min(c.EvaluatedFunctions(), kUserFunctionSlots);
  if (r.q < 0 || r.q > last || r.K < 0 || r.K > kUserParameterLimit) return false;
  for (int p = 1; r.q > 0 && p <= r.n; ++p)
    if (free[static_cast<std::size_t>(p)] < 1 || free[static_cast<std::size_t>(p)] > r.K)
      return false;
  return true;
}

// One row's values as the criterion's terms read them: row i (0-based) of the lane's last
// evaluation, at data row `row`.
UserFunctionRowValues GatherRow(const UserFunctionRowsRequest& r, int row, int i, LaneWork& lane,
                                const double* step) {
  const auto I = static_cast<std::size_t>(i);
  const auto at = [](int slot, int row_in) {
    return static_cast<std::size_t>(slot) * kRows + static_cast<std::size_t>(row_in);
  };
  UserFunctionRowValues v;
  v.weight = Weight(row);
  const std::size_t nv = r.variables.size();
  lane.row_x.resize(nv + 1);
  for (std::size_t k = 0; k < nv; ++k) {
    const int var = r.variables[k];
    lane.row_x[k + 1] = var != 0 ? UserFunctionBlockCell(row, var) : 0.0;
  }
  v.x = lane.row_x.data();
  const int q = std::max(r.q, 1);
  lane.row_f.resize(static_cast<std::size_t>(q) + 1);
  if (r.q == 0) {
    lane.row_f[1] = lane.f[I];
    lane.row_d.resize(static_cast<std::size_t>(r.K) + 1);
    for (int k = 1; k <= r.K; ++k) lane.row_d[static_cast<std::size_t>(k)] = Derivative(lane, k)[i];
    v.d = lane.row_d.data();
  } else {
    for (int j = 1; j <= q; ++j)
      lane.row_f[static_cast<std::size_t>(j)] = lane.evaluation.Values(j)[i];
    lane.row_diff.resize(static_cast<std::size_t>(r.n * q) + 1);
    for (int p = 1; p <= r.n * q; ++p)
      lane.row_diff[static_cast<std::size_t>(p)] = lane.diff[at(p - 1, i)];
    v.diff = lane.row_diff.data();
    v.step = step;
  }
  v.f = lane.row_f.data();
  return v;
}

// One row's least-squares terms: w e^2, the weight, the row, the gradient -w e d and, under
// the request, w d d' and White's w e^2 d d' (at extra(2 + p)); d[p][i] the row's derivatives.
void AddLeastSquaresRow(int n, bool hessian, bool white, double w, double e, const double* const* d,
                        int i, CriterionBlockSums& sums) {
  sums.F += w * e * e;
  sums.extra[1] += w;
  sums.extra[2] += 1.0;
  for (int p = 1; p <= n; ++p) sums.g[static_cast<std::size_t>(p)] -= w * e * d[p][i];
  if (!hessian) return;
  for (int p = 1; p <= n; ++p) {
    const double dp = d[p][i];
    for (int q = 1; q <= p; ++q) {
      const double dd = w * dp * d[q][i];
      sums.H[static_cast<std::size_t>(p * (p - 1) / 2 + q)] += dd;
      if (white) sums.extra[static_cast<std::size_t>(2 + p * (p - 1) / 2 + q)] += e * e * dd;
    }
  }
}

}  // namespace

bool RunFunctionModeInBlocks(const UserCriterionSettingsRecord& s, int K, const double* b,
                             double& F) {
  SampleWalk walk;
  if (!walk.Begin({WeightVariable()})) return false;
  const int keep = s.keep_variable - 1;
  const int list = s.derivative_list;
  const int stored = list == 0 ? 0 : std::min(K, NamelistTable.size[At(list)]);
  const int* rows = walk.rows();
  // Per block the rows to replay (every row whose function or derivative failed).
  std::vector<std::vector<int>> replay(static_cast<std::size_t>(BlockCount(walk.size())));
  CriterionBlockSums total(0, false, 1);  // extra(1): values bounded on storing
  SumCriterionOverBlocks(walk.size(), total, [&](int first, int last, CriterionBlockSums& sums) {
    LaneWork& lane = Lane;
    std::vector<int>& failed = replay[static_cast<std::size_t>(BlockOf(first))];
    failed.clear();
    for (int from = first; from < last; from += kRows) {
      const int m = std::min(kRows, last - from);
      Values(rows + from, m, b, K, list != 0, lane);
      for (int i = 0; i < m; ++i) {
        const int row = rows[from + i];
        const auto state = lane.state[static_cast<std::size_t>(i)];
        const bool ok = state != kRowFunctionFailed;
        const double f = lane.f[static_cast<std::size_t>(i)];
        if (StoreDataCellOnWorker(row, keep, ok ? f : MissingValueCode)) sums.extra[1] += 1.0;
        if (ok) sums.F += Weight(row) * f;
        if (state != kRowComputed && (list != 0 || !ok)) failed.push_back(from + i);
        if (list == 0) continue;
        const auto& member = NamelistTable.member[At(list)];
        for (int k = 1; k <= stored; ++k) {
          const double d = Derivative(lane, k)[i];
          if (StoreDataCellOnWorker(row, member[At(k)] - 1,
                                    ok && !std::isnan(d) ? d : MissingValueCode))
            sums.extra[1] += 1.0;
        }
      }
    }
    return 0;
  });
  if (total.extra[1] > 0.0) BoundedValueFlag = 1;
  // The failed rows again, one at a time and in row order, as the walk meets them.
  std::vector<double> d(static_cast<std::size_t>(K) + 1, 0.0);
  for (const std::vector<int>& block : replay)
    for (int index : block) {
      walk.Load(index);
      const int row = DataAreaShape.CurrentRow;
      double f = 0.0;
      int err = 0;
      EvaluateUserFunction(f, b, err);
      const bool ok = err == 0 && std::fabs(f) <= kValueLimit;
      StoreDataCell(row, keep, ok ? f : MissingValueCode);
      if (list == 0) continue;
      std::fill(d.begin(), d.end(), std::numeric_limits<double>::quiet_NaN());
      if (ok) UserFunctionDerivatives(b, K, d.data());
      const auto& member = NamelistTable.member[At(list)];
      for (int k = 1; k <= stored; ++k) {
        const double dk = d[static_cast<std::size_t>(k)];
        StoreDataCell(row, member[At(k)] - 1, ok && !std::isnan(dk) ? dk : MissingValueCode);
      }
    }
  walk.End();
  SetResultScalar(kScalarLogl, total.F);
  F = total.F;
  return true;
}

// Sums over the walk's rows in fixed blocks: the values and free derivatives of each run of
// rows, each computed row handed to add_row(lane, d, i, row, sums). A row not computed ends its
// block and is kept in failed (by block). Returns the code of SumCriterionOverBlocks.
template <class AddRow>
int SumComputedRows(const SampleWalk& walk, CriterionBlockSums& total, const double* b, int K,
                    const std::vector<int>& free, int n, std::vector<int>& failed, AddRow add_row) {
  const int* rows = walk.rows();
  return SumCriterionOverBlocks(walk.size(), total,
                                [&](int first, int last, CriterionBlockSums& sums) {
                                  LaneWork& lane = Lane;
                                  for (int from = first; from < last; from += kRows) {
                                    const int m = std::min(kRows, last - from);
                                    Values(rows + from, m, b, K, true, lane);
                                    const double* const* d = FreeDerivatives(lane, free, n);
                                    for (int i = 0; i < m; ++i) {
                                      if (lane.state[static_cast<std::size_t>(i)] != kRowComputed) {
                                        failed[static_cast<std::size_t>(BlockOf(first))] = from + i;
                                        return 1;
                                      }
                                      add_row(lane, d, i, rows[from + i], sums);
                                    }
                                  }
                                  return 0;
                                });
}

bool SumLeastSquaresInBlocks(UserCriterionRun& run, bool hessian, int n, int K, const double* b,
                             double& F, double* g, int& err, double* H) {
  const UserCriterionSettingsRecord& s = run.settings;
  UserCriterionResultsRecord& r = run.results;
  const int y = s.lhs_variable;
  SampleWalk walk;
  if (!walk.Begin({y, WeightVariable()})) return false;
  const bool white = hessian && s.white != 0;
  const int packed = n * (n + 1) / 2;
  const std::vector<int> free = FreeParameters(s, n);
  std::vector<int> failed(static_cast<std::size_t>(BlockCount(walk.size())), -1);
  // extra(1) the weights, extra(2) the rows, extra(2 + p) White's matrix.
  CriterionBlockSums total(n, hessian, 2 + (white ? packed : 0));
  const int code = SumComputedRows(
      walk, total, b, K, free, n, failed,
      [&](const LaneWork& lane, const double* const* d, int i, int row, CriterionBlockSums& sums) {
        const double e = UserFunctionBlockCell(row, y) - lane.f[static_cast<std::size_t>(i)];
        AddLeastSquaresRow(n, hessian, white, Weight(row), e, d, i, sums);
      });
  if (white) r.white.assign(static_cast<std::size_t>(packed + 1), 0.0);
  if (code != 0) {
    ReplayFirstFailure(walk, failed, b, K);
    err = kNotComputable;
    return true;
  }
  walk.End();
  total.CopyTo(F, g, H);
  for (int p = 1; white && p <= packed; ++p)
    r.white[static_cast<std::size_t>(p)] = total.extra[static_cast<std::size_t>(2 + p)];
  F = 0.5 * total.F;
  r.sum_squares = total.F;
  r.weight_sum = total.extra[1];
  r.observations = static_cast<int>(total.extra[2]);
  return true;
}

bool SumFunctionInBlocks(const UserCriterionSettingsRecord& s, bool hessian, int n, int K,
                         const double* b, double& sum, double& sw, int& count, double* g, int& err,
                         double* H) {
  SampleWalk walk;
  if (!walk.Begin({WeightVariable()})) return false;
  const std::vector<int> free = FreeParameters(s, n);
  std::vector<int> failed(static_cast<std::size_t>(BlockCount(walk.size())), -1);
  // extra(1) the weights, extra(2) the rows.
  CriterionBlockSums total(n, hessian, 2);
  const int code = SumComputedRows(
      walk, total, b, K, free, n, failed,
      [&](const LaneWork& lane, const double* const* d, int i, int row, CriterionBlockSums& sums) {
        const double w = Weight(row);
        sums.F += w * lane.f[static_cast<std::size_t>(i)];
        sums.extra[1] += w;
        sums.extra[2] += 1.0;
        for (int p = 1; p <= n; ++p) sums.g[static_cast<std::size_t>(p)] += w * d[p][i];
        if (!hessian) return;
        for (int p = 1; p <= n; ++p)
          for (int q = 1; q <= p; ++q)
            sums.H[static_cast<std::size_t>(p * (p - 1) / 2 + q)] += w * d[p][i] * d[q][i];
      });
  if (code != 0) {
    ReplayFirstFailure(walk, failed, b, K);
    err = kNotComputable;
    return true;
  }
  walk.End();
  total.CopyTo(sum, g, H);
  sw = total.extra[1];
  count = static_cast<int>(total.extra[2]);
  return true;
}

bool SumFunctionRowsInBlocks(const UserCriterionSettingsRecord& s, const UserFunctionRowsRequest& r,
                             const double* b, const UserFunctionRowTerms& terms,
                             const std::function<void()>& replay, CriterionBlockSums& total,
                             int& err) {
  const std::vector<int> free = FreeParameters(s, r.n);
  if (!SuitsFunctionRows(r, free)) return false;
  std::vector<int> variables = r.variables;
  variables.push_back(WeightVariable());
  SampleWalk walk;
  if (!walk.Begin(variables)) return false;
  std::vector<double> step(static_cast<std::size_t>(r.n) + 1, 0.0);
  for (int p = 1; r.q > 0 && p <= r.n; ++p)
    step[static_cast<std::size_t>(p)] =
        CentralDifferenceStep(b[free[static_cast<std::size_t>(p)]], 1);
  const int* rows = walk.rows();
  std::vector<int> failed(static_cast<std::size_t>(BlockCount(walk.size())), -1);
  const int code = SumCriterionOverBlocks(
      walk.size(), total, [&](int first, int last, CriterionBlockSums& sums) {
        LaneWork& lane = Lane;
        for (int from = first; from < last; from += kRows) {
          const int m = std::min(kRows, last - from);
          if (r.q == 0)
            Values(rows + from, m, b, r.K, true, lane);
          else
            FunctionValues(rows + from, m, b, r.K, r.q, free, step, lane);
          for (int i = 0; i < m; ++i) {
            if (lane.state[static_cast<std::size_t>(i)] != kRowComputed) {
              failed[static_cast<std::size_t>(BlockOf(first))] = from + i;
              return 1;
            }
            terms(GatherRow(r, rows[from + i], i, lane, step.data()), sums);
          }
        }
        return 0;
      });
  if (code != 0) {
    walk.Load(FirstFailure(failed));
    replay();
    err = kNotComputable;
    return true;
  }
  walk.End();
  return true;
}

}  // namespace tbk
