// Partial effects at the means of the random-parameters and latent-class forms: the effects
// of the regressors on the expected outcome at the sample means of the regressors (the means
// of the random parameters, shifted by the heterogeneity in means at the means of its
// variables; for latent classes the class-probability-weighted average of the class vectors),
// with delta-method standard errors and elasticities, under a small box that gives the
// conditional mean and the scale factor. Ordered bases print the effects on every outcome
// probability instead.
#pragma once

#include <string>
#include <vector>

#include "fsrc/count/stratified_effects_hook.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/mixed/latent_class_fit.h"
#include "fsrc/mixed/random_parameters_fit.h"
#include "fsrc/mixed/random_parameters_model.h"

namespace tbk {

// Copies the r x s block of the p x q matrix src (by rows, 1-based) that begins at row row0
// and column col0 into dst (r x s by rows, 1-based); 1 and nothing copied when the block does
// not fit, else 0.
int ExtractSubmatrix(const std::vector<double>& src, int p, int q, std::vector<double>& dst, int r,
                     int s, int row0, int col0);

// The box above the effects: the conditional mean E and the scale factor g at the means (and,
// for latent classes, the note that B is the classes' weighted average).
void WritePartialEffectsBox(bool latent_class, double E, double g);

// The base models whose effects at the means are computed.
enum class MeanEffectsBase {
  kNone,
  kProbit,
  kLogit,
  kCompLogLog,
  kGompertz,
  kArcTangent,
  kCount,           // Poisson and negative binomial
  kTruncatedCount,  // Poisson truncated at zero
  kTobit,
  kTruncation,
  kOrdered,
  // The zero-inflated counts (the mean scaled by the sample's share of positive outcomes) and
  // the hurdle counts (that share times the count mean truncated at zero).
  kZeroInflated,
  kPoissonHurdle,
  kNegbinHurdle,
  // The censored Poisson: the mean of min(y, L) (censored from above, c = 1) or of max(y, L)
  // (from below, c = -1) at the mean limit L.
  kCensoredCount,
  // The loglinear regressions, lambda = exp(eta) their rate.
  kExponential,
  kGamma,
  kWeibull,
  kInverseGaussian,
  kRayleigh,
  kPower,
  kGeometric,
  kBinomial,
  // The latent-class gamma, whose rate exp(eta) is a scale: mean P exp(eta).
  kGammaScale,
};
MeanEffectsBase MeanEffectsBaseOf(const RandomParametersModelRecord& M,
                                  const PeriodDensityForm& form);
// The base of LOGLINEAR's form (kNone for a form without one here).
MeanEffectsBase LoglinearEffectsBase(int form);
// The same from the switches alone (before the fit).
bool MeanEffectsAreBuilt(const RandomParametersModelRecord& M);
// "Partial effects" when the request is on and the base has no effects here (else empty).
std::string UnbuiltEffectsRequest(const RandomParametersModelRecord& M);

// What the conditional mean reads besides the index: the ancillary parameter (the scale sigma
// of the censored and truncated regressions, the hurdle's negative binomial theta, the shape P
// of the gamma and Weibull, the inverse Gaussian's scale), the mean limit L and direction c of
// the censored and truncated regressions, the sample's share of zero outcomes (the
// zero-inflated and hurdle counts) and the binomial's number of trials.
struct MeanEffectsShape {
  double ancillary = 1.0, L = 0.0, c = 1.0, share = 0.0, trials = 1.0;
};

// E, g = dE/d eta and g' = dg/d eta at the index eta, and dg by the ancillary parameter where
// E depends on it.
struct MeanEffectsScale {
  double E = 0.0, g = 0.0, dg = 0.0, dancillary = 0.0;
};
MeanEffectsScale MeanEffectsScaleAt(MeanEffectsBase base, double eta,
                                    const MeanEffectsShape& shape = {});

// The class-weighted average of J blocks of KC parameters (b[1..], V K x K by rows): bbar
// (1..KC) and its covariance sum_c sum_d pi_c pi_d V_cd (KC x KC by rows).
void AverageClassBlocks(const std::vector<double>& pi, int KC, const std::vector<double>& b,
                        const std::vector<double>& V, int K, std::vector<double>& bbar,
                        std::vector<double>& Vbar);

// What the effects at the means read: the coefficients b[1..K] with their covariance, the
// regressors' means and variables (KX), and the index's derivative by every parameter.
struct MeanEffectsInput {
  MeanEffectsBase base = MeanEffectsBase::kNone;
  bool latent_class = false;
  int KX = 0, K = 0;
  std::vector<double> b, V, means;
  std::vector<int> regressors;
  // The coefficient of regressor i at the means (b(i), or a random parameter's mean shifted by
  // the heterogeneity in means) and the derivatives: of the coefficients (KX x K) and of the
  // index (K).
  std::vector<double> coefficient, dcoefficient, deta;
  int ancillary_at = 0;  // the ancillary parameter's position (0: none)
  MeanEffectsShape shape;
};

struct MeanEffectsTable {
  double E = 0.0, g = 0.0;
  std::vector<double> effect, V, elasticity;  // 1..KX; V KX x KX by rows
};
MeanEffectsTable ComputeMeanEffects(const MeanEffectsInput& in);

// The input of a random-parameters fit (reported: the estimates and covariance in the user's
// scale); base kNone when the model has no effects at the means here.
MeanEffectsInput RandomParametersEffectsInput(const RandomParametersModelRecord& M,
                                              const RandomParametersFit& fit,
                                              const std::vector<double>& reported_b,
                                              const std::vector<double>& reported_V);

// The ordered bases: b[1..KX] the coefficients then the M free thresholds, V their covariance
// (by rows), to the ordered model's effects on every outcome probability; with ten or more
// outcomes a line says they are not computed.
void PostOrderedMeanEffects(const std::vector<double>& b, const std::vector<double>& V,
                            const std::vector<int>& regressors, int KX, int M,
                            OrderedDensityLink link);

// The multinomial logit with random effects (J outcomes besides the base, Q coefficients each):
// the set-up PARTIALS and SIMULATE read, with the estimates from their order (the Q J
// coefficients outcome by outcome, then the J constants) to one block per outcome (its Q
// coefficients, then its constant) and the covariance carried along.
PartialsSetup RandomEffectsLogitPartials(const RandomParametersModelRecord& M,
                                         const RandomParametersFit& fit);

// After the coefficient table of a random-parameters fit (reported: the estimates and their
// covariance in the user's scale).
void ReportRandomParametersEffects(const RandomParametersModelRecord& M,
                                   const RandomParametersFit& fit,
                                   const std::vector<double>& reported_b,
                                   const std::vector<double>& reported_V);

// After the coefficient table of a latent-class fit: b and V reported, pi the class
// probabilities.
// The latent-class sample's base: its zero-inflated and hurdle regimes and loglinear forms are
// loaded as Poisson periods, so their own densities decide.
MeanEffectsBase LatentClassEffectsBase(const RandomParametersModelRecord& M,
                                       const LatentClassModelSample& S);
// The input of a latent-class fit: the class blocks (KC each, b[1..K], V K x K) averaged with
// the class probabilities pi, at the regressors' means (means[1..KX]); the ancillary parameter,
// where the base reads one, closes a block.
MeanEffectsInput LatentClassEffectsInput(MeanEffectsBase base, int KX, int KC, int K,
                                         const std::vector<double>& b, const std::vector<double>& V,
                                         const std::vector<double>& pi,
                                         const std::vector<double>& means,
                                         const std::vector<int>& regressors,
                                         const MeanEffectsShape& shape);
// The on-site negative binomial's latent classes: the class blocks (beta, alpha) averaged with
// the class probabilities pi and their covariance, with the regressors of S's kept periods, as
// the count model's average effects read them.
StratifiedEffectsInputs LatentClassStratifiedEffectsInputs(const RandomParametersModelRecord& M,
                                                           const LatentClassModelSample& S,
                                                           const std::vector<double>& b,
                                                           const std::vector<double>& V,
                                                           const std::vector<double>& pi);
void ReportLatentClassEffects(const RandomParametersModelRecord& M, const LatentClassFit& fit,
                              const std::vector<double>& b, const std::vector<double>& V,
                              const std::vector<double>& pi);

}  // namespace tbk
