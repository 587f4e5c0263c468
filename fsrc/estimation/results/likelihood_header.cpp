// The likelihood model header box (see likelihood_header.h), composed line by line in
// OutputPageBuffer from its edit-descriptor formats: 47 characters wide between "+" rules.
#include "fsrc/estimation/results/likelihood_header.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/table_state.h"
#include "fsrc/estimation/results/first_step_scores.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The box is 47 characters wide, and each format below has to add up to that or the right border
// steps out of line. For kValueLine the sum is 2 + 25 + 14 + 6 = 47.
constexpr int kBoxWidth = 47;
constexpr const char* kValueLine = "('| ',A25,F14.5,'     |')";
constexpr const char* kChiLine = "(A15,I3,'](P=',F5.3,') ',F12.5,5X,'|')";
constexpr const char* kCriterionLine = "('|',A12,' =',F9.1,1X,A3,'/N = ',F8.3,5X,'|')";

// Appends one line to the page buffer. Lines count from 1, so count is raised before the store and
// always names the last line written. A line that would pass kPageBufferLines - 1 is dropped
// silently.
void Put(const std::string& line) {
  if (OutputPageBuffer.count >= kPageBufferLines - 1) return;
  OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(line);
}

std::string Justified(std::string_view text, bool right) {
  std::string t(text);
  // Cut or padded to the fixed name length first, because the justification works in place and can
  // only move characters within that width.
  t.resize(EngineName::kLength, ' ');
  std::span<char> s(t.data(), t.size());
  if (right)
    RightJustifyText(s);
  else
    TrimLeadingBlanks(s);
  return t;
}

// The upper tail of a chi-squared statistic, 0 at or below 1e-6 and 1 at or above 0.999999.
double ClampedProbability(int df, double chi2) {
  double P = 0.0;
  ChiSquaredProbability(df, chi2, P);
  if (P <= 1e-6) P = 0.0;
  if (P >= 0.999999) P = 1.0;
  return P;
}

bool CriterionMode() {
  return std::find(std::begin(kCriterionModeCommands), std::end(kCriterionModeCommands),
                   CurrentCommandNumber) != std::end(kCriterionModeCommands);
}

// The weighting line, unless the model is unweighted (the recorded name is ONE or None).
void WeightingLine() {
  // The label is read as exactly kLength characters, so it need not end in a null.
  const std::string recorded(ModelCommandSwitches.weight_label, EngineName::kLength);
  const std::string name = std::string(EngineName(recorded).upper().padded());
  // Each unweighted name is tested both right- and left-justified, since the recorded label may
  // come either way. One sitting in mid-field, such as "  ONE   ", passes this test and is caught
  // after left-justification below, where it is shown as None.
  if (name == "     ONE" || name == "    NONE" || name == "ONE     " || name == "NONE    ") return;
  std::string shown = Justified(name, false);
  if (shown == "ONE     ") shown = "    None";
  Put(recio::FormatLine("('| Weighting variable             ',A8,'     |')",
                        {Justified(shown, true)}));
}

// The likelihood-ratio block against the restricted model.
void LikelihoodRatioLines(int J, double logL0, double logL, const LikelihoodHeaderWordsRecord& w) {
  // The caller comes here only when logL > logL0, so chi2 is positive. With logL0 = -100 and logL
  // = -90, chi2 is 20 and the pseudo R-squared is 1 - 90/100 = 0.1.
  Put(recio::FormatLine(kValueLine, {"Restricted log likelihood", logL0}));
  const double chi2 = 2.0 * (logL - logL0);
  const double P = ClampedProbability(J, chi2);
  Put(recio::FormatLine(kChiLine, {"| Chi squared [", J, P, chi2}));
  Put(recio::FormatLine(kValueLine, {"Significance level       ", P}));
  // Only the values 0 and 1 print anything here; another value leaves out both the statistic and
  // the explanation.
  if (w.no_pseudo_r2 == 0) {
    const ImputationRunStateRecord& run = ImputationRunState;
    // The first test keeps the division by logL0 away from zero. The product is nonzero only while
    // a replication run is on a numbered data set, and the ratio is then left out.
    if (std::fabs(logL0) > 1e-6 && run.replication_mode * run.current_data_set == 0)
      Put(recio::FormatLine("('| ',A25,F14.7,'     |')",
                            {"McFadden Pseudo R-squared", 1.0 - logL / logL0}));
  } else if (w.no_pseudo_r2 == 1) {
    Put("| (Cannot compute pseudo R2.  Use RHS=one |");
    Put("| to obtain the required restricted logL) |");
  }
}

// The information criteria; AIC and BIC are kept as MODELAIC and MODELBIC.
void InformationCriteria(int K, double logL, double N) {
  // With K = 3, logL = -100 and N = 50, AIC is 206, BIC 211.74, CAIC 214.74, the finite-sample
  // form 206 + 24/46 = 206.52 and Hannan-Quinn 208.18. The last column of each line is the
  // criterion divided by N, here 4.12 for AIC.
  const double aic = 2.0 * (K - logL);
  const double bic = K * std::log(N) - 2.0 * logL;
  const double caic = bic + K;
  // The divisor is held at 1 or more, so a model with nearly as many parameters as observations
  // gives neither a zero nor a negative correction.
  const double fic = aic + 2.0 * K * (K + 1.0) / std::max(1.0, N - K - 1.0);
  double hq = -2.0 * logL;
  // log(log(N)) has no finite value at N = 1 or below, so the penalty is then left out.
  if (N > 1.0) hq += 2.0 * K * std::log(std::log(N));
  int err = 0;
  // Both scalars are stored before the switch is tested, so they are set even when only the AIC
  // line is printed.
  SetScalarByName(EngineName("MODELAIC"), aic, err);
  SetScalarByName(EngineName("MODELBIC"), bic, err);
  Put(recio::FormatLine(kCriterionLine, {"Inf.Cr.AIC ", aic, "AIC", aic / N}));
  if (ModelCommandSwitches.Word(kInformationCriteriaSwitch) != 1) return;
  Put(recio::FormatLine(kCriterionLine, {"FinSmplAIC ", fic, "FIC", fic / N}));
  Put(recio::FormatLine(kCriterionLine, {"Bayes IC   ", bic, "BIC", bic / N}));
  Put(recio::FormatLine(kCriterionLine, {"CnsistntAIC", caic, "CIC", caic / N}));
  Put(recio::FormatLine(kCriterionLine, {"HannanQuinn", hq, "HIC", hq / N}));
}

// The likelihood-ratio test against the previous model (;Test:), when it applies.
void PreviousModelLine(int K, double logL, double N) {
  // These scalars must still hold the previous model's values, so the box has to be composed
  // before the new model's results are posted.
  const int Kp = static_cast<int>(ResultScalar(kScalarKreg));
  const double Np = std::trunc(ResultScalar(kScalarNreg));
  const double logLp = ResultScalar(kScalarLogl);
  // Equal parameter counts would leave zero degrees of freedom, and log likelihoods from samples
  // of different size are not comparable.
  if (Kp == K || Np != std::trunc(N)) return;
  // The model with more parameters must also have the higher log likelihood. Going from K = 3,
  // logL = -120 to K = 5, logL = -115 gives chi2 = 10 with 2 degrees of freedom. A NaN log
  // likelihood fails both comparisons and also returns.
  if (!((K < Kp && logL < logLp) || (K > Kp && logL > logLp))) return;
  const double chi2 = 2.0 * std::fabs(logLp - logL);
  if (!(chi2 > 1e-8)) return;
  const int q = std::abs(Kp - K);
  Put(recio::FormatLine(kChiLine, {"| Chi2 vs prev[", q, ClampedProbability(q, chi2), chi2}));
}

}  // namespace

// Composes the box from top to bottom through Put and finishes on the closing rule. AddBoxFootLine
// relies on that rule being the last line in the buffer.
void PrintModelResultsHeader(int K, int J, double logL0, double logL, const EngineName& lhs, int n,
                             const LikelihoodHeaderWordsRecord& w) {
  const double N = n >= 0 ? n : DataAreaShape.SampleCount;
  const bool criterion = CriterionMode();
  const std::string rule = "+" + std::string(kBoxWidth - 2, '-') + "+";

  const std::string saved = OutputPageBuffer.line[1];
  for (int i = 1; i <= kPageBufferLines - 1; ++i) OutputPageBuffer.line[At(i)] = OutputLine("");
  OutputPageBuffer.count = 0;
  Put(rule);
  const std::size_t first = saved.find_first_not_of(' ');
  if (first != std::string::npos) {
    // 43 characters of title plus two borders of two characters fill the 47-character box.
    std::string title = saved.substr(first, 43);
    title.resize(static_cast<std::size_t>(TrimmedLength(title)));
    title.resize(43, ' ');
    Put("| " + title + " |");
  }
  Put(recio::FormatLine("('| Dependent variable             ',A8,'     |')",
                        {Justified(lhs.padded(), true)}));
  WeightingLine();
  double lmstat = 0.0;
  // Starts as absent, so the LM lines appear only if the lookup clears the flag.
  int absent = 1;
  GetScalarByName(EngineName("LMSTAT"), lmstat, absent);
  // An iteration limit of 0 means the estimates are still the start values, the only case in which
  // this statistic is shown.
  if (OptimizerSettings.iteration_limit == 0 && absent == 0) {
    Put(recio::FormatLine(kValueLine, {"LM Stat. at start values ", lmstat}));
    Put(recio::FormatLine("('| LM statistic kept as scalar    ',A8,'     |')", {"  LMSTAT"}));
  }
  Put(recio::FormatLine(
      kValueLine, {criterion ? "Estimation criterion     " : "Log likelihood function  ", logL}));
  // A log likelihood no higher than the restricted one would give a chi-squared of zero or less,
  // so the whole block is skipped.
  if (!criterion && J > 0 && logL > logL0) LikelihoodRatioLines(J, logL0, logL, w);
  Put(recio::FormatLine("('| Estimation based on N =',I7,', K =',I4,5X,'|')",
                        {static_cast<int>(N), K}));
  const ImputationRunStateRecord& run = ImputationRunState;
  // The imputation branch replaces the information criteria, so MODELAIC and MODELBIC are not
  // updated by such a call. The count shown is one less than the number of passes: 6 passes are
  // reported as 5 imputed samples.
  if (run.replication_mode == 1 && run.current_data_set > 0) {
    Put(recio::FormatLine("('| MI results based on',I4,' imputed samples    |')",
                          {run.number_of_passes - 1}));
    Put("| Likelihood based stats are not reliable    |");
    Put("| when using multiple imputation methods.    |");
  } else {
    InformationCriteria(K, logL, N);
  }
  if (w.constraint_count > 0)
    Put(recio::FormatLine("('| Linear constraints imposed ',I12,5X,'|')", {w.constraint_count}));
  if (FirstStepCorrectionOn())
    Put(recio::FormatLine("('| Murphy/Topel 2Step VC matrix:P=',A8,'     |')",
                          {Justified(GeneratedRegressorName().padded(), true)}));
  if (w.previous_test != 0) PreviousModelLine(K, logL, N);
  Put(rule);
  // Shared state: every box leaves this word at 0, so a value set before the call does not last
  // beyond it.
  WaldFormState.f_form = 0;
}

void AddBoxFootLine(const std::string& text, int width) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  if (page.count < 1 || page.count >= kPageBufferLines - 1) return;
  const std::string rule = page.line[At(page.count)];
  std::string body = text.substr(0, static_cast<std::size_t>(width));
  body.resize(static_cast<std::size_t>(width), ' ');
  page.line[At(page.count)] = OutputLine("| " + body + " |");
  page.line[At(++page.count)] = rule;
}

void AddResultsBoxLine(const std::string& text) {
  // 43 is the box width of 47 less the two borders of two characters.
  AddBoxFootLine(text, 43);
}

}  // namespace tbk
