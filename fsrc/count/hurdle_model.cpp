// The hurdle count model's fit, results table and stored results (see hurdle.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kDispersionSection = 1;
constexpr int kCountSection = 2;
constexpr int kHurdleSection = 3;
constexpr int kAlphaLabelSlot = 901;

// ;List, ;Keep, ;Res and ;Prob: each observation's fitted E[y], residual, the hurdle's and the
// count model's probabilities of a zero and the probability of the observed count. b[1..n]:
// the K count slopes, the M hurdle coefficients, theta last for a negative binomial.
void ListHurdlePredictions(const HurdleInputs& in, const CountCriterionData& data, const Vec& b,
                           int n) {
  ModelCommandSwitchesRecord& sw = ModelCommandSwitches;
  const bool listing = sw.Word(kListSwitch) != 0;
  if (!listing && KeepSlot(1) == 0 && KeepSlot(2) == 0 && KeepSlot(3) == 0) return;
  const CountSampleRecord& s = data.sample;
  const CountCriterionSettingsRecord& c = data.settings;
  const int K = s.K, M = s.M;
  const double theta = c.hurdleCountKind == 1 ? b[Z(n)] : 0.0;
  {
    // The kept variables, found or created.
    const RestoreOnExit list_word(sw.Word(kListSwitch), 0);
    const RestoreOnExit kind(ModelVariableList.instrument_count, static_cast<int>(kPredictNone));
    ComputePredictionsAndResiduals(in.countList.data(), b.data(), nullptr);
  }
  if (listing) {
    WriteOutputLine("List of outcomes and estimated probabilities");
    WriteOutputLine(recio::FormatLine(
        "(A47,A23)",
        {"Indiv.    Y(i)   Fitted   Residual  HurdleFi[0]", "  CountPi[0]   Prob[yi]"}));
  }
  for (int i = 0; i < s.N; ++i) {
    const double* x = s.X(i);
    const double* z = s.Zr(i);
    double idx = s.logExposure[Z(i)], v = 0.0;
    for (int k = 1; k <= K; ++k) idx += b[Z(k)] * x[k - 1];
    for (int m = 1; m <= M; ++m) v += b[Z(K + m)] * z[m - 1];
    const double y = s.y[Z(i)];
    const HurdlePrediction p = PredictHurdle(c, idx, v, theta);
    const double prob = std::exp(std::max(HurdleObservationLogL(c, y, idx, v, theta), -40.0));
    const int row = s.row[Z(i)];
    if (KeepSlot(1) >= 2) StoreDataCell(row, KeepSlot(1) - 1, y - p.expected);
    if (KeepSlot(2) >= 2) StoreDataCell(row, KeepSlot(2) - 1, p.expected);
    if (KeepSlot(3) >= 2) StoreDataCell(row, KeepSlot(3) - 1, prob);
    if (listing)
      WriteOutputLine(recio::FormatLine(
          "(I6,F8.2,F9.2,F11.2,F13.6,F12.6,F11.6)",
          {i + 1, y, p.expected, y - p.expected, p.hurdleZero, p.countZero, prob}));
  }
}

}  // namespace

int RunHurdleModel(const HurdleInputs& in, CountCriterionData& data,
                   const std::function<void(int, double)>& store_scalars) {
  const CountCriterionSettingsRecord& c = data.settings;
  const int K = static_cast<int>(in.countList.size()) - 1;
  const int M = static_cast<int>(in.hurdleList.size()) - 1;
  const bool nb = c.hurdleCountKind == 1;
  const int n = K + M + (nb ? 1 : 0);

  Vec b(in.startB), V, g;
  b.resize(Z(n + 1), 0.0);
  double F = 0.0;
  const int fit = FitCountCriterion(n, b, V, F, g, data);
  if (fit != 0) {
    ReportFailedCountFit(fit);
    return fit;
  }
  const double LM = -F;

  // alpha = 1/theta is reported for the negative binomial count part.
  Vec est(b.begin(), b.begin() + n + 1);
  if (nb) {
    const double alpha = 1.0 / b[Z(n)];
    est[Z(n)] = alpha;
    CarryCovarianceToAlpha(V, n, n, alpha);
  }

  static const char* const kLinks[] = {"LOGIT  hurdle equation", "PROBIT hurdle equation",
                                       "ClogLog hurdle equation"};
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(nb ? "Negative binomial hurdle model for counts"
                                               : "Poisson hurdle model for counts");
  // The likelihood-ratio test against the Poisson model: the hurdle equation's coefficients
  // and, for a negative binomial count part, theta are the restrictions.
  const int restrictions = c.hurdleCountKind + M;
  PrintModelResultsHeader(n, restrictions, in.poissonLogL, LM,
                          EngineName(PaddedVariableName(in.dependent)));
  std::vector<std::string> box = {kLinks[std::clamp(c.hurdleLink, 0, 2)]};
  if (!in.exposureLine.empty()) box.push_back(in.exposureLine);
  if (nb) box.push_back("NegBin form 2; Psi(i) = theta");
  box.push_back("Tests of Model Restrictions on Neg.Bin.");
  box.push_back("Model               Logl ChiSquared[df]");
  box.push_back(CountRestrictionRow("Poisson(b=0) ", in.poissonLogL0, 1.0e10, 100));
  box.push_back(CountRestrictionRow("Poisson      ", in.poissonLogL,
                                    2.0 * (in.poissonLogL - in.poissonLogL0), K - 1));
  box.push_back(
      CountRestrictionRow("Hurdle Model ", LM, 2.0 * (LM - in.poissonLogL), restrictions));
  AddCountBoxLines(box);

  std::vector<int> codes(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = in.countList[Z(k)];
  for (int m = 1; m <= M; ++m) codes[Z(K + m)] = in.hurdleList[Z(m)];
  if (nb) codes[Z(n)] = kAlphaLabelSlot;
  // Each observation's ln L (LOGL_OBS) and, with a sample design, the cluster sums of its
  // scores, carried to alpha = 1/theta.
  {
    CountObservationTermsRecord terms;
    EvaluateCountObservationTerms(kCountCriterionCode, n, b, data, terms);
    if (in.clustered && in.restoreDesign) in.restoreDesign();
    if (terms.logl.size() == Z(data.sample.N)) {
      if (nb)
        for (int i = 0; i < data.sample.N; ++i)
          terms.score[Z(i) * Z(n) + Z(n - 1)] *= -b[Z(n)] * b[Z(n)];
      StoreCountObservationTerms(data.sample, terms.logl, terms.score, n, in.clustered);
    }
  }

  EstimationResult r;
  r.b = est;
  r.V = V;
  r.codes = codes;
  r.results_header = false;
  r.label_slots = {{kAlphaLabelSlot, "Alpha"}};
  r.blocks = {{1, kCountSection, "Parameters of count model equation"},
              {K + 1, kHurdleSection, "Parameters of binary hurdle equation"}};
  if (nb) r.blocks.push_back({n, kDispersionSection, "Dispersion parameter for count data model"});
  // The stored results hold the estimates as fitted, and the covariance the table used when it
  // formed the cluster correction.
  r.stored.b = est;
  if (!in.clustered) r.stored.V = V;
  // The set-up for PARTIALS: the count kind and the hurdle link behind the variable list.
  r.partials.type = kPartialsHurdleSetup;
  r.partials.b = est;
  if (!in.clustered) r.partials.V = V;
  r.partials.list.assign(codes.begin(), codes.begin() + n + 1);
  r.partials.list.push_back(c.hurdleCountKind);
  r.partials.list.push_back(c.hurdleLink);
  r.partials.m1 = K;
  r.partials.m2 = n;
  r.scalars = {{kScalarLmda, est[Z(n)], "ALPHA"}};
  r.labels.names.resize(Z(n + 1));
  for (int k = 1; k <= n; ++k) GetVariableName(codes[Z(k)], r.labels.names[Z(k)]);
  if (nb) r.labels.names[Z(n)] = EngineName("ALPHA");
  r.table_entry.label = "Hurdle";
  r.table_entry.statistics = {{"Log-L   ", LM}, {"Log-L(0)", in.poissonLogL}};
  // The caller's scalars of the count sample come first among the stored results.
  if (!PublishEstimates(r, [&] { store_scalars(K, LM); })) return 0;
  if (in.clustered) V = r.V;
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) {
    HurdleEffectsInputs e;
    e.K = K;
    e.M = M;
    e.n = n;
    e.negbin = nb;
    e.dependent = in.dependent;
    e.countList = in.countList;
    e.hurdleList = in.hurdleList;
    e.b = est;
    e.V = V;
    ReportHurdleEffects(e, data.sample, data.settings);
  }
  // The listing and the kept values follow the effects.
  ListHurdlePredictions(in, data, b, n);
  return 0;
}

}  // namespace tbk
