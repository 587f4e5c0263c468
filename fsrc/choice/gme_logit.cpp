// The GME form of LOGIT (see gme_logit.h).
#include "fsrc/choice/gme_logit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/estimation/results/information_statistics.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

// Half of the values lie on each side of zero, and an odd M adds the zero between them. For M = 5
// and d = 2, half is 2 and the result is -2, -1, 0, 1, 2. The product with d comes first, which
// keeps the division in floating point.
std::vector<double> GmeSupportValues(int M, double d) {
  std::vector<double> v;
  const int half = M / 2;
  for (int m = half; m >= 1; --m) v.push_back(-d * m / half);
  if (M % 2 == 1) v.push_back(0.0);
  for (int m = 1; m <= half; ++m) v.push_back(d * m / half);
  return v;
}

// N must be positive and J at least 2, since N ln J is a divisor below and ln 1 is 0.
std::vector<std::string> GmeInformationLines(const GmeInformation& in) {
  std::vector<std::string> out;
  const double N = in.N;
  const double lnJ = std::log(static_cast<double>(in.J));
  // The no-model figures are taken from the model's array; elements 2 and 5 of the constants-only
  // array are not read.
  const double lM = in.model[0], lC = in.constants[0], l0 = in.model[2];
  const double eM = in.model[3], eC = in.constants[3], e0 = in.model[5];
  auto line = [&](const char* label, double m, double c, double z) {
    out.push_back(InformationStatisticsRow(label, m, c, z));
  };
  const std::string rule = recio::FormatLine("('+',68('-'),'+')", {});
  out.push_back(rule);
  out.push_back(recio::FormatLine(
      "('| Information Statistics for Discrete Choice Mod','el.        ',10X,'|')", {}));
  out.push_back(recio::FormatLine("('|',28X,'M=Model MC=Constants Only   M0=No Model |')", {}));
  line("Criterion F (log L) ", lM, lC, l0);
  // With log likelihoods of -120 for constants only and -100 for the model, this gives 40.
  const double lr = -2.0 * (lC - lM);
  line("LR Statistic vs. MC ", lr, 0.0, 0.0);
  if (in.df > 0) {
    line("Degrees of Freedom  ", static_cast<double>(in.df), 0.0, 0.0);
    double p = 0.0;
    if (lr > 0.0) ChiSquaredProbability(in.df, lr, p);
    line("Prob. Value for LR  ", p, 0.0, 0.0);
  }
  line("Entropy for probs.  ", eM, eC, e0);
  // N ln J is the entropy of N observations with equal probabilities, so 1 means no information.
  // For N = 100, J = 2 and an entropy of 50, the result is 50 / 69.31 = 0.721.
  const auto normalized = [&](double e) { return e / (N * lnJ); };
  line("Normalized Entropy  ", normalized(eM), normalized(eC), normalized(e0));
  // Equals 2 (N ln J - e), or 38.6 for the same numbers.
  const auto ratio = [&](double e) { return 2.0 * N * lnJ * (1.0 - normalized(e)); };
  line("Entropy Ratio Stat. ", ratio(eM), ratio(eC), ratio(e0));
  const auto bic = [&](double l) { return (-2.0 * l + in.df * std::log(N)) / N; };
  line("Bayes Info Criterion", bic(lM), bic(lC), bic(l0));
  line("BIC(no model) - BIC ", bic(l0) - bic(lM), bic(l0) - bic(lC), 0.0);
  line("Pseudo R-squared    ", 1.0 - normalized(eM), 0.0, 0.0);
  // Without a model the hit rate is that of equal shares, such as 25 percent for J = 4.
  line("Pct. Correct Pred.  ", in.model[6], in.constants[6], 100.0 / in.J);
  out.push_back(recio::FormatLine(
      "('| Means:       y=0    y=1    y=2    y=3    y=4    y=5 ','    y=6   y>=7 |')", {}));
  // Eight columns of outcomes 0..6 and 7 and above together (0 beyond J).
  const auto columns = [&](const char* label, const std::vector<double>& v) {
    std::vector<double> c(8, 0.0);
    // Outcomes from 7 upwards add into the last column, so with J = 10 it holds the sum of
    // outcomes 7, 8 and 9.
    for (std::size_t j = 0; j < v.size(); ++j) c[std::min<std::size_t>(j, 7)] += v[j];
    std::vector<recio::FormatItem> items{label};
    recio::AppendReals(items, c);
    out.push_back(recio::FormatLine("('| ',A8,2X,8F7.4,' |')", items));
  };
  columns("Outcome ", in.shares);
  columns("Pred.Pr ", in.fitted);
  AppendEntropyNotes(out);
  out.push_back(rule);
  return out;
}

}  // namespace tbk
