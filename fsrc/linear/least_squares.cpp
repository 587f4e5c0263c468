// The least-squares core (see least_squares.h). The flow of one call:
//   regressor list (ONE moved last) -> pass 1 (sums, means, raw moments without a constant)
//   -> pass 2 (centred moments, variation checks, stored rows of a small problem)
//   -> conditioning check -> QR or LU solution -> pass 3 (residual variance) -> results in
//   the caller's order.
// Every exit puts the regressor list back in the caller's order.
#include "fsrc/linear/least_squares.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/numlib/numlib.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {
LeastSquaresInputsRecord LeastSquaresInputs;
}  // namespace

namespace {

constexpr int kMaxK = kLeastSquaresMaxRegressors;
constexpr double kNoVariation = 1e-10;
constexpr double kSmallestEigenvalue = 1e-60;
constexpr int kResultSlot = 100;
constexpr int kRegressionTypeSlot = 13;

// Method words of ;ALG= that the core reads.
constexpr int kMethodCompleteCases = -1;
constexpr int kMethodSelectedCases = -2;
constexpr int kMethodLogOfY = -3;
constexpr int kMethodNormalEquations = 10;

// The private work storage: the small problem's rows and its z values.
struct LeastSquaresWork {
  std::vector<double> rows;  // column by column, n rows
  std::vector<double> z;
};
LeastSquaresWork Work;

double RoundHalfAway(double x) {
  return x >= 0.0 ? std::floor(x + 0.5) : -std::floor(-x + 0.5);
}

// What happens to one observation of a pass.
enum class Take { kUse, kSkip, kFail };

// The state of one call shared by the passes.
struct Fit {
  LeastSquaresRequestRecord* request = nullptr;  // the caller's request
  int K = 0;
  int Kr = 0;
  bool constant = false;
  bool qr = false;
  bool plain = false;  // the passes read the data rows directly (PlainRowsApply)
  int n = 0;           // observations the path choice counted
  std::array<int, kMaxK + 1> reg{};
  double limit_weight = 0.0;
  std::vector<int> rows;  // the sample's rows, found by the first walk in blocks
};

// The working value z and weight w2 of a proportion y whose shares are p and q: the inverse
// normal of q, or with form word 2 the complementary log-log of y; the extreme proportions
// take fixed values. False (error 88 reported) when the inverse normal fails.
bool TransformToNormalScale(double y, double p, double q, double w, int form_word, double& z,
                            double& w2) {
  w2 = 1e-5;
  if (y >= 0.9999) {
    z = 5.0;
  } else if (y <= 0.0001) {
    z = -5.0;
  } else if (form_word == 2) {
    z = std::log(-std::log(1.0 - y));
    w2 = w * y / ((1.0 - y) * std::log(y) * std::log(y));
  } else {
    double d = 0.0;
    int st = 0;
    InverseNormalCdf(q, z, d, st);
    if (st != 0) {
      int err = 0;
      ReportError(88, err);
      return false;
    }
    w2 = w * d * d / (std::max(q, 0.01) * std::max(p, 0.01));
  }
  return true;
}

// -- the observation's weights and z: transformations and screens of one pass.
Take PrepareObservation(Fit& f, int pass, int& counter, double& w, double& w2, double& z) {
  LeastSquaresRequestRecord& rq = *f.request;
  const LeastSquaresInputsRecord& in = LeastSquaresInputs;
  double* X = CurrentObservation.base();
  const int method = OptimizerSettings.method;
  const int sel = in.selection_indicator;
  if (method == kMethodCompleteCases || method == kMethodSelectedCases) {
    int flag = 0;
    ObservationHasMissing(X, rq.dependent, f.reg.data(), f.K, flag);
    if (flag != 0) return Take::kSkip;
    if (method == kMethodSelectedCases && sel > 0 && X[sel] <= 0.5) return Take::kSkip;
  }
  if (method == kMethodLogOfY && X[rq.dependent] > 0.0) X[rq.dependent] = std::log(X[rq.dependent]);
  ++counter;
  const int type = rq.transformation;
  if (type == 4 && in.selection_in_force == 1 && sel > 0 && X[sel] <= 0.5) return Take::kSkip;
  const double y = X[rq.dependent];
  w = X[rq.weight_variable] * rq.weight_scale;
  w2 = w;
  z = y;
  if (type == 6) {
    const double j = RoundHalfAway(y);
    const int c = in.grouped_limit_count;
    const double* t = in.grouped_limits;  // t[1..c+1]
    if (c > 0 && c + 1 < 52) {
      if (j == 1.0)
        z = t[2];
      else if (j > 1.0 && j <= c)
        z = 0.5 * (t[static_cast<int>(j)] + t[static_cast<int>(j) + 1]);
      else if (j == c + 1.0)
        z = t[c + 1];
    }
  }
  if (type >= 1 && type <= 5) {
    if (rq.lower_variable != 1) {
      if (type <= 2)
        z = (RoundHalfAway(y) + 1.0 == rq.upper_variable) ? 1.0 : 0.0;
      else
        z = RoundHalfAway(y) == 0.0 ? 0.0 : 1.0;
      if (pass == 1) {
        rq.upper_limit += w * z;
        if (y < 0.5) rq.lower_limit += w;
      }
    } else {
      const int second = rq.upper_variable;
      double p = y;
      if (type == 5) p = X[second];
      if (type <= 2 && second == rq.dependent) p = 1.0 - y;
      double q = X[second];
      if (type >= 3) q = 1.0 - p;
      if (pass == 1) {
        rq.lower_limit += w * p;
        rq.upper_limit += w * q;
      }
      if (type == 2 || type == 4) {
        if (!TransformToNormalScale(y, p, q, w, in.model_form_word, z, w2)) return Take::kFail;
      } else {
        w2 = 1e-4;
        if (y <= 0.0001) {
          z = -9.2102;
        } else if (y >= 0.9999) {
          z = 9.2102;
        } else {
          z = std::log(q / std::max(p, 0.01));
          w2 = q * p * w;
        }
        if (type == 5) z = -z;
      }
    }
  }
  if (type == 0 || type == -1 || type == 6) {
    const double lower = X[rq.lower_variable] * rq.lower_limit;
    const double upper = X[rq.upper_variable] * rq.upper_limit;
    const bool at_limit = z <= lower || z >= upper;
    if (type == 0 && at_limit) return Take::kSkip;
    if (type == -1 && at_limit && pass == 1) f.limit_weight += w;
  }
  if (type < -1 && std::trunc(X[rq.lower_variable]) != rq.upper_variable) return Take::kSkip;
  return Take::kUse;
}

// True when every variable the passes read is one the observation loop copies straight from
// a data column (or ONE) and the request screens observations only by its limits (types 0
// and -1, no method word that tests or changes CurrentObservation): the passes may then read
// the data rows in blocks instead of loading each observation.
bool PlainRowsApply(const Fit& f) {
  const LeastSquaresRequestRecord& rq = *f.request;
  const int method = OptimizerSettings.method;
  if (method == kMethodCompleteCases || method == kMethodSelectedCases || method == kMethodLogOfY)
    return false;
  if (rq.transformation != 0 && rq.transformation != -1) return false;
  for (int v : {rq.dependent, rq.weight_variable, rq.lower_variable, rq.upper_variable})
    if (!ObservationCopiesColumn(v)) return false;
  for (int i = 1; i <= f.K; ++i)
    if (!ObservationCopiesColumn(f.reg[At(i)])) return false;
  return true;
}

// The observations of a pass that its body takes together: up to kSampleRowBlock used
// observations in sample order, with their counters, weights, z and regressor values
// (working order, one row after another).
class PassBlock {
 public:
  explicit PassBlock(int K)
      : K_(K), x_(static_cast<std::size_t>(kSampleRowBlock) * static_cast<std::size_t>(K) + 1) {}
  int size() const { return n_; }
  bool full() const { return n_ == kSampleRowBlock; }
  int counter(int r) const { return counter_[static_cast<std::size_t>(r)]; }
  double w(int r) const { return w_[static_cast<std::size_t>(r) + 1]; }
  double w2(int r) const { return w2_[static_cast<std::size_t>(r)]; }
  double z(int r) const { return z_[static_cast<std::size_t>(r)]; }
  // Row r's values x(1..K) at row(r)[0 .. K - 1], r = 0 .. size() - 1.
  double* row(int r) { return x_.data() + 1 + static_cast<std::ptrdiff_t>(r) * K_; }
  // Base pointers for the matrix kernels: values(): row r (1-based) value i at
  // [(r - 1) * K + i]; weights(): w of row r at [r].
  const double* values() const { return x_.data(); }
  const double* weights() const { return w_.data(); }
  // w and z of rows 0 .. size() - 1.
  const double* w0() const { return w_.data() + 1; }
  const double* z0() const { return z_.data(); }
  // The next observation: its values go to the returned row.
  double* Add(int counter, double w, double w2, double z) {
    const auto r = static_cast<std::size_t>(n_);
    counter_[r] = counter;
    w_[r + 1] = w;
    w2_[r] = w2;
    z_[r] = z;
    return row(n_++);
  }
  void Clear() { n_ = 0; }

 private:
  int K_;
  int n_ = 0;
  std::array<int, kSampleRowBlock> counter_{};
  std::array<double, kSampleRowBlock + 1> w_{};  // w_[0] unused
  std::array<double, kSampleRowBlock> w2_{}, z_{};
  std::vector<double> x_;  // x_[0] unused
};

// A large sample read straight from the rows is cut by position into fixed blocks of this many
// observations (a whole number of PassBlocks); the lanes form each block's sums from zero and
// the blocks are added in block order, so that the sums do not depend on the number of lanes.
// A sample of one block is summed as a single loop over it.
constexpr int kMomentBlockRows = 16384;
// Blocks formed at a time: their sums are held until they are added in order.
constexpr int kMomentWaveBlocks = 64;

// The sums of one pass over some observations (arrays 1-based, as the caller's).
struct PassSums {
  explicit PassSums(int K)
      : means(At(K + 1)),
        crossproducts(At(K + 1)),
        stddevs(At(K + 1)),
        packed(At(K * (K + 1) / 2 + 1)) {}
  void Clear() {
    for (auto* v : {&means, &crossproducts, &stddevs, &packed})
      std::fill(v->begin(), v->end(), 0.0);
    sw = mz = sst = ss = limit_weight = 0.0;
    used = seen = 0;
  }
  // this += other, element by element.
  void Add(const PassSums& o) {
    for (std::size_t i = 1; i < means.size(); ++i) {
      means[i] += o.means[i];
      crossproducts[i] += o.crossproducts[i];
      stddevs[i] += o.stddevs[i];
    }
    for (std::size_t i = 1; i < packed.size(); ++i) packed[i] += o.packed[i];
    sw += o.sw;
    mz += o.mz;
    sst += o.sst;
    ss += o.ss;
    limit_weight += o.limit_weight;
    used += o.used;
    seen += o.seen;
  }

  std::vector<double> means, crossproducts, stddevs, packed;
  double sw = 0.0, mz = 0.0, sst = 0.0, ss = 0.0, limit_weight = 0.0;
  int used = 0;
  int seen = 0;   // observations handed to the pass-3 observer
  int block = 0;  // the fixed block summed (0 for a sample of one block)
};

// The fixed blocks a pass cuts the sample into (the observer of pass 3 keeps one set of sums
// for each).
int MomentBlockCount(const Fit& f) {
  const int count = DataAreaShape.SampleCount;
  if (!f.plain || count <= kMomentBlockRows) return 1;
  return static_cast<int>((static_cast<long long>(count) + kMomentBlockRows - 1) /
                          kMomentBlockRows);
}

// The walk of PlainRowsApply over rows[0 .. n - 1], the observations after `counter`: for each
// observation the screens of PrepareObservation for types 0 and -1 (counted, then left out at
// a limit for type 0, its weight summed at a limit in pass 1 for type -1), its values read from
// the row; full blocks go to body.
template <typename Body>
void TakePlainRows(const LeastSquaresRequestRecord& rq, int pass, const RowColumns& screens,
                   const RowColumns& regressors, const int* rows, int n, int& counter,
                   PassBlock& block, PassSums& sums, Body& body) {
  const int type = rq.transformation;
  for (int b = 0; b < n; ++b) {
    const int row = rows[b];
    if (b + 8 < n) {
      const double* ahead = DataRowCells(rows[b + 8]);
      if (ahead != nullptr) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 8);
      }
    }
    const double* cells = regressors.Cells(row);
    double v[4];
    if (cells != nullptr && screens.Cells(row) != nullptr)
      screens.CopyFrom(cells, v);
    else
      screens.Copy(row, v);
    ++counter;
    const double w = v[1] * rq.weight_scale;
    const double z = v[0];
    const double lower = v[2] * rq.lower_limit;
    const double upper = v[3] * rq.upper_limit;
    const bool at_limit = z <= lower || z >= upper;
    if (type == 0 && at_limit) continue;
    if (type == -1 && at_limit && pass == 1) sums.limit_weight += w;
    double* x = block.Add(counter, w, w, z);
    if (cells != nullptr)
      regressors.CopyFrom(cells, x);
    else
      regressors.Copy(row, x);
    if (block.full()) {
      body(block, sums);
      block.Clear();
    }
  }
}

// The plain walk of a sample of several fixed blocks: its rows found once per fit, then the blocks'
// sums formed on the worker pool, a wave at a time, and added to total in block order.
template <typename Body>
void WalkPlainRowsInBlocks(Fit& f, int pass, const RowColumns& screens,
                           const RowColumns& regressors, PassSums& total, Body& body) {
  std::vector<int>& rows = f.rows;
  if (rows.empty()) {
    rows.reserve(static_cast<std::size_t>(DataAreaShape.SampleCount));
    WalkSampleRows(DataAreaShape.SampleCount, [&](int, int row) { rows.push_back(row); });
  }
  const long long count = static_cast<long long>(rows.size());
  const int blocks = static_cast<int>((count + kMomentBlockRows - 1) / kMomentBlockRows);
  const int lanes = std::min(CriterionLaneCount(), std::max(blocks, 1));
  const int wave = std::max(kMomentWaveBlocks, lanes);
  std::vector<PassSums> sums(static_cast<std::size_t>(std::min(wave, blocks)), PassSums(f.K));
  for (int first_block = 0; first_block < blocks; first_block += wave) {
    const int in_wave = std::min(wave, blocks - first_block);
    std::atomic<int> next{0};
    auto run = [&](int) {
      PassBlock block(f.K);
      for (int j = next.fetch_add(1); j < in_wave; j = next.fetch_add(1)) {
        PassSums& s = sums[static_cast<std::size_t>(j)];
        s.Clear();
        s.block = first_block + j;
        const long long from = static_cast<long long>(s.block) * kMomentBlockRows;
        const long long to = std::min(count, from + kMomentBlockRows);
        int counter = static_cast<int>(from);
        block.Clear();
        TakePlainRows(*f.request, pass, screens, regressors, rows.data() + from,
                      static_cast<int>(to - from), counter, block, s, body);
        if (block.size() > 0) body(block, s);
      }
    };
    if (lanes == 1)
      run(0);
    else
      CriterionWorkerPool(lanes).Run(run);
    for (int j = 0; j < in_wave; ++j) total.Add(sums[static_cast<std::size_t>(j)]);
  }
}

// Walks the sample once (its SampleCount observations), handing the used observations to
// body(block, sums) in blocks, in sample order within each fixed block (MomentBlockCount), the
// sums of each fixed block formed from zero and added to total in block order. total starts
// from zero. false after a failure already reported (the observations before it have been
// handed on).
template <typename Body>
bool Walk(Fit& f, int pass, PassSums& total, Body body) {
  total.Clear();
  PassBlock block(f.K);
  bool ok = true;
  if (f.plain) {
    const LeastSquaresRequestRecord& rq = *f.request;
    // y, the weight and the two limit variables, then the regressors.
    const int screen[4] = {rq.dependent, rq.weight_variable, rq.lower_variable, rq.upper_variable};
    const RowColumns screens(screen, 4);
    const RowColumns regressors(f.reg.data() + 1, f.K);
    if (MomentBlockCount(f) > 1) {
      WalkPlainRowsInBlocks(f, pass, screens, regressors, total, body);
      f.limit_weight += total.limit_weight;
      return true;
    }
    int counter = 0;
    WalkSampleRowBlocks(DataAreaShape.SampleCount, [&](const int* rows, int n) {
      TakePlainRows(rq, pass, screens, regressors, rows, n, counter, block, total, body);
    });
  } else {
    int counter = 0;
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      double w = 0.0, w2 = 0.0, z = 0.0;
      const Take t = PrepareObservation(f, pass, counter, w, w2, z);
      if (t == Take::kSkip) return true;
      if (t == Take::kFail) {
        ok = false;
        return false;
      }
      const double* X = CurrentObservation.base();
      double* x = block.Add(counter, w, w2, z);
      for (int i = 1; i <= f.K; ++i) x[i - 1] = X[f.reg[At(i)]];
      if (block.full()) {
        body(block, total);
        block.Clear();
      }
      return true;
    });
  }
  if (block.size() > 0) body(block, total);
  f.limit_weight += total.limit_weight;
  return ok;
}

int CountCompleteObservations(const Fit& f) {
  int n = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    int flag = 0;
    ObservationHasMissing(CurrentObservation.base(), f.request->dependent, f.reg.data(), f.K, flag);
    if (flag == 0) ++n;
  });
  return n;
}

void Fail(int code, int& status) {
  int err = 0;
  ReportError(code, err);
  status = 1;
}

// A line to the output and the trace.
void WriteNote(const std::string& text) {
  WriteOutputLine(text);
  WriteTraceLine(text, static_cast<int>(text.size()), 2);
}

// Puts the caller's regressor list back on every exit.
class CallerOrder {
 public:
  CallerOrder(int* list, int k) : list_(list), k_(k) {
    for (int i = 1; i <= k; ++i) saved_[At(i)] = list[i];
  }
  ~CallerOrder() {
    for (int i = 1; i <= k_; ++i) list_[i] = saved_[At(i)];
  }
  CallerOrder(const CallerOrder&) = delete;
  CallerOrder& operator=(const CallerOrder&) = delete;

 private:
  int* list_;
  int k_;
  std::array<int, kMaxK + 1> saved_{};
};

// The solution of the working system on the QR path: b(1..Kr) and the packed inverse of the
// moment matrix (order Kr). false on a rank below Kr.
bool SolveByQr(const Fit& f, double* b, std::vector<double>& inverse) {
  const int Kr = f.Kr;
  const int n = f.n;
  std::vector<double> coef(At(Kr)), r(At(Kr * Kr)), m(At(Kr * Kr), 0.0);
  std::vector<int> perm(At(Kr));
  int rank = 0;
  numlib::HouseholderLeastSquares(Work.rows.data(), n, Kr, Work.z.data(), coef.data(), rank,
                                  r.data(), Kr, perm.data());
  if (rank < Kr) return false;
  if (numlib::InvertUpperTriangular(r.data(), Kr, Kr) != 0) return false;
  // R^-1 R^-T in the pivoted order, then back to the unpivoted order.
  for (int i = 0; i < Kr; ++i)
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int l = std::max(i, j); l < Kr; ++l) s += r[At(i + l * Kr)] * r[At(j + l * Kr)];
      const int pi = perm[At(i)] + 1, pj = perm[At(j)] + 1;
      inverse[At(PackedIndex(pi, pj))] = s;
    }
  for (int i = 1; i <= Kr; ++i) b[i] = coef[At(i - 1)];
  return true;
}

// The LU path: the packed moment matrix (order Kr) and the cross-products.
bool SolveByLu(const Fit& f, const std::vector<double>& packed, double* cp, double* b,
               std::vector<double>& inverse) {
  const int Kr = f.Kr;
  std::vector<double> a(At(Kr * Kr + 1));
  const Mat1<double> full(a, Kr, Kr);
  const PackedSym<const double> moments(packed, Kr);
  for (int i = 1; i <= Kr; ++i)
    for (int j = 1; j <= Kr; ++j) full(i, j) = moments(i, j);
  std::vector<int> piv(At(Kr + 1));
  int st = 0;
  DecomposeLu(a.data(), Kr, piv.data(), st);
  if (st != 0) return false;
  SolveLu(a.data(), Kr, piv.data(), cp, b);
  std::vector<double> e(At(Kr + 1)), x(At(Kr + 1));
  for (int j = 1; j <= Kr; ++j) {
    std::fill(e.begin(), e.end(), 0.0);
    e[At(j)] = 1.0;
    SolveLu(a.data(), Kr, piv.data(), e.data(), x.data());
    for (int i = j; i <= Kr; ++i) inverse[At(PackedIndex(i, j))] = x[At(i)];
  }
  // Symmetrise from the full inverse's two triangles.
  return true;
}

// One call's arrays (the caller's, 1-based) and the sums the stages hand on to each other.
struct LeastSquaresCall {
  Fit f;
  int* regressors = nullptr;
  double* means = nullptr;
  double* stddevs = nullptr;
  double* crossproducts = nullptr;
  double* covariance = nullptr;
  double* coefficients = nullptr;
  int one_position = 0;
  int packed_size = 0;
  std::vector<double> packed;
  double sw = 0.0, mz = 0.0, sst = 0.0;
  int used = 0;
  int last_constant = 0;
  std::vector<double> inverse;
  double df = 0.0, s2 = 0.0;
};

// Regressor list: y on both sides is refused; ONE goes last. false (error reported) when y is
// also a regressor.
bool OrderRegressors(LeastSquaresCall& c, int& status) {
  LeastSquaresRequestRecord& rq = *c.f.request;
  Fit& f = c.f;
  const int K = f.K;
  int* regressors = c.regressors;
  if (rq.dependent != 1) {
    for (int i = 1; i <= K; ++i)
      if (regressors[i] == rq.dependent) {
        int err = 0;
        ReportErrorText(
            732,
            "Invalid regression. " + PaddedVariableName(rq.dependent) + " is on both LHS and RHS.",
            err);
        status = 1;
        return false;
      }
  }
  int& one_position = c.one_position;
  one_position = 0;
  int m = 0;
  for (int i = 1; i <= K; ++i) {
    if (regressors[i] == 1 && one_position == 0)
      one_position = i;
    else
      f.reg[At(++m)] = regressors[i];
  }
  if (one_position != 0) f.reg[At(K)] = 1;
  for (int i = 1; i <= K; ++i) regressors[i] = f.reg[At(i)];
  f.constant = f.reg[At(K)] == 1 && K > 1;
  f.Kr = f.constant ? K - 1 : K;
  return true;
}

// The observation count, and the path: QR on the stored rows of a small unweighted problem,
// LU otherwise. Then the results and sums start from zero.
void StartLeastSquaresSums(LeastSquaresCall& c) {
  LeastSquaresRequestRecord& rq = *c.f.request;
  Fit& f = c.f;
  const int K = f.K;
  const int method = OptimizerSettings.method;
  f.n = method == kMethodCompleteCases ? CountCompleteObservations(f) : DataAreaShape.SampleCount;
  f.qr = static_cast<long long>(K) * f.n <= kLeastSquaresMaxStoredValues &&
         rq.weight_variable == 1 && f.n <= kLeastSquaresMaxStoredRows &&
         method != kMethodNormalEquations;

  // Initialise.
  c.packed_size = K * (K + 1) / 2;
  c.packed.assign(At(c.packed_size + 1), 0.0);
  for (int i = 1; i <= K; ++i)
    c.means[i] = c.crossproducts[i] = c.stddevs[i] = c.coefficients[i] = 0.0;
  for (int i = 1; i <= K * K; ++i) c.covariance[i] = 0.0;
  rq.sum_weights = rq.mean_z = rq.sd_z = rq.r2 = 0.0;
  rq.s2 = rq.s = 0.0;
  if (rq.transformation >= 1 && rq.transformation <= 5) rq.lower_limit = rq.upper_limit = 0.0;
  c.sw = 0.0;
  c.mz = 0.0;
  c.used = 0;
  f.plain = PlainRowsApply(f);
}

// Each sum below adds its observations in sample order, one at a time, whether it runs over
// an observation's values or over a block's: the block form only orders the work. A large
// sample read from the rows is summed in fixed blocks added in block order (Walk).

// The sums of a pass into the caller's arrays: pass 1 the means and, without a constant, the
// raw moments; pass 2 the variations and, with a constant, the centred moments.
void StorePassSums(LeastSquaresCall& c, int pass, const PassSums& t) {
  const bool moments = (pass == 1) != c.f.constant;
  for (int i = 1; i <= c.f.K; ++i) {
    if (pass == 1)
      c.means[i] = t.means[At(i)];
    else
      c.stddevs[i] = t.stddevs[At(i)];
    if (moments) c.crossproducts[i] = t.crossproducts[At(i)];
  }
  if (moments)
    for (std::size_t k = 1; k < t.packed.size(); ++k) c.packed[k] = t.packed[k];
}

// Pass 1: sums and means; raw moments without a constant. false (status set) on a failure or
// too small a sum of weights.
bool SumFirstMoments(LeastSquaresCall& c, int& status) {
  Fit& f = c.f;
  const int K = f.K;
  double* means = c.means;
  const bool constant = f.constant;
  PassSums total(K);
  const bool walked = Walk(f, 1, total, [K, constant](PassBlock& b, PassSums& s) {
    const int n = b.size();
    for (int r = 0; r < n; ++r) {
      s.mz += b.w(r) * b.z(r);
      s.sw += b.w(r);
      ++s.used;
    }
    for (int i = 1; i <= K; ++i) {
      double m = s.means[At(i)];
      for (int r = 0; r < n; ++r) m += b.w(r) * b.row(r)[i - 1];
      s.means[At(i)] = m;
    }
    if (!constant) {
      for (int i = 1; i <= K; ++i) {
        double cp = s.crossproducts[At(i)];
        for (int r = 0; r < n; ++r) cp += b.w(r) * b.z(r) * b.row(r)[i - 1];
        s.crossproducts[At(i)] = cp;
      }
      AccumulateCrossProductRows(s.packed.data(), b.values(), K, K, n, b.weights());
    }
  });
  StorePassSums(c, 1, total);
  const double sw = total.sw;
  c.sw = sw;
  c.mz = total.mz;
  c.used = total.used;
  if (!walked) {
    status = 1;
    return false;
  }
  if (sw <= 1.0) {
    Fail(127, status);
    return false;
  }
  c.mz /= sw;
  for (int i = 1; i <= K; ++i) means[i] /= sw;
  return true;
}

// Pass 2: centred moments and the small problem's rows. false (status set) on a failure or
// when y does not vary.
bool SumCentredMoments(LeastSquaresCall& c, int& status) {
  LeastSquaresRequestRecord& rq = *c.f.request;
  Fit& f = c.f;
  const int K = f.K;
  const int Kr = f.Kr;
  const double mz = c.mz;
  const double sw = c.sw;
  const double* means = c.means;
  if (f.qr) {
    Work.rows.assign(At(f.n * Kr), 0.0);
    Work.z.assign(At(f.n), 0.0);
  }
  PassSums total(K);
  // Each block writes the small problem's rows of its own observations only.
  const bool walked = Walk(f, 2, total, [&f, K, Kr, mz, means](PassBlock& b, PassSums& s) {
    const int n = b.size();
    std::array<double, kSampleRowBlock> dz{};
    for (int r = 0; r < n; ++r) {
      dz[static_cast<std::size_t>(r)] = b.z(r) - mz;
      s.sst += b.w(r) * dz[static_cast<std::size_t>(r)] * dz[static_cast<std::size_t>(r)];
    }
    if (f.qr) {  // the raw values, before the centring below
      for (int r = 0; r < n; ++r) {
        const int counter = b.counter(r);
        if (counter < 1 || counter > f.n) continue;
        const std::size_t row = At(counter - 1);
        Work.z[row] = f.constant ? dz[static_cast<std::size_t>(r)] : b.z(r);
        for (int i = 1; i <= Kr; ++i)
          Work.rows[row + At((i - 1) * f.n)] =
              f.constant ? b.row(r)[i - 1] - means[i] : b.row(r)[i - 1];
      }
    }
    for (int i = 1; i <= K; ++i) {
      const double m = means[i];
      double sd = s.stddevs[At(i)];
      for (int r = 0; r < n; ++r) {
        double& d = b.row(r)[i - 1];
        d -= m;
        sd += b.w(r) * d * d;
      }
      s.stddevs[At(i)] = sd;
    }
    if (f.constant) {
      for (int i = 1; i <= Kr; ++i) {
        double cp = s.crossproducts[At(i)];
        for (int r = 0; r < n; ++r)
          cp += b.w(r) * dz[static_cast<std::size_t>(r)] * b.row(r)[i - 1];
        s.crossproducts[At(i)] = cp;
      }
      AccumulateCrossProductRows(s.packed.data(), b.values(), Kr, K, n, b.weights());
    }
  });
  StorePassSums(c, 2, total);
  const double sst = total.sst;
  c.sst = sst;
  if (!walked) {
    status = 1;
    return false;
  }
  rq.sum_weights = sw;
  rq.mean_z = mz;
  rq.sd_z = std::sqrt(sst / (sw - 1.0));
  if (rq.dependent != 1 && rq.sd_z <= kNoVariation) {
    Fail(128, status);
    return false;
  }
  return true;
}

// The standard deviations of the regressors; more than one without variation (ONE counted)
// is collinearity. false (error reported) then, or with fewer observations than regressors.
bool CheckRegressorVariation(LeastSquaresCall& c, int& status) {
  const Fit& f = c.f;
  const int K = f.K;
  const double sw = c.sw;
  double* stddevs = c.stddevs;
  int listed = 0;
  c.last_constant = 0;
  for (int i = 1; i <= K; ++i) {
    stddevs[i] = std::sqrt(stddevs[i] / (sw - 1.0));
    if (f.reg[At(i)] == 1 || stddevs[i] <= kNoVariation) {
      ++listed;
      if (f.reg[At(i)] != 1) c.last_constant = f.reg[At(i)];
    }
  }
  if (listed > 1) {
    for (int i = 1; i <= K; ++i) {
      if (f.reg[At(i)] == 1 || stddevs[i] > kNoVariation) continue;
      const std::string text = "Variable " + PaddedVariableName(f.reg[At(i)]) +
                               " always =" + recio::FormatLine("(F12.5)", {c.means[i]}) +
                               ". No variation!";
      WriteNote(text);
      int err = 0;
      ReportErrorText(731, text, err);
    }
    WriteNote("Regression cannot be computed. Collinearity");
    Fail(131, status);
    return false;
  }
  if (c.used < K) {
    Fail(130, status);
    return false;
  }
  return true;
}

// Conditioning: eigenvalues of the moment matrix of the working order. false (error reported)
// when it is singular; the condition number goes to its result slot.
bool CheckConditioning(const LeastSquaresCall& c, int& status) {
  const Fit& f = c.f;
  const int K = f.K;
  const int Kr = f.Kr;
  std::vector<double> m(At(c.packed_size), 0.0), ev(At(K));
  for (int i = 1; i <= Kr; ++i)
    for (int j = 1; j <= i; ++j) m[At(PackedIndex(i, j) - 1)] = c.packed[At(PackedIndex(i, j))];
  if (f.constant) m[At(PackedIndex(K, K) - 1)] = c.sw;
  numlib::SymmetricEigenvalues(m.data(), K, ev.data());
  const double smallest = ev.front(), largest = ev.back();
  if (!(smallest >= kSmallestEigenvalue)) {
    Fail(131, status);
    return false;
  }
  ScalarTable.value[kResultSlot] = std::sqrt(largest / smallest);
  return true;
}

// Solution of the working system, then the constant and its row of the inverse from the
// means. false (error reported) when the system cannot be solved.
bool SolveWorkingSystem(LeastSquaresCall& c, int& status) {
  LeastSquaresRequestRecord& rq = *c.f.request;
  const Fit& f = c.f;
  const int K = f.K;
  const int Kr = f.Kr;
  double* coefficients = c.coefficients;
  double* means = c.means;
  std::vector<double>& inverse = c.inverse;
  inverse.assign(At(c.packed_size + 1), 0.0);
  const bool solved = f.qr ? SolveByQr(f, coefficients, inverse)
                           : SolveByLu(f, c.packed, c.crossproducts, coefficients, inverse);
  if (!solved) {
    Fail(131, status);
    rq.r2 = -1.0;
    if (c.last_constant != 0) {
      int err = 0;
      ReportErrorText(670,
                      "Variable " + PaddedVariableName(c.last_constant) +
                          " has no variation. No regression." + std::string(9, ' '),
                      err);
    }
    return false;
  }
  if (f.constant) {
    std::array<double, kMaxK + 1> v{};
    NegatedPackedProduct(Kr, inverse.data(), means, v.data());
    double quad = 0.0, bm = 0.0;
    for (int j = 1; j <= Kr; ++j) {
      inverse[At(PackedIndex(K, j))] = v[At(j)];
      quad -= means[j] * v[At(j)];
      bm += coefficients[j] * means[j];
    }
    inverse[At(PackedIndex(K, K))] = 1.0 / c.sw + quad;
    coefficients[K] = c.mz - bm;
  }
  return true;
}

// Degrees of freedom and pass 3: the residual variance. false (status set) on a failure or
// more regressors than the sum of weights.
bool SumSquaredResiduals(LeastSquaresCall& c, int& status) {
  Fit& f = c.f;
  const int K = f.K;
  double* coefficients = c.coefficients;
  if (K > c.sw) {
    Fail(132, status);
    return false;
  }
  c.df = c.sw - K;
  const double df = c.df;
  c.s2 = 0.0;
  if (df > 0.0) {
    LeastSquaresObserverRecord* observer = c.f.request->observer;
    const bool watched = observer != nullptr && observer->pass3;
    if (watched && observer->start) observer->start(MomentBlockCount(f));
    PassSums total(K);
    const bool walked =
        Walk(f, 3, total, [K, coefficients, observer, watched](PassBlock& b, PassSums& s) {
          const int n = b.size();
          std::array<double, kSampleRowBlock> e{};
          for (int r = 0; r < n; ++r) e[static_cast<std::size_t>(r)] = b.z(r);
          for (int i = 1; i <= K; ++i) {
            const double cf = coefficients[i];
            for (int r = 0; r < n; ++r) e[static_cast<std::size_t>(r)] -= cf * b.row(r)[i - 1];
          }
          for (int r = 0; r < n; ++r)
            s.ss += b.w2(r) * e[static_cast<std::size_t>(r)] * e[static_cast<std::size_t>(r)];
          if (watched) {
            observer->pass3(s.block, coefficients, n, b.w0(), b.z0(), b.row(0));
            s.seen += n;
          }
        });
    if (observer != nullptr) observer->seen += total.seen;
    if (!walked) {
      status = 1;
      return false;
    }
    c.s2 = total.ss / df;
    if (observer != nullptr)
      observer->complete = f.plain && observer->seen == DataAreaShape.SampleCount;
  }
  return true;
}

// Fit checks: a perfect fit fails a command, and is a warning (status -2) to an internal
// caller. false (error reported) when it fails.
bool CheckPerfectFit(LeastSquaresCall& c, int& status) {
  if (!(c.s2 > 0.0)) {
    if (CurrentCommandNumber != -1) {
      Fail(223, status);
      return false;
    }
    c.s2 = 0.0;
    const std::string text = "Warning. OLS gives a perfect fit.";
    WriteNote(text);
    int err = 0;
    ReportErrorText(732, text, err);
    status = -2;
  }
  return true;
}

// Results: R-squared, s2 and s, and the covariance s2 (X'X)^-1.
void StoreLeastSquaresResults(LeastSquaresCall& c, int& status) {
  LeastSquaresRequestRecord& rq = *c.f.request;
  const Fit& f = c.f;
  const int K = f.K;
  const double s2 = c.s2;
  const double df = c.df;
  const double sw = c.sw;
  rq.r2 = (rq.dependent != 1 && rq.sd_z > 0.0) ? 1.0 - (s2 * df) / ((sw - 1.0) * rq.sd_z * rq.sd_z)
                                               : 0.0;
  rq.s2 = s2;
  rq.s = std::sqrt(s2);
  const Mat1<double> covariance(c.covariance, K, K);
  const PackedSym<const double> inverse(c.inverse, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) covariance(i, j) = s2 * inverse(i, j);
  if (CurrentCommandNumber == -1) {
    ScalarTable.name[kRegressionTypeSlot] = EngineName("REGRTYPE");
    ScalarTable.value[kRegressionTypeSlot] = f.qr ? 2.0 : 1.0;
  }
  if (rq.transformation == -1) rq.s2 = sw - f.limit_weight;
  if (status != -2) status = 0;
}

// The caller's order: ONE back from the last place to where it stood.
void PutResultsInCallerOrder(LeastSquaresCall& c) {
  const int K = c.f.K;
  const int one_position = c.one_position;
  if (!(c.f.constant && one_position != K)) return;
  double* coefficients = c.coefficients;
  double* means = c.means;
  double* stddevs = c.stddevs;
  double* covariance = c.covariance;
  auto caller = [&](int i) { return i == K ? one_position : (i < one_position ? i : i + 1); };
  std::array<double, kMaxK + 1> tb{}, tm{}, ts{};
  for (int i = 1; i <= K; ++i) {
    tb[At(caller(i))] = coefficients[i];
    tm[At(caller(i))] = means[i];
    ts[At(caller(i))] = stddevs[i];
  }
  std::vector<double> tv(At(K * K + 1));
  const Mat1<double> reordered(tv, K, K);
  const Mat1<const double> v(covariance, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) reordered(caller(i), caller(j)) = v(i, j);
  for (int i = 1; i <= K; ++i) {
    coefficients[i] = tb[At(i)];
    means[i] = tm[At(i)];
    stddevs[i] = ts[At(i)];
  }
  for (int i = 1; i <= K * K; ++i) covariance[i] = tv[At(i)];
}

}  // namespace

void ResetLeastSquaresWork() {
  Work.rows.clear();
  Work.z.clear();
  Work.rows.shrink_to_fit();
  Work.z.shrink_to_fit();
}

void ComputeLeastSquares(LeastSquaresRequestRecord& request, int* regressors, double* means,
                         double* stddevs, double* crossproducts, double* covariance,
                         double* coefficients, int& status) {
  LeastSquaresRequestRecord& rq = request;
  if (rq.observer != nullptr) {
    rq.observer->seen = 0;
    rq.observer->complete = false;
  }
  LeastSquaresCall c;
  c.f.request = &request;
  c.f.K = rq.k;
  const int K = c.f.K;
  status = 0;
  if (K < 1 || K > kMaxK) {
    Fail(215, status);
    return;
  }
  CallerOrder restore(regressors, K);
  c.regressors = regressors;
  c.means = means;
  c.stddevs = stddevs;
  c.crossproducts = crossproducts;
  c.covariance = covariance;
  c.coefficients = coefficients;
  if (!OrderRegressors(c, status)) return;
  StartLeastSquaresSums(c);
  if (!SumFirstMoments(c, status) || !SumCentredMoments(c, status) ||
      !CheckRegressorVariation(c, status) || !CheckConditioning(c, status) ||
      !SolveWorkingSystem(c, status) || !SumSquaredResiduals(c, status) ||
      !CheckPerfectFit(c, status))
    return;
  StoreLeastSquaresResults(c, status);
  PutResultsInCallerOrder(c);
}

void DecomposeLu(double* a, int n, int* pivots, int& status) {
  status = 0;
  std::vector<double> scale(At(n + 1));
  const Mat1<double> A(a, n, n);
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(A(i, j)));
    if (big == 0.0) {
      status = 1;
      return;
    }
    scale[At(i)] = 1.0 / big;
  }
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i < j; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < i; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
    }
    double big = 0.0;
    int imax = j;
    for (int i = j; i <= n; ++i) {
      double sum = A(i, j);
      for (int k = 1; k < j; ++k) sum -= A(i, k) * A(k, j);
      A(i, j) = sum;
      const double t = scale[At(i)] * std::fabs(sum);
      if (t >= big) {
        big = t;
        imax = i;
      }
    }
    if (j != imax) {
      for (int k = 1; k <= n; ++k) std::swap(A(imax, k), A(j, k));
      scale[At(imax)] = scale[At(j)];
    }
    pivots[j] = imax;
    if (A(j, j) == 0.0) A(j, j) = 1e-20;
    if (j != n) {
      const double d = 1.0 / A(j, j);
      for (int i = j + 1; i <= n; ++i) A(i, j) *= d;
    }
  }
}

void SolveLu(const double* lu, int n, const int* pivots, double* b, double* x) {
  const Mat1<const double> A(lu, n, n);
  for (int i = 1; i <= n; ++i) x[i] = b[i];
  int first = 0;
  for (int i = 1; i <= n; ++i) {
    const int ip = pivots[i];
    double sum = x[ip];
    x[ip] = x[i];
    if (first != 0) {
      for (int j = first; j < i; ++j) sum -= A(i, j) * x[j];
    } else if (sum != 0.0) {
      first = i;
    }
    x[i] = sum;
  }
  for (int i = n; i >= 1; --i) {
    double sum = x[i];
    for (int j = i + 1; j <= n; ++j) sum -= A(i, j) * x[j];
    x[i] = sum / A(i, i);
  }
}

}  // namespace tbk
