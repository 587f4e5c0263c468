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
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/posting.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kDefaultKrinskyRobbDraws = 1000;
constexpr double kWaldFloor = 0.001;
constexpr int kBoxWidth = 66;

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

// One WALD run: the estimates and their covariance, the form of the command, the functions
// with their Jacobian and covariance, and the joint test.
struct WaldRun {
  int K = 0;  // parameters
  int q = 0;  // functions (those of ;Keep=list once chosen)
  Vec b, V;
  bool average = false;       // ;Average
  bool krinsky_robb = false;  // ;K&R
  int fn_variable = 0;        // WALDFNCN, kept per observation
  int se_variable = 0;        // WALDFNSE
  Vec f, J;                   // J(k, j) at (k - 1) K + j
  Vec fo, up, down;           // the functions at b and at b -+ h for one observation
  int valid = 0;              // observations used
  Vec Vf;                     // the covariance of the functions
  int draws = 0;              // Krinsky-Robb draws
  int draws_asked = 0;        // the command's ;Pts=, else the default
  std::vector<int> number;    // the functions' own numbers
  bool testable = false;      // the covariance of the functions inverts
  double W = 0.0, p = 1.0;    // the statistic and its probability
};

// The estimates, their covariance, the command's options and the result variables; the
// current observation then holds the sample means.
void SetUpWald(WaldRun& w, const UserFunctionSetupRecord& s) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const int K = w.K = c.ParameterCount;
  w.q = c.FunctionCount;
  w.draws_asked = s.random_parameters.DrawsOr(kDefaultKrinskyRobbDraws);
  w.b.assign(Z(K + 1), 0.0);
  w.V.assign(Z(K * K + 1), 0.0);
  for (int i = 1; i <= K; ++i) w.b[Z(i)] = s.start[At(i)];
  if (s.covariance_given != 0)
    for (int i = 1; i <= K * K; ++i) w.V[Z(i)] = s.covariance[At(i)];
  w.average = HasOption("AVE");
  w.krinsky_robb = HasOption("K&R");
  std::string keep_text;
  const bool keep_variables =
      w.average && HasOption("KEEP", &keep_text) && keep_text.empty() && !HasOption("RES");
  if (keep_variables) {
    w.fn_variable = PrepareResultVariable(EngineName("WALDFNCN"));
    w.se_variable = w.fn_variable > 0 ? PrepareResultVariable(EngineName("WALDFNSE")) : 0;
  }
  LoadSampleMeans();
}

// The functions of the current observation and their derivatives by central differences
// (none under Krinsky-Robb) added to the sums, and their value and standard error kept in
// WALDFNCN and WALDFNSE. false when a derivative cannot be computed.
bool AddObservation(WaldRun& w) {
  const int K = w.K, q = w.q;
  const Vec& b = w.b;
  if (!EvaluateAll(b, q, w.fo)) return true;
  Vec Jo(Z(q * K + 1), 0.0);
  const Mat1<double> jo(Jo, q, K);
  if (!w.krinsky_robb) {
    Vec bk = b;
    for (int j = 1; j <= K; ++j) {
      const double h = CentralDifferenceStep(b[Z(j)], 1);
      bk[Z(j)] = b[Z(j)] + h;
      const bool ok_up = EvaluateAll(bk, q, w.up);
      bk[Z(j)] = b[Z(j)] - h;
      const bool ok_down = ok_up && EvaluateAll(bk, q, w.down);
      bk[Z(j)] = b[Z(j)];
      if (!ok_down) return false;
      for (int k = 1; k <= q; ++k) jo(k, j) = (w.up[Z(k)] - w.down[Z(k)]) / (2.0 * h);
    }
  }
  ++w.valid;
  for (int k = 1; k <= q; ++k) w.f[Z(k)] += w.fo[Z(k)];
  for (std::size_t i = 1; i < w.J.size(); ++i) w.J[i] += Jo[i];
  if (w.fn_variable > 0 && w.se_variable > 0) {
    const Mat1<const double> V(w.V, K, K);
    double v1 = 0.0;  // the first function's variance
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) v1 += jo(1, i) * V(i, j) * jo(1, j);
    const int row = DataAreaShape.CurrentRow;
    StoreDataCell(row, w.fn_variable - 1, w.fo[1]);
    StoreDataCell(row, w.se_variable - 1, std::sqrt(std::max(v1, 0.0)));
  }
  return true;
}

// f and J averaged over the valid observations (the means alone without ;Average). false when
// a derivative fails or no observation is valid.
bool AverageOverSample(WaldRun& w) {
  const int K = w.K, q = w.q;
  w.f.assign(Z(q + 1), 0.0);
  w.J.assign(Z(q * K + 1), 0.0);
  w.fo.resize(Z(q + 1));
  w.up.resize(Z(q + 1));
  w.down.resize(Z(q + 1));
  bool failed = false;
  if (w.average) {
    WalkSample(DataAreaShape.SampleCount, [&](int) {
      if (!AddObservation(w)) failed = true;
      return !failed;
    });
  } else {
    failed = !AddObservation(w);
  }
  if (failed || w.valid == 0) return false;
  for (int k = 1; k <= q; ++k) w.f[Z(k)] /= w.valid;
  for (std::size_t i = 1; i < w.J.size(); ++i) w.J[i] /= w.valid;
  return true;
}

// V_f = J V J' (the delta method).
void DeltaMethodCovariance(WaldRun& w) {
  const int K = w.K, q = w.q;
  const Mat1<const double> J(w.J, q, K), V(w.V, K, K);
  const Mat1<double> Vf(w.Vf, q, q);
  for (int k = 1; k <= q; ++k)
    for (int l = 1; l <= q; ++l) {
      double v = 0.0;
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= K; ++j) v += J(k, i) * V(i, j) * J(l, j);
      Vf(k, l) = v;
    }
}

// V_f as the moments of the functions over draws of b from N(b, V) (Krinsky-Robb). false
// after error 451, or when the functions cannot be computed at a draw.
bool KrinskyRobbCovariance(WaldRun& w) {
  const int K = w.K, q = w.q;
  const Vec& b = w.b;
  const Mat1<double> Vf(w.Vf, q, q);
  Vec P(Z(K * (K + 1) / 2 + 1)), D(Z(K + 1)), C(Z(K * K + 1));
  const PackedSym<double> packed(P, K);
  const Mat1<const double> V(w.V, K, K), c(C, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) packed(i, j) = V(i, j);
  int status = 0;
  LdlDecomposePacked(P.data(), D.data(), C.data(), K, status);
  if (status != 0) {
    int err = 0;
    ReportErrorText(451, "Covariance is singular, Cannot obtain Cholesky", err);
    return false;
  }
  const int draws = w.draws = w.draws_asked;
  Vec mean(Z(q + 1), 0.0), z(Z(K + 1)), br(Z(K + 1)), fr(Z(q + 1));
  for (int r = 1; r <= draws; ++r) {
    for (int i = 1; i <= K; ++i) z[Z(i)] = DrawStandardNormal();
    for (int i = 1; i <= K; ++i) {
      double v = b[Z(i)];
      for (int j = 1; j <= i; ++j) v += c(i, j) * z[Z(j)];
      br[Z(i)] = v;
    }
    std::fill(fr.begin(), fr.end(), 0.0);
    int n = 0;
    auto add = [&]() {
      if (!EvaluateAll(br, q, w.fo)) return;
      ++n;
      for (int k = 1; k <= q; ++k) fr[Z(k)] += w.fo[Z(k)];
    };
    if (w.average)
      WalkSample(DataAreaShape.SampleCount, [&](int) { add(); });
    else
      add();  // the current observation holds the means

    if (n == 0) return false;
    for (int k = 1; k <= q; ++k) {
      fr[Z(k)] /= n;
      mean[Z(k)] += fr[Z(k)] / draws;
    }
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) Vf(k, l) += fr[Z(k)] * fr[Z(l)] / draws;
  }
  for (int k = 1; k <= q; ++k)
    for (int l = 1; l <= q; ++l) Vf(k, l) -= mean[Z(k)] * mean[Z(l)];
  return true;
}

// A subset of the functions for the test (;Keep=list).
void SelectKeptFunctions(WaldRun& w) {
  const int K = w.K, q = w.q;
  w.number.assign(Z(q + 1), 0);
  for (int k = 1; k <= q; ++k) w.number[Z(k)] = k;
  const std::vector<int> kept = KeptFunctions(q);
  if (kept.empty()) return;
  const int m = static_cast<int>(kept.size());
  Vec f2(Z(m + 1)), V2(Z(m * m + 1)), J2(Z(m * K + 1));
  std::vector<int> n2(Z(m + 1));
  const Mat1<const double> J(w.J, q, K), Vf(w.Vf, q, q);
  const Mat1<double> j2(J2, m, K), v2(V2, m, m);
  for (int a = 1; a <= m; ++a) {
    const int ka = kept[Z(a - 1)];
    f2[Z(a)] = w.f[Z(ka)];
    n2[Z(a)] = ka;
    for (int j = 1; j <= K; ++j) j2(a, j) = J(ka, j);
    for (int e = 1; e <= m; ++e) v2(a, e) = Vf(ka, kept[Z(e - 1)]);
  }
  w.f = f2;
  w.Vf = V2;
  w.J = J2;
  w.number = n2;
  w.q = m;
}

// The joint test: W = f' V_f^-1 f (at least kWaldFloor) when V_f inverts.
void JointTest(WaldRun& w) {
  const int q = w.q;
  Vec inv(Z(q * q + 1), 0.0), work(Z(q + 1), 0.0);  // packed in, full out
  const Mat1<const double> Vf(w.Vf, q, q);
  const PackedSym<double> packed(inv, q);
  for (int k = 1; k <= q; ++k)
    for (int l = 1; l <= k; ++l) packed(k, l) = Vf(k, l);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, q, inv.data(), work.data(), 1, 0, status);
  w.testable = status == 0;
  if (w.testable) {
    const Mat1<const double> full(inv, q, q);
    for (int k = 1; k <= q; ++k)
      for (int l = 1; l <= q; ++l) w.W += w.f[Z(k)] * full(k, l) * w.f[Z(l)];
    w.W = std::max(w.W, kWaldFloor);
    ChiSquaredProbability(q, w.W, w.p);
  }
}

// The box over the table: the test, or why there is none, and how the functions were taken.
void WriteWaldBox(const WaldRun& w) {
  DrawBoxFrame(0, kBoxWidth);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row("WALD procedure. Estimates and standard errors for nonlinear functions and");
  row("joint test of nonlinear restrictions.");
  if (w.testable) {
    row(recio::FormatLine("('Wald Statistic',13X,'=',F13.5)", {w.W}));
    row(recio::FormatLine("('Prob. from Chi-squared[',I2,'] =',F13.5)", {w.q, w.p}));
  } else {
    row("VC matrix for the functions is singular.");
    row("Standard errors are reported, but the");
    row("Wald statistic cannot be computed.");
  }
  if (w.krinsky_robb)
    row(recio::FormatLine("('Krinsky-Robb method used with',I6,' draws')", {w.draws}));
  row(w.average ? "Functions of data are averaged over the obs."
                : "Functions are computed at means of variables");
  CloseBoxedTable();
}

// The table of the functions, its rows named by the functions, which borrow the first q
// variable slots.
void PublishWaldTable(const WaldRun& w) {
  const CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const int q = w.q;
  EstimationResult r;
  r.b = w.f;
  r.V = w.Vf;
  std::vector<std::string> labels;
  for (int k = 1; k <= q; ++k) {
    const int fk = w.number[Z(k)];
    const EngineName& alt = c.AlternativeName[At(fk)];
    const EngineName name = !alt.blank() && !(alt == EngineName("not_used"))
                                ? alt
                                : EngineName(recio::FormatLine("('Fncn(',I2,')')", {fk}));
    labels.emplace_back(name.padded());
  }
  LabelRowsBySlots(r, labels);
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.heading_labels = {EngineName(), EngineName("WaldFcns")};
  PublishTable(r);
}

}  // namespace

int PrepareResultVariable(const EngineName& name) {
  int v = FindVariable(name);
  DataAreaShapeRecord& shape = DataAreaShape;
  if (v <= 1) {
    if (shape.VariableCount + 2 > shape.ColumnsPerRow) {
      ReportError(264);
      return 0;
    }
    ++shape.VariableCount;
    v = shape.VariableCount + 1;
    SetVariableName(v, name);
  }
  const int rows = std::max(shape.DataRowMark - 1, 0);
  // StoreDataCell's store of the missing-value code into every row, the rows in blocks on the
  // worker pool (each block writes its own rows; extra(1) counts the values bounded).
  CriterionBlockSums bounded(0, false, 1);
  SumCriterionOverBlocks(rows, bounded, [v](int first, int last, CriterionBlockSums& sums) {
    for (int r = first + 1; r <= last; ++r)
      if (StoreDataCellOnWorker(r, v - 1, MissingValueCode)) sums.extra[1] += 1.0;
    return 0;
  });
  if (bounded.extra[1] > 0.0) BoundedValueFlag = 1;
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

void ComputeWaldFunctions(const UserFunctionSetupRecord& s) {
  WaldRun w;
  SetUpWald(w, s);
  if (!AverageOverSample(w)) return;
  w.Vf.assign(Z(w.q * w.q + 1), 0.0);
  if (!w.krinsky_robb)
    DeltaMethodCovariance(w);
  else if (!KrinskyRobbCovariance(w))
    return;
  SelectKeptFunctions(w);
  JointTest(w);
  WriteWaldBox(w);
  WriteResultsHeader(1);
  int ignored = 0;
  SetScalarByName(EngineName("OPT_EXIT"), 0.0, ignored);
  PublishWaldTable(w);
  if (IsImputationRunActive()) return;
  const int q = w.q;
  StoreNamedMatrix(std::span<const double>(w.f.data() + 1, Z(q)), EngineName("WALDFNS"), q, 1);
  StoreNamedMatrix(std::span<const double>(w.Vf.data() + 1, Z(q * q)), EngineName("VARWALD"), q, q);
  StoreNamedMatrix(std::span<const double>(w.J.data() + 1, Z(q * w.K)), EngineName("JACOBIAN"), q,
                   w.K);
  ScalarTable.name[At(13)] = EngineName("WALD");
  SetResultScalar(13, w.W);
}

}  // namespace tbk
