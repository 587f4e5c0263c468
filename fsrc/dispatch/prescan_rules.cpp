// The pre-scan's rules by model (see prescan_rules.h).
#include "fsrc/dispatch/prescan_rules.h"

#include "fsrc/choice/choice_prescan_rules.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/count/count_options.h"
#include "fsrc/descriptive/descriptive_prescan_rules.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/optimizer/minimum_distance.h"
#include "fsrc/limited/limited_prescan_rules.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/userfunc/userfunc_options.h"

namespace tbk {

void InstallModelPrescanRules() {
  // linear: the 2SLS panel variants (2SLS after the first segment), the panel forms REGRESS
  // and 2SLS become at the close, and ANOVA (REGRESS;Panel before the model sample)
  RegisterModelPrescanRules(
      {kModelErrorComponentsTwoStage, kModelRandomEffectsTwoStage, kModelFixedEffectsTwoStage,
       kModelFirstDifferenceTwoStage, kModelPanelRegression, kModelPanelTwoStageLeastSquares,
       kModelAnalysisOfVariance},
      LinearOptionTable());
  // discrete: the choice-model verbs (DISCRETE CHOICE or VOSKAR after the first segment),
  // FEMNL and VOCO
  RegisterModelPrescanRules({kModelHeteroscedasticLogit,
                             kModelGeneralizedNestedLogit,
                             kModelRandomParametersLogit,
                             kModelLatentClassLogit,
                             kModelMultinomialProbit,
                             kModelErrorComponentsLogit,
                             kModelGeneralizedMixedLogit,
                             kModelBoxCoxLogit,
                             kModelScaledMultinomialLogit,
                             kModelLatentClassRandomParameters,
                             kModelNonlinearRandomParameters,
                             kModelRandomRegretLogit,
                             kModelScaledLatentClassLogit,
                             kModelDogit,
                             kModelFixedEffectsMultinomialLogit,
                             kModelRandomEffectsMultinomialLogit,
                             kModelRandomParametersRandomRegret,
                             kModelLatentClassRandomRegret,
                             kModelBestWorstMultinomialLogit,
                             kModelBestWorstRandomParameters,
                             kModelHybridChoiceLogit,
                             kModelVoco},
                            DiscreteOptionTable());
  // userfunc: SIMULATE and FUNCTION as typed (a bare SIMULATE;IF[...]$, the product terms)
  RegisterModelPrescanRules({kModelSimulate, kModelFunction}, UserFunctionOptionTable());
  // count: the Poisson and negative binomial with an endogenous regressor
  RegisterModelPrescanRules({kModelInstrumentalPoisson, kModelInstrumentalNegbin},
                            CountOptionTable());
  // choice: SEMIPARAMETRIC (LOGIT at the close), MVPROBIT and BINARY CHOICE
  RegisterModelPrescanRules(
      {kModelSemiparametric, kModelMultivariateProbit, kModelBinaryChoiceAnalysis},
      ChoicePrescanRules());
  // limited: SWITCHING, NESTED TOBIT, BIVARIATE TOBIT, MIMIC
  RegisterModelPrescanRules(
      {kModelSwitchingRegression, kModelNestedTobit, kModelBivariateTobit, kModelMimic},
      LimitedPrescanRules());
  // descriptive: LOWESS, PSM, ARMAX, IDENTIFY, SPECTRAL, TABLES, ALPHA, NPREG, CLASSIFY and the
  // review of tables
  RegisterModelPrescanRules(
      {kModelLowess, kModelPropensityScoreMatching, kModelArmax, kModelIdentify,
       kModelSpectralAnalysis, kModelTables, kModelAlpha, kModelNonparametricRegression,
       kModelClassification, kModelReviewTables},
      DescriptivePrescanRules());
  // the estimation framework's MTMD
  RegisterModelPrescanRules({kModelMtmd}, MinimumDistancePrescanRules());
}

}  // namespace tbk
