// The words through which the count command, its Poisson fit and the count criteria agree on
// the model being estimated: the forms of the command (CountForm) and the count settings
// (CountCriterionSettingsRecord): dispersion, limits, exposure and listing words. The count
// command (count_command.cpp) fills its own record before any estimation and passes it to the
// Poisson fit, the results and, with the sample, the count criteria (count_criterion_data.h). The
// probability routine of the numerical library (ComputeCountProbability) takes the words it needs
// as a CountModelFormRecord, made by ProbabilityForm.
#pragma once

#include "fsrc/core/table.h"
#include "fsrc/numerics/special_functions.h"

namespace tbk {

inline constexpr int kCountDispersionListSize = 50;
// The observation limit that no count reaches: no censoring or truncation.
inline constexpr double kNoCountLimit = 327600.0;

// The forms of a count command (the pre-scan's form word, refined by ;Model=).
enum CountForm : int {
  kCountPoisson = 0,
  kCountGeneralizedPoisson = 2,
  kCountNegativeBinomial = 3,
  kCountGeneralizedPoisson2 = 5,
  kCountGamma = 6,
  kCountBoxCox = 8,
  kCountPolyaAeppli = 11,
  kCountInverseGaussian = 12,
  kCountGeneralizedPoissonP = 13,
  kCountNegbinX = 14,
  kCountEndogenousStratification = 15,
  kCountGeneralizedPoissonP1 = 131,
  kCountGeneralizedPoissonP2 = 132,
};

// The type codes of the set-up the count models leave for PARTIALS: the Poisson regression
// (17 when truncated from above below 1), the negative binomial forms (18 likewise), the
// negative binomial with endogenous stratification, the hurdle and the zero-inflated models.
inline constexpr int kPartialsPoissonSetup = 2;
inline constexpr int kPartialsPoissonTruncatedSetup = 17;
inline constexpr int kPartialsNegbinTruncatedSetup = 18;
inline constexpr int kPartialsNegbinSetup = 21;
inline constexpr int kPartialsHurdleSetup = 22;
inline constexpr int kPartialsZeroInflatedSetup = 23;
inline constexpr int kPartialsStratifiedSetup = 211;

struct CountCriterionSettingsRecord {
  int hasDispersion = 0;  // 1: a model with a dispersion parameter follows the Poisson fit
  int nbForm = 0;         // 0 NB2, 1 NB1, -1 NB-P requested, 2 NB-P in force
  int exposureVariable = 0;
  int dependentVariable = 0;
  int endogenousStratification = 0;
  double pFormPower = 0.0;
  int hurdleSwitch = 0;
  int hurdleLink = 0;              // 0 logit, 1 probit, 2 complementary log-log
  int hurdleCountKind = 0;         // 0 Poisson, 1 negative binomial count part
  int inflationLink = 0;           // 0 none, 1 logistic, 2 normal splitting
  int inflationVariableCount = 0;  // splitting variables; 0 the one-parameter (tau) form
  int categoryVariable = 0;
  int categoryBound = 0;
  int dispersionVariableCount = 0;
  Table<int, kCountDispersionListSize> dispersionVariables{};
  int simulatedHeterogeneity = 0;
  int truncationSwitch = 0;
  int censoringSwitch = 0;
  int limitDirection = 0;  // 0 from below ("LEFT"), 1 from above ("RIGHT")
  double limitValue = 0.0;
  int limitVariable = 0;
  int limitGiven = 0;
  int censoringIndicatorVariable = 0;
  int censoringIndicator = 0;  // the indicator value of the observation last loaded
  double ObservationLimit = kNoCountLimit;
  int integerLimit = 0;
  int logLikelihoodVariable = 0;
  int replicationCount = 0;
  int simulationSeedBase = 0;
  int firstStepTermIndex = 0;
  int countCriterionCode = 0;
  int robustCovariance = 0;
  int overdispersionScaling = 0;
  // The numerical library's view of these words.
  CountModelFormRecord ProbabilityForm() const {
    CountModelFormRecord r;
    r.negbinShapeProportional = nbForm == 1 ? 1 : 0;
    return r;
  }
};

// Loads the current observation's censoring or truncation limit into c.ObservationLimit and
// c.integerLimit (and, with a censoring indicator, its direction); does nothing without
// limits. Reads CurrentObservation, so it runs after NextObservation.
void LoadObservationLimit(CountCriterionSettingsRecord& c);

}  // namespace tbk
