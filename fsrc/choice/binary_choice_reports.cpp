// Fit measures, prediction tables and the Hosmer-Lemeshow statistic of the binary choice
// models (see binary_choice_reports.h).
#include "fsrc/choice/binary_choice_reports.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

void FillHeldIndexEquation(HeldSelectionEquationRecord& h, int y, const std::vector<int>& reg,
                           int K, const std::vector<double>& b, const std::vector<double>& V, int n,
                           const std::vector<double>& means, bool covariance) {
  h.first_word = y;
  h.count = K;
  for (int i = 1; i <= K; ++i) {
    h.coefficient.push_back(b[Z(i)]);
    h.variable.push_back(reg[Z(i)]);
  }
  if (!covariance) return;
  const Mat1<const double> v(V, n, n);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(v(i, j));
  for (int i = 1; i <= K; ++i) h.means.push_back(means[Z(i)]);
}

double CurrentIndex(const int* list, const double* b, int K) {
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * CurrentObservation[At(list[k])];
  return z;
}

namespace {

double X(int v) {
  return CurrentObservation[At(v)];
}

// The probability of y = 1 at index z in the logit family: the arctangent model (2/pi)
// atan(e^z) (its switch), the Scobit Lambda(z)^alpha (BURR, the shape *alpha, read only then),
// else Lambda(z).
double LogitFamilyProbability(double z, const double* alpha) {
  if (ModelCommandSwitches.Word(kArctangentSwitch) != 0)
    return 0.6366197723675814 * std::atan(std::exp(std::clamp(z, -15.0, 15.0)));
  const double lambda = 1.0 / (1.0 + std::exp(-z));
  return ModelCommandSwitches.form(2) != 0 ? std::pow(lambda, *alpha) : lambda;
}

// The probability of y = 1 at index z for the probit family's link form word.
double ProbitFamilyProbability(double z, int link) {
  if (link == 2) return -std::expm1(-std::exp(std::clamp(z, -300.0, 300.0)));
  if (link == 6) return std::exp(-std::exp(std::clamp(-z, -300.0, 300.0)));
  double pdf = 0.0, l0 = 0.0, l1 = 0.0;
  return NormalCdfPdfMills(z, pdf, l0, l1);
}

}  // namespace

void ComputeBinaryChoiceFitMeasures(int observed, int fitted, const int* list1, const double* b1,
                                    int K1, const int* list2, const double* b2, int K2,
                                    int family) {
  if (IsImputationRunActive()) return;
  const int count = DataAreaShape.SampleCount;
  int err = 0;
  bool bad = false;
  double N1 = 0.0;
  int N = 0;
  WalkSample(count, [&](int) {
    const double y = X(observed);
    if (!(std::fabs(y) <= 1e-6 || std::fabs(y - 1.0) <= 1e-6)) {
      bad = true;
      return false;
    }
    N1 += y;
    ++N;
    return true;
  });
  if (bad) {
    ReportError(311, err);
    return;
  }
  if (!(N1 >= 1.0 && N1 < N)) {
    ReportError(128, err);
    return;
  }
  const double n = N;
  const double N0 = n - N1;
  const double P1 = N1 / n;
  const int link = ModelCommandSwitches.form(3);
  const bool arctangent =
      family == kLogitFamily && ModelCommandSwitches.Word(kArctangentSwitch) != 0;
  const bool burr = family == kLogitFamily && !arctangent && ModelCommandSwitches.form(2) != 0;
  double SSR = 0.0, SST = 0.0, L = 0.0, L0 = 0.0, BL = 0.0, CR = 0.0, H = 0.0;
  WalkSample(count, [&](int) {
    const double y = X(observed);
    double p = 0.0;
    if (fitted > 0) {
      p = X(fitted);
    } else {
      double z = CurrentIndex(list1, b1, K1);
      if (K2 > 0) z /= std::exp(CurrentIndex(list2, b2, K2));
      if (family == kProbitFamily) {
        p = ProbitFamilyProbability(z, link);
      } else {
        p = LogitFamilyProbability(z, b1 + K1 + 1);
      }
    }
    if (p <= 0.0) p = 1e-9;
    if (p >= 1.0) p = 0.999999999;
    SSR += (y - p) * (y - p);
    SST += (y - P1) * (y - P1);
    L += y * std::log(p) + (1.0 - y) * std::log(1.0 - p);
    L0 += y * std::log(P1) + (1.0 - y) * std::log(1.0 - P1);
    BL += (p * y + (1.0 - p) * (1.0 - y)) / n;
    CR += p * (y / N1 - (1.0 - y) / N0);
    H -= p * std::log(p) + (1.0 - p) * std::log(1.0 - p);
    return true;
  });
  const double mcfadden = 1.0 - L / L0;
  const double d = n / (2.0 * L0);
  std::string label = "Probit  ";
  if (family == kProbitFamily && link == 2) label = "ExtValue";
  if (family == kProbitFamily && link == 6) label = "Gompertz";
  if (family == kLogitFamily) label = arctangent ? "ArcTngnt" : burr ? "Scobit  " : "Logit   ";

  const std::string rule = "+----------------------------------------+";
  auto row = [](const char* text, double v) {
    return recio::FormatLine("('| ',A30,F9.5,'|')", {text, v});
  };
  WriteOutputLine(rule);
  WriteOutputLine("| Fit Measures for Binomial Choice Model |");
  if (fitted == 0)
    WriteOutputLine(recio::FormatLine("('| ',A8,' model for variable ',A8,3X,'|')",
                                      {label, PaddedVariableName(observed)}));
  else
    WriteOutputLine(recio::FormatLine("('| Observed = ',A8,' Fitted = ',A8,'  |')",
                                      {PaddedVariableName(observed), PaddedVariableName(fitted)}));
  WriteOutputLine(rule);
  WriteOutputLine("|                 Y=0       Y=1     Total|");
  WriteOutputLine(
      recio::FormatLine("('| Proportions',F8.5,2F10.5,'|')", {N0 / n, 1.0 - N0 / n, 1.0}));
  const int n0 = static_cast<int>(N0);
  WriteOutputLine(recio::FormatLine("('| Sample Size',I8,2I10,'|')", {n0, N - n0, N}));
  WriteOutputLine(rule);
  WriteOutputLine("| Log Likelihood Functions for BC Model  |");
  WriteOutputLine("|              P=0.50    P=N1/N   P=Model|");
  WriteOutputLine(recio::FormatLine("('| LogL =',F13.2,2F10.2,'|')", {-n * std::log(2.0), L0, L}));
  WriteOutputLine(rule);
  WriteOutputLine("| Fit Measures based on Log Likelihood   |");
  WriteOutputLine(row("McFadden = 1-(L/L0)          =", mcfadden));
  WriteOutputLine(
      row("Estrella = 1-(L/L0)^(-2L0/n) =", 1.0 - std::pow(std::fabs(L / L0), -2.0 * L0 / n)));
  WriteOutputLine(row("R-squared (ML)               =", 1.0 - std::exp(-2.0 * (L - L0) / n)));
  if (fitted == 0) {
    WriteOutputLine(row("Akaike Information Crit.     =", 2.0 * (K1 + K2 - L) / n));
    WriteOutputLine(row("Schwartz Information Crit.   =", (std::log(n) * (K1 + K2) - 2.0 * L) / n));
  } else {
    WriteOutputLine(
        recio::FormatLine("('| ',A30,'  Unknown|')", {"Akaike Information Crit.     ="}));
    WriteOutputLine(
        recio::FormatLine("('| ',A30,'  Unknown|')", {"Schwartz Information Crit.   ="}));
  }
  WriteOutputLine(row("Normalized Entropy           =", H / (0.69314718 * n)));
  WriteOutputLine(rule);
  WriteOutputLine("| Fit Measures Based on Model Predictions|");
  WriteOutputLine(row("Efron                        =", 1.0 - SSR / SST));
  WriteOutputLine(row("Ben Akiva and Lerman         =", BL));
  WriteOutputLine(row("Veall and Zimmerman          =", mcfadden * (d - 1.0) / (d - mcfadden)));
  WriteOutputLine(row("Cramer                       =", CR));
  WriteOutputLine(rule);
}

namespace {

// The outcome of the largest probability of a multinomial logit at the current observation
// (J blocks of K coefficients; the lower outcome on ties).
int MostProbableOutcome(const double* b, const int* list, const BinaryPredictionControls& c) {
  // P(0) = 1/D, P(j) = exp(z_j)/D: the largest is the largest of 0 and the z_j.
  int best = 0;
  double largest = 0.0;
  for (int j = 1; j <= c.J; ++j) {
    const double z = std::clamp(CurrentIndex(list, b + (j - 1) * c.K, c.K), -30.0, 30.0);
    if (z > largest) {
      largest = z;
      best = j;
    }
  }
  return best;
}

// The frequency table: actual outcome (rows) by the outcome predicted (columns), with totals;
// rule names the prediction in the table's second line.
template <typename Predict>
void ReportPredictionFrequencies(const BinaryPredictionControls& c, const char* rule_text,
                                 Predict&& predict) {
  const int J = c.J;
  const int C = J + 1;
  std::vector<int> n(static_cast<std::size_t>((C + 1) * (C + 1)), 0);
  auto cell = [&](int i, int j) -> int& { return n[static_cast<std::size_t>(i * (C + 1) + j)]; };
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double y = X(c.outcome);
    const int a = y >= 0.1 ? static_cast<int>(y + 0.4) : static_cast<int>(y - 0.6);
    if (a < 0 || a > J) return true;  // the callers hold y in 0..J
    const int best = predict();
    for (int i : {a, C})
      for (int j : {best, C}) ++cell(i, j);
    return true;
  });
  WritePredictionFrequencyTable(n, C, rule_text);
}

}  // namespace

void WritePredictionFrequencyTable(const std::vector<int>& counts, int C,
                                   std::string_view how_predicted) {
  auto field = [](int v) { return recio::FormatLine("(I5)", {v}); };
  auto cell = [&](int i, int j) { return counts[static_cast<std::size_t>(i * (C + 1) + j)]; };
  std::string labels = "Actual  ", rule = "------  ";
  for (int j = 0; j < C; ++j) {
    labels += field(j);
    rule += "-----";
  }
  labels += "  |  Total";
  rule += "  +  -----";
  WriteOutputLine("");
  WriteOutputLine("Frequencies of actual & predicted outcomes");
  WriteOutputLine(how_predicted);
  WriteOutputLine("");
  WriteOutputLine("            Predicted");
  WriteOutputLine(rule);
  WriteOutputLine(labels);
  WriteOutputLine(rule);
  for (int i = 0; i <= C; ++i) {
    if (i == C) WriteOutputLine(rule);
    std::string line = i < C ? recio::FormatLine("(I3)", {i}) + "     " : std::string("Total   ");
    for (int j = 0; j < C; ++j) line += field(cell(i, j));
    line += "  |  " + field(cell(i, C));
    WriteOutputLine(line);
  }
}

void ReportBinaryPredictions(const double* b, const int* list, int type,
                             const BinaryPredictionControls& c) {
  if (IsImputationRunActive()) return;
  if (type == kMultinomialLogitPredictions) {
    if (c.J >= 2 && c.J <= 11)
      ReportPredictionFrequencies(c, "Predicted outcome has maximum probability.",
                                  [&] { return MostProbableOutcome(b, list, c); });
    return;
  }
  const bool max_score = type == kMaximumScorePredictions;
  if (max_score && c.J > 11) return;
  if (max_score && c.link == 2) {
    // The complementary log-log rule on x(i)*theta, as a frequency table.
    ReportPredictionFrequencies(c, "Predicted outcome is the sign of x(i)*theta.", [&] {
      return -std::expm1(-std::exp(std::clamp(CurrentIndex(list, b, c.K), -300.0, 300.0))) > 0.5
                 ? 1
                 : 0;
    });
    return;
  }
  if (type != kBinaryProbitPredictions && type != kBinaryLogitPredictions && !max_score) return;
  const double T =
      c.threshold > 0.0 && c.threshold < 1.0 ? c.threshold : 0.5;  // T* of the analysis
  int n[3][3] = {};                                                // actual x predicted
  double M[3][3] = {};
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double y = X(c.outcome);
    const int a = y >= 0.1 ? static_cast<int>(y + 0.4) : static_cast<int>(y - 0.6);
    if (a < 0 || a > 1) return true;  // the callers hold y in {0, 1}
    double z = CurrentIndex(list, b, c.K);
    if (c.H > 0) z /= std::exp(std::clamp(CurrentIndex(list + c.K, b + c.K, c.H), -10.0, 10.0));
    double p = 0.0;
    if (max_score) {
      p = z > 0.0 ? 1.0 : 0.0;  // no probability: the sign of the index decides
    } else if (type == kBinaryProbitPredictions) {
      p = ProbitFamilyProbability(z, c.link);
    } else {
      p = LogitFamilyProbability(std::clamp(z, -30.0, 30.0), b + c.K + 1);
    }
    const int pc = p > T ? 1 : 0;
    for (int i : {a, 2})
      for (int j : {pc, 2}) ++n[i][j];
    const double d[3] = {a == 0 ? 1.0 : 0.0, a == 1 ? 1.0 : 0.0, 1.0};
    const double q[3] = {1.0 - p, p, 1.0};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) M[i][j] += d[i] * q[j];
    return true;
  });

  const std::string rule = "+------+----------------+----------------+----------------+";
  auto box = [&](bool first, const int cells[3][3]) {
    const double total = cells[2][2];
    auto pct = [&](int v) { return total > 0.0 ? 100.0 * v / total : 0.0; };
    WriteOutputLine("+---------------------------------------------------------+");
    if (first) {
      WriteOutputLine("|Predictions for Binary Choice Model.  Predicted value is |");
      WriteOutputLine(max_score
                          ? "|1 when x(i)*theta is positive, 0 otherwise.              |"
                          : recio::FormatLine("('|1 when probability is greater than ',F8.6,', 0 "
                                              "otherwise.|')",
                                              {T}));
    } else {
      WriteOutputLine("|Crosstab for Binary Choice Model.  Predicted probability |");
      WriteOutputLine("|vs. actual outcome. Entry = Sum[Y(i,j)*Prob(i,m)] 0,1.   |");
    }
    WriteOutputLine("|Note, column or row total percentages may not sum to     |");
    WriteOutputLine("|100% because of rounding. Percentages are of full sample.|");
    WriteOutputLine("+------+---------------------------------+----------------+");
    WriteOutputLine(first ? "|Actual|         Predicted Value         |                |"
                          : "|Actual|      Predicted Probability      |                |");
    WriteOutputLine(first ? "|Value |       0                1        | Total Actual   |"
                          : "|Value |    Prob(y=0)        Prob(y=1)   | Total Actual   |");
    WriteOutputLine(rule);
    const char* labels[3] = {first ? "  0   " : " y=0  ", first ? "  1   " : " y=1  ", "Total "};
    for (int i = 0; i < 3; ++i) {
      const double p0 = pct(cells[i][0]), p1 = pct(cells[i][1]);
      double pt = p0 + p1;
      if (i == 2) pt = pct(cells[0][0]) + pct(cells[0][1]) + pct(cells[1][0]) + pct(cells[1][1]);
      WriteOutputLine(
          recio::FormatLine("('|',A6,'|',3(I7,' (',F5.1,'%)|'))",
                            {labels[i], cells[i][0], p0, cells[i][1], p1, cells[i][2], pt}));
      if (i == 1) WriteOutputLine(rule);
    }
    WriteOutputLine(rule);
  };
  box(true, n);
  if (max_score) return;  // no probabilities to sum, no analysis at a threshold
  int m[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = static_cast<int>(M[i][j]);
  box(false, m);

  // The analysis of the first box.
  auto ratio = [](int num, int den) { return den != 0 ? 100.0 * num / den : 0.0; };
  const std::string hyphens(71, '-');
  auto line = [](const char* label, double v) {
    WriteOutputLine(recio::FormatLine("(A61,F9.3,'%')", {label, v}));
  };
  WriteOutputLine("");
  WriteOutputLine(hyphens);
  WriteOutputLine(recio::FormatLine(
      "('Analysis of Binary Choice Model Predictions Based on Threshold =',F7.4)", {T}));
  WriteOutputLine(hyphens);
  WriteOutputLine("Prediction Success");
  WriteOutputLine(hyphens);
  line("Sensitivity = actual 1s correctly predicted                  ", ratio(n[1][1], n[1][2]));
  line("Specificity = actual 0s correctly predicted                  ", ratio(n[0][0], n[0][2]));
  line("Positive predictive value = predicted 1s that were actual 1s ", ratio(n[1][1], n[2][1]));
  line("Negative predictive value = predicted 0s that were actual 0s ", ratio(n[0][0], n[2][0]));
  line("Correct prediction = actual 1s and 0s correctly predicted    ",
       ratio(n[1][1] + n[0][0], n[2][2]));
  WriteOutputLine(hyphens);
  WriteOutputLine("Prediction Failure");
  WriteOutputLine(hyphens);
  line("False pos. for true neg. = actual 0s predicted as 1s         ", ratio(n[0][1], n[0][2]));
  line("False neg. for true pos. = actual 1s predicted as 0s         ", ratio(n[1][0], n[1][2]));
  line("False pos. for predicted pos. = predicted 1s actual 0s       ", ratio(n[0][1], n[2][1]));
  line("False neg. for predicted neg. = predicted 0s actual 1s       ", ratio(n[1][0], n[2][0]));
  line("False predictions = actual 1s and 0s incorrectly predicted   ",
       ratio(n[1][0] + n[0][1], n[2][2]));
  WriteOutputLine(hyphens);
}

void ComputeHosmerLemeshowStatistic(int yPosition, const int* regressorList, int K, const double* b,
                                    int link, double& chiSquared, double& pValue,
                                    int& degreesOfFreedom) {
  // The pairs (p, y) in single precision, sorted by p.
  std::vector<float> p, y;
  const int count = DataAreaShape.SampleCount;
  p.reserve(Z(std::max(count, 0)));
  y.reserve(Z(std::max(count, 0)));
  WalkSample(count, [&](int) {
    const double z = CurrentIndex(regressorList, b, K);
    const double prob = link == kHosmerLogistic ? 1.0 / (1.0 + std::exp(-z)) : NormalCdf(z);
    p.push_back(static_cast<float>(prob));
    y.push_back(static_cast<float>(X(yPosition)));
    return true;
  });
  const int n = static_cast<int>(p.size());
  std::vector<int> order(Z(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int c) { return p[Z(a)] < p[Z(c)]; });
  const int g = n / 10;
  if (g < 2) {
    degreesOfFreedom = 0;
    return;
  }
  chiSquared = 0.0;
  degreesOfFreedom = -2;
  for (int j = 0; j < 10; ++j) {
    double ybar = 0.0, pbar = 0.0;
    for (int i = j * g; i < (j + 1) * g; ++i) {
      ybar += y[Z(order[Z(i)])];
      pbar += p[Z(order[Z(i)])];
    }
    ybar /= g;
    pbar /= g;
    if (pbar > 1e-7 && pbar < 1.0) {
      ++degreesOfFreedom;
      chiSquared += g * (ybar - pbar) * (ybar - pbar) / (pbar * (1.0 - pbar));
    }
  }
  pValue = 1.0;
  if (degreesOfFreedom > 0 && chiSquared > 0.05)
    ChiSquaredProbability(degreesOfFreedom, chiSquared, pValue);
}

void AddHosmerLemeshowLines(int yPosition, const int* regressorList, int K, const double* b,
                            int link) {
  double chi = 0.0, p = 1.0;
  int df = 0;
  ComputeHosmerLemeshowStatistic(yPosition, regressorList, K, b, link, chi, p, df);
  if (df > 0) {
    AddResultsBoxLine(recio::FormatLine("('Hosmer-Lemeshow chi-squared = ',F9.5)", {chi}));
    AddResultsBoxLine(recio::FormatLine("('P-value=',F8.5,' with deg.fr. = ',I7)", {p, df}));
  }
}

void FindOrCreateResultVariable(int& position, int& error, std::string_view stops) {
  if (position == 0) return;
  const int start = position;
  position = 0;
  error = 1;
  int end = 0;
  for (int p = start + 1; p <= start + 20; ++p)
    if (stops.find(CommandBuffer[p]) != std::string_view::npos) {
      end = p;
      break;
    }
  if (end == 0) return;
  std::string text(CommandBuffer.View(start, end - 1));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.empty() || text.size() > 8) return;
  const EngineName name = EngineName(text).upper();
  if (name == EngineName("ONE")) return;
  DataAreaShapeRecord& shape = DataAreaShape;
  int v = FindVariable(name);
  if (v <= 1) {
    int bad = -99;  // no message of its own
    CheckNameSyntax(name, bad);
    if (bad != 0) return;
    // A new variable needs a free column of the data area.
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      int err = 0;
      ReportRegisteredError(kMatchVariableNoRoomWarning, err);
      return;
    }
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
  }
  const int column = v - 1;
  const int rows = shape.DataRowMark > 1 ? shape.DataRowMark - 1 : shape.ActiveRowCount;
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, column);
  position = column;
  error = 0;
}

void ComputeMatchVariable(int, const int*, int, const double*, int, int) {}

}  // namespace tbk
