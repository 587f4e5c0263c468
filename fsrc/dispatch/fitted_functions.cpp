// The stored models' fitted functions by family (see fitted_functions.h).
#include "fsrc/dispatch/fitted_functions.h"

#include "fsrc/choice/bivariate_ordered_fitted.h"
#include "fsrc/choice/bivariate_probit_fitted.h"
#include "fsrc/choice/choice_fitted.h"
#include "fsrc/choice/middle_inflated_ordered.h"
#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/count/count_fitted.h"
#include "fsrc/duration/duration_fitted.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/limited/frontier_fitted.h"
#include "fsrc/limited/limited_fitted.h"
#include "fsrc/linear/linear_fitted.h"

namespace tbk {

void InstallFittedFunctions() {
  using F = FittedFunction;
  ClearFittedFunctionTable();

  // linear
  RegisterFittedFunction(F::kLinearIndex, &LinearIndexFittedValue);
  RegisterFittedFunction(F::kFixedEffectsLinear, &FixedEffectsFittedValue);

  // choice: binary, multinomial and ordered
  RegisterFittedFunction(F::kProbit, &ProbitFittedValue);
  RegisterFittedFunction(F::kLogit, &LogitFittedValue);
  RegisterFittedFunction(F::kArctangent, &ArctangentFittedValue);
  RegisterFittedFunction(F::kBurr, &BurrFittedValue);
  RegisterFittedFunction(F::kHeteroscedasticProbit, &HeteroscedasticBinaryFittedValue);
  RegisterFittedFunction(F::kHeteroscedasticLogit, &HeteroscedasticBinaryFittedValue);
  RegisterFittedFunction(F::kComplementaryLogLog, &ComplementaryLogLogFittedValue);
  RegisterFittedFunction(F::kGompertz, &GompertzFittedValue);
  RegisterFittedFunction(F::kRandomEffectsProbit, &RandomEffectsProbitFittedValue);
  RegisterFittedFunction(F::kMultinomialLogit, &MultinomialLogitFittedValue);
  RegisterFittedFunction(F::kSequentialLogit, &SequentialLogitFittedValue);
  for (F f : {F::kOrderedProbit, F::kOrderedLogit, F::kOrderedComplementaryLogLog,
              F::kOrderedGompertz, F::kOrderedArctangent})
    RegisterFittedFunction(f, &OrderedChoiceFittedValue);
  RegisterFittedFunction(F::kOrderedProbitSelection, &OrderedSelectionFittedValue);
  RegisterFittedFunction(F::kZeroInflatedOrderedProbit, &OrderedSelectionFittedValue);
  RegisterFittedFunction(F::kMiddleInflatedOrderedProbit, &MiopFittedValue);
  RegisterFittedFunction(F::kBivariateProbit, &BivariateProbitFittedValue);
  RegisterFittedFunction(F::kRecursiveBivariateProbit, &BivariateProbitFittedValue);
  RegisterFittedFunction(F::kTreatmentEffectsProbit, &TreatmentProbitFittedValue);
  RegisterFittedFunction(F::kBivariateOrderedProbit, &BivariateOrderedFittedValue);
  RegisterFittedFunction(F::kRecursiveBivariateOrderedProbit, &BivariateOrderedFittedValue);

  // count
  RegisterFittedFunction(F::kExponentialMean, &ExponentialMeanFittedValue);
  RegisterFittedFunction(F::kLoglinearMean, &ExponentialMeanFittedValue);
  RegisterFittedFunction(F::kTruncatedPoissonMean, &TruncatedCountFittedValue);
  RegisterFittedFunction(F::kTruncatedNegbinMean, &TruncatedCountFittedValue);
  RegisterFittedFunction(F::kHurdleCountMean, &TwoPartCountFittedValue);
  RegisterFittedFunction(F::kZeroInflatedCountMean, &TwoPartCountFittedValue);
  RegisterFittedFunction(F::kEndogenousStratification, &StratifiedCountFittedValue);
  RegisterFittedFunction(F::kCountNormalHeterogeneity, &NormalHeterogeneityCountFittedValue);

  // limited
  RegisterFittedFunction(F::kTobitMean, &CensoredRegressionFittedValue);
  RegisterFittedFunction(F::kTruncatedRegressionMean, &CensoredRegressionFittedValue);
  for (F f : {F::kFrontierEfficiency, F::kFrontierHeteroscedastic, F::kFrontierExponentialHet,
              F::kFrontierTruncatedNormal, F::kFrontierTruncatedHet, F::kFrontierTruncationModel,
              F::kFrontierRayleigh, F::kFrontierSelection, F::kFrontierNormalGamma})
    RegisterFittedFunction(f, &FrontierEfficiencyFittedValue);
  RegisterFittedFunction(F::kTreatmentEffectsLinear, &TreatmentLinearFittedValue);

  // duration: the loglinear regressions and the hazards
  for (F f :
       {F::kLoglinearExponential, F::kLoglinearGamma, F::kLoglinearGeometric, F::kLoglinearWeibull,
        F::kLoglinearRayleigh, F::kLoglinearInverseGaussian, F::kLoglinearGeneralizedGamma,
        F::kLoglinearGeneralizedBeta, F::kLoglinearPowerLaw, F::kLoglinearNormalMean})
    RegisterFittedFunction(f, &LoglinearFittedValue);
  RegisterFittedFunction(F::kLoglinearBeta, &BetaRegressionFittedValue);
  for (F f : {F::kHazardLoglogistic, F::kHazardWeibull, F::kHazardLognormal, F::kHazardExponential,
              F::kHazardGompertz, F::kHazardGamma, F::kHazardGeneralizedF,
              F::kHazardWeibullHeterogeneity, F::kHazardExponentialHeterogeneity})
    RegisterFittedFunction(f, &HazardFittedValue);
}

}  // namespace tbk
