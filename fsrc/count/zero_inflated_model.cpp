// The zero-inflated count model's fit, comparison with the model without inflation, Vuong
// test, results table and stored results (see zero_inflation.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_effects.h"
#include "fsrc/count/count_keep.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/zero_inflation.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kCountSection = 1;
constexpr int kSplitSection = 2;
constexpr int kDispersionSection = 3;
constexpr int kCategorySection = 4;
constexpr int kTauLabelSlot = 901;
constexpr int kAlphaLabelSlot = 903;
constexpr std::size_t kWideBoxText = 69;

void WriteWideBox(const std::vector<std::string>& lines) {
  const std::string rule = "+" + std::string(kWideBoxText, '-') + "+";
  WriteOutputLine(rule);
  for (std::string line : lines) {
    line.resize(kWideBoxText, ' ');
    WriteOutputLine("|" + line + "|");
  }
  WriteOutputLine(rule);
}

double Dot(const Vec& a, const Vec& b, int n, int offset = 0) {
  double s = 0.0;
  for (int k = 1; k <= n; ++k) s += a[Z(k)] * b[Z(offset + k)];
  return s;
}

// The gamma count probability of a zero at the mean exp(index), shape theta.
double GammaZero(double theta, double index) {
  const double one[2] = {0.0, 1.0};
  double xb = 0.0, lambda = std::exp(std::clamp(index, -20.0, 20.0));
  return ComputeCountProbability(one, 1, one, theta, -2, 0.0, xb, lambda, CountModelFormRecord{});
}

// The negative binomial probability of a zero at the mean exp(index).
double NegbinZero(double theta, double index) {
  const double lambda = std::exp(std::clamp(index, -20.0, 20.0));
  return std::exp(std::max(-20.0, theta * std::log(theta / (theta + lambda))));
}

std::string CompareRow(const char* label, double p0, int zeros, double n, double logl) {
  return recio::FormatLine("(A11,F12.5,'   Act.=',I6,' Prd.=',F8.1,F16.5)",
                           {label, p0, zeros, n * p0, logl});
}

// One zero-inflated fit: the command's inputs and what the stages form on the way. K and n
// shrink when the category dummies leave the stored results.
struct ZeroInflatedRun {
  ZeroInflatedRun(const ZeroInflatedInputs& inputs, CountCriterionData& criterion)
      : in(inputs),
        data(criterion),
        c(criterion.settings),
        K(static_cast<int>(inputs.countList.size()) - 1),
        M(static_cast<int>(inputs.splitList.size()) - 1),
        hd(c.hasDispersion),
        tau_form(M == 0),
        n(K + hd + std::max(1, M)),
        N(criterion.sample.N) {}

  const ZeroInflatedInputs& in;
  CountCriterionData& data;
  const CountCriterionSettingsRecord& c;
  int K;
  const int M;
  const int hd;
  const bool tau_form;
  int n;
  const double N;
  Vec b, V, g;
  double LM = 0.0;
  ZeroInflationSumsRecord sums;
  // The estimates as fitted (theta, the category dummies in place), for the kept values.
  int n_fit = 0;
  Vec b_fit;
  bool gamma = false;  // a gamma count part
  bool nb = false;     // a negative binomial count part
  Vec est;             // the reported estimates (alpha = 1/theta for the negative binomial)
  double pois_p0 = 0.0, base_p0 = 0.0, zi_p0 = 0.0;
  double vuong = 0.0;
  const char* zi_name = "";
  std::vector<int> codes;
  Vec aux;
  CountObservationTermsRecord terms;
  // The effects are those of the model as fitted, the category dummies among the count
  // regressors.
  int K_fit = 0, n_est = 0;
  Vec est_fit, V_fit;
};

// The start: the estimates of the model without inflation, the splitting equation at 0. The
// fit's failure code (after its messages), 0 when it converged.
int FitInflatedModel(ZeroInflatedRun& z) {
  const int K = z.K, hd = z.hd, n = z.n;
  z.b.assign(Z(n + 1), 0.0);
  for (int k = 1; k <= K + hd; ++k) z.b[Z(k)] = z.in.startB[Z(k)];
  z.data.inflation.baseB = z.in.baseB;
  double F = 0.0;
  const int fit = FitCountCriterion(n, z.b, z.V, F, z.g, z.data);
  if (fit != 0) {
    ReportFailedCountFit(fit);
    return fit;
  }
  z.LM = -F;
  z.sums = z.data.inflation;
  z.n_fit = n;
  z.b_fit.assign(z.b.begin(), z.b.begin() + n + 1);
  return 0;
}

// alpha = 1/theta is reported for the negative binomial count part; the gamma count's shape
// as estimated.
void ReportDispersionAsAlpha(ZeroInflatedRun& z) {
  const int K = z.K, n = z.n, hd = z.hd;
  Vec& V = z.V;
  z.gamma = hd != 0 && z.data.subform == kCountSubformGamma;
  z.est.assign(z.b.begin(), z.b.begin() + n + 1);
  if (hd != 0 && !z.gamma) {
    const double alpha = 1.0 / z.b[Z(K + 1)];
    z.est[Z(K + 1)] = alpha;
    CarryCovarianceToAlpha(V, n, K + 1, alpha);
  }
}

// The probabilities of a zero at the means under the three models, and the Vuong statistic of
// the inflated model against the model without inflation.
void CompareWithUninflatedModels(ZeroInflatedRun& z) {
  const ZeroInflatedInputs& in = z.in;
  const int K = z.K, M = z.M, hd = z.hd, n = z.n;
  const bool gamma = z.gamma;
  const Vec& b = z.b;
  const double N = z.N;
  z.nb = hd != 0 && !gamma;
  const bool nb = z.nb;
  z.pois_p0 = std::exp(-std::exp(std::clamp(Dot(in.countMeans, in.poissonB, K), -20.0, 3.0)));
  z.base_p0 = gamma ? GammaZero(in.baseB[Z(K + 1)], Dot(in.countMeans, in.baseB, K))
              : nb  ? NegbinZero(1.0 / in.baseB[Z(K + 1)], Dot(in.countMeans, in.baseB, K))
                    : z.pois_p0;
  const double zi_index = Dot(in.countMeans, z.est, K);
  const double count_p0 = gamma ? GammaZero(b[Z(K + 1)], zi_index)
                          : nb  ? NegbinZero(b[Z(K + 1)], zi_index)
                                : std::exp(-std::exp(std::clamp(zi_index, -20.0, 3.0)));
  double split = z.tau_form ? b[Z(n)] * std::clamp(zi_index, -20.0, 3.0) : 0.0;
  if (!z.tau_form) split = Dot(in.splitMeans, z.est, M, K + hd);
  split = std::clamp(split, -20.0, 20.0);
  const double Fs = z.c.inflationLink == 2 ? NormalCdf(split) : 1.0 / (1.0 + std::exp(-split));
  z.zi_p0 = (1.0 - Fs) * count_p0 + Fs;

  const double mbar = z.sums.VuongSum / N;
  const double s2 = std::fabs(z.sums.VuongSumOfSquares - N * mbar * mbar) / std::max(N - 1.0, 1.0);
  z.vuong = s2 > 0.0 ? std::sqrt(N / s2) * mbar : 0.0;
}

// The results header and the box that compares the models.
void WriteModelComparison(ZeroInflatedRun& z) {
  const ZeroInflatedInputs& in = z.in;
  const bool gamma = z.gamma, nb = z.nb;
  const double N = z.N;
  const char* kind = gamma ? "Gamma       " : nb ? "Neg.Binomial" : "Poisson     ";
  z.zi_name = gamma ? "Z.I.Gamma  " : nb ? "Z.I.Neg_Bin" : "Z.I.Poisson";
  const std::string title = recio::FormatLine("('Zero Inflated ',A12,' Regression Model')", {kind});
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(z.n, z.n - z.K - z.hd, in.baseLogL, z.LM,
                          EngineName(PaddedVariableName(in.dependent)));
  std::vector<std::string> box;
  box.push_back(title);
  box.push_back(recio::FormatLine("(A8,' distribution used for splitting model.')",
                                  {z.c.inflationLink == 2 ? "Normal  " : "Logistic"}));
  box.push_back(recio::FormatLine("('ZIP term in probability is F[tau x ',A9,']')",
                                  {z.tau_form ? "ln LAMBDA" : "Z(i)"}));
  box.push_back("Comparison of estimated models");
  box.push_back(
      recio::FormatLine("(12X,'Pr[0|means]       Number of zeros        Log-likelihood')", {}));
  box.push_back(CompareRow("Poisson    ", z.pois_p0, in.zeros, N, in.poissonLogL));
  if (z.hd != 0)
    box.push_back(CompareRow(gamma ? "Gamma      " : "Neg. Bin.  ", z.base_p0,
                             z.sums.ZeroOutcomeCount, N, in.baseLogL));
  box.push_back(CompareRow(z.zi_name, z.zi_p0, z.sums.ZeroOutcomeCount, N, z.LM));
  box.push_back("Note, the ZIP log-likelihood is not directly comparable.");
  box.push_back("ZIP model with nonzero Q does not encompass the others.");
  box.push_back(recio::FormatLine(
      "('Vuong statistic for testing ZIP vs. unaltered model is',F12.4)", {z.vuong}));
  box.push_back("Distributed as standard normal. A value greater than");
  box.push_back(recio::FormatLine("('+1.96 favors the zero altered ',A11,' model.')", {z.zi_name}));
  box.push_back("A value less than -1.96 rejects the ZIP model.");
  WriteWideBox(box);
}

// The labels and means of the coefficient table's rows: the count regressors, the dispersion,
// then tau or the splitting variables.
void LabelTableRows(ZeroInflatedRun& z) {
  const ZeroInflatedInputs& in = z.in;
  const int K = z.K, M = z.M, hd = z.hd, n = z.n;
  z.codes.assign(Z(n + 2), 0);
  z.aux.assign(Z(n + 2), 0.0);
  for (int k = 1; k <= K; ++k) {
    z.codes[Z(k)] = in.countList[Z(k)];
    z.aux[Z(k)] = in.countMeans[Z(k)];
  }
  if (hd != 0) z.codes[Z(K + 1)] = kAlphaLabelSlot;
  if (z.tau_form) {
    z.codes[Z(n)] = kTauLabelSlot + hd;
  } else {
    for (int m = 1; m <= M; ++m) {
      z.codes[Z(K + hd + m)] = in.splitList[Z(m)];
      z.aux[Z(K + hd + m)] = in.splitMeans[Z(m)];
    }
  }
}

// Each observation's ln L (LOGL_OBS) and, with a sample design, the cluster sums of its
// scores, carried to alpha = 1/theta for the negative binomial count part.
void StoreObservationTerms(ZeroInflatedRun& z) {
  CountCriterionData& data = z.data;
  const int K = z.K, n_fit = z.n_fit;
  const Vec& b_fit = z.b_fit;
  EvaluateCountObservationTerms(kCountCriterionCode, n_fit, b_fit, data, z.terms);
  if (z.in.clustered && z.in.restoreDesign) z.in.restoreDesign();
  if (z.terms.logl.size() == Z(data.sample.N)) {
    Vec score(z.terms.score);
    if (z.nb)
      for (int i = 0; i < data.sample.N; ++i)
        score[Z(i) * Z(n_fit) + Z(K)] *= -b_fit[Z(K + 1)] * b_fit[Z(K + 1)];
    StoreCountObservationTerms(data.sample, z.terms.logl, score, n_fit, z.in.clustered);
  }
}

// The result to post: the estimates, the table's labels and sections.
void DescribeResult(const ZeroInflatedRun& z, EstimationResult& r) {
  const ZeroInflatedInputs& in = z.in;
  const int K = z.K, hd = z.hd;
  r.b = z.est;
  r.V = z.V;
  r.codes = z.codes;
  r.aux = z.aux;
  r.results_header = false;
  r.label_slots = {{kAlphaLabelSlot, "Alpha"}};
  if (z.tau_form) r.label_slots.push_back({kTauLabelSlot + hd, "Tau"});
  r.blocks = {{1, kCountSection, "Poisson/NB/Gamma regression model"},
              {K + hd + 1, kSplitSection, "Zero inflation model"}};
  if (hd != 0) r.blocks.push_back({K + 1, kDispersionSection, "Dispersion parameter"});
  if (in.categoryFirst > 0)
    r.blocks.push_back({in.categoryFirst, kCategorySection,
                        recio::FormatLine("('Fixed effects based on index variable ',A8)",
                                          {PaddedVariableName(in.categoryVariable)})});
}

// The category fixed effects: b_ONE + delta_k, and b_ONE for the last category; the dummies
// leave the stored b and V.
void DropCategoryDummies(ZeroInflatedRun& z) {
  const ZeroInflatedInputs& in = z.in;
  Vec& est = z.est;
  Vec& V = z.V;
  const int n = z.n;
  double b_one = 0.0;
  for (int k = 1; k <= z.K; ++k)
    if (in.countList[Z(k)] == 1) b_one = est[Z(k)];
  std::vector<double> fe;
  for (int j = 0; j < in.categoryCount; ++j) fe.push_back(b_one + est[Z(in.categoryFirst + j)]);
  fe.push_back(b_one);
  int err = 0;
  StoreNamedMatrix(fe, EngineName("ALPHAFE"), static_cast<int>(fe.size()), 1, err);
  std::vector<int> keep;
  for (int j = 1; j <= n; ++j)
    if (j < in.categoryFirst || j >= in.categoryFirst + in.categoryCount) keep.push_back(j);
  const int nk = static_cast<int>(keep.size());
  Vec e2(Z(nk + 2), 0.0), V2(Z(nk * nk + 1), 0.0);
  std::vector<int> c2(Z(nk + 2), 0);
  const Mat1<const double> v(V, n, n);
  const Mat1<double> v2(V2, nk, nk);
  for (int a = 1; a <= nk; ++a) {
    const int ja = keep[Z(a - 1)];
    e2[Z(a)] = est[Z(ja)];
    c2[Z(a)] = z.codes[Z(ja)];
    for (int q = 1; q <= nk; ++q) v2(a, q) = v(ja, keep[Z(q - 1)]);
  }
  est = e2;
  V = V2;
  z.codes = c2;
  z.n = nk;
  z.K -= in.categoryCount;
}

// After the table: the estimates the effects and the stored results use, the set-up for
// PARTIALS and the stored results.
void PostAfterTable(ZeroInflatedRun& z, EstimationResult& res) {
  const int hd = z.hd;
  // The cluster-corrected covariance, when the table formed it, is the one reported on.
  if (z.in.clustered) z.V = res.V;
  z.est_fit = z.est;
  z.V_fit = z.V;
  if (z.in.categoryFirst > 0) DropCategoryDummies(z);
  const Vec& est = z.est;
  const std::vector<int>& codes = z.codes;
  const int K = z.K, n = z.n;
  // The set-up for PARTIALS (splitting variables only): the dispersion flag and the
  // splitting link behind the variable list.
  if (!z.tau_form) {
    PartialsSetup& p = res.partials;
    p.type = kPartialsZeroInflatedSetup;
    p.b = est;
    p.V = z.V;
    p.list.assign(codes.begin(), codes.begin() + n + 1);
    p.list.push_back(hd);
    p.list.push_back(z.c.inflationLink);
    p.m1 = K;
    p.m2 = n;
  }
  // The stored results: B, VARB and the splitting coefficients (tau) as ZAPTAU.
  if (hd != 0) res.scalars.push_back({kScalarLmda, est[Z(K + 1)], "ALPHA"});
  if (z.tau_form) res.scalars.push_back({kScalarTheta, est[Z(n)], "TAU"});
  const int m = std::max(1, z.M);
  res.stored.k = n;
  res.stored.b = est;
  res.stored.V = z.V;
  res.stored.third.assign(est.begin() + K + hd, est.begin() + K + hd + m + 1);
  res.stored.third_name = "ZAPTAU";
  res.labels.list = codes;
  res.labels.names.assign(Z(n + 1), EngineName());
  for (int k = 1; k <= n; ++k) GetVariableName(codes[Z(k)], res.labels.names[Z(k)]);
  if (hd != 0) res.labels.names[Z(K + 1)] = EngineName("ALPHA");
  if (z.tau_form) res.labels.names[Z(n)] = EngineName("TAU");
  res.table_entry.label = z.zi_name;
  res.table_entry.statistics = {{"Log-L   ", z.LM}, {"VuongSt ", z.vuong}};
  res.table_entry.k = n;
  res.table_entry.codes = codes;
}

// The partial effects of ;Margins, on the model as fitted.
void ReportEffects(const ZeroInflatedRun& z) {
  const ZeroInflatedInputs& in = z.in;
  ZeroInflatedEffectsInputs e;
  e.K = z.K_fit;
  e.M = z.M;
  e.hd = z.hd;
  e.n = z.n_est;
  e.link = z.c.inflationLink;
  e.dependent = in.dependent;
  e.countList = in.countList;
  e.splitList = in.splitList;
  e.countMeans = in.countMeans;
  e.splitMeans = in.splitMeans;
  e.b = z.est_fit;
  e.V = z.V_fit;
  ReportZeroInflatedEffects(e, z.data.sample);
}

// The kept values and the listing.
void KeepPredictions(const ZeroInflatedRun& z) {
  CountKeepInputs keep;
  keep.dependent = z.in.dependent;
  keep.list = z.in.countList;
  keep.b = z.b_fit;
  keep.mean = CountMeanKind::kZeroInflated;
  keep.logl = z.terms.logl;
  KeepCountModelPredictions(keep, z.data.sample, z.data.settings);
}

}  // namespace

int RunZeroInflatedModel(const ZeroInflatedInputs& in, CountCriterionData& data,
                         const std::function<void(int, double)>& store_scalars) {
  ZeroInflatedRun z(in, data);
  if (const int fit = FitInflatedModel(z); fit != 0) return fit;
  ReportDispersionAsAlpha(z);
  CompareWithUninflatedModels(z);
  WriteModelComparison(z);
  LabelTableRows(z);
  StoreObservationTerms(z);
  EstimationResult r;
  DescribeResult(z, r);
  z.K_fit = z.K;
  z.n_est = z.n;
  r.after_table = [&z](EstimationResult& res) { PostAfterTable(z, res); };
  // The caller's scalars of the count sample come first among the stored results.
  if (!PublishEstimates(r, [&] { store_scalars(z.K, z.LM); })) return 0;
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) ReportEffects(z);
  KeepPredictions(z);
  return 0;
}

}  // namespace tbk
