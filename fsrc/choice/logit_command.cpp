// The binary logit driver and its criterion (see logit_command.h).
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/gme_logit.h"
#include "fsrc/choice/logit_command_internal.h"
#include "fsrc/choice/logit_selection.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/roc_curve.h"
#include "fsrc/choice/semiparametric_logit.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/choice_model_hooks.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace logit_command_internal;

LogitFitStatisticsRecord LogitFitStatistics;

namespace logit_command_internal {

namespace {

// The odds-ratio marker the coefficient table reads after the last estimate.
constexpr double kOddsRatioMarker = 1.0e40;

}  // namespace

void NotAvailable(const std::string& form) {
  ReportFormNotAvailable("LOGIT;" + form);
}

// The form the command names: BURR (or GLIM;Model=BURR) the Scobit, ARCT (or
// GLIM;Model=ARCT) the arctangent model.
int TypedForm() {
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("BURR")) return kScobitForm;
  if (verb.starts_with("ARCT") || ModelCommandSwitches.Word(kArctangentSwitch) != 0)
    return kArctangentForm;
  if (verb.starts_with("GLIM") && ModelCommandSwitches.form(2) == 1) return kScobitForm;
  return kPlainLogit;
}

// The form the user asked for that this version does not estimate, as typed; empty when the
// command is one built here.
std::string UnbuiltForm(int form) {
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("SEMI")) return "SEMI";
  if (form == kPlainLogit && ModelCommandSwitches.form(2) == 1) return "Burr form";
  // GLIM;Model=ARCT leaves its ;Model= in the text for LOGIT, whose arctangent form it chose.
  const std::string_view glim_model = verb.starts_with("GLIM") ? "MODEL=" : "LHS";
  return FindUnbuiltOptimizerSubcommand(
      {"LHS", "RHS", "WTS", "ROB", "CLU", "STRA", "FPC",     "DES", "SUM",  "LIM",
       "HOS", "ODD", "HOL", "PRO", "MAR", "HET",  "HFN",     "PDS", "CKR",  "CHO",
       "LAB", "TAB", "KEE", "RES", "LIS", "LOA",  "OLS",     "MAT", "PRIN", "ROC",
       "RAN", "HPT", "GME", "SCA", "TRE", "2ST",  glim_model});
}

// Lambda(a) and 1 - Lambda(a), each without cancellation.
void Logistic(double a, double& P, double& Q) {
  if (a >= 0.0) {
    const double e = std::exp(-a);
    P = 1.0 / (1.0 + e);
    Q = e / (1.0 + e);
  } else {
    const double e = std::exp(a);
    P = e / (1.0 + e);
    Q = 1.0 / (1.0 + e);
  }
}

// ln(1 + e^a) without overflow.
double Softplus(double a) {
  return a > 0.0 ? a + std::log1p(std::exp(-a)) : std::log1p(std::exp(a));
}

namespace {

// ;Pds=: the conditional fixed-effects logit, or with ;Random the random-effects logit. A panel
// model runs no ROC curve, no Hosmer-Lemeshow test, no match variable and holds no equation:
// those requests are dropped; of ;Summary only the prediction tables run. The requests the
// panel forms have no stage for answer 890.
void RunPanelLogit(LogitCommand& cmd) {
  for (const char* key : {"LIS", "ODD", "CHO", "ROB", "CLU", "CKR", "LOA", "OLS"}) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    if (pos != 0) {
      NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " with Pds");
      return;
    }
  }
  if (KeepSlot(1) == 1 || KeepSlot(2) == 1 || KeepSlot(3) == 1) {
    NotAvailable("Keep, Res or Prob without a name with Pds");
    return;
  }
  cmd.keys.roc = 0;
  cmd.keys.hosmer_lemeshow = 0;
  ModelCommandSwitches.Word(kMatchPosition) = 0;
  PanelLogitCommand c;
  c.listwise_deleted_rows = cmd.listwise_deleted_rows;
  c.y = cmd.y;
  c.nlhs = cmd.nlhs;
  c.K = cmd.K;
  c.reg = cmd.reg;
  c.wv = cmd.wv;
  c.scale = cmd.scale;
  c.arctangent = cmd.kind == kArctangentForm;
  c.Hn = cmd.Hn;
  c.marginal = cmd.marginal;
  c.prediction_tables = ModelCommandSwitches.Word(kSumSwitch) != 0;
  c.random = FindShortSubcommand("RAN");
  c.period_word = PanelSetup.period_word;
  c.prediction_limit = cmd.keys.limit;
  EstimatePanelLogitModel(c);
}

// ;Tree=: the nested multinomial logit is fitted without the selection equation, the Burr,
// arctangent, sequential and entropy forms, the variance function, a held or loaded equation,
// partial effects and odds ratios. Each of them the command gives is dropped with a line
// saying so, before the command is read; the selection request is cleared in the command's keys.
void DropNestedLogitRequests(ChoiceOptionsRecord& keys) {
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  std::vector<std::string> dropped;
  const std::string& verb = CommandReaderState.typed_word;
  if (verb.starts_with("BURR") || (S.form(2) == 1 && !verb.starts_with("SEQL")))
    dropped.emplace_back("Burr form");
  if (verb.starts_with("ARCT") || S.Word(kArctangentSwitch) != 0)
    dropped.emplace_back("ArcTan form");
  if (verb.starts_with("SEQL") || S.form(2) == 2) dropped.emplace_back("SEQL form");
  static constexpr std::pair<const char*, const char*> kRequests[] = {{"SEL", ";Sel"},
                                                                      {"GME", ";GME"},
                                                                      {"HET", ";Het"},
                                                                      {"HFN", ";Hfn"},
                                                                      {"HOL", ";Hold"},
                                                                      {"LOA", ";Load"},
                                                                      {"MAR", ";Marginal effects"},
                                                                      {"ODD", ";Odds"}};
  for (const auto& [key, name] : kRequests)
    if (FindShortSubcommand(key)) dropped.emplace_back(name);
  keys.selection = 0;
  S.form(2) = 0;
  S.Word(kArctangentSwitch) = 0;
  S.Word(kGmeClasses) = 0;
  for (const std::string& name : dropped)
    WriteOutputLine("Nested logit model: " + name + " is not used.");
}

// ;Tree= on a form or with a request that the nested multinomial logit has no stage for:
// 890 naming it. False after the report.
bool NestedLogitRequestsBuilt(const LogitCommand& cmd) {
  const char* form = cmd.panel                 ? "Tree with Pds"
                     : FirstStepCorrectionOn() ? "Tree with 2Step"
                                               : nullptr;
  if (form != nullptr) {
    NotAvailable(form);
    return false;
  }
  // The requests that read the nested model's probabilities.
  for (const char* key : {"HOS", "ROC", "MAT", "SUM", "PRO", "KEE", "RES", "LIS"}) {
    int pos = 0, end = 0;
    FindSubcommand(key, pos, end);
    if (pos != 0) {
      NotAvailable(std::string(CommandBuffer.View(pos, end - 1)) + " with Tree");
      return false;
    }
  }
  if (cmd.keys.roc != 0 || cmd.keys.hosmer_lemeshow != 0 ||
      ModelCommandSwitches.Word(kSumSwitch) != 0 ||
      ModelCommandSwitches.Word(kMatchPosition) != 0) {
    NotAvailable("ROC, Hosmer, Summary or Match with Tree");
    return false;
  }
  return true;
}

// ;Tree=: the nested multinomial form. The branch list is read over the outcome names (a 543
// ends the command); each outcome's branch goes to the sample, the branches' parameters join
// the count. False after a reported error.
bool ReadNestedLogitTree(LogitCommand& cmd) {
  int err = 0;
  if (cmd.proportions) {
    ReportErrorText(kLogitDataError, "Nested MNL model must be fit with individual data", err);
    return false;
  }
  if (FamilyHandovers.choice_model.parse_nested_mlogit_tree == nullptr) {
    NotAvailable("Tree (nested multinomial logit)");
    return false;
  }
  std::string_view text;
  FindSubcommandValue("TRE", text);
  std::vector<EngineName> labels;
  for (const std::string& name : cmd.outcome) labels.emplace_back(name);
  NestedMlogitTree tree;
  const std::string branches = std::string(text) + "$";
  const int code = FamilyHandovers.choice_model.parse_nested_mlogit_tree(branches, labels, tree);
  if (code != 0) {
    ReportError(code, err);
    return false;
  }
  cmd.s.branches = tree.Branches();
  cmd.s.branch.assign(Z(cmd.J), 0);
  for (int c = 1; c <= cmd.s.branches; ++c)
    for (int m : tree.members[Z(c - 1)]) cmd.s.branch[Z(m - 1)] = c;
  cmd.branch_label = tree.label;
  cmd.n += cmd.s.branches;
  if (cmd.n > kLogitParameterLimit) {
    ReportErrorText(kLogitWorkspaceError,
                    recio::FormatLine("('LOGIT - model has',I5,' parameters; the limit is ',I3)",
                                      {cmd.n, kLogitParameterLimit}),
                    err);
    return false;
  }
  return true;
}

}  // namespace

}  // namespace logit_command_internal

void EstimateLogitModel(ModelCommandRecord& command) {
  SetExitCode(ExitCode::kSettingUp);
  const bool nested = FindShortSubcommand("TRE");
  ChoiceOptionsRecord keys = ChoiceKeysOf(command);
  if (nested && !CommandReaderState.typed_word.starts_with("SEMI")) DropNestedLogitRequests(keys);
  if (keys.selection != 0) {
    EstimateSelectionLogitModel(command.random_parameters);
    return;
  }
  // SEMIPARAMETRIC, recoded onto LOGIT by the pre-scan.
  if (CommandReaderState.typed_word.starts_with("SEMI")) {
    EstimateSemiparametricLogit(command.family_options, keys.het);
    return;
  }
  LogitCommand cmd;
  cmd.listwise_deleted_rows = command.listwise_deleted_rows;
  cmd.random_parameters = command.random_parameters;
  cmd.keys = keys;
  if (!ReadLogitCommand(cmd)) return;
  if (nested && !NestedLogitRequestsBuilt(cmd)) return;
  if (cmd.panel) {
    RunPanelLogit(cmd);
    return;
  }
  if (!PassOverLogitSample(cmd) || !CountLogitOutcomes(cmd)) return;
  NameLogitOutcomes(cmd);
  if (nested && !ReadNestedLogitTree(cmd)) return;
  if (cmd.load) {
    LoadHeldLogit(cmd.y, cmd.reg, cmd.K, cmd.J, cmd.proportions, cmd.means);
    return;
  }
  if (cmd.gme > 0 && !FitGmeConstants(cmd)) return;
  if (FirstStepCorrectionOn() && (cmd.s.form != kPlainLogit || cmd.sequential || cmd.gme > 0)) {
    NotAvailable("2Step with this form");
    return;
  }
  if (!StartLogitParameters(cmd) || !FitLogitModel(cmd)) return;
  if (cmd.sequential)
    KeepSequentialObservationTerms(cmd);
  else
    KeepLogitObservationTerms(cmd);
  AccumulateLogitFirstStepScores(cmd);
  ReportLogitModel(cmd);
  EstimationResult r;
  LabelLogitParameters(cmd, r);
  StoreLogitResults(cmd, r);
  PublishEstimates(r, [&] {
    if (cmd.gme > 0) {
      GmeInformation in;
      in.N = cmd.N;
      in.J = cmd.J;
      in.df = (cmd.K - 1) * cmd.Lb;
      in.model = LogitFitStatistics.A;
      in.constants = cmd.gme_constants;
      in.shares = cmd.p;
      in.fitted = LogitFitStatistics.average_probability;
      for (const std::string& line : GmeInformationLines(in)) WriteOutputLine(line);
    }
    ReportLogitEffects(cmd, r);
    if (!nested) KeepLogitPredictions(cmd);
  });
  KeepLogitHeldEquation(cmd);
  // ;ROC on a binary model of individual data (the stored results kept).
  if (cmd.keys.roc != 0 && cmd.binary && !cmd.proportions && cmd.stored) {
    std::vector<int> list(cmd.reg);
    list.insert(list.end(), cmd.vlist.begin(), cmd.vlist.end());
    const int link = cmd.s.form == kScobitForm                      ? kRocScobit
                     : cmd.s.form == kArctangentForm && cmd.Hn == 0 ? kRocArctangent
                                                                    : kRocLogit;
    ComputeRocCurve(cmd.b.data(), list.data(), cmd.K + 1000 * cmd.Hn, cmd.y, link,
                    command.plot_texts);
  }
}

}  // namespace tbk
