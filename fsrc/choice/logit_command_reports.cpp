// LOGIT, reports stage: the model's tables, the labels of its parameters, the stored results
// and the partial effects.
#include "fsrc/choice/logit_command.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/choice_options.h"
#include "fsrc/choice/logit_command_internal.h"
#include "fsrc/choice/logit_outcome_reports.h"
#include "fsrc/choice/panel_logit.h"
#include "fsrc/choice/sequential_logit.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "platform/recio/format.h"

namespace tbk {

namespace logit_command_internal {

// The results box, with the Hosmer-Lemeshow statistic.
void ReportLogitModel(LogitCommand& cmd) {
  ModelVariableListRecord& L = ModelVariableList;

  // The results box.
  cmd.binary = cmd.J == 2;
  cmd.odds = cmd.binary && L.group_word == 1 && !cmd.nested && cmd.s.form == kPlainLogit;
  const char* title = !cmd.binary && cmd.sequential   ? "Sequential Multinomial Logit Model"
                      : !cmd.binary                   ? "Multinomial Logit Model"
                      : cmd.s.form == kScobitForm     ? "Scobit Model for Binary Choice"
                      : cmd.s.form == kArctangentForm ? "ArcTangent Model for Binary Choice"
                      : cmd.proportions               ? "Binary Logit Model for Proportions Data"
                                                      : "Binary Logit Model for Binary Choice";
  if (cmd.gme > 0) title = "Generalized Maximum Entropy (Logit)";
  if (cmd.s.branches > 0) title = "Nested Multinomial Logit Model";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(cmd.nfree,
                          cmd.s.form == kScobitForm ? 0 : std::max(cmd.nfree - cmd.Lb - cmd.Hn, 0),
                          cmd.logl0, cmd.logl, cmd.lhs);
  if (cmd.gme > 0) {
    AddResultsBoxLine(recio::FormatLine("('Number of support points = ',I12)", {cmd.gme}));
    AddResultsBoxLine(cmd.keys.scale != 0 ? "Weights in support scaled to 1/N"
                                          : "Weights in support scaled to 1/sqr(N)");
  }
  if (cmd.robust)
    AddResultsBoxLine("Robust VC matrix <H>G<H> used for estimates");
  else if (cmd.choice_based)
    AddResultsBoxLine("Corrected for Choice Based Sampling");
  if (cmd.Hn > 0) AddResultsBoxLine("Heteroscedastic Logit Model for Binary Data");
  if (cmd.binary && cmd.s.form == kPlainLogit && cmd.keys.hosmer_lemeshow != 0 &&
      cmd.s.N <= kHosmerSampleLimit && !cmd.proportions)
    AddHosmerLemeshowLines(cmd.y, cmd.reg.data(), cmd.K, cmd.b.data(), kHosmerLogistic);
}

// The coefficient table's codes, blocks and means, the estimates (as odds ratios with ;Odds)
// and the table entry.
void LabelLogitParameters(const LogitCommand& cmd, EstimationResult& r) {
  // The coefficient table: block j of the multinomial model under the title of its outcome;
  // with ;Odds exp(b) and exp(b_k) exp(b_l) V_kl, B keeping b.
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(cmd.n + 2), 0);
  for (int j = 1; j <= cmd.Lb; ++j)
    for (int k = 1; k <= cmd.K; ++k) codes[Z((j - 1) * cmd.K + k)] = cmd.reg[Z(k)];
  // (The nested form's inclusive values take title 10: its outcomes' titles stop at 9.)
  const int titled = cmd.s.branches > 0 ? kLogitBlockTitles - 1 : kLogitBlockTitles;
  if (!cmd.binary)
    for (int j = 1; j <= std::min(cmd.Lb, titled); ++j)
      r.blocks.push_back({(j - 1) * cmd.K + 1, j,
                          cmd.sequential
                              ? recio::FormatLine("('Transition from ',A8,' to ',A8,' etc')",
                                                  {EngineName(cmd.outcome[Z(j - 1)]).padded(),
                                                   EngineName(cmd.outcome[Z(j)]).padded()})
                              : "Characteristics in numerator of Prob[" + cmd.outcome[Z(j)] + "]"});
  Vec& means_n = r.aux;
  means_n.assign(Z(cmd.n + 4), 0.0);
  for (int e = 1; e <= cmd.K * cmd.Lb; ++e) means_n[Z(e)] = cmd.means[Z((e - 1) % cmd.K + 1)];
  // The shape of the Scobit, the variance coefficients of the heteroscedastic model.
  if (cmd.s.form == kScobitForm) {
    r.label_slots.push_back({kShapeLabelSlot, "Gamma"});
    r.blocks.push_back({cmd.n, 2, "Shape parameter for Burr distribution"});
    codes[Z(cmd.n)] = kShapeLabelSlot;
  }
  for (int j = 1; j <= cmd.Hn; ++j) {
    codes[Z(cmd.K + j)] = cmd.vlist[Z(j - 1)];
    means_n[Z(cmd.K + j)] = cmd.means[Z(cmd.K + j)];
  }
  if (cmd.Hn > 0) r.blocks.push_back({cmd.K + 1, 2, "Disturbance Variance Terms"});
  // The nested form's inclusive-value parameters, named by their branches.
  for (int c = 1; c <= cmd.s.branches; ++c) {
    const int slot = kShapeLabelSlot + c - 1;
    r.label_slots.push_back({slot, cmd.branch_label[Z(c - 1)]});
    codes[Z(cmd.K * cmd.Lb + c)] = slot;
  }
  if (cmd.s.branches > 0)
    r.blocks.push_back(
        {cmd.K * cmd.Lb + 1, kLogitBlockTitles, "Inclusive Values for Nesting of Alternatives"});
  r.b.assign(cmd.b.begin(), cmd.b.begin() + cmd.n + 1);
  r.V = cmd.V;
  r.stored.b = cmd.b;
  if (cmd.odds) {
    for (int k = 1; k <= cmd.n; ++k) r.b[Z(k)] = std::exp(cmd.b[Z(k)]);
    for (int i = 1; i <= cmd.n; ++i)
      for (int j = 1; j <= cmd.n; ++j) r.V[Z((i - 1) * cmd.n + j)] *= r.b[Z(i)] * r.b[Z(j)];
    r.odds_ratios = true;
    // B and VARB keep b and its covariance; without ;Odds VARB is V as the table used it,
    // after any cluster correction.
    r.stored.V = cmd.V;
  }

  // ;Table=name: the model in the results store.
  r.table_entry.label = cmd.s.form == kScobitForm       ? "Scobit  "
                        : cmd.s.form == kArctangentForm ? "ArcTngnt"
                                                        : "MultLogt";
  r.table_entry.statistics = {{"Log-L   ", cmd.logl}, {"Log-L(0)", cmd.logl0}};
  r.table_entry.after_table = true;
}

// The set-up of PARTIALS and SIMULATE, the stored results and the parameters' names.
void StoreLogitResults(LogitCommand& cmd, EstimationResult& r) {
  // The set-up that PARTIALS and SIMULATE read: 5 the binary logit, 51 heteroscedastic, 6 the
  // multinomial logit, 9 the arctangent and 10 the Scobit model; the binary models also name
  // their outcome.
  if (cmd.n <= kLogitStoredParameterLimit && cmd.s.branches == 0) {
    PartialsSetup& p = r.partials;
    // A code per parameter (the regressors of each block, the variance variables), then 0.
    p.list = cmd.reg;
    for (int j = 2; j <= cmd.Lb; ++j)
      p.list.insert(p.list.end(), cmd.reg.begin() + 1, cmd.reg.end());
    p.list.insert(p.list.end(), cmd.vlist.begin(), cmd.vlist.end());
    p.list.resize(Z(cmd.n + 2), 0);
    const FittedFunction fitted = !cmd.binary && cmd.sequential ? FittedFunction::kSequentialLogit
                                  : !cmd.binary                 ? FittedFunction::kMultinomialLogit
                                  : cmd.s.form == kScobitForm   ? FittedFunction::kBurr
                                  : cmd.s.form == kArctangentForm ? FittedFunction::kArctangent
                                  : cmd.s.form == kHetLogitForm
                                      ? FittedFunction::kHeteroscedasticLogit
                                      : FittedFunction::kLogit;
    p.type = FittedFunctionCode(fitted);
    p.b = cmd.b;
    p.V = r.stored.V;
    const bool blocks =
        fitted == FittedFunction::kMultinomialLogit || fitted == FittedFunction::kSequentialLogit;
    p.m1 = blocks ? cmd.K : cmd.n;
    p.m2 = blocks ? cmd.Lb : cmd.n;
  }

  // The stored results.
  for (int slot : {kScalarSsqrd, kScalarRsqrd, kScalarS, kScalarSumsqdev, kScalarDegfrdm, kScalarSy,
                   kScalarYbar, kScalarKreg, kScalarNreg, kScalarLogl, kScalarLmda, kScalarTheta})
    r.scalars.push_back({slot, 0.0});
  r.scalars.push_back({kScalarNreg, cmd.N});
  r.scalars.push_back({kScalarKreg, static_cast<double>(cmd.K)});
  r.scalars.push_back({kScalarLogl, cmd.logl});
  r.exit_code = cmd.singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  cmd.stored = cmd.n <= kLogitStoredParameterLimit;
  r.stored.store = cmd.stored;
  if (cmd.stored) {
    // B_LOGIT: K zeros for outcome 0, then the coefficient blocks of outcomes 1..J-1.
    r.stored.third.assign(Z(cmd.J * cmd.K + 1), 0.0);
    for (int e = 1; e <= cmd.K * cmd.Lb; ++e) r.stored.third[Z(cmd.K + e)] = cmd.b[Z(e)];
    r.stored.third_name = "B_LOGIT";
    std::vector<EngineName>& labels = r.labels.names;
    labels.assign(Z(cmd.n + 1), EngineName());
    // One variable per parameter: the regressors of each block, then the variance variables
    // or the shape's label slot.
    std::vector<int>& label_list = r.labels.list;
    label_list = cmd.reg;
    for (int j = 2; j <= cmd.Lb; ++j)
      label_list.insert(label_list.end(), cmd.reg.begin() + 1, cmd.reg.end());
    label_list.insert(label_list.end(), cmd.vlist.begin(), cmd.vlist.end());
    if (cmd.s.form == kScobitForm) {
      label_list.push_back(kShapeLabelSlot);
      r.scalars.push_back({kScalarLmda, cmd.b[Z(cmd.n)], "GAMMA"});
    }
    for (int c = 1; c <= cmd.s.branches; ++c) {
      label_list.push_back(kShapeLabelSlot + c - 1);
      labels[Z(cmd.K * cmd.Lb + c)] = EngineName(cmd.branch_label[Z(c - 1)]);
    }
    if (cmd.binary) {
      r.labels.prefixed.push_back({1, cmd.K, "B", "", 1});
      for (int j = 1; j <= cmd.Hn; ++j) {
        EngineName v;
        GetVariableName(cmd.vlist[Z(j - 1)], v);
        labels[Z(cmd.K + j)] = EngineName("C_" + v.str().substr(0, 6));
      }
      if (cmd.s.form == kScobitForm) labels[Z(cmd.n)] = EngineName("Gamma");
    } else {
      for (int j = 1; j <= cmd.Lb; ++j)
        for (int k = 1; k <= cmd.K; ++k)
          labels[Z((j - 1) * cmd.K + k)] =
              EngineName(recio::FormatLine("('B',I2,'_',I2,2X)", {j, k}));
    }
  }
}

// After the coefficient table: VARB as the table used it, the binary model's outcome for
// PARTIALS, and the partial effects.
void ReportLogitEffects(LogitCommand& cmd, const EstimationResult& r) {
  // V as the table used it, after any cluster correction.
  if (!cmd.odds)
    for (int e = 1; e <= cmd.n * cmd.n; ++e) cmd.V[Z(e)] = r.V[Z(e)];
  if (cmd.binary) {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = cmd.y;
    PartialsModelSetup.y2 = 0;
  }

  // The partial effects.
  if (cmd.marginal) {
    MultinomialEffectsInput in;
    in.J = cmd.J;
    in.K = cmd.K;
    in.list = cmd.reg.data();
    in.b = cmd.b.data();
    in.V = cmd.V.data();
    in.means = cmd.means.data();
    in.outcome = &cmd.outcome;
    in.dependent = cmd.lhs.str();
    in.proportions = cmd.proportions;
    in.rows = cmd.s.x.data();
    in.N = cmd.s.N;
    in.n = cmd.n;
    in.H = cmd.Hn;
    std::vector<int> variance(Z(cmd.Hn + 1), 0);
    for (int j = 1; j <= cmd.Hn; ++j) variance[Z(j)] = cmd.vlist[Z(j - 1)];
    in.variance = variance.data();
    in.sequential = cmd.sequential;
    if (cmd.s.form != kPlainLogit)
      ReportSingleIndexEffects(in, cmd.s.form == kScobitForm       ? kScobitEffects
                                   : cmd.s.form == kArctangentForm ? kArctangentEffects
                                                                   : kHeteroscedasticEffects);
    else if (cmd.binary)
      ReportBinaryLogitEffects(in);
    else
      ReportMultinomialLogitEffects(in);
  }
}

}  // namespace logit_command_internal

}  // namespace tbk
