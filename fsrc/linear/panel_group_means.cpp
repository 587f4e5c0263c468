// The group-means regression of REGRESS;Panel;Means (see panel_run.h): least squares on the
// group means, each group with data one observation weighted by N' W(i) / n (1 in a balanced
// panel), with White's covariance from the unweighted group residuals.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/results_boxes.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"

namespace tbk {

namespace {

constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
// The variable slot that names the group weights in the box's weighting line (beyond the
// data columns a panel run can use).
constexpr int kGroupWeightSlot = 899;
constexpr int kMeansDegreesOfFreedomError = 626;

}  // namespace

bool FitGroupMeansRegression(PanelRun& run) {
  const int K = run.K;
  const int P = K + 1;
  const int Nd = run.groups_with_data;
  int err = 0;
  if (Nd <= P) {
    ReportErrorText(kMeansDegreesOfFreedomError, "Insufficient degrees of freedom for means regr.",
                    err);
    return false;
  }
  // The group rows [xbar(i), 1] and their weights.
  std::vector<double> row(Z(P) + 1, 1.0);
  auto load = [&](int g) {
    for (int k = 1; k <= K; ++k) row[Z(k)] = run.gx[Z(g) * Z(K) + Z(k) - 1];
  };
  const double weight_scale = Nd / run.nreg;
  std::vector<double> A(Z(P) * Z(P) + 1, 0.0), c(Z(P) + 1, 0.0);
  double omega_sum = 0.0, omega_y = 0.0;
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    load(g);
    const double omega = weight_scale * run.gw[Z(g)];
    const double y = run.gy[Z(g)];
    omega_sum += omega;
    omega_y += omega * y;
    for (int i = 1; i <= P; ++i) {
      c[Z(i)] += omega * row[Z(i)] * y;
      for (int j = 1; j <= P; ++j) A[Z(i - 1) * Z(P) + Z(j)] += omega * row[Z(i)] * row[Z(j)];
    }
  }
  double logdet = 0.0;
  std::vector<double> work(Z(P) + 1, 0.0);
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, P, A.data(), work.data(), 2, 0, status);
  if (status != 0) {
    ReportError(131, err);
    return false;
  }
  std::vector<double> b(Z(P) + 1, 0.0);
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j) b[Z(i)] += A[Z(i - 1) * Z(P) + Z(j)] * c[Z(j)];
  // Residuals: e'e weighted, the middle of White's matrix unweighted.
  const double ybar = omega_y / omega_sum;
  double ee = 0.0, tss = 0.0;
  std::vector<double> M(Z(P) * Z(P) + 1, 0.0);
  for (int g = 0; g < run.N; ++g) {
    if (!run.Counts(g)) continue;
    load(g);
    const double omega = weight_scale * run.gw[Z(g)];
    double e = run.gy[Z(g)];
    for (int k = 1; k <= P; ++k) e -= b[Z(k)] * row[Z(k)];
    ee += omega * e * e;
    tss += omega * (run.gy[Z(g)] - ybar) * (run.gy[Z(g)] - ybar);
    for (int i = 1; i <= P; ++i)
      for (int j = 1; j <= P; ++j) M[Z(i - 1) * Z(P) + Z(j)] += e * e * row[Z(i)] * row[Z(j)];
  }
  const double df = Nd - P;
  if (!(ee > 0.0)) {
    ReportErrorText(0, "Group Means Regression", err);
    ReportError(223, err);
    return false;
  }
  std::vector<double> AM(Z(P) * Z(P) + 1, 0.0), V(Z(P) * Z(P) + 1, 0.0);
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j)
      for (int l = 1; l <= P; ++l)
        AM[Z(i - 1) * Z(P) + Z(j)] += A[Z(i - 1) * Z(P) + Z(l)] * M[Z(l - 1) * Z(P) + Z(j)];
  for (int i = 1; i <= P; ++i)
    for (int j = 1; j <= P; ++j)
      for (int l = 1; l <= P; ++l)
        V[Z(i - 1) * Z(P) + Z(j)] += AM[Z(i - 1) * Z(P) + Z(l)] * A[Z(l - 1) * Z(P) + Z(j)];
  const double s2 = ee / df;
  const double s = std::sqrt(s2);
  const double r2 = 1.0 - ee / tss;
  const double sy = std::sqrt(tss / (Nd - 1.0));
  const double logl = -0.5 * Nd * (std::log(ee / Nd) + kLogTwoPiPlusOne);

  // The box: the group weights shown as the weighting variable "NTi/Nobs".
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Group Means Regression");
  OutputPageBuffer.count = 1;
  {
    ModelVariableListRecord& L = ModelVariableList;
    EngineName kept_name;
    GetVariableName(kGroupWeightSlot, kept_name);
    const RestoreOnExit<int> weight(L.weight_variable);
    SetVariableName(kGroupWeightSlot, EngineName("NTi/Nobs"));
    L.weight_variable = kGroupWeightSlot;
    PrintLeastSquaresResultsBox(P, EngineName("YBAR(i.)"), run.ybar, sy, r2, s, Nd,
                                kOrdinaryLeastSquares, LeastSquaresBoxWordsRecord{});
    SetVariableName(kGroupWeightSlot, kept_name);
  }

  // Posting and the stored results.
  EstimationResult r;
  r.b = b;
  r.V = V;
  r.codes = run.list;
  r.aux = run.mean;
  r.least_squares = true;
  r.partials = LinearFunctionPartials(b, V, run.list, P);
  r.stored.b = b;
  r.stored.V = V;
  r.scalars = {{kScalarSsqrd, s2, ""},   {kScalarS, s, ""},
               {kScalarRsqrd, r2, ""},   {kScalarSumsqdev, ee, ""},
               {kScalarSy, sy, ""},      {kScalarNreg, static_cast<double>(Nd), ""},
               {kScalarDegfrdm, df, ""}, {kScalarKreg, static_cast<double>(K), ""},
               {kScalarRho, 0.0, ""},    {kScalarLogl, logl, ""}};
  r.labels.names.assign(Z(P) + 1, EngineName());
  for (int i = 1; i <= P; ++i) GetVariableName(run.list[Z(i)], r.labels.names[Z(i)]);
  r.labels.prefix1 = "B";
  r.table_entry.label = "GrpMeans";
  r.table_entry.statistics = {{"Rsqrd", r2}, {"s.d.ebar", s}, {"", 0.0}};
  // The table's t ratios take this regression's degrees of freedom: its observations are the
  // groups, not the rows of the sample.
  r.table_observations = Nd;
  // The labels and the ;Table entry are those of a regression.
  const RestoreOnExit<int> model(CurrentModelCode);
  if (!PublishEstimates(r, [] { CurrentModelCode = kModelLinearRegression; })) {
    SetExitCode(ExitCode::kFinished);
    return true;
  }
  return true;
}

}  // namespace tbk
