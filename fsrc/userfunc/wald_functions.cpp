// WALD and the sample pass (see wald_functions.h).
#include "fsrc/userfunc/wald_functions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/estimation_result.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/prescan_records.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

using Vec = std::vector<double>;

constexpr int kDefaultKrinskyRobbDraws = 1000;
constexpr double kWaldFloor = 0.001;
constexpr int kBoxWidth = 66;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

double Weight() {
  const ModelVariableListRecord& l = ModelVariableList;
  const int w = l.weight_variable;
  const double value = w > 1 && w <= kObservationSlots ? CurrentObservation[At(w)] : 1.0;
  return value * l.weight_scale;
}

bool HasOption(std::string_view key, std::string* value = nullptr) {
  int position = 0;
  std::string text;
  if (!FindUserFunctionSubcommand(key, position, text)) return false;
  if (value != nullptr) *value = position > 0 ? text : std::string();
  return true;
}

// f(1..q) at b for the current observation. false when a function cannot be computed.
bool EvaluateAll(const Vec& b, int q, Vec& f) {
  double result = 0.0;
  int err = 0;
  EvaluateUserFunction(result, b.data(), err);
  if (err != 0) return false;
  for (int k = 1; k <= q; ++k) {
    f[Z(k)] = CompiledUserFunctions.FunctionValue[At(k)];
    if (!std::isfinite(f[Z(k)])) return false;
  }
  return true;
}

// The ;Keep=list of function numbers, sorted; empty when absent or when an entry lies
// outside 1..q (all functions are then tested).
std::vector<int> KeptFunctions(int q) {
  std::string text;
  if (!HasOption("KEEP", &text) || text.empty()) return {};
  std::vector<int> list;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string item = text.substr(from, comma - from);
    int v = 0;
    for (char ch : item) v = ch >= '0' && ch <= '9' && v < 1000 ? 10 * v + (ch - '0') : -1;
    if (item.empty() || v < 1 || v > q) return {};
    list.push_back(v);
    from = comma + 1;
  }
  if (list.empty() || static_cast<int>(list.size()) > q) return {};
  std::sort(list.begin(), list.end());
  return list;
}

}  // namespace

int PrepareResultVariable(const EngineName& name) {
  int v = FindVariable(name);
  DataAreaShapeRecord& shape = DataAreaShape;
  if (v <= 1) {
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      int err = 0;
      ReportError(264, err);
      return 0;
    }
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
  }
  const int rows = std::max(shape.DataRowMark - 1, 0);
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, v - 1);
  return v;
}

int LoadSampleMeans() {
  const int nv = std::min(DataAreaShape.VariableCount + 1, kObservationSlots);
  Vec sum(Z(nv + 1), 0.0), weight(Z(nv + 1), 0.0);
  int count = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight();
    if (!(w > 0.0)) return;
    ++count;
    for (int v = 1; v <= nv; ++v) {
      const double x = CurrentObservation[At(v)];
      if (!IsNotMissingValue(x)) continue;
      sum[Z(v)] += w * x;
      weight[Z(v)] += w;
    }
  });
  for (int v = 1; v <= nv; ++v)
    if (weight[Z(v)] > 0.0) CurrentObservation[At(v)] = sum[Z(v)] / weight[Z(v)];
  return count;
}

void ComputeWaldFunctions() {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const UserFunctionSetupRecord& s = UserFunctionSetup;
  const int K = c.ParameterCount;
  int q = c.FunctionCount;
  Vec b(Z(K + 1), 0.0), V(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i) b[Z(i)] = s.start[At(i)];
  if (s.covariance_given != 0)
    for (int i = 1; i <= K * K; ++i) V[Z(i)] = s.covariance[At(i)];
  const bool average = HasOption("AVE");
  const bool krinsky_robb = HasOption("K&R");
  std::string keep_text;
  const bool keep_variables =
      average && HasOption("KEEP", &keep_text) && keep_text.empty() && !HasOption("RES");
  int fn_variable = 0, se_variable = 0;
  if (keep_variables) {
    fn_variable = PrepareResultVariable(EngineName("WALDFNCN"));
    se_variable = fn_variable > 0 ? PrepareResultVariable(EngineName("WALDFNSE")) : 0;
  }
  LoadSampleMeans();

  // f and J summed over the valid observations (the means alone without ;Average).
  Vec f(Z(q + 1), 0.0), J(Z(q * K + 1), 0.0);  // J(k, j) at (k - 1) K + j
  Vec fo(Z(q + 1)), up(Z(q + 1)), down(Z(q + 1));
  int valid = 0;
  bool failed = false;
  auto one_observation = [&]() {
    if (!EvaluateAll(b, q, fo)) return;
    Vec Jo(Z(q * K + 1), 0.0);
    if (!krinsky_robb) {
      Vec bk = b;
      for (int j = 1; j <= K; ++j) {
        const double h = CentralDifferenceStep(b[Z(j)], 1);
        bk[Z(j)] = b[Z(j)] + h;
        const bool ok_up = EvaluateAll(bk, q, up);
        bk[Z(j)] = b[Z(j)] - h;
        const bool ok_down = ok_up && EvaluateAll(bk, q, down);
        bk[Z(j)] = b[Z(j)];
        if (!ok_down) {
          failed = true;
          return;
        }
        for (int k = 1; k <= q; ++k) Jo[Z((k - 1) * K + j)] = (up[Z(k)] - down[Z(k)]) / (2.0 * h);
      }
    }
    ++valid;
    for (int k = 1; k <= q; ++k) f[Z(k)] += fo[Z(k)];
    for (std::size_t i = 1; i < J.size(); ++i) J[i] += Jo[i];
    if (fn_variable > 0 && se_variable > 0) {
      double v1 = 0.0;
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) v1 += Jo[Z(i)] * V[Z((i - 1) * K + j)] * Jo[Z(j)];
      const int row = DataAreaShape.CurrentRow;
      StoreDataCell(row, fn_variable - 1, fo[1]);
      StoreDataCell(row, se_variable - 1, std::sqrt(std::max(v1, 0.0)));
    }
  };
  if (average) {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      one_observation();
      return !failed;
    });
  } else {
    one_observation();
  }
  if (failed || valid == 0) return;
  for (int k = 1; k <= q; ++k) f[Z(k)] /= valid;
  for (std::size_t i = 1; i < J.size(); ++i) J[i] /= valid;

  // V_f: J V J' (delta method) or the moments of the functions over draws of b (Krinsky-Robb).
  Vec Vf(Z(q * q + 1), 0.0);
  int draws = 0;
  if (!krinsky_robb) {
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) {
        double v = 0.0;
        for (int i = 1; i <= K; ++i)
          for (int j = 1; j <= K; ++j)
            v += J[Z((k - 1) * K + i)] * V[Z((i - 1) * K + j)] * J[Z((l - 1) * K + j)];
        Vf[Z((k - 1) * q + l)] = v;
      }
  } else {
    Vec P(Z(K * (K + 1) / 2 + 1)), D(Z(K + 1)), C(Z(K * K + 1));
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) P[Z(i * (i - 1) / 2 + j)] = V[Z((i - 1) * K + j)];
    int status = 0;
    LdlDecomposePacked(P.data(), D.data(), C.data(), K, status);
    if (status != 0) {
      int err = 0;
      ReportErrorText(451, "Covariance is singular, Cannot obtain Cholesky", err);
      return;
    }
    draws = RandomParametersSetup.draws_or_points > 0 ? RandomParametersSetup.draws_or_points
                                                      : kDefaultKrinskyRobbDraws;
    Vec mean(Z(q + 1), 0.0), z(Z(K + 1)), br(Z(K + 1)), fr(Z(q + 1));
    for (int r = 1; r <= draws; ++r) {
      for (int i = 1; i <= K; ++i) z[Z(i)] = DrawStandardNormal();
      for (int i = 1; i <= K; ++i) {
        double v = b[Z(i)];
        for (int j = 1; j <= i; ++j) v += C[Z((i - 1) * K + j)] * z[Z(j)];
        br[Z(i)] = v;
      }
      std::fill(fr.begin(), fr.end(), 0.0);
      int n = 0;
      auto add = [&]() {
        if (!EvaluateAll(br, q, fo)) return;
        ++n;
        for (int k = 1; k <= q; ++k) fr[Z(k)] += fo[Z(k)];
      };
      if (average)
        WalkSample(DataAreaShape.SampleCount, [&](int) { add(); });
      else
        add();  // the current observation holds the means

      if (n == 0) return;
      for (int k = 1; k <= q; ++k) {
        fr[Z(k)] /= n;
        mean[Z(k)] += fr[Z(k)] / draws;
      }
      for (int k = 1; k <= q; ++k)
        for (int l = 1; l <= q; ++l) Vf[Z((k - 1) * q + l)] += fr[Z(k)] * fr[Z(l)] / draws;
    }
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) Vf[Z((k - 1) * q + l)] -= mean[Z(k)] * mean[Z(l)];
  }

  // A subset of the functions for the test (;Keep=list).
  std::vector<int> number(Z(q + 1));
  for (int k = 1; k <= q; ++k) number[Z(k)] = k;
  const std::vector<int> kept = KeptFunctions(q);
  if (!kept.empty()) {
    const int m = static_cast<int>(kept.size());
    Vec f2(Z(m + 1)), V2(Z(m * m + 1)), J2(Z(m * K + 1));
    std::vector<int> n2(Z(m + 1));
    for (int a = 1; a <= m; ++a) {
      const int ka = kept[Z(a - 1)];
      f2[Z(a)] = f[Z(ka)];
      n2[Z(a)] = ka;
      for (int j = 1; j <= K; ++j) J2[Z((a - 1) * K + j)] = J[Z((ka - 1) * K + j)];
      for (int e = 1; e <= m; ++e) V2[Z((a - 1) * m + e)] = Vf[Z((ka - 1) * q + kept[Z(e - 1)])];
    }
    f = f2;
    Vf = V2;
    J = J2;
    number = n2;
    q = m;
  }

  // The joint test.
  Vec inv(Z(q * q + 1), 0.0), work(Z(q + 1), 0.0);
  for (int k = 1; k <= q; ++k)
    for (int l = 1; l <= k; ++l) inv[Z(k * (k - 1) / 2 + l)] = Vf[Z((k - 1) * q + l)];
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, q, inv.data(), work.data(), 1, 0, status);
  double W = 0.0, p = 1.0;
  const bool testable = status == 0;
  if (testable) {
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) W += f[Z(k)] * inv[Z((k - 1) * q + l)] * f[Z(l)];
    W = std::max(W, kWaldFloor);
    ChiSquaredProbability(q, W, p);
  }

  // The report and the table.
  DrawBoxFrame(0, kBoxWidth);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row("WALD procedure. Estimates and standard errors for nonlinear functions and");
  row("joint test of nonlinear restrictions.");
  if (testable) {
    row(recio::FormatLine("('Wald Statistic',13X,'=',F13.5)", {W}));
    row(recio::FormatLine("('Prob. from Chi-squared[',I2,'] =',F13.5)", {q, p}));
  } else {
    row("VC matrix for the functions is singular.");
    row("Standard errors are reported, but the");
    row("Wald statistic cannot be computed.");
  }
  if (krinsky_robb)
    row(recio::FormatLine("('Krinsky-Robb method used with',I6,' draws')", {draws}));
  row(average ? "Functions of data are averaged over the obs."
              : "Functions are computed at means of variables");
  CloseBoxedTable();
  WriteResultsHeader(1);
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), 0.0, ignored);
  {
    // The rows are named by the functions, which borrow the first q variable slots.
    EstimationResult r;
    r.b = f;
    r.V = Vf;
    r.aux.assign(Z(q + 4), 0.0);
    r.codes.assign(Z(q + 1), 0);
    for (int k = 1; k <= q; ++k) {
      r.codes[Z(k)] = k;
      const int fk = number[Z(k)];
      const EngineName& alt = c.AlternativeName[At(fk)];
      const EngineName name = !alt.blank() && !(alt == EngineName("not_used"))
                                  ? alt
                                  : EngineName(recio::FormatLine("('Fncn(',I2,')')", {fk}));
      r.label_slots.push_back({k, std::string(name.padded())});
    }
    r.restore_label_slots = true;
    r.results_header = false;
    r.door = TableDoor::kPlain;
    const EngineName heading1 = HeadingLabels[At(1)], heading2 = HeadingLabels[At(2)];
    HeadingLabels[At(1)] = EngineName();
    HeadingLabels[At(2)] = EngineName("WaldFcns");
    PublishTable(r);
    HeadingLabels[At(1)] = heading1;
    HeadingLabels[At(2)] = heading2;
  }
  if (IsImputationRunActive()) return;
  StoreNamedMatrix(std::span<const double>(f.data() + 1, Z(q)), EngineName("WALDFNS"), q, 1);
  StoreNamedMatrix(std::span<const double>(Vf.data() + 1, Z(q * q)), EngineName("VARWALD"), q, q);
  StoreNamedMatrix(std::span<const double>(J.data() + 1, Z(q * K)), EngineName("JACOBIAN"), q, K);
  ScalarTable.name[At(13)] = EngineName("WALD");
  SetResultScalar(13, W);
}

}  // namespace tbk
