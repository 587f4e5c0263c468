// KERNEL and NPREG (see kernel_command.h). The flow of one command: the options -> the
// analysed variables (the Rhs list, the groups of one variable, or a variable and its normal
// reference) -> for each: the sample, its moments, the sorted points, the bandwidth and the
// estimate -> the table (and the listing) -> matrix KERNEL -> the plot -> matrix KDE.
#include "fsrc/descriptive/kernel_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/kernel_estimation.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kListError = 451;
constexpr int kPenError = 591;
constexpr int kGroupError = 501;
constexpr int kStartError = 578;
constexpr int kSampleError = 579;
constexpr int kNoVariationError = 128;
constexpr int kBandwidthWarning = 1282;
constexpr int kLimitsWarning = 1283;
constexpr int kMaxVariables = 6;
constexpr int kMaxGroups = 5;
constexpr int kMaxSample = 50000;
constexpr int kMaxSortedSample = 10000;
constexpr int kMinSample = 10;
constexpr int kLanesSample = 4000;
constexpr std::size_t kCollectBlockRows = 4096;
constexpr int kMaxDensityPoints = 5000;
constexpr int kThinningStart = 1000;
constexpr double kLeastDeviation = 1e-6;
constexpr double kGreatestMatrixValue = 1e10;

struct KernelCommandOptions {
  bool regression = false;
  int kernel = kLogisticDensityKernel;
  double smooth = 0.0;
  int m0 = 500;
  int pts = 0;
  bool limits = false;
  double lo = 0.0, hi = 0.0;
  bool normal = false;
  bool cdf = false;
  bool list = false;
  bool plot = true;
  int group_variable = 0;
  std::vector<std::string> group_labels;
  bool start = false;
  std::vector<double> b;
  int weight_variable = 1;
  double weight_scale = 1.0;
  bool kde = false;
  bool keep = false;
  int y = 0;             // the regression's dependent variable
  std::vector<int> rhs;  // the Rhs variables (ONE left out), or the Rhs matrices' slots
  bool matrix = false;   // ;Rhs= names matrices: their columns are the analysed values
  int column = 0;        // ;Rhs=matrix[j]: the one column j (0: every column)
};

// One analysed variable: its sample, statistics and curve.
struct AnalysedVariable {
  std::string name;  // 8 characters
  int variable = 0;  // data variable (0: a group column or the reference)
  std::vector<double> x, y;
  std::vector<double> w;  // the weights (empty: every weight 1)
  std::vector<int> row;   // data row of each value (0: a stored value; empty: not kept)
  double sum_w = 0.0;
  double h = 0.0, mean = 0.0, sd = 0.0, skew = 0.0, kurt = 0.0, chi2 = 0.0;
  double xmin = 0.0, xmax = 0.0, ymin = 0.0, ymax = 0.0, cv = 0.0;
  std::vector<double> z, f;
  bool collect = false;  // the sample comes from the data (not a group or the reference)
  int n() const { return static_cast<int>(x.size()); }
};

bool ReadNumber(std::string_view key, double& value, bool& present) {
  std::string_view text;
  int pos = 0;
  present = FindSubcommandValue(key, text, &pos);
  if (!present) return true;
  int ivalue = 0, err = 0;
  if (pos > 0) ParseNumericValue(pos, value, ivalue, 0, err);
  return pos > 0 && err == 0;
}

bool ReadValueList(std::string_view key, std::vector<double>& out, bool& present) {
  std::string_view text;
  int pos = 0;
  present = FindSubcommandValue(key, text, &pos);
  if (!present) return true;
  if (pos == 0) return false;
  DynamicTable<double> values(1002, 0.0);
  int count = 0, status = 0;
  ParseValueSpec(pos, values, count, status);
  if (status != 0 || count < 1) return false;
  for (int k = 1; k <= count; ++k) out.push_back(values[At(k)]);
  return true;
}

bool ReadOptions(KernelCommandOptions& o) {
  ModelVariableListRecord& L = ModelVariableList;
  o.regression = CurrentModelCode == kModelNonparametricRegression || L.lhs_count > 0;
  std::string_view text;
  if (FindSubcommandValue("KER", text) && !text.empty()) {
    const int k = KernelFromLetter(text.front());
    if (k != 0) o.kernel = k;
  }
  bool present = false;
  if (FindSubcommandValue("SMO", text) && !text.empty() && KernelFromLetter(text.front()) != 0 &&
      std::isalpha(static_cast<unsigned char>(text.front())) != 0) {
    o.kernel = KernelFromLetter(text.front());
  } else if (!ReadNumber("SMO", o.smooth, present)) {
    ReportErrorText(kSampleError, "Unable to read the bandwidth in ;Smooth=value");
    return false;
  }
  if (!present && !ReadNumber("BAN", o.smooth, present)) {
    ReportErrorText(kSampleError, "Unable to read the bandwidth in ;Bandwidth=value");
    return false;
  }
  // A bandwidth that is not a positive number up to 1e9 leaves the rule of thumb.
  if (present && !(o.smooth > 0.0 && o.smooth <= 1.0e9)) {
    char text[64];
    std::snprintf(text, sizeof text, "Bandwidth %.4g is not in (0,1E9]: rule of thumb used.",
                  o.smooth);
    ReportErrorText(kBandwidthWarning, text);
    o.smooth = 0.0;
  }
  double pts = 0.0;
  if (!ReadNumber("PTS", pts, present)) {
    ReportErrorText(kSampleError, "Unable to read the number of points in ;Pts=n");
    return false;
  }
  o.pts = present ? static_cast<int>(std::clamp(std::trunc(pts), -1.0, 1.0e6)) : 0;
  o.m0 = o.pts <= 0 ? 500 : (o.pts <= 100 ? 100 : std::min(o.pts, 1000));
  std::vector<double> limits;
  if (!ReadValueList("LIM", limits, present)) {
    ReportErrorText(kSampleError, "Unable to read the two values of ;Limits=lower,upper");
    return false;
  }
  if (present && limits.size() == 2 && limits[0] < limits[1]) {
    o.limits = true;
    o.lo = limits[0];
    o.hi = limits[1];
  } else if (present) {
    ReportErrorText(kLimitsWarning, "KERNEL ;Limits=lo,hi needs two values, lo < hi. Not used.");
  }
  o.normal = FindShortSubcommand("NOR");
  o.cdf = FindShortSubcommand("CDF");
  o.list = FindShortSubcommand("LIS");
  o.plot = !FindShortSubcommand("NOP");
  if (FindSubcommandValue("GRO", text)) {
    o.group_variable = FindVariable(EngineName(text.substr(0, text.find_first_of(",;$"))).upper());
    if (o.group_variable <= 1) {
      ReportErrorText(kGroupError, "GROUP=Name. Cannot identify the name. Check vars.");
      return false;
    }
    o.group_labels = ReadDescriptiveLabels(kMaxGroups);
  }
  if (!ReadValueList("STA", o.b, o.start)) {
    ReportErrorText(kStartError, "Incompatible B and RHS=list were given for kernel");
    return false;
  }
  o.kde = FindShortSubcommand("KDE");
  o.weight_variable = L.weight_variable;
  o.weight_scale = L.weight_scale > 0.0 ? L.weight_scale : 1.0;
  // ;Res=name is read here as a result name: it takes the residual slot of the keep list.
  int res_pos = 0;
  if (FindSubcommandValue("RES", text, &res_pos) && res_pos > 0) KeepSlot(1) = res_pos;
  o.keep = KeepSlot(1) != 0 || KeepSlot(2) != 0;
  for (int k = 1; k <= L.lhs_count + L.rhs_count; ++k) {
    const int v = std::abs(L.Entry(k));
    if (k <= L.lhs_count) {
      if (o.y == 0) o.y = v;
      continue;
    }
    if (v > 1) o.rhs.push_back(v);
  }
  // NPREG;Rhs=y,x: the first list variable is y, the second x.
  if (o.regression && o.y == 0 && !o.rhs.empty()) {
    o.y = o.rhs.front();
    o.rhs.erase(o.rhs.begin());
  }
  return true;
}

// ;Rhs=matrix[j]: j, 0 without the bracket (or an unreadable one).
int SelectedMatrixColumn() {
  std::string_view value;
  if (!FindSubcommandValue("RHS", value)) return 0;
  const std::size_t open = value.find('[');
  if (open == std::string_view::npos) return 0;
  int j = 0;
  for (std::size_t k = open + 1;
       k < value.size() && std::isdigit(static_cast<unsigned char>(value[k])) != 0; ++k)
    j = std::min(j * 10 + (value[k] - '0'), 1000000);
  return j;
}

// The matrix form: each selected column of the Rhs matrices is one analysed variable, its
// values the column's rows that are not missing and at most 1e10 in magnitude (more than
// 50,000 stop the pass). False after an error.
bool CollectMatrixColumns(const KernelCommandOptions& o, std::vector<AnalysedVariable>& vars) {
  for (const int slot : o.rhs) {
    EngineName name;
    GetMatrixName(slot, name);
    int rows = MatrixTable.rows[static_cast<std::size_t>(slot)];
    int columns = MatrixTable.columns[static_cast<std::size_t>(slot)];
    std::vector<double> values(static_cast<std::size_t>(std::max(1, rows * columns)), 0.0);
    int limit = std::max(4, rows * columns);
    MoveNamedMatrix(name, slot, values, rows, columns, limit);
    if (limit != 0) return false;
    if (o.column > columns) {
      ReportErrorText(
          kListError,
          recio::FormatLine("('KERNEL;Rhs=',A,'[j]$ Column',I6,' is not in the "
                            "matrix; it has',I6,'.')",
                            {RightTrimmedText(std::string(name.padded())), o.column, columns}));
      return false;
    }
    const int first = o.column > 0 ? o.column : 1;
    const int last = o.column > 0 ? o.column : columns;
    if (vars.size() + static_cast<std::size_t>(last - first + 1) >
        static_cast<std::size_t>(kMaxVariables)) {
      ReportErrorText(kSampleError, "Maximum number kernels in one command is 6.");
      return false;
    }
    for (int c = first; c <= last; ++c) {
      AnalysedVariable a;
      a.name = columns == 1 ? std::string(name.padded().substr(0, 8))
                            : recio::FormatLine("(A5,':',I2.2)", {std::string(name.padded()), c});
      for (int r = 0; r < rows && a.n() <= kMaxSample; ++r) {
        const double x = values[static_cast<std::size_t>(r * columns + c - 1)];
        if (IsMissingValue(x) || std::abs(x) > kGreatestMatrixValue) continue;
        if (o.limits && (x < o.lo || x > o.hi)) continue;
        a.x.push_back(x);
        a.w.push_back(1.0);
        a.row.push_back(0);
      }
      vars.push_back(std::move(a));
    }
  }
  return true;
}

// Whether an observation's values (x not missing; y and w as read) enter the sample: y and w
// not missing, x within ;Limits.
bool Admitted(const KernelCommandOptions& o, double x, double y, double w) {
  if (IsMissingValue(y) || IsMissingValue(w)) return false;
  return !(o.limits && !o.regression && (x < o.lo || x > o.hi));
}

// Adds an admitted observation's values to a's sample, the weight scaled.
void Keep(const KernelCommandOptions& o, double x, double y, double w, int row,
          AnalysedVariable& a) {
  a.x.push_back(x);
  if (o.weight_variable > 1) a.w.push_back(w * o.weight_scale);
  if (o.regression) a.y.push_back(y);
  if (o.keep) a.row.push_back(row);
}

// The sample of one variable (or of the index b'x), with its weights (none without ;Wts) and
// its rows (for ;Keep and ;Res alone).
void CollectSample(const KernelCommandOptions& o, int variable, AnalysedVariable& a) {
  const bool weighted = o.weight_variable > 1;
  const auto most =
      static_cast<std::size_t>(std::clamp(DataAreaShape.SampleCount, 0, kMaxSample + 1));
  a.x.reserve(most);
  if (weighted) a.w.reserve(most);
  if (o.keep) a.row.reserve(most);
  if (o.regression) a.y.reserve(most);
  // One observation's values (x not missing; y and w where read); false stops the walk.
  auto take = [&](double x, double y, double w, int row) {
    if (!Admitted(o, x, y, w)) return true;
    if (a.n() > kMaxSample) return false;
    Keep(o, x, y, w, row, a);
    return true;
  };
  std::vector<int> list = {variable};
  if (o.regression) list.push_back(o.y);
  if (weighted) list.push_back(o.weight_variable);
  if (!o.start && PlainColumns(list)) {
    // The values straight from the data rows, as the walk would load them: the sample's rows
    // in fixed blocks on the lanes, each block's kept values in row order, the blocks then
    // joined in order (the first 50,001 kept values are the sample, as the walk stops there).
    // (The rows and the blocks' values reuse the engine thread's storage from command to
    // command, named by references that the lanes' work receives.)
    thread_local std::vector<int> rows_storage;
    thread_local std::vector<AnalysedVariable> parts_storage;
    std::vector<int>& rows = rows_storage;
    rows.clear();
    rows.reserve(static_cast<std::size_t>(std::max(DataAreaShape.SampleCount, 0)));
    WalkSampleRowBlocks(DataAreaShape.SampleCount, [&](const int* block, int n) {
      rows.insert(rows.end(), block, block + n);
    });
    const RowColumns columns(list.data(), static_cast<int>(list.size()));
    const int blocks = static_cast<int>((rows.size() + kCollectBlockRows - 1) / kCollectBlockRows);
    std::vector<AnalysedVariable>& parts = parts_storage;
    if (parts.size() < static_cast<std::size_t>(blocks))
      parts.resize(static_cast<std::size_t>(blocks));
    // Each block's room is taken here, on the engine's thread: a lane that allocated its own
    // would first have the allocator set up an arena for its thread, a cost far above the
    // block's work on the first command of a run.
    for (int block = 0; block < blocks; ++block) {
      AnalysedVariable& part = parts[static_cast<std::size_t>(block)];
      part.x.reserve(kCollectBlockRows);
      if (weighted) part.w.reserve(kCollectBlockRows);
      if (o.regression) part.y.reserve(kCollectBlockRows);
      if (o.keep) part.row.reserve(kCollectBlockRows);
    }
    RunOnWorkerLanes(blocks, rows.size() >= static_cast<std::size_t>(kLanesSample) ? 0 : 1,
                     [&](int first, int last) {
                       for (int block = first; block < last; ++block) {
                         AnalysedVariable& part = parts[static_cast<std::size_t>(block)];
                         part.x.clear();
                         part.y.clear();
                         part.w.clear();
                         part.row.clear();
                         const std::size_t from =
                             static_cast<std::size_t>(block) * kCollectBlockRows;
                         const std::size_t to = std::min(rows.size(), from + kCollectBlockRows);
                         double v[3] = {0.0, 0.0, 0.0};
                         for (std::size_t i = from; i < to; ++i) {
                           columns.Copy(rows[i], v);
                           const double y = o.regression ? v[1] : 0.0;
                           const double w = weighted ? v[list.size() - 1] : 1.0;
                           if (!IsMissingValue(v[0]) && Admitted(o, v[0], y, w))
                             Keep(o, v[0], y, w, rows[i], part);
                         }
                       }
                     });
    for (int block = 0; block < blocks; ++block) {
      const AnalysedVariable& part = parts[static_cast<std::size_t>(block)];
      const std::size_t room = static_cast<std::size_t>(kMaxSample + 1) - a.x.size();
      const std::size_t count = std::min(room, part.x.size());
      a.x.insert(a.x.end(), part.x.begin(), part.x.begin() + static_cast<std::ptrdiff_t>(count));
      if (weighted)
        a.w.insert(a.w.end(), part.w.begin(), part.w.begin() + static_cast<std::ptrdiff_t>(count));
      if (o.regression)
        a.y.insert(a.y.end(), part.y.begin(), part.y.begin() + static_cast<std::ptrdiff_t>(count));
      if (o.keep)
        a.row.insert(a.row.end(), part.row.begin(),
                     part.row.begin() + static_cast<std::ptrdiff_t>(count));
      if (count < part.x.size()) break;
    }
    return;
  }
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double x = 0.0;
    if (o.start) {
      for (std::size_t k = 0; k < o.rhs.size(); ++k) {
        const double v = CurrentObservation[At(o.rhs[k])];
        if (IsMissingValue(v)) return true;
        x += o.b[k] * v;
      }
    } else {
      x = CurrentObservation[At(variable)];
      if (IsMissingValue(x)) return true;
    }
    return take(x, o.regression ? CurrentObservation[At(o.y)] : 0.0,
                weighted ? CurrentObservation[At(o.weight_variable)] : 1.0,
                DataAreaShape.CurrentRow);
  });
}

// Step 5: the weighted moments; false (error 128) without spread.
bool ComputeMoments(AnalysedVariable& a) {
  const int n = a.n();
  auto weight = [&](std::size_t k) { return a.w.empty() ? 1.0 : a.w[k]; };
  double sw = 0.0, swx = 0.0;
  a.xmin = a.ymin = 1e300;
  a.xmax = a.ymax = -1e300;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    sw += weight(k);
    swx += weight(k) * a.x[k];
    a.xmin = std::min(a.xmin, a.x[k]);
    a.xmax = std::max(a.xmax, a.x[k]);
    if (!a.y.empty()) {
      a.ymin = std::min(a.ymin, a.y[k]);
      a.ymax = std::max(a.ymax, a.y[k]);
    }
  }
  a.sum_w = sw;
  a.mean = swx / sw;
  const double c = 1.0 / (sw - 1.0);
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const double d = a.x[k] - a.mean;
    m2 += weight(k) * d * d;
    m3 += weight(k) * d * d * d;
    m4 += weight(k) * d * d * d * d;
  }
  a.sd = std::sqrt(c * m2);
  if (!(a.sd > kLeastDeviation)) return false;
  a.skew = c * m3 / (a.sd * a.sd * a.sd);
  a.kurt = c * m4 / (a.sd * a.sd * a.sd * a.sd) - 3.0;
  // The Jarque-Bera form: n (S^2/6 + K^2/24), chi-squared with 2 degrees of freedom.
  a.chi2 = n * (a.skew * a.skew / 6.0 + a.kurt * a.kurt / 24.0);
  const double scale = n / sw;
  for (double& w : a.w) w *= scale;
  return true;
}

// Sorts the sample by x (stably), carrying y, w and the rows.
void SortSample(AnalysedVariable& a) {
  if (a.y.empty() && a.w.empty() && a.row.empty()) {
    SortValuesAscending(a.x);
    return;
  }
  std::vector<int> order;
  StableSortOrder(a.x, order);
  std::vector<double> buffer(a.x.size());
  auto permute = [&](auto& v, auto& copy) {
    if (v.empty()) return;
    for (std::size_t k = 0; k < order.size(); ++k) copy[k] = v[static_cast<std::size_t>(order[k])];
    v.swap(copy);
  };
  permute(a.x, buffer);
  permute(a.y, buffer);
  permute(a.w, buffer);
  std::vector<int> rows(a.row.size());
  permute(a.row, rows);
}

// The retained points of a sorted sample: every k-th above 1,000 points (k = n div 1,000, 2
// for 1,500..2,000), always with the last.
std::vector<int> RetainedPoints(int n) {
  int k = 1;
  if (n > kThinningStart) k = (n >= 1500 && n <= 2000) ? 2 : n / kThinningStart;
  std::vector<int> kept;
  for (int i = k - 1; i < n; i += k) kept.push_back(i);
  if (kept.empty() || kept.back() != n - 1) kept.push_back(n - 1);
  return kept;
}

// ---------------------------------------------------------------- output

std::string Frame(int nv) {
  return std::string(25, '-') + std::string(static_cast<std::size_t>(9 * nv), '-');
}

std::string StatisticLine(std::string_view label, const std::vector<AnalysedVariable>& vars,
                          double AnalysedVariable::*field) {
  std::string line = recio::FormatLine("(A21,4X)", {std::string(label)});
  for (const AnalysedVariable& a : vars) line += recio::FormatLine("(F9.4)", {a.*field});
  return line;
}

void WriteTable(const KernelCommandOptions& o, const std::vector<AnalysedVariable>& vars,
                int points) {
  const int nv = static_cast<int>(vars.size());
  std::vector<std::string> lines;
  lines.push_back(Frame(nv));
  lines.push_back(o.regression ? "Nonparametric Regression" : "Kernel Density Estimator");
  std::string name(KernelName(o.kernel));
  lines.push_back("Kernel Function    = " + std::string(13 - name.size(), ' ') + name);
  if (!o.regression) lines.push_back("Results matrix     =        KERNEL");
  if (o.group_variable > 1)
    lines.push_back(recio::FormatLine(
        "('Subsample of ',A8,' is  ',A8)",
        {PaddedVariableName(o.rhs.front()), PaddedVariableName(o.group_variable)}));
  if (o.cdf && !o.regression) lines.push_back("Kernel density integrated to   CDF");
  lines.push_back(
      recio::FormatLine("(A21,7X,I6)", {std::string("Observations       = "), vars.front().n()}));
  lines.push_back(recio::FormatLine("(A21,7X,I6)", {std::string("Points plotted     = "), points}));
  std::string names = recio::FormatLine("(A21,4X)", {std::string("Variables Analyzed = ")});
  for (const AnalysedVariable& a : vars) names += " " + a.name;
  lines.push_back(names);
  lines.push_back(StatisticLine("Bandwidth          = ", vars, &AnalysedVariable::h));
  lines.push_back(StatisticLine("Mean               = ", vars, &AnalysedVariable::mean));
  lines.push_back(StatisticLine("Standard Deviation = ", vars, &AnalysedVariable::sd));
  lines.push_back(StatisticLine("Skewness           = ", vars, &AnalysedVariable::skew));
  lines.push_back(StatisticLine("Kurtosis-3 (excess)= ", vars, &AnalysedVariable::kurt));
  lines.push_back(StatisticLine("Chi2 normality test= ", vars, &AnalysedVariable::chi2));
  lines.push_back(StatisticLine("Minimum            = ", vars, &AnalysedVariable::xmin));
  lines.push_back(StatisticLine("Maximum            = ", vars, &AnalysedVariable::xmax));
  if (o.regression)
    lines.push_back(StatisticLine("Cross val.R.M.S.E. = ", vars, &AnalysedVariable::cv));
  lines.push_back(Frame(nv));
  for (const std::string& l : lines) WriteOutputLine(RightTrimmedText(l));
  if (!o.list) return;
  const AnalysedVariable& a = vars.front();
  WriteOutputLine(o.regression ? "  Observation    z(i)        Regression"
                               : "  Observation    z(i)           Density");
  for (std::size_t i = 0; i < a.z.size(); ++i)
    WriteOutputLine(
        recio::FormatLine("(I8,F16.6,F15.6)", {static_cast<int>(i + 1), a.z[i], a.f[i]}));
}

// The curves: one plot of every variable's points and estimates, titled by the command's texts
// b (which take the plot's own title when the command gave none).
void SendKernelPlot(const KernelCommandOptions& o, const std::vector<AnalysedVariable>& vars,
                    PlotRequestBlockRecord& b) {
  double xlo = 1e300, xhi = -1e300, ylo = 1e300, yhi = -1e300;
  std::size_t npts = 0;
  for (const AnalysedVariable& a : vars) {
    for (std::size_t i = 0; i < a.z.size(); ++i) {
      xlo = std::min(xlo, a.z[i]);
      xhi = std::max(xhi, a.z[i]);
      ylo = std::min(ylo, a.f[i]);
      yhi = std::max(yhi, a.f[i]);
    }
    if (o.regression) {
      ylo = std::min(ylo, a.ymin);
      yhi = std::max(yhi, a.ymax);
    }
    npts = std::max(npts, a.z.size());
  }
  if (npts == 0) return;
  if (o.limits) {
    xlo = o.lo;
    xhi = o.hi;
  }
  if (o.cdf && !o.regression) {
    ylo = 0.0;
    yhi = 1.0;
  }
  // The axes over 300 points a 299th of the range apart.
  constexpr double kSpreadStep = 0.0033444816;
  const SpreadAxisScale xa = ScaleAxisOverSpread(xlo, (xhi - xlo) * kSpreadStep);
  const SpreadAxisScale ya = ScaleAxisOverSpread(ylo, (yhi - ylo) * kSpreadStep);
  const std::size_t nv = vars.size();
  std::vector<float> values(npts * nv * 2, 0.0F);
  for (std::size_t v = 0; v < nv; ++v) {
    const AnalysedVariable& a = vars[v];
    for (std::size_t i = 0; i < a.z.size(); ++i) {
      values[2 * v * npts + i] = static_cast<float>(a.z[i]);
      values[(2 * v + 1) * npts + i] = static_cast<float>(a.f[i]);
    }
  }
  std::vector<int> control =
      XYPlotControl(xa.intervals, ya.intervals, xa.minor, ya.minor, static_cast<int>(nv), 0);
  auto word = [&](int position) -> int& { return control[static_cast<std::size_t>(position - 1)]; };
  word(kPairingWord) = -1;
  for (std::size_t v = 0; v < nv && v < 6; ++v)
    word(kFirstSeriesCode + static_cast<int>(v)) = static_cast<int>(vars[v].z.size());
  std::string legend;
  for (const AnalysedVariable& a : vars) legend += PlotField(a.name);
  for (const AnalysedVariable& a : vars) legend += PlotField(a.name);
  std::string title;
  if (o.regression)
    title = recio::FormatLine("('Nonparametric Regression for ',A8)", {PaddedVariableName(o.y)});
  else if (o.cdf)
    title = recio::FormatLine("('Kernel Estimate',A1,' (',A8)",
                              {std::string(nv > 1 ? "s" : " "), std::string("CDF)")});
  else
    title = "Kernel Density Estimate";
  if (b.title_flag() == 0) b.text[kPlotTitle] = PlotField(title, kPlotTextLength);
  b.present[kPlotTitle] = 1;
  const std::string y_name = o.regression ? "E[y|xi]" : (o.cdf ? "CDF" : "Density");
  PlotWindowRequest request;
  request.window.kernel = 1;
  const std::array<float, 4> range = {xa.low, xa.high, ya.low, ya.high};
  SendPlotRequest(b, static_cast<int>(npts), values, range, control, PlotField(vars.front().name),
                  xa.text, PlotFields(xa.labels), PlotField(y_name), ya.text, PlotFields(ya.labels),
                  1, b.text[kPlotTitle], b.present[kPlotFooter], b.text[kPlotFooter], legend,
                  b.text[kPlotVerticalAxis], b.vaxis_flag(), {}, request);
}

// ;Keep and ;Res: a regression's fit and residual at each data row; a density's estimate at
// each observation's x (linear interpolation between the points) and the x itself.
void KeepValues(const KernelCommandOptions& o, const AnalysedVariable& a, int kernel) {
  const int n = a.n();
  std::vector<double> fitted(static_cast<std::size_t>(n), 0.0), second(fitted.size(), 0.0);
  if (o.regression) {
    KernelWorkspace ws;
    ws.h = a.h;
    ws.kernel = kernel;
    ws.yvar = 1;
    ws.mode = 1;
    ws.m = n;
    ws.x = a.x;
    ws.y = a.y;
    ws.w = a.w;
    ws.xmin = a.xmin;
    ws.xmax = a.xmax;
    EvaluateKernelEstimate(ws, 0);
    for (int i = 0; i < n; ++i) {
      fitted[static_cast<std::size_t>(i)] = ws.f[static_cast<std::size_t>(i)];
      second[static_cast<std::size_t>(i)] =
          a.y[static_cast<std::size_t>(i)] - ws.f[static_cast<std::size_t>(i)];
    }
  } else {
    for (int i = 0; i < n; ++i) {
      const double x = a.x[static_cast<std::size_t>(i)];
      const std::vector<double>& z = a.z;
      double v = 0.0;
      if (x <= z.front()) {
        v = a.f.front();
      } else if (x >= z.back()) {
        v = a.f.back();
      } else {
        const auto k =
            static_cast<std::size_t>(std::upper_bound(z.begin(), z.end(), x) - z.begin());
        const double t = (x - z[k - 1]) / (z[k] - z[k - 1]);
        v = a.f[k - 1] + t * (a.f[k] - a.f[k - 1]);
      }
      fitted[static_cast<std::size_t>(i)] = v;
      second[static_cast<std::size_t>(i)] = x;
    }
  }
  // The values by data row, in sample order (kind 21: actual, fitted, residual by columns).
  std::vector<std::pair<int, int>> by_row;
  for (int i = 0; i < n; ++i) by_row.emplace_back(a.row[static_cast<std::size_t>(i)], i);
  std::sort(by_row.begin(), by_row.end());
  std::vector<double> aux(3 * static_cast<std::size_t>(n) + 1, MissingValueCode);
  for (int k = 0; k < n; ++k) {
    const auto i = static_cast<std::size_t>(by_row[static_cast<std::size_t>(k)].second);
    aux[static_cast<std::size_t>(k + 1)] = o.regression ? a.y[i] : a.x[i];
    aux[static_cast<std::size_t>(n + k + 1)] = fitted[i];
    aux[static_cast<std::size_t>(2 * n + k + 1)] = second[i];
  }
  // The observations are walked in sample order; rows left out of the estimate (missing
  // values, outside the limits) get the missing-value code.
  std::vector<double> full(3 * static_cast<std::size_t>(DataAreaShape.SampleCount) + 1,
                           MissingValueCode);
  const int N = DataAreaShape.SampleCount;
  std::size_t next = 0;
  WalkSample(N, [&](int k) {
    if (next < by_row.size() && by_row[next].first == DataAreaShape.CurrentRow) {
      const auto src = static_cast<int>(next) + 1;
      full[static_cast<std::size_t>(k)] = aux[static_cast<std::size_t>(src)];
      full[static_cast<std::size_t>(N + k)] = aux[static_cast<std::size_t>(n + src)];
      full[static_cast<std::size_t>(2 * N + k)] = aux[static_cast<std::size_t>(2 * n + src)];
      ++next;
    }
  });
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list(2, 1);
  std::vector<double> b(2, 0.0);
  const RestoreOnExit y_word(L.lhs_count, o.regression ? o.y : 0);
  const RestoreOnExit k_word(L.rhs_count, 0);
  const RestoreOnExit kind_word(L.instrument_count, static_cast<int>(kPredictSuppliedValues));
  ComputePredictionsAndResiduals(list.data(), b.data(), full.data());
}

// Step 4: the groups of ;Group= as analysed variables; false after an error.
bool CollectGroups(KernelCommandOptions& o, std::vector<AnalysedVariable>& vars) {
  if (o.rhs.size() != 1 || o.start) {
    ReportErrorText(kGroupError, "Sample stratification can only be done for one X.");
    return false;
  }
  std::vector<int> codes;
  bool failed = false;
  auto fail = [&](const char* text) {
    ReportErrorText(text[0] == 'K' ? kGroupError : kSampleError, text);
    failed = true;
    return false;
  };
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double g = CurrentObservation[At(o.group_variable)];
    const double x = CurrentObservation[At(o.rhs.front())];
    if (IsMissingValue(g) || IsMissingValue(x)) return true;
    const int code = static_cast<int>(std::trunc(g));
    auto it = std::find(codes.begin(), codes.end(), code);
    if (it == codes.end()) {
      if (static_cast<int>(codes.size()) == kMaxGroups)
        return fail("KERNEL can only plot 5 groups at a time.");
      codes.push_back(code);
      AnalysedVariable a;
      const std::string digit = code >= 0 && code <= 9 ? std::to_string(code) : "*";
      a.name = PlotField(PaddedVariableName(o.group_variable).substr(0, 6) + "=" + digit);
      vars.push_back(a);
      it = codes.end() - 1;
    }
    AnalysedVariable& a = vars[static_cast<std::size_t>(it - codes.begin())];
    if (a.n() >= kMaxSortedSample)
      return fail("Subsample > 10000 is too large for kernel estimator.");
    a.x.push_back(x);
    a.w.push_back(1.0);
    a.row.push_back(DataAreaShape.CurrentRow);
    return true;
  });
  if (failed) return false;
  for (std::size_t k = 0; k < vars.size() && k < o.group_labels.size(); ++k)
    vars[k].name = PlotField(o.group_labels[k]);
  return true;
}

// The analysed variables: the groups, the regression's x or the index, or the Rhs list;
// false after an error.
bool ChooseVariables(KernelCommandOptions& o, std::vector<AnalysedVariable>& vars) {
  if (o.matrix) return CollectMatrixColumns(o, vars);
  if (o.group_variable > 1) return CollectGroups(o, vars);
  if (o.regression || o.start) {
    AnalysedVariable a;
    a.variable = o.start ? 0 : o.rhs.front();
    a.collect = true;
    a.name = o.start ? PlotField("Index") : PaddedVariableName(o.rhs.front());
    vars.push_back(a);
    return true;
  }
  if (o.rhs.size() > static_cast<std::size_t>(kMaxVariables)) {
    ReportErrorText(kSampleError, "Maximum number kernels in one command is 6.");
    return false;
  }
  for (const int v : o.rhs) {
    AnalysedVariable a;
    a.variable = v;
    a.collect = true;
    a.name = PaddedVariableName(v);
    vars.push_back(a);
  }
  return true;
}

// Step 5: the normal reference with the sample's mean and deviation, as a second variable
// (dropped with fewer than 10 values or no variance).
void AddNormalReference(const KernelCommandOptions& o, std::vector<AnalysedVariable>& vars) {
  std::vector<double> x;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[At(o.rhs.front())];
    if (!IsMissingValue(v)) x.push_back(v);
  });
  const auto n = static_cast<double>(x.size());
  double mean = 0.0, ss = 0.0;
  for (double v : x) mean += v;
  mean /= std::max(n, 1.0);
  for (double v : x) ss += (v - mean) * (v - mean);
  const double var = x.size() > 1 ? ss / (n - 1.0) : 0.0;
  if (x.size() < static_cast<std::size_t>(kMinSample) || var < 1e-8) return;
  AnalysedVariable r;
  r.name = PlotField("Normal_X");
  const double s = std::sqrt(var);
  for (std::size_t i = 1; i <= x.size(); ++i) {
    const double p = 1.0 / n + static_cast<double>(i - 1) * (n - 2.0) / ((n - 1.0) * n);
    r.x.push_back(mean + s * InverseNormalCdfRaw(p));
    r.w.push_back(1.0);
    r.row.push_back(0);
  }
  vars.push_back(r);
}

// Steps 6 and 7: the evaluation points and the bandwidth of one variable.
void SetUpEvaluation(const KernelCommandOptions& o, AnalysedVariable& a, KernelWorkspace& ws) {
  const int n = a.n();
  // Every sample is sorted (the sums do not depend on the order); the evaluation points
  // follow the sorted points only for samples of at most 10,000 and for groups.
  SortSample(a);
  const bool sorted = n <= kMaxSortedSample || o.group_variable > 1;
  int m = o.m0;
  std::vector<int> kept;
  if (sorted) {
    kept = RetainedPoints(n);
    m = static_cast<int>(kept.size());
  }
  ws.mode = sorted && o.regression ? 1 : 0;
  if (!o.regression && o.pts > 0) m = o.pts;
  if (!o.regression && m > kMaxDensityPoints) {
    int err = 0;
    ReportContinuingText(kSampleError, "Points for a density are limited to 5,000.", err);
    m = kMaxDensityPoints;
  }
  ws.rangeflag = o.limits && !o.regression ? 2 : 0;
  if (ws.mode == 1 || ws.rangeflag == 2) {
    // The evaluation points are sample points: the retained ones (or, for a larger sample,
    // m of the sorted points spread evenly).
    if (kept.empty() || static_cast<int>(kept.size()) > m) {
      kept.clear();
      const int count = std::min(m, n);
      for (int i = 0; i < count; ++i)
        kept.push_back(
            static_cast<int>(static_cast<long long>(i) * (n - 1) / std::max(count - 1, 1)));
    }
    m = static_cast<int>(kept.size());
    ws.eval_index = kept;
  }
  double range = a.xmax - a.xmin;
  if (o.limits && !o.regression) range = a.x.back() - a.x.front();
  a.h = o.smooth > 0.0 ? o.smooth : RuleOfThumbBandwidth(a.sd, range, a.sum_w);
  ws.h = a.h;
  ws.kernel = o.kernel;
  ws.yvar = o.regression ? 1 : 0;
  ws.m = m;
  ws.xmin = a.xmin;
  ws.xmax = a.xmax;
  // The sample moves to the workspace for the evaluation and back after it.
  ws.x = std::move(a.x);
  ws.y = std::move(a.y);
  ws.w = std::move(a.w);
}

// One variable: its sample, moments and estimate; false after an error.
bool EstimateVariable(const KernelCommandOptions& o, AnalysedVariable& a, int& points) {
  WriteOutputLine(RightTrimmedText(
      recio::FormatLine("('Computing kernel estimator for ',A8,'...')", {a.name})));
  if (a.collect) CollectSample(o, a.variable, a);
  const int n = a.n();
  if (n < kMinSample || n > kMaxSample) {
    ReportErrorText(kSampleError,
                    recio::FormatLine("('Included sample =',I6,' is too ',A6,' for kernel "
                                      "estimator.')",
                                      {n, std::string(n < kMinSample ? "small " : "large ")}));
    return false;
  }
  if (!ComputeMoments(a)) {
    SetExitCode(ExitCode::kSettingUp);
    int err = 0;
    ReportError(kNoVariationError, err);
    return false;
  }
  SetExitCode(ExitCode::kFinished);
  if (o.limits && !o.regression) {
    a.xmin = o.lo;
    a.xmax = o.hi;
  }
  KernelWorkspace ws;
  SetUpEvaluation(o, a, ws);
  EvaluateKernelEstimate(ws, o.cdf && !o.regression ? 1 : 0);
  a.x = std::move(ws.x);
  a.y = std::move(ws.y);
  a.w = std::move(ws.w);
  a.z = std::move(ws.z);
  a.f = std::move(ws.f);
  a.cv = ws.CV;
  points = std::max(points, ws.m);
  if (o.regression) {
    ScalarTable.name[At(kScalarTheta)] = EngineName("CVMSPE");
    SetResultScalar(kScalarTheta, ws.CV);
  }
  if (o.keep && KeepSlot(1) + KeepSlot(2) != 0) KeepValues(o, a, o.kernel);
  return true;
}

// Matrix KERNEL: (point, estimate) rows, two columns per variable; false when it cannot be
// stored.
bool StoreKernelMatrix(const std::vector<AnalysedVariable>& vars, int points,
                       std::vector<double>& table) {
  const auto nv = vars.size();
  table.assign(static_cast<std::size_t>(points) * 2 * nv, MissingValueCode);
  for (std::size_t v = 0; v < nv; ++v)
    for (std::size_t i = 0; i < vars[v].z.size(); ++i) {
      table[i * 2 * nv + 2 * v] = vars[v].z[i];
      table[i * 2 * nv + 2 * v + 1] = vars[v].f[i];
    }
  int err = 0;
  StoreNamedMatrix(table, EngineName("KERNEL"), points, 2 * static_cast<int>(nv), err);
  return err == 0;
}

// ;KDE=list: the estimate evaluated at each listed abscissa from the variable's sample,
// bandwidth and kernel (not read off the evaluation points), the CDF with ;CDF (matrix KDE).
void StoreEstimatesAtAbscissas(const KernelCommandOptions& o, const AnalysedVariable& a) {
  std::vector<double> xs;
  bool present = false;
  if (!ReadValueList("KDE", xs, present) || xs.empty()) {
    ReportErrorText(kListError, "Unable to read list of abscissas in ;KDE=list");
    return;
  }
  KernelWorkspace ws;
  ws.x = a.x;
  ws.w = a.w;
  ws.h = a.h;
  ws.kernel = o.kernel;
  std::vector<double> out(xs.size(), 0.0);
  EvaluateKernelAtPoints(ws, xs, o.cdf ? 1 : 0, out);
  StoreNamedMatrix(out, EngineName("KDE"), static_cast<int>(out.size()), 1);
}

// ;PEN(name)=spec[/PEN(name)=spec...]: the pen of the curve of a Rhs variable, as the line
// PENk=spec, k the variable's place in the Rhs list; false after error 591.
bool ReadKernelPens(const KernelCommandOptions& o) {
  const int end_of_command = CommandBuffer.EndPosition();
  const std::string_view text =
      CommandBuffer.View(1, end_of_command > 0 ? end_of_command : kCommandBufferLength);
  const auto fail = [](const char* message) {
    ReportErrorText(kPenError, message);
    return false;
  };
  for (std::size_t at = text.find(";PEN("); at != std::string_view::npos;
       at = text.find(";PEN(", at + 1)) {
    std::string_view segment = text.substr(at + 1);
    segment = segment.substr(0, segment.find_first_of(";$"));
    while (!segment.empty()) {
      const std::size_t close = segment.find(')');
      const std::size_t equals = segment.find('=');
      if (segment.substr(0, 4) != "PEN(" || close == std::string_view::npos || equals != close + 1)
        return fail("Check PEN setup in KERNEL. Not properly specified");
      const int v = FindVariable(EngineName(segment.substr(4, close - 4)).upper());
      if (v <= 1) return fail("Variable in PEN(name) is not in names table for data");
      const auto place = std::find(o.rhs.begin(), o.rhs.end(), v);
      if (place == o.rhs.end())
        return fail("Variable in PEN(name( is not one of the RHS variables");
      std::size_t end = segment.find("/PEN(");
      if (end == std::string_view::npos) end = segment.size();
      const std::string spec(segment.substr(equals + 1, end - equals - 1));
      const int k = static_cast<int>(place - o.rhs.begin()) + 1;
      int err = 0;
      ParsePenDefinitions(recio::FormatLine("('PEN',I1,'=',A)", {k, spec}) + "$", err);
      if (err != 0) return fail("Error in PEN setup. See earlier error");
      segment = end < segment.size() ? segment.substr(end + 1) : std::string_view();
    }
  }
  return true;
}

// True when the command holds a ;PEN(...) definition.
bool HoldsPenDefinitions() {
  const int end_of_command = CommandBuffer.EndPosition();
  return CommandBuffer.View(1, end_of_command > 0 ? end_of_command : kCommandBufferLength)
             .find(";PEN(") != std::string_view::npos;
}

// ;Rhs=matrix: the options that read data rows or name variables are not taken with it.
bool PrepareMatrixForm(KernelCommandOptions& o) {
  o.matrix = true;
  o.column = SelectedMatrixColumn();
  const std::array<std::pair<bool, std::string_view>, 8> refused = {{
      {o.regression, "Lhs"},
      {o.group_variable > 1, "Group"},
      {o.start, "Start"},
      {o.weight_variable > 1, "Wts"},
      {o.keep, "Keep"},
      {o.normal, "Normal"},
      {o.list, "List"},
      {HoldsPenDefinitions(), "PEN"},
  }};
  for (const auto& [given, key] : refused)
    if (given) {
      ReportFormNotAvailable("KERNEL;Rhs=matrix with ;" + std::string(key));
      return false;
    }
  if (o.kde &&
      (o.rhs.size() > 1 ||
       (o.column == 0 && MatrixTable.columns[static_cast<std::size_t>(o.rhs.front())] > 1))) {
    ReportErrorText(kNotAvailableError, "KDE=list is available for one Rhs variable alone.");
    return false;
  }
  return true;
}

// The options and their checks; false after an error.
bool PrepareCommand(KernelCommandOptions& o) {
  const std::string unbuilt = FindUnbuiltSubcommand(
      {"LHS", "RHS", "KER", "SMO", "BAN", "PTS", "LIM", "NOR", "CDF", "GRO", "LAB",
       "STA", "WTS", "LIS", "KDE", "KEE", "RES", "NOP", "TIT", "SUB", "VAX", "FOO",
       "SOU", "YAX", "PEN", "LEG", "TEX", "POS", "LIN", "DOT", "BOR", "MSE"});
  if (!unbuilt.empty()) {
    ReportFormNotAvailable(
        (CurrentModelCode == kModelNonparametricRegression ? "NPREG;" : "KERNEL;") + unbuilt);
    return false;
  }
  if (!ReadOptions(o)) return false;
  if (!o.rhs.empty() && MatrixNamedFirstIn("RHS") != 0) return PrepareMatrixForm(o);
  if (o.rhs.empty() || (o.regression && o.y <= 1)) {
    ReportErrorText(kSampleError, o.regression ? "NPREG needs ;Lhs=y and ;Rhs=x."
                                               : "KERNEL needs ;Rhs=list of variables.");
    return false;
  }
  // ;MSE asks for the cross-validated error, which every regression reports; a density has
  // none.
  if (!o.regression && FindShortSubcommand("MSE")) {
    ReportFormNotAvailable("KERNEL;Mse without ;Lhs");
    return false;
  }
  if (o.regression && !o.start && o.rhs.size() > 1) {
    ReportFormNotAvailable("NPREG on several Rhs variables without ;Start=b");
    return false;
  }
  if (o.kde && (o.regression || o.rhs.size() > 1 || o.group_variable > 1)) {
    ReportErrorText(kNotAvailableError, "KDE=list is available for one Rhs variable alone.");
    return false;
  }
  // The normal reference: one Rhs variable, no Lhs, at most 10,000 observations.
  o.normal = o.normal && !o.regression && o.rhs.size() == 1 && o.group_variable <= 1 &&
             DataAreaShape.SampleCount <= kMaxSortedSample;
  if (o.normal) o.kernel = kNormalDensityKernel;
  if (o.start && o.b.size() != o.rhs.size()) {
    ReportErrorText(kStartError, "Incompatible B and RHS=list were given for kernel");
    return false;
  }
  // Pens before any output: a density of 1..6 variables.
  if (!o.regression && o.rhs.size() <= static_cast<std::size_t>(kMaxVariables) &&
      !ReadKernelPens(o))
    return false;
  // Several curves keep nothing and list nothing.
  if (o.normal || (!o.regression && (o.rhs.size() > 1 || o.group_variable > 1))) {
    o.keep = false;
    o.list = false;
  }
  return true;
}

}  // namespace

void RunKernelCommand(ModelCommandRecord& command) {
  if (IsImputationRunActive()) return;
  SetExitCode(ExitCode::kSettingUp);
  KernelCommandOptions o;
  if (!PrepareCommand(o)) return;
  // A sample large enough for the evaluation's lanes has their threads started while it is
  // collected and sorted.
  if (DataAreaShape.SampleCount >= kLanesSample) PrepareKernelLanes(0);
  std::vector<AnalysedVariable> vars;
  if (!ChooseVariables(o, vars)) return;
  if (o.normal) AddNormalReference(o, vars);
  int points = 0;
  for (AnalysedVariable& a : vars)
    if (!EstimateVariable(o, a, points)) return;
  WriteTable(o, vars, points);
  std::vector<double> table;
  if (!o.regression && !StoreKernelMatrix(vars, points, table)) return;
  if (o.plot) SendKernelPlot(o, vars, command.plot_texts);
  if (o.kde) StoreEstimatesAtAbscissas(o, vars.front());
}

}  // namespace tbk
