// Fisher's exact test (see fisher_exact.h).
//
// The probability of a table x with row totals r, column totals c and total N is
//   P(x) = prod r_i! prod c_j! / (N! prod x_ij!),
// so on the log scale it is a constant K plus the path value -sum log x_ij!. The network
// builds a table one column at a time (the smaller dimension's totals are the node, the
// larger dimension's categories the stages, smallest total first). A node is the sorted
// vector of row totals still to be filled; its key is that vector in a mixed radix of the
// original totals. For the paths that reach a node, the sum of the probabilities of all their
// completions is known in closed form (N'!/(prod r'_i! prod c'_j!) on the path scale), and
// two bounds on the path value of a completion -- an upper bound from spreading each column,
// and each row, as evenly as its caps allow, a lower bound from concentrating them -- decide
// most nodes at once: when even the most probable completion is no more probable than the
// observed table, every completion counts; when even the least probable one is more probable,
// none does. Only the undecided nodes go on to the next stage, each with the list of its
// distinct past path values (paths with equal values are merged and carry their
// multiplicity). The last column is forced, so every path ends decided.
#include "fsrc/numerics/fisher_exact.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

namespace {
// 0 on entry to FisherExactTest, 1 once an error has been reported.
int FisherErrorFlag = 0;

constexpr int kWarningBase = 1200;
// A table no more probable than the observed one within this relative margin counts as
// equally probable (the margin absorbs the rounding of the log factorial sums).
constexpr double kTieMargin = 1e-7;
// Past path values that agree to this relative margin are one value.
constexpr double kMergeMargin = 1e-9;
constexpr std::int64_t kLargestKey = 2147483647;

void FisherError(int number, std::string_view text) {
  ReportErrorText(kWarningBase + number, text, FisherErrorFlag);
}

// One stage of the network: the nodes (open addressing on the key) and their past paths
// (per node a binary tree on the value for merging, and a chain in arrival order).
struct Stage {
  std::vector<std::int64_t> key;
  std::vector<int> root, head, tail;  // per node slot
  std::vector<double> value, weight;  // per past path
  std::vector<int> left, right, next;
  int nodes = 0;
  int paths = 0;

  Stage(int ldkey, int ldstp)
      : key(ldkey, -1),
        root(ldkey, -1),
        head(ldkey, -1),
        tail(ldkey, -1),
        value(ldstp),
        weight(ldstp),
        left(ldstp),
        right(ldstp),
        next(ldstp) {}

  void Clear() {
    std::fill(key.begin(), key.end(), -1);
    nodes = 0;
    paths = 0;
  }
};

class Network {
 public:
  // rows and columns ascending; factorials are tabled up to size (at least the total).
  Network(std::vector<int> rows, std::vector<int> columns, int ldkey, int ldstp, int size)
      : rows_(std::move(rows)),
        columns_(std::move(columns)),
        a_(static_cast<int>(rows_.size())),
        stages_(static_cast<int>(columns_.size())),
        current_(ldkey, ldstp),
        following_(ldkey, ldstp) {
    int total = 0;
    for (int r : rows_) total += r;
    size = std::max(size, total);
    log_factorial_.assign(At(size) + 2, 0.0);
    for (int k = 1; k <= size + 1; ++k)
      log_factorial_[At(k)] = log_factorial_[At(k - 1)] + std::log(static_cast<double>(k));
    // The mixed radix of the keys: radix i is the product of (total j + 1) for j < i.
    radix_.assign(At(a_), 1);
    for (int i = 1; i <= a_; ++i) {
      const std::int64_t next = radix_[At(i - 1)] * (rows_[At(i - 1)] + 1);
      if (next - 1 > kLargestKey) {
        keys_fit_ = false;
        break;
      }
      if (i < a_) radix_[At(i)] = next;
    }
    constant_ = -Lf(total);
    for (int r : rows_) constant_ += Lf(r);
    for (int c : columns_) constant_ += Lf(c);
  }

  // False when the node keys would not fit in 31 bits.
  bool KeysFit() const { return keys_fit_; }

  double Lf(int k) const { return log_factorial_[At(k)]; }
  double Constant() const { return constant_; }

  void SetHybrid(double expect, double percnt, double emin) {
    expect_ = expect;
    percnt_ = percnt;
    emin_ = emin;
  }

  // pre := the total probability of the tables whose path value is at most threshold.
  // False after a warning (a workspace is full).
  bool Run(double threshold, double& pre);

 private:
  struct Bounds {
    double upper = 0.0;  // at least the largest path value of a completion
    double lower = 0.0;  // at most the smallest
    double total = 0.0;  // log of the sum of exp(path value) over the completions
  };

  std::int64_t KeyOf(const int* r) const {
    std::int64_t k = 0;
    for (int i = 0; i < a_; ++i) k += r[i] * radix_[At(i)];
    return k;
  }
  void Decode(std::int64_t k, int* r) const {
    for (int i = a_ - 1; i >= 0; --i) {
      r[i] = static_cast<int>(k / radix_[At(i)]);
      k -= r[i] * radix_[At(i)];
    }
  }

  // The largest sum of -log x! over x(1..n) <= caps (ascending) with sum x = c: as even as
  // the caps allow.
  double Spread(const int* caps, int n, int c) const {
    double s = 0.0;
    for (int i = 0; i < n; ++i) {
      const int left = n - i;
      const int share = c / left;
      if (caps[i] <= share) {
        s -= Lf(caps[i]);
        c -= caps[i];
        continue;
      }
      const int extra = c % left;
      return s - (left - extra) * Lf(share) - extra * Lf(share + 1);
    }
    return s;
  }
  // The smallest such sum: the largest caps filled first.
  double Concentrate(const int* caps, int n, int c) const {
    double s = 0.0;
    for (int i = n - 1; i >= 0 && c > 0; --i) {
      const int t = std::min(caps[i], c);
      s -= Lf(t);
      c -= t;
    }
    return s;
  }

  // The bounds of the completions of node r (ascending) with columns from..stages left.
  Bounds BoundsOf(const int* r, int from) const {
    Bounds b;
    int left = 0;
    for (int i = 0; i < a_; ++i) left += r[i];
    const int* c = columns_.data() + (from - 1);
    const int k = stages_ - from + 1;
    if (k == 1) {
      for (int i = 0; i < a_; ++i) b.total -= Lf(r[i]);
      b.upper = b.lower = b.total;
      return b;
    }
    double spread_by_columns = 0.0, concentrate_by_columns = 0.0;
    for (int j = 0; j < k; ++j) {
      spread_by_columns += Spread(r, a_, c[j]);
      concentrate_by_columns += Concentrate(r, a_, c[j]);
    }
    double spread_by_rows = 0.0, concentrate_by_rows = 0.0;
    b.total = Lf(left);
    for (int i = 0; i < a_; ++i) {
      spread_by_rows += Spread(c, k, r[i]);
      concentrate_by_rows += Concentrate(c, k, r[i]);
      b.total -= Lf(r[i]);
    }
    for (int j = 0; j < k; ++j) b.total -= Lf(c[j]);
    b.upper = std::min(spread_by_columns, spread_by_rows);
    b.lower = std::max(concentrate_by_columns, concentrate_by_rows);
    return b;
  }

  // The share of the completions of node r with path value at most room, by the chi-squared
  // approximation when the node's expected counts allow it; -1 when they do not.
  double ApproximateShare(const int* r, int from, double room) const;

  // A path of value v and multiplicity m reaching node r (ascending) with columns from..
  // stages left: summed at once, dropped, or kept in the following stage. False when the
  // stage's workspace is full (after the warning).
  bool Arrive(const int* r, int from, const Bounds& b, double v, double m, Stage& into,
              double& pre);
  bool Keep(const int* r, double v, double m, Stage& into);

  // Calls visit(x, arc) for every column x(1..a) <= r with sum c; arc = -sum log x_i!.
  template <typename Visit>
  void Columns(const int* r, int c, Visit&& visit);

  std::vector<int> rows_;     // node totals, ascending
  std::vector<int> columns_;  // stage totals, ascending (the order of the stages)
  int a_ = 0;
  int stages_ = 0;
  std::vector<double> log_factorial_;
  std::vector<std::int64_t> radix_;
  double constant_ = 0.0;
  bool keys_fit_ = true;
  double threshold_ = 0.0;
  double expect_ = 0.0, percnt_ = 0.0, emin_ = 1e30;
  Stage current_, following_;
};

double Network::ApproximateShare(const int* r, int from, double room) const {
  if (expect_ <= 0.0) return -1.0;
  const int* c = columns_.data() + (from - 1);
  const int k = stages_ - from + 1;
  int left = 0, rows = 0;
  for (int i = 0; i < a_; ++i) {
    left += r[i];
    if (r[i] > 0) ++rows;
  }
  if (rows < 2 || k < 2 || left == 0) return -1.0;
  int cells = 0, large = 0;
  double centre = 0.0;
  for (int i = 0; i < a_; ++i) {
    if (r[i] == 0) continue;
    for (int j = 0; j < k; ++j) {
      const double e = static_cast<double>(r[i]) * c[j] / left;
      if (e < emin_) return -1.0;
      ++cells;
      if (e >= expect_) ++large;
      centre -= LogGamma(e + 1.0);
    }
  }
  if (100.0 * large < percnt_ * cells) return -1.0;
  // Near its centre the path value is centre - X^2/2 with X^2 Pearson's statistic.
  const double x2 = 2.0 * (centre - room);
  if (x2 <= 0.0) return 1.0;
  return 1.0 - ChiSquaredCdf(x2, static_cast<double>((rows - 1) * (k - 1)));
}

bool Network::Keep(const int* r, double v, double m, Stage& into) {
  const std::int64_t k = KeyOf(r);
  const int slots = static_cast<int>(into.key.size());
  int slot = static_cast<int>(k % slots);
  for (int probes = 0; probes < slots; ++probes) {
    const std::int64_t held = into.key[At(slot)];
    if (held == -1 || held == k) break;
    slot = (slot + 1) % slots;
  }
  const auto s = At(slot);
  if (into.key[s] != k) {
    if (into.key[s] != -1) {
      FisherError(6, "Table value too large. Internal overflow.");
      return false;
    }
    ++into.nodes;
    into.key[s] = k;
    into.root[s] = into.head[s] = into.tail[s] = -1;
  }
  // The node's tree of past values: an equal value takes the path in.
  int* link = &into.root[s];
  while (*link != -1) {
    const auto p = At(*link);
    const double d = v - into.value[p];
    if (std::fabs(d) <= kMergeMargin * std::max(1.0, std::fabs(v))) {
      into.weight[p] += m * std::exp(d);
      return true;
    }
    link = d < 0.0 ? &into.left[p] : &into.right[p];
  }
  if (into.paths >= static_cast<int>(into.value.size())) {
    FisherError(7, "Step array is full. Internal overflow.");
    return false;
  }
  const int p = into.paths++;
  const auto q = At(p);
  into.value[q] = v;
  into.weight[q] = m;
  into.left[q] = into.right[q] = into.next[q] = -1;
  *link = p;
  if (into.tail[s] == -1)
    into.head[s] = p;
  else
    into.next[At(into.tail[s])] = p;
  into.tail[s] = p;
  return true;
}

bool Network::Arrive(const int* r, int from, const Bounds& b, double v, double m, Stage& into,
                     double& pre) {
  if (v + b.upper <= threshold_) {
    pre += m * std::exp(constant_ + v + b.total);
    return true;
  }
  if (v + b.lower > threshold_) return true;
  const double share = ApproximateShare(r, from, threshold_ - v);
  if (share >= 0.0) {
    pre += share * m * std::exp(constant_ + v + b.total);
    return true;
  }
  return Keep(r, v, m, into);
}

template <typename Visit>
void Network::Columns(const int* r, int c, Visit&& visit) {
  std::vector<int> x(At(a_), 0);
  std::vector<int> room(At(a_) + 1, 0);  // room[i]: r(i..a) summed
  for (int i = a_ - 1; i >= 0; --i) room[At(i)] = room[At(i) + 1] + r[i];
  // Depth-first over the cells of the column, the first cell outermost.
  auto fill = [&](auto&& self, int i, int rest, double arc) -> void {
    if (i == a_ - 1) {
      x[At(i)] = rest;
      visit(x.data(), arc - Lf(rest));
      return;
    }
    const int low = std::max(0, rest - room[At(i) + 1]);
    const int high = std::min(r[i], rest);
    for (int t = low; t <= high; ++t) {
      x[At(i)] = t;
      self(self, i + 1, rest - t, arc - Lf(t));
    }
  };
  if (c <= room[0]) fill(fill, 0, c, 0.0);
}

bool Network::Run(double threshold, double& pre) {
  threshold_ = threshold;
  pre = 0.0;
  current_.Clear();
  const Bounds start = BoundsOf(rows_.data(), 1);
  if (!Arrive(rows_.data(), 1, start, 0.0, 1.0, current_, pre)) return false;
  std::vector<int> node(At(a_)), child(At(a_));
  for (int s = 1; s < stages_ && current_.nodes > 0; ++s) {
    following_.Clear();
    for (std::size_t slot = 0; slot < current_.key.size(); ++slot) {
      if (current_.key[slot] == -1) continue;
      Decode(current_.key[slot], node.data());
      bool full = false;
      Columns(node.data(), columns_[At(s - 1)], [&](const int* x, double arc) {
        if (full) return;
        for (int i = 0; i < a_; ++i) child[At(i)] = node[At(i)] - x[i];
        std::sort(child.begin(), child.end());
        const Bounds b = BoundsOf(child.data(), s + 1);
        for (int p = current_.head[slot]; p != -1 && !full; p = current_.next[At(p)])
          full = !Arrive(child.data(), s + 1, b, current_.value[At(p)] + arc,
                         current_.weight[At(p)], following_, pre);
      });
      if (full) return false;
    }
    std::swap(current_, following_);
  }
  return true;
}

}  // namespace

void FExact(int nrow, int ncol, const double* table, int ldtabl, double expect, double percnt,
            double emin, double& prt, double& pre, int ldkey, int ldstp, int ntot, int nco,
            int nca) {
  prt = pre = kFisherMissingProbability;
  if (nrow > ldtabl) {
    FisherError(1, "Internal error. Table is larger than work array");
    return;
  }
  if (ncol <= 1) {
    FisherError(4, "NCOL must be greater than 1.0.");
    return;
  }
  // The counts, the smaller dimension's categories as the node rows.
  const bool by_rows = nrow == nca && ncol == nco;
  const int a = by_rows ? nrow : ncol;
  const int b = by_rows ? ncol : nrow;
  std::vector<int> count(At(a) * At(b), 0);
  std::int64_t total = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const double v = table[(j - 1) * ldtabl + i];
      if (!(v >= 0.0)) {
        FisherError(2, "All elements of TABLE must be positive.");
        return;
      }
      if (v >= static_cast<double>(kLargestKey) ||
          total + static_cast<std::int64_t>(v) > kLargestKey) {
        FisherError(5, "Internal error in FExact.Integer overflow");
        return;
      }
      const int n = static_cast<int>(v);
      const int node = by_rows ? i : j, stage = by_rows ? j : i;
      count[static_cast<std::size_t>((node - 1) * b + stage - 1)] = n;
      total += n;
    }
  if (total == 0) {
    FisherError(3, "All elements of TABLE are zero.");
    return;
  }
  std::vector<int> rows(At(a), 0), columns(At(b), 0);
  for (int i = 0; i < a; ++i)
    for (int j = 0; j < b; ++j) {
      rows[At(i)] += count[At(i * b + j)];
      columns[At(j)] += count[At(i * b + j)];
    }
  // Empty categories take no part; with one category left there is a single table.
  std::erase(rows, 0);
  std::erase(columns, 0);
  if (rows.size() < 2 || columns.size() < 2) {
    prt = pre = 1.0;
    return;
  }
  std::sort(rows.begin(), rows.end());
  std::sort(columns.begin(), columns.end());
  Network network(rows, columns, ldkey, ldstp,
                  static_cast<int>(std::max<std::int64_t>(total, ntot)));
  if (!network.KeysFit()) {
    FisherError(5, "Internal error in FExact.Integer overflow");
    return;
  }
  network.SetHybrid(expect, percnt, expect > 0.0 ? emin : 1e30);
  double observed = 0.0;
  for (int n : count) observed -= network.Lf(n);
  double sum = 0.0;
  if (!network.Run(observed + kTieMargin, sum)) return;
  prt = std::exp(network.Constant() + observed);
  pre = std::min(sum, 1.0);
}

void FisherExactTest(int nrow, int ncol, const double* table, int ldtabl, double expect,
                     double percnt, double emin, double& prt, double& pre, int& status) {
  FisherErrorFlag = 0;
  prt = pre = kFisherMissingProbability;
  if (ldtabl < nrow) {
    FisherError(1, "Internal error. Table is larger than work array");
    status = FisherErrorFlag;
    return;
  }
  std::int64_t ntot = 0;
  for (int i = 1; i <= nrow; ++i)
    for (int j = 1; j <= ncol; ++j) {
      const double v = table[(j - 1) * ldtabl + i];
      if (!(v >= 0.0)) {
        FisherError(2, "All elements of TABLE must be positive.");
        status = FisherErrorFlag;
        return;
      }
      if (static_cast<double>(ntot) + v > static_cast<double>(kLargestKey)) {
        FisherError(5, "Internal error in FExact.Integer overflow");
        status = FisherErrorFlag;
        return;
      }
      ntot = static_cast<std::int64_t>(static_cast<double>(ntot) + v);
    }
  if (ntot == 0) {
    FisherError(3, "All elements of TABLE are zero!");
    status = FisherErrorFlag;
    return;
  }
  const int nco = std::max(nrow, ncol);
  const int nca = nrow + ncol - nco;
  FExact(nrow, ncol, table, ldtabl, expect, percnt, emin, prt, pre, kFisherKeyTableSize,
         kFisherStepTableSize, static_cast<int>(ntot), nco, nca);
  status = FisherErrorFlag;
}

}  // namespace tbk
