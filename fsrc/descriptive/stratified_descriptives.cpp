// DSTAT by strata (see stratified_descriptives.h). The strata scan keeps the codes in order of
// appearance, then sorts them; each row of a block is computed afresh with one pass over the
// sample for the sums and one for the central moments.
#include "fsrc/descriptive/stratified_descriptives.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/descriptive/quantiles.h"
#include "fsrc/descriptive/range_plot.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Both the strata scan and the box plots report through this one number, so the message text is
// what tells the cases apart.
constexpr int kStrataError = 781;
constexpr int kTableStrataLimit = 99;
// This is also the number of labels asked of ReadDescriptiveLabels, so a plot within the limit can
// have a label for each of its boxes.
constexpr int kPlotStrataLimit = 50;
constexpr int kLeastPlottedValues = 11;
constexpr const char* kRule =
    "-----------------+----------------------------------------------------------";

// The count takes in observations whose described variable is missing. The Cases column prints it,
// while the Missing column shows how many of those rows did not enter the statistics.
struct Stratum {
  int code = 0;
  int count = 0;
};

// The statistics of one row.
struct StratumRow {
  // The extremes start far outside ordinary data so that the first valid value replaces them
  // through min and max. ComputeStratumRow resets them to 0 for a row without data, so the
  // starting values are not printed there.
  double mean = 0.0, sd = 0.0, sw = 0.0, minimum = 1e10, maximum = -1e10;
  double skew = 0.0, kurt = 0.0;
  int missing = 0;
};

// text with its leading blanks moved to the end.
std::string LeftJustified(const std::string& text) {
  // The length is kept, which fixed-width fields rely on: "  12.5" becomes "12.5  ". Text that is
  // all blank comes back unchanged.
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return text;
  return text.substr(first) + std::string(first, ' ');
}

// The strata of the current sample, sorted by code; false after error 781.
bool ScanStrata(const StratifiedRequest& q, std::vector<Stratum>& strata) {
  // The plot limit is the tighter one and applies to the whole command when ;BoxPlots is given,
  // tables included.
  const int limit = q.box_plots ? kPlotStrataLimit : kTableStrataLimit;
  std::string failure;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    // Slot 1 stands for no weighting. A missing weight passes this check because ComputeStratumRow
    // later counts such a row as missing; a zero or negative weight refuses the command.
    if (q.weight > 1) {
      const double w = CurrentObservation[At(q.weight)];
      if (!IsMissingValue(w) && !(w > 0.0)) {
        failure = "Found nonpositive value for weighting variable.";
        return false;
      }
    }
    const double s = CurrentObservation[At(q.stratifier)];
    // The distance is taken from the truncated value, so 3.00005 is accepted and becomes code 3,
    // while 2.5 is refused.
    if (std::fabs(s - std::trunc(s)) > 0.0001) {
      failure = "The stratification variable must be an integer.";
      return false;
    }
    const int code = static_cast<int>(std::trunc(s));
    const auto known = std::find_if(strata.begin(), strata.end(),
                                    [&](const Stratum& x) { return x.code == code; });
    if (known != strata.end()) {
      ++known->count;
      return true;
    }
    // The test comes before the new entry is stored: with a limit of 99, the 99th code is still
    // added and the 100th gives the error.
    if (static_cast<int>(strata.size()) >= limit) {
      failure = q.box_plots ? "Boxplots can only be made for up to 50 strata."
                            : "Can only tabulate up to 99 strata";
      return false;
    }
    strata.push_back({code, 1});
    return true;
  });
  // This is tested only when the walk ended without a failure. A walk given up on its first rows
  // may also hold fewer than two strata, and its own message must not be replaced.
  if (failure.empty() && strata.size() < 2)
    failure = " Found only one stratum in sample. Use DSTAT";
  if (!failure.empty()) {
    ReportErrorText(kStrataError, failure);
    return false;
  }
  // The codes are distinct by now, so this gives one ascending order. The table rows, the plot
  // columns and the labels all follow it by position.
  std::stable_sort(strata.begin(), strata.end(),
                   [](const Stratum& a, const Stratum& b) { return a.code < b.code; });
  return true;
}

// The stratum of the current observation: the integer part of the stratifying value.
int CurrentCode(int stratifier) {
  // The truncation must stay the same as in ScanStrata; otherwise an observation could yield a
  // code that matches no stratum and drop out of the rows.
  return static_cast<int>(std::trunc(CurrentObservation[At(stratifier)]));
}

// Row statistics of variable v over the observations of stratum code (every observation for
// the full sample). The weights are used as given; an observation without a weight counts as
// missing.
StratumRow ComputeStratumRow(const StratifiedRequest& q, int v, bool full, int code) {
  // The first pass gives the mean, which the second needs for the deviations. Both passes must
  // apply the same filters, or the moments would be divided by a weight sum of other observations.
  StratumRow r;
  double sum = 0.0;
  int valid = 0;
  // Puts the weight of the current observation in w, 1 when unweighted, and tells whether it can
  // be used.
  auto weight_of = [&](double& w) {
    w = q.weight > 1 ? CurrentObservation[At(q.weight)] : 1.0;
    return !IsMissingValue(w);
  };
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!full && CurrentCode(q.stratifier) != code) return;
    const double x = CurrentObservation[At(v)];
    double w = 0.0;
    if (IsDescribedMissing(x) || !weight_of(w)) {
      ++r.missing;
      return;
    }
    sum += w * x;
    r.sw += w;
    ++valid;
    r.minimum = std::min(r.minimum, x);
    r.maximum = std::max(r.maximum, x);
  });
  // No usable observation, or almost no weight, leaves nothing to divide by. The row shows the
  // missing-value code as its mean and zeros elsewhere, but keeps its count of missing values.
  if (r.sw < 0.001) {
    r.mean = MissingValueCode;
    r.sw = 0.0;
    r.minimum = r.maximum = 0.0;
    return r;
  }
  r.mean = sum / r.sw;
  // With one value the deviation, skewness and kurtosis stay 0. Unweighted, the divisor below
  // would be 1 - 1 = 0.
  if (valid <= 1) return r;
  double m2 = 0.0, m3 = 0.0, m4 = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!full && CurrentCode(q.stratifier) != code) return;
    const double x = CurrentObservation[At(v)];
    double w = 0.0;
    if (IsDescribedMissing(x) || !weight_of(w)) return;
    const double d = x - r.mean, d2 = d * d;
    m2 += w * d2;
    m3 += w * d2 * d;
    m4 += w * d2 * d2;
  });
  // Unweighted data use n - 1, weighted data the plain sum of weights. For the values 1, 2, 3 the
  // squared deviations sum to 2, so the variance is 2 / 2 = 1 unweighted but 2 / 3 with a weight
  // variable equal to 1.
  const double divisor = q.weight > 1 ? r.sw : r.sw - 1.0;
  m2 /= divisor;
  m3 /= divisor;
  m4 /= divisor;
  r.sd = std::sqrt(m2);
  // A variable that is constant within the row has no spread to scale by, so skewness and kurtosis
  // stay 0 instead of becoming 0 / 0.
  if (r.sd > 0.0) {
    r.skew = m3 / (r.sd * r.sd * r.sd);
    // Nothing is subtracted here, so normally distributed data give a value near 3, not 0.
    r.kurt = m4 / (m2 * m2);
  }
  return r;
}

// The value counts of variable v in the stratum.
void WriteValueCounts(const StratifiedRequest& q, int v, bool full, int code) {
  // The weights play no part here: a row with a missing weight is still counted if its value is
  // present.
  int negative = 0, zero = 0, positive = 0, integer = 0, real = 0;
  std::vector<double> seen;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!full && CurrentCode(q.stratifier) != code) return;
    const double x = CurrentObservation[At(v)];
    if (IsDescribedMissing(x)) return;
    // Values within 1e-9 of zero on either side count as zero, so the sign tests below see only
    // values clearly away from it.
    if (std::fabs(x) < 1e-9)
      ++zero;
    else if (x < 0.0)
      ++negative;
    else
      ++positive;
    if (std::fabs(x) - std::fabs(std::trunc(x)) < 0.0001)
      ++integer;
    else
      ++real;
    // Distinct values are compared exactly, and the list stops growing at 100 entries, which
    // bounds the search done for each observation.
    if (seen.size() < 100 && std::find(seen.begin(), seen.end(), x) == seen.end())
      seen.push_back(x);
  });
  WriteOutputFormat(
      "('Sample values    | N-=',I5,' N0=',I5,' N+=',I5,' Nint=',I5,' Nreal=',I5,',  #x=',I2)",
      {negative, zero, positive, integer, real, static_cast<int>(seen.size())});
}

// The standard error and confidence interval line of a row (none when the error is 0).
void WriteIntervalLine(const StratifiedRequest& q, const StratumRow& r, int observations) {
  // The added half percent keeps the cast from cutting 94.999... down to 94: 0.95 gives 95.5,
  // printed as 95.
  const int percent = static_cast<int>((q.level + 0.005) * 100.0);
  // The level is two-sided, so 0.95 asks for the 0.975 point of the normal distribution, about
  // 1.96.
  double z = InverseNormalCdfRefined((1.0 + q.level) / 2.0);
  // The square of a t variable with n - 1 degrees of freedom follows F(1, n - 1), so the root of
  // the F point at the level is the two-sided t value. For 10 observations that is the root of
  // about 5.12, or 2.26.
  if (observations < 100 && observations >= 2) {
    double f = 0.0;
    InverseCdfBySearch(1, observations - 1, 3, f, q.level);
    z = std::sqrt(f);
  }
  const double se = observations > 0 ? r.sd / std::sqrt(static_cast<double>(observations)) : 0.0;
  // This also guards the division in the t ratio on the next line. A constant variable and a row
  // with one observation end here.
  if (!(se > 0.0)) return;
  const double t = std::fabs(r.mean / se);
  // Both forms are 16 characters wide, the width of the label column: 11 characters of text and
  // the F5.1 number, or the fixed text for larger ratios.
  const std::string test =
      t > 99.9 ? std::string("Test=0:|t|> 99.9") : recio::FormatLine("('Test=0:|t|=',F5.1)", {t});
  std::string lower = recio::FormatLine("(F12.5)", {r.mean - z * se});
  // The upper limit is pushed left and the lower one right, so both numbers sit against the comma
  // between them.
  const std::string upper = LeftJustified(recio::FormatLine("(F12.5)", {r.mean + z * se}));
  RightJustifyText(std::span<char>(lower.data(), lower.size()));
  WriteOutputFormat("(A16,1X,'| SE(mean) =',F11.5,I4,'% CI=[',A12,',',A12,']')",
                    {test, se, percent, lower, upper});
}

// One block of a variable: the heading lines and one or two sub-tables.
void WriteVariableBlock(const StratifiedRequest& q, std::size_t i,
                        const std::vector<Stratum>& strata) {
  const int v = q.vars[i];
  const std::string name = q.names[i].substr(0, 8);
  const std::string strat_name = PaddedVariableName(q.stratifier);
  WriteOutputLine("");
  WriteOutputLine(std::string(76, '-'));
  std::string first = recio::FormatLine("(A27,A8,38X)", {"Descriptive Statistics for ", name});
  std::string second =
      recio::FormatLine("(A27,A8,38X)", {"Stratification is based on ", strat_name});
  if (q.weight > 1) {
    // The weighting marks start in column 37.
    first.resize(36, ' ');
    second.resize(36, ' ');
    // The 37 dashes match the text on the second line: 14 characters, the 8-character name and 15
    // more.
    first += std::string(37, '-');
    second += recio::FormatLine("('(Weighting by ',A8,' within strata)')",
                                {PaddedVariableName(q.weight)});
  }
  WriteOutputLine(first);
  WriteOutputLine(second);
  const int total = DataAreaShape.SampleCount;
  // The rows are computed again for the second table, and the interval and value count lines, when
  // asked for, are printed under both.
  for (int table = 1; table <= (q.moments ? 2 : 1); ++table) {
    WriteOutputLine(kRule);
    WriteOutputLine(table == 1 ? "Subsample        |        Mean     Std.Dev.    Cases  Sum of "
                                 "wts  Missing"
                               : "Subsample        |     Minimum      Maximum    Skewness     "
                                 "Kurtosis");
    WriteOutputLine(kRule);
    // Remembers whether the last row already ended with a rule, so that the table is not closed
    // with two in succession.
    bool closed = false;
    // The loop runs one step past the strata; that extra step is the Full Sample row, for which
    // the code 0 is only a placeholder because the filter is switched off.
    for (std::size_t j = 0; j <= strata.size(); ++j) {
      const bool full = j == strata.size();
      const int code = full ? 0 : strata[j].code;
      const int observations = full ? total : strata[j].count;
      const StratumRow r = ComputeStratumRow(q, v, full, code);
      const std::string label =
          full ? std::string("Full Sample")
               : recio::FormatLine("(A8,2X,'=',I5)", {strat_name.substr(0, 8), code});
      if (table == 1)
        WriteOutputFormat("(A16,' |',F12.6,F13.6,I9,F12.2,I9)",
                          {label, r.mean, r.sd, observations, r.sw, r.missing});
      else
        WriteOutputFormat("(A16,' |',F12.3,F13.3,F12.3,F13.3)",
                          {label, r.minimum, r.maximum, r.skew, r.kurt});
      if (q.intervals) WriteIntervalLine(q, r, observations);
      if (q.values) WriteValueCounts(q, v, full, code);
      closed = q.intervals || q.values;
      if (closed) WriteOutputLine(kRule);
    }
    if (!closed) WriteOutputLine(kRule);
  }
}

// The box plot of variable i, one box per stratum; false after error 781.
bool PlotStrata(const StratifiedRequest& q, std::size_t i, const std::vector<Stratum>& strata) {
  const int v = q.vars[i];
  // Column j belongs to strata[j]. Weights are not applied to the plotted values.
  std::vector<QuantileColumn> columns(strata.size());
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double x = CurrentObservation[At(v)];
    if (IsDescribedMissing(x)) return;
    const int code = CurrentCode(q.stratifier);
    for (std::size_t j = 0; j < strata.size(); ++j)
      if (strata[j].code == code) columns[j].values.push_back(static_cast<float>(x));
  });
  const std::string strat_name = PaddedVariableName(q.stratifier);
  for (std::size_t j = 0; j < strata.size(); ++j) {
    // Sizes are checked in stratum order, so the error names the lowest code that is short of
    // data. The tables of this variable have been printed by then.
    if (columns[j].count() < kLeastPlottedValues) {
      ReportErrorText(
          kStrataError,
          recio::FormatLine("('Not enough data on ',A8,' for boxplot with ',A8,'=',I2.2)",
                            {q.names[i], strat_name, strata[j].code}));
      return false;
    }
    // QuantilesOfSorted needs ascending values, so the sort must come first.
    std::sort(columns[j].values.begin(), columns[j].values.end());
    columns[j].result = QuantilesOfSorted(columns[j].values);
  }
  std::vector<std::string> labels;
  for (const Stratum& s : strata) {
    // The default label is 8 characters: five of the name, the equals sign and a code of two
    // digits, as in "GROUP=03".
    labels.push_back(LeftJustified(
        recio::FormatLine("(A5,'=',I2.2)", {strat_name.substr(0, 5), s.code}).substr(0, 8)));
  }
  const std::vector<std::string> given = ReadDescriptiveLabels(kPlotStrataLimit);
  // The given labels are used all or not at all: with fewer than the number of strata the defaults
  // stay, and surplus labels are ignored. They are matched to the strata in ascending order of
  // code.
  if (given.size() >= strata.size())
    std::copy(given.begin(), given.begin() + static_cast<std::ptrdiff_t>(strata.size()),
              labels.begin());
  // The command's texts with this variable's subtitle, and its title unless the command gave one.
  PlotRequestBlockRecord b = q.plot_texts;
  // The copy is made anew for each variable, so the subtitle set below does not carry over to the
  // next plot or into the request.
  if (b.present[kPlotTitle] == 0)
    b.text[kPlotTitle] = PlotField("Box and Whisker Plots", kPlotTextLength);
  b.present[kPlotTitle] = 1;
  b.text[kPlotSubtitle] = PlotField(
      recio::FormatLine("('Box plots for sample strata for ',A8)", {q.names[i]}), kPlotTextLength);
  b.present[kPlotSubtitle] = 1;
  PrepareRangePlotData(b, columns, labels, strat_name);
  return true;
}

}  // namespace

// The scan comes first, so a bad weight or stratum value is refused before any table is printed.
// Later, a failed box plot ends the command: the tables so far stay in the output and the
// remaining variables are not reported.
void RunStratifiedDescriptives(const StratifiedRequest& q) {
  std::vector<Stratum> strata;
  if (!ScanStrata(q, strata)) return;
  for (std::size_t i = 0; i < q.vars.size(); ++i) {
    WriteVariableBlock(q, i, strata);
    if (q.box_plots && !PlotStrata(q, i, strata)) return;
  }
}

}  // namespace tbk
