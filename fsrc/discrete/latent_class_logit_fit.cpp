// The fit of the latent class logit, its covariance, report and stored results (see
// latent_class_logit.h).
#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_effects.h"
#include "fsrc/discrete/choice_fit_steps.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/wtp_ratios.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "platform/recio/format.h"

namespace tbk {

// Fits the latent class choice model and delivers its results. The search runs over the free
// parameters only; its solution is expanded to the full vector and covariance, from which the
// persons' class posteriors and the table's transformed rows follow. Printing works on the
// transformed rows, while the stored coefficients, individual values and ratios start from the
// untransformed estimates. The class set-up record must be filled before any of this runs, and the
// data pass must have noted each kept situation's rows before values are written back to the data.
void LatentClassSituationRows(int s, std::vector<int>& rows);

namespace {

// Position in a lower triangle stored by rows with 1-based indices; it needs r >= c, so callers
// order the pair first. Element (3, 2) lies at 3 * 2 / 2 + 2 = 5.
std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

// The criterion at the free parameters base[1..n]: F, grad[1..n] and the packed outer
// products (H: room for (n + 2)^2 values). Returns the criterion's error.
int EvaluateAt(const FreeParameterSearch& search, int n, const double* base, bool curvature,
               double& F, double* grad, double* H) {
  // Only the criterion code is bound here. The caller that wants F alone passes curvature false
  // and null for both grad and H.
  return EvaluateChoiceCriterionAt(kLatentClassLogitCriterionCode, search, n, base, curvature, F,
                                   grad, H);
}

// The covariance of the free parameters at b (packed, Vp[1] first): the inverse of the Hessian
// of the log likelihood (central differences of its exact gradient), the outer products of the
// scores when that cannot be inverted; with ;Robust the sandwich V G V, G the outer products of
// the persons' scores. false with error set.
bool LatentClassCovariance(const ChoiceModelSwitchesRecord& form, const FreeParameterSearch& search,
                           int n, const std::vector<double>& b, double& F, std::vector<double>& Vp,
                           bool& bhhh, bool& robust, int& error) {
  bhhh = false;
  std::vector<double> g, outer;
  // Adapts the criterion to the shared covariance routine, which calls it at points of its own
  // choosing around b.
  const ChoiceGradientEvaluator evaluate = [&](const double* base, bool curvature, double& Fx,
                                               double* grad, double* H) {
    return EvaluateAt(search, n, base, curvature, Fx, grad, H);
  };
  // On failure error is already set, so the caller returns at once without marking the failure
  // again.
  if (!ChoiceCovarianceAt(search, n, b, evaluate, F, g, outer, Vp, bhhh, error)) return false;
  // No sandwich follows the outer-product fallback: with V = inverse(G), V G V is V again, so the
  // correction would change nothing and the note in the results box would mislead.
  robust = !bhhh && ChoiceRobustRequested(form);
  if (robust) ApplyChoiceRobustSandwich(Vp, outer, n);
  // Takes the covariance after any sandwich step, so the statistic rests on the same matrix that
  // is reported.
  StoreChoiceLmStatistic(g, Vp, n);
  return true;
}

// ;Cluster=: the persons' scores at the full estimates bf.
bool LatentClassClusterCorrection(const ChoiceModelParameterLayoutRecord& L,
                                  const MixedLogitModelRecord& model, const std::vector<double>& bf,
                                  std::vector<double>& Vfull, int K) {
  // Works in the full parameter space: each person's score has K entries, matching Vfull, and not
  // the n entries of the free vector. It therefore has to run after the estimates are expanded.
  return ChoiceUnitClusterCorrection(
      model.sample,
      [&](int i, double* score) {
        LatentClassUnitResult r;
        EvaluateLatentClassUnit(L, model, model.sample.units[static_cast<std::size_t>(i)],
                                bf.data(), true, r);
        // The gradient is 1-based; its unused entry 0 is skipped so that score receives exactly
        // the K derivatives.
        std::copy(r.g.begin() + 1, r.g.end(), score);
      },
      Vfull, K);
}

// The persons at the estimates: posteriors, priors summed, the entropy sum and the most
// likely class of each.
struct ClassSummary {
  std::vector<double> posterior;  // units x C, by rows
  std::vector<double> best;       // units: the most likely class (1-based, the first of ties)
  // Sums over persons, not averages: readers divide by the number of units.
  std::vector<double> prior_sum;  // C
  // Minus the sum of w ln w over persons and classes. It runs from 0, when every person's class is
  // certain, to units * ln C, when all posteriors are equal.
  double entropy = 0.0;
};

// Evaluates the persons in parallel, then adds up in one serial loop. Keeping the sums out of the
// workers makes the floating-point order, and so the last digits, independent of how the persons
// were shared out.
ClassSummary SummariseClasses(const ChoiceModelParameterLayoutRecord& L,
                              const MixedLogitModelRecord& model, const std::vector<double>& bf) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const MixedLogitSampleRecord& sample = model.sample;
  const int units = static_cast<int>(sample.units.size()), C = s.C;
  ClassSummary out;
  out.posterior.assign(static_cast<std::size_t>(units) * C, 0.0);
  out.best.assign(static_cast<std::size_t>(units), 0.0);
  out.prior_sum.assign(static_cast<std::size_t>(C), 0.0);
  std::vector<double> priors(out.posterior.size(), 0.0);
  // Hands out person numbers: each fetch_add gives an index to one worker only, so no person is
  // done twice and the rows written below never overlap.
  std::atomic<int> next{0};
  CriterionWorkerPool(CriterionLaneCount()).Run([&](int) {
    // One result record per worker, reused from person to person; sharing it between workers would
    // be a data race.
    LatentClassUnitResult r;
    for (int i = next.fetch_add(1); i < units; i = next.fetch_add(1)) {
      EvaluateLatentClassUnit(L, model, sample.units[static_cast<std::size_t>(i)], bf.data(), false,
                              r);
      std::copy(r.w.begin(), r.w.end(), out.posterior.begin() + static_cast<std::ptrdiff_t>(i) * C);
      std::copy(r.pi.begin(), r.pi.end(), priors.begin() + static_cast<std::ptrdiff_t>(i) * C);
    }
  });
  for (int i = 0; i < units; ++i) {
    int best = 0;
    for (int c = 0; c < C; ++c) {
      const double w = out.posterior[static_cast<std::size_t>(i) * C + c];
      out.prior_sum[static_cast<std::size_t>(c)] += priors[static_cast<std::size_t>(i) * C + c];
      // A posterior can underflow to 0. The test leaves its term out, which is the limit of w ln
      // w, where the logarithm would give an infinity times 0.
      if (w > 0.0) out.entropy -= w * std::log(w);
      // The strict comparison keeps the first of equal classes: posteriors 0.4, 0.4, 0.2 leave
      // best at 0, stored as class 1.
      if (w > out.posterior[static_cast<std::size_t>(i) * C + best]) best = c;
    }
    out.best[static_cast<std::size_t>(i)] = best + 1;
  }
  return out;
}

// The table's rows in the parameter order: the class blocks as estimated, the class model's
// rows as class probabilities (constants only: p_c = exp(th_c) / sum exp(th)) or as
// estimated, the scales as exp(s). tb[1..K] and tV (K x K by rows) through the Jacobian.
void TableRows(const ChoiceModelParameterLayoutRecord& L, const std::vector<double>& bf,
               const std::vector<double>& Vfull, std::vector<double>& tb, std::vector<double>& tV) {
  // Builds the Jacobian G of the printed rows with respect to the estimates, starting from the
  // identity, and replaces only the rows that are transformed. The table's covariance is then G V
  // G' (the delta method). Rows of G are 0-based, while bf and tb are 1-based, hence the + 1 in
  // their subscripts.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int K = L.k, C = s.C;
  std::vector<double> G(static_cast<std::size_t>(K) * K, 0.0);
  tb.assign(bf.begin(), bf.begin() + K + 1);
  for (int k = 0; k < K; ++k) G[static_cast<std::size_t>(k) * K + k] = 1.0;
  // With ONE as the only variable every person has the same class probabilities, so they can be
  // shown in place of the constants. With more variables they differ by person and the
  // coefficients stay.
  if (s.nz == 1) {
    std::vector<double> p(static_cast<std::size_t>(C));
    // The largest constant is subtracted before exponentiating: the largest term becomes 1,
    // nothing overflows, and the ratios are unchanged.
    double top = -1e300, sum = 0.0;
    for (int c = 0; c < C; ++c)
      top = std::max(top, bf[static_cast<std::size_t>(s.membership_first + c + 1)]);
    for (int c = 0; c < C; ++c)
      sum += (p[static_cast<std::size_t>(c)] =
                  std::exp(bf[static_cast<std::size_t>(s.membership_first + c + 1)] - top));
    for (double& v : p) v /= sum;
    for (int c = 0; c < C; ++c) {
      const int row = s.membership_first + c;
      tb[static_cast<std::size_t>(row + 1)] = p[static_cast<std::size_t>(c)];
      // The derivative of p_c by th_d is p_c (1[c = d] - p_d). With constants ln 2 and 0, p is 2/3
      // and 1/3, the diagonal entries are 2/9 and the others -2/9. The last class's row is nonzero
      // on the other constants, so its probability gets a variance although its own constant is
      // held.
      for (int d = 0; d < C; ++d)
        G[static_cast<std::size_t>(row) * K + static_cast<std::size_t>(s.membership_first + d)] =
            (c == d ? p[static_cast<std::size_t>(c)] : 0.0) -
            p[static_cast<std::size_t>(c)] * p[static_cast<std::size_t>(d)];
    }
  }
  if (s.scaled != 0)
    for (int c = 0; c < C; ++c) {
      const int row = s.scale_first + c;
      const double e = std::exp(bf[static_cast<std::size_t>(row + 1)]);
      tb[static_cast<std::size_t>(row + 1)] = e;
      // The exponential is its own derivative, so the slope equals the printed value.
      G[static_cast<std::size_t>(row) * K + row] = e;
    }
  // Only the lower triangle is stored; ordering the indices lets the products read the matrix as
  // if it were full.
  auto V = [&](int i, int j) { return Vfull[Packed(std::max(i, j), std::min(i, j))]; };
  // First G V, then that times G'. Most rows of G have a single nonzero entry, so testing for zero
  // skips nearly all of the inner work.
  std::vector<double> GV(static_cast<std::size_t>(K) * K, 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int q = 0; q < K; ++q)
        if (G[static_cast<std::size_t>(i) * K + q] != 0.0)
          v += G[static_cast<std::size_t>(i) * K + q] * V(q + 1, j + 1);
      GV[static_cast<std::size_t>(i) * K + j] = v;
    }
  tV.assign(static_cast<std::size_t>(K) * K + 1, 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j) {
      double v = 0.0;
      for (int q = 0; q < K; ++q)
        if (G[static_cast<std::size_t>(j) * K + q] != 0.0)
          v += GV[static_cast<std::size_t>(i) * K + q] * G[static_cast<std::size_t>(j) * K + q];
      // tV is by rows with its first element at index 1, so the 0-based (i, j) lies at i K + j +
      // 1.
      tV[static_cast<std::size_t>(i) * K + j + 1] = v;
    }
}

// The labels the table prints: the class-model rows as "PrbCls c" (constants only) or
// "_name|c", the scales as their labels.
void SetTableLabels(const ChoiceModelParameterLayoutRecord& L) {
  // Fills the shared name table for all K rows from the layout, then overwrites the class-model
  // rows. It must run before the estimates are published.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  for (int k = 1; k <= L.k; ++k) VariableNameTable[At(k)] = L.label[At(k)];
  for (int c = 1; c <= s.C; ++c)
    for (int j = 1; j <= s.nz; ++j) {
      const int row = s.membership_first + (c - 1) * s.nz + j;
      if (s.nz == 1) {
        VariableNameTable[At(row)] = EngineName(recio::FormatLine("('PrbCls',I2)", {c}));
        continue;
      }
      const EngineName& v = s.z_name[static_cast<std::size_t>(j - 1)];
      std::string name = v.upper() == EngineName("ONE") ? "Const" : v.str().substr(0, 5);
      // Underscore, five letters, bar and one digit make at most 8 characters, which is why only
      // the last digit of the class is kept: INCOME in class 12 becomes "_INCOM|2".
      VariableNameTable[At(row)] = EngineName("_" + name + "|" + std::to_string(c % 10));
    }
}

// The coefficient table's groups: a heading per class (as many as the printer holds; heading
// 9 would mark the rows as period codes), the class probabilities, the scales.
std::vector<ParameterBlock> LatentClassBlocks() {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  // Fourteen usable heading numbers, with 9 passed over: class 9 is given number 10.
  static constexpr int kGroups[] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15};
  const int reserved = 1 + (s.scaled != 0 ? 1 : 0);
  // Room is kept for the headings after the classes, so 13 classes can be headed, or 12 in the
  // scaled form; later classes run on under the last class heading. With 20 scaled classes the
  // last two headings use entries 12 and 13, the end of the list.
  const int headed = std::min(s.C, 14 - reserved);
  std::vector<ParameterBlock> blocks;
  // Both words fill the seven characters of the A7 field, so the headings line up.
  const std::string kind = s.regret != 0 ? "regret " : "utility";
  for (int c = 1; c <= headed; ++c)
    blocks.push_back(
        {(c - 1) * s.K0 + 1, kGroups[c - 1],
         recio::FormatLine("('Random ',A7,' parameters in latent class -->>',I3)", {kind, c})});
  blocks.push_back(
      {s.membership_first + 1, kGroups[headed], "Estimated latent class probabilities"});
  if (s.scaled != 0)
    blocks.push_back(
        {s.scale_first + 1, kGroups[headed + 1], "Scale Factors for Class Taste Parameters"});
  return blocks;
}

// The notes of the results box after the fit rows.
void PrintLatentClassNotes(const MnlFitSummaryRecord& f, const MixedLogitSampleRecord& sample,
                           const ClassSummary& sum, int units, bool bhhh, bool robust) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  // The last line in the page buffer is taken to be the box's closing rule. It is lifted off so
  // that the notes land inside the box and is put back after them, so the fit rows must already
  // have been added.
  const std::string rule = OutputPageBuffer.line[At(OutputPageBuffer.count)];
  --OutputPageBuffer.count;
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row(std::string("Response data are given as ") + (sample.response_form == 0   ? "ind. choices"
                                                    : sample.response_form == 1 ? "frequencies."
                                                                                : "proportions."));
  row(recio::FormatLine("('Number of latent classes = ',I12)", {s.C}));
  // Six classes are the most that go on the line: 3 blanks and 6 fields of 6 characters, 39 in
  // all.
  if (s.C < 7) {
    row("Average Class Probabilities");
    std::string line = "   ";
    for (int c = 0; c < s.C; ++c)
      line += recio::FormatLine("(F6.3)", {sum.prior_sum[static_cast<std::size_t>(c)] / units});
    row(line);
  }
  // Dividing by units * ln C puts the measure between 0 and 1. The threshold also covers a single
  // class, whose entropy is 0 and whose ln C would make the divisor 0.
  if (sum.entropy > 1e-6)
    row(recio::FormatLine("('Normalized Entropy',10X,F11.6)",
                          {sum.entropy / (units * std::log(static_cast<double>(s.C)))}));
  if (s.panel != 0) {
    row(recio::FormatLine("(A3,' model with panel has',I8,' groups')",
                          {std::string("LCM"), units}));
    // A positive value is the common group size; any other nonzero value means that the sizes come
    // from a variable, whose name is shown.
    if (s.panel > 0) {
      row(recio::FormatLine("('Fixed number of obsrvs./group= ',I8)", {s.panel}));
    } else {
      row(recio::FormatLine("('Variable number of obs./group =',A8)",
                            {std::string(s.group_size_name.padded())}));
    }
    if (s.regret != 0) row("Behavioral Model: Minimum Random Regret");
  }
  if (bhhh) row("BHHH estimator used for asymp. variance");
  if (robust) row("Robust Covariance Matrix,  VC = <H>G<H>.");
  row(recio::FormatLine("('Number of obs.=',I6,', skipped',I5,' obs')",
                        {f.used + f.skipped, f.skipped}));
  if (OutputPageBuffer.count < kPageBufferLines - 1)
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = rule;
}

// ;CLASSP variables: the posteriors in every row of the person's situations; with C + 1 names
// the last, and with one name that one, the most likely class.
void StoreClassVariables(const MixedLogitSampleRecord& sample, const ClassSummary& sum) {
  // The number of names picks the content. For C = 3, one name gets the most likely class, three
  // get the posteriors, and four get the posteriors and then the class. Any count other than one
  // must be at least C, since the loop below reads C names.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const std::vector<int>& vars = s.classp_variable;
  if (vars.empty()) return;
  const int C = s.C;
  const int count = static_cast<int>(vars.size());
  std::vector<int> rows;
  for (std::size_t i = 0; i < sample.units.size(); ++i) {
    const MixedLogitUnit& u = sample.units[i];
    for (int t = 0; t < u.Periods(); ++t) {
      // Turns the person's t-th kept situation into its data rows, one write for each row, so a
      // person's values repeat over all periods and alternatives.
      LatentClassSituationRows(u.first_kept + t, rows);
      for (int row : rows) {
        if (count == 1) {
          StoreDataCell(row, vars[0], sum.best[i]);
          continue;
        }
        for (int c = 0; c < C; ++c)
          StoreDataCell(row, vars[static_cast<std::size_t>(c)],
                        sum.posterior[i * static_cast<std::size_t>(C) + c]);
        if (count == C + 1) StoreDataCell(row, vars[static_cast<std::size_t>(C)], sum.best[i]);
      }
    }
  }
}

// Class c's (0-based) coefficient k (1..K0) as it enters the utilities: times the class's scale
// in the scaled form.
double ClassCoefficient(const std::vector<double>& bf, int c, int k) {
  // The class is 0-based and the coefficient 1-based, which makes c K0 + k the right place in the
  // 1-based bf. A coefficient of -2 with log scale 0.025 enters as -2 * 1.0253 = -2.0506.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const double lam =
      s.scaled != 0 ? std::exp(bf[static_cast<std::size_t>(s.scale_first + c + 1)]) : 1.0;
  return lam * bf[static_cast<std::size_t>(c * s.K0 + k)];
}

// ;PAR=namelist: the posterior-weighted coefficients sum_c w_c b_c (LCRP: the class means) in
// every row of the person's situations.
void StoreParameterVariables(const MixedLogitSampleRecord& sample, const ClassSummary& sum,
                             const std::vector<double>& bf) {
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int C = s.C;
  std::vector<int> rows;
  for (std::size_t i = 0; i < sample.units.size() && !s.par_variable.empty(); ++i) {
    const MixedLogitUnit& u = sample.units[i];
    for (std::size_t j = 0; j < s.par_variable.size(); ++j) {
      const int k = s.par_coefficient[j];
      // The mean is formed once per person and coefficient, before the loop over periods, because
      // it does not vary within the person.
      double bhat = 0.0;
      for (int c = 0; c < C; ++c)
        bhat += sum.posterior[i * static_cast<std::size_t>(C) + c] * ClassCoefficient(bf, c, k);
      for (int t = 0; t < u.Periods(); ++t) {
        LatentClassSituationRows(u.first_kept + t, rows);
        for (int row : rows) StoreDataCell(row, s.par_variable[j], bhat);
      }
    }
  }
}

// ;WTP: per person and request (by rows), |W| with W = -(bhat_num / bhat_den) sum_c w_c f_c, bhat
// the posterior-weighted coefficients and f_c the class's regret factor at the chosen (or the
// named) alternative averaged over the periods (1 for a logit class); and the posterior
// standard deviation of the class ratios -f_c b_c,num / b_c,den.
void LatentClassWtp(const MixedLogitSampleRecord& sample, const std::vector<WtpRequest>& requests,
                    const ClassSummary& sum, const std::vector<double>& bf,
                    std::vector<double>& wtp, std::vector<double>& sd) {
  // Both results are filled with zeros first, so a request that cannot be evaluated leaves 0 for
  // every person.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const std::size_t nW = requests.size();
  const int C = s.C, K0 = s.K0;
  wtp.assign(sample.units.size() * nW, 0.0);
  sd.assign(wtp.size(), 0.0);
  // The regret form's coefficients are the first ones.
  std::vector<char> regret;
  if (s.regret != 0) {
    // One flag per coefficient, 1-based, set for those that work through regret. In the logit form
    // the vector stays empty.
    regret.assign(static_cast<std::size_t>(K0) + 1, 0);
    for (int k = 1; k <= s.regret_count; ++k) regret[static_cast<std::size_t>(k)] = 1;
  }
  // The regret code reads these flags from shared state, so they are put in place for this
  // function only and the earlier ones return on any exit.
  const RestoreOnExit regret_betas(MixedRegretBeta, regret);
  // A request names class 1's coefficient or another class's: the same coefficient.
  auto own = [&](int k) { return k >= 1 && k <= C * K0 ? (k - 1) % K0 + 1 : 0; };
  std::vector<double> b(static_cast<std::size_t>(K0) + 1, 0.0);
  for (std::size_t i = 0; i < sample.units.size(); ++i)
    for (std::size_t q = 0; q < nW; ++q) {
      WtpRequest r = requests[q];
      // Reduces a position in any class block to its place within the block: with K0 = 4,
      // parameter 7 is the third coefficient of class 2 and becomes 3. Positions outside the class
      // blocks become 0, and the request is skipped.
      r.numerator = own(r.numerator);
      r.denominator = own(r.denominator);
      if (r.numerator == 0 || r.denominator == 0) continue;
      double bn = 0.0, bd = 0.0, factor = 0.0, m1 = 0.0, m2 = 0.0;
      for (int c = 0; c < C; ++c) {
        const double w =
            sum.posterior[i * static_cast<std::size_t>(C) + static_cast<std::size_t>(c)];
        // The whole class vector is built, not just the two coefficients of the ratio, because the
        // regret factor is computed from all of them.
        for (int k = 1; k <= K0; ++k) b[static_cast<std::size_t>(k)] = ClassCoefficient(bf, c, k);
        const double f =
            s.regret != 0 ? MixedRegretWtpFactor(sample.units[i], r, b.data(), K0) : 1.0;
        const double num = b[static_cast<std::size_t>(r.numerator)];
        const double den = b[static_cast<std::size_t>(r.denominator)];
        bn += w * num;
        bd += w * den;
        factor += w * f;
        // A class with a zero denominator contributes a ratio of 0 to both moments instead of an
        // infinity.
        const double ratio = den != 0.0 ? -f * num / den : 0.0;
        m1 += w * ratio;
        m2 += w * ratio * ratio;
      }
      // This is the ratio of the mean coefficients, not the mean of the class ratios. With weights
      // 0.5 and 0.5, numerators 1 and 3 and denominators -1, the value is |2 / -1| = 2; the class
      // ratios 1 and 3 have moments 2 and 5, so the deviation is 1.
      wtp[i * nW + q] = bd != 0.0 ? std::fabs(bn / bd * factor) : 0.0;
      // Rounding can bring the difference slightly below 0 when the ratios agree; the bound keeps
      // the root from giving a NaN.
      sd[i * nW + q] = std::sqrt(std::max(0.0, m2 - m1 * m1));
    }
}

void StoreLatentClassWtp(const MixedLogitSampleRecord& sample,
                         const std::vector<WtpRequest>& requests, const ClassSummary& sum,
                         const std::vector<double>& bf) {
  if (requests.empty()) return;
  std::vector<double> wtp, sd;
  LatentClassWtp(sample, requests, sum, bf, wtp, sd);
  const int units = static_cast<int>(sample.units.size());
  const int nW = static_cast<int>(requests.size());
  // The row count to store is decided by this call, and 0 or less stores neither matrix. The
  // values lie person by person, so a smaller count keeps the leading persons.
  const int kept = KeptIndividualRows("WTP_I", units, nW);
  if (kept <= 0) return;
  int err = 0;
  StoreNamedMatrix(wtp, EngineName("WTP_I"), kept, nW, err);
  StoreNamedMatrix(sd, EngineName("SDWTP_I"), kept, nW, err);
}

// N_CLASS, LC_KREG, ENTROPY, B_LC, AVGCLASP, CLASSP (constants only), CLASSP_I and CLASS_I.
void StoreClassResults(const std::vector<double>& bf, const std::vector<double>& tb,
                       const ClassSummary& sum, int units) {
  // Takes its values from two vectors: bf for the class coefficients, which go into B_LC without
  // the class scale, and tb for CLASSP, because only tb holds probabilities in place of constants.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int C = s.C, K0 = s.K0;
  int err = 0;
  SetScalarByName(EngineName("N_CLASS"), C, err);
  SetScalarByName(EngineName("LC_KREG"), K0, err);
  if (sum.entropy > 1e-6)
    SetScalarByName(EngineName("ENTROPY"), sum.entropy / (units * std::log(static_cast<double>(C))),
                    err);
  std::vector<double> blc(static_cast<std::size_t>(C) * K0), avg(static_cast<std::size_t>(C));
  for (int c = 0; c < C; ++c) {
    for (int k = 0; k < K0; ++k)
      blc[static_cast<std::size_t>(c) * K0 + k] = bf[static_cast<std::size_t>(c * K0 + k + 1)];
    avg[static_cast<std::size_t>(c)] = sum.prior_sum[static_cast<std::size_t>(c)] / units;
  }
  StoreNamedMatrix(blc, EngineName("B_LC"), C, K0, err);
  StoreNamedMatrix(avg, EngineName("AVGCLASP"), C, 1, err);
  if (s.nz == 1) {
    // The iterators span entries membership_first + 1 to membership_first + C of the 1-based tb,
    // one probability per class.
    std::vector<double> p(tb.begin() + s.membership_first + 1,
                          tb.begin() + s.membership_first + C + 1);
    StoreNamedMatrix(p, EngineName("CLASSP"), C, 1, err);
  }
  if (s.individual_results != 0) {
    StoreNamedMatrix(sum.posterior, EngineName("CLASSP_I"), units, C, err);
    StoreNamedMatrix(sum.best, EngineName("CLASS_I"), units, 1, err);
  }
}

}  // namespace

std::vector<double> LatentClassStartValues(const ChoiceModelParameterLayoutRecord& layout,
                                           const std::vector<double>& mnl) {
  // The vector is 1-based over all K parameters and not just the free ones. Whatever is not set
  // stays 0, so the class model starts with equal probabilities 1 / C.
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int K = layout.k;
  std::vector<double> start(static_cast<std::size_t>(K) + 2, 0.0);
  for (int c = 0; c < s.C; ++c)
    for (int k = 1; k <= s.K0; ++k)
      start[static_cast<std::size_t>(c * s.K0 + k)] =
          std::pow(0.98, c) *
          (static_cast<std::size_t>(k) < mnl.size() ? mnl[static_cast<std::size_t>(k)] : 0.0);
  // For three classes the log scales start at 0.025, 0.05 and 0: the loop stops before the last
  // class, whose scale is therefore exp(0) = 1.
  if (s.scaled != 0)
    for (int c = 1; c < s.C; ++c) start[static_cast<std::size_t>(s.scale_first + c)] = c * 0.025;
  return start;
}

// Runs in a fixed order: start values, search, covariance, expansion to the full vector, class
// summary, report, stored results. Each step uses what the one before it produced, and a failure
// in the search or the covariance returns before anything is reported or stored in fit.full.
void FitLatentClassLogit(ChoiceFitRecord& fit, const std::vector<double>& mnl, int& error) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const MnlFitSummaryRecord& f = fit.sample;
  const LatentClassLogitSetupRecord& s = LatentClassSetup();
  const int K = L.k;
  const int n = fit.free_map.nf;
  error = 0;
  if (L.start_given == 2)
    WriteOutputLine("Using user supplied start value instead of MNL results.");
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(square + static_cast<std::size_t>(K) + 2, 0.0);
  // Start values are made for the full vector and then reduced through the free map, so from here
  // until the expansion b holds the free parameters in b[1..n].
  FreeChoiceStartValues(fit.layout, fit.free_map, LatentClassStartValues(fit.layout, mnl), b);
  const MixedCriterionData data{fit.mixed, fit.free_map, fit.layout, fit.tables};
  FreeParameterSearch search = ChoiceFreeSearch(kLatentClassLogitCriterionCode, data, n);
  // A positive code is recorded as the exit code; 0 leaves that scalar as the failing step set it.
  auto failed = [&](double exitcode) {
    if (exitcode > 0.0) SetResultScalar(kScalarExitcode, exitcode);
    MarkChoiceFitFailed(error);
  };
  {
    // The constraint position is in force only inside this block, while the free parameters are
    // set up; the earlier word returns at the closing brace.
    const RestoreOnExit cml(ModelCommandSwitches.Word(kCmlPosition), s.cml_position);
    if (!SetUpFreeParameters(search, b.data())) return failed(0.0);
  }
  double F = 0.0;
  if (EvaluateAt(search, n, b.data(), false, F, nullptr, nullptr) != 0) return failed(4.0);
  // Kept now because the search overwrites F. The criterion is minus the log likelihood, hence the
  // sign.
  const double logl_start = -F;
  // Stays in force until the function returns, and the user's setting then comes back.
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  if (!RunChoiceSearch(search, b, F)) return failed(0.0);
  std::vector<double> Vp;
  bool bhhh = false, robust = false;
  if (!LatentClassCovariance(L.form, search, n, b, F, Vp, bhhh, robust, error)) return;
  std::vector<double> bf, Vfull;
  // From here on bf and Vfull cover all K parameters, the tied and fixed ones included; the class
  // summary, table and stored results index them by layout position.
  ExpandChoiceFit(fit.free_map, b, Vp, n, K, bf, Vfull);
  const double logL = -F;
  // Adjusts Vfull in place, so it has to come before the covariance is kept and before the table's
  // covariance is derived from it.
  const bool cluster_corrected = LatentClassClusterCorrection(L, fit.mixed, bf, Vfull, K);
  KeepChoiceFitCovariance(Vfull, K, true);
  const ClassSummary sum = SummariseClasses(L, fit.mixed, bf);
  const int units = static_cast<int>(fit.mixed.sample.units.size());
  std::vector<double> tb, tV;
  TableRows(L, bf, Vfull, tb, tV);
  LabelChoiceFitRows(L, fit.full, false);
  SetTableLabels(L);

  ChoiceFormWords words;
  words.one_branch = 1;
  // The endogenous form passes its pattern number negated, which sets it apart from a count of
  // draws: ;Pts=103 gives -3.
  words.draw_count = s.endogenous > 0 ? -s.endogenous : 0;
  PrintChoiceFitHeading(L.form, f, words, n, f.logl_none, logL);
  AddChoiceFitRows(fit, logL, logl_start, n);
  PrintLatentClassNotes(f, fit.mixed.sample, sum, units, bhhh, robust);
  SetExitCode(ExitCode::kFinished);

  // Carries two sets of values: tb and tV with the transformed rows for the table, and bf with
  // Vfull as estimated.
  EstimationResult r = ChoiceFitResult(L.form, tb, tV, K, LatentClassBlocks(),
                                       std::vector<double>(bf.begin(), bf.begin() + K + 1),
                                       Unpacked(Vfull, K), K, logL, f.logl_none, f.used);
  // The callback reports the cluster correction from within the publishing step, and only when one
  // was made.
  PublishEstimates(r, [&] {
    if (cluster_corrected) ReportChoiceClusterCorrection(fit.tables.nalt, f.used);
  });
  StoreClassResults(bf, tb, sum, units);
  StoreClassVariables(fit.mixed.sample, sum);
  StoreParameterVariables(fit.mixed.sample, sum, bf);
  StoreLatentClassWtp(fit.mixed.sample, fit.wtp, sum, bf);
  // Reached only after a complete fit. The estimates handed on are the untransformed ones, so
  // constants and log scales keep the form that the likelihood expects.
  NestedFitSummaryRecord& ns = fit.full;
  ns.logl = logL;
  ns.estimates = bf;
}

}  // namespace tbk
