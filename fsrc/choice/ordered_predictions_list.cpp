// The predictions list of ordered-choice models (see ordered_predictions_list.h).
#include "fsrc/choice/ordered_predictions_list.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/mvn_probability.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kListObservationLimit = 1000;
// The matrix needs NC + 4 values an observation, so with five outcomes (nine columns) it is kept
// up to 5,555 observations, 49,995 values.
constexpr int kMatrixValueLimit = 50000;
constexpr int kListOutcomeLimit = 10;   // ;List shows up to 9 outcomes
constexpr int kTableOutcomeLimit = 10;  // the cross tabulations, up to 9 outcomes
// Stands in for infinity at both ends of the interval search. An index at or below -1000 or above
// 1000 falls in no interval, and the interval prediction is then -1.
constexpr double kIntervalBound = 1000.0;

// Arguments are not bounded: where exp overflows to infinity, the formulas still reach their
// limits 0 or 1. The expm1 and erfc forms keep the digits of small probabilities that a
// subtraction from 1 would lose. A code outside the list is taken as normal.
double Cdf(int link, double z) {
  switch (link) {
    case kListLogistic:
      return 1.0 / (1.0 + std::exp(-z));
    case kListGompertz:
      return std::exp(-std::exp(-z));
    case kListCompLogLog:
      return -std::expm1(-std::exp(z));
    case kListArctangent:
      return 2.0 / std::numbers::pi * std::atan(std::exp(z));
    default:
      return 0.5 * std::erfc(-z * std::numbers::sqrt2 / 2.0);
  }
}

const char* ModelName(int link) {
  switch (link) {
    case kListLogistic:
      return "Logistic  ";
    case kListGompertz:
      return "Extr.Value";
    case kListCompLogLog:
      return "CompLogLog";
    case kListArctangent:
      return "ArcTangent";
    default:
      return "Probit    ";
  }
}

// One count table: cells (actual, predicted) 0..NC-1, row and column totals.
struct CountTable {
  int NC = 0;
  Vec cell, row, column;
  explicit CountTable(int n) : NC(n), cell(Z(n * n), 0.0), row(Z(n), 0.0), column(Z(n), 0.0) {}
  // Leaves the row totals alone: the probability table calls this NC times for one observation, so
  // the caller raises the row once itself. A prediction of -1 (no interval) is dropped, so an
  // interval row's cells can sum to less than its total.
  void Add(int actual, int predicted, double v) {
    if (actual < 0 || actual >= NC || predicted < 0 || predicted >= NC) return;
    cell[Z(actual * NC + predicted)] += v;
    column[Z(predicted)] += v;
  }
};

int Rounded(double v) {
  return static_cast<int>(v + 0.5);
}

// The cells of a table row: each "(I5,A1)" followed by "|", the last outcome's by "*"; a
// diagonal cell "('#',I4,A1)".
std::string Cells(const std::vector<int>& values, int diagonal, int NC) {
  std::string text;
  for (int m = 0; m < NC; ++m) {
    const char* mark = m == NC - 1 ? "*" : "|";
    text += m == diagonal ? recio::FormatLine("('#',I4,A1)", {values[Z(m)], mark})
                          : recio::FormatLine("(I5,A1)", {values[Z(m)], mark});
  }
  return text;
}

// The grand total is the caller's count of used observations. Summing the columns would miss
// dropped interval predictions and, with sample selection, probabilities that sum to less than 1.
void WriteCrossTable(const CountTable& t, const std::vector<std::string>& titles,
                     const EngineName& name, int link, int total, bool selected_only) {
  const int NC = t.NC;
  std::string rule = "+--------+";
  for (int m = 0; m < NC - 1; ++m) rule += "-----+";
  // The rule is 10 + 6 (NC + 1) characters long, 34 for three outcomes. The line of asterisks
  // below uses the same formula, so a new cell width has to be changed in both.
  rule += "-----*-----+";
  WriteOutputLine("");
  for (const std::string& title : titles) WriteOutputLine(title);
  if (selected_only) WriteOutputLine("Table is based only on selected observations.");
  WriteOutputLine(recio::FormatLine(
      "('Row = actual, Column = Prediction,',' # = Correct, Model = ',A10)", {ModelName(link)}));
  WriteOutputLine(rule);
  std::string head;
  for (int m = 0; m < NC; ++m) head += recio::FormatLine("(I5,A1)", {m, m == NC - 1 ? "*" : "|"});
  std::string padded(name.padded());
  while (!padded.empty() && padded.back() == ' ') padded.pop_back();
  padded = std::string(Z(std::max(0, 8 - static_cast<int>(padded.size()))), ' ') + padded;
  WriteOutputLine("|" + padded + "|" + head + "Total|");
  WriteOutputLine(rule);
  for (int a = 0; a < NC; ++a) {
    std::vector<int> values(Z(NC));
    for (int m = 0; m < NC; ++m) values[Z(m)] = Rounded(t.cell[Z(a * NC + m)]);
    WriteOutputLine(recio::FormatLine("('|',I5,'   |')", {a}) + Cells(values, a, NC) +
                    recio::FormatLine("(I5,A1)", {Rounded(t.row[Z(a)]), "|"}));
    WriteOutputLine(rule);
  }
  WriteOutputLine("**********" + std::string(Z(6 * (NC + 1)), '*'));
  std::vector<int> columns(Z(NC));
  for (int m = 0; m < NC; ++m) columns[Z(m)] = Rounded(t.column[Z(m)]);
  WriteOutputLine("|  Total |" + Cells(columns, -1, NC) +
                  recio::FormatLine("(I5,A1)", {total, "|"}));
  WriteOutputLine(rule);
}

}  // namespace

// Settles what to print and store, then passes over the sample once to gather the matrix and the
// three count tables, and writes the summaries from those. The hit counts appear for a list and
// for a cross tabulation alike.
void ListOrderedPredictions(int y, const int* regressors, int K, const double* b, const double* mu,
                            int link, int NC, const OrderedThresholdCovariates* covariates,
                            const OrderedSelectionTerms* selection) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  bool list = S.Word(kListSwitch) != 0;
  const bool crosstab = FindShortSubcommand("CRO") || S.Word(kFullSwitch1) != 0;
  if (!list && !crosstab) return;
  // Too many outcomes for the tables end the whole report, the list and the matrix included. The
  // return for a long list below therefore cannot drop a table that was asked for.
  if (NC >= kTableOutcomeLimit && crosstab) {
    WriteOutputLine("Cross tabulation can only be computed for J up to 8.");
    return;
  }
  const int observations = DataAreaShape.SampleCount;
  // Fixed before list may be turned off below, so a list too long to print can still be stored.
  // The product is formed in long long because an int could overflow on a large sample.
  const bool keep = list && static_cast<long long>(NC + 4) * observations <= kMatrixValueLimit;
  if (NC >= kListOutcomeLimit && list) {
    WriteOutputLine("LIST can only display up to 9 outcomes.");
    if (!keep) return;
    WriteOutputLine("Predictions will be stored in matrix OPM_PFIT");
    list = false;
  }
  if (list && observations > kListObservationLimit) {
    WriteOutputLine("Can only list up to 1,000 observations.");
    if (keep) WriteOutputLine("Predictions will be stored in matrix OPM_PFIT");
    list = false;
  }

  EngineName name;
  GetVariableName(y, name);
  if (list) {
    WriteOutputLine("");
    WriteOutputLine(std::string(76, '-'));
    WriteOutputLine("List of model predictions (+ --> Method predicts correctly.)    Prediction");
    WriteOutputLine(recio::FormatLine(
        "(A6,'|Probabilities      (* --> .pppp* = actual outcome.','  )  --- Method ---')",
        {std::string(name.padded()).substr(0, 6)}));
    std::string numbers;
    for (int m = 0; m < NC; ++m) numbers += recio::FormatLine(m == 0 ? "(I4)" : "(I6)", {m});
    // Nine outcomes, the most that are printed, fill 4 + 8 x 6 = 52 characters here, 54 in the
    // dashes and 7 + 54 = 61 in an observation's line, so the columns after them line up.
    numbers.resize(52, ' ');
    WriteOutputLine(recio::FormatLine("('Observ|',A52,'   Prob y|xb AvgY')", {numbers}));
    std::string dashes;
    for (int m = 0; m < NC; ++m) dashes += " -----";
    dashes.resize(54, ' ');
    WriteOutputLine(recio::FormatLine("('------+',A54,' ---- ---- ----')", {dashes}));
  }

  // The interval bounds of method 2, and the thresholds th[1..NC-2] (th[0] = 0): each
  // observation's own with covariates in the thresholds.
  Vec c(Z(NC + 1), 0.0);
  // With NC = 3 and mu[1] = 1.5 the bounds are -1000, 0, 1.5, 1000: c[1] keeps its initial zero as
  // the first threshold.
  c[0] = -kIntervalBound;
  for (int j = 1; j <= NC - 2; ++j) c[Z(j + 1)] = mu[j];
  c[Z(NC)] = kIntervalBound;
  Vec th(Z(NC), 0.0);
  for (int j = 1; j <= NC - 2; ++j) th[Z(j)] = mu[j];
  const bool own = covariates != nullptr && covariates->form != 0 && covariates->count > 0;
  CountTable most(NC), interval(NC), probability(NC);
  Vec matrix;
  if (keep) matrix.reserve(Z((NC + 4) * observations));
  int used = 0;
  int hits[3] = {0, 0, 0};
  Vec P(Z(NC), 0.0);
  int ordinal = 0;
  WalkSample(observations, [&](int) {
    ++ordinal;
    // A skipped observation still adds a row of zeros, so the matrix rows stay in step with the
    // observations walked.
    const auto zero_row = [&] {
      if (keep) matrix.insert(matrix.end(), Z(NC + 4), 0.0);
    };
    if (IsMissingValue(CurrentObservation[At(y)])) return zero_row();
    double xb = 0.0;
    for (int k = 1; k <= K; ++k) {
      const double x = CurrentObservation[At(regressors[k])];
      if (IsMissingValue(x)) return zero_row();
      xb += b[k] * x;
    }
    // The held probit's index; the selection model lists the selected observations only.
    double zs = 0.0;
    if (selection != nullptr) {
      if (selection->form != 4 && !(CurrentObservation[At(selection->dependent)] >= 0.5))
        return zero_row();
      for (int m = 1; m <= selection->count; ++m) {
        const double v = CurrentObservation[At(selection->variables[m])];
        if (IsMissingValue(v)) return zero_row();
        zs += selection->gamma[m] * v;
      }
    }
    if (own) {
      const int kT = covariates->count;
      for (int q = 1; q <= kT; ++q)
        if (IsMissingValue(CurrentObservation[At(covariates->variables[q])])) return zero_row();
      for (int j = 1; j <= NC - 2; ++j) {
        // Points d so that d[1..kT] are the coefficients of threshold j: in form 2 with kT = 2,
        // threshold 3 starts after four values.
        const double* d = covariates->d + (covariates->form == 2 ? (j - 1) * kT : 0);
        double e = mu[j];
        for (int q = 1; q <= kT; ++q) e += d[q] * CurrentObservation[At(covariates->variables[q])];
        th[Z(j)] = std::exp(e);
        // th and c are rewritten together; if c kept an earlier observation's values, the interval
        // prediction would disagree with the probabilities.
        c[Z(j + 1)] = th[Z(j)];
      }
    }
    const double yv = CurrentObservation[At(y)];
    const int actual = static_cast<int>(yv);
    double lower = 0.0;
    // A probability is the difference of two successive cumulative values. Logistic with xb = 1
    // and mu[1] = 1.5: F(-1) = 0.2689 and F(0.5) = 0.6225 give 0.2689, 0.3535, 0.3775. The
    // predictions are then 2 (largest), 1 (xb lies in (0, 1.5]) and 1 (the average 1.109 rounded).
    for (int m = 0; m < NC; ++m) {
      double upper = m == NC - 1 ? 1.0 : Cdf(link, th[Z(m)] - xb);
      // Replaces the link's value, so the joined models use the normal whatever the link. By
      // symmetry the upper-tail probability at the negated arguments equals Phi2(th - xb, zs; r).
      if (selection != nullptr)
        upper = m == NC - 1 ? Cdf(kListNormal, zs)
                            : BivariateNormalUpper(xb - th[Z(m)], -zs, selection->r);
      P[Z(m)] = std::max(upper - lower, 0.0);
      lower = upper;
    }
    if (selection != nullptr && selection->form == 4) P[0] += Cdf(kListNormal, -zs);
    // Ties go to the lower outcome, since a later one must be strictly larger.
    int pred1 = 0;
    for (int m = 1; m < NC; ++m)
      if (P[Z(m)] > P[Z(pred1)]) pred1 = m;
    int pred2 = -1;
    for (int m = 0; m < NC; ++m)
      if (c[Z(m)] < xb && xb <= c[Z(m + 1)]) pred2 = m;
    double E = 0.0;
    for (int m = 0; m < NC; ++m) E += m * P[Z(m)];
    const int pred3 = static_cast<int>(E + 0.5);
    hits[0] += pred1 == actual ? 1 : 0;
    hits[1] += pred2 == actual ? 1 : 0;
    hits[2] += pred3 == actual ? 1 : 0;
    ++used;
    most.Add(actual, pred1, 1.0);
    interval.Add(actual, pred2, 1.0);
    for (int m = 0; m < NC; ++m) probability.Add(actual, m, P[Z(m)]);
    // The actual outcome is counted once an observation, also where the interval table dropped its
    // prediction.
    for (CountTable* t : {&most, &interval, &probability})
      if (actual >= 0 && actual < NC) t->row[Z(actual)] += 1.0;
    if (list) {
      std::string line = recio::FormatLine("(I6,'|')", {ordinal});
      for (int m = 0; m < NC; ++m)
        line += recio::FormatLine("(F5.4,A1)", {P[Z(m)], m == actual ? "*" : " "});
      line.resize(61, ' ');
      line += recio::FormatLine("(I3,A1,2(I4,A1))",
                                {pred1, pred1 == actual ? "+" : " ", pred2,
                                 pred2 == actual ? "+" : " ", pred3, pred3 == actual ? "+" : " "});
      WriteOutputLine(line);
    }
    if (keep) {
      // The order must match the NC + 4 columns announced below; the actual value is stored as
      // read, before truncation to an integer.
      matrix.insert(matrix.end(), P.begin(), P.end());
      matrix.push_back(yv);
      matrix.push_back(pred1);
      matrix.push_back(pred2);
      matrix.push_back(pred3);
    }
  });

  // The counts of correct predictions.
  WriteOutputLine("");
  const char* methods[] = {"1. Index of the most probable outcome        ",
                           "2. Interval (-inf,0],(0,mu1]... containing xb",
                           "3. Probability weighted average of outcomes  "};
  WriteOutputLine(std::string(62, '-'));
  WriteOutputLine(
      recio::FormatLine("('Counts of Correct Predictions Out of ',I11,' Observations')", {used}));
  WriteOutputLine("------- Method ---------------------------- --- Hits --- Rate");
  for (int k = 0; k < 3; ++k)
    WriteOutputLine(recio::FormatLine(
        "(A44,I6,F9.2,'%')", {methods[k], hits[k], used > 0 ? 100.0 * hits[k] / used : 0.0}));
  WriteOutputLine(std::string(62, '-'));

  if (keep) {
    int err = 0;
    StoreNamedMatrix(matrix, EngineName("OPM_PFIT"), observations, NC + 4, err);
    if (err == 0) {
      WriteOutputLine("Predicted probabilities and outcomes are stored in matrix OPM_PFIT");
      WriteOutputLine("Last 4 columns are:[Actual,Fitted by MaxProb,Interval,AvgY]");
    }
  }
  if (!crosstab) return;
  const bool selected_only = selection != nullptr && selection->form != 4;
  WriteCrossTable(most,
                  {"Cross tabulation of predictions and actual outcomes",
                   "Prediction is number of the most probable cell."},
                  name, link, used, selected_only);
  WriteCrossTable(interval, {"Cross tabulation of outcome and interval containing xb"}, name, link,
                  used, selected_only);
  WriteCrossTable(probability,
                  {"Cross tabulation of outcomes and predicted probabilities.",
                   "Value(j,m)=Sum(i=1,N)y(i,j)*p(i,m).",
                   "Totals may not match cell sums because of rounding error."},
                  name, link, used, selected_only);
}

void ListStoredOrderedPredictions(int y, const int* regressors, int K, const double* b,
                                  const double* mu, int stored_type, int NC) {
  // Type 40, like a type not tested here, keeps the normal link. The call leaves out covariates
  // and selection, so mu holds the thresholds themselves.
  int link = kListNormal;
  if (stored_type == 42) link = kListLogistic;
  if (stored_type == 43) link = kListCompLogLog;
  if (stored_type == 44) link = kListGompertz;
  if (stored_type == 45) link = kListArctangent;
  ListOrderedPredictions(y, regressors, K, b, mu, link, NC);
}

}  // namespace tbk
