// The fixed-management stochastic frontier (see random_parameters_frontier_management.h).
#include "fsrc/mixed/random_parameters_frontier_management.h"
#include "fsrc/limited/frontier_options.h"

#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/mixed/random_parameters_frontier.h"
#include "fsrc/mixed/random_parameters_individuals.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace {

// Handles the half-normal frontier whose random parameters share one effect, either a plain common
// draw or a management effect with its own coefficient alpha_mm. A single private test recognises
// both variants, and SigmaAt hides the one-place shift of sigma and lambda that alpha_mm causes,
// so the header rows and scalars serve both. For the management form, start values make room for
// alpha_mm, the reported alpha_mm is rescaled by sigma, and labels follow that layout. The stored
// individual effects are computed from the fit, while the stored coefficients come from the
// reported vector.
constexpr int kFixedManagement = 2;
// The closed-skew-normal labels also use slot 997; the two forms exclude each other, because this
// one requires csn to be off.
constexpr int kAlphaSlot = 997;
constexpr int kSigmaSlot = 999;
constexpr int kLambdaSlot = 998;
constexpr int kMeansSlot = 980;  // + j: the coefficient on the mean of random variable j + 1

}  // namespace

namespace {

// The half-normal frontier whose random parameters share one draw (common 1) or one management
// effect (common 2).
bool SharedEffectFrontier(const RandomParametersModelRecord& M, int common) {
  // Unlike the closed-skew-normal form, this allows several random parameters, but without
  // correlation, autocorrelation or heterogeneity. Since NRP is at least 1, FixedManagementMeans
  // cannot go negative.
  const RandomParametersLayout& Y = M.layout;
  return M.type == 15 && M.sw.frontier && M.latent_class == 0 && M.common == common && !M.csn &&
         !M.csn_hetero && M.frontier_form == 0 && ModelCommandSwitches.form(3) == 0 &&
         !M.true_random_effects && M.u_means.empty() && M.u_scale.empty() && Y.NRP >= 1 &&
         Y.COR == 0 && Y.AR1 == 0 && Y.NH == 0 && Y.NZ == 0 && Y.NRE == 0 &&
         M.frontier_keys.true_random_effects == 0 && M.frontier_keys.closed_skew_normal == 0;
}

// Sigma's place (lambda follows): after alpha_mm in the fixed-management form.
int SigmaAt(const RandomParametersModelRecord& M) {
  return M.layout.Core() + (M.common == kFixedManagement ? 2 : 1);
}

}  // namespace

bool IsFrontierFixedManagement(const RandomParametersModelRecord& M) {
  return SharedEffectFrontier(M, kFixedManagement);
}

bool IsFrontierCommonEffect(const RandomParametersModelRecord& M) {
  return SharedEffectFrontier(M, 1);
}

// Closed-skew-normal models leave at once because their own check deals with ;Means. Otherwise
// ;Means without the management form, or with latent classes, is named by itself; a management
// model that fails the full test is named with ;Mgt.
std::string UnbuiltFixedManagementRequest(const RandomParametersModelRecord& M) {
  if (M.type != 15 || M.csn) return {};
  const bool means = FindShortSubcommand("MEA");
  // ;Means belongs to the fixed-management form alone.
  if (M.common != kFixedManagement || M.latent_class != 0) return means ? "Rpm;Means" : "";
  if (IsFrontierFixedManagement(M)) return {};
  return means ? "Rpm;Mgt;Means" : "Rpm;Mgt";
}

int FixedManagementMeans(const RandomParametersModelRecord& M) {
  // One mean for each random parameter after the first: three random parameters give 2.
  return IsFrontierFixedManagement(M) && FindShortSubcommand("MEA") ? M.layout.NRP - 1 : 0;
}

// Expects theta and lambda directly after the core, as the plain half-normal start leaves them,
// and must run only once, since each call shifts them again.
void PlaceFixedManagementStart(const RandomParametersLayout& Y, Vec& b, int& K0) {
  const int at = Y.Core();
  // Lambda moves before theta; the other order would overwrite lambda. Alpha_mm then starts at
  // zero, and K0 counts the added parameter.
  b[Z(at + 3)] = b[Z(at + 2)];
  b[Z(at + 2)] = b[Z(at + 1)];
  b[Z(at + 1)] = 0.0;
  ++K0;
}

// Needs sigma itself at Core() + 2, not theta, so the generic conversion has to come first. The
// covariance becomes G V G', since the product depends on both parameters. With alpha = 0.5 and
// sigma = 2 the reported value is 1 and its variance is 4 V(a,a) + 2 V(a,p) + 0.25 V(p,p).
void ReportFixedManagementScale(const RandomParametersLayout& Y, Vec& b, Vec& V) {
  const int K = Y.K, a = Y.Core() + 1, p = Y.Core() + 2;
  const double sigma = b[Z(p)], alpha = b[Z(a)];
  // G: identity with d(alpha sigma)/d alpha = sigma, d/d sigma = alpha.
  Vec GV(Z(K * K + 1), 0.0);
  const Mat1<double> gv(GV, K, K), v(V, K, K);
  for (int j = 1; j <= K; ++j)
    for (int i = 1; i <= K; ++i) gv(i, j) = i == a ? sigma * v(a, j) + alpha * v(p, j) : v(i, j);
  // The second product overwrites V, which is safe for the result because GV is complete and V is
  // no longer read.
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) v(i, j) = j == a ? sigma * gv(i, a) + alpha * gv(i, p) : gv(i, j);
  b[Z(a)] = alpha * sigma;
}

void FixedManagementLabels(const RandomParametersModelRecord& M, EstimationResult& r) {
  const RandomParametersLayout& Y = M.layout;
  const int K = Y.K;
  for (ParameterBlock& block : r.blocks) {
    if (block.number == 1) block.heading = "Production / Cost parameters, nonrandom first";
    if (block.number == 2) block.heading = "Constant term in stochastic fronter equation";
    if (block.number == 3) block.heading = "Coefficients on unobservable fixed management";
  }
  const auto label = [&](int row, int slot, const char* text) {
    r.codes[Z(row)] = slot;
    r.label_slots.push_back({slot, text});
  };
  const int at = Y.Core();
  label(at + 1, kAlphaSlot, "Alpha_mm");
  label(at + 2, kSigmaSlot, "Sigma");
  label(at + 3, kLambdaSlot, "Lambda");
  r.blocks.push_back({at + 2, 8, "Variance parameters for v +/- u"});
  r.blocks.push_back({at + 3, 9, "Asymmetry parameter, lambda"});
  // ;Means: the coefficient on the mean of random variable j + 1 is "name_bar" (the name the
  // coefficient multiplies, cut to four characters).
  for (int j = 1; at + 3 + j <= K; ++j) {
    // Mean(j + 1) is a 1-based parameter position, hence the subtraction to index the regressors.
    EngineName name;
    GetVariableName(M.regressors[Z(Y.Mean(j + 1) - 1)], name);
    // Blanks left after the cut are dropped so the suffix joins the name: "PRICE" becomes
    // "PRIC_bar" and "K" becomes "K_bar".
    std::string text = name.str().substr(0, 4);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    r.codes[Z(at + 3 + j)] = kMeansSlot + j;
    r.label_slots.push_back({kMeansSlot + j, text + "_bar"});
  }
  if (at + 3 < K) r.blocks.push_back({at + 4, 7, "Variable Means in Unobserved Management"});
}

std::vector<std::string> FixedManagementHeaderRows(const RandomParametersModelRecord& M,
                                                   const Vec& b) {
  // Both variants print the same rows through this position; only the management form adds its
  // model name.
  const int at = SigmaAt(M);
  std::vector<std::string> rows{"All parameters have the same random effect"};
  if (M.common == kFixedManagement) rows.push_back("Dorvanek/Imbrosk/Quorvath Fixed Mgt. SF Model");
  for (const std::string& row : FrontierVarianceRows(b[Z(at)], b[Z(at + 1)])) rows.push_back(row);
  if (M.sign < 0.0) rows.push_back("***** Cost Frontier Specification *****");
  return rows;
}

void AddFixedManagementScalars(const RandomParametersModelRecord& M, const Vec& b,
                               EstimationResult& r) {
  const int at = SigmaAt(M);
  r.scalars.push_back({kScalarS, b[Z(at)]});
  r.scalars.push_back({kScalarLmda, b[Z(at + 1)], "LMDA"});
}

// Inverts parameter = mean + alpha w for the first random parameter, using each individual's
// estimated mean. An estimate of 1.3 with mean 1 and alpha 0.2 gives w = 1.5.
Vec FixedManagementEffects(const RandomParametersFit& fit) {
  const RandomParametersSample& S = fit.sample;
  const RandomParametersLayout& Y = S.layout;
  Vec w(Z(S.N), MissingValueCode);
  const double alpha = fit.b[Z(Y.Scale(1))], mean = fit.b[Z(Y.Mean(1))];
  // Without a full set of individual means, or with alpha zero, the division has no meaning and
  // the whole vector stays at the missing code.
  if (S.mean.size() != Z(S.N) * Z(Y.NRP) || alpha == 0.0) return w;
  for (int i = 1; i <= S.N; ++i) {
    // An individual without a usable log likelihood keeps the missing code, so positions still
    // match the individuals.
    if (S.logl.size() != Z(S.N) || std::isnan(S.logl[Z(i - 1)])) continue;
    w[Z(i - 1)] = (S.mean[Z(i - 1) * Z(Y.NRP)] - mean) / alpha;
  }
  return w;
}

void StoreFixedManagementResults(const RandomParametersModelRecord& M,
                                 const RandomParametersFit& fit, const Vec& b) {
  if (IsImputationRunActive()) return;
  const RandomParametersLayout& Y = M.layout;
  Vec alpha;
  // Collects NRP + 1 consecutive reported values after the first KX, matching the row count given
  // to ALPHA_M.
  for (int i = Y.KX + 1; i <= Y.KX + Y.NRP + 1; ++i) alpha.push_back(b[Z(i)]);
  StoreNamedMatrix(alpha, EngineName("ALPHA_M"), Y.NRP + 1, 1);
  const Vec w = FixedManagementEffects(fit);
  // Too many individuals for the matrix store, or none, leaves FIXEDMGT unwritten, while ALPHA_M
  // has already been stored.
  if (static_cast<int>(w.size()) <= kIndividualResultCapacity && !w.empty())
    StoreNamedMatrix(w, EngineName("FIXEDMGT"), static_cast<int>(w.size()), 1);
}

}  // namespace tbk
