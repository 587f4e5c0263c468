// DSTAT (see dstat_command.h). A pass for the weight factor when the weights are scaled, a
// first pass that accumulates the weighted sums of powers, minima, maxima and counts, and a
// second pass for the sums of squared deviations; the table is then written row by row and
// the results stored as LASTDSTA.
#include "fsrc/descriptive/dstat_command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/result_matrix_labels.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/descriptive/correlations.h"
#include "fsrc/descriptive/descriptive_options.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/normal_quantile_plot.h"
#include "fsrc/descriptive/quantiles.h"
#include "fsrc/descriptive/range_plot.h"
#include "fsrc/descriptive/stratified_descriptives.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

namespace {

// DSTAT;Plot sorts at most this many observations of each variable.
constexpr int kMaxPlottedObservations = 50000;
constexpr const char* kDashLine =
    "--------+---------------------------------------------------------------------";

std::string RightJustified(std::string_view text) {
  std::string s(text.substr(0, std::min<std::size_t>(text.size(), 8)));
  s.resize(8, ' ');
  RightJustifyText(std::span<char>(s.data(), s.size()));
  return s;
}

void SetExitCode(double value) {
  int ignored = 0;
  SetScalarByName(EngineName("EXITCODE"), value, ignored);
}

// text blank-padded (or cut) to n characters, as a fixed-length text field holds it.
std::string Padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(text.size(), n)));
  s.resize(n, ' ');
  return s;
}

// The first-order autocorrelations of the last DSTAT, by list position.
std::vector<double> LastAutocorrelationValues;

constexpr const char* kHeading1 =
    "        |                  Standard                                    Missing";
constexpr const char* kHeading2 =
    "Variable|         Mean    Deviation      Minimum      Maximum    Cases  Values";

struct Moments {
  double s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0, sw = 0.0, ssd = 0.0;
  double minimum = 1e10, maximum = -1e10;
  double lag = 0.0, previous = 0.0;  // ;AR1: lag products, last valid deviation
  bool has_previous = false;
  double vc = -1.0;  // cluster-corrected variance (-1: none)
  int n = 0;
};

// The options of the command that change the table.
struct Options {
  bool all = false, normal = false, ar1 = false, values = false, quantiles = false;
  bool plot = false;       // ;Plot: the normal quantile plots
  bool intervals = false;  // ;Conf (or ;SEM): the tests of zero mean
  int critical = 0;        // 2: t critical values below 100 observations (;SEM(T))
  double level = 0.95;
  bool fixed_digits = false, definitions = false, bad_level = false;
};

Options ReadOptions() {
  Options o;
  o.normal = SubcommandGiven("NOR");
  o.all = SubcommandGiven("ALL");
  o.ar1 = SubcommandGiven("AR1");
  o.values = SubcommandGiven("VAL");
  o.quantiles = SubcommandGiven("QUA");
  o.plot = SubcommandGiven("PLO");
  o.fixed_digits = SubcommandGiven("FIX");
  o.definitions = SubcommandGiven("DEF");
  o.intervals = SubcommandGiven("CONF");
  int pos = 0, end = 0;
  FindSubcommand("SEM", pos, end);
  if (pos != 0) {
    o.intervals = true;
    o.critical = 1;
    const std::string_view text = CommandBuffer.View(pos, end - 1);
    if (text.find("(T") != std::string_view::npos) o.critical = 2;
  }
  o.level = EstimationDefaults.confidence_level;
  std::string_view value;
  if (FindSubcommandValue("CLE", value)) {
    const std::string v(value);
    char* stop = nullptr;
    const double level = std::strtod(v.c_str(), &stop);
    if (v.empty() || stop == v.c_str()) {
      o.bad_level = true;
    } else {
      // Two decimals, within 0.10 .. 0.99.
      o.level = std::clamp(std::trunc(level * 100.0) / 100.0, 0.1, 0.99);
    }
  }
  return o;
}

// The caption line of a constructed product, ratio or power term of the model list (empty
// for a plain variable): the first factor, the operator and the second factor, with the
// power when it is not the first.
std::string TermCaption(int v) {
  ModelTermParts term;
  if (!FindModelTermParts(v, term)) return {};
  const auto [base, operand, code] = term;
  if (base <= 1) return {};
  EngineName first;
  GetVariableName(base, first);
  const int t = (code % 100) / 10, u = code % 10;
  const double power = u == 0 ? t : t + u / 10.0;
  const bool powered = power != 0.0 && power != 1.0;
  if (operand <= 1)
    return powered
               ? recio::FormatLine("(A8,'| ^',F3.1,10X)", {RightJustified(first.padded()), power})
               : std::string();
  EngineName second;
  GetVariableName(operand, second);
  const std::string op = code / 100 == 1 ? "/" : "*";
  if (powered)
    return recio::FormatLine("(A8,'| ',A1,1X,A8,'^',F3.1)", {RightJustified(first.padded()), op,
                                                             std::string(second.padded()), power});
  return recio::FormatLine("(A8,'| ',A1,1X,A8,5X)",
                           {RightJustified(first.padded()), op, std::string(second.padded())});
}

// The two-sided t critical value of level with df degrees of freedom: the square root of
// the F(1, df) quantile at level.
double TwoSidedT(double level, int df) {
  double f = 0.0;
  InverseCdfBySearch(1, df, 3, f, level);
  return std::sqrt(f);
}

struct ValueCounts {
  int negative = 0, zero = 0, positive = 0, integer = 0, real = 0, unique = 0;
};

// ;Values: the signs, integers and reals among the valid values of variable i, and its
// distinct values (compared exactly; the count stops at 100).
template <typename Walk>
ValueCounts CountValues(Walk& walk, int i) {
  ValueCounts v;
  std::vector<double> seen;
  walk([&](const double* x, double) {
    const double xi = x[i];
    if (IsDescribedMissing(xi)) return;
    if (xi < 0.0)
      ++v.negative;
    else if (std::fabs(xi) < 1e-9)
      ++v.zero;
    else
      ++v.positive;
    if (std::fabs(xi) - std::fabs(std::trunc(xi)) >= 0.0001)
      ++v.real;
    else
      ++v.integer;
    if (seen.size() < 100 && std::find(seen.begin(), seen.end(), xi) == seen.end())
      seen.push_back(xi);
  });
  v.unique = static_cast<int>(seen.size());
  return v;
}

// The CSV lines of the results when an export file is open. False when writing failed
// (reported).
bool ExportResults(const std::vector<std::string>& names, const std::vector<double>& results) {
  if (ExportUnit == 0 || !recio::IsUnitOpen(ExportUnit)) return true;
  std::vector<std::string> lines;
  lines.push_back("Descriptive Statistics for Current Sample");
  lines.push_back(recio::FormatLine(
      "(8(A8,','),A8)",
      {"Variable", Padded("Mean", 8), "Std.Dev.", "Skewness", "Kurtosis", Padded("Minimum", 8),
       Padded("Maximum", 8), "NumCases", Padded("Missing", 8)}));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const double* r = &results[i * 8];
    lines.push_back(recio::FormatLine("(A8,',',7(G14.6,','),G14.6)",
                                      {names[i], r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7]}));
  }
  lines.push_back("");
  for (std::string& line : lines) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (recio::WriteLine(ExportUnit, line) != 0) {
      WriteOutputLine("An error occurred attempting to export to the file. Make sure");
      WriteOutputLine("the export file is not in use by Excel or some other program.");
      ReportErrorText(451, "Problem occurred attempting to export to export file.");
      return false;
    }
  }
  return true;
}

// QUAN;Rhs=matrix: the percentile tables of the columns (more than 10 rows, at most 10
// columns), five columns a table, and LASTQNTL.
void MatrixQuantiles(const std::vector<double>& matrix, int rows, int columns,
                     const EngineName& name, bool intervals) {
  if (rows <= 10) return ReportErrorText(451, "Cannot compute quantiles with <= 10 observations");
  if (columns > 10)
    return ReportErrorText(451, "Exceeded maximum columns (10) in matrix for quantiles");
  const std::vector<QuantileColumn> q = ComputeMatrixQuantiles(matrix, rows, columns);
  std::vector<std::string> labels = ReadDescriptiveLabels(50);
  for (int c = static_cast<int>(labels.size()) + 1; c <= columns; ++c)
    labels.push_back(name.str() + ":" + std::to_string(c));
  labels.resize(static_cast<std::size_t>(columns));
  for (int first = 0; first < columns; first += 5) {
    const int n = std::min(5, columns - first);
    PrintPercentileTable(std::span<const QuantileColumn>(q).subspan(first, n),
                         std::span<const std::string>(labels).subspan(first, n), intervals);
  }
  StoreQuantileResults(q);
}

}  // namespace

std::string FormatNumberByMagnitude(double value) {
  const double a = std::fabs(value);
  if (a >= 1e7 && a < 1e8)
    return recio::FormatLine("(I12)", {static_cast<long long>(std::trunc(value))});
  if (a < 1e7 && std::fabs(a - std::trunc(a)) < 1e-7)
    return recio::FormatLine("(I10,'.0')", {static_cast<long long>(std::trunc(value))});
  const char* format = "(D12.6)";
  if (a < 1e-10)
    format = "(F12.7)";
  else if (a >= 0.00009999 && a < 10.0)
    format = "(F12.6)";
  else if (a >= 10.0 && a < 100.0)
    format = "(F12.5)";
  else if (a >= 100.0 && a < 1000.0)
    format = "(F12.4)";
  else if (a >= 1000.0 && a < 1e4)
    format = "(F12.3)";
  else if (a >= 1e4 && a < 1e5)
    format = "(F12.2)";
  else if (a >= 1e5 && a < 1e7)
    format = "(F12.1)";
  std::string text = recio::FormatLine(format, {value});
  text.resize(12, ' ');
  if (format[1] == 'F') {
    // Up to seven trailing zeros are blanked and the text moved right.
    std::string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    for (int k = 0; k < 7 && !trimmed.empty() && trimmed.back() == '0'; ++k) trimmed.pop_back();
    text = std::string(12 - trimmed.size(), ' ') + trimmed;
  }
  return text;
}

namespace {

// What DSTAT carries from one stage to the next: the request, the described list (variables
// or the columns of a matrix), the weights, the sums of each variable and the results.
struct DstatState {
  bool corr_verb = false;
  bool quan_verb = false;
  bool boxp_verb = false;
  bool box_plots = false;  // ;BoxPlots or BOXP
  bool table = false;
  Options o;
  // The matrix form: the columns of a named matrix.
  int slot = 0;
  std::vector<double> matrix;
  int rows = 0, columns = 0;
  EngineName matrix_name;
  std::vector<int> vars;
  std::vector<std::string> names;
  int k = 0;
  int wvar = 1;
  int count = 0;
  std::vector<double> row;
  double factor = 1.0;
  std::vector<Moments> m;
  double total_weight = 0.0;
  int observations = 0;
  bool clusters = false;
  std::vector<double> results;
  std::string title;
  PlotRequestBlockRecord plot_texts;  // the command's, for the box and quantile plots

  // The observations described: the current sample, or the rows of the matrix (weight 1).
  template <typename Visit>
  int Walk(Visit&& visit) {
    if (slot != 0) {
      for (int t = 0; t < rows; ++t) visit(&matrix[static_cast<std::size_t>(t * columns)], 1.0);
      return rows;
    }
    return WalkSample(count, [&](int) {
      for (int i = 0; i < k; ++i) row[At(i)] = CurrentObservation[At(vars[At(i)])];
      visit(row.data(), wvar > 1 ? CurrentObservation[At(wvar)] : 1.0);
    });
  }
  bool WeightOf(double raw, double& w) const {
    if (wvar <= 1) {
      w = 1.0;
      return true;
    }
    if (IsDescribedMissing(raw)) return false;
    w = raw * factor;
    return true;
  }
};

// The statistics of one row of the table.
struct RowStatistics {
  double mean = 0.0, sd = 0.0, minimum = 0.0, maximum = 0.0, skew = 0.0, kurt = 0.0;
  int missing = 0;
};

void Unavailable(const std::string& what) {
  ReportFormNotAvailable(what);
}

// The sub-commands and the verb (DSTAT, CORR or QUAN). False when the command ends here.
bool ReadDstatRequest(DstatState& d, const FamilyOptionSlot& options) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  d.boxp_verb = S.Word(kBoxPlotSwitch) != 0;
  const DescriptiveOptionsRecord& keys = DescriptiveOptionsOf(options);
  d.box_plots = d.boxp_verb || keys.box_plots != 0;
  {
    // The box plot takes its own options besides the table's; the normal quantile plots
    // their texts.
    const bool plot = SubcommandGiven("PLO");
    std::string unbuilt;
    if (d.box_plots)
      unbuilt =
          FindUnbuiltSubcommand({"RHS", "WTS",  "ALL", "NOR", "OUT", "COR", "COV", "QUA", "AR1",
                                 "VAL", "CONF", "CLE", "SEM", "FIX", "DEF", "LAB", "CLU", "BOX",
                                 "TIT", "SUB",  "VAX", "LEG", "LIM", "BAR", "PLO", "STR"});
    else if (plot)
      unbuilt = FindUnbuiltSubcommand({"RHS", "WTS", "ALL", "NOR",  "OUT", "COR", "COV",
                                       "QUA", "AR1", "VAL", "CONF", "CLE", "SEM", "FIX",
                                       "DEF", "LAB", "CLU", "PLO",  "TIT", "SUB", "VAX"});
    else
      unbuilt =
          FindUnbuiltSubcommand({"RHS", "WTS", "ALL", "NOR", "OUT", "COR", "COV", "QUA", "AR1",
                                 "VAL", "CONF", "CLE", "SEM", "FIX", "DEF", "LAB", "CLU", "STR"});
    if (!unbuilt.empty()) {
      Unavailable((d.boxp_verb ? "BOXP;" : "DSTAT;") + unbuilt);
      return false;
    }
  }
  // Nothing to describe with the output suppressed or inside the passes of an imputation run.
  if (OutputSwitches.OutputSuppressed != 0 || ImputationRunState.replication_mode != 0)
    return false;
  d.corr_verb = keys.correlation_verb != 0;
  d.quan_verb = keys.quantile_verb != 0;
  // CORR and QUAN print no descriptive table, only their own step.
  d.table = !d.corr_verb && !d.quan_verb && !d.boxp_verb;
  d.o = ReadOptions();
  if (d.o.bad_level) {
    ReportErrorText(451, "DSTAT;CLEVEL=value: the confidence level must be a number.");
    return false;
  }
  return true;
}

// The matrix form: the columns of a named matrix (QUAN's quantiles of them end the command).
// False when the command ends here.
bool ReadMatrixForm(DstatState& d) {
  d.slot = MatrixNamedFirstIn("RHS");
  if (d.slot == 0) return true;
  if (d.corr_verb) {
    Unavailable("CORR;Rhs=matrix");
    return false;
  }
  if (d.o.plot) {
    Unavailable("DSTAT;Plot with Rhs=matrix");
    return false;
  }
  GetMatrixName(d.slot, d.matrix_name);
  d.rows = MatrixTable.rows[d.slot];
  d.columns = MatrixTable.columns[d.slot];
  d.matrix.assign(static_cast<std::size_t>(std::max(1, d.rows * d.columns)), 0.0);
  int limit = std::max(4, d.rows * d.columns);
  MoveNamedMatrix(d.matrix_name, d.slot, d.matrix, d.rows, d.columns, limit);
  if (limit != 0) return false;
  SetExitCode(0.0);
  if (d.quan_verb) {
    MatrixQuantiles(d.matrix, d.rows, d.columns, d.matrix_name, d.o.intervals);
    return false;
  }
  if (d.rows < 3) {
    ReportErrorText(451, "DSTAT;Rhs=matrix...$ Not enough obs (rows). only 1 or 2");
    return false;
  }
  if (d.columns >= 151) {
    ReportErrorText(451, "DSTAT;Rhs=matrix...$ Too many columns. > 150.");
    return false;
  }
  d.o.all = d.o.normal = d.o.ar1 = d.o.values = d.o.quantiles = false;
  return true;
}

// The described list: every variable but ONE, _SAMPLE_ and the bracketed names; in the
// matrix form the columns, named M:01, M:02, ... unless ;Labels= names them. False when the
// list is empty.
bool ListDescribed(DstatState& d) {
  ModelVariableListRecord& L = ModelVariableList;
  if (d.slot != 0) {
    for (int c = 1; c <= d.columns; ++c) {
      d.vars.push_back(c);
      d.names.push_back(
          recio::FormatLine("(A5,':',I2.2)", {std::string(d.matrix_name.padded()), c}));
    }
    const std::vector<std::string> labels = ReadDescriptiveLabels(150);
    for (std::size_t c = 0; c < labels.size() && c < d.names.size(); ++c) d.names[c] = labels[c];
  } else {
    for (int i = 0; i < L.rhs_count; ++i) {
      const int v = std::abs(L.Entry(kRhsStagingFirst + i));
      if (v <= 1) continue;
      EngineName name;
      GetVariableName(v, name);
      if (name.upper().trimmed() == "_SAMPLE_" || name[7] == ']') continue;
      d.vars.push_back(v);
      d.names.push_back(std::string(name.padded()));
    }
  }
  d.k = static_cast<int>(d.vars.size());
  return d.k != 0;
}

// The weights: scaled to sum to the count of valid weights unless given as ",N".
void ScaleWeights(DstatState& d) {
  ModelVariableListRecord& L = ModelVariableList;
  d.wvar = d.slot == 0 && L.weight_variable > 1 ? L.weight_variable : 1;
  d.count = d.slot != 0 ? d.rows : DataAreaShape.SampleCount;
  d.row.assign(static_cast<std::size_t>(d.k), 0.0);
  d.factor = d.wvar > 1 ? L.weight_scale : 1.0;
  if (d.wvar > 1 && std::fabs(d.factor - 1.0) > 0.0001) {
    double c = 0.0, s = 0.0;
    d.Walk([&](const double*, double w) {
      if (IsDescribedMissing(w)) return;
      c += 1.0;
      s += w;
    });
    if (s > 1.0) d.factor = c / s;
    L.weight_scale = d.factor;
  }
}

// The two passes: sums of powers, extremes and counts; then squared deviations about the
// means and, with ;AR1, the products of each deviation with the previous valid deviation of
// the same variable. False (after the error) when the weights sum to less than 2.
bool AccumulateDescriptiveMoments(DstatState& d) {
  const int k = d.k;
  d.m.assign(static_cast<std::size_t>(k), Moments());
  std::vector<Moments>& m = d.m;
  d.observations = d.Walk([&](const double* x, double raw) {
    double w = 0.0;
    if (!d.WeightOf(raw, w)) return;
    d.total_weight += w;
    for (int i = 0; i < k; ++i) {
      const double xi = x[i];
      if (IsDescribedMissing(xi)) continue;
      Moments& r = m[At(i)];
      const double x2 = xi * xi;
      r.s1 += w * xi;
      r.s2 += w * x2;
      r.s3 += w * x2 * xi;
      r.s4 += w * x2 * x2;
      if (xi < r.minimum) r.minimum = xi;
      if (xi > r.maximum) r.maximum = xi;
      r.sw += w;
      ++r.n;
    }
  });
  d.Walk([&](const double* x, double raw) {
    double w = 0.0;
    if (!d.WeightOf(raw, w)) return;
    for (int i = 0; i < k; ++i) {
      Moments& r = m[At(i)];
      if (r.sw < 0.01) continue;
      const double xi = x[i];
      if (IsDescribedMissing(xi)) continue;
      const double dev = xi - r.s1 / r.sw;
      r.ssd += w * dev * dev;
      if (r.has_previous) r.lag += w * dev * r.previous;
      r.previous = dev;
      r.has_previous = true;
    }
  });
  if (d.total_weight < 2.0) {
    SetExitCode(5.0);
    int err = 0;
    ReportError(127, err);
    return false;
  }
  return true;
}

// Cluster-corrected variances: the scores (x - mean)/(v sqrt(n)) summed within clusters. Then
// the first-order autocorrelations.
void FinishVariances(DstatState& d) {
  const int k = d.k;
  d.clusters = d.slot == 0 && ClusterSampleSpecRecord::cluster() != 0;
  if (d.clusters) {
    for (int i = 0; i < k; ++i) {
      Moments& r = d.m[At(i)];
      if (r.sw <= 2.0 || r.ssd < 1e-9) continue;
      const double v = r.ssd / (r.sw - 1.0);
      const double mean = r.s1 / r.sw;
      const double scale = v * std::sqrt(static_cast<double>(r.n));
      WalkSample(d.count, [&](int) {
        double g[2] = {0.0, 0.0};
        const double x = CurrentObservation[At(d.vars[At(i)])];
        if (!IsDescribedMissing(x)) g[1] = (x - mean) / scale;
        AccumulateClusterSums(g, 1);
      });
      double V[2] = {0.0, v};
      if (AccumulatePackedClusterSums(V, 1)) r.vc = V[1];
    }
  }
  LastAutocorrelationValues.assign(static_cast<std::size_t>(k), 0.0);
  for (int i = 0; i < k; ++i) {
    const Moments& r = d.m[At(i)];
    LastAutocorrelationValues[At(i)] = r.ssd <= 1e-20 ? 0.0 : r.lag / r.ssd;
  }
}

// The title (written at the end) and the table's heading.
void WriteDstatHeading(DstatState& d) {
  const int k = d.k;
  d.title = recio::FormatLine("('Descriptive Statistics for',I4,' variables')", {k});
  if (d.slot != 0) {
    d.title = recio::FormatLine(
        "('Descriptive Statistics for',I4,' variables ','in the columns of matrix ',A8)",
        {k, std::string(d.matrix_name.padded())});
  } else if (d.wvar > 1) {
    EngineName wname;
    GetVariableName(d.wvar, wname);
    d.title =
        recio::FormatLine("('Descriptive Statistics for',I4,' variables ','(Weighted by ',A8,')')",
                          {k, std::string(wname.padded())});
  }
  if (d.table) {
    WriteResultsHeader(0);
    WriteOutputLine("");
    WriteOutputLine(kDashLine);
    WriteOutputLine(kHeading1);
    WriteOutputLine(kHeading2);
    WriteOutputLine(kDashLine);
  }
}

// The statistics of variable i, kept in its row of the results.
RowStatistics ComputeRowStatistics(DstatState& d, int i) {
  const Moments& r = d.m[At(i)];
  RowStatistics t;
  t.minimum = r.minimum;
  t.maximum = r.maximum;
  if (r.sw < 1.0) {
    t.minimum = t.maximum = 0.0;
  } else {
    t.mean = r.s1 / r.sw;
    if (r.sw > 1.0) t.sd = std::sqrt(std::fabs(r.ssd / (r.sw - 1.0)));
  }
  const double sd = t.sd;
  if (sd > 1e-6) {
    const double n = r.sw, mm = t.mean;
    t.skew = (r.s3 - 3.0 * mm * r.s2 + 2.0 * n * mm * mm * mm) / ((n - 1.0) * sd * sd * sd);
    t.kurt = (r.s4 - 4.0 * mm * r.s3 + 6.0 * mm * mm * r.s2 - 3.0 * n * mm * mm * mm * mm) /
             ((n - 1.0) * sd * sd * sd * sd);
  }
  t.missing = d.observations - r.n;
  double* out = &d.results[static_cast<std::size_t>(i) * 8];
  out[0] = t.mean;
  out[1] = t.sd;
  out[2] = t.skew;
  out[3] = t.kurt;
  out[4] = t.minimum;
  out[5] = t.maximum;
  out[6] = r.n;
  out[7] = t.missing;
  return t;
}

// The main line of variable i (after a fresh banner when a long table goes on).
void WriteRowLine(const DstatState& d, int i, const RowStatistics& t) {
  const Moments& r = d.m[At(i)];
  const Options& o = d.o;
  // A long table goes on under a fresh banner with its headings repeated.
  if (OutputFileState.open != 0 && OutputFileState.lines_written >= 51) {
    WriteResultsHeader(0);
    WriteLineToOutputFile(kHeading1);
    WriteLineToOutputFile(kHeading2);
    WriteLineToOutputFile(kDashLine);
  }
  const std::string name = RightJustified(d.names[At(i)]);
  if (d.slot == 0 && !o.all && !o.normal && !o.intervals && !o.values && !o.ar1) {
    const std::string caption = TermCaption(d.vars[At(i)]);
    if (!caption.empty()) WriteOutputLine(caption);
  }
  if (r.n == 0) {
    WriteOutputLine(name + "|No valid observations found for this variable.");
  } else {
    auto number = [&](double v) {
      if (!o.fixed_digits) return FormatNumberByMagnitude(v);
      return recio::FormatLine(std::fabs(v) >= 100.0 ? "(D12.6)" : "(F12.9)", {v});
    };
    WriteOutputLine(name + "| " + number(t.mean) + " " + number(t.sd) + " " +
                    FormatNumberByMagnitude(t.minimum) + " " + FormatNumberByMagnitude(t.maximum) +
                    " " + recio::FormatLine("(2I8)", {r.n, t.missing}));
  }
}

// The lines under variable i's row (;Define, ;All or ;Normal, ;AR1, ;Values); true when any
// was written.
bool WriteRowExtras(DstatState& d, int i, const RowStatistics& t) {
  const Moments& r = d.m[At(i)];
  const Options& o = d.o;
  const double skew = t.skew, kurt = t.kurt;
  bool extra = false;
  if (o.definitions && d.slot == 0) {
    const int def = FindDefinition(EngineName(d.names[At(i)]));
    if (def != 0) {
      WriteOutputFormat("(A8,'>',1X,A64)",
                        {std::string(8, ' '), Padded(DefinitionTable.text[def], 64)});
      extra = true;
    }
  }
  if (o.all || o.normal) {
    if (o.normal) {
      const double chi2 = r.n * (skew * skew / 6.0 + (kurt - 3.0) * (kurt - 3.0) / 24.0);
      double p = 0.0;
      ChiSquaredProbability(2, chi2, p);
      WriteOutputFormat(
          "('__Normal|Skew',F9.4,5X,'Kurtosis  ',F9.4,2X,'Chisq =',F6.2,5X,'Prob =',F6.4)",
          {skew, kurt, chi2, p});
    } else {
      WriteOutputFormat("('__Normal|Skew',F9.4,5X,'Kurtosis  ',F9.4)", {skew, kurt});
    }
    extra = true;
  }
  if (o.ar1) {
    const std::string text = recio::FormatLine(
        "(2X,A16,1X,F10.8)", {Padded("Autocorrelation", 16), LastAutocorrelationValues[At(i)]});
    WriteOutputFormat("(8X,'| ',A30)", {Padded(text, 30)});
    extra = true;
  }
  if (o.values) {
    auto walk = [&](auto&& visit) { return d.Walk(visit); };
    const ValueCounts v = CountValues(walk, i);
    WriteOutputFormat("('__Values|Negative',I5,5X,'Zero',I4,11X,'Positive',I7)",
                      {v.negative, v.zero, v.positive});
    WriteOutputFormat("(8X,'|Integers',I5,5X,'Real =',I5,2X,' Unique Values   ',A1,I3)",
                      {v.integer, v.real, v.unique >= 100 ? ">" : " ", v.unique});
    extra = true;
  }
  return extra;
}

// The rows: each variable's results, and (in the table) its lines.
void WriteDescriptiveRows(DstatState& d) {
  d.results.assign(static_cast<std::size_t>(d.k) * 8, 0.0);
  bool dash_last = true;
  for (int i = 0; i < d.k; ++i) {
    const RowStatistics t = ComputeRowStatistics(d, i);
    if (!d.table) continue;
    WriteRowLine(d, i, t);
    dash_last = false;
    if (WriteRowExtras(d, i, t)) {
      WriteOutputLine(kDashLine);
      dash_last = true;
    }
  }
  if (d.table && !dash_last) WriteOutputLine(kDashLine);
}

// The note of the cluster-corrected standard deviations.
void WriteClusterNote() {
  const ClusterSampleSpecRecord& c = ClusterSampleSpec;
  WriteOutputFormat(
      "('Clusters|  Cluster corrected std. deviations:',I8,' clusters,',I8,' strata')",
      {c.cluster_count, std::max(1, c.stratum_count)});
  const std::string field = c.command_cluster > 0
                                ? recio::FormatLine("('Nc=',I5)", {c.command_cluster})
                                : RightJustified(c.cluster_name.padded());
  WriteOutputFormat(
      "(A8,'|  Numbers of clusters and strata may vary if there',' are missing values')", {field});
  WriteOutputLine(kDashLine);
}

// Tests of zero mean and confidence intervals.
void WriteZeroMeanTests(const DstatState& d) {
  const Options& o = d.o;
  const int percent = static_cast<int>((o.level + 0.005) * 100.0);
  WriteOutputLine("Hypothesis Tests of Zero Mean and Confidence Intervals");
  WriteOutputLine(kDashLine);
  WriteOutputFormat(
      "('        |   Sample      Std.Error         t            ',I2,'% Confidence Interval')",
      {percent});
  WriteOutputLine("Variable|    Mean      of the Mean   sqr(n)xbar/s    Lower limit   Upper limit");
  WriteOutputLine(kDashLine);
  for (int i = 0; i < d.k; ++i) {
    const Moments& r = d.m[At(i)];
    const double* res = &d.results[static_cast<std::size_t>(i) * 8];
    double z = InverseNormalCdfRefined((1.0 + o.level) / 2.0);
    if (o.critical == 2 && r.sw < 100.0 && r.n >= 2) z = TwoSidedT(o.level, r.n - 1);
    double se = r.vc >= 0.0 ? std::sqrt(r.vc) : res[1];
    if (se > 0.0) se /= std::sqrt(r.sw);
    if (!(se > 0.0)) continue;
    const double mean = res[0];
    WriteOutputFormat("(A8,'|',F12.5,2X,F11.5,5X,F8.3,3X,2(2X,F12.5))",
                      {RightJustified(d.names[At(i)]), mean, se, std::fabs(mean / se),
                       mean - z * se, mean + z * se});
  }
  WriteOutputLine(kDashLine);
}

// The closing lines, LASTDSTA and the export. False when the command ends here.
bool PublishDescriptiveResults(const DstatState& d) {
  if (d.table) {
    WriteOutputLine("");
    WriteOutputLine(d.title);
    WriteOutputLine("DSTAT results are matrix LASTDSTA in current project.");
  }
  if (d.clusters) ClearClusterSpecification();
  int err = 0;
  StoreNamedMatrix(d.results, EngineName("LASTDSTA"), d.k, 8, err);
  if (err != 0) return false;
  ResultMatrixLabelEntry labels{EngineName("LASTDSTA"), {}, {}, {}};
  for (const std::string& name : d.names) labels.rows.emplace_back(name);
  SetResultMatrixLabels(std::move(labels));
  if (d.table && !ExportResults(d.names, d.results)) return false;
  return true;
}

// The box plot of the first 50 columns, named by the variables (a matrix's columns by the
// matrix name and the column number) unless ;Labels= names them.
void PlotBoxes(const DstatState& d, std::span<const QuantileColumn> columns) {
  std::vector<std::string> names = d.names;
  if (d.slot != 0) {
    for (int c = 1; c <= d.columns; ++c)
      names[static_cast<std::size_t>(c - 1)] =
          recio::FormatLine("(A5,':',I2)", {std::string(d.matrix_name.padded()), c});
  }
  const std::vector<std::string> labels = ReadDescriptiveLabels(kMaxPlottedBoxes);
  for (std::size_t c = 0; c < labels.size() && c < names.size(); ++c) names[c] = labels[c];
  PrepareRangePlotData(d.plot_texts, columns, names);
}

// Error 319 with EXITCODE 5: too many values to sort.
void ReportTooManyValues() {
  SetExitCode(5.0);
  int err = 0;
  ReportError(319, err);
}

// The normal quantile plots of the first ten variables (at most 50,000 observations).
void PlotQuantiles(const DstatState& d) {
  if (d.count > kMaxPlottedObservations) {
    ReportTooManyValues();
    return;
  }
  const int nv = std::min(d.k, kMaxQuantilePlots);
  const std::vector<QuantileColumn> columns = ComputeQuantiles(d.vars, 0, nv - 1);
  std::vector<double> means, sds, counts;
  for (int i = 0; i < nv; ++i) {
    const double* row = &d.results[static_cast<std::size_t>(i) * 8];
    means.push_back(row[0]);
    sds.push_back(row[1]);
    counts.push_back(row[6]);
  }
  PlotNormalQuantiles(columns, d.names, means, sds, counts, d.plot_texts);
}

// The percentile tables in groups of five columns, LASTQNTL, and with ;BoxPlots the box plot.
void RunPercentileTables(const DstatState& d) {
  const int k = d.k;
  std::vector<QuantileColumn> all;
  if (d.slot != 0) all = ComputeMatrixQuantiles(d.matrix, d.rows, d.columns);
  for (int first = 0; first < k; first += 5) {
    const int last = std::min(first + 4, k - 1);
    std::vector<QuantileColumn> group;
    if (d.slot == 0) group = ComputeQuantiles(d.vars, first, last);
    const std::span<const QuantileColumn> shown =
        d.slot == 0
            ? std::span<const QuantileColumn>(group)
            : std::span<const QuantileColumn>(all).subspan(
                  static_cast<std::size_t>(first), static_cast<std::size_t>(last - first + 1));
    std::vector<std::string> labels(d.names.begin() + first, d.names.begin() + last + 1);
    if (!d.boxp_verb) PrintPercentileTable(shown, labels, d.o.intervals);
    for (QuantileColumn& c : group) all.push_back(std::move(c));
  }
  if (!StoreQuantileResults(all)) return;
  if (d.box_plots) PlotBoxes(d, all);
}

// The quantile steps: the tables (;Quantiles, QUAN, the box plots), then ;Plot's plots.
void RunQuantileSteps(const DstatState& d) {
  if (static_cast<long long>(d.k) * d.count > 500000) {
    ReportTooManyValues();
    return;
  }
  if (d.o.quantiles || d.quan_verb || d.box_plots) RunPercentileTables(d);
  if (d.o.plot && d.slot == 0) PlotQuantiles(d);
}

// The correlation step, then the quantile steps.
void RunCorrelationsAndQuantiles(const DstatState& d) {
  if (d.slot == 0) {
    std::vector<int> counts;
    for (const Moments& r : d.m) counts.push_back(r.n);
    std::vector<int> kept = d.vars;
    ComputeCorrelations(kept, counts, d.wvar, d.factor, ModelCommandSwitchesRecord::output_level());
  }
  if ((d.o.quantiles || d.quan_verb || d.box_plots || d.o.plot) && d.k <= 100) RunQuantileSteps(d);
}

// DSTAT;Str=v: the tables by strata (and their box plots) take the whole command. False when
// the command has no stratifying variable.
bool RunByStrata(const DstatState& d) {
  const int stratifier = ModelVariableList.group_word;
  if (stratifier <= 1) return false;
  if (d.slot != 0 || d.corr_verb || d.quan_verb) {
    Unavailable(d.slot != 0 ? "DSTAT;Rhs=matrix with Str" : d.corr_verb ? "CORR;Str" : "QUAN;Str");
    return true;
  }
  // The tables by strata carry these options (and the box plot's own); the others of DSTAT
  // (correlations, quantiles, ;AR1, ;Fix, ;Def, clusters) have no form by strata.
  const std::string other =
      d.box_plots
          ? FindUnbuiltSubcommand({"RHS", "STR", "WTS", "ALL", "NOR", "CONF", "CLE", "SEM", "VAL",
                                   "LAB", "BOX", "TIT", "SUB", "VAX", "LEG", "LIM", "BAR"})
          : FindUnbuiltSubcommand({"RHS", "STR", "WTS", "ALL", "NOR", "CONF", "CLE", "SEM", "VAL"});
  if (!other.empty()) {
    Unavailable((d.boxp_verb ? "BOXP;" : "DSTAT;") + other + " with Str");
    return true;
  }
  SetExitCode(0.0);
  StratifiedRequest q;
  q.vars = d.vars;
  q.names = d.names;
  q.stratifier = stratifier;
  q.weight = ModelVariableList.weight_variable > 1 ? ModelVariableList.weight_variable : 1;
  q.moments = d.o.all || d.o.normal;
  q.intervals = d.o.intervals;
  q.level = d.o.level;
  q.values = d.o.values;
  q.box_plots = d.box_plots;
  q.plot_texts = d.plot_texts;
  RunStratifiedDescriptives(q);
  return true;
}

}  // namespace

void RunDescriptiveStatistics(ModelCommandRecord& command) {
  DstatState d;
  d.plot_texts = command.plot_texts;
  if (!ReadDstatRequest(d, command.family_options) || !ReadMatrixForm(d) || !ListDescribed(d))
    return;
  if (RunByStrata(d)) return;
  SetExitCode(0.0);
  ScaleWeights(d);
  if (!AccumulateDescriptiveMoments(d)) return;
  FinishVariances(d);
  WriteDstatHeading(d);
  WriteDescriptiveRows(d);
  if (d.table && d.clusters) WriteClusterNote();
  if (d.table && d.o.intervals) WriteZeroMeanTests(d);
  if (!PublishDescriptiveResults(d)) return;
  if (d.slot != 0 && !d.box_plots) return;
  RunCorrelationsAndQuantiles(d);
}

const std::vector<double>& LastAutocorrelations() {
  return LastAutocorrelationValues;
}

}  // namespace tbk
