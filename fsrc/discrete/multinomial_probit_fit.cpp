// The fit of the multinomial probit, its covariance, report and stored results (see
// multinomial_probit.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_data.h"
#include "fsrc/discrete/choice_fit_steps.h"
#include "fsrc/discrete/choice_forms.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/cluster_scores.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits a multinomial probit by simulated maximum likelihood and turns the result into printed and
// stored output. FitMultinomialProbit drives the work: start values, one evaluation at the start,
// the search, then an evaluation at the estimates whose curvature is inverted to the covariance.
// That covariance is expanded from the n free parameters to all K before the helpers correct it
// for clusters and the tables are built. The model setup and the sample are reached through
// ProbitSetup() and ProbitSample(), so both have to be filled beforehand. A failure at any stage
// sets the error and returns before results are published.
constexpr int kRowWidth = 39;

// Index, counted from 1, of element (r, c) in a symmetric matrix kept as its lower triangle by
// rows: (3, 2) gives 3*2/2 + 2 = 5. It needs r >= c. Packed(n, n) is also the number of elements
// held.
std::size_t Packed(int r, int c) {
  return static_cast<std::size_t>(r) * static_cast<std::size_t>(r - 1) / 2 +
         static_cast<std::size_t>(c);
}

// The coefficient table's groups of the probit.
std::vector<ParameterBlock> ProbitBlocks() {
  const MultinomialProbitSetupRecord& m = ProbitSetup();
  // The *_first fields are offsets, so a group's first parameter is one past them. Parameter
  // numbers serve as row numbers because the probit table lists all K parameters in layout order.
  std::vector<ParameterBlock> blocks = {
      {1, 1, "Attributes in the Utility Functions (beta)"},
      {m.sd_first + 1, 2, "Std. Devs. of the Normal Distribution."},
      {m.cor_first + 1, 3, "Correlations in the Normal Distribution"}};
  if (m.random_effects != 0) {
    blocks.push_back({m.re_sd_first + 1, 4, "Std.Devs. for random effects"});
    blocks.push_back({m.re_cor_first + 1, 5, "Correlations of random effects"});
  }
  if (m.ar1 != 0) blocks.push_back({m.ar_first + 1, 6, "Autocorrelation coefficient(s)"});
  if (m.q > 0) blocks.push_back({m.het_first + 1, 4, "Heterogeneity terms in OMEGA"});
  // A group without rows (two alternatives have one correlation, held) keeps its heading.
  return blocks;
}

// The fit statistics and the notes in the results box, above the header's closing rule.
void PrintProbitFitTable(const ChoiceFitRecord& fit, double logL, double logl_start, int nfree) {
  const MnlFitSummaryRecord& s = fit.sample;
  const MultinomialProbitSetupRecord& m = ProbitSetup();
  // The last buffered line has to be the heading's closing rule, so this runs right after
  // PrintChoiceFitHeading. The rule is taken off here and put back after the last row.
  const std::string rule = OutputPageBuffer.line[At(OutputPageBuffer.count)];
  --OutputPageBuffer.count;
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  AddChoiceFitRows(fit, logL, logl_start, nfree);
  row("Response data are given as ind. choices");
  row(recio::FormatLine("('Replications for simulated probs. =',I4)", {m.replications}));
  // The points are Halton points up to 25 differences, pseudo random numbers above.
  int largest = 0;
  // A unit with 20 entries in alt and 5 in chosen counts 20 - 5 = 15 differences. The largest unit
  // decides the note for the whole sample.
  for (const ChoiceProbitUnit& u : ProbitSample().units)
    largest = std::max(largest, static_cast<int>(u.alt.size() - u.chosen.size()));
  row(largest <= 25 ? "Used Halton sequences in simulations."
                    : "Pseudo random draws (Mersenne twister).");
  // The sign of m.panel picks the wording: positive is a fixed group size, negative a size that
  // varies and is read from the variable named in group_size_name, and zero is no panel.
  if (m.panel != 0) {
    row(recio::FormatLine("(A3,' model with panel has',I8,' groups')",
                          {std::string("MNP"), static_cast<int>(ProbitSample().units.size())}));
    if (m.panel > 0) {
      row(recio::FormatLine("('Fixed number of obsrvs./group= ',I8)", {m.panel}));
    } else {
      row(recio::FormatLine("('Variable number of obs./group =',A8)",
                            {std::string(m.group_size_name.padded())}));
    }
  }
  row(recio::FormatLine("('Number of obs.=',I6,', skipped',I5,' obs')",
                        {s.used + s.skipped, s.skipped}));
  // The covariance is the outer products' inverse already: ;Robust has no Hessian to sandwich
  // it with.
  if (ChoiceRobustRequested(fit.layout.form)) row("BHHH covariance: ;Robust adds no sandwich.");
  // With the page buffer full the rule is left out, because writing it would run past the last
  // line.
  if (OutputPageBuffer.count < kPageBufferLines - 1)
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = rule;
}

// ;Cluster=: Vfull (packed, full parameters) := V S V with S the cluster sums of the
// individuals' scores at the full estimates bf (none for the parameters free_map holds). false
// (V unchanged) without clusters.
bool ProbitClusterCorrection(const ChoiceModelParameterLayoutRecord& L,
                             const ParameterFreeMapRecord& free_map, const std::vector<double>& bf,
                             std::vector<double>& Vfull, int K) {
  if (!ChoiceClustersRequested()) return false;
  const std::vector<ChoiceProbitUnit>& units = ProbitSample().units;
  // The correction at the end receives no scores as an argument. It relies on the sums built by
  // start, one accumulation per usable unit and finish, in that order.
  StartGroupScoreProducts(K, static_cast<int>(units.size()));
  std::vector<double> d, score(static_cast<std::size_t>(K), 0.0);
  for (const ChoiceProbitUnit& u : units) {
    int status = 0;
    const double P = ComputeMultinomialProbitProbability(L, ProbitSetup(), u, bf.data(), true, &d,
                                                         status, &free_map);
    // A unit that could not be evaluated, or whose probability is at most 1e-30, adds no score.
    // This also keeps the division by P below finite.
    if (status != 0 || P <= 1e-30) continue;
    // The score is the derivative of ln P, which is dP / P: a derivative of 0.02 at P = 0.4 gives
    // 0.05. d counts from 1 and score from 0, hence the shifted index.
    for (int k = 1; k <= K; ++k)
      score[static_cast<std::size_t>(k - 1)] = d[static_cast<std::size_t>(k)] / P;
    // The score goes in unweighted, with the unit's weight beside it; multiplying the weight in
    // above as well would count it twice.
    AccumulateGroupScoreProducts(u.first_kept, score.data(), u.weight);
  }
  FinishGroupScoreProducts();
  return ApplyPackedChoiceClusterCorrection(Vfull, K);
}

}  // namespace

// Works on the n free parameters up to ExpandChoiceFit and on the full K after it. On success
// error is 0 and fit.full receives the log likelihood and the full estimates; an early return
// writes neither of them.
void FitMultinomialProbit(ChoiceFitRecord& fit, const std::vector<double>& start, int& error) {
  const ChoiceModelParameterLayoutRecord& L = fit.layout;
  const MnlFitSummaryRecord& s = fit.sample;
  const MultinomialProbitSetupRecord& m = ProbitSetup();
  const int K = L.k;
  const int n = fit.free_map.nf;
  error = 0;
  const std::size_t square = static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2);
  std::vector<double> b(square + static_cast<std::size_t>(K) + 2, 0.0), g(b.size() + 3, 0.0);
  FreeChoiceStartValues(fit.layout, fit.free_map, start, b);
  const ProbitCriterionData data{ProbitSample(), fit.free_map, fit.layout, fit.tables};
  FreeParameterSearch search = ChoiceFreeSearch(kMultinomialProbitCriterionCode, data, n);
  if (!SetUpFreeParameters(search, b.data())) return MarkChoiceFitFailed(error);
  const int nfree = search.nfree;
  double logl_start = 0.0;
  {
    // This evaluation asks for no curvature, so hs needs room only for a vector. It must run
    // before the search, which replaces the start values in b.
    std::vector<double> gs(static_cast<std::size_t>(n) + 3, 0.0),
        hs(static_cast<std::size_t>(n) + 3, 0.0);
    CriterionOutput out{.g = Vec1<double>(gs.data(), n), .H = Vec1<double>(hs.data(), n)};
    EvaluateModelCriterion(kMultinomialProbitCriterionCode, {}, Vec1<const double>(b.data(), n),
                           out, search.data);
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      return MarkChoiceFitFailed(error);
    }
    // The criterion is minus the log likelihood, as the search minimises: F = 812.5 means a log
    // likelihood of -812.5.
    logl_start = -out.F;
  }
  double F = 0.0;
  // The method is changed for this fit only; the guard puts the user's setting back on every way
  // out of the function.
  const RestoreOnExit method(OptimizerSettings.method, ChosenOptimizerMethod(kMethodBfgs));
  if (!RunChoiceSearch(search, b, F)) return MarkChoiceFitFailed(error);
  // The covariance: the inverse of the outer products of the individuals' scores.
  std::vector<double> H(square + 1, 0.0);
  {
    CriterionOutput out{.g = Vec1<double>(g.data(), n),
                        .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
    EvaluateModelCriterion(kMultinomialProbitCriterionCode, {.curvature = true},
                           Vec1<const double>(b.data(), n), out, search.data);
    F = out.F;
    if (out.err != 0) {
      SetExitCode(ExitCode::kCriterionNotComputable);
      SetChoiceModelMessage("Unable to compute function or gradient at estimates.");
      // The same error number marks a failed evaluation here and a singular matrix below. The exit
      // code and the message tell them apart.
      error = 27;
      return;
    }
  }
  std::vector<double> gkeep(g.begin(), g.begin() + n + 2);
  int failed = 0;
  // The inversion works in place: H holds the curvature before the call and the covariance after
  // it.
  InvertOverFreeParameters(search, H.data(), 0, 0, failed);
  if (failed != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    SetChoiceModelMessage("Models - estimated variance matrix of estimates is singular ");
    error = 27;
    return;
  }
  // Copies the packed triangle with its unused slot 0: for n = 3, Packed(3, 3) = 6, so 7 values
  // are taken.
  std::vector<double> Vp(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(Packed(n, n)) + 1);
  StoreLmStatistic(gkeep.data(), Unpacked(Vp, n).data(), n);
  std::vector<double> bf, Vfull;
  ExpandChoiceFit(fit.free_map, b, Vp, n, K, bf, Vfull);
  const double logL = -F;
  // Comes after the expansion because the cluster scores run over all K parameters, and before the
  // tables so that they show the corrected covariance.
  const bool cluster_corrected = ProbitClusterCorrection(L, fit.free_map, bf, Vfull, K);

  // The rows: every parameter, labelled.
  LabelChoiceFitRows(L, fit.full, true);
  ChoiceFormWords words;
  words.one_branch = 1;
  PrintChoiceFitHeading(L.form, s, words, nfree, s.logl_none, logL);
  PrintProbitFitTable(fit, logL, logl_start, nfree);
  SetExitCode(ExitCode::kFinished);

  // The two empty arguments are where the nested logit fit passes a shorter vector and covariance
  // to store; here the table's K rows are also the stored ones.
  EstimationResult r =
      ChoiceFitResult(L.form, std::vector<double>(bf.begin(), bf.begin() + K + 1),
                      Unpacked(Vfull, K), K, ProbitBlocks(), {}, {}, K, logL, s.logl_none, s.used);
  PublishEstimates(r, [&] {
    if (cluster_corrected) ReportChoiceClusterCorrection(fit.tables.nalt, s.used);
  });
  // OMEGA(i, j) = s_i s_j r_ij, the covariance of the alternatives' random terms.
  const int J = m.nalt;
  std::vector<double> omega(static_cast<std::size_t>(J) * J, 0.0);
  for (int i = 1; i <= J; ++i)
    for (int j = 1; j <= J; ++j) {
      // The correlations are packed without a diagonal: pairs (2,1), (3,1), (3,2) take places 1,
      // 2, 3. Using the larger index first gives (i, j) and (j, i) the same value.
      const double rho =
          i == j ? 1.0
                 : bf[static_cast<std::size_t>(m.cor_first +
                                               (std::max(i, j) - 1) * (std::max(i, j) - 2) / 2 +
                                               std::min(i, j))];
      // Standard deviations 2 and 0.5 with correlation 0.4 give 2 * 0.5 * 0.4 = 0.4, and the
      // diagonal holds the variances, here 4 and 0.25.
      omega[static_cast<std::size_t>((i - 1) * J + j - 1)] =
          bf[static_cast<std::size_t>(m.sd_first + i)] *
          bf[static_cast<std::size_t>(m.sd_first + j)] * rho;
    }
  int err = 0;
  StoreNamedMatrix(omega, EngineName("OMEGA"), J, J, err);
  NestedFitSummaryRecord& ns = fit.full;
  ns.logl = logL;
  ns.estimates = bf;
}

}  // namespace tbk
