// The multinomial logit with random effects (see random_parameters_multinomial.h).
#include "fsrc/mixed/random_parameters_multinomial.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/numerics/index.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kConstantSlot = 900;
constexpr int kScaleSlot = 920;
constexpr int kCholeskySlot = 850;
constexpr int kFirstPeriodConstantSlot = 940;
constexpr int kLoadingSlot = 960;

// The label of outcome k: the stem and k, "Alpha(1)" up to 10 outcomes, "Alpha_01" beyond.
std::string OutcomeLabel(const char* stem, int k, int outcomes) {
  return outcomes <= 10 ? recio::FormatLine("(A5,'(',I1,')')", {std::string(stem), k})
                        : recio::FormatLine("(A5,'_',I2.2)", {std::string(stem), k});
}

}  // namespace

double MultinomialLogitPeriod(double y, const double* a, int J, double* d) {
  const int j = std::clamp(static_cast<int>(std::lround(y)), 0, J);
  double top = 0.0;
  for (int m = 1; m <= J; ++m) top = std::max(top, a[m]);
  double sum = std::exp(-top);
  for (int m = 1; m <= J; ++m) sum += std::exp(a[m] - top);
  const double log_denominator = top + std::log(sum);
  for (int m = 1; m <= J; ++m) d[m] = (m == j ? 1.0 : 0.0) - std::exp(a[m] - log_denominator);
  return (j == 0 ? 0.0 : a[j]) - log_denominator;
}

std::vector<int> MultinomialOutcomeTags(const RandomParametersModelRecord& M) {
  // The dynamic form's set-up tagged its regressors itself (the first period's J + 1..2J).
  if (M.sw.dynamic_logit) return M.equation;
  const RandomParametersLayout& Y = M.layout;
  const int J = Y.NRP, per = J > 0 ? Y.NFX / J : 0;
  std::vector<int> tags;
  for (int i = 0; i < Y.NFX; ++i) tags.push_back(per > 0 ? i / per + 1 : 1);
  for (int k = 1; k <= J; ++k) tags.push_back(k);
  return tags;
}

void MultinomialLogitStartValues(RandomParametersModelRecord& M, std::vector<double>& b, int& K0) {
  const RandomParametersLayout& Y = M.layout;
  for (int k = 1; k <= Y.KX; ++k) b[Z(k)] = M.b[Z(k)];
  K0 = Y.KX;
  // The means of the regressors as the driver lists them (each variable once per outcome).
  const ModelVariableListRecord& L = ModelVariableList;
  std::vector<double> means(Z(Y.KX), 0.0);
  for (int k = 0; k < Y.KX; ++k)
    for (int i = 1; i <= L.rhs_count && Z(i - 1) < M.means.size(); ++i)
      if (L.entry[Z(L.lhs_count + i)] == M.regressors[Z(k)]) means[Z(k)] = M.means[Z(i - 1)];
  M.means = means;
}

void LabelRandomEffectsLogitParameters(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const bool dynamic = M.sw.dynamic_logit;
  const int J = dynamic ? Y.NRP / 2 : Y.NRP, outcomes = J + 1;
  const std::vector<int> tags = MultinomialOutcomeTags(M);
  EngineName name;
  GetVariableName(M.dependent, name);
  // The shared labels (of the Cholesky elements) give way to the form's own.
  r.blocks.clear();
  r.label_slots.clear();
  for (int k = 1; k <= J; ++k)
    for (int i = 1; i <= Y.NFX; ++i)
      if (tags[Z(i - 1)] == k) {
        r.blocks.push_back(
            {i, k,
             recio::FormatLine("('Nonrandom Parameters of Characteristics in Prob[',A8,']=',I2.2)",
                               {name.str(), k})});
        break;
      }
  auto label = [&](int row, int slot, const std::string& text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  for (int k = 1; k <= J; ++k) {
    label(Y.Mean(k), kConstantSlot + k, OutcomeLabel("Alpha", k, outcomes));
    label(Y.Scale(k), kScaleSlot + k, OutcomeLabel(Y.COR != 0 ? "sqr_D" : "Sigma", k, outcomes));
  }
  // The dynamic form: the first period's constants and the loadings of the effects on it.
  for (int k = 1; dynamic && k <= J; ++k) {
    label(Y.Mean(J + k), kFirstPeriodConstantSlot + k, OutcomeLabel("Theta", k, outcomes));
    label(Y.Scale(J + k), kLoadingSlot + k, OutcomeLabel("Phi  ", k, outcomes));
  }
  for (int i = 1; dynamic && i <= Y.NFX; ++i)
    if (tags[Z(i - 1)] > J) {
      r.blocks.push_back({i, outcomes + 2, "(Estimated Control Function RE/MNL for Period. 1)"});
      break;
    }
  // The Cholesky elements C(i,j) (their slots below the constants').
  int c = 0;
  for (int i = 2; Y.COR != 0 && i <= J; ++i)
    for (int j = 1; j < i; ++j) {
      ++c;
      label(Y.CholeskyAt(i, j), kCholeskySlot + c,
            recio::FormatLine("('C(',I2.2,',',I2.2,')')", {i, j}));
    }
  r.blocks.push_back({Y.Mean(1), outcomes, "Means of Random Effects"});
  r.blocks.push_back({Y.Scale(1), outcomes + 1,
                      Y.COR != 0 ? "Diagonals of Cholesky Matrix. V = CDC'"
                                 : "Standard Deviations of Random Effects"});
  if (Y.COR != 0 && J > 1)
    r.blocks.push_back(
        {Y.CholeskyAt(2, 1), outcomes + 4, "Below diagonal elements of Cholesky matrix C in CDC'"});
}

std::vector<std::string> RandomEffectsLogitHeaderRows() {
  return {"Beta(0)=(0...,0),alpha(0)=0, sigma(0)=0", "Use the PARTIALS to get partial effects"};
}

}  // namespace tbk
