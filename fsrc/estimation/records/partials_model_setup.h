// The last model's set-up for partial effects (PartialsModelSetup) and the fitted functions
// its type word names. Written by the estimators' results door through
// SaveModelSetupForPartials (partials_setup.h), its type cleared by every posting; read by the
// pre-scan's keys, PARTIALS, SIMULATE, LASTMODEL, DECOMPOSE and the routines of the fitted
// functions (fitted_function.h).
#pragma once

#include <array>
#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/table.h"
#include "fsrc/numerics/simulated_gamma_term.h"

namespace tbk {

// The fitted function of a stored set-up. The numbers are the type words that projects
// (LastModl) and the set-up store keep: they never change.
enum class FittedFunction : int {
  kNone = 0,                              // no set-up stored
  kLinearIndex = 1,                       // x'b
  kExponentialMean = 2,                   // e^(x'b): Poisson, exponential regression
  kProbit = 3,                            // Phi(x'b)
  kBivariateProbit = 4,                   // a probability of the two outcomes
  kLogit = 5,                             // Lambda(x'b)
  kMultinomialLogit = 6,                  // the probability of one outcome
  kBivariateOrderedProbit = 7,            // the probability of an outcome pair
  kArctangent = 9,                        // (2/pi) atan(e^(x'b))
  kBurr = 10,                             // Lambda(x'b)^c (scobit)
  kTobitMean = 15,                        // E[y] of the censored regression
  kTruncatedRegressionMean = 16,          // E[y | L < y < U]
  kTruncatedPoissonMean = 17,             // E[y | y > 0], Poisson
  kTruncatedNegbinMean = 18,              // E[y | y > 0], negative binomial
  kLoglinearMean = 21,                    // e^(x'b): negative binomial and other count means
  kHurdleCountMean = 22,                  // two-part hurdle model for counts
  kZeroInflatedCountMean = 23,            // zero-inflated counts
  kNegbinTypeXMean = 24,                  // negative binomial of type X
  kExogenousUnderreportMean = 25,         // Poisson with exogenous underreporting
  kEndogenousUnderreportMean = 26,        // Poisson with endogenous underreporting
  kHeteroscedasticProbit = 31,            // Phi(x'b / e^(z'g))
  kComplementaryLogLog = 32,              // 1 - e^(-e^(x'b))
  kGompertz = 33,                         // e^(-e^(-x'b))
  kRandomEffectsProbit = 34,              // Phi(x'b sqrt(1 - rho))
  kOrderedProbit = 40,                    // Prob[y = j], normal
  kOrderedLogit = 42,                     // logistic
  kOrderedComplementaryLogLog = 43,       // extreme value
  kOrderedGompertz = 44,                  // Gompertz
  kOrderedArctangent = 45,                // arctangent
  kOrderedProbitSelection = 401,          // ordered probit with sample selection
  kZeroInflatedOrderedProbit = 402,       // ordered probit with zero inflation
  kMiddleInflatedOrderedProbit = 403,     // ordered probit with middle inflation
  kRecursiveBivariateProbit = 47,         // the recursive bivariate probit
  kBivariateProbitSplitRegressors = 471,  // regressors assigned to the equations by flags
  kBivariateProbitSplitSecond = 472,      // the same layout, second form
  kBivariateProbitExtended = 473,         // the layout of 4 with its extra value
  kHeteroscedasticLogit = 51,             // Lambda(x'b / e^(z'g))
  kSequentialLogit = 66,                  // E[outcome] of the sequential logit
  kRecursiveBivariateOrderedProbit = 77,  // the recursive bivariate ordered probit
  kUserFunction = 99,                     // a user's nonlinear function (its text is not kept)
  kFixedEffectsLinear = 101,              // x'b + the stored constant
  kSelectionTwoStep = 131,                // sample selection, two-step prediction
  kSelectionMaximumLikelihood = 132,      // sample selection, maximum likelihood prediction
  kSelectionHeteroscedastic = 133,        // sample selection with heteroscedasticity
  kSelectionBivariateProbit = 134,        // selection by a bivariate probit
  kLoglinearExponential = 181,            // 1/lambda
  kLoglinearGamma = 182,                  // P/lambda
  kLoglinearBeta = 183,                   // e^(x'b) / (e^(x'b) + e^(z'b))
  kLoglinearGeometric = 184,              // lambda
  kLoglinearWeibull = 185,                // Gamma((1 + P)/P) / lambda
  kLoglinearRayleigh = 186,               // 1.2333206 / sqrt(lambda)
  kLoglinearInverseGaussian = 187,        // P/lambda
  kLoglinearBinomial = 188,               // the binomial mean with a second index
  kLoglinearGeneralizedGamma = 189,       // e^(lnG((1 + P)/Q) - lnG(P/Q)) / lambda
  kLoglinearGeneralizedBeta = 190,        // the generalized beta of the second kind
  kLoglinearPowerLaw = 191,               // (lambda + 1)/(lambda + 2)
  kLoglinearNormalMean = 192,             // lambda e^(s^2/2)
  kFrontierEfficiency = 201,              // JLMS efficiency of the stochastic frontier
  kFrontierHeteroscedastic = 202,         // normal / heteroscedastic half normal
  kFrontierExponentialHet = 203,          // exponential / heteroscedastic
  kFrontierTruncatedNormal = 204,         // truncated half normal
  kFrontierNormalGamma = 205,             // normal-gamma
  kFrontierTruncatedHet = 206,            // normal-truncated / heteroscedastic
  kFrontierTruncationModel = 207,         // the truncation model with its mean function
  kFrontierRayleigh = 208,                // normal-Rayleigh
  kFrontierSelection = 209,               // stochastic frontier with selection
  kEndogenousStratification = 211,        // (1 + c) lambda + 1
  kZeroInflatedRandomParameters = 221,    // zero inflation with random parameters
  kHurdleRandomParameters = 222,          // hurdle with random parameters
  kTreatmentEffectsCount = 230,           // count with an endogenous treatment
  kTreatmentEffectsProbit = 231,          // probit with an endogenous treatment
  kTreatmentEffectsLinear = 232,          // linear model with an endogenous treatment
  kSwitchingRegressions = 241,            // the expected outcome of switching regressions
  kHazardLoglogistic = 271,               // the hazard at the observation's duration
  kHazardWeibull = 272,
  kHazardLognormal = 273,
  kHazardExponential = 274,
  kHazardGompertz = 275,
  kHazardGamma = 276,
  kHazardGeneralizedF = 277,
  kHazardWeibullHeterogeneity = 278,
  kHazardExponentialHeterogeneity = 280,
  kMisreporting = 399,               // the extended binary-choice (misreporting) model
  kFrontierFixedEffects = 2011,      // JLMS efficiency of the fixed-effects frontier
  kCountNormalHeterogeneity = 2121,  // e^(x'b + s^2/2)
};

// The type word of a set-up as a number and back.
constexpr int FittedFunctionCode(FittedFunction f) {
  return static_cast<int>(f);
}

// The fitted function of a linear index, the set-up of every linear model.
inline constexpr int kPartialsLinearFunction = FittedFunctionCode(FittedFunction::kLinearIndex);
inline constexpr int kPartialsCoefficientLimit = 300;
inline constexpr int kPartialsCodeLimit = 150;
inline constexpr int kTwoSamples = 3;  // sample a, sample b, the pooled sample

// The outcome analysed for a two-outcome model (the analysis mode).
enum OutcomeAnalysisMode : int {
  kJointOutcomes = 0,
  kFirstGivenSecond = 1,
  kSecondGivenFirst = 2,
  kMarginalFirst = 3,
  kMarginalSecond = 4,
};

// The estimates kept per sample during a DECOMPOSE run, and the Wald test of their difference.
struct TwoSampleSetupStoreRecord {
  int mode = 0;    // 1 while a DECOMPOSE run estimates on its samples (set by its driver)
  int sample = 0;  // 1 sample a, 2 sample b, 3 pooled (set by its driver)
  Table<double, kTwoSamples> theta1{};
  Table<double, kTwoSamples> theta2{};
  Table<std::vector<double>, kTwoSamples> b{};  // the first 300 coefficients, 1-based
  int n = 0;                                    // n': the coefficients the test compares
  std::vector<double> d;                        // 1-based: b(sample a) - b(sample b)
  std::vector<double> S;                        // 1-based n' x n': V(a) + V(b)
  double wald = 0.0;
  int df = 0;
  double p_value = 0.0;
};

struct PartialsModelSetupRecord {
  int type = 0;                   // the fitted function (0: no set-up stored)
  int outcome_count = 1;          // the model's outcome count for types 2, 21..26, 221, 222
  int K = 0;                      // coefficients stored
  int K1 = 0;                     // coefficients of the first index (or a variable code, by type)
  int K2 = 0;                     // the second block (variance, inflation, selection), by type
  Table<int, 2> second_counts{};  // further blocks (second equation, thresholds), by type;
                                  // types 4, 473, 7, 77 and 132 read them as the caller set them;
                                  // the hazards: the split-population and variance counts
  int code_word = 0;  // the hazards: 1 the Gompertz proportional-hazards form or a logit split
  double theta1 = 0.0;
  double theta2 = 0.0;
  Table<double, 3> extra_set{};  // types 25, 26, 221, 222; type 277 a pair
  // The exposure variable of a count model (types 2, 21..26, 221, 222), 0 when there is none:
  // its logarithm enters the index.
  int exposure = 0;
  std::vector<double> b;  // 1-based
  std::vector<double> V;  // 1-based K x K by rows
  int code_count = 0;
  Table<int, kPartialsCodeLimit> codes{};  // the variable list, non-negative, lags removed
  // The two variable lists of the inefficiency part of a frontier model (count, then codes),
  // written by the frontier estimator before the call.
  std::array<std::vector<int>, 2> frontier_lists;
  // The normal-gamma frontier's draws (type 205): the fit's draw type, R, seed base and sign
  // with no stored uniforms, and its generator selection; observation n of the sample draws its
  // own from them as the fit drew them.
  SimulatedTermDrawsRecord gamma_draws;
  int gamma_generator = 1;
  // The three block counts of the misreporting model (type 399), set by its estimator.
  Table<int, 3> block_counts{};
  // Outcome settings: the outcome form word (0 by the pre-scan for every command but
  // PARTIALS; 1 after the bivariate probit; 2 after the binary probit and logit), the
  // variables of the two outcomes (y1 alone, the dependent variable, for form 2), the
  // analysis mode, the outcome values and the switch that forbids joint and conditional forms.
  int outcome_form = 0;
  int y1 = 0;
  int y2 = 0;
  int analysis_mode = kJointOutcomes;
  int value1 = 1;
  int value2 = 1;
  int joint_forbidden = 0;
  int two_sample_index = 0;
  TwoSampleSetupStoreRecord two_sample;
  // Where the function of the running PARTIALS / SIMULATE / DECOMPOSE command comes from:
  // 0 the stored model, 1 ;Function=, -1 ;Model=, -2 while the stored model's own function is
  // evaluated (the user-function evaluator then hands every call to it). Set by the command
  // and put back to 0 when it ends.
  int source = 0;
  // Difference in differences (SIMULATE;DiD): mode 3 while the stored-model function runs its
  // four passes over the three dummies (post-treated, post-controls, pre-treated).
  int did_mode = 0;
  Table<int, 3> did_variables{};
  // The outcome whose probability the stored function gives for the multinomial logit (6),
  // 0 to J; set by PARTIALS and SIMULATE for each outcome they analyse.
  int outcome = 0;
  // The stored parameter labels (LASTMODEL and the user-function estimators, type 99), 1-based.
  std::vector<EngineName> labels;

  // The type word as the fitted function it names.
  FittedFunction fitted_function() const { return static_cast<FittedFunction>(type); }
  void set_fitted_function(FittedFunction f) { type = FittedFunctionCode(f); }
};
extern PartialsModelSetupRecord PartialsModelSetup;

}  // namespace tbk
