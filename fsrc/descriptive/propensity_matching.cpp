// MATCH (see propensity_matching.h). The command keeps the scores of its valid observations in
// a vector of its own; the bootstrap draws every sample on the engine thread, in order, and
// matches the samples of a batch of replications on the worker pool, one replication per lane
// at a time, so its results are the same for any number of threads.
#include "fsrc/descriptive/propensity_matching.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/nonparametric_options.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/transforms.h"
#include "fsrc/transform/group_sums.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Estimates the average effect of a treatment on the treated by comparing treated observations
// with controls of similar propensity score. RunPropensityScoreMatching scores the sample with the
// coefficients of the held probit or logit, sorts the used observations by score, cuts the score
// range into blocks and tests the balance within them. EstimateEffect then matches the whole
// sample once, repeats the matching on bootstrap samples for the standard error, and stores the
// results. MatchRun carries the state between the steps; its list of used positions must be in
// score order before the tables, the draws and the matching.
constexpr int kMatchError = 770;
constexpr int kReplicationsWarning = 1287;
constexpr int kObservationLimit = 200000;
// The number of blocks at which an attempt to partition the range gives up. It also fits the
// distribution table, whose rows 6 to 20 have room for 15 blocks.
constexpr int kMaximumBlocks = 15;
// Variable numbers above this are refused as outcome, treatment or index variables.
constexpr int kConstructedTerm = 920;
// How many bootstrap samples are drawn before the pool matches them. The batch size does not
// change the estimates, since the draws keep their order and matching uses no random numbers.
constexpr int kReplicationBatch = 16;

// Lines into the page buffer, then written in one piece.
void WriteBox(const std::vector<std::string>& lines) {
  int n = 0;
  for (const std::string& l : lines) {
    // Lines beyond the page buffer are dropped, so a caller with a longer box must split it, as
    // WriteScoreFunctionBox does.
    if (n >= kPageBufferLines) break;
    OutputPageBuffer.line[At(++n)] = OutputLine(l);
  }
  OutputPageBuffer.count = n;
  FlushPageBuffer();
  OutputPageBuffer.count = 0;
}

// Count, mean and variance (divisor: the count) of the scores of one group in one block.
struct GroupMoments {
  int n = 0;
  double mean = 0.0;
  double var = 0.0;
};

// The F test of equal means of treated (t) and controls (c); df_shift is added to the
// Welch degrees of freedom before they are truncated.
void WelchTest(const GroupMoments& t, const GroupMoments& c, double df_shift, double& f,
               double& df) {
  const double wt = t.var / t.n, wc = c.var / c.n;
  const double d = t.mean - c.mean;
  f = d * d / (wt + wc);
  df = std::floor((wt + wc) * (wt + wc) / (wt * wt / (t.n - 1) + wc * wc / (c.n - 1)) + df_shift);
}

// Returns the 1-based block of p. Blocks include their lower edge and exclude their upper one, so
// with edges 0, 0.5 and 1 a score of 0.5 is in block 2. The top score equals the last edge and
// matches no block in the loop; the final return puts it in the last one.
int BlockOf(double p, const std::vector<double>& B) {
  const int nb = static_cast<int>(B.size()) - 1;
  for (int j = 1; j <= nb; ++j)
    if (B[Z(j - 1)] <= p && p < B[Z(j)]) return j;
  return nb;
}

// The defaults describe a block that could not be tested: f is 0, the probability 1, and it does
// not count as failing.
struct BlockRow {
  GroupMoments g[2];  // controls, treated
  double f = 0.0, prob = 1.0;
  bool fails = false;
};

std::vector<BlockRow> TestBlocks(const std::vector<double>& p, const std::vector<char>& treated,
                                 const std::vector<double>& B) {
  const int nb = static_cast<int>(B.size()) - 1;
  std::vector<BlockRow> rows(Z(nb));
  std::vector<double> sum2(Z(2 * nb), 0.0);
  for (std::size_t i = 0; i < p.size(); ++i) {
    // Turned to 0-based here. Sums of squares are kept in pairs, controls then treated, so the
    // treated of the third block are at 2 * 2 + 1 = 5.
    const int j = BlockOf(p[i], B) - 1;
    GroupMoments& g = rows[Z(j)].g[treated[i] ? 1 : 0];
    ++g.n;
    g.mean += p[i];
    sum2[Z(2 * j + (treated[i] ? 1 : 0))] += p[i] * p[i];
  }
  for (int j = 0; j < nb; ++j) {
    BlockRow& r = rows[Z(j)];
    for (int k = 0; k < 2; ++k) {
      GroupMoments& g = r.g[k];
      if (g.n == 0) continue;
      g.mean /= g.n;
      // Mean of squares less squared mean, so the divisor is the count and not the count less one.
      g.var = sum2[Z(2 * j + k)] / g.n - g.mean * g.mean;
    }
    // A block with fewer than 2 observations in either group, or without variation in one, is left
    // untested and passes. This matters when blocks are split, since narrow blocks can run short
    // of observations.
    if (r.g[0].n >= 2 && r.g[1].n >= 2 && r.g[0].var > 0.0 && r.g[1].var > 0.0) {
      double df = 0.0;
      WelchTest(r.g[1], r.g[0], 0.5, r.f, df);
      // For a negligible f the probability stays at its default of 1. A block fails when equal
      // means are rejected at the 1 percent level.
      if (r.f >= 0.001) FTailProbability(r.f, 1, static_cast<int>(df), r.prob);
      r.fails = r.prob < 0.01;
    }
  }
  return rows;
}

std::vector<double> EqualBlocks(double lo, double hi, int nb) {
  std::vector<double> B(Z(nb + 1));
  for (int j = 0; j <= nb; ++j) B[Z(j)] = lo + j * (hi - lo) / nb;
  return B;
}

// Any kernel code other than logistic or normal falls through to Epanechnikov. z is the score
// distance already divided by the bandwidth.
double KernelWeight(int kernel, double z) {
  if (kernel == kLogisticMatchingKernel) return LogisticDensity(z);
  if (kernel == kNormalMatchingKernel) return NormalPdf(z);
  return EpanechnikovKernel(z);
}

// ---- the command's working state

struct ValidObservation {
  int row = 0;
  double y = 0.0;
  double t = 0.0;
  double p = 0.0;
  std::vector<double> x;  // the index variables
};

struct MatchRun {
  bool logit_kernel = false;  // MATCH;Logit: the logistic kernel
  int outcome = 0, treatment = 0;
  std::vector<int> index;
  std::vector<double> b;
  std::vector<double> V;  // packed lower triangle by rows
  bool logit = false, common = false, list = false;
  int replications = 25;
  MatchingRule rule;
  std::vector<ValidObservation> valid;
  // Every later per-observation array (scores, treatment flags, blocks) runs parallel to this
  // list, so position i means the same observation in each.
  std::vector<int> used;  // positions in valid, sorted by score
  int treated_valid = 0;
  // The minima start at 1 and the maxima at 0, the far ends of the range of a probability, so that
  // the first score replaces them.
  double pmin = 1.0, pmax = 0.0, tmin = 1.0, tmax = 0.0;
};

// Reads the options of the matching step; false after an error (reported).
bool ReadMatchingRule(MatchRun& r) {
  const bool kernel = FindShortSubcommand("KER");
  std::string_view value;
  int at = 0;
  // A ;Range= value takes precedence over ;Kernel; with neither, the rule keeps the method it was
  // created with.
  const bool caliper = FindSubcommandValue("RAN", value, &at) && at != 0;
  if (caliper) {
    double v = 0.0;
    int iv = 0, err = 0;
    ParseNumericValue(at, v, iv, 0, err);
    if (err != 0) v = 0.0;
    // A value between -10 and 0 is a percentage of the treated scores' range: -5 with scores from
    // 0.2 to 0.8 gives 0.6 * 5 / 100 = 0.03. An unreadable value was set to 0 above and is refused
    // by the next test, as is a radius over 0.5.
    if (v > -10.0 && v < 0.0) v = (r.tmax - r.tmin) * v * -0.01;
    if (!(v > 0.0 && v <= 0.5)) {
      ReportErrorText(kMatchError, "Unuseable value of range given with ;RANGE=value");
      return false;
    }
    r.rule.method = kCaliperMatching;
    r.rule.radius = v;
  } else if (kernel) {
    r.rule.method = kKernelMatching;
    // The logistic kernel wins over ;Normal when both are given.
    if (r.logit_kernel)
      r.rule.kernel = kLogisticMatchingKernel;
    else if (FindShortSubcommand("NOR"))
      r.rule.kernel = kNormalMatchingKernel;
    const double h = ModelCommandSwitches.Real(kFirstSmoothing);
    // A smoothing value outside (0, 0.25] is passed over without a message and the rule's own
    // bandwidth stays.
    if (h > 0.0 && h <= 0.25) r.rule.bandwidth = h;
  }
  return true;
}

void WriteSampleBox(const MatchRun& r, int treated_used) {
  const int m = static_cast<int>(r.used.size());
  const double share = 100.0 * treated_used / m;
  const std::string rule = "+---------------------------------------------------+";
  WriteBox({rule, "| ******* Propensity Score Matching Analysis ****** |",
            recio::FormatLine("('| Treatment variable = ',A8,', Outcome = ',A8,' |')",
                              {PaddedVariableName(r.treatment), PaddedVariableName(r.outcome)}),
            "| Sample In Use                                     |",
            recio::FormatLine("('| ',A34,I7,9X,'|')",
                              {"Total number of observations     =", DataAreaShape.SampleCount}),
            recio::FormatLine("('| ',A34,I7,9X,'|')", {"Number of valid (complete) obs.  =",
                                                       static_cast<int>(r.valid.size())}),
            recio::FormatLine("('| Number used ',A19,'  =',I7,9X,'|')",
                              {r.common ? "(in common support)" : "", m}),
            "| Sample Partitioning of Data In Use                |",
            "|                     Treated   Controls     Total  |",
            recio::FormatLine("('| Observations         ',I6,I11,I10,'  |')",
                              {treated_used, m - treated_used, m}),
            recio::FormatLine("('| Sample Proportion    ',F5.2,'%',F10.2,'%',F9.2,'%  |')",
                              {share, 100.0 - share, 100.0}),
            rule, ""});
}

void WriteScoreFunctionBox(const MatchRun& r) {
  const std::string rule = "+-------------------------------------------------------------+";
  std::vector<std::string> lines = {
      rule,
      recio::FormatLine("('| Propensity Score Function = ',A6,' based on ',A8,8X,'|')",
                        {r.logit ? "Logit" : "Probit", PaddedVariableName(r.treatment)}),
      "| Variable   Coefficient  Standard Error  t statistic         |"};
  for (std::size_t k = 0; k < r.index.size(); ++k) {
    // The diagonal of the packed lower triangle: elements 0, 2 and 5 for the first three
    // variables. A variance that is not positive prints as a standard error of 0 and a t statistic
    // of 0.
    const double v = r.V[(k + 1) * (k + 2) / 2 - 1];
    const double se = v > 0.0 ? std::sqrt(v) : 0.0;
    lines.push_back(recio::FormatLine(
        "('| ',A8,F14.5,F16.8,F12.3,10X,'|')",
        {PaddedVariableName(r.index[k]), r.b[k], se, se != 0.0 ? r.b[k] / se : 0.0}));
  }
  lines.push_back("| Note:Estimation sample may not be the sample analyzed here. |");
  if (r.common) {
    lines.push_back("| Observations analyzed are restricted to the common support =|");
    lines.push_back("| only controls with propensity in the range of the treated.  |");
  }
  lines.push_back(rule);
  // The box may run past the page buffer with many index variables: write it in pieces.
  for (std::size_t s = 0; s < lines.size(); s += kPageBufferLines - 1)
    WriteBox(std::vector<std::string>(
        lines.begin() + static_cast<std::ptrdiff_t>(s),
        lines.begin() +
            static_cast<std::ptrdiff_t>(std::min(lines.size(), s + kPageBufferLines - 1))));
  WriteOutputLine("");
  WriteOutputLine("Partitioning the range of propensity scores");
}

// p must be in ascending order, because the percentiles are read off by position. The 20 lines
// carry two tables side by side: 5 percent steps on the left, and on the right the mean, deviation
// and variance followed by the blocks.
void WriteEmpiricalDistribution(const std::vector<double>& p, const std::vector<double>& B,
                                const std::vector<int>& block_counts) {
  const int m = static_cast<int>(p.size());
  double mean = 0.0, ss = 0.0;
  for (double v : p) mean += v;
  mean /= m;
  for (double v : p) ss += v * v;
  const double var = ss / m - mean * mean;
  const int nb = static_cast<int>(B.size()) - 1;
  const std::string rule = "+-------------------------------------------------------------+";
  WriteOutputLine("");
  WriteOutputLine(rule);
  WriteOutputLine("| Empirical Distribution of Propensity Scores in Sample Used  |");
  WriteOutputFormat("('|   Percent      Lower   Upper   Sample size =',I7,9X,'|')", {m});
  int s = 1;
  for (int r = 1; r <= 20; ++r) {
    // Last position of this 5 percent step, cut to a whole number and held within 1 to m: with m =
    // 250 the first step ends at 12, and the next starts at 13.
    const int j = std::clamp(static_cast<int>(m * r * 0.05), 1, m);
    std::string text;
    if (r == 1) text = recio::FormatLine("(A13,F9.6)", {"Average score", mean});
    if (r == 2)
      text = recio::FormatLine("(A13,F9.6)", {"Std.Dev score", std::sqrt(std::max(var, 0.0))});
    if (r == 3) text = recio::FormatLine("(A13,F9.6)", {"Variance     ", var});
    if (r == 4) text = "Blocks used to test balance";
    if (r == 5) text = "     Lower    Upper   # obs";
    // Rows 6 onward list the blocks, so row 6 shows block 1 with edges 0 and 1. Rows after the
    // last block leave the right side blank.
    if (r >= 6 && r - 5 <= nb)
      text = recio::FormatLine("(I2,2F9.6,I7)",
                               {r - 5, B[Z(r - 6)], B[Z(r - 5)], block_counts[Z(r - 6)]});
    WriteOutputFormat("('| ',I3,'% -',I4,'%',1X,2F9.6,1X,A28,A2)",
                      {5 * (r - 1), 5 * r, p[Z(std::min(s, m) - 1)], p[Z(j - 1)], text, " |"});
    s = j + 1;
  }
  WriteOutputLine(rule);
  WriteOutputLine("");
}

// The balance of each index variable (ONE left out) block by block.
void TestBalance(const MatchRun& r, const std::vector<double>& B, const std::vector<int>& block) {
  const int nb = static_cast<int>(B.size()) - 1;
  WriteOutputLine("Examining exogenous variables for balancing hypothesis");
  if (r.list) {
    WriteOutputLine("* Indicates no observations, treatment and/or controls, for test.");
    WriteOutputLine("o Indicates means of treated and controls differ significantly.");
    WriteOutputLine(std::string(65, '='));
    WriteOutputLine("Variable  Interval Mean Control   Mean Treated    F     Prob ");
    WriteOutputLine("--------  -------- ------------   ------------  ------  -----");
  }
  int bad_variable = 0, bad_block = 0;
  for (std::size_t k = 0; k < r.index.size(); ++k) {
    // ONE is the constant, with the same value in both groups, so there is nothing to test.
    if (r.index[k] == 1) continue;
    std::vector<GroupMoments> g(Z(2 * nb));
    std::vector<double> sq(Z(2 * nb), 0.0);
    for (std::size_t i = 0; i < r.used.size(); ++i) {
      const ValidObservation& o = r.valid[Z(r.used[i])];
      // Same pairing as in TestBlocks: an observation in block 3 goes to cell 4 as a control and
      // to cell 5 as treated.
      const std::size_t c = Z(2 * (block[i] - 1) + (o.t > 0.5 ? 1 : 0));
      ++g[c].n;
      g[c].mean += o.x[k];
      sq[c] += o.x[k] * o.x[k];
    }
    for (std::size_t c = 0; c < g.size(); ++c) {
      if (g[c].n == 0) continue;
      g[c].mean /= g[c].n;
      g[c].var = sq[c] / g[c].n - g[c].mean * g[c].mean;
      // A variable that is constant within a cell gets a small positive variance, so that the test
      // below still runs. A dummy that is 0 for the block's controls and 1 for its treated is then
      // flagged instead of skipped.
      if (g[c].var <= 0.0) g[c].var = 1e-6;
    }
    for (int j = 1; j <= nb; ++j) {
      const GroupMoments& c = g[Z(2 * (j - 1))];
      const GroupMoments& t = g[Z(2 * (j - 1) + 1)];
      double f = 0.0, prob = 1.0;
      std::string mark = " *";
      // Cells with fewer than 2 observations keep the mark for an untested block, with f = 0 and
      // probability 1.
      if (c.n >= 2 && t.n >= 2 && c.var >= 1e-7 && t.var >= 1e-7) {
        double df = 0.0;
        WelchTest(t, c, 1.1, f, df);
        if (f > 0.01) FTailProbability(f, 1, static_cast<int>(df), prob);
        mark = prob < 0.01 ? " o" : "  ";
        // Only the first unbalanced variable and block are remembered; the closing message names
        // that pair and warns that others may follow.
        if (prob < 0.01 && bad_variable == 0) {
          bad_variable = r.index[k];
          bad_block = j;
        }
      }
      if (r.list)
        WriteOutputFormat("(A8,I7,F16.6,F15.6,F8.2,F7.4,A2)",
                          {PaddedVariableName(r.index[k]), j, c.mean, t.mean, f, prob, mark});
    }
  }
  if (bad_variable != 0) {
    WriteOutputFormat("('Variable ',A8,' is unbalanced in block',I3)",
                      {PaddedVariableName(bad_variable), bad_block});
    WriteOutputLine("Other variables may also be unbalanced");
    WriteOutputLine("You might want to respecify the index function for the P-scores");
  } else {
    WriteOutputLine("Variables in index have satisfied balancing (of the means).");
  }
}

// The sample of replication k: the used observations themselves (k = 1) or a draw of m of
// them with replacement, as positions into r.used, in score order.
std::vector<int> DrawReplicationSample(int m, bool bootstrap) {
  std::vector<int> pick(Z(m));
  for (int i = 0; i < m; ++i) {
    if (!bootstrap) {
      pick[Z(i)] = i;
      continue;
    }
    double u = 0.0;
    DrawRandom(u, 1);
    // Turns the uniform draw into a position from 1 to m: with m = 500, u = 0.25 gives 0.251 * 500
    // = 125.5, so 125. The clamp covers both ends, where the product can fall below 1 or pass m.
    const int j = std::clamp(static_cast<int>((u + 0.001) * m), 1, m);
    pick[Z(i)] = j - 1;
  }
  // The used list is sorted by score: ordering the picks orders the sample by score.
  std::sort(pick.begin(), pick.end());
  return pick;
}

// Copies the picked observations into parallel arrays in the order of pick. It only reads r, so
// several lanes can build their samples at the same time.
MatchingSample SampleOf(const MatchRun& r, const std::vector<int>& pick) {
  MatchingSample s;
  s.score.reserve(pick.size());
  s.outcome.reserve(pick.size());
  s.treated.reserve(pick.size());
  for (int i : pick) {
    // Two steps of indirection: a pick is a position in the used list, which in turn holds a
    // position in the valid list.
    const ValidObservation& o = r.valid[Z(r.used[Z(i)])];
    s.score.push_back(o.p);
    s.outcome.push_back(o.y);
    s.treated.push_back(o.t > 0.5 ? 1 : 0);
  }
  return s;
}

// PS_RANGE, the five scalars and PSRANGES.
void StoreMatchResults(const MatchRun& r, const std::vector<double>& B,
                       const std::vector<int>& block, double att, double se) {
  const EngineName name("PS_RANGE");
  int slot = FindVariable(name);
  if (slot == 0) {
    WriteOutputLine("Attempt to create new variable PS_RANGE");
    int status = 0;
    // Without room for the variable the function returns here, so the scalars and the matrix are
    // not stored either.
    if (CheckRoomForVariable(1, "PS_RANGE", status) == 0 || status != 0) return;
    CreateVariableWithValue(name, slot);
    if (slot == 0) return;
  }
  const int column = slot - 1;
  // The three passes must keep this order, each overwriting part of the one before. At the end,
  // rows outside the current sample are missing, sample rows that were not used hold 0, and used
  // rows hold their block number from 1 up.
  for (int row = 1; row <= DataAreaShape.RowCount; ++row) SetDataCellMissing(row, column);
  WalkSample(DataAreaShape.SampleCount,
             [&](int) { StoreDataCell(DataAreaShape.CurrentRow, column, 0.0); });
  for (std::size_t i = 0; i < r.used.size(); ++i)
    StoreDataCell(r.valid[Z(r.used[i])].row, column, static_cast<double>(block[i]));
  const int nused = static_cast<int>(r.used.size());
  int err = 0;
  SetScalarByName(EngineName("NTREATED"), r.treated_valid, err);
  SetScalarByName(EngineName("NUSED"), nused, err);
  // Subtracting the valid treated count from the used count is correct under ;Common too: the
  // support is the range of the treated scores, so no treated observation is dropped.
  SetScalarByName(EngineName("NCONTROL"), nused - r.treated_valid, err);
  SetScalarByName(EngineName("TRT_EFCT"), att, err);
  SetScalarByName(EngineName("SD_TRTMT"), se, err);
  StoreNamedMatrix(B, EngineName("PSRANGES"), static_cast<int>(B.size()), 1);
}

// Matching, bootstrap and results; false after an error.
bool EstimateEffect(MatchRun& r, const std::vector<double>& B, const std::vector<int>& block) {
  // The rule is read before anything is printed or drawn, so an unusable ;Range= ends the command
  // without an estimate.
  if (!ReadMatchingRule(r)) return false;
  const std::string rule =
      "+---------------------------------------------------------------------+";
  std::string method;
  if (r.rule.method == kNearestNeighbourMatching)
    method = recio::FormatLine(
        "('| Nearest Neighbor  Using average of',I3,' closest neighbors              |')", {1});
  else if (r.rule.method == kCaliperMatching)
    method = recio::FormatLine(
        "('| Caliper           Using distance of',F8.5,' to locate matches        |')",
        {r.rule.radius});
  else
    method = recio::FormatLine(
        "('| Kernel            Using ',A12,' kernel with bandwidth = ',F6.4,'  |')",
        {r.rule.kernel == kLogisticMatchingKernel ? "Logistic pdf"
         : r.rule.kernel == kNormalMatchingKernel ? "Normal   pdf"
                                                  : "Epanechnikov",
         r.rule.bandwidth});
  const int R = r.replications;
  WriteBox(
      {rule,
       recio::FormatLine("('| Estimated Average Treatment Effect (',A8,')  Outcome is ',A8,'   |')",
                         {PaddedVariableName(r.treatment), PaddedVariableName(r.outcome)}),
       method, "| Note, controls may be reused in defining matches.                    | ",
       recio::FormatLine(
           "('| Number of bootstrap replications used to obtain variance    =    ',I3,' |')", {R}),
       rule, ""});

  const int m = static_cast<int>(r.used.size());
  // One step for the full sample and one for each bootstrap replication.
  StartProgressBar(R + 1);
  const MatchingOutcome full =
      MatchTreatedPositions(SampleOf(r, DrawReplicationSample(m, false)), r.rule);
  StepProgressBar();
  const double att = full.estimate;
  int used_treated = 0, used_controls = 0;
  // The full sample is taken in its own order, so position i there is position i of the used list.
  // These are counts of distinct observations: a control matched several times counts once.
  for (int i = 0; i < m; ++i)
    if (full.used[Z(i)]) ++(r.valid[Z(r.used[Z(i)])].t > 0.5 ? used_treated : used_controls);
  WriteOutputFormat("('  Estimated average treatment effect = ',F13.6)", {att});
  WriteOutputLine("  Begin bootstrap iterations *******************************************");

  // Replications 2..R+1 in batches: the batch's samples drawn in order on this thread, then
  // matched on the pool's lanes, each replication by one lane.
  const int lanes = CriterionLaneCount();
  WorkerPool& pool = CriterionWorkerPool(lanes);
  double mean = 0.0, ss = 0.0;
  for (int first = 1; first <= R; first += kReplicationBatch) {
    // The last batch takes what is left: 25 replications run as 16 and then 9.
    const int count = std::min(kReplicationBatch, R - first + 1);
    std::vector<std::vector<int>> picks;
    // The random numbers are drawn here, before the pool starts, because their sequence must not
    // depend on which lane runs first.
    for (int k = 0; k < count; ++k) picks.push_back(DrawReplicationSample(m, true));
    std::vector<double> estimate(Z(count), 0.0);
    pool.Run([&](int lane) {
      // Lanes take every pool.size()-th replication: with 4 lanes, lane 1 does 1, 5, 9 and 13.
      // Each writes its own elements of estimate, so no lock is needed.
      for (int k = lane; k < count; k += pool.size())
        estimate[Z(k)] = MatchTreatedPositions(SampleOf(r, picks[Z(k)]), r.rule).estimate;
    });
    // The sums are formed after the pool has finished and in replication order, so rounding does
    // not vary with the number of lanes.
    for (int k = 0; k < count; ++k) {
      const double e = estimate[Z(k)];
      mean += e / R;
      // Deviations are taken from the full-sample estimate, not from the bootstrap mean, which is
      // reported separately.
      ss += (e - att) * (e - att);
      if (r.list) WriteOutputFormat("('  Boootstrap estimate ',I3,12X,'= ',F13.6)", {first + k});
      StepProgressBar();
    }
  }
  HideProgressBar();
  WriteOutputLine("  End bootstrap iterations   *******************************************");
  // A single replication gives no spread and leaves the standard error at 0; the t statistic then
  // prints as 0 and the interval shrinks to the estimate. Otherwise an estimate of 2 with a
  // standard error of 0.5 gives 1.02 to 2.98.
  const double se = R > 1 ? std::sqrt(ss / R) : 0.0;
  auto value_line = [](const char* label, double v) {
    return recio::FormatLine("(A40,2X,F13.6,16X,'|')", {label, v});
  };
  const double lo = se != 0.0 ? att - 1.96 * se : att, hi = se != 0.0 ? att + 1.96 * se : att;
  WriteBox({rule,
            recio::FormatLine(
                "('| Number of Treated observations = ',I6,'  Number of controls = ',I6,' |')",
                {used_treated, used_controls}),
            value_line("| Estimated Average Treatment Effect   =", att),
            value_line("| Estimated Asymptotic Standard Error  =", se),
            value_line("| t statistic (ATT/Est.S.E.)           =", se != 0.0 ? att / se : 0.0),
            recio::FormatLine(
                "('| Confidence Interval for ATT = (',F13.6,'  to  ',F13.6,') 95% |')", {lo, hi}),
            value_line("| Average Bootstrap estimate of ATT    =", mean),
            value_line("| ATT minus average bootstrap estimate =", att - mean), rule});
  StoreMatchResults(r, B, block, att, se);
  return true;
}

}  // namespace

// Averages, over the treated, the outcome less a counterfactual built from the controls. The
// sample must be in ascending score order: the nearest neighbour and caliper searches walk outward
// by position and rely on it. used marks the matched treated and the controls that were drawn on.
// The work is on local data, so bootstrap lanes can call it at the same time.
MatchingOutcome MatchTreatedPositions(const MatchingSample& s, const MatchingRule& rule) {
  const int m = static_cast<int>(s.score.size());
  MatchingOutcome out;
  out.used.assign(Z(m), 0);
  double sum = 0.0;
  for (int i = 0; i < m; ++i) {
    if (!s.treated[Z(i)]) continue;
    const double p = s.score[Z(i)];
    double y0 = 0.0;
    bool matched = false;
    if (rule.method == kNearestNeighbourMatching) {
      // The nearest control on each side is the first one met by position, since distance grows
      // along the sorted scores; treated neighbours are stepped over.
      int below = -1, above = -1;
      for (int c = i - 1; c >= 0; --c)
        if (!s.treated[Z(c)]) {
          below = c;
          break;
        }
      for (int c = i + 1; c < m; ++c)
        if (!s.treated[Z(c)]) {
          above = c;
          break;
        }
      int c = below;
      // The upper control is taken if there is none below or if it is strictly closer, so a tie
      // goes to the lower: for 0.5 between 0.25 and 0.75, the control at 0.25. With no control on
      // either side c stays -1 and there is no match.
      if (below < 0 || (above >= 0 && s.score[Z(above)] - p < p - s.score[Z(below)])) c = above;
      if (c >= 0) {
        matched = true;
        y0 = s.outcome[Z(c)];
        out.used[Z(c)] = 1;
      }
    } else if (rule.method == kCaliperMatching) {
      double total = 0.0;
      int taken = 0;
      auto walk = [&](int c, int step) {
        for (; c >= 0 && c < m; c += step) {
          if (s.treated[Z(c)]) continue;
          // Scores move away from p in the direction of the walk, so the first control outside the
          // radius ends it. Treated observations are skipped before this test.
          if (std::fabs(s.score[Z(c)] - p) > rule.radius) break;
          total += s.outcome[Z(c)];
          ++taken;
          out.used[Z(c)] = 1;
        }
      };
      walk(i - 1, -1);
      walk(i + 1, 1);
      if (taken > 0) {
        matched = true;
        // Controls within the radius weigh the same, however near they are.
        y0 = total / taken;
      }
    } else {
      // The kernel method weighs every control by its distance, so it does not depend on the score
      // order and marks all of them as used.
      double wsum = 0.0, wy = 0.0;
      for (int c = 0; c < m; ++c) {
        if (s.treated[Z(c)]) continue;
        const double w = KernelWeight(rule.kernel, (p - s.score[Z(c)]) / rule.bandwidth);
        wsum += w;
        wy += w * s.outcome[Z(c)];
        out.used[Z(c)] = 1;
      }
      // Below this total weight the controls are too far away for the bandwidth, and the weighted
      // mean would be a division by nearly zero; the treated observation goes unmatched.
      if (wsum >= 1e-10) {
        matched = true;
        y0 = wy / wsum;
      }
    }
    // A treated observation without a match has no counterfactual: it is left out.
    if (!matched) continue;
    out.used[Z(i)] = 1;
    sum += s.outcome[Z(i)] - y0;
    ++out.matched_treated;
  }
  // The divisor is the number of matched treated, not of all treated; with no match the estimate
  // is 0.
  out.estimate = out.matched_treated > 0 ? sum / out.matched_treated : 0.0;
  return out;
}

// Looks for blocks within which treated and controls have equal mean scores. The first attempt
// refines locally, halving the first block that fails; if that reaches 15 blocks, the second
// starts again from 5 and uses equal blocks throughout. Returns the ascending edges, one more than
// there are blocks.
std::vector<double> PartitionScoreRange(const std::vector<double>& p,
                                        const std::vector<char>& treated, double lo, double hi,
                                        bool list) {
  std::vector<double> B;
  for (int attempt = 1; attempt <= 2; ++attempt) {
    int nb = 5;
    B = EqualBlocks(lo, hi, nb);
    // The loop has no end test of its own: it leaves by the return when no block fails, or by the
    // break at the maximum. As nb grows by one each time, an attempt makes at most 11 passes, from
    // 5 to 15 blocks.
    for (int iteration = 1;; ++iteration) {
      const std::vector<BlockRow> rows = TestBlocks(p, treated, B);
      if (list) {
        const std::string equals(80, '=');
        WriteOutputLine(equals);
        WriteOutputFormat(
            "('Iteration',I3,'. Partitioning range of propensity scores into',I3,' intervals.')",
            {iteration, nb});
        WriteOutputLine(equals);
        WriteOutputLine("    Range                Controls               Treatment");
        WriteOutputLine(
            "                  # Obs. Mean PS S.D. PS   # obs. Mean PS S.D. PS     F     Prob");
        WriteOutputLine(
            "----------------  ----------------------   ----------------------  -------------");
        for (int j = 0; j < nb; ++j) {
          const BlockRow& b = rows[Z(j)];
          WriteOutputFormat(
              "(2F8.5,I8,2F8.5,1X,I8,2F8.5,F8.2,F7.4)",
              {B[Z(j)], B[Z(j + 1)], b.g[0].n, b.g[0].mean, std::sqrt(std::max(b.g[0].var, 0.0)),
               b.g[1].n, b.g[1].mean, std::sqrt(std::max(b.g[1].var, 0.0)), b.f, b.prob});
        }
      }
      // Only the first failing block matters; others are met again on the next pass, after the
      // split.
      int failing = -1;
      for (int j = 0; j < nb && failing < 0; ++j)
        if (rows[Z(j)].fails) failing = j;
      if (failing < 0) {
        WriteOutputLine("Mean PSCORES are tested equal within the blocks listed below.");
        return B;
      }
      WriteOutputFormat(
          "('Iteration',I3,2X,A50)",
          {iteration,
           std::string("Mean scores are not equal in at least one cell").append(4, ' ')});
      if (nb == kMaximumBlocks) {
        WriteOutputLine("Partition is unable to produce equal PSCORE means.");
        break;
      }
      ++nb;
      if (attempt == 1) {
        const double mid = 0.5 * (B[Z(failing)] + B[Z(failing + 1)]);
        // Inserted between the failing block's two edges, which keeps the edges ascending: a block
        // from 0.25 to 0.5 becomes 0.25 to 0.375 and 0.375 to 0.5.
        B.insert(B.begin() + failing + 1, mid);
      } else {
        B = EqualBlocks(lo, hi, nb);
      }
    }
  }
  // Reached when both attempts have failed: the 15 equal blocks of the second are returned, and
  // the command carries on with them.
  return B;
}

void RunPropensityScoreMatching(ModelCommandRecord& command) {
  if (IsImputationRunActive()) return;
  if (RefuseUnbuiltSubcommand("MATCH;",
                              {"LHS", "COM", "LIS", "NBT", "RAN", "KER", "LOG", "NOR", "SMO"}))
    return;
  const HeldSelectionEquationRecord& held = HeldSelectionEquation;
  // The held equation supplies the index variables, coefficients and covariances, so a probit (1)
  // or logit (2) must have been held beforehand.
  if (held.kind != 1 && held.kind != 2)
    return ReportErrorText(kMatchError,
                           "MATCHing command must be preceded by PROBIT or LOGIT ;Hold");
  if (DataAreaShape.SampleCount > kObservationLimit)
    return ReportErrorText(kMatchError, "MATCH can only analyze up to 200,000 observations.");
  MatchRun r;
  // This sets the kernel used in matching. The form of the score itself comes from the held
  // equation's kind, in r.logit.
  r.logit_kernel = command.family_options.Read<NonparametricOptionsRecord>().logit == 1;
  r.outcome = std::abs(ModelVariableList.Entry(1));
  if (ModelVariableList.lhs_count < 1 || r.outcome <= 1)
    return ReportErrorText(kMatchError, "ONE is not a valid outcome variable.");
  r.treatment = held.first_word;
  r.logit = held.kind == 2;
  const int K = std::min<int>(held.count, static_cast<int>(held.variable.size()));
  r.index.assign(held.variable.begin(), held.variable.begin() + K);
  r.b.assign(held.coefficient.begin(), held.coefficient.begin() + K);
  r.V.assign(Z(K * (K + 1) / 2), 0.0);
  // Copies as many elements as the held covariance has; the rest stay 0 and show as standard
  // errors of 0.
  for (std::size_t i = 0; i < r.V.size() && i < held.covariance.size(); ++i)
    r.V[i] = held.covariance[i];
  r.common = FindShortSubcommand("COM");
  r.list = FindShortSubcommand("LIS");
  // A positive count replaces the default of 25. A ;Nbt= that did not give one draws a warning,
  // and the run goes on with 25.
  if (ModelCommandSwitches.form(1) > 0) {
    r.replications = ModelCommandSwitches.form(1);
  } else if (std::string_view nbt; FindSubcommandValue("NBT", nbt)) {
    ReportErrorText(kReplicationsWarning,
                    "MATCH ;Nbt= is not a positive count: 25 replications used.");
  }

  bool constructed = r.outcome > kConstructedTerm || r.treatment > kConstructedTerm;
  for (int v : r.index) constructed = constructed || v > kConstructedTerm;
  if (constructed) {
    const std::string stars(57, '*');
    WriteOutputLine(stars);
    WriteOutputFormat("('* Outcome and treatment variables ',A8,' and ',A8,' *')",
                      {PaddedVariableName(r.outcome), PaddedVariableName(r.treatment)});
    WriteOutputFormat("('* and index variables ',A8,' to ',A8,14X,'*')",
                      {PaddedVariableName(r.index.empty() ? 1 : r.index.front()),
                       PaddedVariableName(r.index.empty() ? 1 : r.index.back())});
    WriteOutputLine("* must all be existing variables, not interactions or   *");
    WriteOutputLine("* functions such as logs or powers of variables. Use    *");
    WriteOutputLine("* CREATE to put these variables in the data set.        *");
    WriteOutputLine(stars);
    return;
  }

  // The valid observations and their scores.
  double sy = 0.0, syy = 0.0;
  bool bad = false;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    ValidObservation o;
    o.y = CurrentObservation[At(r.outcome)];
    o.t = CurrentObservation[At(r.treatment)];
    // Observations with a missing outcome, treatment or index variable are passed over, not
    // treated as errors.
    if (IsMissingValue(o.y) || IsMissingValue(o.t)) return true;
    double z = 0.0;
    o.x.resize(Z(K));
    for (int j = 0; j < K; ++j) {
      const double x = CurrentObservation[At(r.index[Z(j)])];
      if (IsMissingValue(x)) return true;
      o.x[Z(j)] = x;
      z += r.b[Z(j)] * x;
    }
    // The treatment must be 0 or 1 within 0.0001. Another value ends the command through bad,
    // after the walk; once this has passed, comparing with 0.5 tells the two groups apart.
    if (std::fabs(o.t) > 0.0001 && std::fabs(o.t - 1.0) > 0.0001) {
      ReportErrorText(kMatchError,
                      recio::FormatLine("('Invalid treatment dummy: Obs/Row=',I6,'/',I6,'=',F10.4)",
                                        {k, DataAreaShape.CurrentRow, o.t}));
      bad = true;
      return false;
    }
    if (r.logit) {
      // Bounds the index so that the exponential stays finite; beyond 300 the score is already 0
      // or 1 for practical purposes.
      z = std::clamp(z, -300.0, 300.0);
      o.p = 1.0 / (1.0 + std::exp(-z));
    } else {
      o.p = NormalCdf(std::clamp(z, -20.0, 7.9));
    }
    o.row = DataAreaShape.CurrentRow;
    // The ranges are updated after all the checks, so an observation that was passed over cannot
    // widen them.
    r.pmin = std::min(r.pmin, o.p);
    r.pmax = std::max(r.pmax, o.p);
    if (o.t > 0.5) {
      ++r.treated_valid;
      r.tmin = std::min(r.tmin, o.p);
      r.tmax = std::max(r.tmax, o.p);
    }
    sy += o.y;
    syy += o.y * o.y;
    r.valid.push_back(std::move(o));
    return true;
  });
  if (bad) return;
  const int n = static_cast<int>(r.valid.size());
  if (n <= 100)
    return ReportErrorText(
        kMatchError,
        recio::FormatLine("(I3,' valid obs. is too small for matching analysis')", {n}));
  // The variance of the outcome over the valid observations, with their count as divisor; a
  // constant outcome leaves no effect to estimate.
  if (syy / n - (sy / n) * (sy / n) <= 0.0001)
    return ReportErrorText(kMatchError,
                           "There is no variation in the outcome variable. Check data.");

  // The range the blocks cover: the treated scores' under ;Common, all scores' otherwise.
  const double lo = r.common ? r.tmin : r.pmin, hi = r.common ? r.tmax : r.pmax;
  // Under ;Common the treated all stay, because their own scores set the limits, and just the
  // controls outside them drop out.
  for (int i = 0; i < n; ++i)
    if (!r.common || (r.valid[Z(i)].p >= lo && r.valid[Z(i)].p <= hi)) r.used.push_back(i);
  int treated_used = 0;
  for (int i : r.used) treated_used += r.valid[Z(i)].t > 0.5 ? 1 : 0;
  WriteSampleBox(r, treated_used);
  const int m = static_cast<int>(r.used.size());
  if (treated_used == m)
    return ReportErrorText(kMatchError, "There are no control observations in the sample.");
  if (treated_used == 0)
    return ReportErrorText(kMatchError, "There are no treated observations in the sample.");
  // Equal scores keep their data order, which makes the neighbour chosen among ties reproducible.
  // The percentiles, the bootstrap samples and the matching all rely on this order.
  std::stable_sort(r.used.begin(), r.used.end(),
                   [&](int a, int b) { return r.valid[Z(a)].p < r.valid[Z(b)].p; });
  WriteScoreFunctionBox(r);

  std::vector<double> p(Z(m));
  std::vector<char> treated(Z(m));
  for (int i = 0; i < m; ++i) {
    p[Z(i)] = r.valid[Z(r.used[Z(i)])].p;
    treated[Z(i)] = r.valid[Z(r.used[Z(i)])].t > 0.5 ? 1 : 0;
  }
  const std::vector<double> B = PartitionScoreRange(p, treated, lo, hi, r.list);
  const int nb = static_cast<int>(B.size()) - 1;
  std::vector<int> block(Z(m));
  std::vector<int> block_counts(Z(nb), 0);
  for (int i = 0; i < m; ++i) {
    block[Z(i)] = BlockOf(p[Z(i)], B);
    // Blocks count from 1 and the counters from 0. The same block numbers are later stored in
    // PS_RANGE.
    ++block_counts[Z(block[Z(i)] - 1)];
  }
  WriteEmpiricalDistribution(p, B, block_counts);
  TestBalance(r, B, block);
  EstimateEffect(r, B, block);
}

}  // namespace tbk
