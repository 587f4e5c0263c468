// The hurdle count model's fit, results table and stored results (see hurdle.h).
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/count/count_driver_support.h"
#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/count/hurdle.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/results_table.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

using Vec = std::vector<double>;

constexpr int kDispersionSection = 1;
constexpr int kCountSection = 2;
constexpr int kHurdleSection = 3;
constexpr int kAlphaLabelSlot = 901;

}  // namespace

int RunHurdleModel(const HurdleInputs& in, const std::function<void(int, double)>& store_scalars) {
  const CountCriterionSettingsRecord& c = CountCriterionSettings;
  const int K = static_cast<int>(in.countList.size()) - 1;
  const int M = static_cast<int>(in.hurdleList.size()) - 1;
  const bool nb = c.hurdleCountKind == 1;
  const int n = K + M + (nb ? 1 : 0);

  Vec b(in.startB), V, g;
  b.resize(Z(n + 1), 0.0);
  double F = 0.0;
  const int fit = FitCountCriterion(n, b, V, F, g);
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

  // alpha = 1/theta is reported for the negative binomial count part.
  Vec est(b.begin(), b.begin() + n + 1);
  if (nb) {
    const double alpha = 1.0 / b[Z(n)];
    est[Z(n)] = alpha;
    const double a2 = alpha * alpha;
    for (int j = 1; j < n; ++j) {
      V[Z((j - 1) * n + n)] *= -a2;
      V[Z((n - 1) * n + j)] *= -a2;
    }
    V[Z(n * n)] *= a2 * a2;
  }

  static const char* const kLinks[] = {"LOGIT  hurdle equation", "PROBIT hurdle equation",
                                       "ClogLog hurdle equation"};
  ClearPageBuffer();
  OutputPageBuffer.line[At(1)] = OutputLine(nb ? "Negative binomial hurdle model for counts"
                                               : "Poisson hurdle model for counts");
  PrintModelResultsHeader(n, n - K, in.poissonLogL, LM,
                          EngineName(CountVariableName(in.dependent)));
  AddCountBoxLines({kLinks[std::clamp(c.hurdleLink, 0, 2)]});

  ParameterGroupHeadings[At(kDispersionSection)] = "Dispersion parameter for count data model";
  ParameterGroupHeadings[At(kCountSection)] = "Parameters of count model equation";
  ParameterGroupHeadings[At(kHurdleSection)] = "Parameters of binary hurdle equation";
  VariableNameTable[At(kAlphaLabelSlot)] = EngineName("Alpha");
  std::vector<int> codes(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = in.countList[Z(k)];
  for (int m = 1; m <= M; ++m) codes[Z(K + m)] = in.hurdleList[Z(m)];
  if (nb) codes[Z(n)] = kAlphaLabelSlot;
  {
    std::vector<int> post(codes);
    post[Z(1)] += 1000 * kCountSection;
    post[Z(K + 1)] += 1000 * kHurdleSection;
    if (nb) post[Z(n)] += 1000 * kDispersionSection;
    Vec bp(est), Vp(V), aux(Z(n + 2), 0.0), pw(Z(n + 5), 0.0);
    CovarianceFormWord = 0;
    AccumulateReplicationEstimates(n, bp.data(), Vp.data(), post.data(), aux.data(), pw.data(), 1);
  }
  if (IsImputationRunActive()) return 0;

  store_scalars(K, LM);
  ScalarTable.name[At(kScalarLmda)] = EngineName("ALPHA");
  SetResultScalar(kScalarLmda, est[Z(n)]);
  SetResultScalar(kScalarExitcode, 0.0);
  StoreEstimationVectors(est.data(), V.data(), nullptr, n, 0);
  std::vector<EngineName> labels(Z(n + 1));
  for (int k = 1; k <= n; ++k) GetVariableName(codes[Z(k)], labels[Z(k)]);
  if (nb) labels[Z(n)] = EngineName("ALPHA");
  BuildParameterLabels(codes.data(), n, labels.data(), "", "", 0);
  const ModelTableStatistic statistics[] = {{"Log-L   ", LM}, {"Log-L(0)", in.poissonLogL}};
  StoreModelInTable("Hurdle", statistics, n, est.data(), V.data(), VariableNameTable.base(),
                    codes.data());
  return 0;
}

}  // namespace tbk
