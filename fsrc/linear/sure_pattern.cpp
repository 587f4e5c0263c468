// SURE by maximum likelihood with a pattern (see sure_pattern.h).
//
// Moments are weighted means over the sample: X'X, Y'Y and X'Y. With B (K x M) the
// coefficients the labels put into the cells, W = Y'Y - B'X'Y - (B'X'Y)' + B'X'X B. The
// gradient of a label is the sum over its cells of G = (X'Y - X'X B) W^-1, its information
// H(a, b) the sum over the cells of a and b of X'X(k, k') W^-1(m, m'); V = H^-1 / n.
// While the results are posted the labels stand in the first name slots of the variable
// table (the coefficient table names parameters -1..-L by them); the first 200 names are
// saved before and put back at every end of the command.
#include "fsrc/linear/sure_pattern.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/matrix_block_display.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/linear/system_gls.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kMaxRegressors = 150;
constexpr int kMaxEquations = 20;
constexpr int kMaxCells = 3000;
constexpr int kMaxLabels = 150;
constexpr int kZeroNames = 50;
constexpr int kSavedNames = 200;
constexpr int kMaxPatternEntries = 10000;
constexpr double kLogTwoPiPlusOne = 2.8378770664093453;
constexpr int kBoxWidth = 76;

// The first 200 variable names, put back when the command ends.
class SavedNames {
 public:
  SavedNames() {
    for (int i = 1; i <= kSavedNames; ++i) names_[Z(i)] = VariableNameTable[Z(i)];
  }
  ~SavedNames() { Restore(); }
  SavedNames(const SavedNames&) = delete;
  SavedNames& operator=(const SavedNames&) = delete;
  void Restore() {
    for (int i = 1; i <= kSavedNames; ++i) VariableNameTable[Z(i)] = names_[Z(i)];
  }

 private:
  std::array<EngineName, kSavedNames + 1> names_{};
};

// The 8-character name of variable v.
std::string Trimmed(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])) != 0) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])) != 0) --b;
  std::string t(s.substr(a, b - a));
  for (char& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return t;
}

// The pattern's cells: per cell the label number (1..L) or 0. false after a reported error.
bool ReadPattern(int pos, int L, std::vector<int>& cells) {
  cells.clear();
  std::string text;
  for (int p = pos; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') break;
    text += c;
  }
  std::vector<std::string> table;  // slots 1..L+50 as they stand, compared without blanks
  for (int i = 1; i <= L + kZeroNames; ++i)
    table.push_back(Trimmed(VariableNameTable[Z(i)].trimmed()));
  int entries = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string token = Trimmed(std::string_view(text).substr(start, comma - start));
    start = comma + 1;
    const auto at = std::find(table.begin(), table.end(), token);
    if (token.empty() || at == table.end() || ++entries > kMaxPatternEntries) {
      ReportErrorText(491, "A name in the pattern is not among the labels.");
      return false;
    }
    const int slot = static_cast<int>(at - table.begin()) + 1;
    if (slot <= L) {
      cells.push_back(slot);
    } else {
      cells.insert(cells.end(), Z(slot - L), 0);  // slot L + n: n zero cells
    }
    if (cells.size() > Z(kMaxPatternEntries)) {
      ReportErrorText(491, "A name in the pattern is not among the labels.");
      return false;
    }
  }
  return true;
}

struct Moments {
  std::vector<double> xx, yy, xy;  // packed K, packed M, K x M by rows (all 1-based)
};

// W from the moments and B (K x M by rows, 0-based): packed, 1-based.
void ResidualMoments(const Moments& mo, const std::vector<double>& B, int K, int M,
                     std::vector<double>& W) {
  // XXB = X'X B (K x M).
  std::vector<double> XXB(Z(K) * Z(M), 0.0);
  for (int k = 1; k <= K; ++k)
    for (int l = 1; l <= K; ++l) {
      const double a = mo.xx[Z(PackedIndex(std::max(k, l), std::min(k, l)))];
      for (int m = 0; m < M; ++m) XXB[Z(k - 1) * Z(M) + Z(m)] += a * B[Z(l - 1) * Z(M) + Z(m)];
    }
  W.assign(Z(M) * Z(M + 1) / 2 + 1, 0.0);
  for (int i = 1; i <= M; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = mo.yy[Z(PackedIndex(i, j))];
      for (int k = 1; k <= K; ++k) {
        const double bi = B[Z(k - 1) * Z(M) + Z(i - 1)], bj = B[Z(k - 1) * Z(M) + Z(j - 1)];
        s -= bi * mo.xy[Z(k - 1) * Z(M) + Z(j)] + bj * mo.xy[Z(k - 1) * Z(M) + Z(i)];
        s += bi * XXB[Z(k - 1) * Z(M) + Z(j - 1)];
      }
      W[Z(PackedIndex(i, j))] = s;
    }
}

// A free cell of the pattern: equation, regressor, label.
struct Cell {
  int m, k, a;
};

// The state of one fit: the variables, the labels and the pattern's free cells, the moments,
// the estimates and their covariance, as the stages below fill them in.
struct SureRun {
  int M = 0, K = 0;
  std::vector<int> yv, xv;
  std::vector<std::string> ynames, xnames;
  int wv = 1;
  double scale = 1.0;
  int pattern = 0;
  int L = 0;
  std::vector<int> cells;
  std::vector<Cell> free;
  double n = 0.0;
  Moments mo;
  std::vector<double> theta, B, W, H, V;
  double F = 0.0;
  std::string first_line, last_line;
};

// Set-up: the weights, the result names, the size limits and the pattern's place. false
// (error reported) when the model is too large or has no pattern.
bool CheckSureSetUp(SureRun& run, const LinearOptionsRecord& keys) {
  const ModelVariableListRecord& list = ModelVariableList;
  const int M = run.M, K = run.K;
  ClusterSampleSpecRecord::cluster() = 0;
  run.wv = std::max(std::abs(list.weight_variable), 1);
  run.scale = list.weight_scale;
  ScalarTable.name[kScalarLmda] = EngineName("TRACEOFS");
  MatrixTable.name[3] = EngineName("SIGMA");
  SetExitCode(ExitCode::kSettingUp);
  if (RestrictionMode() == kRestrictionModeImpose) SetRestrictionMode(0);
  if (K > kMaxRegressors || M > kMaxEquations || K * M > kMaxCells) {
    ReportError(62);
    return false;
  }
  run.pattern = keys.pattern_position;
  if (run.pattern <= 0) {
    ReportError(63);
    return false;
  }
  return true;
}

// The labels take name slots 1..L and the zero names the 50 after them. false (error
// reported) when the labels are missing, too many or repeated.
bool PlaceLabels(SureRun& run) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const int labels_at = S.form(1);
  DynamicTable<EngineName> names(kVariableNameSlots, EngineName());
  int L = 0;
  if (labels_at > 0) ReadNameList(labels_at, names, L);
  run.L = L;
  if (labels_at <= 0 || L < 1) {
    ReportError(133);
    return false;
  }
  // The labels take name slots 1..L and the zero names the 50 after them: more than 150
  // labels would reach past the names that are saved.
  if (L > kMaxLabels) {
    ReportError(62);
    return false;
  }
  for (int a = 1; a <= L; ++a) {
    const EngineName label = names[Z(a)].upper();
    for (int b = 1; b < a; ++b)
      if (VariableNameTable[Z(b)] == label) {
        ReportErrorOrText(490, recio::FormatLine("('label ',A8,' is repeated in labels list')",
                                                 {label.padded()}));
        return false;
      }
    VariableNameTable[Z(a)] = label;
  }
  VariableNameTable[Z(L + 1)] = EngineName("0");
  for (int n = 2; n <= kZeroNames; ++n)
    VariableNameTable[Z(L + n)] = EngineName(recio::FormatLine("(I2,'*0')", {n}));
  return true;
}

// The pattern's cells and the free ones among them; every column, row and label must have
// one. false (error reported) otherwise.
bool ReadFreeCells(SureRun& run) {
  const int M = run.M, K = run.K, L = run.L;
  std::vector<int>& cells = run.cells;
  std::vector<Cell>& free = run.free;
  if (!ReadPattern(run.pattern, L, cells)) return false;
  if (static_cast<int>(cells.size()) != K * M) {
    ReportErrorText(492, "Your pattern list has the wrong number of specs. in it.");
    return false;
  }
  // The free cells: equation, regressor, label.
  for (int s = 1; s <= K * M; ++s) {
    if (cells[Z(s - 1)] == 0) continue;
    const int m = (s - 1) / K + 1;
    free.push_back({m, s - (m - 1) * K, cells[Z(s - 1)]});
  }
  const char* const zeros = "(A3,'.',I3,' of your parameter matrix is all zeros.',13X)";
  for (int k = 1; k <= K; ++k)
    if (std::none_of(free.begin(), free.end(), [k](const Cell& c) { return c.k == k; })) {
      ReportErrorOrText(493, recio::FormatLine(zeros, {"Col", k}));
      return false;
    }
  for (int m = 1; m <= M; ++m)
    if (std::none_of(free.begin(), free.end(), [m](const Cell& c) { return c.m == m; })) {
      ReportErrorOrText(494, recio::FormatLine(zeros, {"Row", m}));
      return false;
    }
  for (int a = 1; a <= L; ++a)
    if (std::none_of(free.begin(), free.end(), [a](const Cell& c) { return c.a == a; })) {
      ReportErrorOrText(495,
                        recio::FormatLine("('Label ',A8,' does not appear in pattern matrix.')",
                                          {VariableNameTable[Z(a)].padded()}));
      return false;
    }
  return true;
}

// The moments (weighted means over the sample) and W at the start values B = 0.
void AccumulateSureMoments(SureRun& run) {
  const int M = run.M, K = run.K;
  const std::vector<int>& xv = run.xv;
  const std::vector<int>& yv = run.yv;
  const int wv = run.wv;
  const double scale = run.scale;
  run.n = DataAreaShape.SampleCount;
  const double n = run.n;
  Moments& mo = run.mo;
  mo.xx.assign(Z(K) * Z(K + 1) / 2 + 1, 0.0);
  mo.yy.assign(Z(M) * Z(M + 1) / 2 + 1, 0.0);
  mo.xy.assign(Z(K) * Z(M) + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double* X = CurrentObservation.base();
    const double w = X[wv] * scale / n;
    for (int i = 1; i <= K; ++i) {
      const double xi = X[xv[Z(i)]];
      for (int j = 1; j <= i; ++j) mo.xx[Z(PackedIndex(i, j))] += w * xi * X[xv[Z(j)]];
      for (int m = 1; m <= M; ++m) mo.xy[Z(i - 1) * Z(M) + Z(m)] += w * xi * X[yv[Z(m)]];
    }
    for (int i = 1; i <= M; ++i)
      for (int j = 1; j <= i; ++j) mo.yy[Z(PackedIndex(i, j))] += w * X[yv[Z(i)]] * X[yv[Z(j)]];
  });
  run.theta.assign(Z(run.L) + 1, 0.0);
  run.B.assign(Z(K) * Z(M), 0.0);
  ResidualMoments(mo, run.B, K, M, run.W);
  SetExitCode(ExitCode::kFinished);
}

// The gradient g of the labels at B, from R = X'Y - X'X B and G = R W^-1.
void ScoreLabels(const SureRun& run, const std::vector<double>& Wi, std::vector<double>& R,
                 std::vector<double>& G, std::vector<double>& g) {
  const int M = run.M, K = run.K;
  const Moments& mo = run.mo;
  const std::vector<double>& B = run.B;
  // R = X'Y - X'X B; G = R W^-1.
  for (int k = 1; k <= K; ++k)
    for (int m = 1; m <= M; ++m) {
      double s = mo.xy[Z(k - 1) * Z(M) + Z(m)];
      for (int l = 1; l <= K; ++l)
        s -= mo.xx[Z(PackedIndex(std::max(k, l), std::min(k, l)))] * B[Z(l - 1) * Z(M) + Z(m - 1)];
      R[Z(k - 1) * Z(M) + Z(m - 1)] = s;
    }
  for (int k = 0; k < K; ++k)
    for (int m = 1; m <= M; ++m) {
      double s = 0.0;
      for (int j = 1; j <= M; ++j)
        s += R[Z(k) * Z(M) + Z(j - 1)] * Wi[Z(PackedIndex(std::max(j, m), std::min(j, m)))];
      G[Z(k) * Z(M) + Z(m - 1)] = s;
    }
  std::fill(g.begin(), g.end(), 0.0);
  for (const Cell& c : run.free) g[Z(c.a)] += G[Z(c.k - 1) * Z(M) + Z(c.m - 1)];
}

// The iterations (method of scoring), each from W^-1, the gradient and the information of the
// labels. false when W or the information is singular (error reported).
bool IterateScoring(SureRun& run) {
  const int M = run.M, L = run.L;
  const double n = run.n;
  std::vector<double>& H = run.H;
  std::vector<double>& W = run.W;
  double& F = run.F;
  const char* const line_format = "(A5,' iter.',I3,' F=',F10.4,' log|W|=',F9.4,' g<H>g=',F8.4)";
  std::vector<double> Wi, g(Z(L) + 1), step(Z(L) + 1), work(Z(std::max(L, M)) + 1);
  std::vector<double> R(Z(run.K) * Z(M)), G(Z(run.K) * Z(M));
  F = 0.0;
  double F_old = 0.0;
  int t = 0;
  const OptimizerSettingsRecord& o = OptimizerSettings;
  for (;;) {
    Wi = W;
    Wi.resize(Z(M) * Z(M) + 1, 0.0);
    double logdet = 0.0;
    int status = 0;
    InvertPackedSymmetricMatrix(logdet, M, Wi.data(), work.data(), 0, 131, status);
    if (status != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    const double log_w = logdet;
    F_old = F;
    F = -0.5 * n * (M * kLogTwoPiPlusOne + log_w);
    SetResultScalar(kScalarLogl, F);
    ScoreLabels(run, Wi, R, G, g);
    // Every ordered pair of cells (e, f) with label(e) >= label(f).
    H.assign(Z(L) * Z(L) + 1, 0.0);
    for (const Cell& e : run.free)
      for (const Cell& f : run.free) {
        if (e.a < f.a) continue;
        H[Z(PackedIndex(e.a, f.a))] +=
            run.mo.xx[Z(PackedIndex(std::max(e.k, f.k), std::min(e.k, f.k)))] *
            Wi[Z(PackedIndex(std::max(e.m, f.m), std::min(e.m, f.m)))];
      }
    InvertPackedSymmetricMatrix(logdet, L, H.data(), work.data(), 0, 135, status);
    if (status != 0) {
      SetExitCode(ExitCode::kSingularMatrix);
      return false;
    }
    NegatedPackedProduct(L, H.data(), g.data(), step.data());  // step = -H^-1 g
    double q = 0.0;
    for (int a = 1; a <= L; ++a) q -= g[Z(a)] * step[Z(a)];
    if (t == 0) run.first_line = recio::FormatLine(line_format, {"First", 0, F, log_w, q});
    const bool converged =
        q <= o.gradient_tolerance ||
        (t > 0 && F_old != 0.0 && std::fabs((F - F_old) / F_old) <= o.parameter_tolerance);
    if (converged) {
      run.last_line = recio::FormatLine(line_format, {"Last ", t, F, log_w, q});
      break;
    }
    ++t;
    if (t > o.iteration_limit) {
      run.last_line = recio::FormatLine(line_format, {"Last ", t, F, log_w, q});
      ReportError(136);
      SetExitCode(ExitCode::kOptimizerStopped);
      break;
    }
    for (int a = 1; a <= L; ++a) run.theta[Z(a)] -= step[Z(a)];
    for (const Cell& c : run.free) run.B[Z(c.k - 1) * Z(M) + Z(c.m - 1)] = run.theta[Z(c.a)];
    ResidualMoments(run.mo, run.B, run.K, M, W);
  }
  return true;
}

// The pattern as a table of labels, one row per equation (small models only).
void PrintPatternRows(const SureRun& run) {
  const int M = run.M, K = run.K;
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  // The texts stay alive while the rows are formatted.
  std::vector<std::string> text{"Model:  "};
  for (int k = 1; k <= K; ++k) text.push_back(run.xnames[Z(k)].substr(0, 5));
  std::vector<recio::FormatItem> items(text.begin(), text.end());
  row(recio::FormatLine("(A8,1X,10(1X,A5))", items));
  std::string rule = "--------  ";
  for (int k = 1; k <= K; ++k) rule += " -----";
  row(rule);
  for (int m = 1; m <= M; ++m) {
    text.assign(1, run.ynames[Z(m)]);
    for (int k = 1; k <= K; ++k) {
      const int a = run.cells[Z(m - 1) * Z(K) + Z(k - 1)];
      text.push_back(a > 0 ? std::string(VariableNameTable[Z(a)].padded()).substr(0, 5)
                           : std::string(5, ' '));
    }
    std::vector<recio::FormatItem> cells_row(text.begin(), text.end());
    row(recio::FormatLine("(A8,1X,10(1X,A5))", cells_row));
  }
}

// Results: V = H^-1 / n (full) and the box, with the trace of W as TRACEOFS.
void PrintSureBox(SureRun& run) {
  const int M = run.M, K = run.K, L = run.L;
  UnpackSymmetricMatrix(run.H.data(), L);
  run.V.assign(Z(L) * Z(L) + 1, 0.0);
  for (std::size_t i = 1; i <= Z(L) * Z(L); ++i) run.V[i] = run.H[i] / run.n;
  DrawBoxFrame(0, kBoxWidth);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row("Constrained MLE for Multivariate Regression Model");
  row(run.first_line);
  row(run.last_line);
  row(recio::FormatLine("('Number of observations used in estimation =',I6)",
                        {DataAreaShape.SampleCount}));
  if (K < 11 && M < 11) {
    PrintPatternRows(run);
  } else {
    row("Model specification is given in run log");
  }
  double trace = 0.0;
  for (int m = 1; m <= M; ++m) trace += run.W[Z(PackedIndex(m, m))];
  SetResultScalar(kScalarLmda, trace);
  CloseBoxedTable();
}

// W as a full matrix, by rows (0-based).
std::vector<double> FullResidualCovariance(const SureRun& run) {
  const int M = run.M;
  std::vector<double> Wfull(Z(M) * Z(M), 0.0);
  for (int i = 1; i <= M; ++i)
    for (int j = 1; j <= M; ++j)
      Wfull[Z(i - 1) * Z(M) + Z(j - 1)] = run.W[Z(PackedIndex(std::max(i, j), std::min(i, j)))];
  return Wfull;
}

// The posting: the table's rows are the labels, named by the slots they took; then the names
// are put back. false when nothing was posted.
bool PublishSureResults(const SureRun& run, const std::vector<double>& Wfull, SavedNames& saved) {
  const int M = run.M, L = run.L;
  WriteResultsHeader(1);
  // The table's rows are the labels, named by the slots they took.
  EstimationResult r;
  r.heading_labels = {EngineName(), EngineName("SUR_MLE")};
  r.results_header = false;
  r.b = run.theta;
  r.V = run.V;
  r.codes.assign(Z(L) + 2, 0);
  r.aux.assign(Z(L) + 5, 0.0);
  std::vector<int> slots(Z(L) + 2, 0);
  for (int a = 1; a <= L; ++a) {
    r.codes[Z(a)] = -a;
    slots[Z(a)] = a;
  }
  // The stored results are the estimates as computed; SIGMA the residual covariance.
  r.stored.b = run.theta;
  r.stored.V = run.V;
  r.stored.third.assign(Z(M) * Z(M) + 1, 0.0);
  std::copy(Wfull.begin(), Wfull.end(), r.stored.third.begin() + 1);
  r.table_entry.label = "SUR-MLE ";
  r.table_entry.statistics = {{"Log-L   ", run.F}};
  r.table_entry.codes = slots;
  r.exit_code.reset();
  if (!PublishEstimates(r)) return false;
  MatrixTable.rows[3] = M;
  MatrixTable.columns[3] = M;
  WriteBlankLineToFile();
  WriteLineToOutputFile(recio::FormatLine("(25X,'Residual Covariance Matrix SIGMA')"));
  WriteBlankLineToFile();
  saved.Restore();
  return true;
}

// SIGMA, its correlations and B_SUR_ML.
void PrintSigmaAndCorrelations(const SureRun& run, const std::vector<double>& Wfull) {
  const int M = run.M;
  std::vector<int> idx(run.yv.begin() + 1, run.yv.end());
  PrintCovarianceMatrix(Wfull, M, idx, "Sigma");
  std::vector<double> C(Wfull);
  for (int i = 0; i < M; ++i)
    for (int j = 0; j < M; ++j) {
      const double di = Wfull[Z(i) * Z(M) + Z(i)], dj = Wfull[Z(j) * Z(M) + Z(j)];
      if (i == j) {
        if (di > 0.0) C[Z(i) * Z(M) + Z(i)] = 1.0;
      } else if (di > 0.0 && dj > 0.0) {
        C[Z(i) * Z(M) + Z(j)] = Wfull[Z(i) * Z(M) + Z(j)] / std::sqrt(di * dj);
      }
    }
  idx.assign(run.yv.begin() + 1, run.yv.end());
  PrintCovarianceMatrix(C, -M, idx, "CorrMtrx");
  StoreNamedMatrix(run.B, EngineName("B_SUR_ML"), run.K, M);
}

}  // namespace

void RunSureCommand(ModelCommandRecord& command) {
  const LinearOptionsRecord keys = command.family_options.Read<LinearOptionsRecord>();
  const ModelVariableListRecord& L = ModelVariableList;
  if (L.lhs_count >= 2 && L.rhs_count > 0 && L.lhs_count + 1 == L.extra_count) {
    FitSurePatternModel(keys);
    return;
  }
  RunSystemCommand(keys);
}

void FitSurePatternModel(const LinearOptionsRecord& keys) {
  ModelVariableListRecord& list = ModelVariableList;
  SureRun run;
  run.M = list.lhs_count;
  run.K = list.rhs_count;
  const int M = run.M, K = run.K;
  run.yv.assign(Z(M) + 1, 0);
  run.xv.assign(Z(K) + 1, 0);
  for (int m = 1; m <= M; ++m) run.yv[Z(m)] = list.Entry(m);
  for (int k = 1; k <= K; ++k) run.xv[Z(k)] = list.Entry(M + k);

  // The names of the variables, for the display after the labels have taken their slots.
  run.ynames.assign(Z(M) + 1, std::string());
  run.xnames.assign(Z(K) + 1, std::string());
  for (int m = 1; m <= M; ++m) run.ynames[Z(m)] = PaddedVariableName(run.yv[Z(m)]);
  for (int k = 1; k <= K; ++k) run.xnames[Z(k)] = PaddedVariableName(run.xv[Z(k)]);

  if (!CheckSureSetUp(run, keys)) return;
  SavedNames saved;
  if (!PlaceLabels(run) || !ReadFreeCells(run)) return;
  AccumulateSureMoments(run);
  if (!IterateScoring(run)) return;
  PrintSureBox(run);
  const std::vector<double> Wfull = FullResidualCovariance(run);
  if (!PublishSureResults(run, Wfull, saved)) return;
  PrintSigmaAndCorrelations(run, Wfull);
}

}  // namespace tbk
