// The dispatch table of this version (see command_routines.h). The general verbs are listed
// by number with the routine that serves each; a verb whose subsystem is not built yet keeps
// the not-available default. Beside the table, the hooks that lower floors leave for the ones
// above them are installed. This file only installs: every routine lives with its subsystem.
#include "fsrc/dispatch/command_routines.h"

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/binary_choice_scenarios.h"
#include "fsrc/choice/bivariate_ordered_criterion.h"
#include "fsrc/choice/bivariate_ordered_probit.h"
#include "fsrc/choice/bivariate_probit.h"
#include "fsrc/choice/bivariate_probit_criterion.h"
#include "fsrc/choice/fractional_response_criterion.h"
#include "fsrc/choice/ivop_criterion.h"
#include "fsrc/choice/logit_command.h"
#include "fsrc/choice/middle_inflated_ordered.h"
#include "fsrc/choice/misreporting_setup.h"
#include "fsrc/choice/mprobit_command.h"
#include "fsrc/choice/mprobit_criterion.h"
#include "fsrc/choice/ordered_choice_model.h"
#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/probit_command.h"
#include "fsrc/choice/probit_endogenous_rhs.h"
#include "fsrc/choice/simulated_selection_criterion.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/define_data.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/count/count_command.h"
#include "fsrc/count/count_effects_hooks.h"
#include "fsrc/count/count_heterogeneity.h"
#include "fsrc/count/count_likelihood.h"
#include "fsrc/count/count_selection.h"
#include "fsrc/count/endogenous_count_model.h"
#include "fsrc/count/fractional_response_model.h"
#include "fsrc/count/panel_count_likelihood.h"
#include "fsrc/count/poisson_inverse_gaussian.h"
#include "fsrc/count/polya_aeppli.h"
#include "fsrc/count/stratified_effects.h"
#include "fsrc/datafiles/engine_files.h"
#include "fsrc/datafiles/project_file.h"
#include "fsrc/datafiles/read_command.h"
#include "fsrc/datafiles/startup.h"
#include "fsrc/datafiles/write_list.h"
#include "fsrc/descriptive/armax_model.h"
#include "fsrc/descriptive/crosstab_command.h"
#include "fsrc/descriptive/discriminant_classification.h"
#include "fsrc/descriptive/distribution_difference.h"
#include "fsrc/descriptive/dstat_command.h"
#include "fsrc/descriptive/frequency_table.h"
#include "fsrc/descriptive/garch_model.h"
#include "fsrc/descriptive/kernel_command.h"
#include "fsrc/descriptive/lowess_frontier.h"
#include "fsrc/descriptive/lowess_regression.h"
#include "fsrc/descriptive/maximum_score.h"
#include "fsrc/descriptive/means_command.h"
#include "fsrc/descriptive/propensity_matching.h"
#include "fsrc/descriptive/quantile_regression.h"
#include "fsrc/descriptive/scale_reliability.h"
#include "fsrc/descriptive/tables_command.h"
#include "fsrc/descriptive/time_series_identification.h"
#include "fsrc/descriptive/unit_root_test.h"
#include "fsrc/discrete/femlogit_command.h"
#include "fsrc/discrete/fixed_effects_logit.h"
#include "fsrc/discrete/latent_class_logit.h"
#include "fsrc/discrete/latent_class_predictions.h"
#include "fsrc/discrete/logit_criteria.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mnl.h"
#include "fsrc/discrete/multinomial_probit.h"
#include "fsrc/discrete/nested_logit.h"
#include "fsrc/discrete/nested_mlogit_tree.h"
#include "fsrc/discrete/one_line_conversion.h"
#include "fsrc/discrete/voskar_command.h"
#include "fsrc/dispatch/fitted_functions.h"
#include "fsrc/dispatch/option_tables.h"
#include "fsrc/duration/cox_criterion.h"
#include "fsrc/duration/gompertz_fit.h"
#include "fsrc/duration/loglinear_criterion.h"
#include "fsrc/duration/loglinear_model.h"
#include "fsrc/duration/panel_exp_mean_criterion.h"
#include "fsrc/duration/parametric_criterion.h"
#include "fsrc/duration/survival_dispatch.h"
#include "fsrc/duration/survival_selection.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/imputation/imputation.h"
#include "fsrc/estimation/keys/expand_terms.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/free_parameter_search.h"
#include "fsrc/estimation/optimizer/minimum_distance.h"
#include "fsrc/estimation/prescan/defaults_command.h"
#include "fsrc/estimation/prescan/estimation_reset.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/prescan/product_terms.h"
#include "fsrc/estimation/records/binary_prediction_hook.h"
#include "fsrc/estimation/records/choice_model_hooks.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/lowess_frontier_hook.h"
#include "fsrc/estimation/records/matrix_listing_hook.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/random_parameters_hooks.h"
#include "fsrc/estimation/records/selection_hooks.h"
#include "fsrc/estimation/replication/bootstrap_replication.h"
#include "fsrc/estimation/replication/draw_command.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/results_table.h"
#include "fsrc/fixedeffects/fixed_effects_panel_scan.h"
#include "fsrc/limited/bivariate_tobit.h"
#include "fsrc/limited/censored_forms.h"
#include "fsrc/limited/censored_regression.h"
#include "fsrc/limited/extended_tobit.h"
#include "fsrc/limited/frontier_bc95.h"
#include "fsrc/limited/frontier_criterion.h"
#include "fsrc/limited/frontier_moments.h"
#include "fsrc/limited/frontier_pairwise.h"
#include "fsrc/limited/frontier_rayleigh.h"
#include "fsrc/limited/grouped_selection.h"
#include "fsrc/limited/limited_driver.h"
#include "fsrc/limited/limited_hooks.h"
#include "fsrc/limited/mimic_model.h"
#include "fsrc/limited/mimic_setup.h"
#include "fsrc/limited/selection_ml_criterion.h"
#include "fsrc/limited/selection_two_step.h"
#include "fsrc/limited/switching_regression.h"
#include "fsrc/limited/time_varying_frontier_fit.h"
#include "fsrc/linear/boxcox_regression.h"
#include "fsrc/linear/groupwise_panel_regression.h"
#include "fsrc/linear/heteroscedastic_regression.h"
#include "fsrc/linear/latent_class_regression.h"
#include "fsrc/linear/least_squares.h"
#include "fsrc/linear/linear_program.h"
#include "fsrc/linear/nested_random_effects.h"
#include "fsrc/linear/nonnormal_regression.h"
#include "fsrc/linear/panel_capacities.h"
#include "fsrc/linear/panel_groups.h"
#include "fsrc/linear/panel_regression.h"
#include "fsrc/linear/regress_command.h"
#include "fsrc/linear/sure_pattern.h"
#include "fsrc/linear/system_gls.h"
#include "fsrc/linear/within_group_terms.h"
#include "fsrc/matrixcalc/calc_command.h"
#include "fsrc/matrixcalc/calc_records.h"
#include "fsrc/matrixcalc/matrix_command.h"
#include "fsrc/matrixcalc/matrix_listing.h"
#include "fsrc/matrixcalc/matrix_records.h"
#include "fsrc/mixed/blp_logit.h"
#include "fsrc/mixed/latent_class_criterion.h"
#include "fsrc/mixed/random_parameters_criterion.h"
#include "fsrc/mixed/random_parameters_mimic.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/mixed/simulation_draws.h"
#include "fsrc/mixed/simulation_replications.h"
#include "fsrc/mixed/user_random_parameters_criterion.h"
#include "fsrc/plotdata/histogram_command.h"
#include "fsrc/plotdata/plot_command.h"
#include "fsrc/plotdata/roster_command.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/dates_command.h"
#include "fsrc/transform/delete_command.h"
#include "fsrc/transform/execute_command.h"
#include "fsrc/transform/for_iteration.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/labels_command.h"
#include "fsrc/transform/panel_commands.h"
#include "fsrc/transform/procedure_labels.h"
#include "fsrc/transform/procedure_locals.h"
#include "fsrc/transform/procedure_run.h"
#include "fsrc/transform/recode_command.h"
#include "fsrc/transform/reject_include.h"
#include "fsrc/transform/rename_string.h"
#include "fsrc/transform/sample_command.h"
#include "fsrc/userfunc/choice_utility_functions.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/gmm_criterion.h"
#include "fsrc/userfunc/last_model_command.h"
#include "fsrc/userfunc/standard_normal_draws.h"
#include "fsrc/userfunc/stored_model_transfer.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"

namespace tbk {

namespace {

// The routines of the general verbs, with the calculator hooks SAMPLE and CALC share.
void InstallGeneralVerbs(CommandDispatchTableRecord& t) {
  // General verbs (by general verb number). The loop itself serves MODE, STOP, the blank
  // verb, EXTR, TIME and NOTIME, and CLOSE when no routine is given; the reader serves ANAL and
  // its own verbs. Every verb not listed here reports that it is not available in this
  // version.
  t.general[kVerbRename] = &RunRenameOrStringCommand;
  t.general[kVerbOpen] = &RunOpenCommand;
  t.general[kVerbRead] = &ReadDataCommand;     // IMPORT is served as READ
  t.general[kVerbCreate] = &RunCreateCommand;  // CLEA is its alias
  t.general[kVerbSample] = &RunSampleCommand;
  SampleCommandHooks.run_calc = &RunCalcCommand;
  CalcFunctionHooks.difference_of_distributions = &TestDifferenceOfDistributions;
  CalcFunctionHooks.augmented_dickey_fuller = &ComputeAugmentedDickeyFullerTest;
  CalcFunctionHooks.binary_fit_measures = [](int observed, int fitted) {
    ComputeBinaryChoiceFitMeasures(observed, fitted, nullptr, nullptr, 0, nullptr, nullptr, 0,
                                   kProbitFamily);
  };
  t.general[kVerbRows] = &ReadDataCommand;  // ROWS and CELL leave READ at once
  t.general[kVerbReject] = &RunRejectOrIncludeCommand;
  t.general[kVerbSave] = &RunSaveOrLoadCommand;
  t.general[kVerbLoad] = &RunSaveOrLoadCommand;
  t.general[kVerbClist] = &RunLabelsCommand;
  t.general[kVerbRecode] = &RunRecodeCommand;
  t.general[kVerbInclude] = &RunRejectOrIncludeCommand;
  t.general[kVerbAppend] = &ReadDataCommand;
  t.general[kVerbString] = &RunRenameOrStringCommand;
  t.general[kVerbPens] = &RunPensCommand;
  t.general[kVerbDelete] = &DeleteCommand;
  t.general[kVerbReset] = &ResetWorkspace;
  t.general[kVerbData] = &RunDataCommand;
  t.general[kVerbDate] = &RunDatesCommand;
  t.general[kVerbPeriod] = &RunDatesCommand;
  t.general[kVerbClose] = &RunCloseCommand;
  t.general[kVerbLabel] = &RunLabelsCommand;  // LABELS
  t.general[kVerbTags] = &RunLabelsCommand;
  t.general[kVerbDefaults] = &RunDefaultsCommand;
  t.general[kVerbMerge] = &ReadDataCommand;
  t.general[kVerbDefine] = &DefineCommand;
  t.general[kVerbCell] = &ReadDataCommand;
  t.general[kVerbMatrix] = &RunMatrixCommand;
  t.general[kVerbCalculate] = &RunCalcCommand;
  t.general[kVerbMake] = &BuildResultsTable;
  t.general[kVerbList] = &ExecuteWriteOrList;
  t.general[kVerbWrite] = &ExecuteWriteOrList;  // EXPORT is served as WRITE
  t.general[kVerbExecute] = &RunExecuteCommand;
  t.general[kVerbDraw] = &RunDrawCommand;
  // The labels, loops and locals of a running procedure (LABEL is LABELS's verb, whose routine
  // passes over it inside a procedure).
  t.general[kVerbGoTo] = &RunJumpCommand;
  t.general[kVerbDoIf] = &RunJumpCommand;
  t.general[kVerbDoUntil] = &StepDoLoop;
  t.general[kVerbDoWhile] = &StepDoLoop;
  t.general[kVerbDoFor] = &StepDoLoop;
  t.general[kVerbEndDo] = &StepDoLoop;
  t.general[kVerbLocal] = &RunLocalCommand;
  t.general[kVerbSetPanel] = &RunSetPanelCommand;  // SETGROUP is its second verb
  t.general[kVerbSetGroup] = &RunSetPanelCommand;
  t.general[kVerbSetChoice] = &RunSetChoiceCommand;
  t.general[kVerbLast] = &RunLastModelCommand;  // LASTMODEL
  t.general[kVerbDisplay] = &RunDisplayCommand;
  t.general[kVerbReorder] = &ReorderPanelByIndividual;
  t.general[kVerbHalt] = &ExecuteHaltonCommand;
  // The base estimators' ;RPM, ;REM and ;LCM forms, and the panel scan their driver asks of
  // the fixed-effects estimator.
  FamilyHandovers.random_parameters.run_random_parameters_model = &RunRandomParametersModel;
  FamilyHandovers.random_parameters.run_misreporting_model = &RunMisreportingRandomParameters;
  FamilyHandovers.random_parameters.estimate_fixed_effects_model = &EstimateFixedEffectsModel;
  FamilyHandovers.random_parameters.scan_fixed_effects_panel = &ScanFixedEffectsPanel;
  RegisterModelCriterion<&EvaluateRandomParametersCriterion>(kRandomParametersCriterionCode,
                                                             CriterionCurvature::kOuterProducts);
  // ;LCM: the latent-class mixture (its Hessian, or the outer products where it is not
  // positive definite).
  RegisterModelCriterion<&EvaluateLatentClassCriterion>(kLatentClassCriterionCode,
                                                        CriterionCurvature::kHessian);
  // BLPL, the market-share random-coefficients logit; its criterion leaves the covariance.
  t.model[kModelBlpl] = &EstimateBlpLogit;
  RegisterModelCriterion<&EvaluateBlpCriterion>(kBlpCriterionCode,
                                                CriterionCurvature::kHessianAtEstimates);
  // RPMIN and RPMAX: the simulated likelihood of a user function with random parameters.
  RegisterModelCriterion<&EvaluateUserRandomParametersLikelihood>(
      kUserRandomParametersCriterionCode, CriterionCurvature::kOuterProducts);
}

// The criterion of a restricted model's free parameters; the least-squares, panel, system and
// user-function models and their criteria.
void InstallLinearModels(CommandDispatchTableRecord& t) {
  // The criterion over the free parameters of a restricted model, for the estimators that
  // search over them through RunFreeParameterSearch (estimation).
  RegisterModelCriterion<&EvaluateFreeParameterCriterion>(kFreeParameterCriterionCode,
                                                          CriterionCurvature::kHessian);
  // The stored models' fitted functions, for PARTIALS, SIMULATE and DECOMPOSE.
  InstallFittedFunctions();

  // Model routines (by model number). REGRESS serves the least-squares path; its other forms
  // (and 2SLS/LIML) report that they are not available in this version.
  t.model[kModelLinearRegression] = &ExecuteRegressCommand;      // REGRESS, OLSQ, CRMO
  t.model[kModelTwoStageLeastSquares] = &ExecuteRegressCommand;  // 2SLS, LIML
  t.model[kModelMtmd] = &EstimateMinimumDistance;
  // REGRESS;Panel and 2SLS;Panel.
  t.model[kModelPanelRegression] = &EstimatePanelRegression;
  t.model[kModelPanelTwoStageLeastSquares] = &EstimatePanelRegression;
  // The models whose estimators feed the cluster-robust covariance (;Cluster=).
  DeclareClusterScoreModel(kModelLinearRegression);
  DeclareClusterScoreModel(kModelTwoStageLeastSquares);
  // The user-function commands (the pre-scan recodes MAXIMIZE, NLSQ, FUNCTION, RPMIN, RPMAX
  // and RPNLSQ to MINIMIZE and CPLOT to FPLOT); their criterion is model code 9. DECOMPOSE
  // estimates its model on its samples and decomposes the change of the fitted function.
  t.model[kModelMinimize] = &RunUserFunctionCommand;
  t.model[kModelFplot] = &RunUserFunctionCommand;
  t.model[kModelSolve] = &RunUserFunctionCommand;
  t.model[kModelWald] = &RunUserFunctionCommand;
  t.model[kModelFunctionIntegration] = &RunUserFunctionCommand;
  t.model[kModelNonlinearSure] = &RunUserFunctionCommand;
  t.model[kModelGeneralizedMethodOfMoments] = &RunUserFunctionCommand;
  t.model[kModelPartialEffects] = &RunUserFunctionCommand;  // PARTIALS and SIMULATE
  t.model[kModelDecomposition] = &RunUserFunctionCommand;
  RegisterModelCriterion<&EvaluateGmmCriterion>(kUserFunctionCriterionCode,
                                                CriterionCurvature::kOuterProducts);
  // MINIMIZE/MAXIMIZE;Alg=SI hand over to the linear program of the linear family.
  FamilyHandovers.linear_model.solve_linear_program = &SolveLinearProgram;
  // The fixed-effects estimator's linear case with group-specific terms.
  FamilyHandovers.linear_model.accumulate_within_group_moments = &AccumulateWithinGroupMoments;
  // SURE and 3SLS (3SLS is SURE with instruments): the ;Eq lists by iterated GLS.
  // SURE;Lhs;Rhs with a pattern by maximum likelihood; the other forms go to RunSystemCommand.
  t.model[kModelSure] = &RunSureCommand;
  // BOXCOX and its criterion.
  t.model[kModelBoxCoxRegression] = &EstimateBoxCoxRegression;
  // HREG: groupwise and multiplicative heteroscedastic regression.
  t.model[kModelHeteroscedasticRegression] = &RunHregCommand;
  // TSCS: groupwise regression models of a balanced panel, or the panel-corrected covariance.
  t.model[kModelTimeSeriesCrossSection] = &RunTscsCommand;
  RegisterModelCriterion<&ComputeBoxCoxCriterion>(kBoxCoxCriterionCode,
                                                  CriterionCurvature::kHessian);
  // REGRESS;Model=Logistic/Student: its criterion (code 57).
  RegisterModelCriterion<&EvaluateNonnormalRegressionCriterion>(kNonnormalRegressionCriterionCode,
                                                                CriterionCurvature::kHessian);
  // REGRESS;Panel;Random;MLE: the random-effects regression's criterion (code 34).
  RegisterModelCriterion<&ComputeRandomEffectsRegressionCriterion>(kRandomEffectsCriterionCode,
                                                                   CriterionCurvature::kHessian);
  // REGRESS;Stratum;Cluster;MLE: the nested random-effects regression's criterion (code 36).
  RegisterModelCriterion<&EvaluateNestedRandomEffectsCriterion>(kNestedRandomEffectsCriterionCode,
                                                                CriterionCurvature::kOuterProducts);
  // REGRESS;Seq: the latent class regression's criterion (code 59).
  RegisterModelCriterion<&EvaluateLikelihoodCode59>(kLatentClassRegressionCriterionCode,
                                                    CriterionCurvature::kOuterProducts);
}

// MSCORE's prediction table, drawn by the binary choice family's table of predictions.
void ReportMaximumScorePredictions(const MaximumScorePredictionRequest& q) {
  BinaryPredictionControls c;
  c.outcome = q.outcome;
  c.K = q.K;
  ReportBinaryPredictions(q.b, q.list, kMaximumScorePredictions, c);
}

// MATRIX's listing of a result table in the output file, its rows and columns labelled by codes
// into names.
void ListMatrixWithMatrixLabels(std::span<const double> matrix, int rows, int columns,
                                std::span<const EngineName> names, std::span<const int> row_codes,
                                std::span<const int> column_codes, const EngineName& name) {
  DisplayMatrix(matrix, rows, columns, MatrixListingLabels{names, row_codes, column_codes}, name);
}

// The descriptive tables, the quantile regressions and their listing of result tables.
void InstallDescriptiveModels(CommandDispatchTableRecord& t) {
  // The descriptive tables.
  t.model[kModelDescriptiveStatistics] = &RunDescriptiveStatistics;  // DSTAT, CORR, QUAN, BOXP
  // PLOT and MPLOT; ROSTER is read by the pre-scan, which hands it over whole.
  t.model[kModelPlot] = &RunPlotCommand;
  t.model[kModelMplot] = &RunPlotCommand;
  t.model[kModelSplot] = &RunPlotCommand;
  t.model[kModelHistogram] = &RunHistogramCommand;
  DeclareClusterScoreModel(kModelDescriptiveStatistics);
  t.model[kModelMeans] = &RunMeansCommand;
  t.model[kModelIdentify] = &RunIdentifyCommand;
  t.model[kModelArmax] = &EstimateArmax;
  FamilyHandovers.regression_form.estimate_garch_model = &EstimateGarchModel;
  RegisterModelCriterion<&ComputeGarchCriterion>(kGarchCriterionCode,
                                                 CriterionCurvature::kOuterProducts);
  t.model[kModelAlpha] = &RunScaleReliability;
  t.model[kModelTables] = &RunTablesCommand;
  DeclareClusterScoreModel(kModelTables);
  t.model[kModelClassification] = &RunClassifyCommand;
  t.model[kModelSpectralAnalysis] = &RunSpectralCommand;
  t.model[kModelFrequencies] = &PrintFrequencyTable;
  t.model[kModelKernelDensity] = &RunKernelCommand;            // KERNEL
  t.model[kModelNonparametricRegression] = &RunKernelCommand;  // NPREG
  t.model[kModelLowess] = &RunLowessRegression;
  // FRONTIER;...;LOWESS hands its fit over to LOWESS; lambda is re-estimated on criterion 48.
  FamilyHandovers.lowess_frontier.run = &RunLowessFrontier;
  RegisterModelCriterion<&EvaluateResidualSkewCriterion48>(kResidualSkewCriterionCode,
                                                           CriterionCurvature::kOuterProducts);
  t.model[kModelCrosstab] = &RunCrosstabCommand;
  t.model[kModelQuantileRegression] = &EstimateQuantileRegression;       // QREG
  t.model[kModelQcre] = &EstimateQuantileRegression;                     // QCREG
  t.model[kModelPropensityScoreMatching] = &RunPropensityScoreMatching;  // MATCH, PSMATCH
  t.model[kModelMaximumScore] = &RunMscoreCommand;
  // MSCORE's prediction table is the binary choice family's.
  FamilyHandovers.binary_prediction.report_maximum_score = &ReportMaximumScorePredictions;
  // Their copies of result tables in the output file go through MATRIX's listing.
  FamilyHandovers.matrix_listing.display_matrix = &ListMatrixWithMatrixLabels;
}

// The discrete choice models: conditional logit, probit, ordered and logit.
void InstallChoiceModels(CommandDispatchTableRecord& t) {
  // The choice models on data held one row per alternative: the conditional logit fit, whose
  // criterion is model code 24.
  t.model[kModelDiscreteChoice] = &RunVoskarCommand;
  t.model[kModelVoskar] = &RunVoskarCommand;
  DeclareClusterScoreModel(kModelDiscreteChoice);
  DeclareClusterScoreModel(kModelVoskar);
  RegisterModelCriterion<&ComputeMnlCriterion>(kMnlCriterionCode, CriterionCurvature::kHessian);
  // The nested logit by full information maximum likelihood: model code 17.
  RegisterModelCriterion<&ComputeVoskarFimlCriterion>(kVoskarFimlCriterionCode,
                                                      CriterionCurvature::kHessian);
  // The multinomial probit form of the choice model.
  RegisterModelCriterion<&ComputeMultinomialProbitCriterion>(kMultinomialProbitCriterionCode,
                                                             CriterionCurvature::kOuterProducts);
  // The mixed logit (random parameters and error components) of the choice model.
  RegisterModelCriterion<&ComputeMixedLogitCriterion>(kMixedLogitCriterionCode,
                                                      CriterionCurvature::kOuterProducts);
  // The latent class logit of the choice model.
  RegisterModelCriterion<&ComputeLatentClassLogitCriterion>(kLatentClassLogitCriterionCode,
                                                            CriterionCurvature::kOuterProducts);
  LatentClassPredictionHook = MakeLatentClassPredictor;
  // The binary probit (PROBIT); its criterion is model code 1.
  t.model[kModelProbit] = &EstimateProbitOrOrderedModel;
  RegisterModelCriterion<&ComputeProbitFamilyCriterion>(kProbitFamilyCriterionCode,
                                                        CriterionCurvature::kHessian);
  DeclareClusterScoreModel(kModelProbit);
  // PROBIT with an endogenous regressor, model code 40.
  RegisterModelCriterion<&EvaluateProbitEndogenousRhsLikelihood>(
      kProbitEndogenousRhsCriterionCode, CriterionCurvature::kOuterProducts);
  // ORDERED (OLOG and OPRO are recoded onto it); its criterion is model code 4.
  t.model[kModelOrderedProbit] = &EstimateProbitOrOrderedModel;
  RegisterModelCriterion<&ComputeOrderedChoiceCriterion>(kOrderedChoiceCriterionCode,
                                                         CriterionCurvature::kHessian);
  DeclareClusterScoreModel(kModelOrderedProbit);
  // ORDERED;Inf=: the middle-inflated ordered probit, model code 58.
  RegisterModelCriterion<&MiopLogLikelihood>(kMiopCriterionCode,
                                             CriterionCurvature::kOuterProducts);
  // IVOP: the ordered probit with an endogenous regressor, model code 56.
  RegisterModelCriterion<&ComputeIvopCriterion>(kIvopCriterionCode,
                                                CriterionCurvature::kOuterProducts);
  // The binary logit (LOGIT); its criterion is model code 2.
  t.model[kModelLogit] = &EstimateLogitModel;
  RegisterModelCriterion<&ComputeLogitFamilyCriterion>(kLogitFamilyCriterionCode,
                                                       CriterionCurvature::kHessian);
  DeclareClusterScoreModel(kModelLogit);
  // BIVARIATE PROBIT, TCOR and INCIDENTAL (PROBIT hands its treatment form over); their
  // criteria are model codes 8 and 10.
  t.model[kModelBivariateProbit] = &EstimateBivariateProbit;
  t.model[kModelTetrachoricCorrelation] = &EstimateBivariateProbit;
  t.model[kModelIncidentalTruncation] = &EstimateBivariateProbit;
  DeclareClusterScoreModel(kModelBivariateProbit);
  DeclareClusterScoreModel(kModelTetrachoricCorrelation);
  DeclareClusterScoreModel(kModelIncidentalTruncation);
  RegisterModelCriterion<&ComputeBivariateProbitCriterion>(kBivariateProbitCriterionCode,
                                                           CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&ComputeBivariateProbitCriterionB>(kIncidentalTruncationCriterionCode,
                                                            CriterionCurvature::kOuterProducts);
  // PCOR (and ORDERED with two outcomes): the bivariate ordered probit, model code 38.
  t.model[kModelPolychoricCorrelation] = &EstimateProbitOrOrderedModel;
  RegisterModelCriterion<&ComputeBivariateOrderedProbitCriterion>(
      kBivariateOrderedCriterionCode, CriterionCurvature::kOuterProducts);
  // MPROBIT: the multivariate probit by simulated likelihood, model code 22.
  t.model[kModelMultivariateProbit] = &RunMultivariateProbit;
  RegisterModelCriterion<&EvaluateMultivariateProbitLikelihood>(kMultivariateProbitCriterionCode,
                                                                CriterionCurvature::kOuterProducts);
  // BINARY CHOICE: scenarios and probability plots of a given binary model.
  t.model[kModelBinaryChoiceAnalysis] = &SimulateBinaryChoiceScenarios;
  // The simulated selection criterion (LOGIT;Sel; the count and frontier forms read it too).
  RegisterModelCriterion<&ComputeProbitTypeCriterion>(kSimulatedSelectionCriterionCode,
                                                      CriterionCurvature::kOuterProducts);
}

// FEMLOGIT and the fixed-effects, semiparametric and sequential logit criteria, with the
// nested multinomial logit's tree reader that LOGIT reaches through its hook.
void InstallFixedEffectsLogitModels(CommandDispatchTableRecord& t) {
  t.model[kModelFixedEffectsMultinomialLogit] = &RunFemlogitCommand;
  // VOCONVERT: one-line choice data to one row per alternative.
  t.model[kModelVoco] = &ConvertOneLineChoiceData;
  FamilyHandovers.linear_model.check_panel_for_fixed_effects = &CheckPanelForFixedEffects;
  RegisterModelCriterion<&ComputeFixedEffectsLogitCriterion>(kFixedEffectsLogitCriterionCode,
                                                             CriterionCurvature::kHessian);
  RegisterModelCriterion<&ComputeJointFixedEffectsMlogitCriterion>(
      kJointFixedEffectsMlogitCriterionCode, CriterionCurvature::kHessian);
  RegisterModelCriterion<&ComputeLogitCriterion29>(kSemiparametricLogitCriterionCode,
                                                   CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&ComputeLogitCriterion54>(kSequentialLogitCriterionCode,
                                                   CriterionCurvature::kHessian);
  FamilyHandovers.choice_model.parse_nested_mlogit_tree = &ParseNestedMlogitTree;
}

// The censored, truncated and grouped-data regressions.
void InstallLimitedModels(CommandDispatchTableRecord& t) {
  // TOBIT, TRUNCATION and GROUPED: the censored, truncated and grouped-data regressions,
  // whose criterion is model code 5.
  t.model[kModelTobit] = &EstimateLimitedDependentFamily;
  t.model[kModelTruncation] = &EstimateLimitedDependentFamily;
  t.model[kModelGroupedDataRegression] = &EstimateLimitedDependentFamily;
  // MIMIC's set-up, which hands its estimation to the random-parameters driver (base type 34).
  t.model[kModelMimic] = &FitMimicModel;
  LimitedModelHandovers.estimate_mimic = &RunMimicRandomParameters;
  LimitedModelHandovers.estimate_frontier_by_moments = &EstimateTrueFixedEffectsFrontier;
  RegisterModelCriterion<&EvaluateCensoredRegressionCriterion>(kCensoredRegressionCriterionCode,
                                                               CriterionCurvature::kHessian);
  DeclareClusterScoreModel(kModelTobit);
  DeclareClusterScoreModel(kModelTruncation);
  DeclareClusterScoreModel(kModelGroupedDataRegression);
  // LOGNORMAL: the regression with a linear mean and lognormal disturbances, code 6.
  t.model[kModelLognormalRegression] = &EstimateLimitedDependentFamily;
  RegisterModelCriterion<&EvaluateLognormalLikelihood>(kLognormalCriterionCode,
                                                       CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelLognormalRegression);
  // TOBIT;Hurdle and ;Model=IHS: the extended tobit, code 49.
  RegisterModelCriterion<&EvaluateExtendedTobitCriterion>(kExtendedTobitCriterionCode,
                                                          CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateGroupedSelectionLikelihood>(kGroupedSelectionCode,
                                                              CriterionCurvature::kOuterProducts);
  // FRONTIER, the cross-section stochastic frontiers on criterion codes 11, 42 (Battese-Coelli
  // 1995) and 50 (normal-Rayleigh).
  t.model[kModelFrontier] = &EstimateLimitedDependentFamily;
  RegisterModelCriterion<&EvaluateStochasticFrontierCriterion>(kFrontierCriterionCode,
                                                               CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateBc95FrontierCriterion>(kBc95FrontierCriterionCode,
                                                         CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateRayleighFrontierCriterion>(kRayleighFrontierCriterionCode,
                                                             CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateFrontierPdeCriterion>(kPairwiseFrontierCriterionCode,
                                                        CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelFrontier);
  // SELECT, and the treatment form of REGRESS, by two steps.
  t.model[kModelSelection] = &RunSelectCommand;
  DeclareClusterScoreModel(kModelSelection);  // SELECT;MLE (two steps answer 890)
  RegisterModelCriterion<&EvaluateSelectionTreatmentLikelihood>(kSelectionLikelihoodCode,
                                                                CriterionCurvature::kOuterProducts);
  FamilyHandovers.selection_model.fit_treatment_effects = &FitTreatmentEffectsModel;
  // NTOBIT and BTOBIT on criterion code 19; SWITCHING on code 7.
  t.model[kModelNestedTobit] = &EstimateBivariateTobit;
  t.model[kModelBivariateTobit] = &EstimateBivariateTobit;
  RegisterModelCriterion<&EvaluateBivariateTobitLikelihood>(kBivariateTobitCode,
                                                            CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelNestedTobit);
  DeclareClusterScoreModel(kModelBivariateTobit);
  t.model[kModelSwitchingRegression] = &EstimateSwitchingRegressions;
  RegisterModelCriterion<&EvaluateSwitchingRegressionLikelihood>(
      kSwitchingRegressionCode, CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelSwitchingRegression);
}

// The count models and their criteria.
void InstallCountModels(CommandDispatchTableRecord& t) {
  // POISSON, NEGBIN and GAMMA (the pre-scan recodes the last two to POISSON); the criterion
  // of the models after the Poisson fit is model code 14.
  t.model[kModelPoisson] = &RunCountModelCommand;
  CountEffectsHandovers.report_stratified = &ReportEndogenousStratificationEffects;
  CountEffectsHandovers.report_negbin_x = &ReportHandedNegbinXEffects;
  RegisterModelCriterion<&EvaluateCountModelLikelihood>(kCountCriterionCode,
                                                        CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelPoisson);
  RegisterModelCriterion<&EvaluateCountPFormLikelihood>(kCountPFormCriterionCode,
                                                        CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluatePoissonInvGaussLikelihood>(kPoissonInvGaussCriterionCode,
                                                             CriterionCurvature::kHessian);
  // The heterogeneity, underreporting and hurdle or ZIP with heterogeneity models (code 23)
  // and NB-X (code 44).
  RegisterModelCriterion<&EvaluateCountHeterogeneityLikelihood>(kCountHeterogeneityCriterionCode,
                                                                CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&ComputeNegbinXCriterion>(kNegbinXCriterionCode,
                                                   CriterionCurvature::kOuterProducts);
  // IVPO and IVNE: an endogenous regressor, simulated on code 39.
  t.model[kModelInstrumentalPoisson] = &RunEndogenousCountModel;
  t.model[kModelInstrumentalNegbin] = &RunEndogenousCountModel;
  // Selection, treatment and incidental truncation with a held probit (code 25).
  RegisterModelCriterion<&EvaluateCountSelectionLikelihood>(kCountSelectionCriterionCode,
                                                            CriterionCurvature::kOuterProducts);
  // The panel Poisson with support points (code 21); FRAC on the fractional probit's
  // estimating equations (code 45, computed by the choice family).
  RegisterModelCriterion<&EvaluatePanelCountLikelihood>(kPanelCountCriterionCode,
                                                        CriterionCurvature::kOuterProducts);
  t.model[kModelFractionalResponse] = &EstimatePanelFractionalResponse;
  RegisterModelCriterion<&ComputeFractionalResponseCriterion>(kFractionalResponseCriterionCode,
                                                              CriterionCurvature::kOuterProducts);
}

// The duration models and their criteria.
void InstallDurationModels(CommandDispatchTableRecord& t) {
  // SURVIVAL picks one of three duration estimators; the Cox partial likelihood is model
  // code 12.
  t.model[kModelSurvival] = &DispatchSurvivalCommand;
  RegisterModelCriterion<&ComputeCoxCriterion>(kCoxCriterionCode, CriterionCurvature::kHessian);
  RegisterModelCriterion<&EvaluateGompertzFitCriterion>(kGompertzFitCriterionCode,
                                                        CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateSurvivalSelectionCriterion>(kSurvivalSelectionCriterionCode,
                                                              CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateParametricSurvivalCriterion>(
      kParametricSurvivalCriterionCode, CriterionCurvature::kHessianAtEstimates);
  // The parametric models feed the cluster sums; the other two refuse a sample design.
  DeclareClusterScoreModel(kModelSurvival);
  // LOGLINEAR (and GLIM's distributions of it, which the pre-scan recodes), model code 31.
  t.model[kModelLogLinear] = &EstimateLoglinearModel;
  RegisterModelCriterion<&EvaluateLoglinearCriterion>(kLoglinearCriterionCode,
                                                      CriterionCurvature::kOuterProducts);
  DeclareClusterScoreModel(kModelLogLinear);
  // The panel exponential-mean criteria: code 18 (exact Hessian only in its fixed-effects
  // Poisson mode) and the random-effects refit's code 41.
  RegisterModelCriterion<&EvaluatePanelExpMeanCriterion>(kPanelExpMeanCriterionCode,
                                                         CriterionCurvature::kOuterProducts);
  RegisterModelCriterion<&EvaluateRandomEffectsLoglinearCriterion>(
      kRandomEffectsLoglinearCode, CriterionCurvature::kOuterProducts);
}

// The hooks of the command loop: the loop head, the pre-scan, FOR[...], replications,
// procedures and EXPAND.
void InstallLoopHooks(CommandDispatchTableRecord& t) {
  // Hooks of the loop head: the group columns of the FOR[...] prefix are located before
  // every command.
  t.locate_group_variables = &LocateGroupVariables;
  // Every model command passes through the pre-scan; the model sample of ;IF[...] is given
  // back after the model routine. A model command with FOR[...] runs once per value.
  t.prescan_model = &PrescanModelCommand;
  PrescanHooks.parse_roster = &ParseRosterCommand;
  PrescanHooks.reset_user_function_errors = &ResetUserFunctionErrorCounts;
  t.after_model = &AfterModelCommand;
  t.for_iteration_setup = &SetUpForIteration;
  t.for_iteration_pass_end = &EndForIterationPass;
  t.for_iteration_finish = &FinishForIteration;
  // A command ending in a bootstrap block becomes its procedure and EXECUTE command; a running
  // procedure's closing STOP goes to the procedure-run control, and the end of a command file
  // closes any procedure left open; after every run the estimation framework collects a
  // bootstrap or jackknife replication.
  t.set_up_replications = &SetUpReplications;
  t.run_bootstrap_or_jackknife = &RunBootstrapOrJackknife;
  // EXECUTE;Impute: the missing cells recorded, drawn before each pass and given back.
  t.imputation_step = &RunImputationStep;
  t.procedure_end = &EndProcedureRun;
  t.close_procedure_scope = &CloseProcedureScope;
  // The EXPAND dummies of the last model command go before the next one's pre-scan; the list
  // parser finds the dummies an EXPAND(name) or #name item stands for.
  t.write_names_into_command = &WriteNamesIntoCommand;
  VariableListSwitches.expand_item = &ExpandedItemEntries;
}

// The hooks of SAVE and LOAD and of the predictions.
void InstallFileAndPredictionHooks() {
  // SAVE and LOAD carry the estimation defaults as the hidden matrix "defaults" and the
  // nonlinear model type word.
  ProjectFileHooks = ProjectFileHooksRecord{};
  ProjectFileHooks.store_defaults = &StoreDefaultsMatrix;
  ProjectFileHooks.restore_defaults = &RestoreDefaultsMatrix;
  ProjectFileHooks.product_table = &StoreProductTable;
  ProjectFileHooks.imputation_table = &SaveOrRestoreImputationTable;
  ProjectFileHooks.stored_model_setup = &TransferStoredModelSetup;
  ProjectFileHooks.nonlinear_model_type = &NonlinearModelType;
  // The predictions of a user-function model evaluate the function at each observation.
  PredictionHooks.evaluate_user_function = &EvaluateUserFunction;
  // The nonlinear-utility choice model's utilities are user functions.
  FamilyHandovers.utility_functions.compile = &CompileChoiceUtilityFunctions;
  FamilyHandovers.utility_functions.new_rows = &NewChoiceUtilityRows;
  FamilyHandovers.utility_functions.uses_function = &ChoiceUtilityFunctionUses;
  // PARTIALS;List / ;Crosstab after ORDERED: the ordered family's listing of predictions.
  PredictionHooks.list_ordered_predictions = &ListStoredOrderedPredictions;
}

// The subsystems' start-up and reset routines.
void InstallSubsystemResets() {
  // The subsystems' start-up and reset routines, in floor order. The simulation commands'
  // shared normals are the first draws after the generators' warm-up.
  SubsystemResetRoutines = SubsystemResetRoutinesRecord{};
  SubsystemResetRoutines.at_reset = {
      &ResetEstimationRecords,       // estimation
      &ResetPlotWindowRecords,       // estimation: the plot settings and the plot lists
      &ResetLeastSquaresWork,        // linear
      &ResetMisreportingEstimates,   // choice
      &ResetTimeVaryingFrontierFit,  // limited
      &ResetPanelGroupRecords,       // linear
      &ResetStandardNormalDraws,     // userfunc
      &ResetUserFunctionRecords,     // userfunc
      &ResetSimulationReplications,  // mixed
      &ResetMatrixCommandRecords,    // matrixcalc
      &ResetCalcRecords,             // matrixcalc
  };
  SubsystemResetRoutines.at_startup = {
      &StartEstimationDefaults,       // estimation
      &SetPanelRegressionCapacities,  // linear
  };
}

}  // namespace

void InstallCommandRoutines() {
  CommandDispatchTableRecord& t = CommandDispatchTable;
  t = CommandDispatchTableRecord{};
  t.not_available = &ReportCommandNotAvailable;
  InstallGeneralVerbs(t);
  InstallLinearModels(t);
  InstallDescriptiveModels(t);
  InstallChoiceModels(t);
  InstallFixedEffectsLogitModels(t);
  InstallLimitedModels(t);
  InstallCountModels(t);
  InstallDurationModels(t);
  // The families' own model keys, which the pre-scan reads through their option tables.
  InstallModelOptionTables();
  InstallLoopHooks(t);
  InstallFileAndPredictionHooks();
  InstallSubsystemResets();
}

}  // namespace tbk
