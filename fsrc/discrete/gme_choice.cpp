// The maximum entropy conditional logit (see gme_choice.h).
#include "fsrc/discrete/gme_choice.h"

#include <cmath>

#include "fsrc/core/errors.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/information_statistics.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

// The points are built in slots 1..M, from the top down, and slot 0 is dropped at the end. M = 5
// with c = 1 gives -1, -0.5, 0, 0.5, 1.
std::vector<double> GmeChoiceSupport(int M, double c) {
  std::vector<double> v(static_cast<std::size_t>(M) + 1, 0.0);
  v[static_cast<std::size_t>(M)] = c;
  if (M == 4 || M == 5) v[static_cast<std::size_t>(M - 1)] = c / 2.0;
  if (M == 6 || M == 7) {
    v[static_cast<std::size_t>(M - 1)] = 2.0 * c / 3.0;
    v[static_cast<std::size_t>(M - 2)] = c / 3.0;
  }
  if (M == 8 || M == 9) {
    v[static_cast<std::size_t>(M - 1)] = 3.0 * c / 4.0;
    v[static_cast<std::size_t>(M - 2)] = c / 2.0;
    v[static_cast<std::size_t>(M - 3)] = c / 4.0;
  }
  // The lower half mirrors the upper, so the upper points must be set first. For odd M the middle
  // point is not visited and stays 0.
  for (int m = 1; m <= M / 2; ++m)
    v[static_cast<std::size_t>(m)] = -v[static_cast<std::size_t>(M + 1 - m)];
  return std::vector<double>(v.begin() + 1, v.end());
}

bool SetUpGmeChoice(int nalt, MnlSituationStoreRecord& m) {
  GmeChoiceRecord& g = m.gme;
  // Clears the shares, support and sums of an earlier model before the first return, so without
  // the request M stays 0.
  g = GmeChoiceRecord{};
  const int M = ModelCommandSwitches.Word(kGmeClasses);
  if (M <= 0) return true;
  if (ChoiceResponseForm() != 0) {
    int err = 0;
    ReportErrorText(1050, "GME Estimator can only be used with individual data.", err);
    return false;
  }
  const int N = m.Situations();
  g.M = M;
  g.situations = N;
  // The support narrows as the sample grows: 400 situations give c = 1/20 = 0.05. The floor of 1
  // keeps an empty sample from dividing by zero.
  g.support = GmeChoiceSupport(M, 1.0 / std::sqrt(static_cast<double>(std::max(N, 1))));
  g.q.assign(static_cast<std::size_t>(nalt) + 1, 0.0);
  for (std::size_t q = 0; q < m.alt.size(); ++q)
    g.q[static_cast<std::size_t>(m.alt[q])] += m.y[q] / std::max(N, 1);
  return true;
}

double AddGmeSituation(const MnlSituationStoreRecord& m, int i, const double* V, const double* P,
                       int k1, const char* absent, double* grad, double* H, double* score) {
  // The sums in m.gme are written although m is const. They are only added to here, so they must
  // be zero before each pass over the situations.
  GmeChoiceRecord& g = m.gme;
  const int first = m.first[static_cast<std::size_t>(i)];
  const int count = m.first[static_cast<std::size_t>(i) + 1] - first;
  const double qJ = g.q.back();  // the last alternative's share (q runs 0..NALT)
  double term = 0.0;
  int chosen = -1, top_p = -1, top_q = -1;
  for (int j = 0; j < count; ++j) {
    const std::size_t row = static_cast<std::size_t>(first + j);
    const double q = g.q[static_cast<std::size_t>(m.alt[row])];
    // The utility of the constants-only model, measured against the last alternative; it is set to
    // 0 when either share is 0, where the log would not exist.
    const double c = q > 0.0 && qJ > 0.0 ? std::log(q / qJ) : 0.0;
    double Z = 0.0, Zq = 0.0, a = 0.0, b = 0.0;
    for (double s : g.support) {
      const double e = std::exp(s * V[j]);
      Z += e;
      a += s * e;
      b += s * s * e;
      Zq += std::exp(s * c);
    }
    const double y = m.y[row];
    // P[j] must be above 0 even for alternatives that were not chosen, because 0 * ln 0 would turn
    // the running sums into NaN.
    g.sums[0] += y * std::log(P[j]) - std::log(Z);
    g.sums[1] += (q > 0.0 ? y * std::log(q) : 0.0) - std::log(Zq);
    g.sums[3] -= P[j] * std::log(P[j]);
    if (q > 0.0) g.sums[4] -= q * std::log(q);
    if (y != 0.0) chosen = j;
    // The strict comparison gives a tie to the alternative listed first.
    if (top_p < 0 || P[j] > P[top_p]) top_p = j;
    if (top_q < 0 ||
        q > g.q[static_cast<std::size_t>(m.alt[static_cast<std::size_t>(first + top_q)])])
      top_q = j;
    term -= std::log(Z);
    const double* x = m.x.data() + row * k1;
    // d is the mean of the support points under weights exp(s V), and h their variance; these are
    // the first two derivatives of ln Z in V. For points -1, 0, 1 and V = 0, Z = 3, a = 0 and b =
    // 2, so d = 0 and h = 2/3.
    const double d = a / Z, h = b / Z - d * d;
    for (int k = 1; k <= k1; ++k) {
      const double xk = absent != nullptr && absent[k - 1] != 0 ? 0.0 : x[k - 1];
      grad[k] -= d * xk;
      if (score != nullptr) score[k - 1] -= d * xk;
      if (H == nullptr) continue;
      // Shifted so that l can count from 1: row k = 3 starts at H + 3 and fills H[4] to H[6]. H[0]
      // is not used.
      double* packed = H + static_cast<std::size_t>(k) * (k - 1) / 2;
      for (int l = 1; l <= k; ++l)
        packed[l] += h * xk * (absent != nullptr && absent[l - 1] != 0 ? 0.0 : x[l - 1]);
    }
  }
  const double A = count;
  g.sums[2] -= A * std::log(g.M * A);
  g.sums[5] += std::log(A);
  // Each correct prediction adds its share of 100, so the sums end as percentages: with 200
  // situations one hit adds 0.5.
  const double share = 100.0 / std::max(g.situations, 1);
  if (chosen >= 0 && chosen == top_p) g.sums[6] += share;
  if (chosen >= 0 && chosen == top_q) g.sums[7] += share;
  return term;
}

std::vector<std::string> GmeInformationBox(const GmeChoiceRecord& g, int nalt, int K) {
  std::vector<std::string> out;
  const double N = g.situations;
  const double lnJ = std::log(static_cast<double>(nalt));
  auto row = [&](const char* label, double m, double c, double z) {
    out.push_back(InformationStatisticsRow(label, m, c, z));
  };
  const std::string rule = recio::FormatLine("('+',68('-'),'+')", {});
  out.push_back(rule);
  out.push_back(recio::FormatLine(
      "('| Information Statistics for Conditional Logit M','odel fit by GME',6X,'|')", {}));
  out.push_back(recio::FormatLine(
      "('| Number of support points =',I1,'. Weights in ','support scaled to ','1/sqr(N)',' |')",
      {g.M}));
  out.push_back(recio::FormatLine("('|',28X,'M=Model MC=Constants Only   M0=No Model |')", {}));
  const double lM = g.sums[0], lC = g.sums[1], l0 = g.sums[2];
  row("Criterion Function", lM, lC, l0);
  const double lr = -2.0 * (lC - lM);
  row("LR Statistic vs. MC", lr, 0.0, 0.0);
  // The parameters beyond the nalt - 1 constants: K = 6 with 4 alternatives leaves 3. With none
  // left the test rows are omitted.
  const int df = K - nalt + 1;
  if (df > 0) {
    row("Degrees of Freedom", df, 0.0, 0.0);
    double p = 0.0;
    if (lr > 0.0) ChiSquaredProbability(df, lr, p);
    row("Prob. Value for LR", p, 0.0, 0.0);
  }
  const double eM = g.sums[3], eC = g.sums[4], e0 = g.sums[5];
  row("Entropy for probs.", eM, eC, e0);
  // N ln J is the entropy when all J alternatives are equally likely in every situation, so that
  // case gives 1 and certain predictions give 0. The ratio statistic below is then 2 (N ln J - e).
  auto normalized = [&](double e) { return e / (N * lnJ); };
  row("Normalized Entropy", normalized(eM), normalized(eC), normalized(e0));
  auto ratio = [&](double e) { return 2.0 * N * lnJ * (1.0 - normalized(e)); };
  row("Entropy Ratio Stat.", ratio(eM), ratio(eC), ratio(e0));
  auto bic = [&](double l) { return -2.0 * l + nalt * std::log(N); };
  row("Bayes Info Criterion", bic(lM), bic(lC), bic(l0));
  // The penalty is the same in both terms and cancels, leaving 2 (lM - l0) and 2 (lC - l0).
  row("BIC - BIC(no model)", -(bic(lM) - bic(l0)), -(bic(lC) - bic(l0)), 0.0);
  row("Pseudo R-squared", 1.0 - lM / lC, 0.0, 0.0);
  row("Pct. Correct Prec.", g.sums[6], g.sums[7], 100.0 / nalt);
  AppendEntropyNotes(out);
  out.push_back(recio::FormatLine(
      "('|        If choice sets vary in size, MC and M0 are inexact.         |')", {}));
  out.push_back(rule);
  return out;
}

}  // namespace tbk
