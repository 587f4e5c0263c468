// HISTOGRAM (see histogram_command.h).
#include "fsrc/plotdata/histogram_command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/kernel_estimation.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/plotdata/plot_names.h"
#include "fsrc/plotdata/plot_options.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kLabelError = 501;
constexpr int kLimitsError = 516;
constexpr int kKernelError = 751;
constexpr int kTooManyObservations = 319;
constexpr int kTooManyBins = 361;
constexpr int kNoValues = 362;
constexpr int kMaxBins = 499;
constexpr int kIntervalsWarning = 1285;
constexpr int kMaxChoices = 15;
constexpr int kMaxGroups = 5;
constexpr int kMaxSideBySide = 4;
constexpr int kSideBySideTop = 40;
constexpr int kBinLabelSlots = 18;
constexpr int kShareLimit = 100000;
constexpr int kCurvePoints = kPlotCurvePoints;
constexpr int kHistogramKernelPoints = 250;

std::string WithoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// ---------------------------------------------------------------- options

struct HistogramOptions {
  bool list = false;
  bool kernel = false;
  bool box = false;
  bool stack = false;
  bool proportions = false;     // PRO
  bool intervals_only = false;  // CON
  int normal = 0;               // 1 or 2
  bool has_int = false;
  int intervals = 0;
  bool has_limits = false;
  bool limits_grid = false;  // lo(step)hi
  std::vector<double> limits;
  bool has_width = false;
  double width = 0.0;
  bool has_bin = false;
  double share = 0.0;
  bool has_group = false;
  int group_variable = 0;
  bool has_labels = false;
  std::vector<std::string> labels;
  bool has_choices = false;
  std::vector<std::string> choices;
  int weight_variable = 0;  // 0: none
  int weight_matrix = 0;    // matrix slot, 0: none
  int matrix = 0;           // ;Rhs= names a matrix: its slot
  std::vector<int> variables;
  PlotRequestBlockRecord texts;  // the command's plot texts
};

// The labels of a list option: cut at ',', ';' or '$', each keeping its first 8 characters.
std::vector<std::string> ReadLabelList(std::string_view key, bool& present) {
  std::string_view value;
  present = FindSubcommandValue(key, value);
  std::vector<std::string> out;
  if (!present) return out;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string_view::npos) end = value.size();
    if (end > at)
      out.push_back(
          PlotField(std::string(value.substr(at, std::min<std::size_t>(8, end - at))), 8));
    at = end + 1;
  }
  return out;
}

// A number option (;Int=, ;Width=, ;Bin=): false with its error when the value is unreadable.
bool ReadNumberOption(std::string_view key, bool& present, double& x) {
  std::string_view value;
  int pos = 0;
  present = FindSubcommandValue(key, value, &pos);
  if (!present) return true;
  int ivalue = 0, err = 0;
  if (pos > 0) ParseNumericValue(pos, x, ivalue, 0, err);
  if (pos == 0 || err != 0) {
    ReportError(kTooManyBins);
    return false;
  }
  return true;
}

// ;Limits=: two or more values, or lo(step)hi.
bool ReadLimits(HistogramOptions& o) {
  std::string_view value;
  int pos = 0;
  o.has_limits = FindSubcommandValue("LIM", value, &pos);
  if (!o.has_limits) return true;
  DynamicTable<double> values(8, 0.0);
  int count = 0, status = 0;
  if (pos > 0) ParseValueSpec(pos, values, count, status);
  if (pos == 0 || status != 0) return false;
  o.limits_grid = value.find('(') != std::string_view::npos;
  for (int k = 1; k <= count; ++k) o.limits.push_back(values[At(k)]);
  return true;
}

// The variable or matrix ;Wts= (or ;Count=) names.
void ReadWeights(HistogramOptions& o) {
  std::string_view value;
  if (!FindSubcommandValue("WTS", value) && !FindSubcommandValue("COU", value)) return;
  const EngineName name = EngineName(value.substr(0, value.find_first_of(",["))).upper();
  o.weight_variable = FindVariable(name);
  if (o.weight_variable <= 1) {
    o.weight_variable = 0;
    o.weight_matrix = FindMatrix(name);
  }
}

bool ReadOptions(HistogramOptions& o, const FamilyOptionSlot& options) {
  o.list = FindShortSubcommand("LIS");
  o.kernel = FindShortSubcommand("KER");
  o.box = FindShortSubcommand("BOX");
  o.stack = FindShortSubcommand("STA");
  o.proportions = PlotOptionsOf(options).proportions == 1;
  o.intervals_only = FindShortSubcommand("CON");
  int pos = 0, end = 0;
  FindSubcommand("NOR", pos, end);
  if (pos > 0) o.normal = (CommandBuffer[pos + 6] == '(' && CommandBuffer[pos + 7] == 'R') ? 2 : 1;
  double x = 0.0;
  if (!ReadNumberOption("INT", o.has_int, x)) return false;
  o.intervals = o.has_int ? static_cast<int>(std::clamp(std::trunc(x), -1.0, 1.0e6)) : 0;
  if (!ReadNumberOption("WID", o.has_width, o.width)) return false;
  if (!ReadNumberOption("BIN", o.has_bin, o.share)) return false;
  if (!ReadLimits(o)) return false;
  o.labels = ReadLabelList("LAB", o.has_labels);
  o.choices = ReadLabelList("CHO", o.has_choices);
  std::string_view group;
  o.has_group = FindSubcommandValue("GRO", group);
  if (o.has_group) o.group_variable = FindVariable(EngineName(group).upper());
  ReadWeights(o);
  o.matrix = MatrixNamedFirstIn("RHS");
  const ModelVariableListRecord& l = ModelVariableList;
  if (o.matrix == 0)
    for (int k = 1; k <= l.rhs_count; ++k) o.variables.push_back(l.entry[At(l.lhs_count + k)]);
  return true;
}

// ---------------------------------------------------------------- checks before counting

// Step 1: without ;Group and ;Choices the ;Labels= list names the bins.
bool CheckChoiceLabels(HistogramOptions& o) {
  if (!o.has_group && !o.has_choices && o.has_labels) {
    o.choices = o.labels;
    o.has_choices = true;
    o.labels.clear();
    o.has_labels = false;
  }
  if (static_cast<int>(o.choices.size()) > kMaxChoices) {
    ReportErrorText(kLabelError, "Can only use up to 15 CHOICE labels in HISTOGRAM.");
    return false;
  }
  return true;
}

// Step 3: what ;Kernel allows.
bool CheckKernelRequest(const HistogramOptions& o) {
  std::string message;
  if (static_cast<int>(o.variables.size()) > 1)
    message = "Only one variable can be plotted with HISTOGRAM;Kernel";
  else if (o.stack || o.has_group || o.has_choices || o.has_labels)
    message = "HISTOGRAM;Kernel must construct numerical labeling";
  else if (o.has_int || o.has_limits || o.has_width || o.has_bin || o.proportions)
    message = "Bins are constructed internally for HISTOGRAM;Kernel";
  else if (o.matrix != 0)
    message = "Input for HISTOGRAM;Kernel must be from data, not matrix.";
  if (!message.empty()) {
    ReportErrorText(kKernelError, message);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- the values

// The values counted: each with its weight and the index (0-based) of its set of bars.
// The kept values with their weights and set indexes. The weights and sets are stored only
// from the first weight other than 1 or set other than 0 on (the values before it filled in),
// so that the common case keeps the values alone.
struct HistogramValues {
  std::string name;  // 8 characters
  std::vector<double> x;
  std::vector<std::int64_t> weight;  // empty: every weight is 1
  std::vector<int> set;              // empty: every value is in set 0
  double minimum = 0.0, maximum = 0.0, sum = 0.0, sum_of_squares = 0.0;
  bool integer = true;
  int count() const { return static_cast<int>(x.size()); }
  std::int64_t WeightAt(std::size_t i) const { return weight.empty() ? 1 : weight[i]; }
  int SetAt(std::size_t i) const { return set.empty() ? 0 : set[i]; }
};

std::int64_t TruncatedWeight(double w) {
  return static_cast<std::int64_t>(std::clamp(std::trunc(w), -1.0e15, 1.0e15));
}

// The group codes of ;Group= over the sample (sorted, at most 5) and their labels.
struct HistogramGroups {
  std::vector<int> codes;
  std::vector<std::string> labels;  // 14 characters
};

bool ReadGroups(const HistogramOptions& o, HistogramGroups& g) {
  if (o.group_variable <= 1) {
    ReportErrorText(kLabelError, "GROUP=Name. Cannot identify the name. Check vars.");
    return false;
  }
  bool too_many = false;
  WalkSampleValues({o.group_variable}, DataAreaShape.SampleCount, [&](int, int, const double* v) {
    if (IsMissingValue(v[0])) return true;
    const int code = static_cast<int>(std::lround(std::clamp(v[0], -1.0e9, 1.0e9)));
    if (std::find(g.codes.begin(), g.codes.end(), code) != g.codes.end()) return true;
    if (static_cast<int>(g.codes.size()) == kMaxGroups) {
      too_many = true;
      return false;
    }
    g.codes.push_back(code);
    return true;
  });
  if (too_many) {
    ReportErrorText(kLabelError, "Histogram can only plot 5 groups at a time.");
    return false;
  }
  std::sort(g.codes.begin(), g.codes.end());
  const int n = static_cast<int>(g.codes.size());
  if (o.has_labels && static_cast<int>(o.labels.size()) < n) {
    ReportErrorText(kLabelError, recio::FormatLine("('You gave',I2,' ;LABELS for',I2,' groups.')",
                                                   {static_cast<int>(o.labels.size()), n}));
    return false;
  }
  const std::string name = PaddedVariableName(o.group_variable);
  for (int k = 0; k < n; ++k) {
    std::string label = o.has_labels
                            ? o.labels[static_cast<std::size_t>(k)]
                            : WithoutBlanks(recio::FormatLine(
                                  "(A8,'=',I5)", {name, g.codes[static_cast<std::size_t>(k)]}));
    g.labels.push_back(PlotField(label, 14));
  }
  return true;
}

int GroupIndex(const HistogramGroups& g, double v) {
  const int code = static_cast<int>(std::lround(std::clamp(v, -1.0e9, 1.0e9)));
  const auto it = std::find(g.codes.begin(), g.codes.end(), code);
  return it == g.codes.end() ? -1 : static_cast<int>(it - g.codes.begin());
}

void AddValue(HistogramValues& h, double x, std::int64_t w, int set) {
  if (h.x.empty()) h.minimum = h.maximum = x;
  h.minimum = std::min(h.minimum, x);
  h.maximum = std::max(h.maximum, x);
  h.sum += x;
  h.sum_of_squares += x * x;
  if (std::abs(x - std::round(x)) > 0.00001) h.integer = false;
  if (w != 1 && h.weight.empty()) h.weight.assign(h.x.size(), 1);
  if (set != 0 && h.set.empty()) h.set.assign(h.x.size(), 0);
  h.x.push_back(x);
  if (!h.weight.empty()) h.weight.push_back(w);
  if (!h.set.empty()) h.set.push_back(set);
}

// Step 5 for a variable of the data: visit(x, w, set) for every observation whose value and
// group code are not missing, w its weight; a visitor returning false ends the walk.
template <typename Visit>
void WalkKeptValues(const HistogramOptions& o, const HistogramGroups& g, int v, Visit&& visit) {
  std::vector<int> list = {v};
  if (o.weight_variable > 1) list.push_back(o.weight_variable);
  const std::size_t group_at = list.size();
  if (o.has_group) list.push_back(o.group_variable);
  WalkSampleValues(list, DataAreaShape.SampleCount, [&](int, int, const double* x) {
    if (IsMissingValue(x[0])) return true;
    int set = 0;
    if (o.has_group) {
      if (IsMissingValue(x[group_at])) return true;
      set = GroupIndex(g, x[group_at]);
      if (set < 0) return true;
    }
    return visit(x[0], o.weight_variable > 1 ? TruncatedWeight(x[1]) : std::int64_t{1}, set);
  });
}

void GatherVariable(const HistogramOptions& o, const HistogramGroups& g, int v,
                    HistogramValues& h) {
  h.name = PaddedVariableName(v);
  const std::size_t n = static_cast<std::size_t>(std::max(DataAreaShape.SampleCount, 0));
  h.x.reserve(n);
  WalkKeptValues(o, g, v, [&](double x, std::int64_t w, int set) {
    AddValue(h, x, w, set);
    return true;
  });
}

// Step 4: the elements of the named matrix, weighted by a matrix of as many elements.
bool GatherMatrix(const HistogramOptions& o, HistogramValues& h) {
  auto load = [](int slot, std::vector<double>& out, EngineName& name) {
    GetMatrixName(slot, name);
    int rows = MatrixTable.rows[static_cast<std::size_t>(slot)];
    int columns = MatrixTable.columns[static_cast<std::size_t>(slot)];
    out.assign(static_cast<std::size_t>(std::max(1, rows * columns)), 0.0);
    int limit = std::max(4, rows * columns);
    MoveNamedMatrix(name, slot, out, rows, columns, limit);
    out.resize(static_cast<std::size_t>(std::max(0, rows * columns)));
    return limit == 0;
  };
  std::vector<double> values, weights;
  EngineName name, weight_name;
  if (!load(o.matrix, values, name)) return false;
  h.name = std::string(name.padded().substr(0, 8));
  if (o.weight_matrix > 0) {
    if (!load(o.weight_matrix, weights, weight_name)) return false;
    if (weights.size() != values.size()) {
      ReportErrorText(kLabelError, ";WTS=matrix. Matrix is not same size as RHS matrix");
      return false;
    }
  }
  for (std::size_t k = 0; k < values.size(); ++k)
    if (!IsMissingValue(values[k]))
      AddValue(h, values[k], weights.empty() ? 1 : TruncatedWeight(weights[k]), 0);
  return true;
}

// ---------------------------------------------------------------- bins

// How the bins were chosen: the rules whose empty top bins are dropped are those chosen by
// neither ;Int nor ;Limits.
enum class BinRule {
  kInteger,
  kShare,
  kWidth,
  kDefault,
  kWeighted,
  kIntervals,
  kLimitPair,
  kLimitList,
  kLimitGrid
};

bool In(BinRule r, std::initializer_list<BinRule> rules) {
  return std::find(rules.begin(), rules.end(), r) != rules.end();
}

struct HistogramBins {
  BinRule rule = BinRule::kDefault;
  std::vector<double> b;  // b[0] .. b[nb], the boundaries
  int nb() const { return static_cast<int>(b.size()) - 1; }
  bool integer() const { return rule == BinRule::kInteger; }
};

void EqualBins(HistogramBins& bins, double lo, double width, int nb) {
  bins.b.resize(static_cast<std::size_t>(nb) + 1);
  for (int k = 0; k <= nb; ++k) bins.b[static_cast<std::size_t>(k)] = lo + k * width;
}

// Step 7: bins of about equal counts, at the order statistics.
bool ShareBins(const HistogramOptions& o, const HistogramValues& h, HistogramBins& bins) {
  const int n = h.count();
  if (n > kShareLimit) {
    ReportError(kTooManyObservations);
    return false;
  }
  const double p = o.share;
  if (!(p >= 0.03 && p <= 0.33)) {
    ReportError(kTooManyBins);
    return false;
  }
  std::vector<double> sorted = h.x;
  std::sort(sorted.begin(), sorted.end());
  int nb = static_cast<int>(std::trunc(1.0 / p));
  if ((1.0 - nb * p) / p > 0.5) ++nb;
  const int k = static_cast<int>(std::trunc(n * p));
  bins.rule = BinRule::kShare;
  bins.b.assign(1, sorted.front());
  for (int i = 1; i <= nb; ++i)
    bins.b.push_back(sorted[static_cast<std::size_t>(std::clamp(i * k, 1, n) - 1)]);
  return true;
}

// ;Int=n asks for more bins than the boundary table holds: the run is told how many it gets.
void WarnIfIntervalsCut(int asked, int used) {
  if (asked == used) return;
  char text[64];
  std::snprintf(text, sizeof text, "HISTOGRAM ;Int=%d: %d bins used.", asked, used);
  int err = 0;
  ReportErrorText(kIntervalsWarning, text, err);
}

// ;Limits with their rules; false with the error.
bool LimitBins(const HistogramOptions& o, const HistogramValues& h, HistogramBins& bins) {
  const double range = h.maximum - h.minimum;
  const std::vector<double>& v = o.limits;
  const int n = static_cast<int>(v.size());
  if (o.limits_grid && n == 3 && v[1] > 0.0 && v[2] > v[0]) {
    const double m = std::trunc(std::trunc(v[2] - v[0]) / v[1]);
    if (m >= 2.0 && m < 501.0) {
      bins.rule = BinRule::kLimitGrid;
      EqualBins(bins, v[0], v[1], static_cast<int>(m) - 1);
      return true;
    }
  } else if (!o.limits_grid && n == 2) {
    if (v[1] - v[0] <= 0.01 * range) {
      ReportError(kNoValues);
      return false;
    }
    const int nb = o.has_int ? std::clamp(o.intervals, 1, kMaxBins) : 40;
    if (o.has_int) WarnIfIntervalsCut(o.intervals, nb);
    bins.rule = BinRule::kLimitPair;
    EqualBins(bins, v[0], (v[1] - v[0]) / nb, nb);
    return true;
  } else if (!o.limits_grid && n >= 3 && n <= kMaxBins && (!o.has_int || o.intervals == n)) {
    bins.rule = BinRule::kLimitList;
    bins.b = v;
    bins.b.push_back(1.0e20);
    return true;
  }
  ReportError(kTooManyBins);
  return false;
}

// Step 8 but the share rule.
bool ChooseBins(const HistogramOptions& o, const HistogramValues& h, HistogramBins& bins) {
  const double range = h.maximum - h.minimum;
  const bool weighted = o.weight_variable > 1 || o.weight_matrix > 0;
  if (bins.rule == BinRule::kInteger) {
    EqualBins(bins, h.minimum, 1.0, kMaxBins);
  } else if (o.has_width) {
    if (!(o.width > 0.011 * range && o.width <= 0.333 * range)) {
      ReportError(kTooManyBins);
      return false;
    }
    bins.rule = BinRule::kWidth;
    EqualBins(bins, h.minimum, o.width, static_cast<int>(std::trunc(range / o.width)));
  } else if (!o.has_int && !o.has_limits) {
    int nb = 40;
    bins.rule = BinRule::kDefault;
    if (weighted) {
      // One bin per observation; the boundary table holds 500 values.
      nb = h.count();
      bins.rule = BinRule::kWeighted;
      if (nb > kMaxBins) {
        ReportError(kTooManyBins);
        return false;
      }
    }
    EqualBins(bins, h.minimum, range / nb, nb);
  } else if (o.has_int && !o.has_limits) {
    if (o.intervals < 1) {
      ReportError(kTooManyBins);
      return false;
    }
    const int nb = std::min(o.intervals, kMaxBins);
    WarnIfIntervalsCut(o.intervals, nb);
    bins.rule = BinRule::kIntervals;
    EqualBins(bins, h.minimum, range / nb, nb);
  } else if (!LimitBins(o, h, bins)) {
    return false;
  }
  // Bins that span the data end at its maximum, which rounding in the steps must not leave
  // out of the last bin.
  if (In(bins.rule, {BinRule::kDefault, BinRule::kWeighted, BinRule::kIntervals}))
    bins.b.back() = h.maximum;
  return true;
}

// The boundaries must rise.
bool CheckBoundaries(const HistogramBins& bins) {
  for (int k = 1; k <= bins.nb(); ++k) {
    const double lo = bins.b[static_cast<std::size_t>(k - 1)];
    const double hi = bins.b[static_cast<std::size_t>(k)];
    if (hi > lo) continue;
    ReportErrorText(kLimitsError, recio::FormatLine("('HIST: Bad limits=',I3,' and',I3,':',2F14.6)",
                                                    {k, k + 1, lo, hi}));
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- counting

struct HistogramCounts {
  int sets = 1;
  int nb = 0;
  std::vector<std::int64_t> count;  // set after set, nb each
  std::int64_t too_low = 0, too_high = 0;
  std::int64_t& at(int set, int bin) {
    return count[static_cast<std::size_t>(set) * static_cast<std::size_t>(nb) +
                 static_cast<std::size_t>(bin)];
  }
  std::int64_t BinTotal(int bin) const {
    std::int64_t t = 0;
    for (int s = 0; s < sets; ++s)
      t += count[static_cast<std::size_t>(s) * static_cast<std::size_t>(nb) +
                 static_cast<std::size_t>(bin)];
    return t;
  }
};

// Values counted in one piece; a longer list is counted in pieces of this many on the worker
// pool, each into counts of its own, and the pieces' counts added. Counts are whole numbers:
// the total is the same whatever the pieces and lanes.
constexpr int kCountPieceValues = 65536;

// Step 9 for values first .. last - 1: the last bin is closed at both ends. false at a
// negative frequency (nothing reported).
bool CountPiece(const HistogramValues& h, const std::vector<double>& b, int first, int last,
                HistogramCounts& c) {
  const int nb = c.nb;
  for (int i = first; i < last; ++i) {
    const double x = h.x[static_cast<std::size_t>(i)];
    const std::int64_t w = h.WeightAt(static_cast<std::size_t>(i));
    if (w < 0) return false;
    if (x < b.front()) {
      c.too_low += w;
    } else if (x > b.back()) {
      c.too_high += w;
    } else {
      const auto above = std::upper_bound(b.begin(), b.end(), x);
      const int bin = std::min(static_cast<int>(above - b.begin()) - 1, nb - 1);
      c.at(h.SetAt(static_cast<std::size_t>(i)), bin) += w;
    }
  }
  return true;
}

// Step 9: the values counted into the bins.
bool CountValues(const HistogramValues& h, const HistogramBins& bins, HistogramCounts& c) {
  const int nb = bins.nb();
  c.nb = nb;
  c.count.assign(static_cast<std::size_t>(c.sets) * static_cast<std::size_t>(nb), 0);
  const int n = h.count();
  const int pieces = (n + kCountPieceValues - 1) / kCountPieceValues;
  bool ok = true;
  if (pieces <= 1) {
    ok = CountPiece(h, bins.b, 0, n, c);
  } else {
    HistogramCounts empty = c;
    empty.too_low = empty.too_high = 0;
    std::vector<HistogramCounts> parts(static_cast<std::size_t>(pieces), empty);
    std::vector<char> fine(static_cast<std::size_t>(pieces), 1);
    std::atomic<int> next{0};
    auto run = [&](int) {
      for (int p = next.fetch_add(1); p < pieces; p = next.fetch_add(1)) {
        const int first = p * kCountPieceValues;
        const int last = std::min(n, first + kCountPieceValues);
        fine[static_cast<std::size_t>(p)] =
            CountPiece(h, bins.b, first, last, parts[static_cast<std::size_t>(p)]) ? 1 : 0;
      }
    };
    const int lanes = std::min(CriterionLaneCount(), pieces);
    if (lanes <= 1)
      run(0);
    else
      CriterionWorkerPool(lanes).Run(run);
    for (int p = 0; p < pieces; ++p) {
      const HistogramCounts& part = parts[static_cast<std::size_t>(p)];
      ok = ok && fine[static_cast<std::size_t>(p)] != 0;
      c.too_low += part.too_low;
      c.too_high += part.too_high;
      for (std::size_t k = 0; k < c.count.size(); ++k) c.count[k] += part.count[k];
    }
  }
  if (!ok) ReportErrorText(kLimitsError, "negative frequency");
  return ok;
}

// Step 10: empty top bins go for integer bins and for bins chosen by neither ;Int nor ;Limits.
bool DropEmptyTopBins(HistogramBins& bins, HistogramCounts& c) {
  if (!In(bins.rule, {BinRule::kInteger, BinRule::kShare, BinRule::kWidth, BinRule::kDefault,
                      BinRule::kWeighted}))
    return true;
  int nb = c.nb;
  while (nb > 0 && c.BinTotal(nb - 1) == 0) --nb;
  if (nb == 0) {
    ReportError(kNoValues);
    return false;
  }
  std::vector<std::int64_t> kept;
  for (int s = 0; s < c.sets; ++s)
    for (int k = 0; k < nb; ++k) kept.push_back(c.at(s, k));
  c.count = std::move(kept);
  c.nb = nb;
  bins.b.resize(static_cast<std::size_t>(nb) + 1);
  return true;
}

// ---------------------------------------------------------------- the listing

// Step 11, written only with ;List.
void WriteListing(const std::string& name, const HistogramBins& bins, const HistogramCounts& c,
                  int first_value, std::int64_t nobs) {
  std::int64_t total = 0;
  for (int k = 0; k < c.nb; ++k) total += c.BinTotal(k);
  auto clamped = [](std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, INT_MIN, INT_MAX));
  };
  WriteOutputLine(
      recio::FormatLine("('Histogram for ',A8,'  NOBS =',I8,', Too low:',I6,', Too high:',I6)",
                        {name, clamped(nobs), clamped(c.too_low), clamped(c.too_high)}));
  if (bins.integer()) {
    WriteOutputLine(
        recio::FormatLine("('Bin  Value of ',A8,' Frequency     Cumulative Frequency')", {name}));
  } else {
    WriteOutputLine("Bin is defined as Lower <= X < Upper.");
    WriteOutputLine("Bin  Lower limit   Upper limit       Frequency     Cumulative Frequency");
  }
  WriteOutputLine(std::string(72, '-'));
  std::int64_t cumulative = 0;
  for (int k = 0; k < c.nb; ++k) {
    const std::int64_t n = c.BinTotal(k);
    cumulative += n;
    const double share = total > 0 ? static_cast<double>(n) / static_cast<double>(total) : 0.0;
    const double cum_share =
        total > 0 ? static_cast<double>(cumulative) / static_cast<double>(total) : 0.0;
    if (bins.integer())
      WriteOutputLine(recio::FormatLine(
          "(I3,I8,I15,' (',F6.4,')',I12,' (',F6.4,')')",
          {k, first_value + k, clamped(n), share, clamped(cumulative), cum_share}));
    else
      WriteOutputLine(recio::FormatLine(
          "(I3,F13.3,F14.3,I11,' (',F6.4,')',I12,'(',F6.4,')')",
          {k, bins.b[static_cast<std::size_t>(k)], bins.b[static_cast<std::size_t>(k) + 1],
           clamped(n), share, clamped(cumulative), cum_share}));
  }
}

// ---------------------------------------------------------------- labels, curves, box

struct HistogramCurve {
  int flag = 0;
  std::array<float, kCurvePoints> x{};
  std::array<float, kCurvePoints> y{};
};

// The value at the right end of the axis of interval bins: one bin width past the last
// boundary but one.
double AxisTop(const HistogramBins& bins) {
  const int nb = bins.nb();
  return nb >= 2 ? 2.0 * bins.b[static_cast<std::size_t>(nb) - 1] -
                       bins.b[static_cast<std::size_t>(nb) - 2]
                 : bins.b.back();
}

// Each boundary's place on the axis (0 at b(1), 1 at the axis top), so that the bars stand
// between the axis positions of their limits; a boundary past the top (the open end of a
// list of limits) stands at the top.
std::vector<float> AxisPlaces(const HistogramBins& bins) {
  const double first = bins.b.front();
  const double span = AxisTop(bins) - first;
  std::vector<float> out;
  for (const double v : bins.b)
    out.push_back(static_cast<float>(span > 0.0 ? std::clamp((v - first) / span, 0.0, 1.0) : 0.0));
  return out;
}

// Step 12: five axis labels of interval bins, as the 8-character bin labels 0..4.
std::string IntervalAxisLabels(const HistogramBins& bins) {
  const double first = bins.b.front();
  const double top = AxisTop(bins);
  std::string labels;
  for (int j = 0; j <= 4; ++j) {
    const double v = first + j * (top - first) / 4.0;
    if (v >= -999.0 && v <= 9999.0)
      labels += PlotField(recio::FormatLine("(F8.3)", {v}), 8);
    else
      labels += PlotField(
          recio::FormatLine("(i8)", {static_cast<int>(std::clamp(std::trunc(v), -9.9e7, 9.9e7))}),
          8);
  }
  return labels;
}

// Step 14: normal curve 1 over the data range, normal curve 2 over the bins' span.
HistogramCurve NormalCurve(const HistogramOptions& o, const HistogramValues& h,
                           const HistogramBins& bins) {
  HistogramCurve c;
  // The abscissae are shares of the axis, which runs from b(1) to its top.
  const double first = bins.b.front();
  const double axis = AxisTop(bins) - first;
  if (!(axis > 0.0)) return c;
  const double n = h.count();
  const double mean = h.sum / n;
  const double variance = std::max(0.0, (h.sum_of_squares - n * mean * mean) / (n - 1.0));
  const double sd = std::sqrt(variance);
  if (o.normal == 1) {
    const double range = h.maximum - h.minimum;
    if (!(sd > 0.0)) return c;
    c.flag = 1;
    for (int j = 0; j < kCurvePoints; ++j) {
      const double x = h.minimum + j * 0.005 * range;
      c.x[static_cast<std::size_t>(j)] = static_cast<float>((x - first) / axis);
      c.y[static_cast<std::size_t>(j)] = static_cast<float>(1.75 * NormalPdf((x - mean) / sd));
    }
    return c;
  }
  double lo = bins.b.front();
  double hi = bins.b.back();
  if (bins.rule == BinRule::kLimitPair && lo <= h.minimum && hi >= h.maximum) {
    lo = h.minimum;
    hi = h.maximum;
  }
  const double sd2 = 0.2222222 * std::min(mean - lo, hi - mean);
  if (!(sd2 > 0.0) || mean + 0.5 * sd2 > hi || mean - 0.5 * sd2 < lo) return c;
  const double span = hi - lo;
  c.flag = 2;
  for (int j = 0; j < kCurvePoints; ++j) {
    const double x = lo + j * 0.005 * span;
    const double z = (x - mean) / sd2;
    c.x[static_cast<std::size_t>(j)] = static_cast<float>((x - first) / axis);
    c.y[static_cast<std::size_t>(j)] =
        std::abs(z) > 6.0 ? 0.0F : static_cast<float>(2.2222223 * NormalPdf(z));
  }
  return c;
}

// The logistic-kernel density of the values over 250 grid points, as the curve over the bars:
// the grid points inside the data's range, 201 of them taken evenly, each density divided by
// 1.25 times the largest. The abscissae are shares of the axis (lo..hi), so that the curve
// stands over the bars it estimates. False when the values give no estimate.
bool KernelCurve(const HistogramValues& h, double lo, double hi, HistogramCurve& c) {
  KernelWorkspace ws;
  ws.x = h.x;
  if (!SortNonmissingValues(ws.x, ws.xmax, ws.xmin, ws.s, ws.h)) return false;
  ws.w.assign(ws.x.size(), 1.0);
  ws.yvar = 0;
  ws.mode = 0;
  ws.m = kHistogramKernelPoints;
  ws.kernel = kLogisticDensityKernel;
  EvaluateKernelEstimate(ws, 0);
  std::vector<double> z, f;
  for (int i = 0; i < ws.m; ++i) {
    const double zi = ws.z[static_cast<std::size_t>(i)];
    if (zi < ws.xmin) continue;
    if (zi > ws.xmax) break;
    z.push_back(zi);
    f.push_back(ws.f[static_cast<std::size_t>(i)]);
  }
  const int count = static_cast<int>(z.size());
  if (count < 2 || !(hi > lo)) return false;
  std::array<double, kCurvePoints> pz{}, pf{};
  double largest = 0.0;
  for (int j = 0; j < kCurvePoints; ++j) {
    const int at =
        std::min(static_cast<int>(1 + static_cast<long long>(j) * count / kCurvePoints), count);
    pz[static_cast<std::size_t>(j)] = z[static_cast<std::size_t>(at - 1)];
    pf[static_cast<std::size_t>(j)] = f[static_cast<std::size_t>(at - 1)];
    largest = std::max(largest, pf[static_cast<std::size_t>(j)]);
  }
  if (!(largest > 0.0)) return false;
  c.flag = 1;
  for (std::size_t j = 0; j < pz.size(); ++j) {
    c.x[j] = static_cast<float>((pz[j] - lo) / (hi - lo));
    c.y[j] = static_cast<float>(pf[j] / (1.25 * largest));
  }
  return true;
}

// Step 15: lower whisker end, first quartile, median, mean, third quartile, upper whisker end,
// scaled to the axis. The third quartile stands at n + 1 - trunc((n + 3) / 4), the mirror of
// the first, so that it never lies past the last value.
std::array<float, kHistogramBoxValues> BoxStatistics(const HistogramValues& h, double lo,
                                                     double hi) {
  std::vector<double> v = h.x;
  std::sort(v.begin(), v.end());
  const int n = static_cast<int>(v.size());
  auto at = [&](int pos) { return v[static_cast<std::size_t>(std::clamp(pos, 1, n) - 1)]; };
  const double median = n % 2 == 1 ? at((n + 1) / 2) : 0.5 * (at(n / 2) + at(n / 2 + 1));
  const int q = (n + 3) / 4;
  const double q1 = at(q);
  const double q3 = at(n + 1 - q);
  const double lower = std::max(v.front(), median - 1.5 * (q3 - q1));
  const double upper = std::min(v.back(), median + 1.5 * (q3 - q1));
  const double mean = h.sum / n;
  std::array<float, kHistogramBoxValues> out{};
  const std::array<double, kHistogramBoxValues> raw = {lower, q1, median, mean, q3, upper};
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k] = static_cast<float>(hi > lo ? (raw[k] - lo) / (hi - lo) : 0.0);
  return out;
}

// ---------------------------------------------------------------- sending

struct HistogramPlot {
  int sets = 1;     // sets of bars side by side
  int stacked = 1;  // stacked parts of each bar
  int first = 0;    // the printed number of bin 0
  int layout = 0;
  std::string axis_text;
  std::string bin_labels;  // 18 x 8 characters
  std::vector<int> counts;
  HistogramCurve curve;
  std::vector<std::string> set_names;
  std::string group_variable;
  bool box = false;
  std::array<float, kHistogramBoxValues> box_values{};
  std::vector<float> bin_edges;
};

void SendHistogram(const HistogramPlot& p, int nb, const PlotRequestBlockRecord& t) {
  HistogramPlotWordsRecord w;
  w.group_variable = PlotField(p.group_variable);
  for (int k = 1; k <= kHistogramSets; ++k)
    w.set_names[static_cast<std::size_t>(k)] = k <= static_cast<int>(p.set_names.size())
                                                   ? p.set_names[static_cast<std::size_t>(k - 1)]
                                                   : std::string(14, ' ');
  w.box = p.box ? 1 : 0;
  for (int k = 1; k <= kHistogramBoxValues; ++k)
    w.box_values[static_cast<std::size_t>(k)] = p.box_values[static_cast<std::size_t>(k - 1)];
  const int title_flag = t.title_flag();
  const int caption_flag = title_flag == 1 ? t.subtitle_flag() : 0;
  SendHistogramPlotRequest(t, p.sets, p.first, nb, p.counts, PlotField(p.axis_text), p.layout,
                           PlotField(p.bin_labels, 8 * kBinLabelSlots), t.text[kPlotTitle],
                           title_flag, t.text[kPlotSubtitle], caption_flag, p.curve.flag, p.curve.x,
                           p.curve.y, 1, p.stacked, p.bin_edges, w);
}

std::vector<int> ClampedCounts(const std::vector<std::int64_t>& counts) {
  std::vector<int> out;
  out.reserve(counts.size());
  for (const std::int64_t c : counts)
    out.push_back(static_cast<int>(std::clamp<std::int64_t>(c, 0, INT_MAX)));
  return out;
}

// The CHOICE labels of integer bins: as many as bins; adds 10 to the layout.
bool ApplyChoiceLabels(const HistogramOptions& o, int nb, HistogramPlot& p) {
  if (!o.has_choices) return true;
  const int given = static_cast<int>(o.choices.size());
  if (given != nb) {
    ReportErrorText(kLabelError,
                    recio::FormatLine("('You gave',I3,' tags for',I3,' CHOICES.')", {given, nb}));
    return false;
  }
  p.bin_labels.clear();
  for (const std::string& c : o.choices) p.bin_labels += PlotField(c);
  p.layout += 10;
  return true;
}

// Steps 5 to 16 for one set of values.
bool HistogramOfValues(const HistogramOptions& o, const HistogramGroups& g, HistogramValues& h) {
  const double range = h.maximum - h.minimum;
  if (h.count() < 3 || range < 0.001) {
    ReportError(kNoValues);
    return false;
  }
  HistogramBins bins;
  const bool integer = h.integer && h.maximum <= 500.0 && h.minimum >= 0.0 && !o.intervals_only &&
                       !o.kernel && !o.has_bin;
  if (integer) bins.rule = BinRule::kInteger;
  if (o.has_bin && !ShareBins(o, h, bins)) return false;
  if (!o.has_bin && !ChooseBins(o, h, bins)) return false;
  if (!CheckBoundaries(bins)) return false;
  HistogramCurve kernel_curve;
  if (o.kernel && !KernelCurve(h, bins.b.front(), AxisTop(bins), kernel_curve)) {
    ReportErrorText(kKernelError, "Problem setting up data for KDE over histogram");
    return false;
  }
  HistogramCounts c;
  c.sets = std::max<int>(1, static_cast<int>(g.codes.size()));
  if (!CountValues(h, bins, c) || !DropEmptyTopBins(bins, c)) return false;
  HistogramPlot p;
  p.first = integer ? static_cast<int>(std::lround(h.minimum)) : 0;
  if (o.list) WriteListing(h.name, bins, c, p.first, h.count());
  p.sets = c.sets;
  p.axis_text = h.name;
  p.counts = ClampedCounts(c.count);
  if (integer) {
    p.layout = o.proportions ? 2 : 1;
    if (!ApplyChoiceLabels(o, c.nb, p)) return false;
  } else {
    if (o.has_choices) {
      ReportFormNotAvailable("HISTOGRAM;Choices for interval bins");
      return false;
    }
    p.bin_labels = IntervalAxisLabels(bins);
    p.bin_edges = AxisPlaces(bins);
    if (o.kernel)
      p.curve = kernel_curve;
    else if (o.normal > 0)
      p.curve = NormalCurve(o, h, bins);
  }
  if (o.has_group) {
    p.set_names = g.labels;
    p.group_variable = PaddedVariableName(o.group_variable);
  }
  if (o.box && h.count() <= kShareLimit) {
    p.box = true;
    // Shares of the axis: from the first to the last bin's value for whole numbers, from
    // b(1) to the axis top for intervals (the data's range with the default bins).
    const double lo = integer ? h.minimum : bins.b.front();
    const double hi = integer ? h.minimum + c.nb - 1 : AxisTop(bins);
    p.box_values = BoxStatistics(h, lo, hi);
  }
  SendHistogram(p, c.nb, o.texts);
  return true;
}

// ---------------------------------------------------------------- the side-by-side form

// Whole numbers 0 to 40 of each variable (or of the one variable by group) side by side.
// Returns false when a value is no such number: the ordinary form then follows. The walk
// stops at the first such value, so data of fractions cost next to nothing here.
bool SideBySideCounts(const HistogramOptions& o, const HistogramGroups& g,
                      std::vector<std::array<std::int64_t, kSideBySideTop + 1>>& rows, int& lo,
                      int& hi, bool& failed) {
  const bool by_group = o.variables.size() == 1;
  rows.assign(by_group ? g.codes.size() : o.variables.size(), {});
  lo = kSideBySideTop;
  hi = 0;
  bool whole = true;
  for (std::size_t r = 0; r < o.variables.size() && whole && !failed; ++r) {
    WalkKeptValues(o, g, o.variables[r], [&](double x, std::int64_t w, int set) {
      whole = x >= 0.0 && x <= kSideBySideTop && std::abs(x - std::trunc(x + 0.1)) < 0.0001;
      if (!whole) return false;
      if (w < 0) {
        ReportErrorText(kLimitsError, "negative frequency");
        failed = true;
        return false;
      }
      const int v = static_cast<int>(std::trunc(x + 0.1));
      rows[by_group ? static_cast<std::size_t>(set) : r][static_cast<std::size_t>(v)] += w;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      return true;
    });
  }
  return whole && hi >= lo;
}

// With ;List, the integer-bin table of each variable (or group) of the side-by-side form.
void ListSideBySide(const HistogramOptions& o, const HistogramGroups& g,
                    const std::vector<std::array<std::int64_t, kSideBySideTop + 1>>& rows, int lo,
                    int hi) {
  HistogramBins bins;
  bins.rule = BinRule::kInteger;
  EqualBins(bins, lo, 1.0, hi - lo + 1);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    HistogramCounts c;
    c.nb = hi - lo + 1;
    std::int64_t nobs = 0;
    for (int v = lo; v <= hi; ++v) {
      c.count.push_back(rows[r][static_cast<std::size_t>(v)]);
      nobs += rows[r][static_cast<std::size_t>(v)];
    }
    const std::string name = o.variables.size() == 1 ? PlotField(g.labels[r].substr(0, 8))
                                                     : PaddedVariableName(o.variables[r]);
    WriteListing(name, bins, c, lo, nobs);
  }
}

// The side-by-side form; false when it was given up (not every value a whole number 0..40).
bool TrySideBySide(const HistogramOptions& o, const HistogramGroups& g, bool& failed) {
  std::vector<std::array<std::int64_t, kSideBySideTop + 1>> rows;
  int lo = 0, hi = 0;
  if (!SideBySideCounts(o, g, rows, lo, hi, failed)) return failed;
  // Bars side by side carry no curve: ;Normal is passed over here.
  if (o.box) {
    ReportFormNotAvailable("HISTOGRAM;Box with bars side by side");
    failed = true;
    return true;
  }
  const int nb = hi - lo + 1;
  const bool by_group = o.variables.size() == 1;
  HistogramPlot p;
  p.first = lo;
  p.axis_text = "Variable";
  p.layout = o.proportions ? 2 : 1;
  if (!ApplyChoiceLabels(o, nb, p)) {
    failed = true;
    return true;
  }
  const int nrows = static_cast<int>(rows.size());
  for (int r = 0; r < nrows; ++r) {
    for (int v = lo; v <= hi; ++v) {
      std::int64_t c = rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(v)];
      if (o.stack && r > 0) c += rows[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(v)];
      rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(v)] = c;
      p.counts.push_back(static_cast<int>(std::clamp<std::int64_t>(c, 0, INT_MAX)));
    }
    p.set_names.push_back(
        by_group ? g.labels[static_cast<std::size_t>(r)]
                 : PlotField(PaddedVariableName(o.variables[static_cast<std::size_t>(r)]), 14));
  }
  if (o.list) ListSideBySide(o, g, rows, lo, hi);
  p.sets = o.stack ? 1 : nrows;
  p.stacked = o.stack ? nrows : 1;
  if (by_group) p.group_variable = PaddedVariableName(o.group_variable);
  SendHistogram(p, nb, o.texts);
  return true;
}

// The keys HISTOGRAM reads.
std::string UnbuiltKey() {
  return FindUnbuiltSubcommand({"RHS", "WTS", "COU", "INT", "LIM", "WID", "BIN", "GRO",
                                "LAB", "CHO", "NOR", "KER", "LIS", "BOX", "STA", "PRO",
                                "CON", "GRI", "TIT", "SUB", "YAX", "VAX", "LEG", "SOU",
                                "TEX", "FOO", "POS", "LIN", "DOT", "BOR"});
}

}  // namespace

void RunHistogramCommand(ModelCommandRecord& command) {
  if (OutputSwitches.OutputSuppressed == 1 || IsImputationRunActive()) return;
  if (const std::string key = UnbuiltKey(); !key.empty()) {
    ReportFormNotAvailable("HISTOGRAM;" + key);
    return;
  }
  HistogramOptions o;
  o.texts = command.plot_texts;
  if (!ReadOptions(o, command.family_options) || !CheckChoiceLabels(o)) return;
  if (o.kernel && !CheckKernelRequest(o)) return;
  const bool side_by_side = o.matrix == 0 && (o.variables.size() > 1 || o.has_group);
  if (side_by_side && static_cast<int>(o.variables.size()) > kMaxSideBySide) {
    ReportErrorText(kLabelError, "Histogram can only plot 4 variables at a time.");
    return;
  }
  if (o.has_group && (o.variables.size() > 1 || o.matrix != 0)) {
    ReportFormNotAvailable("HISTOGRAM;Group with several variables or a matrix");
    return;
  }
  HistogramGroups g;
  if (o.has_group && !ReadGroups(o, g)) return;
  bool failed = false;
  if (side_by_side && TrySideBySide(o, g, failed)) return;
  if (o.matrix != 0) {
    HistogramValues h;
    if (GatherMatrix(o, h)) HistogramOfValues(o, g, h);
    return;
  }
  if (o.variables.empty()) {
    ReportError(kNoValues);
    return;
  }
  for (const int v : o.variables) {
    HistogramValues h;
    GatherVariable(o, g, v, h);
    if (!HistogramOfValues(o, g, h)) return;
  }
}

}  // namespace tbk
