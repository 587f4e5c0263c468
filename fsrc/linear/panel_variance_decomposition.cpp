// The panel regression without regressors (see panel_run.h): the dependent variable's
// variation between and within the groups, as the one-way analysis-of-variance table, with
// the group means kept as the variable GRPMEANS.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/group_values_variable.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Splits the variation of one variable into a part between group means and a part within groups,
// and reports it in one of three layouts. DescribePanelVariation first gathers group sizes and
// extremes, then the sums of squares, and refuses samples for which the F ratio could not be
// formed. Only after those checks does it print, store the result scalars and hand the group means
// to StoreGroupMeans. Group means, weights and the total sum of squares come ready in the
// PanelRun, which receives the within and between sums in return.
constexpr int kAnovaError = 792;
constexpr int kStoredGroupMeans = 50000;
// An absolute bound on sums of squares, not relative to the variable's scale: 50 observations each
// 1e-6 from the mean add up to 5e-11 and count as constant.
constexpr double kNoVariation = 1e-10;

void SetNamed(const char* name, double value) {
  int err = 0;
  SetScalarByName(EngineName(name), value, err);
}

// The group means (groups 1..50,000) into the data variable GRPMEANS, one value per observation
// of the sample: its group's mean, or missing when the group has no data. false after error 52
// (no room for the new variable).
bool StoreGroupMeans(const PanelRun& run) {
  std::vector<double> values(Z(run.nobs), MissingValueCode);
  for (int k = 1; k <= run.nobs; ++k) {
    // Stratum numbers count from 1 and group indexes from 0. An observation with stratum 0 or less
    // gives a negative g and keeps the missing value.
    const int g = run.stratum[Z(k)] - 1;
    if (g >= 0 && g < kStoredGroupMeans && run.Counts(g)) values[Z(k - 1)] = run.gy[Z(g)];
  }
  return StoreGroupValuesAsVariable(values, EngineName("GRPMEANS"), 1);
}

// "  0.500" keeps its leading zero.
std::string Percent(double p) {
  std::string text = recio::FormatLine("(F7.3)", {p});
  // In a field of width 7 with three decimals, index 2 is the units digit, just before the point.
  // It can be blank only for values below 1, so 12.5 is left alone.
  if (p < 1.0 && text.size() >= 3 && text[2] == ' ') text[2] = '0';
  return text;
}

}  // namespace

// The exit code is set to finished at the start. A false result does not by itself mean that
// nothing was printed: the short table without within variation ends in false too, and so does a
// failure to store the means after the full table.
bool DescribePanelVariation(PanelRun& run) {
  SetExitCode(ExitCode::kFinished);
  const int N = run.N;
  const double n = run.nreg;
  // The groups: sizes, means and their extremes.
  int empty = 0, valid = 0, smallest = 1000000, largest = 0;
  double total = 0.0, avg_ti = 0.0;
  double mean_low = 1e10, mean_high = -1e10;
  for (int g = 0; g < N; ++g) {
    if (!run.Counts(g)) {
      ++empty;
      continue;
    }
    ++valid;
    // The printed sizes are observation counts from gcount, while the averages use the weights in
    // gw.
    const int T = run.gcount[Z(g)];
    smallest = std::min(smallest, T);
    largest = std::max(largest, T);
    total += T;
    mean_low = std::min(mean_low, run.gy[Z(g)]);
    mean_high = std::max(mean_high, run.gy[Z(g)]);
  }
  // Mean of the reciprocal group weights, in a second loop because it needs the final number of
  // nonempty groups. Weights 2 and 4 give 1/(2*2) + 1/(4*2) = 0.375, whereas avg_t is 3.
  for (int g = 0; g < N; ++g)
    if (run.Counts(g)) avg_ti += 1.0 / (run.gw[Z(g)] * valid);
  const double avg_t = valid > 0 ? n / valid : 0.0;
  // The sums of squares about the group means and the overall mean.
  double wyy = 0.0;
  for (std::size_t r = 0; r < run.yv.size(); ++r) {
    const double d = run.yv[r] - run.gy[Z(run.group[r])];
    wyy += run.w[r] * d * d;
  }
  const double syy = run.syy;
  // The between sum is found by subtraction, which holds because deviations from group means are
  // orthogonal to the means. For the groups {1,3} and {5,7} with unit weights, wyy = 4, syy = 20
  // and byy = 16.
  const double byy = syy - wyy;
  run.wyy = wyy;
  run.byy = byy;
  const double within_df = n - valid, between_df = valid - 1.0, total_df = n - 1.0;
  // These checks precede the divisions by the degrees of freedom. Empty groups are not in valid,
  // so they cost no degrees of freedom.
  if (within_df < 1.0)
    return RefuseWithText(kAnovaError, "No within groups degrees of freedom. N groups!");
  if (between_df < 1.0)
    return RefuseWithText(kAnovaError, "No between groups degrees of freedom. 1 group!");
  if (total_df < 1.0) return RefuseWithText(kAnovaError, "No valid observations in the sample!");
  if (syy < kNoVariation)
    return RefuseWithText(kAnovaError, "No variation in this X! All values are identical");
  // As a difference, byy can come out slightly negative through rounding, and this comparison
  // catches that as well.
  if (byy <= kNoVariation)
    return RefuseWithText(kAnovaError, "No between groups variation. Cannot do ANOVA");
  EngineName yname;
  GetVariableName(run.y, yname);
  // DSTAT;Panel (the pre-scan made it this command and marked it): the short tables.
  const bool dstat = ModelCommandSwitches.Word(kDstatSwitch) != 0;
  // Without within variation R-squared is 1 and the F ratio would divide by zero, so both this
  // refusal and the short table below leave before it is computed.
  if (wyy <= kNoVariation && !dstat)
    return RefuseWithText(
        kAnovaError,
        recio::FormatLine("('There is no within group variation in ',A8)", {yname.padded()}));
  // Reached only for DSTAT. The table has no within row, and neither the result scalars nor
  // GRPMEANS are set on this path.
  if (wyy <= kNoVariation) {
    const std::string dash = recio::FormatLine("(8('-'),'+',52('-'))");
    const char* row = "(A7,' |',1X,F10.4,2X,F10.4,4X,F8.2,4X,F8.2)";
    ClearPageBuffer();
    for (const std::string& text :
         {std::string(" "), dash,
          recio::FormatLine("(A8,'|',' There is no within group variation in this variable')",
                            {yname.padded()}),
          recio::FormatLine("('Sample  | Groups:',I6,', Total sample:',I8,', Avg T:',F7.2)",
                            {valid, static_cast<int>(std::lround(n)), avg_t}),
          dash, std::string("Source  |       Mean   Std. Dev.         Min         Max"), dash,
          recio::FormatLine(row, {"Between", run.ybar, 0.0, mean_low, mean_high}),
          recio::FormatLine(row,
                            {"Total  ", run.ybar, std::sqrt(syy / (n - 1.0)), run.ymin, run.ymax}),
          dash})
      PutPageLine(text);
    FlushPageBuffer();
    ClearPageBuffer();
    return false;
  }
  const double within_ms = wyy / within_df, between_ms = byy / between_df;
  const double total_variance = syy / total_df;
  const double sy = std::sqrt(total_variance);
  const double r2 = byy / syy;
  // The same as between_ms / within_ms, written with R-squared. In the example of {1,3} and {5,7}:
  // r2 = 0.8 with 1 and 2 degrees of freedom, so F = 0.8 / (0.2 / 2) = 8, equal to 16 / 2.
  const double F = (r2 / between_df) / ((1.0 - r2) / within_df);
  double P = 0.0;
  FTailProbability(F, static_cast<int>(between_df), static_cast<int>(within_df), P);
  const double residual_sd = std::sqrt(std::max(within_ms, 1e-20));

  if (dstat) {
    WriteOutputLine(" ");
    ClearPageBuffer();
    const std::string dash = recio::FormatLine("(63('-'))");
    // Columns are label, standard deviation, percentage, minimum and maximum. The within row
    // passes no extremes, as none are collected for the deviations. The percentages add to 100,
    // but the standard deviations are roots of mean squares and do not add up.
    const char* row = "(A17,F11.5,F9.2,F13.5,F13.5)";
    for (const std::string& text :
         {dash, std::string(yname.trimmed()), dash,
          recio::FormatLine("(A13,F11.5)", {"Mean         ", run.ybar}),
          recio::FormatLine("(A17,I7)", {"Sample       N = ", static_cast<int>(std::lround(n))}),
          recio::FormatLine("(A17,I7)", {"Groups       n = ", N}),
          recio::FormatLine("(A17,F7.1,'  Min =',I4,'  Max =',I4)",
                            {"Avg.Group    T = ", avg_t, smallest, largest}),
          dash, std::string("Variation          Std. Dev.      Pct           Min         Max"),
          recio::FormatLine(
              row, {"Between (means)  ", std::sqrt(between_ms), 100.0 * r2, mean_low, mean_high}),
          recio::FormatLine(row, {"Within groups    ", std::sqrt(within_ms), 100.0 * (1.0 - r2)}),
          recio::FormatLine(row, {"Overall          ", sy, 100.0, run.ymin, run.ymax}), dash})
      PutPageLine(text);
  }
  // The analysis-of-variance table (REGRESS;Panel).
  if (!dstat) ClearPageBuffer();
  const std::string rule = recio::FormatLine("(74('-'))");
  auto line = [dstat](const std::string& text) {
    if (!dstat) PutPageLine(text);
  };
  auto named = [&](const char* label, const EngineName& name) {
    line(recio::FormatLine("(A24,9X,A8,32X)", {label, name.padded()}));
  };
  line(rule);
  line(" ");
  named("Analysis of Variance for", yname);
  EngineName stratum;
  GetVariableName(run.layout.stratum_variable, stratum);
  named("Stratification Variable ", stratum);
  if (run.wv > 1) {
    EngineName wname;
    GetVariableName(run.wv, wname);
    named("Observations weighted by", wname);
  }
  line(recio::FormatLine("(A30,12X,I12,6X,'Group Sizes')",
                         {"Total Sample Size              ", static_cast<int>(std::lround(n))}));
  // This count includes the empty groups, while the average size divides by the nonempty ones: 10
  // groups, 2 of them empty, with n = 40 show an average of 5.
  line(recio::FormatLine("(A30,12X,I12,6X,A6,I5)",
                         {"Number of Groups               ", N, "Max = ", largest}));
  line(recio::FormatLine("(A30,12X,I12,6X,A6,I5)",
                         {"Number of groups with no data  ", empty, "Min = ", smallest}));
  line(recio::FormatLine("(A30,6X,G18.7,6X,A6,F5.1)",
                         {"Overall Sample Mean            ", run.ybar, "Avg = ", avg_t}));
  const char* const labels[] = {
      "Total Sample Minimum           ", "Total Sample Maximum           ",
      "Sample Standard Deviation      ", "Total Sample Variance          "};
  // Paired with the labels by position, so the two arrays must keep the same order.
  const double values[] = {run.ymin, run.ymax, sy, total_variance};
  for (int i = 0; i < 4; ++i) line(recio::FormatLine("(A30,6X,G18.7,19X)", {labels[i], values[i]}));
  line(recio::FormatLine("(A19,5X,'%',8X,A9,5X,A7,6X,A11,2X)",
                         {"Source of Variation", "Variation", "Deg.Fr.", "Mean Square"}));
  const char* const row = "(A14,4X,A7,D17.10,I12,1X,D16.10,2X)";
  line(recio::FormatLine(row, {"Between Groups", Percent(100.0 * byy / syy), byy,
                               static_cast<int>(between_df), between_ms}));
  line(recio::FormatLine(row, {"Within  Groups", Percent(100.0 * wyy / syy), wyy,
                               static_cast<int>(within_df), within_ms}));
  line(recio::FormatLine(
      row, {"Total         ", "100.000", syy, static_cast<int>(total_df), total_variance}));
  line(recio::FormatLine("(A14,6X,D22.10,29X)", {"Residual S.D. ", residual_sd}));
  line(recio::FormatLine("(A9,11X,F22.10,5X,A7,3X,F14.5,2X)", {"R-squared", r2}));
  line(recio::FormatLine("(A9,11X,F22.10,5X,A7,3X,F14.5,2X)", {"F ratio  ", F, "P value", P}));
  line(rule);
  // During an imputation run the page is discarded unprinted by the clear that follows, whichever
  // layout was built; the results below are stored all the same.
  if (!IsImputationRunActive()) FlushPageBuffer();
  ClearPageBuffer();

  // The results.
  SetResultScalar(kScalarSsqrd, within_ms);
  SetResultScalar(kScalarRsqrd, r2);
  SetResultScalar(kScalarS, residual_sd);
  SetResultScalar(kScalarSumsqdev, byy);
  SetResultScalar(kScalarSy, sy);
  SetResultScalar(kScalarYbar, run.ybar);
  SetResultScalar(kScalarNreg, n);
  SetResultScalar(kScalarDegfrdm, N);
  SetResultScalar(kScalarFStat, F);
  SetExitCode(ExitCode::kFinished);
  SetNamed("AVG_T", avg_t);
  SetNamed("AVG_TI", avg_ti);
  // Storing the means comes last, so when there is no room for the variable the table and the
  // scalars are already in place although the result is false.
  return StoreGroupMeans(run);
}

}  // namespace tbk
