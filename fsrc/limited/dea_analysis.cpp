// Data envelopment analysis (see dea_analysis.h).
#include "fsrc/limited/dea_analysis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/observation_labels.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/limited/dea_bootstrap.h"
#include "fsrc/limited/dea_malmquist.h"
#include "fsrc/limited/dea_run.h"
#include "fsrc/limited/dea_simplex.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/sorting.h"
#include "platform/recio/format.h"
#include "platform/recio/units.h"

namespace tbk {

// Solves one linear program per complete sample row for each orientation and turns the objectives
// into efficiency scores that are stored, summarised and optionally ranked, listed and exported.
// RunDeaAnalysis drives it: a DeaRun is filled by ReadDeaCommand and then ReadUnits, SolveKind
// adds the scores kind by kind, and the reporting routines read them back from the units. Programs
// run on the worker pool through SolveDeaUnitsInWaves, while progress, stop requests and results
// are handled between waves or after them. A panel command leaves for the Malmquist routine once
// its units are read, and a bootstrap follows the plain scores. The results are saved before
// anything is printed, so a failing export file costs the later reports but not the saved
// variables.
DeaObserversRecord DeaObservers;

namespace {

constexpr int kMaxPeriods = 99;
constexpr int kMaxPanelUnits = 300;
constexpr int kMaxUnits = 4800;
constexpr int kNegativeDataWarning = 1303;
constexpr int kMaxPeerUnits = 1000;
constexpr int kMaxVariables = 20;
// Lower bound put on each score in SolveKind, so the ratio of economic to technical efficiency has
// a positive divisor.
constexpr double kScoreFloor = 0.0001;
// Scores above this share rank 1, which absorbs rounding in the simplex: 0.9999995 counts as
// efficient, 0.99999 does not.
constexpr double kEfficientScore = 0.999999;
// Units per block of programs on the worker pool, and blocks per lane in one wave (the stop
// flag is polled between waves).
constexpr int kBlockUnits = 16;
constexpr int kBlocksPerLane = 2;

const std::string kRule(79, '-');

std::string Name(int v) {
  EngineName n;
  GetVariableName(v, n);
  return n.str();
}

// ;DMU[name]: the name between the brackets (at most 8 characters).
std::string ReadDmuName() {
  int pos = 0, end = 0;
  FindSubcommand("DMU", pos, end);
  if (pos == 0) return {};
  std::string_view seg = CommandBuffer.View(pos, end - 1);
  const std::size_t open = seg.find('[');
  const std::size_t close = seg.find(']');
  // Missing, empty or reversed brackets give an empty name, which ReadDeaCommand takes as no ;DMU
  // request instead of an error.
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1)
    return {};
  std::string name(seg.substr(open + 1, std::min<std::size_t>(close - open - 1, 8)));
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

// Both settings must be 1. The ;DMU match, the row labels and the peers table share this test, so
// they agree on whether labels exist.
bool LabelsInUse() {
  return ObservationLabelTable.label_switch == 1 && ObservationLabelTable.mode == 1;
}

// A whole number written as the value of ;key= (false when the value is not a number).
bool KeyNumber(std::string_view key, double& value) {
  std::string_view text;
  if (!FindSubcommandValue(key, text) || text.empty()) return false;
  const std::string v(text);
  char* stop = nullptr;
  value = std::strtod(v.c_str(), &stop);
  // The whole text must be consumed and finite, so "12abc" and "inf" fail. Fractions such as 2.5
  // pass, and callers that need a whole number test for it themselves. The argument may already be
  // overwritten when false is returned, so a caller must not use it then.
  return stop != v.c_str() && *stop == '\0' && std::isfinite(value);
}

// ;Pds=T (Malmquist indices, with ;TFP from the command's keys) and ;Nbt=n with its settings
// (bootstrap); false after a refusal (reported). With a panel the bootstrap, the prices and ;NRS or
// ;NDS are dropped with a report each, and the returns to scale are constant.
bool ReadPanelAndBootstrapKeys(DeaRun& r, const FrontierOptionsRecord& keys) {
  int err = 0;
  double value = 0.0;
  const bool bootstrap = SubcommandGiven("NBT");
  if (SubcommandGiven("PDS")) {
    if (!KeyNumber("PDS", value)) {
      ReportErrorText(kDeaError, "Panels for Malmquist indices must be balanced. Fixed T");
      return false;
    }
    if (value > kMaxPeriods) {
      ReportErrorText(kDeaError, "Malmquist indices are limited to 99 periods.");
      return false;
    }
    if (value < 2.0 || value != std::floor(value)) {
      ReportErrorText(kDeaError, "Periods for Malmquist indices must be a whole T >= 2.");
      return false;
    }
    r.periods = static_cast<int>(value);
    r.tfp = keys.tfp != 0;
    // The bootstrap is dropped by returning from this branch before replications is set; the
    // remaining bootstrap keys are not read either.
    if (bootstrap)
      ReportContinuingText(kDeaReport, "Cannot bootstrap Malmquist indices. NBT=# is ignored.",
                           err);
    if (!r.prices.empty()) {
      ReportContinuingText(kDeaReport, "Cannot compute allocative inefficiency for Malmquist.",
                           err);
      r.prices.clear();
    }
    if (ModelCommandSwitches.form(5) != 0)
      ReportContinuingText(kDeaReport, "Malmquist is computed with CRS. NRS,NDS are ignored.", err);
    // This overrides the scale choice that ReadDeaCommand has already made from ;CRS, ;NRS and
    // ;NDS, so this routine has to run after that choice.
    r.vrs = 0;
    r.scale_kind = 0;
    r.rts_word = "CONSTANT";
    return true;
  }
  if (!bootstrap) return true;
  // The range of n is checked after the units are read.
  r.replications = KeyNumber("NBT", value) && value == std::floor(value) && std::fabs(value) < 1e6
                       ? static_cast<int>(value)
                       : -1;
  r.smoothed = SubcommandGiven("MET");
  // The second key is tried only when the first gives no number, so SMO wins if both are given.
  // With neither, user_bandwidth keeps its initial value.
  if (KeyNumber("SMO", value) || KeyNumber("BAN", value)) r.user_bandwidth = value;
  r.bias_correction = SubcommandGiven("BIA");
  r.normal_limits = SubcommandGiven("NOR");
  r.level = OptimizerSettings.confidence_level;
  if (SubcommandGiven("CLE")) {
    if (!KeyNumber("CLE", value) || !(value > 0.0 && value < 1.0)) {
      ReportErrorText(kDeaError, "The confidence level ;CLE= must lie between 0 and 1.");
      return false;
    }
    r.level = value;
  }
  // The output-level setting, divided by 3, chooses the orientation.
  r.orientation = OptimizerSettings.output_level / 3;
  if (r.orientation < 0 || r.orientation > 1) {
    ReportErrorText(kDeaError, "Bootstrap orientation: ;Output=0 to 2 input, 3 to 5 output.");
    return false;
  }
  return true;
}

// The set-up of the lists and switches; false after a refusal (reported).
bool ReadDeaCommand(DeaRun& r, const FrontierOptionsRecord& keys) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const ModelVariableListRecord& M = ModelVariableList;
  for (int k = 1; k <= M.lhs_count; ++k) r.outputs.push_back(M.entry[Z(k)]);
  for (int k = 1; k <= M.rhs_count; ++k) r.inputs.push_back(M.entry[Z(M.lhs_count + k)]);
  for (int k = 1; k <= M.instrument_count; ++k)
    r.prices.push_back(M.entry[Z(M.lhs_count + M.rhs_count + k)]);
  r.p_out = static_cast<int>(r.outputs.size());
  r.p_in = static_cast<int>(r.inputs.size());
  // Returns to scale: ;CRS with ;NRS or ;NDS leaves no scale row.
  const bool crs = sw.form(2) != 0;
  const int nrs = sw.form(5);
  if (crs) {
    r.vrs = 0;
    r.scale_kind = 0;
    r.rts_word = "CONSTANT";
  } else if (nrs == 1) {
    r.vrs = 0;
    r.scale_kind = 1;
    r.rts_word = "NonIncrs";
  } else if (nrs == 2) {
    r.vrs = 0;
    r.scale_kind = 2;
    r.rts_word = "NonDecrs";
  }
  r.peers = sw.form(4) != 0;
  r.list = sw.Word(kListSwitch) != 0;
  r.dmu_name = ReadDmuName();
  if (!r.dmu_name.empty()) {
    std::string label_name = ObservationLabelTable.variable_name.str();
    for (char& c : label_name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (LabelsInUse() && label_name == r.dmu_name) r.dmu_label = 1;
  }
  if (!ReadPanelAndBootstrapKeys(r, keys)) return false;
  if (r.p_out + r.p_in > kMaxVariables) {
    ReportErrorText(kDeaError, "# Outputs + # Inputs must be <= 20 for DEA");
    return false;
  }
  if (!r.prices.empty() && static_cast<int>(r.prices.size()) != r.p_in) {
    ReportErrorText(kDeaError, "Number of prices supplied must equal number of inputs");
    return false;
  }
  // Set only here, after a panel may have cleared the prices; from this point the flag decides
  // whether the cost programs and the third and fourth score columns exist.
  r.with_prices = !r.prices.empty();
  if (std::find(r.outputs.begin(), r.outputs.end(), 1) != r.outputs.end()) {
    ReportErrorText(kDeaError, "ONE is not a valid OUTPUT (LHS) variable.");
    return false;
  }
  if (std::find(r.inputs.begin(), r.inputs.end(), 1) != r.inputs.end() ||
      std::find(r.prices.begin(), r.prices.end(), 1) != r.prices.end()) {
    ReportErrorText(kDeaError, "ONE is not a valid INPUT (RHS) or PRICE (RH2) variable.");
    return false;
  }
  return true;
}

// The complete units of the sample, scaled; false after a refusal (reported).
bool ReadUnits(DeaRun& r) {
  r.sample_count = DataAreaShape.SampleCount;
  r.sample_rows = SampleRows(r.sample_count);
  r.complete.assign(r.sample_rows.size(), 0);
  const int rows = r.p_in + r.p_out;
  std::vector<int> vars = r.inputs;
  vars.insert(vars.end(), r.outputs.begin(), r.outputs.end());
  int out_of_range = 0;  // rows left out for a value below zero (a price not above)
  for (std::size_t s = 0; s < r.sample_rows.size(); ++s) {
    const int row = r.sample_rows[s];
    bool ok = true, missing = false;
    for (int v : vars) {
      // Variable number v lies in data column v - 1. The test is written as !(z >= 0.0) so that a
      // NaN is rejected too. Zero is allowed for an input or output, but not for a price.
      const double z = FetchDataCell(row, v - 1);
      missing = missing || IsMissingValue(z);
      if (IsMissingValue(z) || !(z >= 0.0)) ok = false;
    }
    for (int v : r.prices) {
      const double z = FetchDataCell(row, v - 1);
      missing = missing || IsMissingValue(z);
      if (IsMissingValue(z) || !(z > 0.0)) ok = false;
    }
    // A row with both a missing and a negative value counts as missing, so the warning covers just
    // the rows whose numbers were all present but out of range.
    if (!ok && !missing) ++out_of_range;
    if (!ok) continue;
    r.complete[s] = 1;
    DeaUnit u;
    u.row = row;
    r.units.push_back(u);
  }
  r.N = static_cast<int>(r.units.size());
  // Rows with a negative input or output (or a price not above zero) are not units; the run
  // is told how many, apart from the rows with missing values.
  if (out_of_range > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "DEA: %d row(s) left out: input/output < 0 or price <= 0.",
                  out_of_range);
    int err = 0;
    ReportErrorText(kNegativeDataWarning, text, err);
  }
  if (r.N > kMaxUnits) {
    ReportErrorText(kDeaError, "DEA is limited to 4,800 observations (firms)");
    return false;
  }
  if (r.with_prices && static_cast<long long>(r.N) * r.p_in > 100000) {
    ReportErrorText(kDeaError, "# Firms * # Inputs > 100,000. Workspace exceeded");
    return false;
  }
  if (r.N == 0) {
    ReportErrorText(kDeaError, "The sample contains no complete observations. Must exit");
    return false;
  }
  // Too many units only cancels the peers table; the analysis goes on.
  if (r.peers && r.N > kMaxPeerUnits) {
    int err = 0;
    ReportContinuingText(kDeaError, "Peers tabulation is only for small samples - N <= 1000.", err);
    r.peers = false;
  }
  // One block of p_in + p_out values per unit, inputs first and then outputs. With 2 inputs and 1
  // output, unit 3 occupies positions 6 to 8, the last being its output. The simplex set-up and
  // the cost sum in SolveKind both depend on this layout.
  r.x.assign(Z(rows) * Z(r.N), 0.0);
  for (int k = 1; k <= rows; ++k) {
    const int v = vars[Z(k - 1)];
    double mx = 0.0;
    for (int j = 1; j <= r.N; ++j) mx = std::max(mx, FetchDataCell(r.units[Z(j - 1)].row, v - 1));
    // A variable that is zero for every unit has no scale to divide by, so the run stops here
    // instead of dividing by zero.
    if (!(mx > 0.0)) {
      EngineName en;
      GetVariableName(v, en);
      ReportErrorText(kDeaError,
                      ReportLine("('No positive obs. found for ',A8,' Must exit DEA program.')",
                                 {std::string(en.padded())}));
      return false;
    }
    for (int j = 1; j <= r.N; ++j)
      r.x[Z(j - 1) * Z(rows) + Z(k - 1)] = FetchDataCell(r.units[Z(j - 1)].row, v - 1) / mx;
    // A price per unit of the scaled input: the costs stay those of the data.
    if (k <= r.p_in && r.with_prices) {
      if (r.price.empty()) r.price.assign(Z(r.p_in) * Z(r.N), 0.0);
      // Multiplying the price by the maximum cancels the division of the input. With a maximum of
      // 40, an input of 20 at price 5 becomes 0.5 at price 200, and the cost is 100 either way.
      for (int j = 1; j <= r.N; ++j)
        r.price[Z(j - 1) * Z(r.p_in) + Z(k - 1)] =
            FetchDataCell(r.units[Z(j - 1)].row, r.prices[Z(k - 1)] - 1) * mx;
    }
  }
  if (r.periods > 0) {
    // A panel needs every sample row to be a unit, since one dropped row would shift the later
    // firms and periods. 60 rows with T = 5 give 12 firms; 61 rows are refused.
    if (r.N != r.sample_count || r.N % r.periods != 0) {
      ReportErrorText(kDeaError, "Panel data must be balanced, no missing, no zeros.");
      return false;
    }
    if (r.N / r.periods > kMaxPanelUnits) {
      ReportErrorText(kDeaError, "# Firms for Malmqvist Indexes > 300, too large");
      return false;
    }
  }
  if (r.replications != 0) {
    // An unreadable or fractional ;Nbt value was stored as -1, so it is refused here along with
    // counts that are too small or too large.
    if (r.replications < 10 || r.replications > 1000) {
      ReportErrorText(kDeaError, "Number of bootstraps must be between 10 and 1000.");
      return false;
    }
    // The bandwidth rule takes the quartiles at positions N/4 and 3N/4.
    if (r.N < 4) {
      ReportErrorText(kDeaError, "The bootstrap needs at least 4 complete observations.");
      return false;
    }
  }
  return true;
}

// Indexed by kind - 1: input orientation, output orientation, cost. The flags, scores, failure
// counts and matrix names use the same order.
const char* const kVariableNames[3] = {"DEAEFF_I", "DEAEFF_O", "DEAEFF_E"};

// Room for the result variables that do not exist yet, checked before any program; false when
// there is none (reported).
bool RoomForResultVariables(const DeaRun& r) {
  const int kinds = r.with_prices ? 3 : 2;
  int missing = 0;
  // A result of 1 or less means the name was not found, number 1 being ONE. Variables left by an
  // earlier run are reused and need no new column.
  for (int k = 0; k < kinds; ++k)
    if (FindVariable(EngineName(kVariableNames[k])) <= 1) ++missing;
  const DataAreaShapeRecord& shape = DataAreaShape;
  if (shape.VariableCount + 1 + missing > shape.ColumnsPerRow) {
    ReportErrorText(kDeaError, "No room in the data area for the DEA efficiency variables.");
    return false;
  }
  return true;
}

// The result variable of kind k: found, or added (room was checked).
int ResultVariable(int k) {
  const EngineName en(kVariableNames[k]);
  int v = FindVariable(en);
  if (v > 1) return v;
  DataAreaShapeRecord& shape = DataAreaShape;
  // Variable numbers run one ahead of VariableCount, hence the number of the new variable is the
  // raised count plus 1. There is no bounds check here, so RoomForResultVariables must have
  // succeeded first.
  ++shape.VariableCount;
  v = shape.VariableCount + 1;
  SetVariableName(v, en);
  return v;
}

// The programs of one kind over every unit; false when the user stopped them.
bool SolveKind(DeaRun& r, int kind, int& solved) {
  struct Result {
    double score = 0.0;
    int status = 0, outcome = 0;
    std::vector<int> peers;
  };
  // Sized before the pool starts, so each lane writes only to the slots of its own units and needs
  // no lock. Counters and unit records are left to the calling thread.
  std::vector<Result> results(Z(r.N));
  const auto solve = [&](SimplexTableau& t, int, int first, int last) {
    for (int o = first; o <= last; ++o) {
      DeaProgramData d;
      d.rows = r.p_in + r.p_out;
      d.x = r.x.data();
      // Only the cost program is given prices; the pointer goes to the p_in prices of the unit
      // being evaluated.
      d.v = kind == kDeaCostMode ? &r.price[Z(o - 1) * Z(r.p_in)] : nullptr;
      Result& res = results[Z(o - 1)];
      int np = 0;
      SetupSimplexTableau(t, d, r.p_in, r.p_out, r.N, r.vrs, r.scale_kind, kind, o);
      SolveSimplexPhase(t, res.score, kind, res.peers, np, res.status, res.outcome);
    }
  };
  const auto settle = [&](int first, int last) {
    for (int o = first; o <= last; ++o) {
      StepProgressBar();
      ++solved;
    }
    return true;
  };
  if (!SolveDeaUnitsInWaves(r, kBlockUnits, kBlocksPerLane, solved, solve, settle)) return false;
  // Read the results in unit order.
  for (int o = 1; o <= r.N; ++o) {
    DeaUnit& u = r.units[Z(o - 1)];
    Result& res = results[Z(o - 1)];
    // A failed program gets score 1 and the flag '>'. The 1 enters the means, ranks and listing,
    // while SaveResults looks at the flag and stores the missing-value code. A program that did
    // not fail but stopped at the iteration limit keeps its score and is counted in at_limit.
    const bool failed = res.status != 0 || (res.outcome >= 1 && res.outcome <= 4);
    double score = res.score;
    if (failed) {
      score = 1.0;
      u.flag[kind - 1] = '>';
      ++r.failures[kind - 1];
    } else {
      if (res.outcome == kSimplexIterationLimit) ++r.at_limit;
      if (kind == kDeaCostMode) {
        // The cost program returns a cost, so it is divided by what the unit actually spends. A
        // least cost of 80 against a spending of 100 gives 0.8. A unit with zero cost gets 0,
        // which the floor then raises to 0.0001.
        double cost = 0.0;
        for (int k = 1; k <= r.p_in; ++k)
          cost += r.price[Z(o - 1) * Z(r.p_in) + Z(k - 1)] *
                  r.x[Z(o - 1) * Z(r.p_in + r.p_out) + Z(k - 1)];
        score = cost > 0.0 ? score / cost : 0.0;
      }
    }
    score = std::max(score, kScoreFloor);
    u.E[kind - 1] = score;
    if (r.peers && kind <= 2 && !failed) u.peers[kind - 1] = std::move(res.peers);
  }
  return true;
}

// Fills row m of the statistics with mean, standard deviation, minimum and maximum. The divisor is
// n - 1, so scores 1.0 and 0.5 give 0.75 and 0.3536; a single unit gets deviation 0. The vector
// must not be empty, which holds because ReadUnits refuses a sample without units.
void Moments(DeaRun& r, int m, const std::vector<double>& v) {
  const int n = static_cast<int>(v.size());
  double sum = 0.0, mn = v[0], mx = v[0];
  for (double z : v) {
    sum += z;
    mn = std::min(mn, z);
    mx = std::max(mx, z);
  }
  const double mean = sum / n;
  double ss = 0.0;
  for (double z : v) ss += (z - mean) * (z - mean);
  r.stats[m][0] = mean;
  r.stats[m][1] = n > 1 ? std::sqrt(ss / (n - 1)) : 0.0;
  r.stats[m][2] = mn;
  r.stats[m][3] = mx;
}

// Columns 0 to 2 are the solved scores and column 3 the allocative ratio, which RunDeaAnalysis
// must have filled before asking for it.
std::vector<double> Scores(const DeaRun& r, int m) {
  std::vector<double> v;
  v.reserve(Z(r.N));
  for (const DeaUnit& u : r.units) v.push_back(m < 3 ? u.E[m] : u.ae);
  return v;
}

// Rank 1 the highest; every unit above 0.999999 rank 1.
void Ranks(DeaRun& r, int m) {
  std::vector<double> keys(Z(r.N) + 1, 0.0), who(Z(r.N) + 1, 0.0);
  for (int i = 1; i <= r.N; ++i) {
    const DeaUnit& u = r.units[Z(i - 1)];
    keys[Z(i)] = m < 3 ? u.E[m] : u.ae;
    who[Z(i)] = i;
  }
  // The unit number travels with its score through the sort, so the rank can be written back to
  // the right unit. Arrays are 1-based with slot 0 unused.
  HeapSortWithCompanion(keys.data(), who.data(), r.N);
  for (int p = 1; p <= r.N; ++p) {
    DeaUnit& u = r.units[Z(static_cast<int>(who[Z(p)]) - 1)];
    // The sort is ascending, so position N is the best. With 5 units of which two are efficient,
    // those two get rank 1 and the next one, at position 3, gets rank 3: rank 2 is skipped. Equal
    // scores below the threshold get consecutive ranks, not a shared one.
    u.rank[m] = keys[Z(p)] > kEfficientScore ? 1 : r.N - p + 1;
  }
}

// The names of a list: (A18,6(1X,A8)), six a line on up to three lines.
void NameLines(std::vector<std::string>& out, const char* head, const std::vector<int>& vars) {
  std::size_t k = 0;
  // The first line is written even for an empty list, so the heading still appears.
  for (int line = 0; line < 3 && (line == 0 || k < vars.size()); ++line) {
    std::string s = line == 0 ? std::string(head) : std::string();
    s.resize(18, ' ');
    for (int c = 0; c < 6 && k < vars.size(); ++c, ++k) {
      std::string n = Name(vars[k]);
      n.resize(8, ' ');
      s += " " + n;
    }
    out.push_back(s);
  }
}

// Prints the box first and then sends the same lines to the export file. False means an export
// write failed; the box is already printed and RunDeaAnalysis then skips the remaining reports.
bool Summary(DeaRun& r) {
  std::vector<std::string> box;
  box.push_back(kRule);
  box.push_back(r.title);
  NameLines(box, "Output Variables:", r.outputs);
  NameLines(box, "Input Variables: ", r.inputs);
  if (r.with_prices) NameLines(box, "Price Variables: ", r.prices);
  box.push_back(
      ReportLine("('Underlying Technology assumes ',A8,' Returns to Scale.')", {r.rts_word}));
  box.push_back(
      ReportLine("('Convergence value for linear program = ',D12.5,'; Maximum iterations =',I4)",
                 {r.tolerance, r.iteration_limit}));
  box.push_back("Estimated Efficiencies:     Mean     Std.Deviation     Minimum   Maximum");
  box.push_back("Technical Efficiency     -------     -------------     -------   -------");
  const char* heads[4] = {"     Input Oriented", "    Output Oriented", "Economic Efficiency",
                          "Allocative Effic.  "};
  for (int m = 0; m < (r.with_prices ? 4 : 2); ++m)
    box.push_back(ReportLine("(A19,F13.4,2F15.4,F10.4)", {heads[m], r.stats[m][0], r.stats[m][1],
                                                          r.stats[m][2], r.stats[m][3]}));
  box.push_back(
      ReportLine("('Sample Size:           ',I5,' Observations.   ',I5,' Complete observations')",
                 {r.sample_count, r.N}));
  box.push_back("Efficiencies saved as variables DEAEFF_O, DEAEFF_I and DEAEFF_E");
  box.push_back("Efficiencies saved as matrices  DEA_EFFO, DEA_EFFI and DEA_EFFE");
  if (r.N < r.sample_count)
    box.push_back("Incomplete observations are filled with zeros for efficiency values.");
  if (r.failures[0] + r.failures[1] + r.failures[2] > 0) {
    box.push_back(ReportLine(
        "('Unable to compute efficiency: Input orientation=',I4,'; Output orientation=',I4)",
        {r.failures[0], r.failures[1]}));
    if (r.bootstrap_abandoned)
      box.push_back(
          "Note: Bootstrap abandoned because of the large number of unusable observations.");
  }
  if (r.at_limit > 0)
    box.push_back(ReportLine("('Programs stopped at the iteration limit:',I6)", {r.at_limit}));
  WriteDeaBox(box);
  for (const std::string& s : box) {
    if (!DeaExportLine(r, s)) {
      DeaExportFailed(r);
      return false;
    }
  }
  return true;
}

bool Listing(DeaRun& r) {
  const std::string rule =
      "----------------+---------------+----------------+---------------+-------------";
  WriteOutputLine("Estimated Efficiency Values for Individual Decision Making Units");
  WriteOutputLine("(Results are listed only for complete observations)");
  WriteOutputLine(rule);
  WriteOutputLine("Observation     | Input Oriented| Output Oriented|    Economic   | Allocative ");
  WriteOutputLine(
      "Sample   Data   | Rank     Value| Rank      Value| Rank     Value| Rank   Value");
  WriteOutputLine(rule);
  for (int i = 1; i <= r.N; ++i) {
    const DeaUnit& u = r.units[Z(i - 1)];
    WriteOutputLine(ReportLine("(A16,'|',A1,I5,F9.5,'|',A1,I5,F10.5,'|',A1,I4,F10.5,'|',I5,F8.5)",
                               {DeaUnitLabel(r, i), std::string(1, u.flag[0]), u.rank[0], u.E[0],
                                std::string(1, u.flag[1]), u.rank[1], u.E[1],
                                std::string(1, u.flag[2]), u.rank[2], u.E[2], u.rank[3], u.ae}));
  }
  if (!r.exporting) return true;
  // The export puts the allocative columns before the economic ones, the reverse of the printed
  // table, so the two argument lists must not be aligned with each other.
  std::vector<std::string> records;
  records.push_back(
      "Observation,Efficiency(I),Rank(I),Efficiency(O),Rank(O),Efficiency(Al),Rank(AL),"
      "Efficiency(Ec),Rank(EC),          Eff.OK?(>=no)");
  for (int i = 1; i <= r.N; ++i) {
    const DeaUnit& u = r.units[Z(i - 1)];
    const std::string flags =
        std::string("I=(") + u.flag[0] + ");O=(" + u.flag[1] + ");Ec=(" + u.flag[2] + ")";
    records.push_back(
        ReportLine("(A16,A1,4(F9.5,A1,I5,A1),A1,A18)",
                   {DeaUnitLabel(r, i), ",", u.E[0], ",",  u.rank[0], ",", u.E[1], ",",
                    u.rank[1],          ",", u.ae,   ",",  u.rank[3], ",", u.E[2], ",",
                    u.rank[2],          " ", ",",    flags}));
  }
  return DeaExportRecords(r, records);
}

void Peers(const DeaRun& r) {
  WriteOutputLine(std::string(79, '='));
  WriteOutputLine("Peers - By Firm");
  WriteOutputLine("Firm                   Orient.  TechEff  Peers");
  WriteOutputLine(
      "---------------------  -------  -------  --------------------------------------");
  for (int i = 1; i <= r.N; ++i) {
    const DeaUnit& u = r.units[Z(i - 1)];
    for (int k = 0; k < 2; ++k) {
      std::string number = k == 0 ? ReportLine("(I4)", {i}) : std::string(4, ' ');
      std::string label(16, ' ');
      // The label is printed only on the input line of a firm; the output line below leaves number
      // and label blank.
      if (k == 0 && (LabelsInUse() || r.dmu_label == 1)) label = DeaUnitLabel(r, i);
      const std::vector<int>& p = u.peers[k];
      std::string line = number + " " + label + "  " + (k == 0 ? "Inputs  " : "Outputs ") +
                         ReportLine("(F8.5)", {u.E[k]});
      std::size_t j = 0;
      for (; j < p.size() && j < 10; ++j) line += ReportLine("(I4)", {p[j]});
      WriteOutputLine(line);
      while (j < p.size()) {
        // 39 blanks match the width before the first peer: 4 for the number, 1 blank, 16 for the
        // label, 2 blanks, 8 for the orientation and 8 for the score. Change them together.
        std::string more(39, ' ');
        for (int c = 0; c < 10 && j < p.size(); ++c, ++j) more += ReportLine("(I4)", {p[j]});
        WriteOutputLine(more);
      }
    }
  }
}

// The variables and matrices; a failed program's unit holds the missing-value code.
void SaveResults(const DeaRun& r) {
  const int kinds = r.with_prices ? 3 : 2;
  const char* matrices[3] = {"DEA_EFFI", "DEA_EFFO", "DEA_EFFE"};
  const int last_row = std::max(DataAreaShape.DataRowMark - 1, 0);
  for (int k = 0; k < kinds; ++k) {
    const int v = ResultVariable(k);
    // The whole column is set to missing first, because a reused variable may hold scores of an
    // earlier sample in rows that are not units now.
    for (int row = 1; row <= last_row; ++row) SetDataCellMissing(row, v - 1);
    for (const DeaUnit& u : r.units)
      StoreDataCell(u.row, v - 1, u.flag[k] == '>' ? MissingValueCode : u.E[k]);
    std::vector<double> m(Z(r.sample_count), 0.0);
    // Walks the sample rows and the units in step. With complete = 1, 0, 1 the matrix holds the
    // first unit's score, 0 and the second unit's score, so it keeps one entry per sample row.
    std::size_t next = 0;
    for (std::size_t s = 0; s < r.complete.size(); ++s) {
      if (r.complete[s] == 0) continue;
      const DeaUnit& u = r.units[next++];
      m[s] = u.flag[k] == '>' ? MissingValueCode : u.E[k];
    }
    int err = 0;
    StoreNamedMatrix(m, EngineName(matrices[k]), r.sample_count, 1, err);
  }
}

}  // namespace

// Gives a label for a data row. A matched ;DMU variable comes first and is cut to 8 characters,
// then the label table if it reaches this row, then the caller's fallback. Both label forms are
// padded to 16 characters to fit the A16 columns.
std::string DeaRowLabel(const DeaRun& r, int row, const std::string& fallback) {
  if (r.dmu_label == 1) {
    std::string s(ObservationLabelTable.Label(row));
    s = s.substr(0, std::min<std::size_t>(s.size(), 8));
    s.resize(16, ' ');
    return s;
  }
  if (LabelsInUse() && row <= ObservationLabelTable.count) {
    std::string s(ObservationLabelTable.Label(row));
    s.resize(16, ' ');
    return s;
  }
  return fallback;
}

std::string DeaUnitLabel(const DeaRun& r, int i) {
  const int row = r.units[Z(i - 1)].row;
  return DeaRowLabel(r, row, ReportLine("('I=',I6,' R=',I5)", {i, row}));
}

void WriteDeaBox(std::span<const std::string> lines) {
  ClearPageBuffer();
  for (const std::string& line : lines) PutPageLine(line);
  FlushPageBuffer();
  ClearPageBuffer();
}

// A blank line counts as written without reaching the file, and so does any line when no export is
// active. Text is padded or cut to 80 characters. On false the caller has to call DeaExportFailed
// itself.
bool DeaExportLine(DeaRun& r, const std::string& text) {
  if (!r.exporting) return true;
  std::string_view t = text;
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.empty()) return true;
  std::string field(t);
  field.resize(80, ' ');
  return WriteQuotedCsvField(field, 80) == 0;
}

void DeaExportFailed(DeaRun& r) {
  WriteOutputLine("An error occurred attempting to export to the file. Make sure");
  WriteOutputLine("the export file is not in use by Excel or some other program.");
  // Turning the switch off makes later DeaExportLine calls return at once, so the message is not
  // repeated for each line.
  r.exporting = false;
}

// Writes the records unquoted and stops at the first failure, which it reports itself, unlike
// DeaExportLine. It does not look at the exporting switch, so callers test that first, as Listing
// does.
bool DeaExportRecords(DeaRun& r, const std::vector<std::string>& records) {
  for (const std::string& record : records) {
    std::string_view line = record;
    while (!line.empty() && line.back() == ' ') line.remove_suffix(1);
    if (recio::WriteLine(ExportUnit, line) != 0) {
      DeaExportFailed(r);
      return false;
    }
  }
  return true;
}

bool DeaStopRequested() {
  if (StopFlag.load() == 0) return false;
  char answer = 'N';
  AskYesNo("Stop button pressed. Stop computations?", answer);
  if (answer == 'Y' || answer == 'y') {
    WriteOutputLine("Exiting efficiency computations");
    HideProgressBar();
    SetExitCode(ExitCode::kPerfectFitInAr1);
    return true;
  }
  // Clearing the flag after a refusal lets the run continue without asking again until the button
  // is pressed once more.
  StopFlag = 0;
  return false;
}

// Shares the units among the lanes in blocks. With 100 units, blocks of 16, 2 lanes and 2 blocks
// per lane there are 7 blocks: the first wave covers units 1 to 64, the second 65 to 100. The
// solve callback runs on several lanes at once and must write only to its own units or its lane's
// storage; settle runs on the calling thread, wave by wave in unit order. False means the user
// stopped the run or settle gave up.
bool SolveDeaUnitsInWaves(const DeaRun& r, int block_units, int blocks_per_lane, int& solved,
                          const std::function<void(SimplexTableau&, int, int, int)>& solve,
                          const std::function<bool(int, int)>& settle) {
  const int lanes = CriterionLaneCount();
  WorkerPool& pool = CriterionWorkerPool(lanes);
  std::vector<SimplexTableau> tableaus(Z(lanes));
  for (SimplexTableau& t : tableaus) {
    InitSimplexTolerances(t, r.tolerance, r.iteration_limit);
    // Puts back the limit already settled in RunDeaAnalysis, whatever the initialisation made of
    // it, so each lane works under the limit shown in the summary.
    t.iteration_limit = r.iteration_limit;
  }
  const int blocks = (r.N + block_units - 1) / block_units;
  const int wave = lanes * blocks_per_lane;
  for (int first_block = 0; first_block < blocks; first_block += wave) {
    if (DeaObservers.program_block) DeaObservers.program_block(solved);
    if (DeaStopRequested()) return false;
    const int last_block = std::min(blocks, first_block + wave);
    pool.Run([&](int lane) {
      SimplexTableau& t = tableaus[Z(lane)];
      // Lanes take blocks in turn: with 2 lanes, lane 0 gets blocks 0 and 2 of the first wave and
      // lane 1 gets 1 and 3. No block is handed out twice, so the lanes need no shared counter.
      for (int b = first_block + lane; b < last_block; b += lanes) {
        const int u0 = b * block_units + 1;
        solve(t, lane, u0, std::min(r.N, u0 + block_units - 1));
      }
    });
    if (!settle(first_block * block_units + 1, std::min(r.N, last_block * block_units)))
      return false;
  }
  return true;
}

void RunDeaAnalysis(const FrontierOptionsRecord& keys) {
  if (IsImputationRunOn()) return;
  DeaRun r;
  const double tld = keys.tld;
  // A setting that is not positive, or exactly 1, is passed on as 0, and the initialisation below
  // returns the tolerance to be used.
  r.tolerance = tld > 0.0 && tld != 1.0 ? tld : 0.0;
  const OptimizerSettingsRecord& O = OptimizerSettings;
  const int model_iterations =
      O.iteration_limit_override >= 0 ? O.iteration_limit_override : O.iteration_limit;
  {
    // This tableau serves only to learn the tolerance and iteration limit in force, which the
    // summary prints and the lanes' own tableaus are given later.
    SimplexTableau t;
    r.tolerance = InitSimplexTolerances(t, r.tolerance, model_iterations);
    r.iteration_limit = t.iteration_limit;
  }
  r.exporting = ExportUnit != 0 && recio::IsUnitOpen(ExportUnit);
  {
    std::string_view t = TitleText;
    while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
    r.title = t.empty() ? "Data Envelopment Analysis" : std::string(t);
  }
  if (r.exporting && !DeaExportLine(r, r.title)) {
    DeaExportFailed(r);
    return;
  }
  if (!ReadDeaCommand(r, keys)) return;
  if (!ReadUnits(r)) return;
  // Panels leave before the replicate store, the result variables and the progress bar are set up,
  // so none of these has to be undone for them.
  if (r.periods > 0) {
    RunMalmquistIndices(r);
    return;
  }
  // The replicate store lives for the command and is released on every exit.
  DeaReplicateStore store;
  if (r.replications > 0 && !store.Allocate(r.N, r.replications)) {
    ReportErrorText(kDeaError, "Unable to allocate memory for the bootstrap reps.");
    return;
  }
  if (!RoomForResultVariables(r)) return;
  const int kinds = r.with_prices ? 3 : 2;
  // One step per program: 3 kinds and 100 replications over 50 units make 5,150 steps. The count
  // in solved carries on from the scores into the bootstrap.
  StartProgressBar((kinds + r.replications) * r.N);
  int solved = 0;
  for (int kind = 1; kind <= kinds; ++kind) {
    // A stop by the user returns before SaveResults, so variables and matrices of an earlier run
    // stay untouched.
    if (!SolveKind(r, kind, solved)) return;
    Moments(r, kind - 1, Scores(r, kind - 1));
  }
  if (r.replications > 0 && !RunDeaBootstrap(r, store, solved)) return;
  HideProgressBar();
  if (r.with_prices) {
    // Allocative efficiency is what remains of economic efficiency after input-oriented technical
    // efficiency: 0.6 / 0.8 = 0.75. It needs the scores of kinds 1 and 3 and must precede the
    // ranking and the summary.
    for (DeaUnit& u : r.units) u.ae = u.E[0] > 0.0 ? u.E[2] / u.E[0] : 0.0;
    Moments(r, 3, Scores(r, 3));
  }
  if (r.list)
    for (int m = 0; m < (r.with_prices ? 4 : 2); ++m) Ranks(r, m);
  SaveResults(r);
  if (r.bootstrapped) SaveDeaBootstrap(r);
  SetExitCode(ExitCode::kFinished);
  if (!Summary(r)) return;
  if (r.list && !Listing(r)) return;
  if (r.peers) Peers(r);
  if (r.bootstrapped) ReportDeaBootstrap(r);
}

}  // namespace tbk
