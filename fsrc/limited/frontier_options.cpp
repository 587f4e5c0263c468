// FRONTIER's option table (see frontier_options.h).
#include "fsrc/limited/frontier_options.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/family_option_readers.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/transform/create_command.h"

namespace tbk {

namespace {

FrontierOptionsRecord& Fill(const ModelOptionContext& x) {
  return x.Fill<FrontierOptionsRecord>();
}

ModelCommandSwitchesRecord& S() {
  return ModelCommandSwitches;
}

// The segment's first three letters (the key as typed).
std::string_view Key(const ModelOptionContext& x) {
  return CommandBuffer.View(x.seg.start, x.seg.start + 2);
}

// True when the command holds the key (three letters) at its start or after ";" or "$".
bool CommandHasKey(std::string_view key) {
  for (int p = 1; p + 2 <= kCommandBufferLength; ++p) {
    const char before = p == 1 ? ';' : CommandBuffer[p - 1];
    if ((before == ';' || before == '$') && CommandBuffer.View(p, p + 2) == key) return true;
  }
  return false;
}

// ;HFU=list: the first heterogeneity list with random parameters and neither ;CSN nor ;TRE,
// the second otherwise.
OptionOutcome HeterogeneityInU(ModelOptionContext& x, const ModelOptionRow&) {
  const bool first = !CommandHasKey("CSN") && !CommandHasKey("TRE") && CommandHasKey("RPM");
  x.hand_on.key = first ? "HF1" : "HF2";
  return OptionOutcome::kShared;
}

// ;TFE, ;TRE, ;CSN (;GTRE as ;CSN): the segment becomes ;FCN=ONE(N);PANEL (;FCN=ONE(NS);PANEL
// for CSN), which the scan reads again, with Halton draws; the key goes on as ;RPM.
OptionOutcome PanelForm(ModelOptionContext& x, const ModelOptionRow&) {
  const std::string_view key = Key(x);
  const bool csn = key == "CSN" || key == "GTR";
  SimulationDrawSettings.drawType = 1;
  if (csn) {
    Fill(x).closed_skew_normal = 1;
    const RestoreOnExit command(CommandBuffer);
    CommandBuffer.Assign("EFF_SR=_MV_;EFF_LR=_MV_$");
    RunCreateCommand();
  }
  if (key == "TRE") Fill(x).true_random_effects = 1;
  x.hand_on.key = "RPM";
  x.hand_on.rewrite = csn ? "FCN=ONE(NS);PANEL" : "FCN=ONE(N);PANEL";
  return OptionOutcome::kShared;
}

// ;TLD=value: kept when positive, else 0.
OptionOutcome Tld(ModelOptionContext& x, const ModelOptionRow&) {
  double v = 0.0;
  int n = 0;
  const int pos = x.AfterEquals();
  Fill(x).tld = pos != 0 && x.ReadNumber(pos, v, n) && v > 0.0 ? v : 0.0;
  return OptionOutcome::kDone;
}

// ;Method: the auxiliary option word (which the pre-scan's closing takes as the end of the
// restrictions).
OptionOutcome Method(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::auxiliary_option() = 1;
  return OptionOutcome::kDone;
}

// ;Bias: the method is given (the word the latent class regression reads too).
OptionOutcome Bias(ModelOptionContext&, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::method_given() = 1;
  return OptionOutcome::kDone;
}

// ;DMU=name: where the name of the units starts (the random-parameters switch word).
OptionOutcome DecisionUnits(ModelOptionContext& x, const ModelOptionRow&) {
  ModelCommandSwitchesRecord::rp_on() = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;Normal: one iteration of the MXI setting; the shared ;Normal goes on.
OptionOutcome Normal(ModelOptionContext&, const ModelOptionRow&) {
  OptimizerSettings.mxi_value = 1;
  return OptionOutcome::kShared;
}

// ;Peer: form word 4.
OptionOutcome Peer(ModelOptionContext&, const ModelOptionRow&) {
  S().form(4) = 1;
  return OptionOutcome::kDone;
}

// The data envelopment keys: ;DEA the envelopment method; ;CRS and ;LOW form word 2; ;NRS,
// ;NIS and ;NDS form word 5.
OptionOutcome Envelopment(ModelOptionContext& x, const ModelOptionRow&) {
  const std::string_view key = Key(x);
  if (key == "CRS" || key == "LOW") S().form(2) = 1;
  if (key == "NRS" || key == "NIS") S().form(5) = 1;
  if (key == "NDS") S().form(5) = 2;
  if (key == "DEA") OptimizerSettings.method = 13;
  return OptionOutcome::kDone;
}

// ;EFF=name: where the name starts; the list goes on to the IVL key.
OptionOutcome Efficiency(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).efficiency_position = x.Pos(4);
  return OptionOutcome::kDone;
}

// ;TECHEFF=name and ;COSTEFF=name.
bool TechEfficiency(const ModelOptionContext& x) {
  return x.At(3) == 'H' && x.At(4) == 'E' && x.At(5) == 'F';
}
bool CostEfficiency(const ModelOptionContext& x) {
  return x.At(3) == 'T' && x.At(4) == 'E' && x.At(5) == 'F';
}
OptionOutcome TechEfficiencyName(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).tech_efficiency_position = x.Pos(8);
  return OptionOutcome::kDone;
}
OptionOutcome CostEfficiencyName(ModelOptionContext& x, const ModelOptionRow&) {
  Fill(x).cost_efficiency_position = x.Pos(8);
  return OptionOutcome::kDone;
}

// ;CI(95,name) or ;CI(99,...): the confidence code and the span of the name after it.
bool ConfidenceLevel(const ModelOptionContext& x) {
  return x.At(3) == '9';
}
OptionOutcome Confidence(ModelOptionContext& x, const ModelOptionRow&) {
  FrontierOptionsRecord& o = Fill(x);
  int code = 0;
  if (x.At(3) == '9' && x.At(4) == '5') code = 5;
  if (x.At(3) == '9' && x.At(4) == '9') code = 9;
  o.confidence_code = code;
  int from = x.Pos(6);
  int to = x.seg.end - 1;
  if (x.At(to - x.seg.start) == ')') --to;
  if (x.At(from - x.seg.start) == ',' || from > to) {
    from = 0;
    to = 0;
  }
  o.confidence_name_start = from;
  o.confidence_name_end = to;
  return OptionOutcome::kDone;
}

// ;Het: form word 5.
OptionOutcome Heteroscedastic(ModelOptionContext&, const ModelOptionRow&) {
  S().form(5) = 1;
  return OptionOutcome::kDone;
}

// ;MLE: the maximum likelihood switch.
OptionOutcome MaximumLikelihood(ModelOptionContext&, const ModelOptionRow&) {
  S().Word(kMlSwitch) = 1;
  return OptionOutcome::kDone;
}

// ;Cor: form word 1; the shared correlation request goes on.
OptionOutcome Correlation(ModelOptionContext&, const ModelOptionRow&) {
  S().form(1) = 1;
  return OptionOutcome::kShared;
}

// ;Pts=n: the quadrature points; the shared reading of the points goes on (and refuses a value
// that is unreadable or below 1).
OptionOutcome QuadraturePoints(ModelOptionContext& x, const ModelOptionRow&) {
  double value = 0.0;
  int n = 0;
  if (ReadNumericKeyValue(x.Pos(4), value, n) && n >= 1) S().Word(kQuadraturePoints) = n;
  return OptionOutcome::kShared;
}

// ;Model=L or S: the frontier's regression form, run as REGRESS (form word 3 13 or 14), but
// not ;Model=SC...;
// otherwise the shared letters, and ;Model=BC95 the Battese-Coelli 1995 form (11).
OptionOutcome ModelForm(ModelOptionContext& x, const ModelOptionRow& row) {
  const int v = x.Pos(6);  // the first character after "MODEL="
  const char l1 = v < x.seg.end ? x.At(6) : ' ';
  const char l2 = v + 1 < x.seg.end ? x.At(7) : ' ';
  // ;Model=SC... names the scaling frontier, not the regression form.
  if (l1 == 'L' || (l1 == 'S' && l2 != 'C')) {
    CurrentModelCode = kModelLinearRegression;
    S().form(3) = l1 == 'L' ? 13 : 14;
    return OptionOutcome::kDone;
  }
  const OptionOutcome read = ReadModelFormOption(x, row);
  if (read != OptionOutcome::kDone) return read;
  if (CommandBuffer.View(v, std::min(v + 3, x.seg.end - 1)) == "BC95") S().form(3) = 11;
  return OptionOutcome::kDone;
}

// The result names: with latent classes the ;Group= position is the saved group position and
// ;Prob= is dropped; otherwise the ;Prob= and ;Group= names are not kept.
void Close(int, ModelCommandRecord& command) {
  ModelCommandSwitchesRecord& s = S();
  if (command.choice_switches.latent_class != 0) {
    s.prob() = 0;
    s.group() = s.Word(kSavedGroupPosition);
    s.keep_name_position(4) = s.Word(kSavedGroupPosition);
  } else {
    s.keep_name_position(3) = 0;
    s.keep_name_position(4) = 0;
  }
}

}  // namespace

const ModelOptionTable& FrontierOptionTable() {
  using enum OptionStage;
  static const ModelOptionTable table = [] {
    ModelOptionTable t;
    using R = FrontierOptionsRecord;
    t.rows = {
        // Literal keys, before the shared ones.
        {.key = "TLD", .stage = kLiteral, .read = &Tld},
        {.key = "MET", .stage = kLiteral, .read = &Method},
        {.key = "BIA", .stage = kLiteral, .read = &Bias},
        {.key = "TFP", .stage = kLiteral, .read = &SetRecordField<&R::tfp>},
        {.key = "HFV", .stage = kLiteral, .slot = FindSubcommandKey("HF1")},
        {.key = "HFH", .stage = kLiteral, .slot = FindSubcommandKey("HF2")},
        {.key = "PDE", .stage = kLiteral, .read = &SetRecordField<&R::panel_method>},
        {.key = "MOM", .stage = kLiteral, .read = &SetRecordField<&R::panel_method>, .value = 2},
        {.key = "LRI", .stage = kLiteral, .read = &SetRecordField<&R::lri>},
        {.key = "DMU", .stage = kLiteral, .read = &DecisionUnits},
        {.key = "PEE", .stage = kLiteral, .read = &Peer},
        {.key = "DEA", .stage = kLiteral, .read = &Envelopment},
        {.key = "CRS", .stage = kLiteral, .read = &Envelopment},
        {.key = "NRS", .stage = kLiteral, .read = &Envelopment},
        {.key = "LOW", .stage = kLiteral, .read = &Envelopment},
        {.key = "NDS", .stage = kLiteral, .read = &Envelopment},
        {.key = "NIS", .stage = kLiteral, .read = &Envelopment},
        {.key = "EFF", .stage = kLiteral, .read = &Efficiency, .slot = FindSubcommandKey("IVL")},
        {.key = "TEC", .stage = kLiteral, .read = &TechEfficiencyName, .applies = &TechEfficiency},
        {.key = "COS", .stage = kLiteral, .read = &CostEfficiencyName, .applies = &CostEfficiency},
        {.key = "CI(", .stage = kLiteral, .read = &Confidence, .applies = &ConfidenceLevel},
        {.key = "NOR", .stage = kLiteral, .read = &Normal, .shares_key = true},
        // ;Bandwidth is ;Smooth here (elsewhere the shared key reads it three letters on).
        {.key = "BAN", .stage = kLiteral, .shares_key = true, .becomes = "SMO"},
        {.key = "HFU", .stage = kLiteral, .read = &HeterogeneityInU},
        {.key = "GTR", .stage = kLiteral, .read = &PanelForm},
        {.key = "TFE", .stage = kLiteral, .read = &PanelForm},
        {.key = "TRE", .stage = kLiteral, .read = &PanelForm},
        {.key = "CSN", .stage = kLiteral, .read = &PanelForm},
        {.key = "FIX",
         .stage = kLiteral,
         .field = &NonlinearModelType,
         .read = &SetOptionField,
         .value = -1},
        // Table keys.
        {.key = "HET", .read = &Heteroscedastic},
        {.key = "SMO", .read = &ReadSmoothingValuesOption},
        {.key = "MLE", .read = &MaximumLikelihood},
        {.key = "COR", .read = &Correlation},
        {.key = "SEL", .read = &SetRecordField<&R::selection>},
        {.key = "PDS", .read = &ReadPanelPeriodsOption},
        {.key = "PTS", .read = &QuadraturePoints},
        {.key = "FCN", .read = &ReadFunctionSpanOption},
        {.key = "HFN", .read = &ReadHeterogeneityOption},
        {.key = "HF1", .read = &ReadHeterogeneityOption},
        {.key = "HF2", .read = &ReadHeterogeneityOption},
        {.key = "MOD", .read = &ModelForm},
        {.key = "TIE", .read = &ReadTiesOption},
        {.key = "NBT", .read = &ReadTiesOption},
        {.key = "END", .read = &ReadTiesOption},
        {.key = "QNT", .read = &ReadTiesOption},
        {.key = "TAS", .read = &ReadPeriodsValueOption},
        {.key = "DSP", .read = &ReadPeriodsValueOption},
        // The result names: a key without its "=name" is taken too (the closing adjustments
        // read ;Prob and ;Group as requests).
        {.key = "KEE",
         .stage = kKey,
         .read = &ReadKeepNameOption,
         .value = 2,
         .slot = FindSubcommandKey("KEE")},
        {.key = "RES",
         .stage = kKey,
         .read = &ReadKeepNameOption,
         .value = 2,
         .slot = FindSubcommandKey("RES")},
        {.key = "PRO",
         .stage = kKey,
         .read = &ReadKeepNameOption,
         .value = 2,
         .slot = FindSubcommandKey("PRO")},
        {.key = "GRO",
         .stage = kKey,
         .read = &ReadKeepNameOption,
         .value = 2,
         .slot = FindSubcommandKey("GRO")},
        {.key = "CPR",
         .stage = kKey,
         .read = &ReadKeepNameOption,
         .value = 2,
         .slot = FindSubcommandKey("CPR")},
    };
    // The panel forms count their groups on the sample before SKIP's deletion (the deleted
    // rows keep their places), and the pairwise-difference estimator refuses ;Cluster= itself.
    t.regroups_after_deletion_models = {kModelFrontier};
    t.panel_cluster_models = {kModelFrontier};
    t.fresh_type_models = {kModelFrontier};
    t.close = &Close;
    return t;
  }();
  return table;
}

}  // namespace tbk
