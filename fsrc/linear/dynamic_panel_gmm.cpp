// The dynamic panel IV/GMM estimator (see dynamic_panel_gmm.h).
//   set-up: ;Start= blocks, the periods of the panel (position in a ;Pds group, the usable
//   rows of a ;Str group, or ;Date=), ;Ztype= pattern and last row
//   -> each group walked once over its own sample ordinals (end(g-1)+1 .. end(g) of the group
//      end column), unusable rows skipped: regressor rows, transform H, instruments Z
//   -> pass 1 (Omega = I) and pass 2 (Omega from pass 1's residuals, or s2e I + s2u J)
//   -> per pass: box, coefficient table in five sections, B and VARB.
// Groups with 3 usable rows or fewer, and groups whose weight sum is at most 1, stay out of
// the moments (they still count in the divisor of Omega).
#include "fsrc/linear/dynamic_panel_gmm.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_run.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kStartError = 634;
constexpr int kModelError = 635;
constexpr int kPeriodError = 636;
constexpr int kRegressorLimit = 50;    // columns of X, the lag included
constexpr int kPeriodLimit = 100;      // rows of one group
constexpr int kInstrumentLimit = 200;  // moment conditions
constexpr int kFewestRows = 4;         // a group needs more than 3 usable rows
constexpr int kLagVariable = 991;      // the lagged dependent variable's code

// ;Ztype= patterns of the instrument rows.
constexpr int kAllPrevious = -1;    // P: current and all previous x
constexpr int kAllPeriods = 0;      // A: current, prior and future x
constexpr int kCurrentAndNext = 1;  // 1: current and one lag (the default)
constexpr int kCurrentOnly = 2;     // 0: current x

using Matrix = Eigen::MatrixXd;
using Vector = Eigen::VectorXd;

// The model as the command gives it.
struct DpdModel {
  bool start_given = false;  // ;Start= (the command's keys)
  int y = 1;
  std::vector<int> rhs;  // the K regressors in list order (ONE may be among them)
  int kx1 = 0, kx2 = 0, kf1 = 0, kf2 = 0;
  int L = 0;   // kx1 + kx2 + kf1 + kf2 + 1
  int kx = 0;  // kx1 + kx2
  bool given_components = false;
  double s2u = 0.0, s2e = 0.0;
  int pattern = kCurrentAndNext;
  bool amemiya = false;  // the Amemiya-MaCurdy last row (else Hausman and Taylor)
  int date_variable = 0, first_date = 0, last_date = 0;
  int P = 0;      // transformed equations per group
  int block = 0;  // instrument columns of one row (patterns 2, 1, 0)
  int last_count = 0;
  int M = 0;
};

// One group's usable rows, in sample order: period numbers, regressor rows r_t (L values
// each, the lag last) and y.
struct GroupRows {
  int count = 0;                     // usable rows (LoadPanelGroupRows)
  double wsum = 0.0;                 // their weight sum
  std::vector<int> period, ordinal;  // ordinal: the row's place in the current sample
  std::vector<double> r, y;
};

// One group that takes part: Q = H'Z (P x M), X (P x L) and y (P) by period row.
struct GroupMoments {
  Matrix Q, X;
  Vector y;
  int n = 0;  // equations
};

// ;Start=KX1,KX2,KF1,KF2[,s2u,s2e].
bool ReadStartBlocks(DpdModel& m) {
  const int K = static_cast<int>(m.rhs.size());
  m.kx1 = K;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  if (!m.start_given || S.start_position() <= 0) return true;
  DynamicTable<double> values(10, 0.0);
  int count = 0, status = -7;
  ParseValueSpec(S.start_position(), values, count, status);
  if (status != 0)
    return RefuseWithText(kStartError, "Unable to read your ;START=LIST specification");
  if (count != 4 && count != 6)
    return RefuseWithText(kStartError, ";START=list must give KX1,KX2,KF1,KF2[,s2u,s2e]");
  int block[4];
  int sum = 0;
  bool negative = false;
  for (int i = 0; i < 4; ++i) {
    block[i] = static_cast<int>(std::lround(values[Z(i + 1)]));
    sum += block[i];
    negative = negative || block[i] < 0;
  }
  if (sum != K)
    return RefuseWithText(kStartError, "4 values given in ;START must sum to number of RHS");
  if (negative) return RefuseWithText(kStartError, "4 values given in ;START must be nonnegative");
  if (count == 6) {
    m.s2u = values[5];
    m.s2e = values[6];
    if (!(m.s2u > 0.0) || !(m.s2e > 0.0))
      return RefuseWithText(kStartError, "Values given for s2u and s2e must be positive.");
    m.given_components = true;
  }
  m.kx1 = block[0];
  m.kx2 = block[1];
  m.kf1 = block[2];
  m.kf2 = block[3];
  return true;
}

// ;Ztype=letter[,A].
void ReadPattern(DpdModel& m) {
  std::string_view value;
  if (!FindSubcommandValue("ZTYP", value) || value.empty()) return;
  switch (value[0]) {
    case 'A':
      m.pattern = kAllPeriods;
      break;
    case 'P':
      m.pattern = kAllPrevious;
      break;
    case '0':
      m.pattern = kCurrentOnly;
      break;
    default:
      m.pattern = kCurrentAndNext;
  }
  m.amemiya = value.size() >= 3 && value[1] == ',' && value[2] == 'A';
}

// Walks group g over its own sample ordinals; a row with a missing y, weight or regressor is
// skipped. Periods are numbered by position in the group (balanced), by the usable row
// (unbalanced) or from the date variable (truncated; checked by the caller).
void WalkGroup(const PanelLayoutRecord& P, int g, const DpdModel& m, bool balanced, int wv,
               GroupRows& rows) {
  const int first = g > 1 ? static_cast<int>(FetchDataCell(g - 1, P.group_end_column)) + 1 : 1;
  const int last = static_cast<int>(FetchDataCell(g, P.group_end_column));
  const int L = m.L;
  const double* X = CurrentObservation.base();
  double previous_y = 0.0;
  int usable = 0;
  for (int k = first; k <= last; ++k) {
    LoadPanelRowObservation(static_cast<int>(FetchDataCell(k, P.row_index_column)));
    const double y = X[m.y];
    bool ok = !IsMissingValue(y) && (wv <= 1 || !IsMissingValue(X[wv]));
    for (std::size_t j = 0; j < m.rhs.size() && ok; ++j) ok = !IsMissingValue(X[m.rhs[j]]);
    if (!ok) continue;
    ++usable;
    int period = usable;
    if (m.date_variable > 1) {
      const double d = X[m.date_variable];
      period = IsMissingValue(d) ? -1000000 : static_cast<int>(std::trunc(d)) - m.first_date + 1;
    } else if (balanced) {
      period = k - first + 1;
    }
    rows.period.push_back(period);
    rows.ordinal.push_back(k);
    for (int j = 0; j < L - 1; ++j) rows.r.push_back(X[m.rhs[Z(j)]]);
    rows.r.push_back(previous_y);
    rows.y.push_back(y);
    previous_y = y;
  }
}

// The periods of the panel: P, and the checks of the group lengths and dates.
bool SetPeriods(DpdModel& m, int T, const std::vector<GroupRows>& groups) {
  if (m.date_variable > 1) {
    if (m.first_date <= 0 || m.last_date <= 0 || m.last_date - m.first_date <= 2)
      return RefuseWithText(kPeriodError,
                            "Invalid values given for First date - Last Date in DATE=...");
    for (const GroupRows& g : groups) {
      if (g.count <= 2) continue;
      if (g.count > kPeriodLimit)
        return RefuseWithText(kPeriodError, "This estimator is limited to T(i) <= 100 periods..");
      for (std::size_t t = 1; t < g.period.size(); ++t)
        if (g.period[t] != g.period[t - 1] + 1)
          return RefuseWithText(kPeriodError,
                                "DATE=variable for DPD must give a sequence of integers");
      if (g.period.front() < 1 || g.period.back() > m.last_date - m.first_date + 1)
        return RefuseWithText(kPeriodError, "Date given is not within First - Last as in command.");
    }
    m.P = m.last_date - m.first_date;
    return true;
  }
  if (T > 0) {
    if (T > kPeriodLimit)
      return RefuseWithText(kPeriodError, "This estimator is limited to T(i) <= 100 periods..");
    m.P = T - 1;
    return true;
  }
  int longest = 0;
  for (const GroupRows& g : groups) {
    if (g.count <= 2) continue;
    if (g.count > kPeriodLimit)
      return RefuseWithText(kPeriodError, "This estimator is limited to T(i) <= 100 periods..");
    longest = std::max(longest, g.count);
  }
  m.P = longest - 1;
  return true;
}

bool TakesPart(const GroupRows& g) {
  return g.count >= kFewestRows && g.wsum > 1.0 && static_cast<int>(g.y.size()) == g.count;
}

// The instrument count. Patterns whose instrument count depends on the group's own number of
// equations (A, P, and the Amemiya-MaCurdy row) need every group that takes part to have all
// P equations.
bool SetInstrumentCount(DpdModel& m, const std::vector<GroupRows>& groups) {
  const int n = m.P;
  const bool per_group = m.pattern == kAllPeriods || m.pattern == kAllPrevious || m.amemiya;
  if (per_group)
    for (const GroupRows& g : groups) {
      if (!TakesPart(g) || g.count - 1 == n) continue;
      if (m.pattern == kAllPrevious)
        return RefuseWithText(kModelError,
                              "Unable to construct model for ZTYPE=P and unbalanced panel");
      if (m.pattern == kAllPeriods)
        return RefuseWithText(kModelError,
                              "Unable to construct model for ZTYPE=A and unbalanced panel");
      return RefuseWithText(kModelError,
                            "Unable to construct Amemiya-MaCurdy row, unbalanced panel");
    }
  m.last_count = (m.amemiya ? n * m.kx1 : m.kx1) + m.kf1;
  switch (m.pattern) {
    case kCurrentOnly:
      m.block = m.kx + m.kf1;
      break;
    case kCurrentAndNext:
      m.block = 2 * m.kx + m.kf1;
      break;
    case kAllPeriods:
      m.block = n * m.kx + m.kf1;
      break;
    default:
      m.block = 0;
  }
  m.M = m.pattern == kAllPrevious ? m.kx * (n * (n + 1) / 2 - 1) + (n - 1) * m.kf1 + m.last_count
                                  : (m.P - 1) * m.block + m.last_count;
  if (m.M > kInstrumentLimit)
    return RefuseWithText(kPeriodError, "You have too many instruments (moment conditions).");
  return true;
}

// H'Z, X and y of one group. The s-th equation (s = 1..n) is the group's (s+1)-th usable row,
// placed at the row of its period; its instruments are the time-varying values x_1..x_n of
// those rows and the time-invariant F1 of the last row.
GroupMoments BuildGroupMoments(const DpdModel& m, const GroupRows& g) {
  const int P = m.P, M = m.M, L = m.L, kx = m.kx;
  const int n = g.count - 1;
  std::vector<int> at(Z(n) + 1);  // 0-based period row of equation s
  for (int s = 1; s <= n; ++s) at[Z(s)] = g.period[Z(s)] - 2;
  auto r = [&](int s, int j) { return g.r[Z(s) * Z(L) + Z(j)]; };  // row t = s + 1
  GroupMoments out{Matrix::Zero(P, M), Matrix::Zero(P, L), Vector::Zero(P), n};
  for (int s = 1; s <= n; ++s) {
    for (int j = 0; j < L; ++j) out.X(at[Z(s)], j) = r(s, j);
    out.y(at[Z(s)]) = g.y[Z(s)];
  }
  std::vector<double> f1(Z(m.kf1));
  for (int j = 0; j < m.kf1; ++j) f1[Z(j)] = r(n, kx + j);
  // The last row: the group means of X1 (weighted sum over the rows after the first, divided
  // by the weight sum less one) or all X1 values, then F1.
  std::vector<double> last;
  const double w = 1.0 / (g.wsum - 1.0);
  if (m.amemiya) {
    for (int s = 1; s <= n; ++s)
      for (int j = 0; j < m.kx1; ++j) last.push_back(r(s, j));
  } else {
    for (int j = 0; j < m.kx1; ++j) {
      double sum = 0.0;
      for (int s = 1; s <= n; ++s) sum += r(s, j);
      last.push_back(w * sum);
    }
  }
  last.insert(last.end(), f1.begin(), f1.end());
  Matrix Zg = Matrix::Zero(P, M);
  auto put = [&](int row, int col, int s_first, int s_last) {
    for (int s = s_first; s <= s_last; ++s)
      for (int j = 0; j < kx; ++j) Zg(row, col++) = r(s, j);
    return col;
  };
  int col = 0;
  for (int s = 1; s <= n - 1; ++s) {
    const int row = m.pattern == kAllPrevious ? s - 1 : at[Z(s)];
    if (m.pattern != kAllPrevious) col = at[Z(s)] * m.block;
    if (m.pattern == kCurrentOnly) col = put(row, col, s, s);
    if (m.pattern == kCurrentAndNext) col = put(row, col, s, s + 1);
    if (m.pattern == kAllPeriods) col = put(row, col, 1, n);
    if (m.pattern == kAllPrevious) col = put(row, col, 1, s + 1);
    for (int j = 0; j < m.kf1; ++j) Zg(row, col++) = f1[Z(j)];
  }
  if (m.pattern != kAllPrevious) col = (P - 1) * m.block;
  for (double v : last) Zg(at[Z(n)], col++) = v;
  // H: deviations from the group mean for the first n - 1 equations, the mean for the last.
  Matrix H = Matrix::Zero(P, P);
  const double inv_n = 1.0 / n;
  for (int e = 1; e <= n; ++e)
    for (int f = 1; f <= n; ++f)
      H(at[Z(e)], at[Z(f)]) = e < n ? (e == f ? 1.0 : 0.0) - inv_n : inv_n;
  out.Q = H.transpose() * Zg;
  return out;
}

// A generalised inverse of the symmetric A by the sweep operator.
Matrix SweepInverse(const Matrix& A) {
  const int n = static_cast<int>(A.rows());
  std::vector<double> a(Z(n) * Z(n) + 1, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) a[Z(i) * Z(n) + Z(j) + 1] = 0.5 * (A(i, j) + A(j, i));
  SweepInvertSymmetric(a.data(), n);
  Matrix out(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out(i, j) = a[Z(i) * Z(n) + Z(j) + 1];
  return out;
}

struct PassResult {
  Vector b;
  Matrix V;
  double sargan = 0.0;
  Matrix omega;  // (1/NG) sum of e e' over the groups that take part
};

PassResult RunPass(const DpdModel& m, const std::vector<GroupMoments>& groups, const Matrix& omega,
                   int NG, bool second) {
  const int M = m.M, L = m.L;
  Matrix ZZ = Matrix::Zero(M, M), ZX = Matrix::Zero(M, L);
  Vector Zy = Vector::Zero(M);
  for (const GroupMoments& g : groups) {
    const Matrix OQ = omega * g.Q;
    ZZ.noalias() += g.Q.transpose() * OQ;
    ZX.noalias() += g.Q.transpose() * g.X;
    Zy.noalias() += g.Q.transpose() * g.y;
  }
  const Matrix W = SweepInverse(ZZ);
  const Matrix WZX = W * ZX;
  const Matrix V0 = SweepInverse(ZX.transpose() * WZX);
  PassResult out;
  out.b = V0 * (WZX.transpose() * Zy);
  const Vector q = Zy - ZX * out.b;
  out.sargan = q.dot(W * q);
  double ee = 0.0;
  int count = 0;
  out.omega = Matrix::Zero(m.P, m.P);
  for (const GroupMoments& g : groups) {
    const Vector e = g.y - g.X * out.b;  // 0 at the periods without an equation
    ee += e.squaredNorm();
    count += g.n;
    out.omega.noalias() += e * e.transpose();
  }
  out.omega /= static_cast<double>(NG);
  const double s2 = count > 0 ? ee / count : 0.0;
  out.V = second ? V0 : s2 * V0;
  return out;
}

std::string PatternText(int pattern) {
  switch (pattern) {
    case kCurrentOnly:
      return "[f(1)] + current values of      [x(1),x(2)]";
    case kAllPeriods:
      return "[f(1)] + current, prior, future [x(1),x(2)]";
    case kAllPrevious:
      return "[f(1)] + current + all previous [x(1),x(2)]";
    default:
      return "[f(1)] + current and one lag of [x(1),x(2)]";
  }
}

void WritePassBox(const DpdModel& m, bool second, double sargan) {
  const int df = m.M - m.L;
  double prob = 1.0;
  if (df <= 0) {
    sargan = 0.0;
  } else if (sargan > 1000.0) {
    prob = 0.0;
  } else if (sargan > 0.01) {
    ChiSquaredProbability(df, sargan, prob);
  }
  WriteResultsHeader(0);
  DrawBoxFrame(12, 55);
  AddPanelBoxRow("Arellano/Bond/Bover IV Estimator for Dynamic");
  AddPanelBoxRow("Panel Data Models");
  AddPanelBoxRow(second ? "2nd step GMM/IV with robust VC" : "One step GMM/IV estimator");
  AddPanelBoxRow("Pattern requested for instrumental variables is:");
  AddPanelBoxRow(PatternText(m.pattern));
  AddPanelBoxRow(m.amemiya ? "Amemiya and MaCurdy form for last row of Z matrix"
                           : "Hausman and Taylor form for last row of Z matrix");
  AddPanelBoxRow(recio::FormatLine("('Bhargava/Sargan Spec. Test:',F12.5)", {sargan}));
  AddPanelBoxRow(recio::FormatLine("('Degrees of freedom =',I4,', Prob =',F7.5)", {df, prob}));
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();
}

// The pass's coefficient table in five sections: X1, X2, F1, F2 and the lag.
EstimationResult PassTable(const DpdModel& m, const PassResult& r) {
  static const char* const kHeadings[] = {"Exogenous variables uncorrelated with u(i)",
                                          "Exogenous variables may be correlated with u(i)",
                                          "Time invariant variables uncorrelated with u(i)",
                                          "Time invariant variables correlated with u(i)",
                                          "Lagged value of the dependent variable"};
  const int L = m.L;
  EstimationResult t;
  t.b.assign(Z(L) + 1, 0.0);
  t.V.assign(Z(L) * Z(L) + 1, 0.0);
  for (int i = 0; i < L; ++i) {
    t.b[Z(i) + 1] = r.b(i);
    for (int j = 0; j < L; ++j) t.V[Z(i) * Z(L) + Z(j) + 1] = r.V(i, j);
  }
  t.codes.assign(Z(L) + 1, 0);
  for (int j = 0; j < L - 1; ++j) t.codes[Z(j) + 1] = m.rhs[Z(j)];
  t.codes[Z(L)] = kLagVariable;
  const int sizes[] = {m.kx1, m.kx2, m.kf1, m.kf2, 1};
  int first = 1;
  for (int k = 0; k < 5; ++k) {
    if (sizes[k] > 0) t.blocks.push_back({first, k + 1, kHeadings[k]});
    first += sizes[k];
  }
  t.aux.assign(Z(L) + 4, 0.0);
  return t;
}

// Writes the pass's box and table and stores B and VARB (the first pass's in a quiet
// imputation pass too); the second pass also sets EXITCODE and, with given components, s2u
// and s2e in THETA and LMDA. false while an imputation run holds the second pass's results.
bool PostPass(const DpdModel& m, const PassResult& r, bool second) {
  WritePassBox(m, second, r.sargan);
  EstimationResult t = PassTable(m, r);
  t.results_header = false;  // the box's page carries it
  t.stored.b = t.b;
  t.stored.V = t.V;
  if (second) {
    if (m.given_components) t.scalars = {{kScalarTheta, m.s2u, ""}, {kScalarLmda, m.s2e, ""}};
  } else {
    t.door = TableDoor::kPlain;
    t.stores_in_quiet_pass = true;
    t.exit_code.reset();
  }
  return PublishEstimates(t);
}

// The fitted values b'r_t and residuals of every usable row after the first of each group
// (missing for the first): kept in the ;Keep and ;Res variables and listed with ;List.
void StorePredictions(const DpdModel& m, const std::vector<GroupRows>& groups, const Vector& b) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const bool listing = S.Word(kListSwitch) != 0 && OutputSwitches.OutputSuppressed == 0;
  const bool keeping = KeepSlot(1) != 0 || KeepSlot(2) != 0;
  if ((!listing && !keeping) || IsImputationRunActive()) return;
  const int L = m.L;
  const std::size_t n = Z(DataAreaShape.SampleCount);
  std::vector<double> aux(3 * n + 1, MissingValueCode);
  for (const GroupRows& g : groups)
    for (std::size_t t = 0; t < g.y.size(); ++t) {
      const std::size_t k = Z(g.ordinal[t]);
      aux[k] = g.y[t];
      if (t == 0) continue;
      double fit = 0.0;
      for (int j = 0; j < L; ++j) fit += b(j) * g.r[t * Z(L) + Z(j)];
      aux[n + k] = fit;
      aux[2 * n + k] = g.y[t] - fit;
    }
  if (keeping) {
    ModelVariableListRecord& Lst = ModelVariableList;
    const RestoreOnExit list_word(S.Word(kListSwitch), 0);
    const RestoreOnExit y_word(Lst.lhs_count, m.y);
    const RestoreOnExit k_word(Lst.rhs_count, 0);
    const RestoreOnExit kind_word(Lst.instrument_count, kPredictSuppliedValues);
    std::vector<int> list(Z(L) + 1, 0);
    for (int j = 0; j < L - 1; ++j) list[Z(j) + 1] = m.rhs[Z(j)];
    list[Z(L)] = kLagVariable;
    const double none = 0.0;
    ComputePredictionsAndResiduals(list.data(), &none, aux.data());
  }
  if (!listing) return;
  WriteOutputLine("");
  WriteOutputLine("Predicted values and residuals for a fitted dynamic panel model");
  WriteOutputLine(std::string(63, '='));
  WriteOutputLine("Individual  Period         Actual     Prediction       Residual");
  const std::string none = " [No data, T=0]";
  auto number = [](double v) { return recio::FormatLine("(F15.6)", {v}); };
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t t = 0; t < groups[g].y.size(); ++t) {
      const std::size_t k = Z(groups[g].ordinal[t]);
      const std::string fit = t == 0 ? none : number(aux[n + k]);
      const std::string res = t == 0 ? none : number(aux[2 * n + k]);
      WriteOutputLine(recio::FormatLine(
          "(I10,I8,3A15)",
          {static_cast<int>(g) + 1, static_cast<int>(t) + 1, number(groups[g].y[t]), fit, res}));
    }
}

bool SetUpModel(DpdModel& m, const LinearOptionsRecord& keys) {
  m.start_given = keys.start_given != 0;
  ModelVariableListRecord& Lst = ModelVariableList;
  const int lhs = std::max(Lst.lhs_count, 1);
  m.y = Lst.Entry(1);
  for (int i = 1; i <= Lst.rhs_count; ++i) m.rhs.push_back(Lst.Entry(lhs + i));
  const int K = static_cast<int>(m.rhs.size());
  if (K + 1 > kRegressorLimit)
    return RefuseWithText(kModelError, "Your model is too large for this pgm. (> 50 RHS vars.)");
  if (!ReadStartBlocks(m)) return false;
  m.kx = m.kx1 + m.kx2;
  m.L = K + 1;
  ReadPattern(m);
  m.date_variable = keys.date_variable;
  m.first_date = keys.first_date;
  m.last_date = keys.last_date;
  return true;
}

}  // namespace

void RunDynamicPanelGmm(const PanelLayoutRecord& layout, const LinearOptionsRecord& keys) {
  DpdModel m;
  if (!SetUpModel(m, keys)) return;
  const int NG = layout.group_count;
  const int T = layout.periods_word > 0 && m.date_variable <= 1 ? layout.periods_word : 0;
  const int wv = std::max(std::abs(ModelVariableList.weight_variable), 1);
  // The groups' usable rows. The caller's observation is left as it was found.
  std::vector<double> saved(CurrentObservation.base() + 1,
                            CurrentObservation.base() + kObservationSlots + 1);
  std::vector<int> varlist(1, 0);
  for (int v : m.rhs)
    if (v != 1) varlist.push_back(v);
  const int kv = static_cast<int>(varlist.size()) - 1;
  std::vector<double> means(Z(kv) + 2, 0.0);
  std::vector<GroupRows> groups(Z(NG));
  for (int g = 1; g <= NG; ++g) {
    GroupRows& rows = groups[Z(g - 1)];
    double ymean = 0.0, ymean2 = 0.0;
    LoadPanelGroupRows(layout, g, ymean, means.data(), rows.wsum, ymean2, varlist.data(), kv, m.y,
                       rows.count);
    WalkGroup(layout, g, m, T > 0, wv, rows);
  }
  std::copy(saved.begin(), saved.end(), CurrentObservation.base() + 1);
  if (!SetPeriods(m, T, groups)) return;
  if (m.pattern == kAllPrevious && T == 0 && m.date_variable <= 1)
    return (void)RefuseWithText(kModelError,
                                "Unable to construct model for ZTYPE=P and unbalanced panel");
  if (!SetInstrumentCount(m, groups)) return;
  std::vector<GroupMoments> moments;
  for (const GroupRows& g : groups)
    if (TakesPart(g)) moments.push_back(BuildGroupMoments(m, g));
  if (moments.empty())
    return (void)RefuseWithText(kPeriodError, "No group has more than 3 usable periods.");

  // The lagged dependent variable is named after y for the tables.
  EngineName yname, saved_name;
  GetVariableName(m.y, yname);
  GetVariableName(kLagVariable, saved_name);
  const std::string stem(yname.padded().substr(0, 5));
  SetVariableName(kLagVariable, EngineName(recio::FormatLine("(A5,'lag')", {stem})));
  struct RestoreName {
    EngineName name;
    ~RestoreName() { SetVariableName(kLagVariable, name); }
  } restore{saved_name};

  const PassResult one = RunPass(m, moments, Matrix::Identity(m.P, m.P), NG, false);
  if (!PostPass(m, one, false)) return;
  Matrix omega = one.omega;
  if (m.given_components)
    omega = m.s2e * Matrix::Identity(m.P, m.P) + m.s2u * Matrix::Ones(m.P, m.P);
  const PassResult two = RunPass(m, moments, omega, NG, true);
  if (!PostPass(m, two, true)) return;
  StorePredictions(m, groups, two.b);
}

}  // namespace tbk
