// The pre-scan's rules of SEMIPARAMETRIC, MVPROBIT and BINARY CHOICE (see
// choice_prescan_rules.h).
#include "fsrc/choice/choice_prescan_rules.h"

#include "fsrc/core/command_reader.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/records/model_variable_list.h"

namespace tbk {
namespace {

// SEMIPARAMETRIC runs as LOGIT, with no periods.
void RunSemiparametricAsLogit(int model, ModelCommandRecord&) {
  if (model != kModelSemiparametric) return;
  CurrentModelCode = kModelLogit;
  ModelVariableList.periods_word = 0;
}

}  // namespace

const ModelOptionTable& ChoicePrescanRules() {
  static const ModelOptionTable rules = [] {
    ModelOptionTable t;
    t.fresh_type_models = {kModelSemiparametric};
    t.close = &RunSemiparametricAsLogit;
    t.no_rhs_models = {kModelMultivariateProbit};
    t.keeps_product_terms_models = {kModelBinaryChoiceAnalysis};
    return t;
  }();
  return rules;
}

}  // namespace tbk
