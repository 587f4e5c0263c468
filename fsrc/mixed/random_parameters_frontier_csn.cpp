// The closed-skew-normal panel frontier (see random_parameters_frontier_csn.h).
#include "fsrc/mixed/random_parameters_frontier_csn.h"

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_frontier_results.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

using Vec = std::vector<double>;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

constexpr int kClosedSkewNormalError = 693;
// Name slots of the labels.
constexpr int kRandomEffectSlot = 996;
constexpr int kSigmaSlot = 999;
constexpr int kLambdaSlot = 998;
constexpr int kThetaASlot = 997;

// ;CSN: the form with long-run and short-run parts (its title, labels and scalars).
bool PanelForm() {
  return ModelCommandSwitches.Word(kCsnSwitch) != 0;
}

}  // namespace

bool IsFrontierClosedSkewNormal(const RandomParametersModelRecord& M) {
  const RandomParametersLayout& Y = M.layout;
  return M.type == 15 && M.sw.frontier && M.latent_class == 0 && M.csn && !M.csn_hetero &&
         M.frontier_form == 0 && ModelCommandSwitches.form(3) == 0 && M.common == 0 &&
         !M.true_random_effects && M.u_means.empty() && M.u_scale.empty() && Y.NRP == 1 &&
         Y.COR == 0 && Y.AR1 == 0 && Y.NH == 0 && Y.NRE == 0 && M.spec.size() > 1 && M.spec[1].skew;
}

std::string UnbuiltClosedSkewNormalRequest(const RandomParametersModelRecord& M) {
  if (!M.csn) return {};
  if (M.common != 0 || FindShortSubcommand("MEA")) {
    int err = 0;
    ReportErrorText(kClosedSkewNormalError, "Closed skew normal unavailable for mgt. model.", err);
    return "!";
  }
  // The heteroscedastic components and the fixed long-run terms.
  if (M.csn_hetero) return FindShortSubcommand("HF1") ? "Rpm;Hf1" : "Rpm;Hf2";
  if (!IsFrontierClosedSkewNormal(M)) return "Rpm";
  // Its results are the efficiencies in EFF_SR and EFF_LR.
  constexpr std::pair<const char*, const char*> kKeys[] = {
      {"KEE", "Keep"}, {"RES", "Res"}, {"PRO", "Prob"}, {"EFF", "Eff"}, {"TEC", "Techeff"}};
  for (const auto& [key, name] : kKeys)
    if (FindShortSubcommand(key)) return std::string("Rpm;") + name;
  return {};
}

void HoldClosedSkewNormalLongRun(const RandomParametersModelRecord& M, RandomParametersSample& S,
                                 int& nfree) {
  const int K = S.layout.K;
  if (!M.lri || !S.form.frontier_skew || S.map[Z(K)] != nfree) return;
  // theta_a held at 1e-8: the long-run inefficiency is switched off.
  constexpr double kHeldThetaA = 1.0e-8;
  S.values.push_back(std::log(kHeldThetaA));
  S.map[Z(K)] = -static_cast<int>(S.values.size() - 1);
  --nfree;
}

int ClosedSkewNormalTitle(const RandomParametersModelRecord& M) {
  constexpr int kTitle = 22;
  return IsFrontierClosedSkewNormal(M) && PanelForm() ? kTitle : 0;
}

double ClosedSkewNormalShift(double S, double theta, double c, double e) {
  return -S * theta * std::exp(c) * std::fabs(e);
}

void ReportClosedSkewNormalScale(int K, Vec& b, Vec& V) {
  const double a = std::exp(b[Z(K)]);
  b[Z(K)] = a;
  for (int j = 1; j <= K; ++j) {
    V[Z((K - 1) * K + j)] *= a;
    V[Z((j - 1) * K + K)] *= a;
  }
}

void ClosedSkewNormalLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  const bool panel = PanelForm();
  for (ParameterBlock& block : r.blocks) {
    if (block.number == 1) block.heading = "Production / Cost parameters, nonrandom first";
    if (block.number == 2) block.heading = "Constant term in stochastic fronter equation";
    if (block.number == 3)
      block.heading = panel ? "Theta_f_i = std. dev. of time fixed symmetric f(i)"
                            : "Standard deviation of true random effect in frontier";
  }
  const auto label = [&](int row, int slot, const char* text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  label(Y.Scale(1), kRandomEffectSlot, panel ? "Theta(f)" : "Sigma(w)");
  label(K - 2, kSigmaSlot, "Sigma");
  label(K - 1, kLambdaSlot, "Lambda");
  label(K, kThetaASlot, "Theta_ai");
  r.blocks.push_back({K - 2, 8, "Variance parameters for v +/- u"});
  r.blocks.push_back({K - 1, 9, "Asymmetry parameter, lambda"});
  r.blocks.push_back({K, 6, "Theta_ai = std. dev. of time fixed one sided a(i)"});
}

std::vector<std::string> ClosedSkewNormalHeaderRows(const RandomParametersModelRecord& M,
                                                    const Vec& b) {
  const int K = M.layout.K;
  const double sigma = b[Z(K - 2)], lambda = b[Z(K - 1)];
  std::vector<std::string> rows;
  if (PanelForm()) {
    rows.push_back("---- Short and Long Run Components ----");
    rows.push_back("------- Short Run Time Varying --------");
  }
  for (const std::string& row : FrontierVarianceRows(sigma, lambda)) rows.push_back(row);
  if (PanelForm()) {
    rows.push_back("--------- Long Run Time Fixed ---------");
    rows.push_back(
        recio::FormatLine("(A24,F15.5)", {"Theta( ai) (1 sided)   =", std::fabs(b[Z(K)])}));
    rows.push_back(recio::FormatLine(
        "(A24,F15.5)", {"Theta( fi) (symmetric) =", std::fabs(b[Z(M.layout.Scale(1))])}));
  }
  if (M.sign < 0.0) rows.push_back("***** Cost Frontier Specification *****");
  return rows;
}

void AddClosedSkewNormalScalars(const RandomParametersModelRecord& M, const Vec& b,
                                EstimationResult& r) {
  const int K = M.layout.K;
  r.scalars.push_back({kScalarS, b[Z(K - 2)]});
  r.scalars.push_back({kScalarLmda, b[Z(K - 1)], "LMDA"});
  if (!PanelForm()) return;
  int err = 0;
  SetScalarByName(EngineName("THETA_AI"), std::fabs(b[Z(K)]), err);
  SetScalarByName(EngineName("THETA_FI"), std::fabs(b[Z(M.layout.Scale(1))]), err);
}

void RunClosedSkewNormalEfficiencies(const RandomParametersModelRecord& M,
                                     const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  const int K = Y.K, KX = Y.KX;
  // The four standard deviations from the estimation's units.
  const double sigma = 1.0 / fit.b[Z(K - 2)], lambda = fit.b[Z(K - 1)];
  const double sv = sigma / std::sqrt(1.0 + lambda * lambda);
  FrontierVarianceComponentsRecord c;
  c.sd[1] = std::exp(fit.b[Z(K)]);
  c.sd[2] = std::fabs(sigma * fit.b[Z(Y.Scale(1))]);
  c.sd[3] = sv * lambda;
  c.sd[4] = sv;
  std::vector<PanelEfficiencies> firms(Z(S.N));
  std::vector<bool> computed(Z(S.N), false);
  for (int i = 1; i <= S.N; ++i) {
    Vec eps;
    for (int t = S.first[Z(i - 1)]; t < S.first[Z(i)]; ++t) {
      const double* x = S.x.data() + Z(t) * Z(KX);
      double a = 0.0;
      for (int j = 1; j <= KX; ++j) a += x[j - 1] * fit.b[Z(j)];
      eps.push_back(M.sign * (S.y[Z(t)] - sigma * a));
    }
    computed[Z(i - 1)] = ComputePanelEfficiencies(eps, c, firms[Z(i - 1)]);
  }
  StorePanelEfficiencies(firms, computed, S.first, S.ordinal);
  if (!FindShortSubcommand("LIS") || IsImputationRunActive()) return;
  for (const std::string& line : PanelEfficiencyListing(firms, computed)) WriteOutputLine(line);
}

}  // namespace tbk
