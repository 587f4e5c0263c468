// The linear family's option table (see linear_options.h).
#include "fsrc/linear/linear_options.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

LinearOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<LinearOptionsRecord>();
}

// ;Het: the White covariance; ;Het=G its grouped form.
OptionOutcome Heteroscedasticity(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).heteroscedasticity = (x.At(3) == '=' && x.At(4) == 'G') ? -2 : -1;
  return OptionOutcome::kDone;
}

// ;HC1 to ;HC3.
OptionOutcome HcForm(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).hc_form = x.At(2) - '0';
  return OptionOutcome::kDone;
}
bool HcDigit(const ModelOptionContext& x) {
  return x.At(2) >= '1' && x.At(2) <= '3';
}

// ;RESET (and not ;Res=name, the residuals' name).
bool StartsReset(const ModelOptionContext& x) {
  return CommandBuffer.View(x.seg.start, x.seg.start + 4) == "RESET";
}

// ;Rho=value: the AR(1) coefficient the model is fitted with (error 99 when unreadable, 646
// outside (-1,+1)).
OptionOutcome Rho(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(4), value, n)) return x.Fail(99);
  if (!(value > -1.0 && value < 1.0))
    return x.Fail(646, "Starting value for RHO must be in (-1,+1).");
  NonlinearModelType = 1;
  ModelCommandSwitches.form(3) = 1;
  Fill(x).rho_start = value;
  return OptionOutcome::kDone;
}

// ;Start=: the dynamic panel's start values are given; the shared reading keeps where.
OptionOutcome StartGiven(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).start_given = 1;
  return OptionOutcome::kShared;
}

// ;H&T=...: the Hausman-Taylor start values, read as ;Start= is.
OptionOutcome HausmanTaylorStart(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).start_given = 1;
  ModelCommandSwitches.start_position() = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;Pattern=...: where the text of the pattern starts (error 212 without its "=").
OptionOutcome Pattern(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.At(7) != '=') return x.Fail(212);
  Fill(x).pattern_position = x.Pos(8);
  return OptionOutcome::kDone;
}

// ;Means on REGRESS;Panel: the group means regression, with its extra list entry; on 2SLS the
// first-difference 2SLS on a panel (the pre-scan reads the switch). The shared ;Means goes on.
OptionOutcome GroupMeans(ModelOptionContext& x, const ModelOptionRow&) {
  if (x.model == kModelTwoStageLeastSquares) {
    Fill(x).panel_first_difference = 1;
    return OptionOutcome::kShared;
  }
  ModelVariableList.extra_count = 1;
  Fill(x).group_means = 1;
  return OptionOutcome::kShared;
}

// ;Nonlinear: the nonlinear form of the model form word 4.
OptionOutcome NonlinearForm(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(4) += 100;
  return OptionOutcome::kDone;
}

// ;Date=variable,first date - last date (the dynamic panel regression; error 634).
OptionOutcome Date(ModelOptionContext& x, const ModelOptionRow&) {
  constexpr std::string_view kForm = "DPD: Looking for DATE=Variable,first date - last date.";
  const int pos = x.AfterEquals();
  if (pos == 0) return x.Fail(634, kForm);
  int comma = pos;
  while (comma < x.seg.end && CommandBuffer[comma] != ',') ++comma;
  const std::string_view name = CommandBuffer.View(pos, comma - 1);
  const int v = name.empty() || name.size() > 8 ? 0 : FindVariable(EngineName(name));
  if (v == 0) return x.Fail(634, "DATE variable given for DPD/Panel is not in names table.");
  const std::string rest(CommandBuffer.View(comma + 1, x.seg.end - 1));
  const std::size_t dash = rest.find('-', 1);
  if (comma >= x.seg.end || dash == std::string::npos) return x.Fail(634, kForm);
  char* end1 = nullptr;
  char* end2 = nullptr;
  const std::string a = rest.substr(0, dash);
  const std::string b = rest.substr(dash + 1);
  const double first = std::strtod(a.c_str(), &end1);
  const double last = std::strtod(b.c_str(), &end2);
  if (a.empty() || b.empty() || *end1 != '\0' || *end2 != '\0') return x.Fail(634, kForm);
  LinearOptionsRecord& o = Fill(x);
  o.date_variable = v;
  o.first_date = static_cast<int>(first);
  o.last_date = static_cast<int>(last);
  return OptionOutcome::kDone;
}

// ;EFF=name: where the name starts; the list goes on to the IVL key.
OptionOutcome Efficiency(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).efficiency_position = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;TECHEFF=name.
bool TechEfficiency(const ModelOptionContext& x) {
  return x.At(3) == 'H' && x.At(4) == 'E' && x.At(5) == 'F';
}
OptionOutcome TechEfficiencyName(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).tech_efficiency_position = x.Pos(8);
  return OptionOutcome::kDone;
}

// ;Category on REGRESS after DSTAT;Panel: the descriptive switch's second form.
bool DescriptivePanel(const ModelOptionContext&) {
  return ModelCommandSwitches.Word(kDstatSwitch) == 1;
}

OptionOutcome DescriptiveCategories(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kDstatSwitch) = 2;
  return OptionOutcome::kDone;
}

// ;PPT on REGRESS: the second HC word, which the pre-scan's lag-count rule reads.
OptionOutcome SecondHcWord(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kSecondHcWord) = 1;
  return OptionOutcome::kDone;
}

// ;BPTest on REGRESS and 2SLS: the Breusch-Pagan test, read as the HF1 list.
OptionOutcome BreuschPagan(ModelOptionContext& x, const ModelOptionRow&) {
  x.ChoiceSwitches().covariance_heterogeneity = 1;
  return OptionOutcome::kDone;
}

// ;MNL on REGRESS: the group word.
OptionOutcome GroupWord(ModelOptionContext&, const ModelOptionRow&) {
  ModelVariableList.group_word = 1;
  return OptionOutcome::kDone;
}

// ;Prices[=...] on REGRESS and SURE (not ;PriceN...): where the text starts, or 1.
bool PrintsPrices(const ModelOptionContext& x) {
  const char c = x.At(3);
  return c != 'N' && c != ';' && c != '$';
}
OptionOutcome Prices(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(3) = x.AfterEquals() != 0 ? x.Pos(6) : 1;
  return OptionOutcome::kDone;
}

// ;Pooled on SURE.
OptionOutcome PooledSystem(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).pooled_system = 1;
  return OptionOutcome::kDone;
}

// ;AR1 on REGRESS and 2SLS: the shared switch and form word 3.
OptionOutcome Ar1Form(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kAr1Switch) = 1;
  ModelCommandSwitches.form(3) = 1;
  return OptionOutcome::kDone;
}

// ;Robust on SURE: form word 1 and the robust switch, in place of the shared ;Robust (the
// extra count word).
OptionOutcome RobustSystem(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.form(1) = 1;
  ModelCommandSwitches.Word(kRobustSwitch) = 1;
  return OptionOutcome::kDone;
}

// ;Theta=value on BOXCOX: the value of theta given (form word 5, the switch the model and the
// pre-scan read); error 99 when unreadable.
OptionOutcome BoxCoxTheta(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(x.Pos(6), value, n)) return x.Fail(99);
  ModelCommandSwitches.form(5) = 1;
  Fill(x).box_cox_theta = value;
  return OptionOutcome::kDone;
}

// ;Output=n on REGRESS: the output level as given (the other models take 3 for a value outside 0
// to 5); ;Output=IC and ;Output=NO (the information criteria) are the shared reading's.
OptionOutcome OutputLevel(ModelOptionContext& x, const ModelOptionRow&) {
  const char v = x.At(7);
  if ((v == 'I' && x.At(8) == 'C') || (v == 'N' && x.At(8) == 'O')) return OptionOutcome::kShared;
  double value = 0.0;
  int n = 0;
  if (!x.ReadNumber(x.Pos(7), value, n, true)) return x.Fail(91);
  ModelCommandSwitchesRecord::output_level() = n;
  return OptionOutcome::kDone;
}

// TSCS: ;Labels=... (where the names start), ;AR1, ;Fixed and the form word of ;Noconstant
// (;Choices and ;Load are taken with nothing kept).
OptionOutcome TscsFormWords(ModelOptionContext& x, const ModelOptionRow&);

// TSCS;Model=Sn,Rm: the model's code 10n + m + 11 (S0 to S2, R0 to R2); other letters leave
// it.
OptionOutcome TscsModel(ModelOptionContext& x, const ModelOptionRow&) {
  const int v = x.Pos(6);  // the first character after "MODEL="
  auto letter = [&](int i) { return v + i - 1 < x.seg.end ? x.At(6 + i - 1) : ' '; };
  if (letter(1) == 'S' && letter(4) == 'R') {
    const char l2 = letter(2);
    const char l5 = letter(5);
    const int tens = l2 == '0' ? 10 : l2 == '1' ? 20 : l2 == '2' ? 30 : 0;
    const int ones = l5 == '0' ? 1 : l5 == '1' ? 2 : l5 == '2' ? 3 : 0;
    if (tens != 0) Fill(x).tscs_model = tens + ones;
  }
  return OptionOutcome::kDone;
}

// ;Var=values on REGRESS: up to three values, kept as the variance list and as values.
OptionOutcome Variance(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  DynamicTable<double> values(kValueListSize, 0.0);
  int count = 0;
  int status = -7;
  ParseValueSpec(x.Pos(4), values, count, status);
  if (status != 0 || count < 1 || count > kValueListSize) return OptionOutcome::kDone;
  count = std::min(count, 3);
  for (int i = 1; i <= count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    s.variance_list[k] = static_cast<int>(values[k]);
    s.variance_values[k] = values[k];
  }
  s.Word(kVarianceCount) = count;
  return OptionOutcome::kDone;
}

constexpr int kMleSlot = 11;
constexpr int kAr1Slot = 24;
constexpr int kChoicesSlot = 31;
constexpr int kLoadSlot = 32;
constexpr int kFixedSlot = 34;
constexpr int kLabelsSlot = 52;
constexpr int kNoConstantSlot = 119;
constexpr int kHoldSlot = 19;
constexpr int kCorrelationSlot = 33;
constexpr int kRandomSlot = 58;
constexpr int kPeriodsSlot = 18;
constexpr int kDrawsSlot = 133;
constexpr int kRandomCoefficientsSlot = 102;

// MLE, UPP, HOL, COR, MSE on REGRESS: the quadrature code; ;MLE asks for the maximum
// likelihood fit (by Newton's method), ;Cor for the correlation form (the shared reading of the
// correlation request goes on), ;Hold for the held equation with its ;Hold(IMR=name). On
// BOXCOX: form word 4, and the shared reading goes on.
OptionOutcome LikelihoodForm(ModelOptionContext& x, const ModelOptionRow& row) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (x.model == kModelBoxCoxRegression) {
    s.form(4) = 1;
    return OptionOutcome::kShared;
  }
  s.Word(kQuadratureCode) = 1;
  if (x.slot == kMleSlot) {
    s.Word(kMlSwitch) = 1;
    OptimizerSettings.method = 1;
  }
  if (x.slot == kCorrelationSlot) {
    s.form(2) = 1;
    return OptionOutcome::kShared;
  }
  if (x.slot != kHoldSlot) return OptionOutcome::kDone;
  s.Word(kHeldEquationCode) = 99;
  return ReadHeldImrNameOption(x, row);
}

// RAN, ZAP, RCM on REGRESS: the random effects (form word 5 with ;Random), and the random
// coefficients form (form word 1 := 2) beside the plain one (1). On 2SLS ;Random is the
// random-effects 2SLS on a panel (the pre-scan's panel recode reads the switch).
OptionOutcome RandomForms(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (x.model == kModelTwoStageLeastSquares) {
    if (x.slot == kRandomSlot) Fill(x).panel_random = 1;
    return OptionOutcome::kDone;
  }
  s.form(1) = x.slot == kRandomCoefficientsSlot ? 2 : 1;
  if (x.slot == kRandomSlot) s.form(5) = 1;
  return OptionOutcome::kDone;
}

// AR1, CHO, LOA, FIX, LAB, NOC on REGRESS and 2SLS (and FIX on BOXCOX): the form words. ;Fix on
// 2SLS is the fixed-effects 2SLS on a panel (the pre-scan's panel recode reads the switch);
// ;Choices and ;Load are taken with nothing kept.
OptionOutcome FormWords(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (x.model == kModelBoxCoxRegression) {
    s.form(2) = x.Pos(5);
    return OptionOutcome::kDone;
  }
  switch (x.slot) {
    case kAr1Slot:
      s.form(3) = 1;
      break;
    case kFixedSlot:
      if (x.model == kModelTwoStageLeastSquares) {
        Fill(x).panel_fixed = 1;
      } else {
        s.form(2) = 1;
        s.form(5) = 1;
      }
      break;
    case kNoConstantSlot:
      s.form(4) = 1;
      break;
    case kLabelsSlot:
      s.form(3) = x.Pos(8);
      s.form(2) = x.seg.end;
      break;
    case kChoicesSlot:
    case kLoadSlot:
    default:
      break;
  }
  return OptionOutcome::kDone;
}

OptionOutcome TscsFormWords(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  switch (x.slot) {
    case kLabelsSlot:
      s.form(5) = x.Pos(7);
      break;
    case kAr1Slot:
      Fill(x).tscs_ar1 = 1;
      break;
    case kFixedSlot:
      Fill(x).tscs_fixed = 1;
      break;
    case kNoConstantSlot:
      s.form(4) = 1;
      break;
    default:
      break;
  }
  return OptionOutcome::kDone;
}

// ;Seq on REGRESS: the latent class regression (the pre-scan reads the switch for its missing
// values); the shared reading of the form goes on.
OptionOutcome Sequential(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).sequential = 1;
  return OptionOutcome::kShared;
}

// ;Plot[=...]: where the text after the key starts and where the segment ends.
OptionOutcome PlotSpan(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitches.form(1) = x.Pos(4);
  ModelCommandSwitches.form(4) = x.seg.end - 1;
  return OptionOutcome::kDone;
}

// ;Dfrncs=values: the values list, its count kept negative (error 253 when unreadable).
OptionOutcome Differences(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  int count = 0;
  int status = 0;
  ParseValueSpec(x.Pos(4), s.values, count, status);
  if (status != 0) return x.Fail(253);
  s.value_list_count() = -count;
  return OptionOutcome::kDone;
}

// ;Model=...: on REGRESS L (23) and S (24); a G form takes the shared letters, and on REGRESS
// ;Model=G....(...) keeps minus the position of its list.
OptionOutcome ModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const int v = x.Pos(6);  // the first character after "MODEL="
  auto letter = [&](int i) { return v + i - 1 < x.seg.end ? CommandBuffer[v + i - 1] : ' '; };
  const char l1 = letter(1);
  int& f3 = ModelCommandSwitches.form(3);
  if (x.model == kModelLinearRegression) {
    if (l1 == 'L') f3 = 23;
    if (l1 == 'S') f3 = 24;
  }
  if (l1 != 'G') return OptionOutcome::kDone;
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  if (x.model == kModelLinearRegression && letter(6) == '(') f3 = -(v + 6);
  return OptionOutcome::kDone;
}

// SURE;Wts=matrix: the disturbance covariance for the first GLS step (its name); a variable is
// the shared weights.
OptionOutcome SystemWeights(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.Pos(4);
  if (VariableNamedAt(pos) != 0) return OptionOutcome::kShared;
  EngineName name;
  int end = 0;
  int status = 0;
  ReadNameFromCommand(pos, name, end, status);
  if (FindMatrix(name.upper()) == 0) return OptionOutcome::kShared;
  const std::string text(name.upper().padded());
  std::copy_n(text.begin(), std::min<std::size_t>(text.size(), 8),
              std::begin(ModelCommandSwitches.matrix_label));
  return OptionOutcome::kDone;
}

// SURE;Pds=, ;Pts=, ;Draws=: the points of the user model (error 99 unless a number from 0);
// ;Pds= the panel's group size too.
OptionOutcome SystemPoints(ModelOptionContext& x, const ModelOptionRow&) {
  const int pos = x.Pos(x.slot == kDrawsSlot ? 6 : 4);
  double value = 0.0;
  int n = 0;
  if (!ReadNumericKeyValue(pos, value, n) || n < 0) return x.Fail(99);
  Fill(x).system_points = n;
  if (x.slot == kPeriodsSlot) PanelSetup.period_word = n;
  return OptionOutcome::kDone;
}

// SURE;Group...: the saved group position keeps the group word as it is.
OptionOutcome SystemGroup(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitches.Word(kSavedGroupPosition) = ModelCommandSwitches.group();
  return OptionOutcome::kDone;
}

// TSCS;Mle, ;Upper, ;Hold, ;Cor, ;Mse: noted, then the shared reading.
OptionOutcome TscsLikelihood(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).tscs_likelihood = 1;
  return OptionOutcome::kShared;
}

// REGRESS in a frontier's form (;Model=L or S on FRONTIER runs as REGRESS with form 13 or 14):
// the ;Group= request or name becomes ;Keep=, the ;Prob= name ;Res=.
void Close(int model, ModelCommandRecord&) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  if (model != kModelLinearRegression || (s.form(3) != 13 && s.form(3) != 14)) return;
  if (s.group() != 0 || s.keep_name_position(4) != 0) {
    s.keep() = std::max(s.group(), s.keep_name_position(4));
    s.group() = 0;
    s.keep_name_position(4) = 0;
  }
  if (s.keep_name_position(3) != 0 || s.prob() != 0) {
    s.res() = s.keep_name_position(3);
    s.keep_name_position(3) = 0;
    s.prob() = 0;
  }
}

// The models the rows serve.
struct LinearModels {
  std::vector<int> regress = {kModelLinearRegression};
  std::vector<int> two_stage = {kModelTwoStageLeastSquares};
  std::vector<int> single = {kModelLinearRegression, kModelTwoStageLeastSquares};
  std::vector<int> likelihood = {kModelLinearRegression, kModelBoxCoxRegression};
  std::vector<int> tscs = {kModelTimeSeriesCrossSection};
  std::vector<int> sure = {kModelSure};
};

// The literal keys, before the shared ones, and the keys read before the result names.
std::vector<ModelOptionRow> LiteralRows() {
  using enum OptionStage;
  const LinearModels models;
  const auto& [regress, two_stage, single, likelihood, tscs, sure] = models;
  return {
      // Literal keys, before the shared ones.
      {.key = "WUT",
       .stage = kLiteral,
       .models = regress,
       .read = &SetRecordField<&LinearOptionsRecord::wu_hausman_test>},
      {.key = "JIV",
       .stage = kLiteral,
       .models = two_stage,
       .read = &SetRecordField<&LinearOptionsRecord::jackknife_iv>},
      {.key = "IJI",
       .stage = kLiteral,
       .models = two_stage,
       .read = &SetRecordField<&LinearOptionsRecord::jackknife_iv>,
       .value = 2},
      {.key = "RES",
       .stage = kLiteral,
       .models = single,
       .read = &SetRecordField<&LinearOptionsRecord::reset_test>,
       .applies = &StartsReset},
      {.key = "DPD",
       .stage = kLiteral,
       .models = regress,
       .read = &SetRecordField<&LinearOptionsRecord::dynamic_panel>},
      {.key = "HC", .stage = kLiteral, .models = single, .read = &HcForm, .applies = &HcDigit},
      {.key = "DAT", .stage = kLiteral, .models = regress, .read = &Date},
      {.key = "H&T", .stage = kLiteral, .models = regress, .read = &HausmanTaylorStart},
      {.key = "NON", .stage = kLiteral, .models = regress, .read = &NonlinearForm},
      {.key = "REO",
       .stage = kLiteral,
       .models = regress,
       .read = &SetRecordField<&LinearOptionsRecord::reorder>},
      {.key = "EFF",
       .stage = kLiteral,
       .models = regress,
       .read = &Efficiency,
       .slot = FindSubcommandKey("IVL")},
      {.key = "TEC",
       .stage = kLiteral,
       .models = regress,
       .read = &TechEfficiencyName,
       .applies = &TechEfficiency},
      {.key = "CAT",
       .stage = kLiteral,
       .models = regress,
       .read = &DescriptiveCategories,
       .applies = &DescriptivePanel},
      {.key = "HFE", .stage = kLiteral, .models = regress, .slot = FindSubcommandKey("HF1")},
      {.key = "HFU", .stage = kLiteral, .models = regress, .slot = FindSubcommandKey("HF2")},
      {.key = "HFH", .stage = kLiteral, .models = regress, .slot = FindSubcommandKey("HF2")},
      {.key = "LCO", .stage = kLiteral, .models = regress, .slot = FindSubcommandKey("SEQ")},
      {.key = "CVA", .stage = kLiteral, .models = regress, .slot = FindSubcommandKey("PRO")},
      {.key = "BPT",
       .stage = kLiteral,
       .models = single,
       .read = &BreuschPagan,
       .slot = FindSubcommandKey("HF1")},
      {.key = "PPT", .stage = kLiteral, .models = regress, .read = &SecondHcWord},
      {.key = "MNL", .stage = kLiteral, .models = regress, .read = &GroupWord},
      {.key = "PRI",
       .stage = kLiteral,
       .models = {kModelLinearRegression, kModelSure},
       .read = &Prices,
       .applies = &PrintsPrices},
      {.key = "POO",
       .stage = kLiteral,
       .models = regress,
       .read = &SetRecordField<&LinearOptionsRecord::pooled>},
      {.key = "POO", .stage = kLiteral, .models = {kModelSure}, .read = &PooledSystem},
      {.key = "PCS", .stage = kLiteral, .models = tscs, .slot = FindSubcommandKey("PAR")},
      {.key = "ROB", .stage = kLiteral, .models = tscs, .shares_key = true, .becomes = "PAR"},
      // REGRESS;AR1 and 2SLS;AR1: the shared switch and form word 3.
      {.key = "AR1", .stage = kLiteral, .models = single, .read = &Ar1Form, .shares_key = true},
      // TSCS;AR1 is its form word (the table row below), not the shared switch.
      {.key = "AR1",
       .stage = kLiteral,
       .models = tscs,
       .slot = FindSubcommandKey("AR1"),
       .shares_key = true},
      {.key = "ROB",
       .stage = kLiteral,
       .models = {kModelSure},
       .read = &RobustSystem,
       .shares_key = true},
      // Read by the panel drivers from the command text.
      {.key = "TSC", .stage = kLiteral, .models = regress, .read = &AcceptOption},
      {.key = "ZTY", .stage = kLiteral, .models = regress, .read = &AcceptOption},
      // Keys read as another slot's, before the result names.
      // TSCS reads ;Groups= as the utility key; 2SLS reads ;Eff= as ;Periods= (REGRESS reads
      // ;Eff by its literal row).
      {.key = "GRO", .stage = kKey, .models = tscs, .slot = FindSubcommandKey("UTI")},
      {.key = "EFF", .stage = kKey, .models = two_stage, .slot = FindSubcommandKey("PER")},
      // The result names: REGRESS and 2SLS also take the key alone (the default names); SURE
      // keeps none of them, and ;Group= keeps the saved group position as it is.
      {.key = "KEE",
       .stage = kKey,
       .models = single,
       .read = &ReadKeepNameOption,
       .slot = FindSubcommandKey("KEE")},
      {.key = "RES",
       .stage = kKey,
       .models = single,
       .read = &ReadKeepNameOption,
       .slot = FindSubcommandKey("RES")},
      {.key = "PRO",
       .stage = kKey,
       .models = single,
       .read = &ReadKeepNameOption,
       .slot = FindSubcommandKey("PRO")},
      {.key = "GRO",
       .stage = kKey,
       .models = single,
       .read = &ReadKeepNameOption,
       .slot = FindSubcommandKey("GRO")},
      {.key = "CPR",
       .stage = kKey,
       .models = single,
       .read = &ReadKeepNameOption,
       .slot = FindSubcommandKey("CPR")},
      {.key = "KEE", .stage = kKey, .models = sure, .slot = FindSubcommandKey("KEE")},
      {.key = "RES", .stage = kKey, .models = sure, .slot = FindSubcommandKey("RES")},
      {.key = "PRO", .stage = kKey, .models = sure, .slot = FindSubcommandKey("PRO")},
      {.key = "CPR", .stage = kKey, .models = sure, .slot = FindSubcommandKey("CPR")},
      {.key = "GRO", .stage = kKey, .models = sure, .read = &SystemGroup},
  };
}

// The table keys.
std::vector<ModelOptionRow> TableRows() {
  const LinearModels models;
  const auto& [regress, two_stage, single, likelihood, tscs, sure] = models;
  int* const sure_instruments = &ModelCommandSwitches.sure_instrument_count();
  return {
      {.key = "THE", .models = {kModelBoxCoxRegression}, .read = &BoxCoxTheta},
      {.key = "HET", .models = single, .read = &Heteroscedasticity},
      {.key = "RHO", .models = single, .read = &Rho},
      {.key = "STA", .models = single, .read = &StartGiven},
      {.key = "HAT", .models = two_stage, .read = &SetRecordField<&LinearOptionsRecord::hatanaka>},
      {.key = "PAT", .models = {kModelLinearRegression, kModelSure}, .read = &Pattern},
      {.key = "MEA", .models = single, .read = &GroupMeans},
      {.key = "MLE", .models = likelihood, .read = &LikelihoodForm},
      {.key = "UPP", .models = likelihood, .read = &LikelihoodForm},
      {.key = "HOL", .models = likelihood, .read = &LikelihoodForm},
      {.key = "COR", .models = likelihood, .read = &LikelihoodForm},
      {.key = "MSE", .models = likelihood, .read = &LikelihoodForm},
      {.key = "RAN", .models = single, .read = &RandomForms},
      {.key = "ZAP", .models = single, .read = &RandomForms},
      {.key = "RCM", .models = single, .read = &RandomForms},
      {.key = "AR1", .models = single, .read = &FormWords},
      {.key = "CHO", .models = single, .read = &FormWords},
      {.key = "LOA", .models = single, .read = &FormWords},
      {.key = "FIX",
       .models = {kModelLinearRegression, kModelTwoStageLeastSquares, kModelBoxCoxRegression},
       .read = &FormWords},
      {.key = "LAB", .models = single, .read = &FormWords},
      {.key = "NOC", .models = single, .read = &FormWords},
      {.key = "SEQ", .models = regress, .read = &Sequential},
      {.key = "TRE", .models = regress, .read = &ReadTreatmentOption},
      {.key = "DIF",
       .models = two_stage,
       .read = &SetRecordField<&LinearOptionsRecord::differencing>},
      {.key = "PLO", .models = single, .read = &PlotSpan},
      {.key = "DFR", .models = regress, .read = &Differences},
      {.key = "NOF", .models = single, .field = &NonlinearModelType, .read = &SetOptionField},
      {.key = "MOD", .models = single, .read = &ModelForm},
      {.key = "FCN", .models = regress, .read = &ReadFunctionSpanOption},
      {.key = "HFN", .models = single, .read = &ReadHeterogeneityOption},
      {.key = "HF1", .models = single, .read = &ReadHeterogeneityOption},
      {.key = "HF2", .models = single, .read = &ReadHeterogeneityOption},
      {.key = "PRO", .models = regress, .read = &ReadProbabilityNameOption},
      {.key = "OUT", .models = regress, .read = &OutputLevel},
      {.key = "NBT", .models = regress, .read = &ReadTiesOption},
      {.key = "VAR", .models = regress, .read = &Variance},
      // TSCS.
      {.key = "LAB", .models = tscs, .read = &TscsFormWords},
      {.key = "AR1", .models = tscs, .read = &TscsFormWords},
      {.key = "FIX", .models = tscs, .read = &TscsFormWords},
      {.key = "NOC", .models = tscs, .read = &TscsFormWords},
      {.key = "CHO", .models = tscs, .read = &TscsFormWords},
      {.key = "LOA", .models = tscs, .read = &TscsFormWords},
      {.key = "MOD", .models = tscs, .read = &TscsModel},
      {.key = "MLE", .models = tscs, .read = &TscsLikelihood},
      {.key = "UPP", .models = tscs, .read = &TscsLikelihood},
      {.key = "HOL", .models = tscs, .read = &TscsLikelihood},
      {.key = "COR", .models = tscs, .read = &TscsLikelihood},
      {.key = "MSE", .models = tscs, .read = &TscsLikelihood},
      // SURE: its instruments' count is kept apart for the lists of its equations; ;Wts= may
      // name a matrix; ;Fix= and ;Lab= are the texts' spans.
      {.key = "INS", .models = sure, .field = sure_instruments, .read = &ReadInstrumentsOption},
      {.key = "RH2", .models = sure, .field = sure_instruments, .read = &ReadInstrumentsOption},
      {.key = "WTS", .models = sure, .read = &SystemWeights},
      {.key = "PDS", .models = sure, .read = &SystemPoints},
      {.key = "PTS", .models = sure, .read = &SystemPoints},
      {.key = "DRA", .models = sure, .read = &SystemPoints},
      {.key = "FIX", .models = sure, .read = &ReadFormSpanOption},
      {.key = "LAB", .models = sure, .read = &ReadFormSpanOption},
  };
}

// LIML and 3SLS run as 2SLS and SURE; REFG as 2SLS and TREATMENT as REGRESS with their switch.
void SetRefg(ModelCommandRecord& command) {
  command.family_options.Fill<LinearOptionsRecord>().refg = 1;
}

void SetTreatment(ModelCommandRecord&) {
  ModelCommandSwitches.Word(kTreatmentSwitch) = 1;
}

// ANOVA is a panel regression on ONE: the text gains ;RHS=ONE;PANEL and the model is REGRESS.
void RewriteAnalysisOfVariance() {
  if (CurrentModelCode != kModelAnalysisOfVariance) return;
  const int dollar = CommandBuffer.EndPosition();
  std::string text(CommandBuffer.View(1, dollar > 0 ? dollar - 1 : 0));
  // The whole text is kept (the buffer holds 10,000 characters): cutting it at one line
  // would drop sub-commands without a word.
  CommandBuffer.Assign(text + ";RHS=ONE;PANEL$");
  CurrentModelCode = kModelLinearRegression;
}

// EC2S, RE2S, FE2S and FD2S run as 2SLS on the panel of SETPANEL (the group sizes are taken
// at the close): the panel switch, the variant's switch (EC2S and RE2S share one) and the
// GROUPSIZE request, with no group, periods or extra count.
void RewriteTwoStagePanel(ModelCommandRecord& command) {
  FamilyOptionSlot& options = command.family_options;
  int& m = CurrentModelCode;
  if (m != kModelErrorComponentsTwoStage && m != kModelRandomEffectsTwoStage &&
      m != kModelFixedEffectsTwoStage && m != kModelFirstDifferenceTwoStage)
    return;
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  const int variant = m;
  m = kModelTwoStageLeastSquares;
  s.panel_switch() = 1;
  LinearOptionsRecord& o = options.Fill<LinearOptionsRecord>();
  (variant == kModelFixedEffectsTwoStage      ? o.panel_fixed
   : variant == kModelFirstDifferenceTwoStage ? o.panel_first_difference
                                              : o.panel_random) = 1;
  s.Word(kGroupsizeRequest) = 1;
  ModelVariableList.extra_count = 0;
  NonlinearModelType = 0;
  ModelVariableList.group_word = 0;
  ModelVariableList.periods_word = 0;
}

bool PanelVariant(const FamilyOptionSlot& options) {
  const LinearOptionsRecord& o = options.Read<LinearOptionsRecord>();
  return o.panel_random != 0 || o.panel_fixed != 0 || o.panel_first_difference != 0;
}

// The panel forms: REGRESS becomes the panel regression, 2SLS the panel 2SLS (fixed effects
// unless a variant is set).
void RecodePanel(FamilyOptionSlot& options) {
  int& m = CurrentModelCode;
  if (m == kModelLinearRegression) {
    m = kModelPanelRegression;
  } else if (m == kModelTwoStageLeastSquares) {
    m = kModelPanelTwoStageLeastSquares;
    LinearOptionsRecord& o = options.Fill<LinearOptionsRecord>();
    if (o.panel_random == 0 && o.panel_fixed == 0) o.panel_fixed = 1;
  }
}

// The 2SLS panel variants take their group sizes from SETPANEL.
bool TakesPanelSizes(const FamilyOptionSlot& options) {
  return CurrentModelCode == kModelTwoStageLeastSquares &&
         ModelCommandSwitches.Word(kGroupsizeRequest) != 0 && PanelVariant(options);
}

// REGRESS;Seq marks observations with missing values unusable; REGRESS;Panel goes to the panel
// driver, which leaves them out.
bool MeetsMissingValues(int model, const FamilyOptionSlot& options) {
  return model == kModelLinearRegression && (options.Read<LinearOptionsRecord>().sequential != 0 ||
                                             ModelCommandSwitches.panel_switch() != 0);
}

// REGRESS and 2SLS without ;Panel read ;Pds=L (a number) as a lag count (Newey-West, or the
// unit-root test's under ;PPT), not as a panel. (REGRESS;Panel checks its own ;Pds and ;Str,
// errors 603 and 352, when it builds the groups.)
bool ReadsLagCount(int model) {
  if (model == kModelLinearRegression && ModelCommandSwitches.Word(kSecondHcWord) != 0) return true;
  return (model == kModelLinearRegression || model == kModelTwoStageLeastSquares) &&
         ModelVariableList.periods_word > 0;
}

// SURE and 3SLS given as ;Eq1=...;Eq2=...: the variables of the equations (from the first
// entry on) and of the instruments in their staging slots.
void AddEquationVariables(int model, const ModelCommandRecord&, std::vector<int>& out) {
  ModelCommandSwitchesRecord& s = ModelCommandSwitches;
  ModelVariableListRecord& l = ModelVariableList;
  if (model != kModelSure || l.rhs_count != 0 || s.Word(kEquationCount) <= 0) return;
  for (int e = 1; e <= s.Word(kEquationCount) && e <= kEquationSlots; ++e) {
    const auto k = static_cast<std::size_t>(e);
    for (int i = 0; i < s.equation_count[k]; ++i) {
      const int slot = s.equation_start[k] + i;
      if (slot >= 1 && slot <= kModelListSlots) out.push_back(l.Entry(slot));
    }
  }
  for (int i = 0; i < s.sure_instrument_count() && i < kInstStagingSlots; ++i)
    out.push_back(l.Entry(kInstStagingFirst + i));
}

// What the pre-scan asks of REGRESS, 2SLS and SURE, and of the numbers it reads as them (the
// 2SLS panel variants; the panel forms after the recode).
void DeclarePrescanRules(ModelOptionTable& t) {
  const std::vector<int> panel_variants = {kModelErrorComponentsTwoStage,
                                           kModelRandomEffectsTwoStage, kModelFixedEffectsTwoStage,
                                           kModelFirstDifferenceTwoStage};
  t.newton_models = {kModelSure};
  t.no_group_models = {kModelLinearRegression, kModelTwoStageLeastSquares};
  t.no_group_models.insert(t.no_group_models.end(), panel_variants.begin(), panel_variants.end());
  t.no_extra_count_models = {kModelLinearRegression, kModelTwoStageLeastSquares};
  t.missing_values_models = {kModelPanelRegression, kModelPanelTwoStageLeastSquares};
  t.add_side_variables = &AddEquationVariables;
  t.aliases = {{kModelLiml, kModelTwoStageLeastSquares, 0},
               {kModelRefg, kModelTwoStageLeastSquares, 0, &SetRefg},
               {kModelThreeStageLeastSquares, kModelSure, 0},
               {kModelTreatmentEffects, kModelLinearRegression, 0, &SetTreatment}};
  t.rewrite_model = &RewriteTwoStagePanel;
  t.empty_keep_name_models = {kModelLinearRegression, kModelTwoStageLeastSquares};
  t.list_restriction_models = {kModelSure};
  t.instrument_models = {kModelTwoStageLeastSquares};
  t.equation_list_models = {kModelSure};
  t.no_group_variable_models = {kModelSure};
  t.recode_panel = &RecodePanel;
  t.meets_missing_values = &MeetsMissingValues;
  t.takes_panel_sizes = &TakesPanelSizes;
  t.reads_lag_count = &ReadsLagCount;
  t.own_group_check_models = {kModelPanelRegression};
  t.setpanel_models = {kModelLinearRegression};
  t.keeps_product_terms_models = {kModelPanelRegression};
  t.rewrite_command = &RewriteAnalysisOfVariance;
}

}  // namespace

const ModelOptionTable& LinearOptionTable() {
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    t.rows = LiteralRows();
    for (ModelOptionRow& row : TableRows()) t.rows.push_back(std::move(row));
    t.fresh_type_models = {kModelLinearRegression, kModelTwoStageLeastSquares, kModelSure};
    t.imputation_models = {kModelSure, kModelTimeSeriesCrossSection};
    // REGRESS;Panel and 2SLS;Panel are the panel forms the pre-scan's recode reads.
    t.shared_panel_models = {kModelLinearRegression, kModelTwoStageLeastSquares};
    t.restriction_kind_models = {kModelLinearRegression, kModelTwoStageLeastSquares};
    t.close = &Close;
    t.glim_distributions = {{"LINE", kModelLinearRegression}};
    DeclarePrescanRules(t);
    return t;
  }();
  return table;
}

}  // namespace tbk
