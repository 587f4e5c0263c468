// TABLES (see tables_command.h). The category use counts in one walk over the sample, the
// groups' counts by stamping each code with the last group it was seen in. The summary use
// gathers every variable's moments overall and per unit in one walk, before any output, then
// reports each variable in turn with its list of units.
#include "fsrc/descriptive/tables_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/bootstrap_settings.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/tables_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/tolerance_id_list.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// One entry per variable reported in the clustered design, in the order of the variable list.
// RunTablesCommand empties it at the start of a run, and the other designs leave it empty.
std::vector<double> last_standard_errors;  // LastTablesStandardErrors()

constexpr int kTablesError = 816;
constexpr int kNoValuesWarning = 1302;
// Codes run from 0 to 99, and a pair of codes is stored as one cell number a * 100 + b. Changing
// this also changes the size of the count tables, while the error text in CodeOf states the range
// separately.
constexpr int kCodes = 100;
constexpr int kVariableLimit = 10;
constexpr int kStrataLimit = 5000;
// The smallest number of units at which the user is asked before the list is printed.
constexpr int kQuestionUnits = 1001;
constexpr int kLabelLimit = 200;
// Serves two purposes: how far a category may lie from a whole number, and how close two stratum
// values must be to count as one.
constexpr double kCodeTolerance = 0.0001;

// Only one design can be in force. After ReadRequest, kNone occurs with the category use alone, so
// the summary code does not handle it.
enum class Design { kNone, kStratified, kGrouped, kClustered };

struct TablesRequest {
  Design mode = Design::kNone;
  bool category = false;
  int stratifier = 1;  // ;Str= variable
  int periods = 0;     // ;Pds=: a group size, or minus the slot of the size variable
  int weight = 1;      // ;Wts= variable, 1 when unweighted
  int n = 0;           // observations in the sample
  std::vector<int> vars;
};

// The design and the checks of the modes; false after error 816.
bool ReadRequest(TablesRequest& q, const FamilyOptionSlot& options) {
  ModelVariableListRecord& L = ModelVariableList;
  q.category = options.Read<TablesOptionsRecord>().categories != 0;
  q.n = DataAreaShape.SampleCount;
  q.weight = L.weight_variable > 1 ? L.weight_variable : 1;
  // The model list holds the left-hand variables first, so the items start after them. A negative
  // entry is taken by its absolute value.
  for (int i = 0; i < L.rhs_count; ++i) q.vars.push_back(std::abs(L.Entry(L.lhs_count + 1 + i)));
  int pos = 0, end = 0;
  FindSubcommand("PDS", pos, end);
  // Both are needed: the subcommand in this command and a nonzero period word. A period word alone
  // does not make the design grouped.
  const bool grouped = pos != 0 && PanelSetup.period_word != 0;
  const bool stratified = L.group_word > 1;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  q.stratifier = L.group_word;
  q.periods = PanelSetup.period_word;
  const int modes = (grouped ? 1 : 0) + (stratified ? 1 : 0) + (clustered ? 1 : 0);
  // This count is made before ;Category adjusts the mode, so two designs together are refused in
  // the category use as well.
  if (modes > 1)
    return RefuseWithText(kTablesError,
                          "Use only one of ;PDS, ;CLUSTER or ;STR in TABLES command.");
  // The category use can do without a design, since it then tabulates the sample as a whole.
  if (modes == 0 && !q.category)
    return RefuseWithText(kTablesError, "Specification ;Str, ;Cluster or ;Pds must be provided.");
  q.mode = grouped      ? Design::kGrouped
           : stratified ? Design::kStratified
           : clustered  ? Design::kClustered
                        : Design::kNone;
  // ;Category with ;Str= is the summary use; with cluster settings the ungrouped category use.
  if (q.category && q.mode == Design::kStratified) q.category = false;
  if (q.category && q.mode == Design::kClustered) q.mode = Design::kNone;
  return true;
}

// The group (0-based) of each observation of the sample under ;Pds=; false after error 816.
bool GroupBlocks(const TablesRequest& q, std::vector<int>& group_of, int& groups) {
  // Indexed by position in the sample from 0, whereas WalkSample hands its callbacks positions
  // from 1. That is why the readers of this vector use k - 1.
  group_of.assign(static_cast<std::size_t>(q.n), 0);
  groups = 0;
  // A positive value is one fixed size for all groups. With 12 observations and a size of 4,
  // positions 0 to 3 form group 0, 4 to 7 group 1 and 8 to 11 group 2.
  if (q.periods > 0) {
    if (q.n % q.periods != 0)
      return RefuseWithText(kTablesError, "Using ;PDS=number. NOBS not a multiple of number.");
    for (int k = 0; k < q.n; ++k) group_of[static_cast<std::size_t>(k)] = k / q.periods;
    groups = q.n / q.periods;
    return true;
  }
  // The size variable is read in full first because the loop below moves ahead by whole groups,
  // not by single observations.
  std::vector<double> sizes;
  sizes.reserve(static_cast<std::size_t>(q.n));
  WalkSample(q.n, [&](int) { sizes.push_back(CurrentObservation[At(-q.periods)]); });
  // Only the first observation of each group is consulted for its size. Sizes 3, 3, 3, 2, 2 give
  // the groups 0, 0, 0, 1, 1.
  for (int k = 0; k < q.n;) {
    const double v = sizes[static_cast<std::size_t>(k)];
    // The lower bound makes the rounded size at least 1, so the loop moves forward. The upper
    // bound keeps it within the observations left, so the writes below stay inside the vector:
    // with 2 left, 2.4 passes as 2 and 2.5 is refused.
    if (IsMissingValue(v) || !(v >= 0.5 && v < q.n - k + 0.5))
      return RefuseWithText(kTablesError, "Group count variable is mismatched to full sample.");
    const auto size = static_cast<int>(std::lround(v));
    for (int j = 0; j < size; ++j) group_of[static_cast<std::size_t>(k + j)] = groups;
    k += size;
    ++groups;
  }
  return true;
}

// ---------------------------------------------------------------- the category use

// The two factors of a product term x*z in the model list (both 0 for any other entry).
void ProductFactors(int v, int& first, int& second) {
  // Both results are cleared first, so a plain variable, or a term of another kind, leaves them at
  // 0. RunCategoryUse reads that as a one-way table.
  first = second = 0;
  ModelTermParts term;
  if (!FindModelTermParts(v, term)) return;
  const auto [base, operand, code] = term;
  if (base > 1 && operand > 1 && code == 0) {
    first = base;
    second = operand;
  }
}

// Both vectors have 10,000 cells whatever the table; a one-way table uses just the first 100. The
// valid count is the base of the percentages, so missing observations do not lower them.
struct CategoryCounts {
  std::vector<int> count = std::vector<int>(kCodes * kCodes, 0);   // by code (or pair)
  std::vector<int> groups = std::vector<int>(kCodes * kCodes, 0);  // groups holding it
  int valid = 0, missing = 0;
};

// The code of a value; false after error 816.
bool CodeOf(double x, int& code) {
  // The distance is taken from the nearest whole number, so 2.99995 and 3.00005 are both code 3,
  // and 2.9 is refused.
  if (std::fabs(x - std::round(x)) > kCodeTolerance)
    return RefuseWithText(kTablesError, "TABLE; RHS=...;Category$ Variable is not integer valued.");
  code = static_cast<int>(std::lround(x));
  // The range check also protects the counts: it keeps the cell number from 0 to 9999.
  if (code < 0 || code >= kCodes)
    return RefuseWithText(kTablesError, "Categorical variable must be 0 to 99 for TABLES.");
  return true;
}

// One table's counts: cell a (one-way) or a * 100 + b (two-way).
bool CountCategories(const TablesRequest& q, int first, int second,
                     const std::vector<int>& group_of, CategoryCounts& c) {
  // Holds the last group in which a cell was seen; -1 matches no group, as they are numbered from
  // 0. This counts a group once per cell only because its observations are consecutive. Codes 2,
  // 2, 5, 2 within one group add 1 to the groups of code 2 and 1 to those of code 5.
  std::vector<int> stamp(static_cast<std::size_t>(kCodes * kCodes), -1);
  bool ok = true;
  WalkSample(q.n, [&](int k) {
    const double a = CurrentObservation[At(first)];
    const double b = second > 0 ? CurrentObservation[At(second)] : 0.0;
    // Missing values are set aside before CodeOf, so they are counted and not judged as codes. In
    // a two-way table one missing factor is enough to leave the pair out.
    if (IsMissingValue(a) || (second > 0 && IsMissingValue(b))) {
      ++c.missing;
      return true;
    }
    int ca = 0, cb = 0;
    if (!CodeOf(a, ca) || (second > 0 && !CodeOf(b, cb))) return ok = false;
    // The pair (3, 7) goes to cell 307; a one-way code 7 goes to cell 7.
    const auto cell = static_cast<std::size_t>(second > 0 ? ca * kCodes + cb : ca);
    ++c.valid;
    ++c.count[cell];
    if (!group_of.empty()) {
      const int g = group_of[static_cast<std::size_t>(k - 1)];
      if (stamp[cell] != g) {
        stamp[cell] = g;
        ++c.groups[cell];
      }
    }
    return true;
  });
  return ok;
}

// Multiplying by 100.0 first makes the division a floating-point one. An empty base gives 0.
double Percent(int part, int whole) {
  return whole > 0 ? 100.0 * part / whole : 0.0;
}

// The form follows from two numbers: second is above 0 for a two-way table, and groups is above 0
// under ;Pds=, which adds the two group columns.
void WriteCategoryTable(int first, int second, int groups, const CategoryCounts& c) {
  const bool two = second > 0, grouped = groups > 0;
  // No valid code at all: a table of nothing that totals 100 percent would mislead.
  if (c.valid == 0) {
    std::string names = RightTrimmedText(PaddedVariableName(first));
    if (two) names += "*" + RightTrimmedText(PaddedVariableName(second));
    ReportErrorText(kNoValuesWarning,
                    "TABLES: " + names + " has no valid value in the sample. No table.");
    return;
  }
  const std::string rule =
      two ? (grouped ? "------------------+" + std::string(40, '-')
                     : "------------------+" + std::string(19, '-'))
          : (grouped ? "--------+" + std::string(40, '-') : "--------+" + std::string(22, '-'));
  WriteOutputLine("");
  WriteOutputLine(rule);
  if (two && grouped) {
    WriteOutputFormat("(2(A8,1X),'| Frequency   Percent   # Groups  Percent')",
                      {PaddedVariableName(first), PaddedVariableName(second)});
    WriteOutputFormat("(18X,'|',23X,'Found In')", {});
  } else if (two) {
    WriteOutputFormat("(A8,1X,A8,' | Frequency  Percent')",
                      {PaddedVariableName(first), PaddedVariableName(second)});
  } else if (grouped) {
    WriteOutputFormat("(A8,'| Frequency   Percent   # Groups  Percent')",
                      {PaddedVariableName(first)});
    WriteOutputFormat("(8X,'|',23X,'Found In')", {});
  } else {
    WriteOutputFormat("(A8,'| Frequency   Percent  ')", {PaddedVariableName(first)});
  }
  WriteOutputLine(rule);
  // The cells run upward, so pairs come out sorted by the first code and then the second,
  // recovered by division and remainder: cell 307 is printed as 3 and 7.
  for (int cell = 0; cell < (two ? kCodes * kCodes : kCodes); ++cell) {
    const int n = c.count[static_cast<std::size_t>(cell)];
    if (n == 0) continue;
    const int g = c.groups[static_cast<std::size_t>(cell)];
    const double p = Percent(n, c.valid);
    if (two && grouped)
      WriteOutputFormat("(I4,I9,'     |',I10,F9.2,I11,F9.2)",
                        {cell / kCodes, cell % kCodes, n, p, g, Percent(g, groups)});
    else if (two)
      WriteOutputFormat("(I4,I9,'     |',I10,F9.2)", {cell / kCodes, cell % kCodes, n, p});
    else if (grouped)
      WriteOutputFormat("(I4,4X,'|',I10,F9.2,I12,F8.2)", {cell, n, p, g, Percent(g, groups)});
    else
      WriteOutputFormat("(I4,4X,'|',I10,F9.2)", {cell, n, p});
  }
  WriteOutputLine(rule);
  // The total of the group columns is the number of groups, not the sum of the rows, because a
  // group can hold several codes. If two groups both contain codes 1 and 2, each row shows 2
  // groups and 100 percent, and so does the total.
  if (two && grouped)
    WriteOutputFormat("('Total',13X,'|',I10,F9.2,I11,F9.2)", {c.valid, 100.0, groups, 100.0});
  else if (two)
    WriteOutputFormat("('Total',13X,'|',I10,F9.2)", {c.valid, 100.0});
  else if (grouped)
    WriteOutputFormat("(' Total  |',I10,F9.2,I12,F8.2)", {c.valid, 100.0, groups, 100.0});
  else
    WriteOutputFormat("(' Total  |',I10,F9.2)", {c.valid, 100.0});
  WriteOutputLine(rule);
  if (c.missing > 0) WriteOutputFormat("('*',I6,' missing values in sample')", {c.missing});
}

void RunCategoryUse(const TablesRequest& q) {
  // Stays empty without ;Pds=, which tells CountCategories to skip the group counts.
  std::vector<int> group_of;
  int groups = 0;
  if (q.mode == Design::kGrouped && !GroupBlocks(q, group_of, groups)) return;
  // Every table is counted before the first is printed: a refusal prints nothing.
  std::vector<CategoryCounts> counts(q.vars.size());
  // The factors found while counting are kept so that the headings name the same variables that
  // were counted.
  std::vector<std::array<int, 2>> factors(q.vars.size());
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    int first = 0, second = 0;
    ProductFactors(q.vars[i], first, second);
    if (first == 0) first = q.vars[i];
    factors[i] = {first, second};
    if (!CountCategories(q, first, second, group_of, counts[i])) return;
  }
  for (std::size_t i = 0; i < q.vars.size(); ++i)
    WriteCategoryTable(factors[i][0], factors[i][1], groups, counts[i]);
}

// ---------------------------------------------------------------- the summary use

struct Moments {
  // Add updates the valid count and the three weighted sums; missing values are counted by
  // Accumulate. Keeping only sums lets one walk serve all variables and units.
  int valid = 0, missing = 0;
  double sw = 0.0, s1 = 0.0, s2 = 0.0;
  void Add(double w, double x) {
    ++valid;
    sw += w;
    s1 += w * x;
    s2 += w * x * x;
  }
  // A unit of one observation (a total weight up to 1) still has its mean; its deviation is 0.
  double Mean() const { return sw > 0.0 ? s1 / sw : 0.0; }
  double Deviation() const {
    // The guard keeps the divisor sw - 1 above zero.
    if (!(sw > 1.0)) return 0.0;
    const double m = s1 / sw;
    // For the values 1, 2, 3 with weight 1 the sums are 3, 6 and 14, so the variance is (14 - 4 *
    // 3) / 2 = 1. Rounding can take the difference slightly below zero when the values are nearly
    // equal, and the max keeps the root defined.
    return std::sqrt(std::max(0.0, (s2 - m * m * sw) / (sw - 1.0)));
  }
};

// The size counts the rows assigned to the unit, including those with an unusable weight, so the
// Total column can exceed valid plus missing. The vector m runs parallel to the variable list and
// must be given its length when the unit is opened.
struct Unit {
  int size = 0;
  int stratum = 0;  // clustered: the stratum (0-based)
  std::vector<Moments> m;
};

// The clusters are indexes into the units of the Summary. A factor of 1 means no finite-population
// correction.
struct DesignStratum {
  std::vector<int> clusters;  // the units of the stratum
  double factor = 1.0;        // the finite-population factor c_h
};

// A row counts as valid when its stratum and weight are usable, even if some variable is missing
// in it. The weight total covers those same rows and is therefore common to all variables.
struct Summary {
  std::vector<Unit> units;
  std::vector<Moments> overall;
  std::vector<DesignStratum> strata;  // clustered mode
  int skipped = 0, valid_rows = 0;
  double total_weight = 0.0;
};

// The population number of clusters of the stratum of the current observation (0: none).
double PopulationClusters() {
  // The setting is read by its sign: positive is the number itself, negative is the slot of a
  // variable holding it, and zero means none was given.
  const int f = ClusterSampleSpecRecord::fpc();
  if (f > 0) return f;
  if (f < 0) return std::trunc(CurrentObservation[At(-f)]);
  return 0.0;
}

// The cluster (0-based) of the current observation, with its stratum; the units and strata
// are opened as they come.
int ClusterUnit(Summary& s, ToleranceIdList& scattered, int K) {
  const ClusterSampleSpecRecord& spec = ClusterSampleSpec;
  int c = 0, h = 0;
  // In the scattered case a cluster is known by its value, compared within the tolerance of the
  // list, and all clusters fall in stratum 0. Otherwise the two variables hold numbers counted
  // from 1, which are shifted to start at 0.
  if (spec.scattered == 1) {
    c = scattered.FindOrAppend(CurrentObservation[At(-spec.command_cluster)]);
  } else {
    c = static_cast<int>(CurrentObservation[At(ClusterSampleSpecRecord::cluster())]) - 1;
    h = static_cast<int>(CurrentObservation[At(ClusterSampleSpecRecord::stratum())]) - 1;
  }
  // A cluster is opened when its number lies past the end of the units, so new numbers must appear
  // in sequence: after a jump, the units in between would have no moments. The stratum of a
  // cluster is taken from its first observation.
  if (c >= static_cast<int>(s.units.size())) {
    s.units.resize(static_cast<std::size_t>(c) + 1);
    Unit& u = s.units[static_cast<std::size_t>(c)];
    u.m.assign(static_cast<std::size_t>(K), Moments{});
    u.stratum = h;
    if (h >= static_cast<int>(s.strata.size())) s.strata.resize(static_cast<std::size_t>(h) + 1);
    DesignStratum& st = s.strata[static_cast<std::size_t>(h)];
    st.clusters.push_back(c);
    // Recomputed with each new cluster, so the last one leaves the factor for the full count: 5
    // clusters out of a population of 50 give 1 - 5 / 50 = 0.9.
    const double N = PopulationClusters();
    st.factor = N > 0.0 ? 1.0 - static_cast<double>(st.clusters.size()) / N : 1.0;
  }
  return c;
}

// The moments of every variable, overall and per unit; false after error 816.
bool Accumulate(const TablesRequest& q, const std::vector<int>& group_of, Summary& s) {
  // Each observation is first assigned to a unit, then checked for its weight, and then added
  // variable by variable. The order decides which counts a rejected row still enters.
  const auto K = static_cast<int>(q.vars.size());
  s.overall.assign(q.vars.size(), Moments{});
  ToleranceIdList strata(kCodeTolerance), scattered(1e-6);
  bool ok = true;
  WalkSample(q.n, [&](int k) {
    const double* X = CurrentObservation.base();
    const double w = q.weight > 1 ? X[q.weight] : 1.0;
    int unit = 0;
    if (q.mode == Design::kStratified) {
      const double v = X[q.stratifier];
      // Without a stratum value there is no unit to credit, so the row is counted as skipped and
      // enters no unit's size.
      if (IsMissingValue(v)) {
        ++s.skipped;
        return true;
      }
      // The position of a value in this list is also the index of its unit, so Append and
      // push_back must stay paired. Strata are therefore numbered in order of appearance, not by
      // value.
      unit = strata.Find(v);
      if (unit < 0) {
        if (strata.size() >= kStrataLimit) {
          ok = RefuseWithText(kTablesError,
                              "Number of strata > 5000! Tables overflowing. Must exit.");
          return false;
        }
        unit = strata.Append(v);
        s.units.push_back(Unit{.m = std::vector<Moments>(q.vars.size())});
      }
    } else if (q.mode == Design::kGrouped) {
      // The units of the groups already exist here, since RunSummaryUse creates them from the
      // count returned by GroupBlocks.
      unit = group_of[static_cast<std::size_t>(k - 1)];
    } else {
      unit = ClusterUnit(s, scattered, K);
    }
    Unit& u = s.units[static_cast<std::size_t>(unit)];
    // Counted before the weight is checked, so the unit's total includes rows that are then
    // skipped.
    ++u.size;
    if (IsMissingValue(w) || !(w > 0.0)) {
      ++s.skipped;
      return true;
    }
    ++s.valid_rows;
    s.total_weight += w;
    // Missing values are handled per variable: a row lacking one variable still contributes to the
    // others.
    for (int i = 0; i < K; ++i) {
      const double x = X[q.vars[static_cast<std::size_t>(i)]];
      if (IsMissingValue(x)) {
        ++s.overall[static_cast<std::size_t>(i)].missing;
        ++u.m[static_cast<std::size_t>(i)].missing;
        continue;
      }
      s.overall[static_cast<std::size_t>(i)].Add(w, x);
      u.m[static_cast<std::size_t>(i)].Add(w, x);
    }
    return true;
  });
  return ok;
}

// ;Labels=: up to 200 labels of at most 10 characters.
std::vector<std::string> UnitLabels() {
  std::vector<std::string> labels;
  std::string_view value;
  if (!FindSubcommandValue("LAB", value)) return labels;
  // The list ends at the first blank, semicolon or dollar sign, so a label cannot contain a blank.
  value = value.substr(0, value.find_first_of(" ;$"));
  while (!value.empty() && static_cast<int>(labels.size()) < kLabelLimit) {
    const std::size_t comma = value.find(',');
    // Also covers the last label: no comma gives the largest possible position, and the limit of
    // 10 then applies. Two commas in a row give an empty label, which keeps the later ones in
    // their places.
    labels.emplace_back(value.substr(0, std::min<std::size_t>(comma, 10)));
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return labels;
}

// A label right-justified in 9 characters.
std::string Justified(std::string label) {
  while (!label.empty() && label.back() == ' ') label.pop_back();
  if (label.size() >= 9) return label.substr(0, 9);
  return std::string(9 - label.size(), ' ') + label;
}

// Units are numbered from 1 here. Clusters show their number and ignore ;Labels=, while other
// units beyond the given labels get a default of 9 characters, such as Stratum07 or Strat0123.
std::string UnitLabel(const std::vector<std::string>& labels, Design mode, int unit) {
  if (mode == Design::kClustered) return Justified(recio::FormatLine("(I8)", {unit}));
  if (unit <= static_cast<int>(labels.size())) return Justified(labels[At(unit - 1)]);
  return Justified(unit < 100 ? recio::FormatLine("('Stratum',I2.2)", {unit})
                              : recio::FormatLine("('Strat',I4.4)", {unit}));
}

const std::string& SummaryRule() {
  static const std::string rule = "---------+" + std::string(64, '-');
  return rule;
}

// The last column comes from the caller because its meaning differs: valid plus missing for the
// overall row, all assigned rows for a unit.
void WriteUnitRow(const std::string& label, const Moments& m, int total) {
  WriteOutputFormat("(A9,'| ',F9.3,2X,F9.3,2X,F11.3,I12,I9,I9,' ')",
                    {label, m.Mean(), m.Deviation(), m.sw, m.valid, m.missing, total});
}

// The design-corrected standard error of the mean of variable i (clustered mode).
double CorrectedStandardError(const Summary& s, std::size_t i) {
  // Sums over the strata the spread of the weighted cluster totals around their stratum mean,
  // scaled by n / (n - 1) and the finite-population factor. With one stratum, totals 10 and 14,
  // factor 1 and weights summing to 8, the spread is 8, V is 2 * 8 = 16 and the result is 4 / 8 =
  // 0.5.
  double V = 0.0;
  for (const DesignStratum& st : s.strata) {
    const auto n = static_cast<double>(st.clusters.size());
    // A stratum number that was passed over leaves an entry without clusters, and its mean would
    // be 0 / 0.
    if (n == 0.0) continue;
    double zbar = 0.0;
    for (const int c : st.clusters) zbar += s.units[static_cast<std::size_t>(c)].m[i].s1;
    zbar /= n;
    double ss = 0.0;
    for (const int c : st.clusters) {
      const double d = s.units[static_cast<std::size_t>(c)].m[i].s1 - zbar;
      ss += d * d;
    }
    // The max keeps the divisor at 1 for a stratum with a single cluster. Its only total equals
    // the mean, so it adds nothing to V.
    V += n / std::max(n - 1.0, 1.0) * st.factor * ss;
  }
  return s.total_weight > 0.0 ? std::sqrt(V) / s.total_weight : 0.0;
}

void WriteVariableReport(const TablesRequest& q, const Summary& s, std::size_t i) {
  const Moments& all = s.overall[i];
  const std::string blank(9, ' ');
  WriteOutputLine("");
  WriteOutputLine(SummaryRule());
  if (q.mode == Design::kGrouped)
    WriteOutputFormat(
        "('         | Means and Standard Deviations for Data by group (PDS=',A8,')  ')",
        {q.periods > 0 ? recio::FormatLine("(I8)", {q.periods}) : PaddedVariableName(-q.periods)});
  else
    WriteOutputLine("         | Means and Standard Deviations for Clustered  or Stratified Data  ");
  WriteOutputFormat("('         | Variable  =  ',A8,4X,'Weights for observations are ',A8,'  ')",
                    {PaddedVariableName(q.vars[i]),
                     q.weight > 1 ? PaddedVariableName(q.weight) : std::string("1.000000")});
  WriteOutputFormat(
      "('         | Full Sample = ',I7,' data rows. Valid rows =  ',I7,'           ')",
      {q.n, s.valid_rows});
  WriteOutputFormat("('         | Rows skipped (bad stratum or weight)        =',I9,11X)",
                    {s.skipped});
  WriteOutputFormat("('         | Sum of weights for all valid observations   =',F13.3,7X)",
                    {s.total_weight});
  const bool clustered = q.mode == Design::kClustered;
  if (clustered) {
    const int f = ClusterSampleSpecRecord::fpc();
    WriteOutputFormat("(9X,'| Finite population weights provided in ',A8,18X)",
                      {f == 0  ? std::string("None    ")
                       : f > 0 ? recio::FormatLine("(I8)", {f})
                               : PaddedVariableName(-f)});
  }
  const char* heading = "(A10,' Mean       Std Dev.   Sum of Weights   Sample  Missing    Total ')";
  WriteOutputFormat(heading, {" Overall |"});
  // The total here is valid plus missing, so the rows skipped for their stratum or weight are left
  // out; they have their own line above.
  WriteUnitRow(blank, all, all.valid + all.missing);
  if (clustered) {
    const double se = CorrectedStandardError(s, i);
    // Stored unrounded as the report is written, so a list stopped early by the user holds only
    // the variables reported so far.
    last_standard_errors.push_back(se);
    WriteOutputFormat("(9X,'| Corrected Standard error of the mean',12X,'= ',F9.3,5X)", {se});
    // Uses the normal 95 percent value whatever the number of clusters.
    WriteOutputFormat("(9X,'| Confidence Interval for the mean = ',F10.3,' to ',F10.3,'     ')",
                      {all.Mean() - 1.96 * se, all.Mean() + 1.96 * se});
    WriteOutputFormat("(9X,'| Stratified data set contains ',I4,' strata.',23X)",
                      {static_cast<int>(s.strata.size())});
  }
  const bool grouped = q.mode == Design::kGrouped;
  WriteOutputFormat("(A9,'| There were ',I4,A10,'found in the sample',20X)",
                    {clustered ? " Cluster "
                     : grouped ? " Group   "
                               : " Stratum ",
                     static_cast<int>(s.units.size()),
                     clustered ? " clusters "
                     : grouped ? " groups   "
                               : " strata   "});
  WriteOutputFormat(heading, {"         |"});
  WriteOutputLine(SummaryRule());
}

void WriteUnitList(const TablesRequest& q, const Summary& s, std::size_t i,
                   const std::vector<std::string>& labels) {
  if (q.mode != Design::kClustered) {
    for (std::size_t u = 0; u < s.units.size(); ++u)
      WriteUnitRow(UnitLabel(labels, q.mode, static_cast<int>(u) + 1), s.units[u].m[i],
                   s.units[u].size);
  } else {
    // Clusters are listed under their stratum, not in one run. The stratum mean is the sum of
    // weighted values over the sum of weights, so clusters count by their weight.
    for (std::size_t h = 0; h < s.strata.size(); ++h) {
      const DesignStratum& st = s.strata[h];
      double total = 0.0, weight = 0.0;
      for (const int c : st.clusters) {
        total += s.units[static_cast<std::size_t>(c)].m[i].s1;
        weight += s.units[static_cast<std::size_t>(c)].m[i].sw;
      }
      // The printed correction is 1 - factor, the sampled share of the clusters: 5 out of 50
      // prints as 0.10000, and 0 when no population number was given.
      WriteOutputFormat(
          "('Stratum = ',A10,' Mean =',F10.3,' Finite population correction =',F7.5,' ')",
          {recio::FormatLine("(I8,2X)", {static_cast<int>(h) + 1}),
           weight > 0.0 ? total / weight : 0.0, 1.0 - st.factor});
      for (const int c : st.clusters)
        WriteUnitRow(UnitLabel(labels, q.mode, c + 1), s.units[static_cast<std::size_t>(c)].m[i],
                     s.units[static_cast<std::size_t>(c)].size);
    }
  }
  WriteOutputLine(SummaryRule());
}

void RunSummaryUse(const TablesRequest& q) {
  // The limit of ten variables applies to the summary use alone; the category use has no such
  // check.
  if (q.vars.size() > static_cast<std::size_t>(kVariableLimit))
    return (void)RefuseWithText(kTablesError,
                                "The number of variables for TABLES must be less than 11.");
  std::vector<int> group_of;
  int groups = 0;
  if (q.mode == Design::kGrouped && !GroupBlocks(q, group_of, groups)) return;
  Summary s;
  // Only ;Pds= knows its number of units in advance. For the other designs groups is 0 and
  // Accumulate opens the units as it meets them.
  s.units.assign(static_cast<std::size_t>(groups), Unit{.m = std::vector<Moments>(q.vars.size())});
  if (!Accumulate(q, group_of, s)) return;
  const std::vector<std::string> labels = UnitLabels();
  const auto units = static_cast<int>(s.units.size());
  bool asked = false;
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    WriteVariableReport(q, s, i);
    // The question comes after the first variable's report and is asked once. An answer other than
    // Y or y ends the command, so the remaining variables get no report either.
    if (units >= kQuestionUnits && !asked) {
      char answer = 'N';
      AskYesNo(recio::FormatLine("('There will be',I5,' items in the list. Continue?')", {units}),
               answer);
      if (answer != 'Y' && answer != 'y') {
        WriteOutputLine("Full list of results has been suppressed");
        return;
      }
      asked = true;
    }
    WriteUnitList(q, s, i, labels);
  }
}

}  // namespace

void RunTablesCommand(ModelCommandRecord& command) {
  // Nothing to do in the passes of an imputation or a bootstrap replication.
  if (IsImputationRunActive() ||
      (BootstrapAccumulator.number_of_runs > 0 && BootstrapAccumulator.replication_index > 0))
    return;
  // Placed after the early return above, so a pass of an imputation or a bootstrap leaves the
  // errors of the earlier run in place.
  last_standard_errors.clear();
  // The destructor drops the cluster settings on whichever path the routine is left from here on,
  // refusals included, so they do not carry over to the next command. It must therefore be
  // declared before the first check that can return.
  struct ClearDesign {
    ~ClearDesign() { ClearClusterSpecification(); }
  } clear_design;
  if (RefuseUnbuiltSubcommand("TABLES;",
                              {"RHS", "CAT", "STR", "PDS", "CLU", "FPC", "WTS", "LAB", "DES"}))
    return;
  TablesRequest q;
  if (!ReadRequest(q, command.family_options)) return;
  // Tested after ReadRequest has settled the flag: ;Category with ;Str= has become the summary use
  // by then and may have weights.
  if (q.category && q.weight > 1) {
    ReportFormNotAvailable("TABLES;Category;Wts");
    return;
  }
  if (q.category)
    RunCategoryUse(q);
  else
    RunSummaryUse(q);
}

// Returns a reference to the stored vector, not a copy, so its contents change with the next
// TABLES run. A caller that needs them longer must copy them.
const std::vector<double>& LastTablesStandardErrors() {
  return last_standard_errors;
}

}  // namespace tbk
