// BLPL: checks, draws, data, the two-stage least-squares start, the outer iterations and the
// table (see blp_logit.h).
#include "fsrc/mixed/blp_logit.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/halton.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kBlpError = 475;
constexpr int kOuterIterations = 10;
constexpr int kInnerIterationLimit = 25;
constexpr int kScaleLabelSlot = 900;
constexpr double kScaleStart = 0.5;

std::string NameOf(int v) {
  EngineName n;
  GetVariableName(v, n);
  return std::string(n.str());
}

// The variables of ;RPL=list (empty without it); false after a reported error.
bool ReadRandomList(std::vector<int>& list) {
  list.clear();
  std::string_view value;
  if (!FindSubcommandValue("RPL", value) || value.empty()) return true;
  std::string text(value);
  text += ';';
  DynamicTable<int> out(kBlpMaxRandom + 60, 0);
  int count = 0, err = 0;
  ParseVariableList(text, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, out,
                    err);
  if (err != 0) return false;
  for (int i = 1; i <= count; ++i) list.push_back(out[Z(i)]);
  return true;
}

// The command's lists and counts.
struct BlpLists {
  int share = 0;
  std::vector<int> rhs, inst, rpl;
  int R = 0;
};

// The market sizes of the panel set-up over the N rows of the sample; none: one
// market of N rows. A size that is not positive ends the list (the data pass reports it).
std::vector<int> MarketSizes(int N) {
  const int word =
      ModelVariableList.periods_word != 0 ? ModelVariableList.periods_word : PanelSetup.period_word;
  if (word == 0) return {N};
  const std::vector<int> rows = SampleRows(N);
  std::vector<int> sizes;
  int at = 0;
  while (at < N) {
    int size = word;
    if (word < 0) {
      const double v = FetchDataCell(rows[Z(at)], -word - 1);
      size = IsMissingValue(v) ? 0 : static_cast<int>(v);
    }
    sizes.push_back(std::min(size, N - at));
    if (size <= 0) break;
    at += size;
  }
  return sizes;
}

// The draws of ;Draws=n (250 without it).
int DrawCount() {
  const int n = ModelCommandSwitches.Word(kSimulationDrawCount);
  return n > 0 ? n : 250;
}

// The set-up checks in their order; false after a reported error.
bool CheckLimits(const BlpLists& L, int T) {
  const int K = static_cast<int>(L.rhs.size()), NZ = static_cast<int>(L.inst.size());
  const int NRP = static_cast<int>(L.rpl.size());
  if (T > kBlpMaxMarkets)
    return RefuseWithText(kBlpError, "Upper limit on number of markets in BLPLogit is 500");
  if (K > kBlpMaxAttributes)
    return RefuseWithText(kBlpError, "The upper limit on the number of attributes x is 50.");
  if (NZ == 0) return RefuseWithText(kBlpError, "BLP estimator requires ;INST=list of variables");
  if (NZ > kBlpMaxInstruments)
    return RefuseWithText(kBlpError, "Upper limit on number of instruments in BLPLogit is 100");
  if (NRP > kBlpMaxRandom)
    return RefuseWithText(kBlpError, "Model spec. Too many random parameters. Limit = 25.");
  if (K + NRP > kBlpMaxAttributes)
    return RefuseWithText(kBlpError, "The upper limit on the number of attributes x is 50.");
  if (K + 2 * NRP > kBlpMaxParameters)
    return RefuseWithText(kBlpError, "Model has too many parameters. Limit is 100.");
  if (K + 2 * NRP > NZ)
    return RefuseWithText(kBlpError, "Too few instrumental variables. Model is not IDd");
  for (const int v : L.rpl)
    if (std::find(L.rhs.begin(), L.rhs.end(), v) != L.rhs.end()) {
      std::string name = NameOf(v);
      name.resize(8, ' ');
      return RefuseWithText(
          kBlpError,
          recio::FormatLine("('Variable ',A8,' appears in both RHS and FCN list.')", {name}));
    }
  if (L.R < kBlpMinDraws || L.R > kBlpMaxDraws)
    return RefuseWithText(kBlpError, "Number of draws must be from 5 to 5000.");
  return true;
}

// The data pass: shares, attributes and instruments market by market; false after a report.
bool LoadMarkets(const BlpLists& L, const std::vector<int>& sizes, BlpEstimationState& s) {
  const int K = s.K, NRP = s.NRP, NZ = s.NZ, KX = s.KX();
  std::vector<int> list{L.share};
  list.insert(list.end(), L.rhs.begin(), L.rhs.end());
  list.insert(list.end(), L.inst.begin(), L.inst.end());
  list.insert(list.end(), L.rpl.begin(), L.rpl.end());
  const int width = static_cast<int>(list.size());
  std::vector<double> values(Z(s.N) * Z(width), 0.0);
  WalkSampleValues(list, s.N, [&](int k, int, const double* v) {
    std::copy(v, v + width, values.begin() + static_cast<std::ptrdiff_t>(Z(k - 1) * Z(width)));
    return k < s.N;
  });
  s.log_share.assign(Z(s.N), 0.0);
  s.x.assign(Z(s.N) * Z(KX), 0.0);
  s.z.assign(Z(s.N) * Z(NZ), 0.0);
  s.market_first.assign(1, 0);
  std::vector<double> share(Z(s.N), 0.0);
  int row = 0;
  for (std::size_t m = 0; m < sizes.size(); ++m) {
    const int mm = static_cast<int>(m) + 1;
    if (sizes[m] <= 0 || sizes[m] > kBlpMaxProducts)
      return RefuseWithText(
          kBlpError, recio::FormatLine("('Market',I3,' has',I4,' products. Limit is 0 to 250.')",
                                       {mm, sizes[m]}));
    double sum = 0.0;
    for (int j = 1; j <= sizes[m]; ++j, ++row) {
      const double* v = &values[Z(row) * Z(width)];
      // Missing values, column by column: the RHS variable, the instrument, the ;RPL variable.
      const auto missing = [&](std::string_view list_name) {
        return RefuseWithText(
            kBlpError,
            recio::FormatLine("('missing data for ',A4,' in market',I4,' observation',I4)",
                              {std::string(list_name), mm, j}));
      };
      if (IsMissingValue(v[0])) return missing("RHS ");
      for (int c = 0; c < std::max({K, NZ, NRP}); ++c) {
        if (c < K && IsMissingValue(v[1 + c])) return missing("RHS ");
        if (c < NZ && IsMissingValue(v[1 + K + c])) return missing("INST");
        if (c < NRP && IsMissingValue(v[1 + K + NZ + c])) return missing("RPL ");
      }
      if (!(v[0] > 0.0 && v[0] < 1.0))
        return RefuseWithText(
            kBlpError,
            recio::FormatLine("('Market=',I4,' Obs=',I4,' invalid share=',F10.4)", {mm, j, v[0]}));
      share[Z(row)] = v[0];
      s.log_share[Z(row)] = std::log(v[0]);
      sum += v[0];
      for (int c = 0; c < K; ++c) s.x[Z(row) * Z(KX) + Z(c)] = v[1 + c];
      for (int c = 0; c < NRP; ++c) s.x[Z(row) * Z(KX) + Z(K + c)] = v[1 + K + NZ + c];
      for (int c = 0; c < NZ; ++c) s.z[Z(row) * Z(NZ) + Z(c)] = v[1 + K + c];
    }
    if (sum >= 1.0)
      return RefuseWithText(
          kBlpError,
          recio::FormatLine("('Sum of shares = ',F8.5,' >= 1 in market',I5)", {sum, mm}));
    s.market_first.push_back(row);
  }
  return true;
}

// The logit inversion y = ln s - ln s0 of every row.
std::vector<double> LogitInversion(const BlpEstimationState& s) {
  std::vector<double> y(Z(s.N), 0.0);
  for (int m = 0; m < s.T(); ++m) {
    double sum = 0.0;
    for (int i = s.market_first[Z(m)]; i < s.market_first[Z(m + 1)]; ++i)
      sum += std::exp(s.log_share[Z(i)]);
    const double log0 = std::log(1.0 - sum);
    for (int i = s.market_first[Z(m)]; i < s.market_first[Z(m + 1)]; ++i)
      y[Z(i)] = s.log_share[Z(i)] - log0;
  }
  return y;
}

// Inverts the full symmetric n x n matrix A (by rows, 0-based) in place; false when singular.
bool InvertSymmetric(int n, std::vector<double>& A) {
  std::vector<double> a(Z(n * n + 1), 0.0), work(Z(n + 1), 0.0);
  std::copy(A.begin(), A.end(), a.begin() + 1);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, n, a.data(), work.data(), 2, 0, status);
  if (status != 0) return false;
  std::copy(a.begin() + 1, a.end(), A.begin());
  return true;
}

// The start: two-stage least squares of the logit inversion on the KX attributes; theta's
// scales stay 0, xi := the residuals, W := T (Z'Z)^-1. false after a reported error.
bool TwoStageStart(BlpEstimationState& s, std::vector<double>& theta) {
  const int KX = s.KX(), NZ = s.NZ;
  const std::vector<double> y = LogitInversion(s);
  std::vector<double> ZZ(Z(NZ * NZ), 0.0), XZ(Z(KX * NZ), 0.0), Zy(Z(NZ), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double* z = &s.z[Z(i) * Z(NZ)];
    const double* x = &s.x[Z(i) * Z(KX)];
    for (int a = 0; a < NZ; ++a) {
      for (int b = 0; b < NZ; ++b) ZZ[Z(a * NZ + b)] += z[a] * z[b];
      Zy[Z(a)] += z[a] * y[Z(i)];
    }
    for (int k = 0; k < KX; ++k)
      for (int a = 0; a < NZ; ++a) XZ[Z(k * NZ + a)] += x[k] * z[a];
  }
  if (!InvertSymmetric(NZ, ZZ))
    return RefuseWithText(kBlpError, "Instruments are collinear. Unable to continue.");
  std::vector<double> A(Z(KX * NZ), 0.0), t(Z(KX), 0.0), M(Z(KX * KX), 0.0);
  for (int k = 0; k < KX; ++k)
    for (int b = 0; b < NZ; ++b)
      for (int a = 0; a < NZ; ++a) A[Z(k * NZ + b)] += XZ[Z(k * NZ + a)] * ZZ[Z(a * NZ + b)];
  for (int k = 0; k < KX; ++k)
    for (int a = 0; a < NZ; ++a) {
      t[Z(k)] += A[Z(k * NZ + a)] * Zy[Z(a)];
      for (int l = 0; l < KX; ++l) M[Z(k * KX + l)] += A[Z(k * NZ + a)] * XZ[Z(l * NZ + a)];
    }
  if (!InvertSymmetric(KX, M))
    return RefuseWithText(kBlpError, "Singular XtZ<ZtZ>ZtX. Cannot compute 2SLS.");
  theta.assign(Z(s.NP()), 0.0);
  for (int k = 0; k < KX; ++k)
    for (int l = 0; l < KX; ++l) theta[Z(k)] += M[Z(k * KX + l)] * t[Z(l)];
  s.xi.assign(Z(s.N), 0.0);
  for (int i = 0; i < s.N; ++i) {
    double v = y[Z(i)];
    for (int k = 0; k < KX; ++k) v -= theta[Z(k)] * s.x[Z(i) * Z(KX) + Z(k)];
    s.xi[Z(i)] = v;
  }
  s.xi_new = s.xi;
  // The scales start away from 0, where the criterion is flat in them (even in sigma but for
  // the draws' asymmetry) and the search would not leave it.
  for (int r = 0; r < s.NRP; ++r) theta[Z(KX + r)] = kScaleStart;
  s.weight.assign(Z(NZ * NZ), 0.0);
  for (std::size_t e = 0; e < ZZ.size(); ++e) s.weight[e] = s.T() * ZZ[e];
  return true;
}

// W := S^-1 with S = (1/T) sum_i xi_i^2 z_i z_i' at the current xi; false when S is singular.
bool Reweight(BlpEstimationState& s) {
  const int NZ = s.NZ;
  std::vector<double> S(Z(NZ * NZ), 0.0);
  for (int i = 0; i < s.N; ++i) {
    const double* z = &s.z[Z(i) * Z(NZ)];
    const double w = s.xi[Z(i)] * s.xi[Z(i)] / s.T();
    for (int a = 0; a < NZ; ++a)
      for (int b = 0; b < NZ; ++b) S[Z(a * NZ + b)] += w * z[a] * z[b];
  }
  if (!InvertSymmetric(NZ, S)) return false;
  s.weight = S;
  return true;
}

// The outer iterations; false after a reported error.
bool OuterIterations(BlpEstimationState& s, std::vector<double>& theta,
                     const BlpOuterLoopSettingsRecord& settings) {
  const int NP = s.NP();
  OptimizerSettingsRecord& o = OptimizerSettings;
  const bool talk = o.output_level > 0;
  if (talk) WriteOutputLine("Begin outer iterations for ABLP estimator");
  o.iteration_limit = kInnerIterationLimit;
  std::string final_line = "Parameter estimates have converged";
  std::vector<double> point(Z(NP) + 1, 0.0);  // b(1..NP), element 0 unused
  for (int it = 1; it <= kOuterIterations; ++it) {
    const std::vector<double> old = theta;
    std::copy(theta.begin(), theta.end(), point.begin() + 1);
    const OptimizerOutcome outcome = RunIterativeOptimizer(
        {.start = point, .code = kBlpCriterionCode, .data = s, .quiet = true});
    outcome.CopyEstimatesTo(point);
    const int status = outcome.status;
    // A quiet run that could not improve on its start leaves theta where it was.
    double change = 0.0;
    if (status > 0) return RefuseWithText(kBlpError, "Unable to find minimizer of GMM criterion.");
    if (status == 0) {
      std::copy(point.begin() + 1, point.begin() + 1 + NP, theta.begin());
      double largest = 0.0;
      change = ComputeVectorDistance(theta.data(), old.data(), NP, 1, largest);
    }
    if (talk)
      WriteOutputFormat("('ABLP outer iteration:',I2,'||Change in Theta|| =',D13.7)", {it, change});
    // The first minimisation runs with the start's weighting matrix (the two-stage
    // least-squares one, whose minimiser the start already is without random coefficients):
    // the estimates count as converged only once the weights have been re-estimated.
    if (it > 1 && change <= settings.convergence) {
      final_line = "Parameter estimates have converged";
      break;
    }
    final_line = "Parameter estimates have not converged in 10 iterations.";
    if (it == kOuterIterations) break;
    // Re-centre at the last unperturbed solution, then re-weight there.
    double Q = 0.0;
    std::vector<double> gbar(Z(s.NZ), 0.0);
    if (EvaluateBlpMoments(s, theta.data(), Q, gbar.data(), true) != 0)
      return RefuseWithText(kBlpError, "Unable to find minimizer of GMM criterion.");
    s.xi = s.xi_new;
    if (!Reweight(s))
      return RefuseWithText(kBlpError, "Weighting matrix for GMM is singular. Unable to continue.");
  }
  if (talk) WriteOutputLine(final_line);
  return true;
}

// The covariance at theta, the labels, the headings, the title and the table.
bool Report(BlpEstimationState& s, std::vector<double>& theta, const BlpLists& L) {
  const int K = s.K, NRP = s.NRP, NP = s.NP();
  std::vector<double> b1(Z(NP + 1), 0.0), g(Z(NP + 1), 0.0);
  std::copy(theta.begin(), theta.end(), b1.begin() + 1);
  std::vector<double> H(Z((NP + 2) * (NP + 2) + 1), 0.0);
  s.covariance_request = true;
  CriterionOutput out{.g = Vec1<double>(g.data(), NP),
                      .H = Vec1<double>(H.data(), (NP + 2) * (NP + 2))};
  EvaluateModelCriterion(kBlpCriterionCode, {.curvature = true}, Vec1<const double>(b1), out,
                         CriterionData(s));
  s.covariance_request = false;
  if (out.err != 0) return RefuseWithText(kBlpError, "Unable to find minimizer of GMM criterion.");
  EstimationResult r;
  r.b.assign(Z(NP + 1), 0.0);
  r.V.assign(Z(NP * NP + 1), 0.0);
  std::copy(H.begin() + 1, H.begin() + 1 + NP * NP, r.V.begin() + 1);
  r.codes.assign(Z(NP + 1), 0);
  for (int k = 1; k <= NP; ++k) r.b[Z(k)] = theta[Z(k - 1)];
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = L.rhs[Z(k - 1)];
  for (int k = 1; k <= NRP; ++k) {
    r.codes[Z(K + k)] = L.rpl[Z(k - 1)];
    const int slot = kScaleLabelSlot + k;
    r.codes[Z(K + NRP + k)] = slot;
    r.label_slots.push_back({slot, "s" + NameOf(L.rpl[Z(k - 1)]).substr(0, 7)});
    r.b[Z(K + NRP + k)] = std::fabs(r.b[Z(K + NRP + k)]);
  }
  if (K > 0) r.blocks.push_back({1, 1, "Variables with Nonrandom Parameters in Utility Function"});
  if (NRP > 0) {
    r.blocks.push_back({K + 1, 2, "Variables with Random Parameters in Utility Function"});
    r.blocks.push_back({K + NRP + 1, 3, "Standard Deviations of Random Parameters"});
  }
  s.estimates.assign(r.b.begin() + 1, r.b.end());
  s.covariance.assign(r.V.begin() + 1, r.V.end());
  ClearPageBuffer();
  const std::string rule(77, '-');
  WriteOutputLine(rule);
  WriteOutputLine("Random Parameters Logit (BLP)  Model");
  WriteOutputLine(rule);
  r.results_header = false;
  r.door = TableDoor::kReplication;
  PublishTable(r);
  return true;
}

}  // namespace

BlpEstimationState& BlpState() {
  static BlpEstimationState state;
  return state;
}

void EstimateBlpLogit(ModelCommandRecord&) {
  EstimateBlpLogitWith(BlpOuterLoopSettingsRecord{});
}

void EstimateBlpLogitWith(const BlpOuterLoopSettingsRecord& settings) {
  const int N = DataAreaShape.SampleCount;
  if (N > kBlpMaxRows) {
    RefuseWithText(kBlpError, "Upper limit on J*T in BLPLogit is 12500.");
    return;
  }
  const ModelVariableListRecord& M = ModelVariableList;
  BlpLists L;
  L.share = M.lhs_count > 0 ? M.entry[1] : 1;
  for (int i = 1; i <= M.rhs_count; ++i) L.rhs.push_back(M.entry[Z(M.lhs_count + i)]);
  for (int i = 1; i <= M.instrument_count; ++i)
    L.inst.push_back(M.entry[Z(M.lhs_count + M.rhs_count + i)]);
  if (!ReadRandomList(L.rpl)) return;
  L.R = DrawCount();
  const std::vector<int> sizes = MarketSizes(N);
  if (!CheckLimits(L, static_cast<int>(sizes.size()))) return;
  BlpEstimationState& s = BlpState();
  s = BlpEstimationState{};
  s.K = static_cast<int>(L.rhs.size());
  s.NRP = static_cast<int>(L.rpl.size());
  s.NZ = static_cast<int>(L.inst.size());
  s.R = L.R;
  s.N = N;
  s.fixed.assign(Z(s.NP()), 0);
  // The tastes: nu(d, r) = Phi^-1 of the Halton value at d + 10 in base r, for every market.
  s.taste.assign(Z(s.R) * Z(std::max(s.NRP, 1)), 0.0);
  for (int d = 1; d <= s.R; ++d)
    for (int r = 1; r <= s.NRP; ++r) {
      double h = 0.5;
      int status = 0;
      HaltonValue(d + 10, HaltonPrimeTable[Z(r)], h, status);
      s.taste[Z((d - 1) * s.NRP + r - 1)] = InverseNormalCdfRaw(h);
    }
  if (!LoadMarkets(L, sizes, s)) return;
  std::vector<double> theta;
  if (!TwoStageStart(s, theta)) return;
  // The outer loop's searches run by Newton's method on the Gauss-Newton matrix of the
  // quadratic form (the steepest-descent start of the gradient methods cannot cope with its
  // scaling); the settings come back afterwards.
  const RestoreOnExit keep(OptimizerSettings);
  OptimizerSettings.method = kMethodNewton;
  if (!OuterIterations(s, theta, settings)) return;
  Report(s, theta, L);
}

}  // namespace tbk
