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
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/estimation_result.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/partials_setup.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

using Vec = std::vector<double>;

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

}  // namespace

int RunZeroInflatedModel(const ZeroInflatedInputs& in, CountCriterionData& data,
                         const std::function<void(int, double)>& store_scalars) {
  const CountCriterionSettingsRecord& c = data.settings;
  int K = static_cast<int>(in.countList.size()) - 1;
  const int M = static_cast<int>(in.splitList.size()) - 1;
  const int hd = c.hasDispersion;
  const bool tau_form = M == 0;
  int n = K + hd + std::max(1, M);
  const double N = data.sample.N;

  // The start: the estimates of the model without inflation, the splitting equation at 0.
  Vec b(Z(n + 1), 0.0), V, g;
  for (int k = 1; k <= K + hd; ++k) b[Z(k)] = in.startB[Z(k)];
  data.inflation.baseB = in.baseB;
  double F = 0.0;
  const int fit = FitCountCriterion(n, b, V, F, g, data);
  if (fit != 0) {
    if (fit != 1) {
      int err = 0;
      ReportError(fit == 4 ? 137 : 131, err);
    }
    WriteOutputLine("Abnormal Exit. See earlier diagnostic.");
    SetResultScalar(kScalarExitcode, fit == 1 ? 4.0 : static_cast<double>(fit));
    return fit;
  }
  const double LM = -F;
  const ZeroInflationSumsRecord sums = data.inflation;
  // The estimates as fitted (theta, the category dummies in place), for the kept values.
  const int n_fit = n;
  const Vec b_fit(b.begin(), b.begin() + n + 1);

  // alpha = 1/theta is reported for the negative binomial count part; the gamma count's shape
  // as estimated.
  const bool gamma = hd != 0 && data.subform == kCountSubformGamma;
  Vec est(b.begin(), b.begin() + n + 1);
  if (hd != 0 && !gamma) {
    const double alpha = 1.0 / b[Z(K + 1)];
    est[Z(K + 1)] = alpha;
    const double a2 = alpha * alpha;
    for (int j = 1; j <= n; ++j) {
      if (j == K + 1) continue;
      V[Z((j - 1) * n + K + 1)] *= -a2;
      V[Z(K * n + j)] *= -a2;
    }
    V[Z(K * n + K + 1)] *= a2 * a2;
  }

  // The probabilities of a zero at the means.
  const bool nb = hd != 0 && !gamma;
  const double pois_p0 =
      std::exp(-std::exp(std::clamp(Dot(in.countMeans, in.poissonB, K), -20.0, 3.0)));
  const double base_p0 = gamma ? GammaZero(in.baseB[Z(K + 1)], Dot(in.countMeans, in.baseB, K))
                         : nb
                             ? NegbinZero(1.0 / in.baseB[Z(K + 1)], Dot(in.countMeans, in.baseB, K))
                             : pois_p0;
  const double zi_index = Dot(in.countMeans, est, K);
  const double count_p0 = gamma ? GammaZero(b[Z(K + 1)], zi_index)
                          : nb  ? NegbinZero(b[Z(K + 1)], zi_index)
                                : std::exp(-std::exp(std::clamp(zi_index, -20.0, 3.0)));
  double split = tau_form ? b[Z(n)] * std::clamp(zi_index, -20.0, 3.0) : 0.0;
  if (!tau_form) split = Dot(in.splitMeans, est, M, K + hd);
  split = std::clamp(split, -20.0, 20.0);
  const double Fs = c.inflationLink == 2 ? NormalCdf(split) : 1.0 / (1.0 + std::exp(-split));
  const double zi_p0 = (1.0 - Fs) * count_p0 + Fs;

  // The Vuong statistic of the inflated model against the model without inflation.
  const double mbar = sums.VuongSum / N;
  const double s2 = std::fabs(sums.VuongSumOfSquares - N * mbar * mbar) / std::max(N - 1.0, 1.0);
  const double vuong = s2 > 0.0 ? std::sqrt(N / s2) * mbar : 0.0;

  const char* kind = gamma ? "Gamma       " : nb ? "Neg.Binomial" : "Poisson     ";
  const char* zi_name = gamma ? "Z.I.Gamma  " : nb ? "Z.I.Neg_Bin" : "Z.I.Poisson";
  const std::string title = recio::FormatLine("('Zero Inflated ',A12,' Regression Model')", {kind});
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(n, n - K - hd, in.baseLogL, LM,
                          EngineName(CountVariableName(in.dependent)));
  std::vector<std::string> box;
  box.push_back(title);
  box.push_back(recio::FormatLine("(A8,' distribution used for splitting model.')",
                                  {c.inflationLink == 2 ? "Normal  " : "Logistic"}));
  box.push_back(recio::FormatLine("('ZIP term in probability is F[tau x ',A9,']')",
                                  {tau_form ? "ln LAMBDA" : "Z(i)"}));
  box.push_back("Comparison of estimated models");
  box.push_back(
      recio::FormatLine("(12X,'Pr[0|means]       Number of zeros        Log-likelihood')", {}));
  box.push_back(CompareRow("Poisson    ", pois_p0, in.zeros, N, in.poissonLogL));
  if (hd != 0)
    box.push_back(CompareRow(gamma ? "Gamma      " : "Neg. Bin.  ", base_p0, sums.ZeroOutcomeCount,
                             N, in.baseLogL));
  box.push_back(CompareRow(zi_name, zi_p0, sums.ZeroOutcomeCount, N, LM));
  box.push_back("Note, the ZIP log-likelihood is not directly comparable.");
  box.push_back("ZIP model with nonzero Q does not encompass the others.");
  box.push_back(recio::FormatLine(
      "('Vuong statistic for testing ZIP vs. unaltered model is',F12.4)", {vuong}));
  box.push_back("Distributed as standard normal. A value greater than");
  box.push_back(recio::FormatLine("('+1.96 favors the zero altered ',A11,' model.')", {zi_name}));
  box.push_back("A value less than -1.96 rejects the ZIP model.");
  WriteWideBox(box);

  // The coefficient table, in three sections.
  std::vector<int> codes(Z(n + 2), 0);
  Vec aux(Z(n + 2), 0.0);
  for (int k = 1; k <= K; ++k) {
    codes[Z(k)] = in.countList[Z(k)];
    aux[Z(k)] = in.countMeans[Z(k)];
  }
  if (hd != 0) codes[Z(K + 1)] = kAlphaLabelSlot;
  if (tau_form) {
    codes[Z(n)] = kTauLabelSlot + hd;
  } else {
    for (int m = 1; m <= M; ++m) {
      codes[Z(K + hd + m)] = in.splitList[Z(m)];
      aux[Z(K + hd + m)] = in.splitMeans[Z(m)];
    }
  }
  // Each observation's ln L (LOGL_OBS) and, with a sample design, the cluster sums of its
  // scores, carried to alpha = 1/theta for the negative binomial count part.
  CountObservationTermsRecord terms;
  {
    EvaluateCountObservationTerms(kCountCriterionCode, n_fit, b_fit, data, terms);
    if (in.clustered && in.restoreDesign) in.restoreDesign();
    if (terms.logl.size() == Z(data.sample.N)) {
      Vec score(terms.score);
      if (nb)
        for (int i = 0; i < data.sample.N; ++i)
          score[Z(i) * Z(n_fit) + Z(K)] *= -b_fit[Z(K + 1)] * b_fit[Z(K + 1)];
      StoreCountObservationTerms(terms.logl, score, n_fit, in.clustered);
    }
  }
  EstimationResult r;
  r.b = est;
  r.V = V;
  r.codes = codes;
  r.aux = aux;
  r.results_header = false;
  r.label_slots = {{kAlphaLabelSlot, "Alpha"}};
  if (tau_form) r.label_slots.push_back({kTauLabelSlot + hd, "Tau"});
  r.blocks = {{1, kCountSection, "Poisson/NB/Gamma regression model"},
              {K + hd + 1, kSplitSection, "Zero inflation model"}};
  if (hd != 0) r.blocks.push_back({K + 1, kDispersionSection, "Dispersion parameter"});
  if (in.categoryFirst > 0)
    r.blocks.push_back({in.categoryFirst, kCategorySection,
                        recio::FormatLine("('Fixed effects based on index variable ',A8)",
                                          {CountVariableName(in.categoryVariable)})});
  // The effects are those of the model as fitted, the category dummies among the count
  // regressors.
  const int K_fit = K, n_est = n;
  Vec est_fit, V_fit;
  r.after_table = [&](EstimationResult& res) {
    // The cluster-corrected covariance, when the table formed it, is the one reported on.
    if (in.clustered) V = res.V;
    est_fit = est;
    V_fit = V;
    // The category fixed effects: b_ONE + delta_k, and b_ONE for the last category; the
    // dummies leave the stored b and V.
    if (in.categoryFirst > 0) {
      double b_one = 0.0;
      for (int k = 1; k <= K; ++k)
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
      for (int a = 1; a <= nk; ++a) {
        const int ja = keep[Z(a - 1)];
        e2[Z(a)] = est[Z(ja)];
        c2[Z(a)] = codes[Z(ja)];
        for (int q = 1; q <= nk; ++q) V2[Z((a - 1) * nk + q)] = V[Z((ja - 1) * n + keep[Z(q - 1)])];
      }
      est = e2;
      V = V2;
      codes = c2;
      n = nk;
      K -= in.categoryCount;
    }
    // The set-up for PARTIALS (splitting variables only): the dispersion flag and the
    // splitting link behind the variable list.
    if (!tau_form) {
      PartialsSetup& p = res.partials;
      p.type = kPartialsZeroInflatedSetup;
      p.b = est;
      p.V = V;
      p.list.assign(codes.begin(), codes.begin() + n + 1);
      p.list.push_back(hd);
      p.list.push_back(c.inflationLink);
      p.m1 = K;
      p.m2 = n;
    }
    // The stored results: B, VARB and the splitting coefficients (tau) as ZAPTAU.
    if (hd != 0) res.scalars.push_back({kScalarLmda, est[Z(K + 1)], "ALPHA"});
    if (tau_form) res.scalars.push_back({kScalarTheta, est[Z(n)], "TAU"});
    const int m = std::max(1, M);
    res.stored.k = n;
    res.stored.b = est;
    res.stored.V = V;
    res.stored.third.assign(est.begin() + K + hd, est.begin() + K + hd + m + 1);
    res.stored.third_name = "ZAPTAU";
    res.labels.list = codes;
    res.labels.names.assign(Z(n + 1), EngineName());
    for (int k = 1; k <= n; ++k) GetVariableName(codes[Z(k)], res.labels.names[Z(k)]);
    if (hd != 0) res.labels.names[Z(K + 1)] = EngineName("ALPHA");
    if (tau_form) res.labels.names[Z(n)] = EngineName("TAU");
    res.table_entry.label = zi_name;
    res.table_entry.statistics = {{"Log-L   ", LM}, {"VuongSt ", vuong}};
    res.table_entry.k = n;
    res.table_entry.codes = codes;
  };
  // The caller's scalars of the count sample come first among the stored results.
  if (!PublishEstimates(r, [&] { store_scalars(K, LM); })) return 0;
  if (ModelCommandSwitches.Word(kMarketsPosition) != 0) {
    ZeroInflatedEffectsInputs e;
    e.K = K_fit;
    e.M = M;
    e.hd = hd;
    e.n = n_est;
    e.link = c.inflationLink;
    e.dependent = in.dependent;
    e.countList = in.countList;
    e.splitList = in.splitList;
    e.countMeans = in.countMeans;
    e.splitMeans = in.splitMeans;
    e.b = est_fit;
    e.V = V_fit;
    ReportZeroInflatedEffects(e);
  }

  // The kept values and the listing.
  CountKeepInputs keep;
  keep.dependent = in.dependent;
  keep.list = in.countList;
  keep.b = b_fit;
  keep.mean = CountMeanKind::kZeroInflated;
  keep.logl = terms.logl;
  KeepCountModelPredictions(keep);
  return 0;
}

}  // namespace tbk
