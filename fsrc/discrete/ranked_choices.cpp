// The exploded and best/worst logits (see ranked_choices.h).
#include "fsrc/discrete/ranked_choices.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Turns a ranking or a best/worst answer into a sum of ordinary logit stages and gives its log
// likelihood, score and second derivatives. The marks are checked over the whole store first, and
// a situation must have passed that check before it is evaluated, because the stages take their
// chosen alternatives straight from the marks. For each stage AddRankedSituation builds the set
// still open to choice and hands it to Stage, which adds to a score and a matrix shared by the
// situation's stages. The Stage object is kept per thread, so its work vectors keep their storage
// between situations.
constexpr int kRankedDataError = 1050;

// Writing -1 to the ranked-data word makes RankedChoiceData false from here on. The constant false
// result lets a check report and leave in one statement.
bool Refuse(ChoiceModelSwitchesRecord& form, const std::string& text) {
  int err = 0;
  ReportErrorText(kRankedDataError, text, err);
  form.ranked_data = -1;
  return false;
}

// One logit stage over the alternatives q of `set` (indices into the situation): chosen is
// the one chosen, sign the sign of the attributes. Adds ln P(chosen) to ll, its score to g
// (0-based), and sum P_q d_q d_q' to H when asked.
struct Stage {
  int k1;
  double U;
  const double* full;
  // 0-based flags by attribute, null when there are none. A flagged attribute counts as 0 in the
  // utility, the mean and the deviation, so it adds nothing to the score or to H.
  const char* absent;
  // Resized by each Run: e holds the utilities and then their scaled exponentials, xbar the
  // probability-weighted attribute means, d one alternative's deviations from them.
  std::vector<double> e, xbar, d;

  // k counts from 1, while x and absent start at element 0.
  double Attribute(const double* x, int k, double sign) const {
    return absent != nullptr && absent[k - 1] != 0 ? 0.0 : sign * x[k - 1];
  }

  // Works in passes, since the deviations need the finished means and the means need the finished
  // sum S. The results are added to g and H, which are not cleared here, so successive stages
  // accumulate. Only the chosen alternative feeds ll and g, but each one in the set feeds H.
  double Run(const double* X, const std::vector<int>& set, int chosen, double sign, double* g,
             double* H) {
    const std::size_t n = set.size();
    e.assign(n, 0.0);
    double top = -1e300;
    for (std::size_t q = 0; q < n; ++q) {
      const double* x = X + static_cast<std::size_t>(set[q]) * k1;
      double v = 0.0;
      for (int k = 1; k <= k1; ++k) v += full[k] * Attribute(x, k, sign);
      e[q] = v;
      top = std::max(top, v);
    }
    double S = 0.0;
    for (double& v : e) {
      // Taking off the largest utility keeps the exponentials from overflowing, and -U is the
      // floor for the differences. Utilities 2 and 0 with U = 50 give 1 and 0.135, so S = 1.135
      // and the probabilities are 0.881 and 0.119.
      v = std::exp(std::max(v - top, -U));
      S += v;
    }
    xbar.assign(static_cast<std::size_t>(k1), 0.0);
    for (std::size_t q = 0; q < n; ++q) {
      const double* x = X + static_cast<std::size_t>(set[q]) * k1;
      for (int k = 1; k <= k1; ++k)
        xbar[static_cast<std::size_t>(k - 1)] += e[q] / S * Attribute(x, k, sign);
    }
    double ll = 0.0;
    d.assign(static_cast<std::size_t>(k1), 0.0);
    for (std::size_t q = 0; q < n; ++q) {
      const double* x = X + static_cast<std::size_t>(set[q]) * k1;
      const double P = e[q] / S;
      for (int k = 1; k <= k1; ++k)
        d[static_cast<std::size_t>(k - 1)] =
            absent != nullptr && absent[k - 1] != 0
                ? 0.0
                : Attribute(x, k, sign) - xbar[static_cast<std::size_t>(k - 1)];
      if (set[q] == chosen) {
        ll += std::log(P);
        for (int k = 0; k < k1; ++k) g[k] += d[static_cast<std::size_t>(k)];
      }
      if (H == nullptr) continue;
      for (int r = 1; r <= k1; ++r) {
        const double dr = P * d[static_cast<std::size_t>(r - 1)];
        // Row r of the packed lower triangle follows r(r - 1)/2 earlier elements: for r = 3 the
        // offset is 3, and c = 1..3 reach elements 4 to 6.
        double* row = H + static_cast<std::size_t>(r) * (r - 1) / 2;
        for (int c = 1; c <= r; ++c) row[c] += dr * d[static_cast<std::size_t>(c - 1)];
      }
    }
    return ll;
  }
};

}  // namespace

bool RankedChoiceData(const ChoiceModelSwitchesRecord& form) {
  return form.ranked_data == 1;
}

bool BestWorstChoiceData(const ChoiceModelSwitchesRecord& form) {
  return RankedChoiceData(form) && form.best_worst != 0;
}

bool CheckRankedChoiceData(ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                           const MnlSituationStoreRecord& m) {
  const int nalt = t.nalt;
  const bool best_worst = BestWorstChoiceData(form);
  for (int i = 0; i < m.Situations(); ++i) {
    const int first = m.first[static_cast<std::size_t>(i)];
    const int last = m.first[static_cast<std::size_t>(i) + 1];
    int largest = 0, best = 0, worst = 0, nonzero = 0;
    for (int q = first; q < last; ++q) {
      const int mark = m.mark[static_cast<std::size_t>(q)];
      const int position = t.position_of[At(m.alt[static_cast<std::size_t>(q)])];
      // A mark of 0 is valid only for best/worst data, where it means neither best nor worst.
      if (mark < 0 || mark > nalt || (mark == 0 && !best_worst))
        return Refuse(form,
                      recio::FormatLine(
                          "('CLOGIT w/ RANKS or B/W. Obs=',I6,'. Alt=',I2,'. Bad rank given =',I4)",
                          {i + 1, position, mark}));
      largest = std::max(largest, mark);
      if (mark != 0) ++nonzero;
      if (mark == 1) ++best;
      if (mark >= 2) ++worst;
    }
    if (best_worst) {
      // Marks 1, 0, 3 pass; marks 1, 1, 2 fail with three nonzero marks.
      if (nonzero != 2 || best != 1 || worst != 1)
        return Refuse(
            form, recio::FormatLine("('i=',I5,': B/W data must be 1 for B, 2+ for W and else 0.')",
                                    {i + 1}));
      continue;
    }
    // Only the alternatives at the largest rank may share it.
    std::vector<int> seen(static_cast<std::size_t>(nalt) + 2, 0);
    for (int q = first; q < last; ++q) {
      const int mark = m.mark[static_cast<std::size_t>(q)];
      // Marks 1, 2, 3, 3 pass because the tie is at the largest rank; marks 1, 1, 2 fail at the
      // second 1.
      if (mark < largest && seen[static_cast<std::size_t>(mark)]++ > 0)
        return Refuse(
            form, recio::FormatLine("('CLOGIT with Ranks. Obs=',I6,'Tied ranks are not lowest.')",
                                    {i + 1}));
    }
  }
  return true;
}

double AddRankedSituation(const ChoiceModelSwitchesRecord& form, const MnlSituationStoreRecord& m,
                          int i, const double* full, int k1, double U, const char* absent,
                          double* grad, double* H, double* score) {
  const int first = m.first[static_cast<std::size_t>(i)];
  const int count = m.first[static_cast<std::size_t>(i) + 1] - first;
  const double* X = m.x.data() + static_cast<std::size_t>(first) * k1;
  const int* mark = m.mark.data() + first;
  thread_local Stage stage;
  stage.k1 = k1;
  stage.U = U;
  stage.full = full;
  stage.absent = absent;
  std::vector<double> g(static_cast<std::size_t>(k1), 0.0);
  double ll = 0.0;
  if (BestWorstChoiceData(form)) {
    const ChoiceModelSwitchesRecord& c = form;
    // The worst is modelled first only when second_order alone is set; when both words are set,
    // the best goes first.
    const bool worst_first = c.second_order != 0 && c.first_order == 0;
    const bool sequential = c.first_order != 0 || c.second_order != 0;
    std::vector<int> set;
    for (int q = 0; q < count; ++q) set.push_back(q);
    for (int s = 0; s < 2; ++s) {
      // The sign also selects the answer: +1 looks for the mark 1, -1 for a mark of 2 or more with
      // the attributes negated.
      const double sign = (s == 0) != worst_first ? 1.0 : -1.0;
      int chosen = -1;
      for (int q : set)
        if (sign > 0 ? mark[q] == 1 : mark[q] >= 2) chosen = q;
      ll += stage.Run(X, set, chosen, sign, g.data(), H);
      // In sequence the first stage's choice leaves the set, so the second stage runs over one
      // alternative fewer; otherwise both use the full set.
      if (sequential) set.erase(std::remove(set.begin(), set.end(), chosen), set.end());
    }
  } else {
    // The ranks in order; the alternatives tied at the largest rank R take R, R+1, ... in
    // their order, and are never ranked among themselves.
    int R = 0;
    for (int q = 0; q < count; ++q) R = std::max(R, mark[q]);
    std::vector<int> by_rank(static_cast<std::size_t>(count) + 1, -1);
    int next = R;
    for (int q = 0; q < count; ++q) {
      const int r = mark[q] < R ? mark[q] : next++;
      if (r >= 1 && r <= count) by_rank[static_cast<std::size_t>(r)] = q;
    }
    std::vector<int> set;
    // With marks 1, 2, 3, 3, R is 3 and the tied pair fills places 3 and 4. Stage 1 then chooses
    // among four alternatives and stage 2 among three, and no stage separates the pair.
    for (int r = 1; r < R; ++r) {
      if (by_rank[static_cast<std::size_t>(r)] < 0) continue;  // a rank nobody holds
      set.clear();
      for (int q = r; q <= count; ++q)
        if (by_rank[static_cast<std::size_t>(q)] >= 0)
          set.push_back(by_rank[static_cast<std::size_t>(q)]);
      ll += stage.Run(X, set, by_rank[static_cast<std::size_t>(r)], 1.0, g.data(), H);
    }
  }
  for (int k = 0; k < k1; ++k) {
    // grad counts from 1, while g and score count from 0.
    grad[k + 1] += g[static_cast<std::size_t>(k)];
    if (score != nullptr) score[k] += g[static_cast<std::size_t>(k)];
  }
  return ll;
}

}  // namespace tbk
