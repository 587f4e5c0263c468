// The mixed logit form of the choice model (RPLO, REML, HCLO, BWRP, ECLO, or VOSKAR with ;FCN
// or ;ECM): random coefficients and error components, fitted by simulated maximum likelihood.
//
// ;FCN=label(type),... makes betas random; they are moved to the front of the utility
// coefficients in ;FCN order. Each type letter has its code (MixedDistribution below) and
// decides how a draw v becomes the coefficient: b + s v for most, with a final exp for the
// lognormal kinds, b v for the one-parameter scale kinds, and so on. After the betas come, in
// this order: heterogeneity in the means (;RPL=variables, R x t "lab:var"), the spreads ("Ns...",
// "Ls...", one per random parameter), the Cholesky terms of ;COR, the AR(1) coefficients of
// ;AR1 (panels), the heteroscedasticity of the spreads (;HFN=variables, s_k exp(d_k'h)), the
// error components' scales ("SigmaE01"...), their heteroscedasticity (;HF2=variables, sE_m
// exp(e_m'g), component by component, "E01INCOM"...) and the shapes of the S, A and Y kinds
// ("Theta_01").
//
// An individual (a person of a panel given by ;PDS, else one situation) has R draws, made once
// per estimation from the individual's own seed or Halton index and reused at every evaluation;
// its simulated likelihood is (1/R) sum_r prod_t L_rt, where L_rt is the probability of the
// observed response of situation t (a choice, frequencies, ranks or best/worst) given draw r.
// The criterion sums over individuals on the worker pool in fixed blocks, so the numbers do not
// depend on the number of threads.
//
// The scaled multinomial logit (SMNL, or ;SMN without ;FCN) runs on the same individuals: no
// random parameters, every beta times the individual's scale sigma_r = exp(tau w_r - tau^2/2),
// w_r a standard normal draw (Halton base 5), after the betas "TauScale", the log of tau (tau
// itself when held by ;Tau=[value]); with ;HFN=list sigma_r is also multiplied by exp(d'h), d
// the "Tau..." parameters after TauScale; with ;RPL=list every beta is sigma_r (b_k + d_k'z), the
// "lab:var" terms d_k between the betas and TauScale.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/choice_model_switches.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct ChoiceSituationDataRecord;

inline constexpr int kMixedLogitCriterionCode = 74;
inline constexpr int kMaxErrorComponents = 10;
// The largest number of random dimensions that take Halton draws (the bases of the table).
inline constexpr int kMixedHaltonDimensions = 25;

// Distribution codes of the mixed logit's random parameters (the letter in ;FCN).
enum MixedDistribution : int {
  kMixNormal = -1,            // N
  kMixConstant = 0,           // C: not random
  kMixLognormal = 1,          // L (K: the same from a raw uniform)
  kMixUniform = 2,            // U on [-1, 1]
  kMixTriangular = 3,         // T (O: with the spread tied to the mean)
  kMixWeibull = 5,            // W
  kMixLogWeibull = 6,         // R
  kMixErlang = 7,             // E: gamma(2) - 4
  kMixGamma = 8,              // G: b times a gamma(2) draw
  kMixBeta = 9,               // D: a beta(2, 2) on [-1, 1] (H: spread tied)
  kMixBetaScale = 10,         // B: b times a beta(2, 2) draw on [0, 1]
  kMixCensoredAbove = 11,     // X: max(., 0)
  kMixCensoredBelow = 12,     // M: min(., 0)
  kMixExpTriangular = 13,     // V: exp of a triangular
  kMixExponential = 14,       // P: -ln u - 1
  kMixExpScale = 15,          // Q: b times -ln u
  kMixSkewNormal = 16,        // S: b + s z + c |z'|
  kMixTruncNormal = 17,       // Z: normal truncated at 2.5 per cent each side
  kMixGumbel = 18,            // I
  kMixLogistic = 21,          // J: logistic of a normal
  kMixQuadratic = 22,         // A: b + s z + c z^2
  kMixShiftedLognormal = 23,  // Y: c + exp(b + s z)
  kMixLognormalPlus = 24,     // L1: exp(b + s z) + exp(b)
  kMixCentredLognormal = 25,  // L0: b + s (exp(z) - exp(0.5))
};

// The draw v of code `code` from a uniform u or a standard normal z (which one the code takes:
// MixedCodeTakesNormal), and for the four-uniform codes E, G, D, B from u[0..3].
bool MixedCodeTakesNormal(int code, bool uniform_mark);
bool MixedCodeTakesFourUniforms(int code);
double MixedDrawValue(int code, bool uniform_mark, double basic, const double* four);

// One draw's coefficient of code `code` from its mean b (with heterogeneity), spread s, the
// draw v and the extra parameter c with its draw w (S, A, Y); the value before the final
// transform is y. For the table of one draw's coefficients.
double MixedCoefficient(int code, double b, double s, double v, double c, double w);

struct ChoiceModelSwitchesRecord;
// Whether the command fits the mixed logit.
bool MixedLogitFormInForce(const ChoiceModelSwitchesRecord& c);
// The request a mixed logit command makes that this version cannot carry out, named as error
// 890 names it (options: the command's choice keys); empty when there is none.
std::string UnbuiltMixedLogitForm(const ChoiceModelSwitchesRecord& form,
                                  const DiscreteOptionsRecord& options);

// Reads ;FCN, ;RPL, ;HFN, ;COR, ;AR1, ;ECM and ;START, reorders the betas and appends the
// blocks after them; builds the free map F. options: the command's choice keys (;Par, and the
// generalized form's ;RPASC, ;SCV and ;CEN). err: 0 or the choice-model error number with its
// text in the slot (52, 60, 65, 71), or -1 with unbuilt naming the form not built yet.
void AddMixedLogitParameters(ChoiceModelParameterLayoutRecord& layout,
                             const ChoiceSetTablesRecord& tables, MixedLogitSetupRecord& m,
                             ParameterFreeMapRecord& F, const DiscreteOptionsRecord& options,
                             int& err, std::string& unbuilt);

// The driver's data pass (as for the probit).
void ClearMixedSituations(MixedLogitModelRecord& model);
void NoteMixedSituation(const ChoiceModelSwitchesRecord& form, const MixedLogitSetupRecord& m,
                        const ChoiceSetTablesRecord& tables, const ChoiceSituationDataRecord& s,
                        int ordinal, bool kept);
// Groups the noted situations into the model's individuals and makes their draws. err: 0, 97 (no
// usable individual) or 81 (group sizes that overrun the data).
void BuildMixedLogitUnits(const ChoiceModelSwitchesRecord& form, MixedLogitModelRecord& model,
                          int& err);
// Makes every individual's draws for the setup's draw type (also after a change of R).
void MakeMixedLogitDraws(MixedLogitModelRecord& model);

// What one evaluation of an individual gives.
struct MixedUnitResult {
  double logl = 0.0;
  std::vector<double> g;                 // 1..K: the gradient of ln L
  std::vector<double> mean, sd;          // 1..nr: conditional moments of the random coefficients
  std::vector<double> wtp_mean, wtp_sd;  // 1..: those of the ;WTP ratios -b_num/b_den
  double scale_mean = 0.0, scale_msq = 0.0;  // the nonlinear form's scale: E[s], E[s^2]
};

// The scaled multinomial logit (see above).
bool ScaledMnlFormInForce(const ChoiceModelSwitchesRecord& form);
// Its parameters after the betas, its checks, draw type and free map F. err and unbuilt as
// AddMixedLogitParameters'.
void AddScaledMnlParameters(ChoiceModelParameterLayoutRecord& layout, MixedLogitSetupRecord& m,
                            ParameterFreeMapRecord& F, int& err, std::string& unbuilt);
// The start of "TauScale" from ;Tau= (warning 1103 for a negative value) and whether it is held.
void ScaleTauStart(const ChoiceModelSwitchesRecord& form, double& start, bool& held);
// Individual u's scale draws w_r for the setup's draw type.
void MakeScaleDraws(const MixedLogitSetupRecord& m, MixedLogitUnit& u);
// tau from the "TauScale" parameter value (its log when free, itself when held).
double ScaleTau(const ChoiceModelParameterLayoutRecord& layout, const MixedLogitSetupRecord& m,
                double value);
// The mean and standard deviation of sigma over the individuals and draws at theta.
void ScaleDrawMoments(const ChoiceModelParameterLayoutRecord& layout,
                      const MixedLogitModelRecord& model, const double* theta, double& mean,
                      double& sd);
// The scale's heterogeneity factor exp(d'h) of an individual (1 without ;HFN).
double ScaledMnlHeterogeneity(const MixedLogitSetupRecord& m, const MixedLogitUnit& u,
                              const double* theta);
// Individual u's simulated log likelihood at the full parameters theta (1..K), with its
// gradient when asked (and the conditional moments when moments is true, with those of the
// ratios of wtp when given). false when the parameters are outside their range (AR(1)
// coefficients).
void EvaluateMixedLogitUnit(const ChoiceModelParameterLayoutRecord& layout,
                            const MixedLogitModelRecord& model, const MixedLogitUnit& u,
                            const double* theta, bool gradient, bool moments, MixedUnitResult& out,
                            const std::vector<WtpRequest>* wtp = nullptr);

// The nonlinear-utility form (NLRP, mixed_logit_nonlinear.cpp): the utilities are user
// functions of the coefficients. V[i] := the utility of position i of individual u under one
// draw's coefficients beta(1..nb); with gradient, dV[(k - 1) * positions + i] := its derivative
// in beta_k by central differences, the step from the mean theta[k].
bool NonlinearUtilitiesInForce(const ChoiceModelSwitchesRecord& form);
// The derivatives are those of scale times the utility (bounded when there are no error
// components). Only period p's positions when p >= 0 (the others keep their values). `again`:
// the lane's last call was for the same u and all its positions, and the data have not changed
// since (the next draw of one individual), so the steps of the functions that depend on no
// coefficient of the draw's that changed keep their values.
void NonlinearUtilities(const ChoiceModelParameterLayoutRecord& layout,
                        const MixedLogitSetupRecord& m, const MixedLogitUnit& u, const double* beta,
                        const double* theta, bool gradient, std::vector<double>& V,
                        std::vector<double>& dV, double scale = 1.0, int p = -1,
                        bool again = false);
// The scale's "sd..." terms and "TauScale" appended to the layout (hfn_first, tau_position).
void AppendNonlinearScaleBlock(ChoiceModelParameterLayoutRecord& layout, MixedLogitSetupRecord& m);
// The sample mean and standard deviation of the individuals' scale at theta (each individual's
// conditional moments given its choices).
void NonlinearScaleMoments(const ChoiceModelParameterLayoutRecord& layout,
                           const MixedLogitModelRecord& model, const double* theta, double& mean,
                           double& sd);
// Draw r's coefficients beta(1..nb) of individual u in period p (0-based; with AR(1) each
// period has its own) at the full parameters theta.
void MixedDrawCoefficients(const ChoiceModelParameterLayoutRecord& layout,
                           const MixedLogitModelRecord& model, const MixedLogitUnit& u,
                           const double* theta, int r, int p, std::vector<double>& beta);

// The generalized mixed logit: its setup after the ;FCN items (the scale-marked item,
// ;RPASC, ;SCV, ;CEN, ;Gamma, ;Tau checks) and its blocks after the ;HFN block. err as
// AddMixedLogitParameters'.
bool GmxlFormInForce(const ChoiceModelSwitchesRecord& form);
void CheckGmxlSetup(ChoiceModelParameterLayoutRecord& layout, int nalt, MixedLogitSetupRecord& m,
                    const DiscreteOptionsRecord& options, int& err);
// Appends a parameter to the layout (a repeated constructed label takes a digit).
void AddMixedLayoutParameter(ChoiceModelParameterLayoutRecord& layout, const std::string& label,
                             double start, bool fixed);
void AppendGmxlBlocks(ChoiceModelParameterLayoutRecord& layout, MixedLogitSetupRecord& m);
// The draw dimensions of the scale: 0, 1, or 2 with the willingness-to-pay space draw.
int GmxlDimensions(const MixedLogitSetupRecord& m);
// The scale of one individual at theta: its parts and their derivatives, for one draw.
struct GmxlScale {
  double tau = 0.0, c = 0.0, dc = 0.0;  // tau, the normaliser c(tau) and c'(tau)
  double gamma = 0.0, a = 1.0, b = 0.0, hs = 1.0;
  bool tau_held = false;
  // Per draw: the scale sigma, sigma' (times a + b wd) and the weight g of the random parts.
  double w = 0.0, wd = 0.0, sigma = 1.0, sigma_p = 1.0, g = 1.0;
};
void PrepareGmxlScale(const ChoiceModelParameterLayoutRecord& layout,
                      const MixedLogitSetupRecord& m, const MixedLogitUnit& u, const double* theta,
                      GmxlScale& s);
// Draw r's scale (v: the draw's values of the random parameters, for ;SCV).
void GmxlDrawScale(const MixedLogitSetupRecord& m, const MixedLogitUnit& u, int r,
                   const double* theta, const double* v, GmxlScale& s);
// G += the scale's derivatives: S1 = sum over the scaled parameters of d_k eta_k, S2 = (1 -
// gamma) S1 + sum of d_k bpre_k (d_k the derivatives in their coefficients).
void ChainGmxlScale(const MixedLogitSetupRecord& m, const MixedLogitUnit& u, const double* v,
                    const GmxlScale& s, double S1, double S2, double* G);
// The centring draws and the moments of sigma over the sample at theta (for the results box).
void MakeCentringDraws(MixedLogitSetupRecord& m);
void GmxlSigmaMoments(const ChoiceModelParameterLayoutRecord& layout,
                      const MixedLogitModelRecord& model, const double* theta, double& mean,
                      double& sd);
// ;USE on the generalized model: the last random parameters or error components fit (kept by
// its fit) gives the start of every free parameter of the same label. false when none was kept.
void KeepRandomParametersFit(const ChoiceModelParameterLayoutRecord& layout,
                             const MixedLogitSetupRecord& m, const std::vector<double>& estimate);
bool StartFromRandomParametersFit(const ChoiceModelParameterLayoutRecord& layout,
                                  std::vector<double>& start);

// What the mixed and latent class criteria read: the command's model (set-up and individuals)
// and the free/full map.
using MixedCriterionData = ChoiceCriterionData<MixedLogitModelRecord>;

// The criterion: F = minus the weighted simulated log likelihood, g, and with curvature the
// outer products of the individuals' scores. err 142 for an AR(1) coefficient outside (-1, 1).
void ComputeMixedLogitCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const MixedCriterionData& data);
// One individual's ln L (logl) and its gradient g[0..K-1] at the criterion's full parameters.
using UnitScoreEvaluator = std::function<void(const MixedLogitUnit& u, double& logl, double* g)>;
// What the mixed and latent class criteria make of their individuals: each one's ln L and
// gradient (evaluate) into its own slot on the worker pool, `chunk` individuals a claim; then F
// = minus their sum weighted by the individuals' weights, g the weighted gradient and, with
// curvature, H the weighted outer products of the scores, carried to the n free parameters of
// free_map. The sums run over the individuals in order, whatever lane evaluated them.
void SumUnitCriterion(const CriterionRequest& request, const MixedLogitSampleRecord& sample,
                      const ParameterFreeMapRecord& free_map, int n, int K, int chunk,
                      const UnitScoreEvaluator& evaluate, CriterionOutput& out);

// Fits the model from the full start vector start[1..K], prints and stores the results (with
// the individuals' ratios of fit.wtp); the estimates and log likelihood go into fit.full.
void FitMixedLogit(ChoiceFitRecord& fit, const std::vector<double>& start, int& error);

struct FreeParameterSearch;

// Criterion `code` at the free parameters base[1..n]: F, grad[1..n] and, with curvature, what
// the criterion leaves in H (packed; room for (n + 2)^2 values). Returns the criterion's error.
int EvaluateChoiceCriterionAt(int code, const FreeParameterSearch& search, int n,
                              const double* base, bool curvature, double& F, double* grad,
                              double* H);

// The log likelihood F at the free parameters b (1-based), its gradient g and, with curvature,
// the outer products of the scores in H (packed); 0 when it could be evaluated.
using ChoiceGradientEvaluator =
    std::function<int(const double* b, bool curvature, double& F, double* g, double* H)>;

// The covariance of the n free parameters at b (packed, Vp[1] first) of the simulated and mixture
// choice models: the inverse of the log likelihood's Hessian by central differences of the exact
// gradient, or the inverse of the outer products of the scores (left in outer) when bhhh is set on
// entry, a difference cannot be taken or the Hessian does not invert (bhhh is then set). F and g
// are the value and gradient at b. false with error set (27, its message placed).
bool ChoiceCovarianceAt(const FreeParameterSearch& search, int n, const std::vector<double>& b,
                        const ChoiceGradientEvaluator& evaluate, double& F, std::vector<double>& g,
                        std::vector<double>& outer, std::vector<double>& Vp, bool& bhhh,
                        int& error);

// Whether the command asks for the robust covariance (;Robust, or the choice-based weights).
bool ChoiceRobustRequested(const ChoiceModelSwitchesRecord& form);
// The sandwich Vp G Vp of the packed covariance Vp (order n, Vp[1] first) with the packed outer
// products G of the scores, in place.
void ApplyChoiceRobustSandwich(std::vector<double>& Vp, const std::vector<double>& outer, int n);

// Individual i's score (K values, the gradient of its log likelihood at the estimates) into
// score[0..K-1]; called on the worker pool.
using ChoiceUnitScore = std::function<void(int i, double* score)>;
// ;Cluster=: V := V M V over the full parameters (Vfull packed, order K), each individual of
// the sample in the cluster of its first situation (a panel's group is one term). false when no
// correction was made.
bool ChoiceUnitClusterCorrection(const MixedLogitSampleRecord& sample,
                                 const ChoiceUnitScore& unit_score, std::vector<double>& Vfull,
                                 int K);

// The rows of a pair of individual-level matrices (`name` and "SD" + name, `columns` wide) that
// can be kept of `rows`; a cut is reported.
int KeptIndividualRows(const std::string& name, int rows, int columns);

// The LM statistic of the gradient g (1-based) with the packed covariance Vp, stored.
void StoreChoiceLmStatistic(std::vector<double> g, const std::vector<double>& Vp, int n);

}  // namespace tbk
