// MIMIC in the random-parameters driver (see random_parameters_mimic.h).
#include "fsrc/mixed/random_parameters_mimic.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/limited/mimic_setup.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// exp() of a log-scale beyond this is taken as a scale out of range (err 141).
constexpr double kLogScaleLimit = 100.0;
constexpr int kMimicModelType = 34;
constexpr int kLatentClassRefused = 736;
constexpr int kPanelSetupFailed = 698;
// The labels of the indicators' parameters and of ln sigma borrow these name slots.
constexpr int kFirstLabelSlot = 901;
constexpr int kFirstPrintedNameSlot = 901;

// Where the parameters sit (1-based): indicator j = 1..J has alpha at 3j - 2, lambda at 3j - 1,
// c at 3j; gamma_k at 3J + k; ln sigma last.
struct MimicPlaces {
  // With J = 2 indicators and m = 3 causes, the indicators take places 1 to 6, the causes 7 to 9
  // and ln sigma place 10. LoadMimicSample and RunMimicForm count the same total, 3J + m + 1, on
  // their own, so a change of layout must reach them too.
  int J = 0, m = 0;
  int Alpha(int j) const { return 3 * j - 2; }
  int Loading(int j) const { return 3 * j - 1; }
  int Third(int j) const { return 3 * j; }
  int Cause(int k) const { return 3 * J + k; }
  int LogSigma() const { return 3 * J + m + 1; }
};

// The work of one lane.
struct MimicLane {
  // Buffers reused from one individual to the next: gr is the score of a single draw, G the
  // likelihood-weighted sum of those scores, score the same on the free parameters. cause_index
  // has one entry per period, constant one per period and indicator.
  Vec gr, G, score, cause_index, constant;
  IndividualDraws draws;
  RandomGeneratorStateRecord generator;
};

// ln L_i and its score in the full vector (W.G, 1..K); false when the simulated likelihood
// vanished.
bool MimicIndividual(const RandomParametersSample& S, const MimicPlaces& at, const double* theta,
                     int i, MimicLane& W, double& lnL) {
  const int J = at.J, m = at.m, K = S.layout.K, KX = S.layout.KX, R = S.plan.R;
  const int t0 = S.first[Z(i - 1)], T = S.Periods(i);
  const double sigma = std::exp(theta[at.LogSigma()]);
  // gamma' x of each period and the Poisson indicators' ln y! (draw-free parts).
  W.cause_index.assign(Z(T), 0.0);
  W.constant.assign(Z(T * J), 0.0);
  for (int t = 0; t < T; ++t) {
    // A row of x holds the m causes, then the J indicators, then ONE, the order LoadMimicSample
    // gives the regressors. Indicator j is therefore read at x[m + j - 1].
    const double* x = S.x.data() + Z(t0 + t) * Z(KX);
    double v = 0.0;
    for (int k = 1; k <= m; ++k) v += theta[at.Cause(k)] * x[k - 1];
    W.cause_index[Z(t)] = v;
    for (int j = 1; j <= J; ++j)
      if (S.mimic_kind[Z(j - 1)] == kMimicPoisson)
        W.constant[Z(t * J + j - 1)] = -std::lgamma(x[m + j - 1] + 1.0);
  }
  // Restarting from the sample's saved state before each individual keeps the draws independent of
  // which individuals this lane handled earlier. Working on a copy leaves S.generator unchanged
  // for the next evaluation.
  if (ReseedsPerIndividual(S.plan)) W.generator = S.generator;
  DrawIndividual(S.plan, i, W.generator, W.draws);
  std::fill(W.G.begin(), W.G.end(), 0.0);
  double Lbar = 0.0;
  for (int r = 1; r <= R; ++r) {
    // The draw carries no period index: the same u enters eta in each period of the individual.
    // The log-densities must therefore be summed over t before the draws are averaged.
    const double u = W.draws.W(r, 1, 1);
    std::fill(W.gr.begin(), W.gr.end(), 0.0);
    double Sr = 0.0;
    for (int t = 0; t < T; ++t) {
      const double* x = S.x.data() + Z(t0 + t) * Z(KX);
      const double eta = W.cause_index[Z(t)] + sigma * u;
      double deta = 0.0;
      for (int j = 1; j <= J; ++j) {
        const double lambda = theta[at.Loading(j)];
        const double a = theta[at.Alpha(j)] + lambda * eta;
        double dlda = 0.0, dc = 0.0;
        Sr += MimicIndicatorLogDensity(S.mimic_kind[Z(j - 1)], x[m + j - 1], a, theta[at.Third(j)],
                                       dlda, dc) +
              W.constant[Z(t * J + j - 1)];
        W.gr[Z(at.Alpha(j))] += dlda;
        W.gr[Z(at.Loading(j))] += dlda * eta;
        W.gr[Z(at.Third(j))] += dc;
        deta += dlda * lambda;
      }
      // The causes and ln sigma act only through eta, so their scores are deta, the sum of dlda
      // times lambda over the indicators, times d eta. That factor is x_k for a cause and sigma u
      // for ln sigma, because sigma = exp(p) is its own derivative.
      for (int k = 1; k <= m; ++k) W.gr[Z(at.Cause(k))] += deta * x[k - 1];
      W.gr[Z(at.LogSigma())] += deta * sigma * u;
    }
    // The clamp keeps exp(Sr) finite when many periods and indicators add up. It touches the value
    // only; the score in gr is left as summed.
    Sr = std::clamp(Sr, -kSimulatedLogClip, kSimulatedLogClip);
    const double Lr = std::exp(Sr) / R;
    Lbar += Lr;
    // The score of ln Lbar is the average of the draws' scores weighted by their likelihoods. If
    // two draws have Lr of 0.3 and 0.1, their scores end up with weights 0.75 and 0.25 after the
    // division by Lbar below.
    for (int k = 1; k <= K; ++k) W.G[Z(k)] += Lr * W.gr[Z(k)];
  }
  // The negated comparison also catches a NaN. On this return lnL is not set and W.G is still
  // undivided, so the caller must use neither.
  if (!(Lbar > kSmallestLikelihood)) return false;
  lnL = std::log(Lbar);
  for (int k = 1; k <= K; ++k) W.G[Z(k)] /= Lbar;
  return true;
}

}  // namespace

// dlda and dc are both set on each path. dc stays 0 except for the linear density, the only one in
// which the third parameter c appears.
double MimicIndicatorLogDensity(int kind, double y, double a, double c, double& dlda, double& dc) {
  dc = 0.0;
  switch (kind) {
    case kMimicProbit: {
      // q folds both outcomes into one formula: y = 1 gives Phi(a) and y = 0 gives Phi(-a). The
      // factor q in dlda is the inner derivative of q a.
      const double q = y > 0.5 ? 1.0 : -1.0;
      double pdf = 0.0, l0 = 0.0, l1 = 0.0;
      const double P = NormalCdfPdfMills(q * a, pdf, l0, l1);
      dlda = q * l1;
      return std::log(P);
    }
    case kMimicLogit: {
      const double q = y > 0.5 ? 1.0 : -1.0;
      const double z = q * a;
      // ln Lambda(z) and 1 - Lambda(z) without overflow on either side.
      const double lnF = z >= 0.0 ? -std::log1p(std::exp(-z)) : z - std::log1p(std::exp(z));
      // At z = -800 the first form would need exp(800), which overflows, while the second gives
      // lnF = -800 and oneMinusF = 1.
      const double oneMinusF =
          z >= 0.0 ? std::exp(-z) / (1.0 + std::exp(-z)) : 1.0 / (1.0 + std::exp(z));
      dlda = q * oneMinusF;
      return lnF;
    }
    case kMimicPoisson: {
      // y a - exp(a); the caller adds -ln y!. An index beyond +-20 is taken as 20.
      const bool clipped = std::fabs(a) > kIndexClip;
      // Outside the limit the returned value no longer changes with a, so dlda is set to 0 to
      // agree with it. A nonzero slope there would mislead the search.
      const double e = std::clamp(a, -kIndexClip, kIndexClip);
      const double lambda = std::exp(e);
      dlda = clipped ? 0.0 : y - lambda;
      return y * e - lambda;
    }
    case kMimicCensored:
      // At the limit the observation contributes the probability that a + e is at most 0, which is
      // Phi(-a). It does not depend on theta, so dc remains 0, and dlda takes its minus sign from
      // the -a.
      if (y <= 0.0) {
        double pdf = 0.0, l0 = 0.0, l1 = 0.0;
        const double P = NormalCdfPdfMills(-a, pdf, l0, l1);
        dlda = -l1;
        return std::log(P);
      }
      [[fallthrough]];
    default: {  // linear, and a censored indicator above its limit
      // For c = 0, y = 2 and a = 1.5, theta is 1 and e = 0.5. Then dlda = 0.5, dc = 1 - 0.5 * 2 =
      // 0, and the value is -0.125 less the constant.
      const double theta = std::exp(c);
      const double e = theta * y - a;
      dlda = e;
      dc = 1.0 - e * theta * y;
      return c - 0.5 * e * e - kHalfLogTwoPi;
    }
  }
}

void EvaluateMimicCriterion(const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, RandomParametersSample& S) {
  const int n = static_cast<int>(b.size());
  const int K = S.layout.K;
  MimicPlaces at;
  at.J = static_cast<int>(S.mimic_kind.size());
  at.m = S.mimic_causes;
  Vec theta(Z(K + 1), 0.0);
  ExpandRandomParameters(S, b.base(), theta.data());
  // The scales are estimated as logarithms; one that would overflow is out of range.
  out.err = 0;
  // Written as a negated "less than" so that a NaN is refused along with a large value. The early
  // return leaves F and the derivatives unset, so out.err has to be read first.
  if (!(std::fabs(theta[Z(at.LogSigma())]) < kLogScaleLimit)) out.err = kScaleNotPositive;
  for (int j = 1; j <= at.J; ++j)
    if (!(std::fabs(theta[Z(at.Third(j))]) < kLogScaleLimit)) out.err = kScaleNotPositive;
  if (out.err != 0) return;
  const bool final_pass = request.curvature;
  // Individuals without periods, or whose likelihood vanished, are passed over below and keep this
  // NaN as their log-likelihood.
  if (final_pass) S.logl.assign(Z(S.N), std::numeric_limits<double>::quiet_NaN());
  CriterionBlockSums total(n, final_pass);
  const int err =
      SumCriterionOverBlocks(S.N, S.block, total, [&](int first, int last, CriterionBlockSums& t) {
        // Each block has its own work buffers and adds to its own sums t. The one thing it writes
        // in the shared sample is logl, at the places of its own individuals first + 1 to last.
        MimicLane W;
        W.gr.assign(Z(K + 1), 0.0);
        W.G.assign(Z(K + 1), 0.0);
        W.score.assign(Z(n + 1), 0.0);
        for (int i = first + 1; i <= last; ++i) {
          if (S.Periods(i) == 0) continue;
          double lnL = 0.0;
          if (!MimicIndividual(S, at, theta.data(), i, W, lnL)) continue;
          const double w = S.w[Z(i - 1)];
          t.F -= w * lnL;
          SubtractFreeScore(S.map, W.G, K, n, w, W.score, t.g);
          if (!final_pass) continue;
          // This must follow SubtractFreeScore, which leaves the individual's score on the free
          // parameters in W.score. H thus builds up from weighted outer products of scores, not
          // from second derivatives.
          AddWeightedOuterProduct(t.H.data(), n, w, W.score.data());
          S.logl[Z(i - 1)] = lnL;
        }
        return 0;
      });
  out.err = err;
  if (err != 0) return;
  total.CopyTo(out.F, out.g.base(), final_pass ? out.H.base() : nullptr);
}

namespace {

// The sample: the individuals with the causes, the indicators and ONE in x, the draw plan of one
// random term, the map of the set-up's fixed parameters. false after a reported error.
bool LoadMimicSample(RandomParametersModelRecord& M, const MimicSpecificationRecord& setup,
                     RandomParametersSample& S) {
  const int J = setup.J, m = static_cast<int>(setup.cause.size()), K = 3 * J + m + 1;
  S = RandomParametersSample{};
  S.form.mimic = true;
  S.mimic_kind = setup.kind;
  S.mimic_causes = m;
  // MIMIC has no single dependent variable, so variable 1, ONE, takes that role.
  M.dependent = 1;
  M.regressors = setup.cause;
  M.regressors.insert(M.regressors.end(), setup.indicator.begin(), setup.indicator.end());
  M.regressors.push_back(1);
  RandomParametersLayout& Y = M.layout;
  Y = RandomParametersLayout{};
  Y.KX = Y.NFX = static_cast<int>(M.regressors.size());
  Y.K = K;
  // The set-up's map: free parameters numbered in order, the fixed ones at their values.
  S.map.assign(Z(K + 1), 0);
  S.values.assign(1, 0.0);
  int nfree = 0;
  for (int i = 1; i <= K; ++i) {
    // A map of any other length than K + 1 counts as absent, and then each parameter is free under
    // its own number.
    const int f = setup.map.size() == Z(K + 1) ? setup.map[Z(i)] : i;
    if (f > 0) {
      S.map[Z(i)] = f;
      nfree = std::max(nfree, f);
    } else {
      // Slot 0 of S.values is a filler, so the first fixed parameter gets slot 1 and map entry -1.
      // The sign alone then tells fixed from free.
      S.values.push_back(setup.fixed_value[Z(-f)]);
      S.map[Z(i)] = -static_cast<int>(S.values.size() - 1);
    }
  }
  // nfree is the highest number in the map rather than a count of free entries, so parameters that
  // share a number are estimated as one.
  Y.NPAR = nfree;
  S.layout = Y;
  S.code.assign(1, kDrawNormal);
  S.tie.assign(1, 0);
  RandomParameterDrawPlan& plan = S.plan;
  plan.draw_type = M.draw_type;
  plan.R = std::max(M.R, 1);
  plan.nrp = 1;
  plan.code.assign(2, kDrawNormal);
  plan.tie.assign(2, 0);
  plan.a.assign(2, 0.0);
  plan.c.assign(2, 0.0);
  plan.d.assign(2, 1.0);
  plan.seed_base = M.seed_base;
  S.generator = RandomGeneratorState;
  // Without a panel every observation is an individual of its own.
  ModelVariableListRecord& L = ModelVariableList;
  // The fallback is written into the shared variable list, not into a local copy, so later readers
  // of periods_word see it too.
  if (L.periods_word == 0) L.periods_word = PanelSetup.period_word;
  if (L.periods_word == 0) L.periods_word = 1;
  if (!LoadPlainIndividuals(M, S)) {
    // The message is given only when S.N is not negative; with a negative S.N the function just
    // returns false.
    if (S.N >= 0)
      RefuseWithText(kPanelSetupFailed,
                     "Problem with data (possibly panel) setup. Cannot proceed.");
    return false;
  }
  M.individuals = S.N;
  int err = 0;
  if (plan.draw_type != 0 && !CheckHaltonDrawCapacity(std::max(S.N, 1), plan.R, 1, 0, err))
    return false;
  return true;
}

void AddLabel(EstimationResult& r, int row, int& slot, const std::string& text) {
  r.codes[Z(row)] = slot;
  r.label_slots.push_back({slot, text});
  ++slot;
}

void ReportMimicResults(const RandomParametersModelRecord& M, const MimicSpecificationRecord& setup,
                        const RandomParametersFit& fit) {
  MimicPlaces at;
  at.J = setup.J;
  at.m = static_cast<int>(setup.cause.size());
  const int K = M.layout.K;
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("(A20,1X,A8,' Model')", {"Multiple Indicators", "MIMIC   "}));
  PrintModelResultsHeader(fit.nfree, 0, 0.0, fit.logl, EngineName("ONE"));
  AddPanelSizeBoxLine(M.individuals);
  const char* kind = fit.sample.plan.draw_type == 0 ? "random" : "Halton";
  AddResultsBoxLine(
      recio::FormatLine("('Simulation  based on ',I5,1X,A6,' draws')", {fit.sample.plan.R, kind}));
  if (fit.sample.skipped > 0)
    AddResultsBoxLine(
        recio::FormatLine("('Missing data: Skipped',I9,' individuals.')", {fit.sample.skipped}));
  AddResultsBoxLine("Latent: gamma'x + sigma u, u ~ N(0,1)");
  EstimationResult r;
  r.b = fit.b;
  r.V = fit.V;
  r.form = CovarianceForm::kUnclustered;
  r.codes.assign(Z(K + 1), 0);
  static const char* const kKindNames[] = {"", "Linear", "Probit", "Logit", "Poisson", "Censored"};
  int slot = kFirstLabelSlot;
  for (int j = 1; j <= at.J; ++j) {
    const int kind_j = setup.kind[Z(j - 1)];
    // Six characters of the name plus the two of the prefix keep a label within eight.
    const std::string name = TrimmedVariableName(setup.indicator[Z(j - 1)]).substr(0, 6);
    AddLabel(r, at.Alpha(j), slot, "A_" + name);
    AddLabel(r, at.Loading(j), slot, "L_" + name);
    AddLabel(r, at.Third(j), slot, "T_" + name);
    r.blocks.push_back({at.Alpha(j), j,
                        "Indicator " + TrimmedVariableName(setup.indicator[Z(j - 1)]) + " (" +
                            kKindNames[kind_j] + "): constant, loading, ln(1/sigma)"});
  }
  // The causes are reported under their own variable codes and use up no label slot, unlike the
  // other parameters.
  for (int k = 1; k <= at.m; ++k) r.codes[Z(at.Cause(k))] = setup.cause[Z(k - 1)];
  if (at.m > 0) r.blocks.push_back({at.Cause(1), at.J + 1, "Causes of the latent variable"});
  AddLabel(r, at.LogSigma(), slot, "LnSigma");
  r.blocks.push_back({at.LogSigma(), at.J + 2, "Scale of the latent variable's disturbance"});
  r.restore_label_slots = true;
  r.aux.assign(Z(K + 1), 0.0);
  SetLikelihoodScalars(r, K, DataAreaShape.SampleCount, fit.logl);
  r.exit_code = SearchExitCode();
  r.table_entry.label = "MIMIC   ";
  r.table_entry.statistics = {{"Log-L", fit.logl}, {"", 0.0}};
  if (!PublishEstimates(r)) return;
  KeepObservationLogLikelihoods(fit.sample);
  SetExitCode(SearchExitCode());
}

}  // namespace

// The checks come first, so a refusal leaves the previous fit in RandomParametersLastRun
// untouched. After them come the sample, the search, the curvature and its inverse, and last the
// report; a failure at one step ends the run there.
void RunMimicForm(RandomParametersModelRecord& M, const MimicSpecificationRecord& setup) {
  M.type = kMimicModelType;
  M.sw = DeriveBaseTypeSwitches(kMimicModelType, false);
  if (M.latent_class != 0) {
    RefuseWithText(kLatentClassRefused, "Latent class form is not available for this model type.");
    return;
  }
  if (setup.J < 1 || static_cast<int>(setup.start.size()) !=
                         3 * setup.J + static_cast<int>(setup.cause.size()) + 1) {
    ReportCommandNotAvailable();
    return;
  }
  const std::string unbuilt =
      FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "MOD", "PTS", "HAL", "PDS", "WTS", "MAX", "ALG",
                             "OUT", "TLG", "TLF", "TLB"});
  if (!unbuilt.empty()) {
    RefuseFormNotAvailable("MIMIC;" + unbuilt);
    return;
  }
  // Labels are written to name slots from 901 upward, so data with 901 or more variables would
  // already occupy the first of them.
  if (DataAreaShape.VariableCount >= kFirstPrintedNameSlot) {
    RefuseWithText(kLabelsCollide, "MIMIC: the data hold too many variables for its labels.");
    return;
  }
  RandomParametersFit& fit = RandomParametersLastRun.fit;
  fit = RandomParametersFit{};
  RandomParametersSample& S = fit.sample;
  if (!LoadMimicSample(M, setup, S)) return;
  const int K = S.layout.K, nfree = S.layout.NPAR;
  // The start vector of the set-up, on the free parameters.
  const std::size_t big = Z((nfree + 3) * (nfree + 3) + 1);
  Vec bf(big, 0.0);
  fit.start.assign(Z(K + 1), 0.0);
  for (int i = 1; i <= K; ++i) {
    fit.start[Z(i)] = setup.start[Z(i - 1)];
    // fit.start keeps the whole vector, while bf holds only free parameters. Where several share a
    // number, the last one's start value counts.
    if (const int f = S.map[Z(i)]; f > 0) bf[Z(f)] = setup.start[Z(i - 1)];
  }
  double F = 0.0;
  if (SearchFreeParameters(kRandomParametersCriterionCode, bf, nfree, CriterionData(S), F) > 0)
    return;
  // Set in advance, so that a return from the curvature or the inversion below leaves this code
  // standing. ReportMimicResults replaces it once the estimates are published.
  SetExitCode(ExitCode::kCriterionNotComputable);
  Vec H(big, 0.0), gg(big, 0.0);
  if (!RandomParametersCurvature(bf, nfree, CriterionData(S), F, gg, H)) return;
  fit.logl = -F;
  fit.gradient.assign(gg.begin(), gg.begin() + nfree + 1);
  fit.free_b.assign(bf.begin(), bf.begin() + nfree + 1);
  // A packed symmetric matrix counted from 1: nfree = 4 needs 10 elements plus the unused position
  // 0.
  Vec packed(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * (nfree + 1) / 2 + 1));
  RepairCurvature(packed, nfree);
  if (!InvertRepairedCurvature(packed, nfree)) return;
  fit.free_V = packed;
  fit.nfree = nfree;
  fit.b.assign(Z(K + 1), 0.0);
  ExpandRandomParameters(S, bf.data(), fit.b.data());
  fit.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> fv(fit.V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const int mi = S.map[Z(i)], mj = S.map[Z(j)];
      // Rows and columns of fixed parameters stay 0 in V, and parameters sharing a number receive
      // the same variances and covariances.
      if (mi > 0 && mj > 0) fv(i, j) = packed[Z(PackedIndex(mi, mj))];
    }
  ReportMimicResults(M, setup, fit);
}

}  // namespace tbk
