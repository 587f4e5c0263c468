// The binary logit driver and its criterion (see logit_command.h).
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/cluster_covariance.h"
#include "fsrc/estimation/coefficient_table.h"
#include "fsrc/estimation/likelihood_header.h"
#include "fsrc/estimation/model_switches.h"
#include "fsrc/estimation/optimizer.h"
#include "fsrc/estimation/parameter_labels.h"
#include "fsrc/estimation/parameter_restrictions.h"
#include "fsrc/estimation/posting.h"
#include "fsrc/estimation/prescan.h"
#include "fsrc/estimation/prescan_records.h"
#include "fsrc/estimation/product_terms.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

// Dependent values above this are outcomes 26 and on, which the command does not take.
constexpr double kLargestOutcome = 25.0;
// A value strictly between these marks proportions data.
constexpr double kProportionLow = 0.001;
constexpr double kProportionHigh = 0.999;
// The largest sample the Hosmer-Lemeshow lines are computed for.
constexpr int kHosmerSampleLimit = 200000;
// The error that carries the command's own texts on the outcome coding.
constexpr int kLogitDataError = 543;
// The capacity of the held equation (packed covariance and means).
constexpr int kHeldVariableLimit = 148;
constexpr int kHeldTooLargeWarning = 1171;
// The odds-ratio marker the coefficient table reads after the last estimate.
constexpr double kOddsRatioMarker = 1.0e40;
// The third stored matrix, named for the logit's coefficient blocks.
constexpr int kThirdMatrixSlot = 3;

// The observations of the running LOGIT command: y(i), the weight w(i) and the K regressors
// of each observation, row by row. Held only while the command estimates.
struct LogitSampleRecord {
  bool active = false;
  int K = 0;
  int N = 0;
  bool outer = false;  // fill the outer products of the scores with the Hessian
  Vec y;
  Vec w;
  Vec x;
  Vec outer_products;  // packed, 1-based
};
LogitSampleRecord LogitSample;

struct HeldSample {
  HeldSample() = default;
  HeldSample(const HeldSample&) = delete;
  HeldSample& operator=(const HeldSample&) = delete;
  ~HeldSample() { LogitSample = LogitSampleRecord{}; }
};

int PackedIndex(int i, int j) {
  return i >= j ? i * (i - 1) / 2 + j : j * (j - 1) / 2 + i;
}

void NotAvailable(const std::string& form) {
  int err = 0;
  ReportErrorText(kNotAvailableError, "LOGIT;" + form + " is not available in this version.", err);
}

// The form the user asked for that this version does not estimate, as typed; empty when the
// command is the binary logit built here.
std::string UnbuiltForm() {
  const std::string& verb = CommandReaderState.typed_word;
  for (const char* v : {"BURR", "SEQL", "ARCT", "SEMI", "GLIM"})
    if (verb.starts_with(v)) return v;
  if (ModelCommandSwitches.Word(kArctangentSwitch) != 0) return "ArcTan";
  if (ModelCommandSwitches.form(2) != 0) return "Burr or sequential form";
  return FindUnbuiltSubcommand(
      {"LHS", "RHS", "WTS", "ROB", "CLU", "STR", "FPC", "DES", "SUM", "LIM", "HOS", "ODD", "HOL"});
}

// Lambda(a) and 1 - Lambda(a), each without cancellation.
void Logistic(double a, double& P, double& Q) {
  if (a >= 0.0) {
    const double e = std::exp(-a);
    P = 1.0 / (1.0 + e);
    Q = e / (1.0 + e);
  } else {
    const double e = std::exp(a);
    P = e / (1.0 + e);
    Q = 1.0 / (1.0 + e);
  }
}

// ln(1 + e^a) without overflow.
double Softplus(double a) {
  return a > 0.0 ? a + std::log1p(std::exp(-a)) : std::log1p(std::exp(a));
}

// Observation o at b: ell = y a - ln(1 + e^a), G[1..K] its gradient (y - Lambda) x and the
// weight factor times its Hessian -Lambda (1 - Lambda) x x' added to the packed H.
bool ObservationTerms(const LogitSampleRecord& s, const double* b, int o, double& ell, double* G,
                      double* H, double factor) {
  const int K = s.K;
  const double* x = s.x.data() + Z(o) * Z(K) - 1;
  double a = 0.0;
  for (int k = 1; k <= K; ++k) a += b[k] * x[k];
  if (!std::isfinite(a)) return false;
  const double y = s.y[Z(o)];
  double P = 0.0, Q = 0.0;
  Logistic(a, P, Q);
  ell = y * a - Softplus(a);
  const double d1 = y - P;
  for (int k = 1; k <= K; ++k) G[k] = d1 * x[k];
  if (H == nullptr) return true;
  const double d2 = -factor * P * Q;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) H[PackedIndex(i, j)] += d2 * x[i] * x[j];
  return true;
}

// V (n x n, full, 1-based) := V A V, A packed.
void Sandwich(Vec& V, const Vec& A, int n) {
  Vec W(Z(n * n + 1), 0.0), R(Z(n * n + 1), 0.0);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += V[Z((i - 1) * n + l)] * A[Z(PackedIndex(l, j))];
      W[Z((i - 1) * n + j)] = sum;
    }
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= n; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= n; ++l) sum += W[Z((i - 1) * n + l)] * V[Z((l - 1) * n + j)];
      R[Z((i - 1) * n + j)] = sum;
    }
  for (int e = 1; e <= n * n; ++e) V[Z(e)] = R[Z(e)];
}

// A line added at the foot of the results box that PrintModelResultsHeader left in the page
// buffer (above its closing rule).
void AddHeaderLine(const std::string& text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines - 1) return;
  const std::string rule = page.line[At(page.count)];
  std::string body = text.substr(0, 43);
  body.resize(43, ' ');
  page.line[At(page.count)] = OutputLine("| " + body + " |");
  page.line[At(++page.count)] = rule;
}

// ;Hold: the K coefficients, the regressors, the packed covariance and the regressor means
// become the held equation of kind 2.
void KeepHeldLogit(int y, const std::vector<int>& reg, int K, const Vec& b, const Vec& V,
                   const Vec& means) {
  HeldSelectionEquationRecord& h = HeldSelectionEquation;
  h = HeldSelectionEquationRecord{};
  if (K > kHeldVariableLimit) {
    int err = 0;
    ReportRegisteredError(kHeldTooLargeWarning, err);
    return;
  }
  h.first_word = y;
  h.count = K;
  for (int i = 1; i <= K; ++i) {
    h.coefficient.push_back(b[Z(i)]);
    h.variable.push_back(reg[Z(i)]);
  }
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) h.covariance.push_back(V[Z((i - 1) * K + j)]);
  for (int i = 1; i <= K; ++i) h.means.push_back(means[Z(i)]);
  h.kind = 2;
  RegisterInteractionTerms();
}

}  // namespace

void ComputeLogitFamilyCriterion(double& F, double* g, int& err, int n, const double* b, double* H,
                                 void* /*aux*/) {
  LogitSampleRecord& s = LogitSample;
  F = 0.0;
  if (!s.active || n != s.K) {
    err = 137;
    return;
  }
  const bool hessian = HessianRequest == 1;
  const bool outer = hessian && s.outer;
  const int packed = n * (n + 1) / 2;
  for (int i = 1; i <= n; ++i) g[i] = 0.0;
  if (hessian)
    for (int p = 1; p <= packed; ++p) H[p] = 0.0;
  if (outer) s.outer_products.assign(Z(packed + 1), 0.0);
  Vec G(Z(n + 1), 0.0);
  for (int o = 0; o < s.N; ++o) {
    const double w = s.w[Z(o)];
    double ell = 0.0;
    if (!ObservationTerms(s, b, o, ell, G.data(), hessian ? H : nullptr, -w)) {
      err = 137;
      return;
    }
    F -= w * ell;
    for (int j = 1; j <= n; ++j) g[j] -= w * G[Z(j)];
    if (outer)
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= i; ++j)
          s.outer_products[Z(PackedIndex(i, j))] += w * G[Z(i)] * G[Z(j)];
  }
  err = 0;
}

void EstimateLogitModel() {
  SetResultScalar(kScalarExitcode, 5.0);
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  int err = 0;
  if (L.lhs_count > 20) {
    ReportError(103, err);
    return;
  }
  const std::string form = UnbuiltForm();
  if (!form.empty()) {
    NotAvailable(form);
    return;
  }
  if (ClusterSampleSpecRecord::cluster() != 0 && L.group_word == 1) {
    NotAvailable("Odds with Cluster");
    return;
  }
  if (L.lhs_count > 1) {
    NotAvailable("Lhs=list");
    return;
  }
  const int y = L.Entry(1);
  const int K = L.rhs_count;
  if (K < 1) {
    NotAvailable("Rhs (empty)");
    return;
  }
  std::vector<int> reg(Z(K + 1), 0);
  bool has_one = false;
  for (int i = 1; i <= K; ++i) {
    reg[Z(i)] = L.Entry(L.lhs_count + i);
    if (reg[Z(i)] == 1) has_one = true;
  }
  const int n = K;
  const bool robust = S.Word(kRobustSwitch) != 0;
  const bool clustered = ClusterSampleSpecRecord::cluster() != 0;
  const bool odds = L.group_word == 1;
  const int wv = L.weight_variable;
  const double scale = L.weight_scale == 0.0 ? 1.0 : L.weight_scale;
  int hold_pos = 0, hold_end = 0;
  FindSubcommand("HOL", hold_pos, hold_end);
  if (hold_pos != 0) HeldSelectionEquation = HeldSelectionEquationRecord{};

  // The outcome coding: y in [0, 25]; a non-integer above 0.999 (not within 0.001 of an
  // integer) is refused as well, since its outcome would be ambiguous.
  HeldSample held;
  LogitSampleRecord& s = LogitSample;
  s = LogitSampleRecord{};
  s.K = K;
  s.outer = robust && !clustered;
  const int count = DataAreaShape.SampleCount;
  s.y.reserve(Z(std::max(count, 0)));
  s.w.reserve(Z(std::max(count, 0)));
  s.x.reserve(Z(std::max(count, 0)) * Z(K));
  Vec means(Z(n + 4), 0.0);
  bool bad = false;
  bool proportions = false;
  double largest = 0.0, smallest = kLargestOutcome + 1.0;
  double sum_w = 0.0, sum_y = 0.0;
  WalkSample(count, [&](int) {
    const double v = CurrentObservation[At(y)];
    const bool off_integer = std::fabs(v - std::round(v)) > kProportionLow;
    if (!(v >= 0.0 && v <= kLargestOutcome) || (v > kProportionHigh && off_integer)) {
      bad = true;
      return false;
    }
    if (v > kProportionLow && v < kProportionHigh) proportions = true;
    largest = std::max(largest, std::floor(v));
    smallest = std::min(smallest, std::floor(v));
    const double w = (wv > 1 ? CurrentObservation[At(wv)] : 1.0) * scale;
    s.y.push_back(v);
    s.w.push_back(w);
    sum_w += w;
    sum_y += w * v;
    for (int k = 1; k <= K; ++k) {
      const double x = CurrentObservation[At(reg[Z(k)])];
      s.x.push_back(x);
      means[Z(k)] += x;
    }
    return true;
  });
  if (bad) {
    ReportError(88, err);
    return;
  }
  const int J = std::max(2, 1 + static_cast<int>(largest));
  if (!proportions && smallest > 0.0) {
    ReportErrorText(kLogitDataError, "Individual data for logit models must be coded 0,1,...", err);
    return;
  }
  if (J > 2) {
    NotAvailable("Multinomial");
    return;
  }
  s.N = static_cast<int>(s.y.size());
  const double N = s.N;
  // The outcome frequencies, scaled to sum to N: a cell without observations is refused.
  const double p = sum_w > 0.0 ? sum_y / sum_w : 0.0;
  if (!(N * p > 0.0001 && N * (1.0 - p) > 0.0001)) {
    ReportError(101, err);
    return;
  }
  for (int k = 1; k <= n; ++k) means[Z(k)] /= N;
  const double logl0 = N * (p * std::log(p) + (1.0 - p) * std::log(1.0 - p));
  s.active = true;

  // Start values: the constant at the log odds of the sample, the slopes at 0.
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec b(big, 0.0), bt(big), g(big), gt(big), dir(big), V(big, 0.0), Hw(big);
  if (has_one)
    for (int k = 1; k <= K; ++k)
      if (reg[Z(k)] == 1) b[Z(k)] = std::log(p / (1.0 - p));
  double F = 0.0;
  int status = 0;
  RunIterativeOptimizer(n, b.data(), bt.data(), g.data(), gt.data(), dir.data(), V.data(), F,
                        Hw.data(), nullptr, kLogitFamilyCriterionCode, status);
  if (status != 0) return;

  // The covariance: the inverse of the exact Hessian at the estimates.
  Vec H(big, 0.0);
  {
    const int saved = HessianRequest;
    HessianRequest = 1;
    int e = 0;
    Vec gg(big, 0.0);
    ComputeLogitFamilyCriterion(F, gg.data(), e, n, b.data(), H.data(), nullptr);
    HessianRequest = saved;
    if (e != 0) {
      ReportError(137, err);
      SetResultScalar(kScalarExitcode, 4.0);
      return;
    }
  }
  Vec work(Z(n + 1), 0.0);
  double logdet = 0.0;
  int singular = 0;
  InvertOrFallback(logdet, n, H.data(), work.data(), 1, 0, singular);
  V.assign(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * n + 1));
  if (s.outer && singular == 0) Sandwich(V, s.outer_products, n);
  const double logl = -F;

  // At the estimates: LOGL_OBS (when the pre-scan made it) and the cluster sums of the
  // weighted scores for the coefficient table.
  const int logl_obs = FindVariable(EngineName("LOGL_OBS"));
  if (clustered || logl_obs > 1) {
    Vec G(Z(n + 1), 0.0);
    WalkSample(count, [&](int k) {
      const int o = k - 1;
      double ell = 0.0;
      if (o >= s.N || !ObservationTerms(s, b.data(), o, ell, G.data(), nullptr, 0.0)) return false;
      const double w = s.w[Z(o)];
      if (logl_obs > 1) StoreDataCell(DataAreaShape.CurrentRow, logl_obs - 1, w * ell);
      if (clustered) {
        for (int j = 1; j <= n; ++j) G[Z(j)] *= w;
        AccumulateClusterSums(G.data(), n);
      }
      return true;
    });
  }

  // The results box.
  EngineName lhs;
  GetVariableName(y, lhs);
  OutputPageBuffer.line[At(1)] = OutputLine(proportions ? "Binary Logit Model for Proportions Data"
                                                        : "Binary Logit Model for Binary Choice");
  PrintModelResultsHeader(n, n - 1, logl0, logl, lhs);
  if (robust) AddHeaderLine("Robust VC matrix <H>G<H> used for estimates");
  if (S.Word(kHosSwitch) != 0 && s.N <= kHosmerSampleLimit && !proportions) {
    double chi = 0.0, pv = 1.0;
    int df = 0;
    ComputeHosmerLemeshowStatistic(y, reg.data(), K, b.data(), kHosmerLogistic, chi, pv, df);
    if (df > 0) {
      AddHeaderLine(recio::FormatLine("('Hosmer-Lemeshow chi-squared = ',F9.5)", {chi}));
      AddHeaderLine(recio::FormatLine("('P-value=',F8.5,' with deg.fr. = ',I7)", {pv, df}));
    }
  }

  // The coefficient table; with ;Odds exp(b) and exp(b_k) exp(b_l) V_kl, B keeping b.
  std::vector<int> codes(Z(n + 2), 0);
  for (int k = 1; k <= K; ++k) codes[Z(k)] = reg[Z(k)];
  {
    Vec bp = b, Vp = V, pw(Z(n + 4), 0.0);
    if (odds) {
      for (int k = 1; k <= n; ++k) bp[Z(k)] = std::exp(b[Z(k)]);
      for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j) Vp[Z((i - 1) * n + j)] *= bp[Z(i)] * bp[Z(j)];
      pw[Z(n + 2)] = kOddsRatioMarker;
    }
    CovarianceFormWord = 0;
    PostModelResults(n, bp.data(), Vp.data(), codes.data(), means.data(), pw.data());
    // VARB as the table used it, after any cluster correction.
    if (!odds)
      for (int e = 1; e <= n * n; ++e) V[Z(e)] = Vp[Z(e)];
  }

  // The fit measures and prediction tables on individual data.
  if (S.Word(kSumSwitch) != 0 && !proportions) {
    ComputeBinaryChoiceFitMeasures(y, 0, reg.data(), b.data(), K, reg.data() + K, b.data() + K, 0,
                                   kLogitFamily);
    BinaryPredictionControls c;
    c.outcome = y;
    c.K = K;
    c.H = 0;
    c.link = 0;
    c.threshold = S.Real(kProbitLimit);
    ReportBinaryPredictions(b.data(), reg.data(), kBinaryLogitPredictions, c);
  }

  // The stored results.
  for (int slot : {kScalarSsqrd, kScalarRsqrd, kScalarS, kScalarSumsqdev, kScalarDegfrdm, kScalarSy,
                   kScalarYbar, kScalarKreg, kScalarNreg, kScalarLogl, kScalarLmda, kScalarTheta})
    SetResultScalar(slot, 0.0);
  SetResultScalar(kScalarNreg, N);
  SetResultScalar(kScalarKreg, K);
  SetResultScalar(kScalarLogl, logl);
  SetResultScalar(kScalarExitcode, singular != 0 ? 2.0 : 0.0);
  // B_LOGIT: K zeros for outcome 0, then the coefficients of outcome 1.
  Vec blocks(Z(2 * K + 1), 0.0);
  for (int k = 1; k <= K; ++k) blocks[Z(K + k)] = b[Z(k)];
  StoreEstimationVectors(b.data(), V.data(), blocks.data(), n, 2 * K);
  MatrixTable.name[At(kThirdMatrixSlot)] = EngineName("B_LOGIT");
  MatrixTable.rows[At(kThirdMatrixSlot)] = 2;
  MatrixTable.columns[At(kThirdMatrixSlot)] = K;
  std::vector<EngineName> labels(Z(n + 1));
  BuildParameterLabels(reg.data(), K, labels.data(), "B", "", 1);
  BuildParameterLabels(reg.data(), n, labels.data(), "", "", 0);

  // The held equation, on individual data.
  if (hold_pos != 0 && !proportions) KeepHeldLogit(y, reg, K, b, V, means);
}

}  // namespace tbk
