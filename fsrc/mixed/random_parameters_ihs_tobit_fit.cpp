// TOBIT;Model=IHS;LCM: the command around the two-class inverse hyperbolic sine random-effects
// tobit (see random_parameters_ihs_tobit.h): its sample and start values from the base tobit,
// the fit under the latent-class criterion code, the reported parameters and POST_PRB.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_ihs_tobit.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr double kMissingCode = -999.0;
// Class 2's coefficients start as class 1's times this.
constexpr double kSecondClassFactor = 0.98;
// The start of the transformation parameter.
constexpr double kTauStart = 0.25;
// Name slots of the labels: ln s, sigma and tau of the classes, then the class probabilities.
constexpr int kLnSigmaSlot = 911, kTauSlot = 913, kThetaSlot = 914, kClassSlot = 917;

// The panel of the loaded base sample: every individual with a kept period, its class
// variables (ONE first) and weight; x2 holds the scale list's K2 values of every kept period.
IhsTobitSample SampleOf(const RandomParametersSample& B, const Vec& x2, int K2, int NZ, int R) {
  IhsTobitSample s;
  s.KX = B.layout.KX;
  s.K2 = K2;
  s.NCP = 1 + NZ;
  s.R = R;
  for (int i = 0; i < B.N; ++i) {
    const int t0 = B.first[Z(i)], T = B.first[Z(i + 1)] - t0;
    if (T <= 0) continue;
    Vec z(Z(s.NCP), 1.0);
    for (int c = 0; c < NZ; ++c) z[Z(c + 1)] = B.z[Z(i * NZ + c)];
    const double w = B.w.empty() ? 1.0 : B.w[Z(i)];
    AddIhsTobitIndividual(s, i + 1, w, z.data(), T, B.y.data() + t0, B.x.data() + Z(t0 * s.KX),
                          x2.data() + Z(t0 * K2), kMissingCode);
  }
  return s;
}

// The full start vector (0-based, n values) from the base tobit's (beta/sigma, 1/sigma).
Vec StartVector(const IhsTobitSample& s, const Vec& b0) {
  const int KX = s.KX, block = KX + s.K2 + 2;
  Vec b(Z(s.Parameters()), 0.0);
  const double theta = b0[Z(KX + 1)];
  for (int c = 0; c < 2; ++c) {
    for (int k = 0; k < KX; ++k)
      b[Z(c * block + k)] = b0[Z(k + 1)] / theta * (c == 0 ? 1.0 : kSecondClassFactor);
    b[Z(c * block + KX)] = -std::log(theta);
    b[Z(c * block + KX + s.K2 + 1)] = kTauStart;
  }
  return b;
}

// Reported parameters: Sigma(c) = exp(ln s_c), |sigma_c|, and with a constant class probability
// p = exp(t)/(1 + exp(t)) and 1 - p; V := G V G' (K x K by rows, 1-based).
void Reported(const IhsTobitSample& s, Vec& b, Vec& V) {
  const int K = s.Parameters(), block = s.KX + s.K2 + 2;
  Vec G(Z(K * K), 0.0);
  for (int k = 0; k < K; ++k) G[Z(k * K + k)] = 1.0;
  for (int c = 0; c < 2; ++c) {
    const int ls = c * block + s.KX + 1, sg = c * block + s.KX + s.K2 + 1;
    b[Z(ls)] = std::exp(b[Z(ls)]);
    G[Z((ls - 1) * K + ls - 1)] = b[Z(ls)];
    if (b[Z(sg)] < 0.0) G[Z((sg - 1) * K + sg - 1)] = -1.0;
    b[Z(sg)] = std::fabs(b[Z(sg)]);
  }
  if (s.NCP == 1) {
    const double p = 1.0 / (1.0 + std::exp(-b[Z(K - 1)]));
    b[Z(K - 1)] = p;
    b[Z(K)] = 1.0 - p;
    G[Z((K - 2) * K + K - 2)] = p * (1.0 - p);
    G[Z((K - 1) * K + K - 2)] = -p * (1.0 - p);
    G[Z((K - 1) * K + K - 1)] = 0.0;
  }
  Vec W(Z(K * K), 0.0), out(Z(K * K + 1), 0.0);
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      for (int m = 0; m < K; ++m) W[Z(i * K + j)] += G[Z(i * K + m)] * V[Z(m * K + j + 1)];
  for (int i = 0; i < K; ++i)
    for (int j = 0; j < K; ++j)
      for (int m = 0; m < K; ++m) out[Z(i * K + j + 1)] += W[Z(i * K + m)] * G[Z(j * K + m)];
  V = out;
}

void Labels(const RandomParametersModelRecord& M, const IhsTobitSample& s,
            const std::vector<int>& scale, EstimationResult& r) {
  const int K = s.Parameters(), block = s.KX + s.K2 + 2;
  r.codes.assign(Z(K + 1), 0);
  for (int c = 0; c < 2; ++c) {
    for (int k = 1; k <= s.KX; ++k) r.codes[Z(c * block + k)] = M.regressors[Z(k - 1)];
    for (int k = 2; k <= s.K2; ++k) r.codes[Z(c * block + s.KX + k)] = scale[Z(k - 1)];
    const int names[3] = {kLnSigmaSlot + c, kTauSlot + 2 * c, kThetaSlot + 2 * c};
    const std::string texts[3] = {recio::FormatLine("('Sigma(',I1,')')", {c + 1}),
                                  recio::FormatLine("('Tau',I1,'(RE)')", {c + 1}),
                                  recio::FormatLine("('Theta(',I1,')')", {c + 1})};
    const int at[3] = {c * block + s.KX + 1, c * block + s.KX + s.K2 + 1,
                       c * block + s.KX + s.K2 + 2};
    for (int m = 0; m < 3; ++m) {
      r.codes[Z(at[m])] = names[m];
      r.label_slots.push_back({names[m], texts[m]});
    }
    r.blocks.push_back({c * block + 1, c + 2,
                        recio::FormatLine("('Model parameters for latent class ',I1)", {c + 1})});
  }
  int t = 0;
  for (int c = 1; c <= 2; ++c)
    for (int j = 1; j <= s.NCP; ++j) {
      const int slot = kClassSlot + t++;
      const std::string text =
          s.NCP == 1 ? recio::FormatLine("('Class',I1,'Pr')", {c})
                     : recio::FormatLine(
                           "(A6,'_',I1)",
                           {TrimmedVariableName(j == 1 ? 1 : M.class_variables[Z(j - 2)]), c});
      r.codes[Z(2 * block + (c - 1) * s.NCP + j)] = slot;
      r.label_slots.push_back({slot, text});
    }
  r.blocks.push_back({2 * block + 1, 1, "Estimated prior probabilities for class membership"});
}

// The loaded base sample and the start vector; false after a reported error.
bool Load(RandomParametersModelRecord& M, LatentClassModelSample& S, Vec& start, int& K0,
          double& logL0, std::vector<int>& scale_list) {
  RandomParametersLayout& Y = M.layout;
  // The scale list: ;Hfn=list with ONE first (ONE alone without it). Its variables ride in the
  // variance slots while the periods load, so that a period missing one is left out.
  std::vector<int> scale;
  if (!ReadSubcommandVariableList("HFN", scale)) return false;
  scale.erase(std::remove(scale.begin(), scale.end(), 1), scale.end());
  scale.insert(scale.begin(), 1);
  M.means_list = M.class_variables;
  M.variance_list = scale;
  const int NZ = Y.NZ = static_cast<int>(M.class_variables.size());
  Y.NH = static_cast<int>(scale.size());
  Vec b0;
  double sign = 1.0;
  const bool loaded = LoadBaseModelSample(M, S.base, b0, sign, K0, logL0);
  Y.NZ = Y.NH = 0;
  S.base.layout.NH = 0;
  M.means_list.clear();
  M.variance_list.clear();
  if (!loaded) return false;
  scale_list = scale;
  if (sign < 0.0) return RefuseFormNotAvailable("TOBIT;Upper");
  S.ihs = SampleOf(S.base, PeriodValues(scale, S), static_cast<int>(scale.size()), NZ, M.R);
  if (S.ihs.Individuals() == 0) return RefuseWithText(451, "No individual has complete data.");
  start = StartVector(S.ihs, b0);
  return true;
}

// The header, the table (reported parameters), POST_PRB and LOGL_OBS.
void ReportIhsLatentClassTobit(const RandomParametersModelRecord& M, LatentClassFit& fit,
                               const std::vector<int>& scale) {
  LatentClassModelSample& S = fit.sample;
  const IhsTobitSample& s = S.ihs;
  const int K = s.Parameters();
  Vec b = fit.b, V = fit.V;
  Reported(s, b, V);
  OutputPageBuffer.line[At(1)] =
      OutputLine(recio::FormatLine("(A20,1X,A8,' Model')", {"Latent Class / Panel", "IHS-LCRE"}));
  EngineName lhs;
  GetVariableName(M.dependent, lhs);
  PrintModelResultsHeader(fit.nfree, K - fit.K0, fit.logL0, fit.logl, lhs);
  AddResultsBoxLine("Inverse Hyp. Sine LC - R.E. Tobit model");
  AddPanelSizeBoxLine(M.individuals);
  AddResultsBoxLine(
      recio::FormatLine("('Simulation  based on ',I5,1X,A6,' draws')", {s.R, "Halton"}));
  EstimationResult r;
  r.b = b;
  r.V = V;
  r.form = CovarianceForm::kUnclustered;
  Labels(M, s, scale, r);
  r.aux.assign(Z(K + 1), 0.0);
  SetLikelihoodScalars(r, s.KX, DataAreaShape.SampleCount, fit.logl);
  r.exit_code = SearchExitCode();
  r.table_entry.label = "IHS-LCRE";
  r.table_entry.statistics = {{"Log-L", fit.logl}, {"", 0.0}};
  if (!PublishEstimates(r)) return;
  // POST_PRB: the posterior probability of class 1 of every individual of the panel (the
  // missing-value code for one without a complete period); LOGL_OBS from ln L_i.
  const int N = S.base.N;
  Vec post(Z(N), kMissingCode);
  S.base.logl.assign(Z(N), std::numeric_limits<double>::quiet_NaN());
  for (int i = 0; i < s.Individuals(); ++i) {
    post[Z(s.number[Z(i)] - 1)] = s.posterior[Z(i)];
    S.base.logl[Z(s.number[Z(i)] - 1)] = s.logl[Z(i)];
  }
  StoreNamedMatrix(post, EngineName("POST_PRB"), N, 1);
  KeepObservationLogLikelihoods(S.base);
  SetExitCode(SearchExitCode());
}

// The matrix VTOTAL when it exists with K rows and K columns (by rows).
bool GivenCovariance(int K, Vec& V) {
  const int slot = FindMatrix(EngineName("VTOTAL"));
  if (slot <= 0 || MatrixTable.rows[Z(slot)] != K || MatrixTable.columns[Z(slot)] != K)
    return false;
  V.assign(Z(K * K), 0.0);
  for (int i = 0; i < K * K; ++i) V[Z(i)] = GetMatrixWorkElement(MatrixTable.start[Z(slot)] + i);
  return true;
}

}  // namespace

bool IhsLatentClassFormAsked(const RandomParametersModelRecord& M) {
  if (M.type != 3 || M.truncation_command || CurrentModelCode != kModelTobit) return false;
  std::string_view value;
  if (!FindSubcommandValue("MOD", value)) return false;
  return value.size() >= 3 && std::toupper(static_cast<unsigned char>(value[0])) == 'I' &&
         std::toupper(static_cast<unsigned char>(value[1])) == 'H' &&
         std::toupper(static_cast<unsigned char>(value[2])) == 'S';
}

void EvaluateIhsLatentClassCall(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, LatentClassModelSample& S) {
  const int n = b.size(), K = S.K;
  Vec theta(Z(K + 1), 0.0);
  ExpandLatentClassParameters(S, b.base(), theta.data());
  const Vec full(theta.begin() + 1, theta.end());
  Vec g, H;
  EvaluateIhsLatentClassRandomEffectsCriterion(S.ihs, full, out.F, g,
                                               request.curvature ? &H : nullptr);
  Vec gfull(Z(K + 1), 0.0), gfree(Z(n + 1), 0.0);
  for (int k = 0; k < K; ++k) gfull[Z(k + 1)] = g[Z(k)];
  MapLatentClassGradient(S, n, gfull.data(), gfree.data());
  for (int k = 1; k <= n; ++k) out.g[k] = gfree[Z(k)];
  if (!request.curvature) return;
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) {
      const int fi = S.map[Z(i)], fj = S.map[Z(j)];
      if (fi > 0 && fj > 0)
        out.H[PackedIndex(std::max(fi, fj), std::min(fi, fj))] += H[Z((i - 1) * K + j - 1)];
    }
}

void RunIhsLatentClassTobit(RandomParametersModelRecord& M) {
  // The ;PTS value counts draws in this form (the latent-class set-up read it as classes).
  if (const std::string refusal = IhsTobitDrawRefusal(M.R); !refusal.empty())
    return (void)RefuseWithText(451, refusal);
  if (const std::string unbuilt =
          FindUnbuiltSubcommand({"LHS", "RHS", "TAB", "LCM", "PTS", "PDS", "STR", "WTS", "MAX",
                                 "ALG", "OUT", "TLG", "TLF", "TLB", "MOD", "HFN"});
      !unbuilt.empty())
    return (void)RefuseFormNotAvailable("TOBIT;Model=IHS;LCM;" + unbuilt);
  LatentClassFit& fit = RandomParametersLastRun.latent_class;
  fit = LatentClassFit{};
  LatentClassModelSample& S = fit.sample;
  S.ihs_form = true;
  Vec start;
  std::vector<int> scale;
  if (!Load(M, S, start, fit.K0, fit.logL0, scale)) return;
  IhsTobitSample& s = S.ihs;
  const int K = s.Parameters();
  S.J = 2;
  S.NCP = s.NCP;
  S.K = K;
  // Class 2's probability coefficients are fixed at zero.
  S.n_free = K - s.NCP;
  S.map.assign(Z(K + 1), 0);
  S.fixed.assign(Z(K + 1), 0.0);
  for (int k = 1; k <= S.n_free; ++k) S.map[Z(k)] = k;
  const int n = S.n_free;
  const std::size_t big = Z((n + 3) * (n + 3) + 1);
  Vec bf(big, 0.0), H(big, 0.0), gg(big, 0.0);
  for (int k = 1; k <= n; ++k) bf[Z(k)] = start[Z(k - 1)];
  // A K x K matrix VTOTAL is taken as the covariance at the start values: no optimisation.
  Vec given;
  const bool held = GivenCovariance(K, given);
  int status = 0;
  if (!held) {
    double F = 0.0;
    status = SearchFreeParameters(kLatentClassCriterionCode, bf, n, CriterionData(S), F);
  }
  if (status > 0) return;
  CriterionOutput out{.g = Vec1<double>(gg.data(), n),
                      .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
  EvaluateModelCriterion(kLatentClassCriterionCode, {.curvature = true},
                         Vec1<const double>(bf.data(), n), out, CriterionData(S));
  if (out.err != 0) return;
  fit.logl = -out.F;
  fit.nfree = n;
  fit.b.assign(Z(K + 1), 0.0);
  ExpandLatentClassParameters(S, bf.data(), fit.b.data());
  fit.V.assign(Z(K * K + 1), 0.0);
  if (held) {
    std::copy(given.begin(), given.end(), fit.V.begin() + 1);
  } else {
    Vec packed(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(n * (n + 1) / 2 + 1));
    RepairCurvature(packed, n);
    if (!InvertRepairedCurvature(packed, n)) return;
    fit.free_V = packed;
    const Mat1<double> fv(fit.V, K, K);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) fv(i, j) = packed[Z(PackedIndex(i, j))];
  }
  M.individuals = s.Individuals();
  ReportIhsLatentClassTobit(M, fit, scale);
}

}  // namespace tbk
