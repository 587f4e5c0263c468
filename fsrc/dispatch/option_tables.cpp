// The families' option tables by model (see option_tables.h).
#include "fsrc/dispatch/option_tables.h"

#include "fsrc/choice/bivariate_options.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/extended_choice_options.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/count/count_options.h"
#include "fsrc/count/fractional_options.h"
#include "fsrc/descriptive/descriptive_options.h"
#include "fsrc/descriptive/kernel_options.h"
#include "fsrc/descriptive/nonparametric_options.h"
#include "fsrc/descriptive/tables_options.h"
#include "fsrc/descriptive/time_series_options.h"
#include "fsrc/discrete/discrete_commands_options.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/dispatch/prescan_rules.h"
#include "fsrc/duration/duration_options.h"
#include "fsrc/duration/loglinear_options.h"
#include "fsrc/estimation/keys/model_options.h"
#include "fsrc/estimation/optimizer/minimum_distance_options.h"
#include "fsrc/limited/frontier_options.h"
#include "fsrc/limited/limited_options.h"
#include "fsrc/limited/mimic_options.h"
#include "fsrc/limited/selection_options.h"
#include "fsrc/limited/switching_options.h"
#include "fsrc/linear/linear_options.h"
#include "fsrc/mixed/blp_options.h"
#include "fsrc/plotdata/plot_options.h"
#include "fsrc/userfunc/userfunc_options.h"

namespace tbk {

void InstallModelOptionTables() {
  ClearModelOptionTables();
  // limited: the censored, truncated and grouped-data regressions
  RegisterModelOptionTable({kModelTobit, kModelTruncation, kModelGroupedDataRegression},
                           LimitedOptionTable());
  // limited: FRONTIER, the stochastic frontier
  RegisterModelOptionTable({kModelFrontier}, FrontierOptionTable());
  // limited: SELECTION, the regression with a held selection equation
  RegisterModelOptionTable({kModelSelection}, SelectionOptionTable());
  // choice: the binary probit and logit and the ordered models
  RegisterModelOptionTable({kModelProbit, kModelLogit, kModelOrderedProbit}, ChoiceOptionTable());
  // choice: BIVARIATE PROBIT
  RegisterModelOptionTable(
      {kModelBivariateProbit, kModelIncidentalTruncation, kModelTetrachoricCorrelation},
      BivariateProbitOptionTable());
  // count: POISSON (NEGBIN is recoded onto it before its keys are read)
  RegisterModelOptionTable({kModelPoisson, kModelNegativeBinomial}, CountOptionTable());
  // duration: SURVIVAL
  RegisterModelOptionTable({kModelSurvival}, DurationOptionTable());
  // duration: LOGLINEAR, the exponential-mean regressions
  RegisterModelOptionTable({kModelLogLinear}, LoglinearOptionTable());
  // discrete: the conditional logit of DISCRETE CHOICE and VOSKAR
  RegisterModelOptionTable({kModelDiscreteChoice, kModelVoskar}, DiscreteOptionTable());
  // userfunc: the models of user functions and of the functions of a stored model (MAXIMIZE,
  // NLSQ, FUNCTION and SIMULATE run as MINIMIZE and PARTIALS)
  RegisterModelOptionTable(
      {kModelMinimize, kModelWald, kModelFunctionIntegration, kModelNonlinearSure,
       kModelGeneralizedMethodOfMoments, kModelSolve, kModelPartialEffects, kModelDecomposition},
      UserFunctionOptionTable());
  // plotdata: PLOT, MPLOT, SPLOT, HISTOGRAM, and FPLOT's plot keys (FPLOT is drawn by the
  // user-function family's driver)
  RegisterModelOptionTable({kModelPlot, kModelMplot, kModelSplot, kModelHistogram, kModelFplot},
                           PlotOptionTable());
  // descriptive: DSTAT (CORR, QUAN and BOXP run as DSTAT), MEANS, FREQ, CROSSTAB, QREG, QCREG
  RegisterModelOptionTable(
      {kModelDescriptiveStatistics, kModelBoxPlot, kModelMeans, kModelFrequencies, kModelCrosstab,
       kModelQuantileRegression, kModelQcre},
      DescriptiveOptionTable());
  // descriptive: KERNEL, the kernel density estimator
  RegisterModelOptionTable({kModelKernelDensity}, KernelOptionTable());
  // linear: REGRESS (OLSQ, CRMO), 2SLS (LIML), SURE (3SLS), BOXCOX and TSCS; REGRESS;Panel and
  // 2SLS;Panel read their keys as REGRESS and 2SLS, before the panel recode
  RegisterModelOptionTable({kModelLinearRegression, kModelTwoStageLeastSquares, kModelSure,
                            kModelBoxCoxRegression, kModelTimeSeriesCrossSection},
                           LinearOptionTable());
  // estimation: MTMD, the minimum distance estimator
  RegisterModelOptionTable({kModelMtmd}, MinimumDistanceOptionTable());
  // limited: SWITCHING, the switching regression, and MIMIC
  RegisterModelOptionTable({kModelSwitchingRegression}, SwitchingOptionTable());
  RegisterModelOptionTable({kModelMimic}, MimicOptionTable());
  // choice: SEMIPARAMETRIC (run as LOGIT after the pre-scan), MPROBIT, BINARY CHOICE
  RegisterModelOptionTable(
      {kModelSemiparametric, kModelMultivariateProbit, kModelBinaryChoiceAnalysis},
      ExtendedChoiceOptionTable());
  // discrete: VOCONVERT, FEMLOGIT and GMXL
  RegisterModelOptionTable(
      {kModelVoco, kModelFixedEffectsMultinomialLogit, kModelGeneralizedMixedLogit},
      DiscreteCommandsOptionTable());
  // mixed: BLPL, the market-share random-coefficients logit
  RegisterModelOptionTable({kModelBlpl}, BlpOptionTable());
  // count: FRAC, the panel fractional-response model; GAMMA read on its own number
  RegisterModelOptionTable({kModelFractionalResponse}, FractionalOptionTable());
  RegisterModelOptionTable({kModelGammaRegression}, GammaOptionTable());
  // descriptive: the time series (IDENTIFY, SPECTRAL, ARMAX), the nonparametric commands
  // (NPREG, MSCORE, LOWESS, MATCH) and the tables (TABLES, ALPHA, CLASSIFY, the review tables,
  // GRPS)
  RegisterModelOptionTable({kModelIdentify, kModelSpectralAnalysis, kModelArmax},
                           TimeSeriesOptionTable());
  RegisterModelOptionTable({kModelNonparametricRegression, kModelMaximumScore, kModelLowess,
                            kModelPropensityScoreMatching},
                           NonparametricOptionTable());
  RegisterModelOptionTable(
      {kModelTables, kModelAlpha, kModelClassification, kModelReviewTables, kModelGrps},
      TablesOptionTable());
  // the pre-scan's rules of the model numbers that read no table's keys
  InstallModelPrescanRules();
}

}  // namespace tbk
