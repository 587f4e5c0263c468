// ALPHA (see scale_reliability.h). One pass gathers the complete observations; the item
// moments, the covariances of the items with the full sum and with each sum that leaves one
// item out are then formed from them with divisor n - 1.
#include "fsrc/descriptive/scale_reliability.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kAlphaError = 455;
constexpr int kItemLimit = 149;
constexpr std::size_t kDescriptionLength = 64;
constexpr const char* kBadData = "Bad variable - no data or no variation";

std::string Rule() {
  return "--------+" + std::string(63, '-');
}

// ;Labels=text: the scale variable's description (its definition, replaced or added).
void DescribeScale(const std::string& name) {
  std::string_view value;
  if (!FindSubcommandValue("LAB", value)) return;
  std::string text(value.substr(0, value.find_first_of(";$")));
  text.resize(kDescriptionLength, ' ');
  DefinitionTableRecord& d = DefinitionTable;
  int entry = FindDefinition(EngineName(name));
  if (entry == 0) {
    if (d.count >= kDefinitionLimit) return;
    entry = ++d.count;
  }
  d.name[At(entry)] = EngineName(name);
  d.text[At(entry)] = text;
}

struct ItemStatistics {
  double mean = 0.0, sd = 0.0, minimum = 1e10, maximum = -1e10;
  int valid = 0;
};

}  // namespace

void RunScaleReliability(ModelCommandRecord&) {
  if (RefuseUnbuiltSubcommand("ALPHA;", {"RHS", "KEEP", "MEA", "LAB"})) return;
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> items;
  for (int i = 0; i < L.rhs_count; ++i) items.push_back(std::abs(L.Entry(L.lhs_count + 1 + i)));
  const auto K = static_cast<int>(items.size());
  if (K < 2) return ReportErrorText(kAlphaError, kBadData);
  if (K > kItemLimit) return ReportErrorText(kAlphaError, "ALPHA: at most 149 items.");
  // An item listed twice would count its variance twice and mean nothing of the scale.
  for (int k = 1; k < K; ++k)
    if (std::find(items.begin(), items.begin() + k, items[static_cast<std::size_t>(k)]) !=
        items.begin() + k)
      return ReportErrorText(
          kAlphaError,
          "ALPHA lists " +
              RightTrimmedText(PaddedVariableName(items[static_cast<std::size_t>(k)])) +
              " twice. Each item may be listed once.");
  const std::string scale_name = KeptVariableName();
  int scale = 0;
  if (!scale_name.empty()) {
    DescribeScale(scale_name);
    scale = PrepareKeptVariable(scale_name);
  }
  int mean_pos = 0, mean_end = 0;
  FindSubcommand("MEA", mean_pos, mean_end);
  const bool mean_scale = mean_pos != 0;
  const double f = mean_scale ? 1.0 / K : 1.0;

  // The complete observations, and each item's valid count over the whole sample.
  std::vector<ItemStatistics> item(static_cast<std::size_t>(K));
  std::vector<std::vector<double>> rows;
  std::vector<int> data_rows;
  const int observations = WalkSample(DataAreaShape.SampleCount, [&](int) {
    std::vector<double> x(static_cast<std::size_t>(K));
    bool complete = true;
    for (int k = 0; k < K; ++k) {
      x[static_cast<std::size_t>(k)] = CurrentObservation[At(items[static_cast<std::size_t>(k)])];
      if (IsNotMissingValue(x[static_cast<std::size_t>(k)]))
        ++item[static_cast<std::size_t>(k)].valid;
      else
        complete = false;
    }
    if (!complete) return;
    rows.push_back(std::move(x));
    data_rows.push_back(DataAreaShape.CurrentRow);
  });
  const auto n = static_cast<double>(rows.size());
  if (rows.size() < 4) return ReportErrorText(kAlphaError, kBadData);

  // Item moments and the covariances of the items and the full sum (index K).
  const std::size_t m = static_cast<std::size_t>(K) + 1;
  std::vector<double> mean(m, 0.0), C(m * m, 0.0);
  for (const auto& x : rows) {
    double s = 0.0;
    for (int k = 0; k < K; ++k) {
      const double v = x[static_cast<std::size_t>(k)];
      ItemStatistics& it = item[static_cast<std::size_t>(k)];
      it.minimum = std::min(it.minimum, v);
      it.maximum = std::max(it.maximum, v);
      mean[static_cast<std::size_t>(k)] += v;
      s += v;
    }
    mean[m - 1] += s;
  }
  for (double& v : mean) v /= n;
  for (const auto& x : rows) {
    std::vector<double> d(m);
    double s = 0.0;
    for (int k = 0; k < K; ++k) {
      d[static_cast<std::size_t>(k)] =
          x[static_cast<std::size_t>(k)] - mean[static_cast<std::size_t>(k)];
      s += x[static_cast<std::size_t>(k)];
    }
    d[m - 1] = s - mean[m - 1];
    for (std::size_t a = 0; a < m; ++a)
      for (std::size_t b = 0; b < m; ++b) C[a * m + b] += d[a] * d[b];
  }
  for (double& c : C) c /= n - 1.0;
  auto cov = [&](int a, int b) {
    return C[static_cast<std::size_t>(a) * m + static_cast<std::size_t>(b)];
  };
  for (int k = 0; k < K; ++k) {
    ItemStatistics& it = item[static_cast<std::size_t>(k)];
    it.mean = mean[static_cast<std::size_t>(k)];
    it.sd = std::sqrt(std::fabs(cov(k, k)));
    if (it.sd <= 1e-6) return ReportErrorText(kAlphaError, kBadData);
  }
  if (scale != 0)
    for (std::size_t r = 0; r < rows.size(); ++r) {
      double s = 0.0;
      for (const double v : rows[r]) s += v;
      StoreDataCell(data_rows[r], scale - 1, f * s);  // data columns skip ONE
    }

  // The sums without item j: Var(S - x_j) = Var S - 2 Cov(S, x_j) + Var x_j, and
  // Cov(x_j, S - x_j) = Cov(x_j, S) - Var x_j.
  const int S = K;
  const double sd_S = std::sqrt(std::fabs(cov(S, S)));
  std::vector<double> corr(static_cast<std::size_t>(K * K), 0.0);
  for (int a = 0; a < K; ++a)
    for (int b = 0; b < K; ++b)
      corr[static_cast<std::size_t>(a * K + b)] =
          cov(a, b) / (item[static_cast<std::size_t>(a)].sd * item[static_cast<std::size_t>(b)].sd);
  double sum_r = 0.0;
  for (int a = 0; a < K; ++a)
    for (int b = a + 1; b < K; ++b) sum_r += corr[static_cast<std::size_t>(a * K + b)];
  const double r = sum_r / static_cast<double>(K * (K - 1) / 2);
  const double alpha = K * r / (1.0 + (K - 1) * r);

  const std::string rule = Rule();
  WriteOutputLine(rule);
  WriteOutputFormat("('Summary Item Statistics: Cronbach Alpha: ',F9.6,', Average Corr: ',F6.4)",
                    {alpha, r});
  bool described = false;
  for (const int v : items)
    described = described || FindDefinition(EngineName(PaddedVariableName(v))) != 0;
  if (described) {
    WriteOutputLine(rule);
    WriteOutputLine("Variable|Description");
    WriteOutputLine(rule);
    for (const int v : items) {
      const int def = FindDefinition(EngineName(PaddedVariableName(v)));
      WriteOutputFormat("(A8,'|',A64,7X)", {PaddedVariableName(v),
                                            def != 0 ? DefinitionTable.text[At(def)]
                                                     : std::string("---") + std::string(61, ' ')});
    }
  }
  WriteOutputLine(rule);
  WriteOutputLine("Items   |      Mean   Std. Dev.    Minimum    Maximum     Obs  Missing");
  WriteOutputLine(rule);
  for (int k = 0; k < K; ++k) {
    const ItemStatistics& it = item[static_cast<std::size_t>(k)];
    WriteOutputFormat("(A8,'|',4F11.6,2I8)",
                      {PaddedVariableName(items[static_cast<std::size_t>(k)]), it.mean, it.sd,
                       it.minimum, it.maximum, it.valid, observations - it.valid});
  }
  WriteOutputLine(rule);
  WriteOutputLine("Item Sum| Cov Cor(Sum) Cor(sum[-k])  AvgCor Alpha[-k] Xbar[-k] Sdev[-k]");
  WriteOutputLine(rule);
  for (int k = 0; k < K; ++k) {
    const double var_k = cov(k, k), cov_kS = cov(k, S);
    const double var_rest = cov(S, S) - 2.0 * cov_kS + var_k;
    const double sd_rest = std::sqrt(std::fabs(var_rest));
    double spread = 0.0;  // the sum of the other items' variances
    double avg = 0.0;
    for (int j = 0; j < K; ++j) {
      if (j == k) continue;
      spread += cov(j, j);
      avg += corr[static_cast<std::size_t>(j * K + k)];
    }
    // Two items leave one: its alpha has no meaning.
    const std::string left_out =
        K == 2 ? std::string("       NA")
               : recio::FormatLine("(F9.4)", {(K - 1.0) / (K - 2.0) * (1.0 - spread / var_rest)});
    WriteOutputFormat(
        "(A8,'| ',A1,F8.4,2F11.4,A9,F11.4,F9.4)",
        {PaddedVariableName(items[static_cast<std::size_t>(k)]), cov_kS < 0.0 ? "-" : "+",
         cov_kS / (item[static_cast<std::size_t>(k)].sd * sd_S),
         (cov_kS - var_k) / (item[static_cast<std::size_t>(k)].sd * sd_rest), avg / (K - 1),
         left_out, mean[m - 1] - mean[static_cast<std::size_t>(k)], sd_rest});
  }
  WriteOutputLine(rule);
  WriteOutputFormat("('Notes: 1. Values based on',I6,' complete obs. after listwise deletion.')",
                    {static_cast<int>(rows.size())});
  WriteOutputLine("       2. [-k] indicates computation based on sum without variable k.");
  if (scale != 0)
    WriteOutputFormat("(7X,'3. ',A4,' of',I3,' items saved as variable ',A8,' in the data area.')",
                      {mean_scale ? "Mean" : "Sums", K, PaddedVariableName(scale)});
}

}  // namespace tbk
