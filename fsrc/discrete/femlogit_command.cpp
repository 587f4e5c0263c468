// The FEMLOGIT command (see femlogit_command.h).
#include "fsrc/discrete/femlogit_command.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/fixed_effects_logit.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/linear_model_hooks.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/estimation/results/parameter_labels.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kFemlogitError = 801;
constexpr int kMaxAlternatives = 100;
constexpr int kMaxRegressors = 100;
// ;Describe prints the distribution of the sums only below this value, so 48 periods is the
// longest panel it covers.
constexpr int kDescribedPeriodLimit = 49;

// Takes one to six digits and nothing else, so a sign, an inner blank or a decimal point fails.
// The length cap keeps std::stoi within int. On failure value is left untouched, and ReadChoices
// relies on that: its count and base stay 0 unless something else sets them.
bool ReadInteger(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoi(text);
  return true;
}

// The state of one FEMLOGIT command.
struct Femlogit {
  int nalt = 0;
  std::vector<std::string> names;  // 1-based: names[a]
  // The position of the base alternative, 1 to nalt, or 0 when there is a single alternative and
  // so nothing to compare it with.
  int base = 0;
  bool minimum_distance = false;
  int y = 0;
  EngineName lhs;
  std::vector<int> reg;  // the regressors (variable numbers), 0-based
  // The data pass.
  int period_word = 0;
  // The number of individuals, equal to the size of T; it is not the number of data rows.
  int N = 0;
  int minT = 0;
  int maxT = 0;
  std::vector<int> T;                  // per individual
  std::vector<std::vector<int>> sums;  // per alternative (1-based), per individual: times chosen
  Vec total;                           // per alternative, 1-based
  // The sum of total over the alternatives, the divisor of the printed percentages.
  double overall = 0.0;
  std::vector<int> rows;  // the sample's rows in order
  // EstimateRun stores in this record a pointer to the restrictions member below, so a copied
  // Femlogit would still point into the original. The helpers therefore take the struct by
  // reference.
  FixedEffectsLogitPanelRecord panel;
  // ;Rst=, ;Cml: and ;Start=, read by each run; the panel's criterion reads them from here.
  ParameterRestrictionTable restrictions;
};

// ;Choices= (a count or a list of names) and ;Base=.
bool ReadChoices(Femlogit& f) {
  std::string_view value;
  int count = 0;
  std::vector<std::string> names;
  if (FindSubcommandValue("CHOI", value)) {
    const std::string text = TrimmedText(value);
    if (!ReadInteger(text, count)) {
      std::size_t start = 0;
      // Without a further comma, find gives npos and min turns it into the end of the text, which
      // also ends the loop on the next test. For "CAR,BUS" the items run from 0 to 3 and from 4 to
      // 7; start then becomes 8, past the size of 7, with two names collected.
      while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        names.push_back(UpperCased(TrimmedText(text.substr(start, comma - start))).substr(0, 8));
        start = comma + 1;
      }
      count = static_cast<int>(names.size());
    }
  }
  // Without ;Choices= the count is still 0 and is refused here.
  if (count < 1 || count > kMaxAlternatives)
    return RefuseWithText(
        kFemlogitError,
        recio::FormatLine("('Invalid value given. Not 2-100 ;Choices =',I4)", {count}));
  f.nalt = count;
  f.names.assign(Z(count + 1), "");
  // The names as 8 characters, blank padded.
  for (int a = 1; a <= count; ++a) {
    // Default names count from zero while positions count from one: with ;Choices=3, alternatives
    // 1, 2 and 3 are Choice00, Choice01 and Choice02. Two digits are enough because position 100
    // becomes Choice99.
    std::string name =
        names.empty() ? recio::FormatLine("('Choice',I2.2)", {a - 1}) : names[Z(a - 1)];
    // The fixed width keeps the columns of the printed tables aligned; code that compares names
    // has to trim them first.
    name.resize(8, ' ');
    f.names[Z(a)] = name;
  }
  // Three or more alternatives are estimated one pair at a time and then averaged; one or two need
  // a single run.
  f.minimum_distance = count >= 3;
  // The last alternative is the base unless ;Base= names another.
  f.base = count > 1 ? count : 0;
  if (FindSubcommandValue("BASE", value) && count > 1) {
    const std::string text = UpperCased(TrimmedText(value));
    int b = 0;
    // A number is a position from 1; other text is matched against the names, cut to 8 characters
    // as they were. With ;Choices=3, ;Base=choice01 finds position 2. If two names are equal the
    // later one wins, and if none matches b stays 0 and is refused below.
    if (!ReadInteger(text, b)) {
      for (int a = 1; a <= count; ++a)
        if (UpperCased(TrimmedText(f.names[Z(a)])) == text.substr(0, 8)) b = a;
    }
    if (b < 1 || b > count)
      return RefuseWithText(kFemlogitError, "Unable to translate ;Base=specification in command.");
    f.base = b;
  }
  return true;
}

// The lists: the dependent variable and the regressors without ONE.
bool ReadLists(Femlogit& f) {
  ModelVariableListRecord& L = ModelVariableList;
  // The list holds the dependent variables first and the regressors after them. At least one place
  // is reserved for the left side, so the regressors start at entry 2 or later.
  const int nlhs = std::max(L.lhs_count, 1);
  f.y = L.Entry(1);
  f.lhs = VariableNameTable[Z(f.y)];
  f.reg.clear();
  for (int i = 1; i <= L.rhs_count; ++i) {
    const int v = L.Entry(nlhs + i);
    // Variable 1 is the constant ONE. It has the same value in every row, so the conditional
    // likelihood holds no information on its coefficient.
    if (v != 1) f.reg.push_back(v);
  }
  if (static_cast<int>(f.reg.size()) > kMaxRegressors)
    return RefuseWithText(kFemlogitError,
                          "FEMLogit model may not have more than 100 Rhs variables");
  if (f.reg.empty())
    return RefuseWithText(kFemlogitError, "FEMLogit model needs at least one Rhs variable.");
  return true;
}

// The data pass: individuals, periods and the dependent variable's checks and counts.
bool ReadPanelData(Femlogit& f) {
  // A positive word is the number of periods shared by all individuals; a negative one is minus
  // the number of the variable that holds T_i. With -7, the count is read from variable 7, which
  // is data column 6 counted from zero.
  f.period_word = PanelSetup.period_word;
  if (f.period_word == 0)
    return RefuseWithText(kFemlogitError, "FEMLOGIT needs ;Pds=T or a panel setting.");
  f.rows = SampleRows(DataAreaShape.SampleCount);
  const int nrows = static_cast<int>(f.rows.size());
  f.total.assign(Z(f.nalt + 1), 0.0);
  f.overall = 0.0;
  f.T.clear();
  f.sums.assign(Z(f.nalt + 1), {});
  f.minT = 0;
  f.maxT = 0;
  int at = 0;
  // Each turn takes one individual's block of Ti * nalt consecutive rows, and a variable T_i is
  // read from the block's first row. With 3 alternatives and 5 periods a block is 15 rows. The
  // loop can only finish with the sample used up exactly.
  while (at < nrows) {
    const int Ti =
        f.period_word > 0
            ? f.period_word
            : static_cast<int>(std::trunc(FetchDataCell(f.rows[Z(at)], -f.period_word - 1)));
    // Tested before the block's outcomes are read, so no index runs past the sample. Refusing Ti
    // below 1 also guarantees that the position moves forward on every turn.
    if (Ti < 1 || at + Ti * f.nalt > nrows)
      return RefuseWithText(kFemlogitError,
                            "Number of rows in data do not match NALT and TI) given");
    // Opens this individual's counter for every alternative; the back() calls below depend on it.
    for (int a = 1; a <= f.nalt; ++a) f.sums[Z(a)].push_back(0);
    for (int t = 0; t < Ti; ++t) {
      double period_sum = 0.0;
      bool missing = false;
      for (int a = 1; a <= f.nalt; ++a) {
        const double v = FetchDataCell(f.rows[Z(at + t * f.nalt + a - 1)], f.y - 1);
        // This test has to come before the binary check, or a missing outcome would be refused as
        // a value other than 0 or 1. The period's other outcomes are still counted, but the period
        // is excused from the one-choice rule, and LayOutPanel marks it incomplete.
        if (IsMissingValue(v)) {
          missing = true;
          continue;
        }
        if (v != 0.0 && v != 1.0)
          return RefuseWithText(kFemlogitError, "LHS Data for FEMLOGIT must be binary.");
        f.total[Z(a)] += v;
        f.overall += v;
        period_sum += v;
        if (v == 1.0) ++f.sums[Z(a)].back();
      }
      // With one alternative the outcome is a plain 0 or 1 per period, so a period without a
      // choice is valid there.
      if (f.nalt > 1 && !missing && period_sum != 1.0)
        return RefuseWithText(kFemlogitError,
                              "LHS variable must be 1 for only one alt in choice set");
    }
    f.T.push_back(Ti);
    // The first individual sets the minimum outright, because the initial 0 would otherwise win
    // every comparison.
    f.minT = f.T.size() == 1 ? Ti : std::min(f.minT, Ti);
    f.maxT = std::max(f.maxT, Ti);
    at += Ti * f.nalt;
  }
  f.N = static_cast<int>(f.T.size());
  if (f.N == 0)
    return RefuseWithText(kFemlogitError, "Number of rows in data do not match NALT and TI) given");
  return true;
}

// The regressors that do not vary across the alternatives of a choice set are dropped, each
// with its note.
bool DropChoiceInvariantRegressors(Femlogit& f) {
  // The check is a hook that may not be set, in which case all regressors stay. With one
  // alternative there is nothing within a choice set to compare.
  if (f.nalt < 2 || FamilyHandovers.linear_model.check_panel_for_fixed_effects == nullptr)
    return true;
  const int K = static_cast<int>(f.reg.size());
  // The hook works with 1-based arrays, hence the extra element at the front.
  std::vector<int> list(Z(K + 1), 0), failing(Z(K + 1), 0);
  for (int k = 1; k <= K; ++k) list[Z(k)] = f.reg[Z(k - 1)];
  int flag = 0, nfailing = 0;
  FamilyHandovers.linear_model.check_panel_for_fixed_effects(list.data(), K, f.nalt, flag,
                                                             failing.data(), nfailing);
  if (nfailing == 0) return true;
  std::vector<char> drop(Z(K + 1), 0);
  for (int i = 1; i <= nfailing; ++i) {
    // The hook reports positions in the list passed to it, not variable numbers. Turning them into
    // flags keeps the surviving regressors in command order, whatever order or repetition the
    // report has.
    const int k = failing[Z(i)];
    if (k >= 1 && k <= K) drop[Z(k)] = 1;
  }
  std::vector<int> kept;
  for (int k = 1; k <= K; ++k) {
    if (drop[Z(k)] == 0) {
      kept.push_back(f.reg[Z(k - 1)]);
      continue;
    }
    WriteOutputLine("*Choice invariant variable " +
                    std::string(VariableNameTable[Z(f.reg[Z(k - 1)])].trimmed()) +
                    " has been dropped from the model.");
  }
  // The list must be final before LayOutPanel runs, since that takes K and the columns of x from
  // it.
  f.reg = kept;
  if (f.reg.empty())
    return RefuseWithText(kFemlogitError, "FEMLogit model needs at least one Rhs variable.");
  return true;
}

// The panel record of the criterion: every slot's outcome and regressors.
void LayOutPanel(Femlogit& f) {
  FixedEffectsLogitPanelRecord& p = f.panel;
  p = FixedEffectsLogitPanelRecord{};
  p.nalt = f.nalt;
  p.K = static_cast<int>(f.reg.size());
  p.base = f.base;
  p.minimum_distance = f.minimum_distance;
  // Running totals of the periods, starting at 0: for T of 5 and 3 this becomes 0, 5, 8, so the
  // second individual owns periods 5 to 7, and the last entry is the total.
  p.first.assign(1, 0);
  int periods = 0;
  for (const int Ti : f.T) {
    periods += Ti;
    p.first.push_back(periods);
  }
  const int slots = periods * f.nalt;
  p.y.assign(Z(slots), 0.0);
  // Stored by slot, K values each: regressor k (from 1) of slot q (from 0) is at q * K + k - 1.
  p.x.assign(Z(slots) * Z(p.K), 0.0);
  p.row.assign(Z(slots), 0);
  p.complete.assign(Z(periods), 1);
  // The dependent variable goes first, so in the callback below X[0] is the outcome and X[k] the
  // k-th regressor.
  std::vector<int> list{f.y};
  list.insert(list.end(), f.reg.begin(), f.reg.end());
  const std::vector<int> rows(f.rows.begin(), f.rows.begin() + slots);
  std::vector<char> missing(Z(slots), 0);
  FillFromRowsInBlocks(rows, list, [&](int q, const double* X) {
    p.row[Z(q)] = rows[Z(q)];
    p.y[Z(q)] = X[0];
    for (int k = 0; k <= p.K; ++k)
      if (IsMissingValue(X[k])) missing[Z(q)] = 1;
    for (int k = 1; k <= p.K; ++k) p.x[Z(q) * Z(p.K) + Z(k - 1)] = X[k];
  });
  // One missing value, in the outcome or in a regressor of a single alternative, marks the whole
  // period incomplete. With 3 alternatives, a gap in slot 7 falls in period 2 and clears that
  // period's flag.
  for (int t = 0; t < periods; ++t)
    for (int a = 0; a < f.nalt; ++a)
      if (missing[Z(t) * Z(f.nalt) + Z(a)] != 0) p.complete[Z(t)] = 0;
}

void PrintSummaries(const Femlogit& f) {
  const std::string rule67(67, '-');
  WriteOutputLine(rule67);
  WriteOutputLine("Fixed Effects Multinomial Logit Model");
  WriteOutputLine(
      recio::FormatLine("('Sample contains',I7,' individuals.',7X,'MinT(i)=',I3,',  MaxT(i)=',I3)",
                        {f.N, f.minT, f.maxT}));
  if (f.base > 0)
    WriteOutputLine("Summary of Observed Choices" + std::string(13, ' ') + f.names[Z(f.base)] +
                    " is the base choice");
  else
    WriteOutputLine("Summary of Observed Choices");
  WriteOutputLine("Choice     % of Observed   Total   Choice     % of Observed   Total");
  WriteOutputLine(rule67);
  std::string line;
  for (int a = 1; a <= f.nalt; ++a) {
    // The total can be zero, for instance in a single-alternative panel where the outcome is 0
    // throughout; the percentage is then shown as 0.
    const double pct = f.overall > 0.0 ? 100.0 * f.total[Z(a)] / f.overall : 0.0;
    const std::string cell = recio::FormatLine(
        "(A8,F13.2,I11)", {f.names[Z(a)], pct, static_cast<int>(std::lround(f.total[Z(a)]))});
    // Two alternatives share a printed line: the first cell waits in line until the second
    // arrives, and with an odd number the last one is written after the loop.
    if (line.empty()) {
      line = cell;
    } else {
      WriteOutputLine(line + "   " + cell);
      line.clear();
    }
  }
  if (!line.empty()) WriteOutputLine(line);

  // The exclusions.
  WriteOutputLine(std::string(54, '-'));
  WriteOutputLine("Sample Exclusions: Number of Choice Situations Dropped");
  WriteOutputLine("Choice--   Number never chose      Number always chose");
  WriteOutputLine("--------   ------------------      -------------------");
  for (int a = 1; a <= f.nalt; ++a) {
    // An individual's count for an alternative is compared with 0 and with that individual's own
    // number of periods, so unbalanced panels are handled too. With T_i of 5, a count of 0 is
    // never and 5 is always.
    int never = 0, always = 0;
    for (int i = 0; i < f.N; ++i) {
      const int s = f.sums[Z(a)][Z(i)];
      if (s == 0) ++never;
      if (s == f.T[Z(i)]) ++always;
    }
    WriteOutputLine(recio::FormatLine("(A8,2X,A6,I7,17X,I7)",
                                      {f.names[Z(a)], a == f.base ? "(base)" : "", never, always}));
  }
  WriteOutputLine("If alt is never chosen, case not used for this choice.");
  WriteOutputLine("If alt is always chosen, case not used for any choice.");

  // The distribution of the sums, per alternative, on a balanced panel.
  if (ModelCommandSwitches.Word(kDescribeSwitch) == 0 || f.minT != f.maxT ||
      f.maxT >= kDescribedPeriodLimit)
    return;
  const int T = f.maxT;
  for (int a = 1; a <= f.nalt; ++a) {
    // The panel is balanced at this point, so a sum lies between 0 and T and needs T + 1 counters.
    std::vector<int> count(Z(T + 1), 0);
    int largest = 0;
    for (int i = 0; i < f.N; ++i) {
      const int s = f.sums[Z(a)][Z(i)];
      ++count[Z(s)];
      largest = std::max(largest, s);
    }
    WriteOutputLine(rule67);
    WriteOutputLine("Panel Data Binomial Logit Model");
    WriteOutputLine("Dependent variable " + std::string(f.lhs.trimmed()));
    WriteOutputLine(recio::FormatLine("('Number of individuals',I9)", {f.N}));
    if (f.period_word > 0)
      WriteOutputLine(recio::FormatLine("('Number of periods    ',I9)", {T}));
    else
      WriteOutputLine("Number of periods     " +
                      std::string(VariableNameTable[Z(-f.period_word)].trimmed()));
    WriteOutputLine("Conditioning event = the sum of " + f.names[Z(a)]);
    WriteOutputLine("Observed distribution of sums by periods");
    // Seven sums to a block, up to the largest one observed: if that is 9, the first block shows 0
    // to 6 and the second 7 to 9.
    for (int s0 = 0; s0 <= largest; s0 += 7) {
      const int s1 = std::min(largest, s0 + 6);
      std::string sum = "Sum   ", number = "Number", pct = "Pct.  ";
      for (int s = s0; s <= s1; ++s) {
        sum += recio::FormatLine("(I9)", {s});
        number += recio::FormatLine("(I9)", {count[Z(s)]});
        pct += recio::FormatLine("(F9.1)", {100.0 * count[Z(s)] / f.N});
      }
      WriteOutputLine(sum);
      WriteOutputLine(number);
      WriteOutputLine(pct);
    }
  }
  WriteOutputLine(rule67);
}

// One run of criterion 52 from b = 0 (with ;Rst=/;Cml:): the full estimates, their covariance
// (K x K by rows, 1-based), the log likelihood at the estimates and at the start, and the
// gradient at the estimates. False after a reported error (EXITCODE set).
struct Run {
  Vec b, V, g;
  double logl = 0.0;
  double logl0 = 0.0;
};

// Maximises over the free parameters only, then evaluates and inverts the Hessian there and
// expands the results to all K coefficients. The caller must have laid out the panel and set its
// current alternative. The restrictions are parsed anew on each call.
bool EstimateRun(Femlogit& f, Run& run) {
  FixedEffectsLogitPanelRecord& p = f.panel;
  const ParameterRestrictionTable& t = f.restrictions;
  p.restrictions = &t;
  const int K = p.K;
  // One generous size serves all the work arrays. The Hessian view needs (nfree + 2) squared
  // elements plus the unused element 0: with K = 4 and no restrictions that is 37, and 50 are
  // allocated.
  const std::size_t big = Z((K + 3) * (K + 3) + 1);
  Vec b(big, 0.0), work(big, 0.0);
  int nfree = K;
  {
    Vec bfree(big, 0.0);
    int status = 0;
    // The start position is held at 0 only while the restriction list is parsed; leaving the block
    // puts it back.
    const RestoreOnExit start(ModelCommandSwitches.start_position(), 0);
    ParseRestrictionList(f.restrictions, b.data(), K, bfree.data(), nfree, status);
    if (status != 0) return false;
    if (nfree < 1) return RefuseWithText(kFemlogitError, "FEMLogit model has no free parameters.");
    // Discards what the parser left in b, so that it holds the nfree free values in front and
    // zeros behind them.
    std::fill(b.begin(), b.end(), 0.0);
    for (int i = 1; i <= nfree; ++i) b[Z(i)] = bfree[Z(i)];
  }
  // The panel record is shared by all runs, so the flag has to be raised again for each one; the
  // starting log likelihood is taken from the same record at the end.
  p.first_evaluation = true;
  int status = 0;
  const OptimizerOutcome outcome = RunIterativeOptimizer(
      {.start = OptimizerStart(b, nfree), .code = kFixedEffectsLogitCriterionCode, .data = p});
  outcome.CopyEstimatesTo(b);
  status = outcome.status;
  if (status != 0) return false;
  // The Hessian at the estimates, inverted.
  Vec H(big, 0.0), gg(big, 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), nfree),
                      .H = Vec1<double>(H.data(), (nfree + 2) * (nfree + 2))};
  EvaluateModelCriterion(kFixedEffectsLogitCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), nfree), out, p);
  if (out.err != 0) {
    SetExitCode(ExitCode::kCriterionNotComputable);
    return RefuseWithText(kFemlogitError, "Unable to compute function or gradient at estimates.");
  }
  double logdet = 0.0;
  int singular = 0;
  // Inverts in place: from here on H holds the covariance of the free parameters, no longer the
  // Hessian.
  InvertPackedSymmetricMatrix(logdet, nfree, H.data(), work.data(), 1, 0, singular);
  if (singular != 0) {
    SetExitCode(ExitCode::kSingularMatrix);
    return RefuseWithText(kFemlogitError,
                          "Models - estimated variance matrix of estimates is singular ");
  }
  // Both tests are needed, because restrictions can be in force even when the number of free
  // parameters equals K.
  const bool restricted = nfree != K || RestrictionsInForce(t);
  Vec full(b), Vfull(big, 0.0);
  std::copy(H.begin(), H.begin() + static_cast<std::ptrdiff_t>(nfree * nfree + 1), Vfull.begin());
  if (restricted) {
    ExpandRestrictedParameters(t, full.data(), work.data(), K, 1);
    // The covariance is expanded in packed form, so it is packed at its free size first and
    // unpacked at the full size afterwards. With K = 4 and 3 free parameters, a 3 x 3 matrix goes
    // in and a 4 x 4 one comes out.
    PackSymmetricMatrix(Vfull.data(), nfree);
    ExpandRestrictedParameters(t, Vfull.data(), work.data(), K, 2);
    UnpackSymmetricMatrix(Vfull.data(), K);
  }
  run.b.assign(full.begin(), full.begin() + K + 1);
  run.V.assign(Vfull.begin(), Vfull.begin() + K * K + 1);
  run.g.assign(gg.begin(), gg.begin() + K + 2);
  // The optimiser works on the negative of the log likelihood, so the sign is turned back here.
  run.logl = -out.F;
  run.logl0 = p.logl0;
  return true;
}

// A K x K symmetric matrix (by rows, 1-based) inverted in place; false when singular.
bool InvertFull(Vec& A, int K) {
  Vec work(Z(K + 1), 0.0);
  // Makes room for elements 1 to K * K; a matrix that is already large enough is neither cut nor
  // moved.
  A.resize(std::max(A.size(), Z(K * K + 1)), 0.0);
  double logdet = 0.0;
  int status = 0;
  InvertPackedSymmetricMatrix(logdet, K, A.data(), work.data(), 2, 0, status);
  return status == 0;
}

void Publish(Femlogit& f, const Run& fit) {
  const int K = f.panel.K;
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("Fixed Effects  Multinomial Logit  Model");
  {
    // The statistic's routine takes writable pointers, so it is given copies and the fit stays as
    // estimated for the steps below.
    Vec g(fit.g), V(fit.V);
    g.resize(Z(K + 2), 0.0);
    StoreLmStatistic(g.data(), V.data(), K);
  }
  {
    // The sample count stands at the number of individuals while the header is printed, then
    // returns to the number of rows. For 100 individuals with 5 periods and 3 alternatives it goes
    // from 1500 to 100 and back.
    const RestoreOnExit count(DataAreaShape.SampleCount, f.N);
    PrintModelResultsHeader(K, K, fit.logl0, fit.logl, f.lhs);
  }
  AddResultsBoxLine(f.minimum_distance ? "Estimator is Minimum Distance Wtd. Avrg"
                                       : "Estimator is Conditional Max Likelihood");
  EstimationResult r;
  r.b = fit.b;
  r.V = fit.V;
  r.codes.assign(Z(K + 1), 0);
  // Codes are the variable numbers of the regressors that survived the choice-invariance check, in
  // the same order as the coefficients.
  for (int k = 1; k <= K; ++k) r.codes[Z(k)] = f.reg[Z(k - 1)];
  r.clear_first = kScalarSsqrd;
  r.clear_last = kScalarTheta;
  r.scalars = {{kScalarKreg, static_cast<double>(K)},
               {kScalarNreg, static_cast<double>(f.N)},
               {kScalarLogl, fit.logl}};
  r.table_entry.label = "FEMLogit";
  r.table_entry.statistics = {{"Log-L", fit.logl}, {"Log-L(0)", fit.logl0}};
  r.exit_code = ExitCode::kFinished;
  PublishEstimates(r);
}

}  // namespace

void RunFemlogitCommand(ModelCommandRecord&) {
  SetExitCode(ExitCode::kSettingUp);
  Femlogit f;
  // The order matters: the data pass needs the number of alternatives and the dependent variable,
  // and the drop needs both the alternatives and the regressors. The first step to fail ends the
  // command.
  if (!ReadChoices(f) || !ReadLists(f) || !ReadPanelData(f) || !DropChoiceInvariantRegressors(f))
    return;
  LayOutPanel(f);
  // Printed before any estimation, so the counts and exclusions are shown even when a run then
  // fails.
  PrintSummaries(f);
  const int K = f.panel.K;
  // One run with every non-base alternative, or one per non-base alternative combined.
  std::vector<int> currents;
  if (f.minimum_distance) {
    for (int a = 1; a <= f.nalt; ++a)
      if (a != f.base) currents.push_back(a);
  } else {
    // Position 0 is no alternative; it marks the single run that is not tied to one.
    currents.push_back(0);
  }
  Run fit;
  Vec S(Z(K * K + 1), 0.0), s(Z(K + 1), 0.0);
  // A view on S, so the additions through it build up the sum of the weight matrices in S itself.
  const Mat1<double> sm(S, K, K);
  for (const int a : currents) {
    f.panel.current = a;
    Run run;
    if (!EstimateRun(f, run)) return;
    if (!f.minimum_distance) {
      fit = run;
      break;
    }
    // The inversion overwrites its argument, so it works on a copy of the run's covariance.
    Vec W(run.V);
    if (!InvertFull(W, K)) {
      SetExitCode(ExitCode::kSingularMatrix);
      RefuseWithText(kFemlogitError,
                     "Models - estimated variance matrix of estimates is singular ");
      return;
    }
    const Mat1<const double> inverse(W, K, K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) {
        const double w = inverse(i, j);
        sm(i, j) += w;
        // Adds W_h b_h to s, alongside W_h in S. With K = 1, estimates 1 and 2 and variances 0.5
        // and 1 give weights 2 and 1, so S is 3 and s is 2 + 2 = 4.
        s[Z(i)] += w * run.b[Z(j)];
      }
    // The reported log likelihoods are the sums over the pairwise runs, at the estimates and at
    // the start alike.
    fit.logl += run.logl;
    fit.logl0 += run.logl0;
    fit.g = run.g;
  }
  if (f.minimum_distance) {
    if (!InvertFull(S, K)) {
      SetExitCode(ExitCode::kSingularMatrix);
      RefuseWithText(kFemlogitError,
                     "Models - estimated variance matrix of estimates is singular ");
      return;
    }
    // The inverse of the summed weights is itself the covariance of the combined estimates.
    // Continuing the example, V is 1/3 and b is 4/3, nearer to the estimate with the smaller
    // variance.
    fit.V.assign(S.begin(), S.begin() + K * K + 1);
    fit.b.assign(Z(K + 1), 0.0);
    const Mat1<const double> fv(fit.V, K, K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= K; ++j) fit.b[Z(i)] += fv(i, j) * s[Z(j)];
  }
  Publish(f, fit);
}

}  // namespace tbk
