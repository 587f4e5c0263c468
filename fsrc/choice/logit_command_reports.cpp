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
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool robust = cmd.robust;
  const bool choice_based = cmd.choice_based;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int Lb = cmd.Lb;
  const double logl0 = cmd.logl0;
  const EngineName& lhs = cmd.lhs;
  const Vec& b = cmd.b;
  const int nfree = cmd.nfree;
  const double logl = cmd.logl;

  // The results box.
  cmd.binary = J == 2;
  const bool binary = cmd.binary;
  cmd.odds = binary && L.group_word == 1 && !cmd.nested && s.form == kPlainLogit;
  const char* title = !binary && cmd.sequential   ? "Sequential Multinomial Logit Model"
                      : !binary                   ? "Multinomial Logit Model"
                      : s.form == kScobitForm     ? "Scobit Model for Binary Choice"
                      : s.form == kArctangentForm ? "ArcTangent Model for Binary Choice"
                      : proportions               ? "Binary Logit Model for Proportions Data"
                                                  : "Binary Logit Model for Binary Choice";
  if (cmd.gme > 0) title = "Generalized Maximum Entropy (Logit)";
  if (s.branches > 0) title = "Nested Multinomial Logit Model";
  OutputPageBuffer.line[At(1)] = OutputLine(title);
  PrintModelResultsHeader(nfree, s.form == kScobitForm ? 0 : std::max(nfree - Lb - Hn, 0), logl0,
                          logl, lhs);
  if (cmd.gme > 0) {
    AddResultsBoxLine(recio::FormatLine("('Number of support points = ',I12)", {cmd.gme}));
    AddResultsBoxLine(ChoiceOptions.scale != 0 ? "Weights in support scaled to 1/N"
                                               : "Weights in support scaled to 1/sqr(N)");
  }
  if (robust)
    AddResultsBoxLine("Robust VC matrix <H>G<H> used for estimates");
  else if (choice_based)
    AddResultsBoxLine("Corrected for Choice Based Sampling");
  if (Hn > 0) AddResultsBoxLine("Heteroscedastic Logit Model for Binary Data");
  if (binary && s.form == kPlainLogit && ChoiceOptions.hosmer_lemeshow != 0 &&
      s.N <= kHosmerSampleLimit && !proportions) {
    double chi = 0.0, pv = 1.0;
    int df = 0;
    ComputeHosmerLemeshowStatistic(y, reg.data(), K, b.data(), kHosmerLogistic, chi, pv, df);
    if (df > 0) {
      AddResultsBoxLine(recio::FormatLine("('Hosmer-Lemeshow chi-squared = ',F9.5)", {chi}));
      AddResultsBoxLine(recio::FormatLine("('P-value=',F8.5,' with deg.fr. = ',I7)", {pv, df}));
    }
  }
}

// The coefficient table's codes, blocks and means, the estimates (as odds ratios with ;Odds)
// and the table entry.
void LabelLogitParameters(const LogitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const int Lb = cmd.Lb;
  const int n = cmd.n;
  const double logl0 = cmd.logl0;
  const std::vector<std::string>& outcome = cmd.outcome;
  const Vec& b = cmd.b;
  const Vec& V = cmd.V;
  const double logl = cmd.logl;
  const bool binary = cmd.binary;
  const bool odds = cmd.odds;

  // The coefficient table: block j of the multinomial model under the title of its outcome;
  // with ;Odds exp(b) and exp(b_k) exp(b_l) V_kl, B keeping b.
  r.results_header = false;
  r.door = TableDoor::kPlain;
  r.stores_in_quiet_pass = true;
  std::vector<int>& codes = r.codes;
  codes.assign(Z(n + 2), 0);
  for (int j = 1; j <= Lb; ++j)
    for (int k = 1; k <= K; ++k) codes[Z((j - 1) * K + k)] = reg[Z(k)];
  // (The nested form's inclusive values take title 10: its outcomes' titles stop at 9.)
  const int titled = s.branches > 0 ? kLogitBlockTitles - 1 : kLogitBlockTitles;
  if (!binary)
    for (int j = 1; j <= std::min(Lb, titled); ++j)
      r.blocks.push_back({(j - 1) * K + 1, j,
                          cmd.sequential
                              ? recio::FormatLine("('Transition from ',A8,' to ',A8,' etc')",
                                                  {EngineName(outcome[Z(j - 1)]).padded(),
                                                   EngineName(outcome[Z(j)]).padded()})
                              : "Characteristics in numerator of Prob[" + outcome[Z(j)] + "]"});
  Vec& means_n = r.aux;
  means_n.assign(Z(n + 4), 0.0);
  for (int e = 1; e <= K * Lb; ++e) means_n[Z(e)] = means[Z((e - 1) % K + 1)];
  // The shape of the Scobit, the variance coefficients of the heteroscedastic model.
  if (s.form == kScobitForm) {
    r.label_slots.push_back({kShapeLabelSlot, "Gamma"});
    r.blocks.push_back({n, 2, "Shape parameter for Burr distribution"});
    codes[Z(n)] = kShapeLabelSlot;
  }
  for (int j = 1; j <= Hn; ++j) {
    codes[Z(K + j)] = vlist[Z(j - 1)];
    means_n[Z(K + j)] = means[Z(K + j)];
  }
  if (Hn > 0) r.blocks.push_back({K + 1, 2, "Disturbance Variance Terms"});
  // The nested form's inclusive-value parameters, named by their branches.
  for (int c = 1; c <= s.branches; ++c) {
    const int slot = kShapeLabelSlot + c - 1;
    r.label_slots.push_back({slot, cmd.branch_label[Z(c - 1)]});
    codes[Z(K * Lb + c)] = slot;
  }
  if (s.branches > 0)
    r.blocks.push_back(
        {K * Lb + 1, kLogitBlockTitles, "Inclusive Values for Nesting of Alternatives"});
  r.b.assign(b.begin(), b.begin() + n + 1);
  r.V = V;
  r.stored.b = b;
  if (odds) {
    for (int k = 1; k <= n; ++k) r.b[Z(k)] = std::exp(b[Z(k)]);
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j) r.V[Z((i - 1) * n + j)] *= r.b[Z(i)] * r.b[Z(j)];
    r.odds_ratios = true;
    // B and VARB keep b and its covariance; without ;Odds VARB is V as the table used it,
    // after any cluster correction.
    r.stored.V = V;
  }

  // ;Table=name: the model in the results store.
  r.table_entry.label = s.form == kScobitForm       ? "Scobit  "
                        : s.form == kArctangentForm ? "ArcTngnt"
                                                    : "MultLogt";
  r.table_entry.statistics = {{"Log-L   ", logl}, {"Log-L(0)", logl0}};
  r.table_entry.after_table = true;
}

// The set-up of PARTIALS and SIMULATE, the stored results and the parameters' names.
void StoreLogitResults(LogitCommand& cmd, EstimationResult& r) {
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const int J = cmd.J;
  const int Lb = cmd.Lb;
  const int n = cmd.n;
  const double N = cmd.N;
  const Vec& b = cmd.b;
  const int singular = cmd.singular;
  const double logl = cmd.logl;
  const bool binary = cmd.binary;

  // The set-up that PARTIALS and SIMULATE read: 5 the binary logit, 51 heteroscedastic, 6 the
  // multinomial logit, 9 the arctangent and 10 the Scobit model; the binary models also name
  // their outcome.
  if (n <= kLogitStoredParameterLimit && s.branches == 0) {
    PartialsSetup& p = r.partials;
    // A code per parameter (the regressors of each block, the variance variables), then 0.
    p.list = reg;
    for (int j = 2; j <= Lb; ++j) p.list.insert(p.list.end(), reg.begin() + 1, reg.end());
    p.list.insert(p.list.end(), vlist.begin(), vlist.end());
    p.list.resize(Z(n + 2), 0);
    const FittedFunction fitted = !binary && cmd.sequential   ? FittedFunction::kSequentialLogit
                                  : !binary                   ? FittedFunction::kMultinomialLogit
                                  : s.form == kScobitForm     ? FittedFunction::kBurr
                                  : s.form == kArctangentForm ? FittedFunction::kArctangent
                                  : s.form == kHetLogitForm ? FittedFunction::kHeteroscedasticLogit
                                                            : FittedFunction::kLogit;
    p.type = FittedFunctionCode(fitted);
    p.b = b;
    p.V = r.stored.V;
    const bool blocks =
        fitted == FittedFunction::kMultinomialLogit || fitted == FittedFunction::kSequentialLogit;
    p.m1 = blocks ? K : n;
    p.m2 = blocks ? Lb : n;
  }

  // The stored results.
  for (int slot : {kScalarSsqrd, kScalarRsqrd, kScalarS, kScalarSumsqdev, kScalarDegfrdm, kScalarSy,
                   kScalarYbar, kScalarKreg, kScalarNreg, kScalarLogl, kScalarLmda, kScalarTheta})
    r.scalars.push_back({slot, 0.0});
  r.scalars.push_back({kScalarNreg, N});
  r.scalars.push_back({kScalarKreg, static_cast<double>(K)});
  r.scalars.push_back({kScalarLogl, logl});
  r.exit_code = singular != 0 ? ExitCode::kSingularMatrix : ExitCode::kFinished;
  cmd.stored = n <= kLogitStoredParameterLimit;
  const bool stored = cmd.stored;
  r.stored.store = stored;
  if (stored) {
    // B_LOGIT: K zeros for outcome 0, then the coefficient blocks of outcomes 1..J-1.
    r.stored.third.assign(Z(J * K + 1), 0.0);
    for (int e = 1; e <= K * Lb; ++e) r.stored.third[Z(K + e)] = b[Z(e)];
    r.stored.third_name = "B_LOGIT";
    std::vector<EngineName>& labels = r.labels.names;
    labels.assign(Z(n + 1), EngineName());
    // One variable per parameter: the regressors of each block, then the variance variables
    // or the shape's label slot.
    std::vector<int>& label_list = r.labels.list;
    label_list = reg;
    for (int j = 2; j <= Lb; ++j) label_list.insert(label_list.end(), reg.begin() + 1, reg.end());
    label_list.insert(label_list.end(), vlist.begin(), vlist.end());
    if (s.form == kScobitForm) {
      label_list.push_back(kShapeLabelSlot);
      r.scalars.push_back({kScalarLmda, b[Z(n)], "GAMMA"});
    }
    for (int c = 1; c <= s.branches; ++c) {
      label_list.push_back(kShapeLabelSlot + c - 1);
      labels[Z(K * Lb + c)] = EngineName(cmd.branch_label[Z(c - 1)]);
    }
    if (binary) {
      r.labels.prefixed.push_back({1, K, "B", "", 1});
      for (int j = 1; j <= Hn; ++j) {
        EngineName v;
        GetVariableName(vlist[Z(j - 1)], v);
        labels[Z(K + j)] = EngineName("C_" + v.str().substr(0, 6));
      }
      if (s.form == kScobitForm) labels[Z(n)] = EngineName("Gamma");
    } else {
      for (int j = 1; j <= Lb; ++j)
        for (int k = 1; k <= K; ++k)
          labels[Z((j - 1) * K + k)] = EngineName(recio::FormatLine("('B',I2,'_',I2,2X)", {j, k}));
    }
  }
}

// After the coefficient table: VARB as the table used it, the binary model's outcome for
// PARTIALS, and the partial effects.
void ReportLogitEffects(LogitCommand& cmd, const EstimationResult& r) {
  const int y = cmd.y;
  const int K = cmd.K;
  const std::vector<int>& reg = cmd.reg;
  const bool marginal = cmd.marginal;
  const std::vector<int>& vlist = cmd.vlist;
  const int Hn = cmd.Hn;
  const LogitSampleRecord& s = cmd.s;
  const Vec& means = cmd.means;
  const bool proportions = cmd.proportions;
  const int J = cmd.J;
  const int n = cmd.n;
  const EngineName& lhs = cmd.lhs;
  const std::vector<std::string>& outcome = cmd.outcome;
  const Vec& b = cmd.b;
  Vec& V = cmd.V;
  const bool binary = cmd.binary;
  const bool odds = cmd.odds;
  // V as the table used it, after any cluster correction.
  if (!odds)
    for (int e = 1; e <= n * n; ++e) V[Z(e)] = r.V[Z(e)];
  if (binary) {
    PartialsModelSetup.outcome_form = 2;
    PartialsModelSetup.y1 = y;
    PartialsModelSetup.y2 = 0;
  }

  // The partial effects.
  if (marginal) {
    MultinomialEffectsInput in;
    in.J = J;
    in.K = K;
    in.list = reg.data();
    in.b = b.data();
    in.V = V.data();
    in.means = means.data();
    in.outcome = &outcome;
    in.dependent = lhs.str();
    in.proportions = proportions;
    in.rows = s.x.data();
    in.N = s.N;
    in.n = n;
    in.H = Hn;
    std::vector<int> variance(Z(Hn + 1), 0);
    for (int j = 1; j <= Hn; ++j) variance[Z(j)] = vlist[Z(j - 1)];
    in.variance = variance.data();
    in.sequential = cmd.sequential;
    if (s.form != kPlainLogit)
      ReportSingleIndexEffects(in, s.form == kScobitForm       ? kScobitEffects
                                   : s.form == kArctangentForm ? kArctangentEffects
                                                               : kHeteroscedasticEffects);
    else if (binary)
      ReportBinaryLogitEffects(in);
    else
      ReportMultinomialLogitEffects(in);
  }
}

}  // namespace logit_command_internal

}  // namespace tbk
