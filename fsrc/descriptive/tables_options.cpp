// The option table of TABLES, ALPHA, CLASSIFY, the review tables and GRPS (see
// tables_options.h).
#include "fsrc/descriptive/tables_options.h"

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

TablesOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<TablesOptionsRecord>();
}

// ALPHA;Standardize: the standardized form (the HEV word).
OptionOutcome AlphaStandardize(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().hev = 1;
  return OptionOutcome::kDone;
}

// ALPHA;List: the record's switch; the shared ;List goes on.
OptionOutcome AlphaList(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).list = 1;
  return OptionOutcome::kShared;
}

// ALPHA;Means: the record's switch; the shared ;Means goes on.
OptionOutcome AlphaMeans(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).means = 1;
  return OptionOutcome::kShared;
}

// CLASSIFY;Prices[=...]: where the prices start (1 without "=").
OptionOutcome ClassifyPrices(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).prices_position = x.AfterEquals() != 0 ? x.Pos(6) : 1;
  return OptionOutcome::kDone;
}

// ;Print... and ;PriNt are not CLASSIFY's prices: an "N" fourth, or the key alone.
bool PricesGiven(const ModelOptionContext& x) {
  const char c = x.At(3);
  return c != 'N' && c != ';' && c != '$';
}

// CLASSIFY;Variance[=I...]: form word 5, 2 for the individual variances, else 1 (the word is
// the panel switch the pre-scan reads too).
OptionOutcome ClassifyVariance(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.AfterEquals();
  ModelCommandSwitches.form(5) = pos != 0 && CommandBuffer[pos] == 'I' ? 2 : 1;
  return OptionOutcome::kDone;
}

// CLASSIFY;Sigma=...: where the matrix's name starts, kept in the periods word.
OptionOutcome ClassifySigma(ModelOptionContext& x, const ModelOptionRow&) {
  ModelVariableList.periods_word = x.Pos(6);
  return OptionOutcome::kDone;
}

// The review tables' ;Model=...: where the model's text starts.
OptionOutcome ReviewModel(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).model_position = x.Pos(6);
  return OptionOutcome::kDone;
}

// GRPS;Fit[=name]: the name kept as ;Keep= is (1 without "="), with the keep switch.
OptionOutcome GroupsFit(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.keep() = x.At(3) == '=' ? x.Pos(4) : 1;
  ModelCommandSwitches.Word(kRosSwitch) = 1;
  return OptionOutcome::kDone;
}

}  // namespace

const ModelOptionTable& TablesOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    const std::vector<int> tables = {kModelTables};
    const std::vector<int> alpha = {kModelAlpha};
    const std::vector<int> classify = {kModelClassification};
    const std::vector<int> review = {kModelReviewTables};
    const std::vector<int> groups = {kModelGrps};
    ModelOptionTable t;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "CAT",
         .stage = kLiteral,
         .models = tables,
         .read = &SetRecordField<&TablesOptionsRecord::categories>},
        {.key = "STA", .stage = kLiteral, .models = alpha, .read = &AlphaStandardize},
        {.key = "PRI",
         .stage = kLiteral,
         .models = classify,
         .read = &ClassifyPrices,
         .applies = &PricesGiven},
        {.key = "POO",
         .stage = kLiteral,
         .models = classify,
         .read = &SetRecordField<&TablesOptionsRecord::pooled>},
        {.key = "VAR", .stage = kLiteral, .models = classify, .read = &ClassifyVariance},
        {.key = "COV",
         .stage = kLiteral,
         .models = review,
         .read = &SetRecordField<&TablesOptionsRecord::covariances>},
        {.key = "FIT", .stage = kLiteral, .models = groups, .read = &GroupsFit},
        // Table keys.
        {.key = "PDS", .models = tables, .read = &ReadPanelPeriodsOption},
        {.key = "LIS", .models = alpha, .read = &AlphaList},
        {.key = "KEE", .models = alpha, .read = &ReadProbabilityNameOption},
        {.key = "PRO", .models = alpha, .read = &ReadProbabilityNameOption},
        {.key = "MEA", .models = alpha, .read = &AlphaMeans},
        {.key = "FIX", .models = classify, .read = &ReadFormSpanOption},
        {.key = "LAB", .models = classify, .read = &ReadFormSpanOption},
        {.key = "SIG", .models = classify, .read = &ClassifySigma},
        {.key = "MOD", .models = review, .read = &ReviewModel},
    };
    return t;
  }();
  return table;
}

}  // namespace tbk
