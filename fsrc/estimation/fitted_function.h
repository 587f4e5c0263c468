// The fitted functions a stored model set-up names (PartialsModelSetup's type word), the table
// of the routines that evaluate them, and the pieces those routines share.
//
// An estimator stores its set-up under the FittedFunction of its model; PARTIALS, SIMULATE and
// DECOMPOSE evaluate the stored model through ComputeStoredModelFunction (userfunc), which
// forms the main index and hands it to the routine registered for the set-up's function. Each
// family keeps the routines of its own models and the dispatch layer registers them at
// start-up, as it registers the criteria; a function with no routine is not available.
#pragma once

#include <cmath>

#include "fsrc/core/table.h"

namespace tbk {

struct PartialsModelSetupRecord;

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

// What a routine returns besides 0 (the codes ComputeStoredModelFunction answers).
inline constexpr int kFittedOutOfRange = 1;  // an index or argument leaves its range
inline constexpr int kFittedMissing = 999;   // a variable the function needs is missing
// The bound of the indices that go into an exponential or a distribution.
inline constexpr double kFittedIndexBound = 300.0;

// The routine of a fitted function: the value at the current observation, given the set-up,
// the parameters b (a base pointer: b[1] is the first) and the main index xb over the first
// K1 stored variables. Returns 0 with value set, or an error code with value as it was. The
// value need not be finite: the caller refuses a value that is not.
using FittedFunctionRoutine = int (*)(const PartialsModelSetupRecord& s, const double* b, double xb,
                                      double& value);

// The largest type word the table holds.
inline constexpr int kFittedFunctionCodeLimit = 2121;

// The routine of every type word (nullptr: none registered).
struct FittedFunctionTableRecord {
  Table<FittedFunctionRoutine, kFittedFunctionCodeLimit> routine{};
};
extern FittedFunctionTableRecord FittedFunctionTable;

// Registers routine for f (nullptr removes the registration).
void RegisterFittedFunction(FittedFunction f, FittedFunctionRoutine routine);

// The routine registered for the type word, or nullptr (none, or a word outside the table).
FittedFunctionRoutine FindFittedFunction(int type);

// Removes every registration (tests).
void ClearFittedFunctionTable();

// The observation the routines read (and PARTIALS and SIMULATE move): CurrentObservation, or
// on a worker lane the lane's own copy while a FittedObservationScope stands on that thread.
// x[v] is the value of variable v.
double* FittedObservation();
class FittedObservationScope {
 public:
  explicit FittedObservationScope(double* x);
  ~FittedObservationScope();
  FittedObservationScope(const FittedObservationScope&) = delete;
  FittedObservationScope& operator=(const FittedObservationScope&) = delete;

 private:
  double* kept_;
};
// The product terms of that observation rebuilt, as BuildInteractionTerms rebuilds them.
void BuildFittedObservationTerms();

// The shared pieces of the routines. An observation's variable: the value of variable v of
// the observation (FittedObservation); false when v is no variable slot or the value is
// missing.
bool FittedVariableValue(int v, double& x);

// index := sum of b[first + i] X(code(codes_from + i)), i = 0..n-1, over the stored variable
// codes of PartialsModelSetup. false when a code is no variable or a value is missing.
bool FittedIndex(const double* b, int first, int codes_from, int n, double& index);

// |z| <= bound.
inline bool WithinFittedBound(double z, double bound = kFittedIndexBound) {
  return std::fabs(z) <= bound;
}

// The links: the logistic 1 / (1 + e^-z) and the complementary log-log 1 - e^(-e^z).
double LogisticLink(double z);
double ComplementaryLogLogLink(double z);

}  // namespace tbk
