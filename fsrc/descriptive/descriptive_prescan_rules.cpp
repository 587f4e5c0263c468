// The pre-scan's rules of the descriptive models without an option table (see
// descriptive_prescan_rules.h).
#include "fsrc/descriptive/descriptive_prescan_rules.h"

#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/verb_tables.h"

namespace tbk {
namespace {

// LOWESS's iterations start with method 1.
void StartLowess(int model) {
  if (model == kModelLowess) OptimizerSettings.method = 1;
}

}  // namespace

const ModelOptionTable& DescriptivePrescanRules() {
  static const ModelOptionTable rules = [] {
    ModelOptionTable t;
    t.start = &StartLowess;
    t.no_replication_models = {kModelPropensityScoreMatching};
    t.no_rhs_models = {kModelArmax, kModelPropensityScoreMatching};
    t.no_lhs_models = {kModelIdentify, kModelSpectralAnalysis, kModelTables,
                       kModelPropensityScoreMatching, kModelAlpha};
    // ALPHA deletes incomplete rows itself; TABLES and CLASSIFY count them apart; IDENTIFY and
    // SPECTRAL refuse a series with a missing value.
    t.missing_values_models = {kModelAlpha, kModelTables, kModelClassification, kModelIdentify,
                               kModelSpectralAnalysis};
    // TABLES checks its groups of ;Pds= itself (error 816 with its own texts).
    t.own_group_check_models = {kModelTables};
    t.panel_cluster_models = {kModelTables};
    // The review of tables takes the controls and nothing else of the closing sequence.
    t.controls_only_models = {kModelReviewTables};
    // The commands that describe or fit the last model's data keep its product terms.
    t.keeps_product_terms_models = {
        kModelIdentify, kModelNonparametricRegression, kModelSpectralAnalysis, kModelClassification,
        kModelTables,   kModelPropensityScoreMatching, kModelReviewTables};
    return t;
  }();
  return rules;
}

}  // namespace tbk
