// The ROC curve of a fitted binary model (see roc_curve.h).
#include "fsrc/choice/roc_curve.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kRocCutoffs = 201;
constexpr int kRocSizeError = 783;
constexpr double kTwoOverPi = 0.63661977236758134308;

// Labels by label number (the link, or the link + 5 for a heteroscedastic model); the
// arctangent model has a label of its own.
constexpr std::array<const char*, 8> kModelLabels = {"",
                                                     "  Probit    ",
                                                     "  Logit     ",
                                                     "Compl.LogLog",
                                                     "  Log Log   ",
                                                     "  Scobit    ",
                                                     " Probit/Het ",
                                                     " Logit/Het  "};
constexpr const char* kArctangentLabel = " ArcTangent ";

double Probability(double z, int link, double power) {
  switch (link) {
    case kRocProbit:
      return NormalCdf(std::clamp(z, -20.0, 7.9));
    case kRocComplementaryLogLog:
      return -std::expm1(-std::exp(std::min(z, 700.0)));
    case kRocLogLog:
      return std::exp(-std::exp(std::min(-z, 700.0)));
    case kRocArctangent:
      return kTwoOverPi * std::atan(std::exp(std::min(z, 700.0)));
    default: {
      const double lambda = 1.0 / (1.0 + std::exp(std::min(-z, 700.0)));
      return link == kRocScobit ? std::pow(lambda, power) : lambda;
    }
  }
}

// The tick labels of both axes: 0 to 100 percent in four steps.
std::string PercentLabels() {
  return PlotFields({"  0.00  ", " 25.00  ", " 50.00  ", " 75.00  ", "100.00  "});
}

void SendRocPlot(const PlotRequestBlockRecord& b, const std::vector<float>& values,
                 const std::string& x_name, const std::string& keyword, const std::string& title,
                 const std::vector<std::string>& legend, const PlotWindowRequest& request = {}) {
  const std::array<float, 4> range = {0.0F, 1.0F, 0.0F, 1.0F};
  const std::vector<int> control = XYPlotControl(4, 4, 5, 5, 2, 1);
  const std::string blank(8, ' ');
  SendPlotRequest(b, kRocCutoffs, values, range, control, PlotField(x_name), blank, PercentLabels(),
                  PlotField(keyword), blank, PercentLabels(), 1, PlotField(title, kPlotTextLength),
                  b.subtitle_flag(), b.text[kPlotSubtitle], PlotFields(legend),
                  b.text[kPlotVerticalAxis], b.vaxis_flag(), {}, request);
}

}  // namespace

void ComputeRocCurve(const double* b, const int* list, int count_code, int dependent, int link,
                     const PlotRequestBlockRecord& texts) {
  if (IsImputationRunActive()) return;
  const int N = DataAreaShape.SampleCount;
  if (N > kRocSampleLimit) {
    int err = 0;
    ReportErrorText(
        kRocSizeError,
        recio::FormatLine("('Cannot compute ROC for > 375,000 points. N=',I7,'.')", {N}), err);
    return;
  }
  int K = count_code, K2 = 0, label = link;
  if (link < 3 && count_code > 1000) {
    K2 = count_code / 1000;
    K = count_code - 1000 * K2;
    label = link + 5;
  }
  const double power = link == kRocScobit ? b[K + 1] : 1.0;

  // The fitted probabilities in single precision, those of the ones (y > 0.5) and of the
  // zeros apart, each sorted: at a cutoff t the ones predicted one are those above t, the
  // zeros predicted zero those at or below it. A probability that is not a number is never
  // above a cutoff.
  std::vector<float> p1, p0;
  double N1 = 0.0;
  WalkSample(N, [&](int) {
    const double y = CurrentObservation[At(dependent)];
    N1 += y;
    double z = CurrentIndex(list, b, K);
    if (K2 > 0) z /= std::exp(CurrentIndex(list + K, b + K, K2));
    auto p = static_cast<float>(Probability(z, link, power));
    if (std::isnan(p)) p = -1.0F;
    (y > 0.5 ? p1 : p0).push_back(p);
    return true;
  });
  std::sort(p1.begin(), p1.end());
  std::sort(p0.begin(), p0.end());
  const double N0 = static_cast<double>(p1.size() + p0.size()) - N1;

  // The cutoff pass: t runs from 1 down by 0.005 in single precision.
  std::array<double, kRocCutoffs> cutoff{}, sensitivity{}, specificity{};
  float t = 1.0F;
  for (int k = 0; k < kRocCutoffs; ++k) {
    cutoff[static_cast<std::size_t>(k)] = 1.0 - k * 0.005;
    const auto ones = static_cast<double>(p1.end() - std::upper_bound(p1.begin(), p1.end(), t));
    const auto zeros = static_cast<double>(std::upper_bound(p0.begin(), p0.end(), t) - p0.begin());
    // A sample without ones (or zeros) has no share of them: 0, not a division by zero.
    sensitivity[static_cast<std::size_t>(k)] = N1 != 0.0 ? ones / N1 : 0.0;
    specificity[static_cast<std::size_t>(k)] = N0 != 0.0 ? zeros / N0 : 0.0;
    t = t - 0.005F;
  }

  const std::string name = link == kRocArctangent && K2 == 0
                               ? kArctangentLabel
                               : kModelLabels[static_cast<std::size_t>(std::clamp(label, 1, 7))];
  const std::size_t n = kRocCutoffs;
  if (OutputSwitches.OutputSuppressed != 1) {
    // The ROC curve: 1 - specificity against sensitivity, with the diagonal.
    std::vector<float> roc(3 * n);
    for (std::size_t k = 0; k < n; ++k) {
      roc[k] = static_cast<float>(1.0 - specificity[k]);
      roc[n + k] = static_cast<float>(sensitivity[k]);
      roc[2 * n + k] = roc[k];
    }
    double area = 0.0;
    for (std::size_t k = 0; k + 1 < n; ++k)
      area += 0.5 * (static_cast<double>(roc[n + k]) + roc[n + k + 1]) *
              (static_cast<double>(roc[k + 1]) - roc[k]);
    SendRocPlot(texts, roc, "1 - Spec", "Recvr_Op",
                recio::FormatLine("('ROC Curve for ',A12,' Model. Area =',F8.6)", {name, area}),
                {"%Fit=1|1", "No fit  "});
  }
  // The shares against the cutoff, drawn with the kernel plot's titling; they are also
  // OPERCHAR.
  std::vector<float> shares(3 * n);
  for (std::size_t k = 0; k < n; ++k) {
    shares[k] = static_cast<float>(cutoff[k]);
    shares[n + k] = static_cast<float>(sensitivity[k]);
    shares[2 * n + k] = static_cast<float>(specificity[k]);
  }
  if (OutputSwitches.OutputSuppressed != 1) {
    PlotWindowRequest request;
    request.window.kernel = 1;
    SendRocPlot(texts, shares, "CutoffPt", "PropCrct",
                recio::FormatLine(
                    "('Percent of Ones and Zeros Correctly Predicted by ',A12,' Model.')", {name}),
                {"%Fit=1|1", "%Fit=0|0"}, request);
  }
  std::vector<double> table(3 * n);
  for (std::size_t k = 0; k < n; ++k)
    for (std::size_t j = 0; j < 3; ++j) table[3 * k + j] = shares[j * n + k];
  StoreNamedMatrix(table, EngineName("OPERCHAR"), kRocCutoffs, 3);
}

}  // namespace tbk
