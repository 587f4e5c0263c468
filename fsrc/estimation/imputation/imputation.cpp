// Multiple imputation (see imputation.h).
#include "fsrc/estimation/imputation/imputation.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/command_loop.h"
#include "fsrc/core/command_reader.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/records/table_state.h"
#include "fsrc/numerics/eigenvalues.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/sample_command.h"
#include "platform/recio/format.h"

namespace tbk {

// current_equation carries a command through its stages: 0 when idle, kImputationPendingEquation
// once ParseImputeCommand accepts a model, the table slot once SetUpImputationEquation has chosen
// one, and kImputationFillEquation while a fill runs. Equations occupy slots 1 to count without
// gaps.
ImputationEquationTableRecord ImputationEquationTable;

namespace {

// The rows an imputation run fills: recorded by its first step, read by its draws and its
// restore.
MissingPatternListRecord MissingPatternList;

constexpr int kImputeError = 798;
constexpr int kFillError = 801;
constexpr int kTableError = 851;
// RecordImputationEquation refuses an equation whose left or right side has a variable code above
// this one.
constexpr int kInteractionCode = 920;
constexpr int kCategoryLimit = 50;
// Indices are clamped to plus or minus this bound before they enter an exponential, so e^z stays
// finite and above zero.
constexpr double kIndexBound = 100.0;
constexpr std::string_view kMatrixName = "ImputEqn";

constexpr std::string_view kDuringRunText = "IMPUTE;Lhs= . . . must precede EXEC;Imputation ...";
constexpr std::string_view kOnlyText = "IMPUTE allows only LHS, RHS and Type specifications";
constexpr std::string_view kTypeText = "TYPE must be M, B, F, C, T or O in IMPUTE command";
constexpr std::string_view kMissingPartText =
    "IMPUTE must contain LHS, RHS and Type specifications;";
constexpr std::string_view kNoModelText =
    "No imputation model was fit for RHS variable in IMPUTE;Fill";
constexpr std::string_view kFillInModelText =
    "LHS var in IMPUTE;fill may not be in an imputation model";
constexpr std::string_view kFullText = "Imputation models table is full (30 equations)";
constexpr std::string_view kTooLongText = "Imputation equation has more than 50 coefficients.";
constexpr std::string_view kFillListText =
    "IMPUTE;LHS=.;RHS=.;Type=Fill$ must have 1 var on L and R.";
constexpr std::string_view kFillOneText = "Cannot impute from or to ONE.";

// Calls visit(row) for every row of the current sample, in order (nothing is loaded).
template <typename Visit>
void ForEachSampleRow(Visit&& visit) {
  // Rows are fetched in blocks. Each search is given the next position and the last row found, so
  // it can go on from there; a search that finds nothing ends the walk, which otherwise would
  // never finish.
  const int count = DataAreaShape.SampleCount;
  int rows[kSampleRowBlock];
  int done = 0;
  int previous = 0;
  while (done < count) {
    const int n = FindSampleRows(done + 1, previous, rows, std::min(count - done, kSampleRowBlock));
    if (n <= 0) break;
    for (int i = 0; i < n; ++i) visit(rows[i]);
    done += n;
    previous = rows[n - 1];
  }
}

void RunInternal(std::string_view text, void (*routine)()) {
  // The current command text comes back when this scope ends. ParseImputeCommand relies on it: it
  // runs SampleAll and then still splits its own command.
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(text);
  routine();
}

// SAMPLE;ALL with no draw in force.
void SampleAll() {
  RunInternal("A$", &RunSampleCommand);
}

ImputationEquation& Equation(int j) {
  return ImputationEquationTable.equation[At(j)];
}

// The number of coefficients the draw uses, and the entries an equation needs in the table.
int NeededTerms(int type, int k) {
  // The linear model needs one place more, because RecordImputationEquation puts the residual
  // standard deviation and the degrees of freedom at k + 1.
  return type == kImputeLinear ? k + 1 : k;
}

// True when the K estimates hold exactly the coefficients the draw reads for k regressors.
bool FitMatchesRegressors(int type, int category, int K, int k) {
  // With 4 regressors and category 3, a multinomial fit must have exactly 12 estimates. An ordered
  // fit may have more than k, the surplus being its thresholds.
  if (type == kImputeLogit && category >= 2) return K == category * k;
  if (type == kImputeOrdered) return K >= k;
  return K == k;
}

// The category word as the fit leaves it: a logit with J outcomes beyond the base estimates
// one block of k coefficients per outcome (multinomial when J >= 2, else as the letter asked);
// an ordered model estimates its thresholds after the k coefficients of its index.
int FittedCategoryWord(int type, int requested, int K, int k) {
  // For example, 12 estimates on 4 regressors give 3, and an ordered fit of 7 estimates on 5
  // regressors gives 2 thresholds. A multinomial request whose fit has a single block becomes 0, a
  // binary logit.
  if (type == kImputeLogit && k > 0 && K / k >= 2) return K / k;
  if (type == kImputeLogit) return requested == 1 ? 1 : 0;
  if (type == kImputeOrdered) return std::max(K - k, 0);
  return requested;
}

std::string_view TypeText(const ImputationEquation& e) {
  switch (e.type) {
    case kImputeLinear:
      return "LR";
    case kImputePoisson:
      return "PR";
    case kImputeOrdered:
      return "OL";
    default:
      return e.category == 0 ? "BR" : e.category == 1 ? "FL" : "ML";
  }
}

// The segments of the command text: each from its first character to the one before its
// ";" or "$".
std::vector<std::string> Segments() {
  std::vector<std::string> out;
  const int dollar = CommandBuffer.EndPosition();
  const std::string text(CommandBuffer.View(1, dollar > 0 ? dollar - 1 : 0));
  std::size_t start = 0;
  // The test includes the end of the text, so an empty text or a closing semicolon yields an empty
  // segment, which ParseImputeCommand refuses as an unknown specification.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string ValueOf(const std::string& segment) {
  const std::size_t eq = segment.find('=');
  return eq == std::string::npos ? std::string() : segment.substr(eq + 1);
}

// The fill form: one variable on each side.
int RunFillForm(const std::string& lhs_text, const std::string& rhs_text) {
  // Each side must be a single name of at most 8 characters; a comma means a list and is refused.
  if (lhs_text.empty() || rhs_text.empty() || lhs_text.find(',') != std::string::npos ||
      rhs_text.find(',') != std::string::npos || lhs_text.size() > 8 || rhs_text.size() > 8) {
    ReportErrorText(kTableError, kFillListText);
    return 0;
  }
  if (lhs_text == "ONE" || rhs_text == "ONE") {
    ReportErrorText(kTableError, kFillOneText);
    return 0;
  }
  const int rhs = FindVariable(EngineName(rhs_text));
  // Slot 1 is the constant, so a result of 1 or less means there is no variable here that could
  // have an equation.
  if (rhs <= 1) {
    ReportErrorText(kFillError, kNoModelText);
    return 0;
  }
  // The fill is complete on return, and the 0 passed back through ParseImputeCommand means that no
  // model is to be estimated.
  FillImputedVariable(EngineName(lhs_text), rhs);
  return 0;
}

// The current data rows (all rows after SAMPLE;ALL).
int DataRows() {
  return DataAreaShape.SampleCount;
}

// The value drawn for row r of equation e; false when a regressor is missing.
bool DrawValue(const ImputationEquation& e, int row, double& value) {
  // e.count is the number of estimates, not of regressors. A multinomial equation with 12
  // estimates and category 3 has 12 drawn coefficients but 4 regressors; an ordered one with 7
  // estimates and 2 thresholds has 5 of each.
  const int k = e.count;
  const bool multinomial = e.type == kImputeLogit && e.category >= 2;
  const int m = e.type == kImputeOrdered ? e.category : 0;
  const int c = multinomial ? e.category : 1;
  const int kc = std::max(k / c, 0);
  const int nb = k - m;                     // coefficients drawn
  const int nx = multinomial ? kc : k - m;  // regressors
  std::vector<double> x(At(std::max(nx, 0) + 1), 0.0);
  for (int i = 1; i <= nx; ++i) {
    const int v = e.rhs[At(i)];
    // Variable 1 is the constant and is not fetched. Variable numbers start at 1 and data columns
    // at 0, hence v - 1.
    x[At(i)] = v == 1 ? 1.0 : FetchDataCell(row, v - 1);
    if (v != 1 && IsMissingValue(x[At(i)])) return false;
  }
  // The posterior draw b* = b - s* P z, P the stored root read as symmetric.
  double scale = 1.0;
  // For the linear model the residual variance is drawn too: s is multiplied by sqrt(df / w) with
  // w chi-squared on df degrees of freedom. With df = 50 and w = 40 the factor is sqrt(1.25),
  // about 1.118. A draw of zero leaves s as estimated.
  if (e.type == kImputeLinear) {
    const int df = e.rhs[At(k + 1)];
    double w = 0.0;
    DrawChiSquared(df, w);
    scale = w > 0.0 ? std::sqrt(df / w) : 1.0;
  }
  std::vector<double> b(At(nb + 1), 0.0), bstar(At(nb + 1), 0.0);
  for (int i = 1; i <= nb; ++i) b[At(i)] = e.coefficient[At(i)];
  DrawPosteriorCoefficients(b.data(), e.factor.base(), nb, bstar.data());
  // The same factor stretches the deviation of the drawn coefficients from the estimates, so
  // coefficients and noise of one draw belong to one residual variance. For the other models it is
  // 1 and changes nothing.
  for (int i = 1; i <= nb; ++i) bstar[At(i)] = b[At(i)] + scale * (bstar[At(i)] - b[At(i)]);
  auto bounded = [](double z) { return std::clamp(z, -kIndexBound, kIndexBound); };
  double index = 0.0;
  if (!multinomial)
    for (int i = 1; i <= nx; ++i) index += bstar[At(i)] * x[At(i)];
  double y = 0.0;
  int status = 0;
  std::vector<double> p;
  switch (e.type) {
    case kImputeLinear: {
      const double s = e.coefficient[At(k + 1)];
      // A linear value is the drawn index plus normal noise with the drawn standard deviation;
      // without the noise the imputed values would vary too little.
      value = index + scale * s * DrawStandardNormal();
      return true;
    }
    case kImputePoisson:
      DrawPoisson(std::exp(bounded(index)), y);
      value = y;
      return true;
    case kImputeOrdered: {
      p.assign(At(m + 3), 0.0);
      // The first cut point is fixed at zero, so m stored thresholds make m + 2 outcomes. Each
      // cell is the difference of the distribution function at neighbouring cut points, and the
      // last takes what remains so that the cells sum to 1. The thresholds are used as estimated;
      // only the index coefficients are drawn.
      double previous = NormalCdf(-index);
      p[At(1)] = previous;
      for (int q = 1; q <= m; ++q) {
        const double next = NormalCdf(e.coefficient[At(nb + q)] - index);
        p[At(q + 1)] = next - previous;
        previous = next;
      }
      p[At(m + 2)] = 1.0 - previous;
      if (m + 2 > kCategoryLimit) break;
      DrawCategoryFromProbabilities(p.data(), m + 2, y, status);
      value = status == 0 ? y : 0.0;
      return true;
    }
    default:
      break;
  }
  if (!multinomial) {
    double pdf = 0.0, d = 0.0;
    const double pr = LogisticCdf(bounded(index), pdf, d);
    // The fractional logit imputes the probability itself, not an outcome drawn from it.
    if (e.category == 1) {
      value = pr;
      return true;
    }
    // The probabilities are one-based, so element 0 is only a filler.
    p = {0.0, 1.0 - pr, pr};
    DrawCategoryFromProbabilities(p.data(), 2, y, status);
    value = status == 0 ? y : 0.0;
    return true;
  }
  // Multinomial: category 0 the base.
  const int J = e.category;
  if (J + 1 > kCategoryLimit) {
    value = 0.0;
    return true;
  }
  std::vector<double> ex(At(J + 1), 0.0);
  // The base outcome has index 0, and e^0 gives the starting 1. If the other two exponentials are
  // 2 and 1, the total is 4 and the probabilities are 0.25, 0.5 and 0.25.
  double total = 1.0;
  const Mat1<const double> B(bstar.data(), J, kc);
  for (int q = 1; q <= J; ++q) {
    double iq = 0.0;
    for (int i = 1; i <= kc; ++i) iq += B(q, i) * x[At(i)];
    ex[At(q)] = std::exp(bounded(iq));
    total += ex[At(q)];
  }
  p.assign(At(J + 2), 0.0);
  p[At(1)] = 1.0 / total;
  for (int q = 1; q <= J; ++q) p[At(q + 1)] = ex[At(q)] / total;
  DrawCategoryFromProbabilities(p.data(), J + 1, y, status);
  value = status == 0 ? y : 0.0;
  return true;
}

// The equations a step works on: all, or the fill's one.
template <typename Visit>
void ForEachEquation(Visit&& visit) {
  // The target is the variable that receives the draws. In a run it is the equation's own left
  // side; in a fill it is the copy, so the source keeps its missing values.
  const ImputationEquationTableRecord& t = ImputationEquationTable;
  if (t.current_equation == kImputationFillEquation) {
    visit(t.fill_equation, t.fill_target);
    return;
  }
  for (int j = 1; j <= t.count; ++j) visit(j, Equation(j).lhs);
}

}  // namespace

const MissingPatternListRecord& MissingPatterns() {
  return MissingPatternList;
}

void ResetImputationRecords() {
  ImputationEquationTable = ImputationEquationTableRecord{};
  MissingPatternList = MissingPatternListRecord{};
}

// ---------------------------------------------------------------- the command

int ParseImputeCommand() {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  // Each command starts from the idle state. The result is 0 when the command was completed or
  // refused, and the model type when the text left in the command buffer is to be estimated.
  t.current_equation = 0;
  const std::string_view head = CommandBuffer.View(1, 6);
  if (head.starts_with("LIST")) {
    SampleAll();
    ListImputationEquations();
    return 0;
  }
  if (head.starts_with("DELETE")) {
    DeleteImputationEquation();
    return 0;
  }
  // This test follows LIST and DELETE, so those two are still accepted while replications are
  // running.
  if (ImputationRunState.replication_mode == 1) {
    ReportErrorText(kImputeError, kDuringRunText);
    return 0;
  }
  bool lhs = false, rhs = false, typ = false;
  std::string lhs_text, rhs_text;
  int type = 0;
  int category = 0;
  char letter = ' ';
  for (const std::string& seg : Segments()) {
    // Specifications are recognised by their first three letters, so TYP and TYPE are alike. If
    // one is given twice, the last one counts.
    if (seg.starts_with("LHS")) {
      lhs = true;
      lhs_text = ValueOf(seg);
    } else if (seg.starts_with("RHS")) {
      rhs = true;
      rhs_text = ValueOf(seg);
    } else if (seg.starts_with("TYP")) {
      typ = true;
      const std::string v = ValueOf(seg);
      letter = v.empty() ? ' ' : v[0];
      // FI must be tested before the single letter, or Type=Fill would be read as F, the
      // fractional logit. The 100 is only a marker within this function and never reaches an
      // equation.
      if (v.starts_with("FI")) {
        type = 100;
      } else {
        switch (letter) {
          case 'M':
            type = kImputeLinear;
            break;
          case 'B':
            type = kImputeLogit;
            category = 0;
            break;
          case 'F':
            type = kImputeLogit;
            category = 1;
            break;
          case 'T':
            type = kImputeLogit;
            // This is only a request for a multinomial model; FittedCategoryWord replaces it by
            // the number of outcomes found in the fit.
            category = 2;
            break;
          case 'C':
            type = kImputePoisson;
            break;
          case 'O':
            type = kImputeOrdered;
            break;
          default:
            ReportErrorText(kImputeError, kTypeText);
            return 0;
        }
      }
    } else {
      ReportErrorText(kImputeError, kOnlyText);
      return 0;
    }
  }
  if (!lhs || !rhs || !typ) {
    ReportErrorText(kImputeError, kMissingPartText);
    return 0;
  }
  // The fill leaves here before the SKIP switch is borrowed or output is held, so it has neither
  // to put back.
  if (type == 100) return RunFillForm(lhs_text, rhs_text);
  // Accepted: the equation is estimated on every complete row of the data, its results go
  // to the table instead of the output.
  SampleAll();
  t.pending_type = type;
  t.pending_category = category;
  t.current_equation = kImputationPendingEquation;
  // The user's SKIP setting is saved before it is turned on. skip_borrowed marks the loan, and
  // whichever of RecordImputationEquation and FinishImputeCommand comes first returns it and
  // clears the mark, so it is returned once.
  t.saved_skip = CommandReaderState.skip_switch;
  t.skip_borrowed = 1;
  CommandReaderState.skip_switch = 1;
  ModelOutputHold = 1;
  // The estimator sees the lists only: the Type segment is removed from the text.
  std::string text;
  for (const std::string& seg : Segments())
    if (!seg.starts_with("TYP")) text += (text.empty() ? "" : ";") + seg;
  // A command LHS=Y;RHS=ONE,X;Type=M becomes LHS=Y;RHS=ONE,X$ here.
  CommandBuffer.Assign(text + "$");
  return type;
}

bool SetUpImputationEquation(int lhs, const int* rhs, int k) {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  // Without a pending IMPUTE command the estimation is an ordinary one, and true lets it go on
  // unchanged.
  if (t.current_equation != kImputationPendingEquation) return true;
  if (NeededTerms(t.pending_type, k) > kImputationTerms) {
    ReportErrorText(kTableError, kTooLongText);
    return false;
  }
  int slot = 0;
  // A variable has at most one equation: a second model for the same left side takes over its
  // slot. This is why the test for a full table applies only to new variables.
  for (int j = 1; j <= t.count && slot == 0; ++j)
    if (Equation(j).lhs == lhs) slot = j;
  if (slot == 0) {
    if (t.count >= kImputationEquations) {
      ReportErrorText(kTableError, kFullText);
      return false;
    }
    // t.count is not raised yet. RecordImputationEquation does so once the fit is accepted, so a
    // failed model leaves no empty entry.
    slot = t.count + 1;
  }
  t.current_equation = slot;
  t.pending_lhs = lhs;
  t.pending_count = k;
  // The zeros behind the k regressors matter: RecordImputationEquation copies one entry per
  // estimate, which can be more than k.
  t.pending_rhs.fill(0);
  for (int i = 1; i <= k; ++i) t.pending_rhs[At(i)] = rhs[i];
  return true;
}

void FinishImputeCommand() {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  // RecordImputationEquation sets current_equation to 0, so a value left here means it was not
  // reached.
  if (t.current_equation != 0 && t.current_equation != kImputationFillEquation) {
    // The model did not reach its table: nothing is stored, the sample is all rows again.
    t.current_equation = 0;
    ModelOutputHold = 0;
    SampleAll();
  }
  if (t.skip_borrowed == 1) {
    CommandReaderState.skip_switch = t.saved_skip;
    t.skip_borrowed = 0;
  }
}

// ---------------------------------------------------------------- recording

void RecordImputationEquation(int K, const double* b, const double* V) {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  // The slot is taken and the state set to idle at once, so each early return below leaves no
  // command pending and no output held.
  const int j = t.current_equation;
  t.current_equation = 0;
  ModelOutputHold = 0;
  // The SKIP switch goes back before the sample does (under SKIP the sample commands keep an
  // indicator variable of their own).
  if (t.skip_borrowed == 1) {
    CommandReaderState.skip_switch = t.saved_skip;
    t.skip_borrowed = 0;
  }
  // Output is switched on for this function only, so that its messages and summary appear even
  // when the estimation ran with output suppressed.
  const RestoreOnExit suppressed(OutputSwitches.OutputSuppressed, 0);
  const int lhs = std::abs(t.pending_lhs);
  EngineName name;
  GetVariableName(lhs, name);
  bool interaction = lhs > kInteractionCode;
  // DrawValue and the counts read a variable as one column of the data area, by its number. An
  // equation with an interaction code is turned away before the table is touched.
  for (int i = 1; i <= t.pending_count; ++i)
    if (t.pending_rhs[At(i)] > kInteractionCode) interaction = true;
  if (interaction) {
    WriteOutputLine("Imputation eqns. may not be contain interaction variables.");
    SampleAll();
    return;
  }
  // V must be positive definite; the draws use its symmetric square root.
  std::vector<double> packed(At(K * (K + 1) / 2 + 1), 0.0);
  // The packed decomposition serves as the test: its factors are not used further, and only with
  // status 0 is the square root computed.
  const Mat1<const double> v(V, K, K);
  const PackedSym<double> lower(packed, K);
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= r; ++c) lower(r, c) = v(r, c);
  std::vector<double> D(At(K + 1)), C(At(K * K + 1));
  int status = 0;
  LdlDecomposePacked(packed.data(), D.data(), C.data(), K, status);
  std::vector<double> root(At(K * K + 1), 0.0);
  if (status == 0) {
    std::vector<double> A(At(std::max(K * K, 2 * K) + 1), 0.0), R(At(K * K + K + 1)),
        W(At(K * K + 1));
    for (int i = 1; i <= K * K; ++i) A[At(i)] = V[i];
    ComputeSymmetricMatrixRoot(root.data(), A.data(), R.data(), W.data(), K, 0, status);
  }
  const int category = FittedCategoryWord(t.pending_type, t.pending_category, K, t.pending_count);
  // The entry is written only after these checks, so a failed refit keeps the variable's earlier
  // equation. K counts thresholds and all outcome blocks, so it can pass the limit even where the
  // regressor count did not.
  if (status != 0 || K > kImputationTerms ||
      !FitMatchesRegressors(t.pending_type, category, K, t.pending_count)) {
    WriteOutputFormat(
        "('Imputation model for',A8,' not successfully estimated. See earlier message.')",
        {name.padded()});
    SampleAll();
    return;
  }
  ImputationEquation& e = Equation(j);
  e = ImputationEquation{};
  e.lhs = lhs;
  e.count = K;
  e.type = t.pending_type;
  e.category = category;
  e.name = name;
  const Mat1<const double> full_root(root, K, K);
  // The root is symmetric, so its lower triangle is enough, which is how DrawValue hands it to the
  // coefficient draw.
  for (int r = 1; r <= K; ++r)
    for (int c = 1; c <= r; ++c) e.factor[At(PackedIndex(r, c))] = full_root(r, c);
  for (int i = 1; i <= K; ++i) {
    // With 12 multinomial estimates on 4 regressors, entries 5 to 12 of rhs are the zeros set in
    // SetUpImputationEquation. Loops over e.count therefore have to pass over variable numbers
    // below 1.
    e.coefficient[At(i)] = b[i];
    e.rhs[At(i)] = t.pending_rhs[At(i)];
  }
  if (e.type == kImputeLinear) {
    // Place K + 1 holds the two extra values of the linear draw. With 100 observations and 4
    // coefficients the degrees of freedom are 96.
    e.coefficient[At(K + 1)] = LastLeastSquaresFit.s;
    e.rhs[At(K + 1)] = static_cast<int>(std::lround(LastLeastSquaresFit.n)) - K;
  }
  // Refitting equation 2 of 5 leaves the count at 5; a new slot raises it by one.
  t.count = std::max(t.count, j);

  // This count must be read before SampleAll, which puts all rows back into the sample and makes
  // the next count that of the full data set.
  const int complete = DataAreaShape.SampleCount;
  SampleAll();
  const int rows = DataRows();
  int missing = 0;
  ForEachSampleRow([&](int row) {
    if (IsMissingValue(FetchDataCell(row, lhs - 1))) ++missing;
  });
  std::string_view method = "Linear Regression";
  if (e.type == kImputeLogit)
    method = e.category <= 1 ? "Binary Logistic  " : "Multinomial Logit";
  else if (e.type == kImputeOrdered)
    method = "Ordered Logit    ";
  else if (e.type == kImputePoisson)
    method = "Poisson Count    ";
  ClearPageBuffer();
  PutPageBufferLine("");
  PutPageBufferLine(std::string(57, '-'));
  PutPageBufferLine(recio::FormatLine("('Equation stored for imputing missing values of   ',A8)",
                                      {name.padded()}));
  PutPageBufferLine(recio::FormatLine("('Imputation method: ',A18)", {method}));
  PutPageBufferLine(
      recio::FormatLine("('Observations currently in full data set        =',I9)", {rows}));
  PutPageBufferLine(
      recio::FormatLine("('Complete observations for imputation equation  =',I9)", {complete}));
  PutPageBufferLine(recio::FormatLine("('Missing observations on ',A8,' in data set   =',I9)",
                                      {name.padded(), missing}));
  PutPageBufferLine(std::string(57, '-'));
  PutPageBufferLine("");
  FlushPageBuffer();
  ClearPageBuffer();
}

// ---------------------------------------------------------------- list and delete

void ListImputationEquations() {
  const ImputationEquationTableRecord& t = ImputationEquationTable;
  // The count is that of the full data only because ParseImputeCommand has run SampleAll before
  // calling this function.
  const int rows = DataRows();
  ClearPageBuffer();
  const std::string rule = "---------------------+--------------+---------------------+";
  PutPageBufferLine("");
  PutPageBufferLine(std::string(59, '-'));
  PutPageBufferLine("Imputation Equations");
  PutPageBufferLine("Equations currently available for multiple imputation");
  PutPageBufferLine(recio::FormatLine("('The full sample contains',I12,' observations')", {rows}));
  PutPageBufferLine("Complete observations counts apply to full sample");
  PutPageBufferLine("Missing obs for RHS is based on listwise deletion");
  PutPageBufferLine("Types: LR=linear regression, BR=binary logistic");
  PutPageBufferLine("       OL=ordered logit,     ML=multinomial logit");
  PutPageBufferLine("       FL=fractional logit,  PR=Poisson regression");
  PutPageBufferLine(rule);
  PutPageBufferLine("      Equation       |    RHS Vars  |Complete Observations|");
  PutPageBufferLine("LHS      type missing|Number Missing|   LHS    RHS     Eqn|");
  PutPageBufferLine(rule);
  for (int j = 1; j <= t.count; ++j) {
    const ImputationEquation& e = ImputationEquationTable.equation[At(j)];
    int lhs_missing = 0, rhs_missing = 0, complete = 0;
    ForEachSampleRow([&](int row) {
      // Each row falls into one class, and a missing regressor takes precedence over a missing
      // left side. Of 100 rows, 10 lacking a regressor and 5 others lacking the left side print as
      // 95, 90 and 85 complete.
      bool rhs_gone = false;
      for (int i = 1; i <= e.count; ++i) {
        const int v = e.rhs[At(i)];
        // The test v > 1 passes over the constant and the zero entries behind the regressors.
        if (v > 1 && IsMissingValue(FetchDataCell(row, v - 1))) rhs_gone = true;
      }
      if (rhs_gone)
        ++rhs_missing;
      else if (IsMissingValue(FetchDataCell(row, e.lhs - 1)))
        ++lhs_missing;
      else
        ++complete;
    });
    PutPageBufferLine(
        recio::FormatLine("(A8,2X,A2,2X,I7,'|',I4,I10,'|',I6,I7,I8,'|')",
                          {e.name.padded(), TypeText(e), lhs_missing, e.count, rhs_missing,
                           rows - lhs_missing, rows - rhs_missing, complete}));
  }
  PutPageBufferLine(rule);
  FlushPageBuffer();
  ClearPageBuffer();
}

void DeleteImputationEquation() {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  int dollar = 0;
  // The name starts right after the six letters of DELETE. In DELETEAGE$ the dollar sign is at 10
  // and the name is characters 7 to 9; a dollar sign at 7 means no name was given.
  for (int p = 7; p <= 20; ++p)
    if (CommandBuffer[p] == '$') {
      dollar = p;
      break;
    }
  int j = 0;
  if (dollar > 7) {
    const EngineName name(CommandBuffer.View(7, dollar - 1));
    for (int i = 1; i <= t.count && j == 0; ++i)
      if (Equation(i).name == name) j = i;
  }
  if (j == 0) {
    WriteOutputLine("Name in IMPUTE;Delete name $ is not in the table.");
    return;
  }
  // The name is copied first, because the shift below overwrites the entry that holds it.
  const EngineName name = Equation(j).name;
  // Later equations move down one slot, so the table keeps slots 1 to count without gaps, as the
  // loops over it require.
  for (int i = j; i < t.count; ++i) Equation(i) = Equation(i + 1);
  Equation(t.count) = ImputationEquation{};
  --t.count;
  WriteOutputFormat("('Imputation equation for ',A8,' has been deleted.')", {name.padded()});
}

// ---------------------------------------------------------------- the fill

void FillImputedVariable(const EngineName& lhs_name, int rhs) {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  int j = 0;
  for (int i = 1; i <= t.count && j == 0; ++i)
    if (Equation(i).lhs == rhs) j = i;
  if (j == 0) {
    ReportErrorText(kFillError, kNoModelText);
    return;
  }
  const int existing = FindVariable(lhs_name);
  // An existing variable may be overwritten by the fill only if no equation uses it on either
  // side. This also refuses filling the source into itself.
  if (existing > 1) {
    for (int i = 1; i <= t.count; ++i) {
      const ImputationEquation& e = Equation(i);
      bool used = e.lhs == existing;
      for (int q = 1; q <= e.count; ++q)
        if (e.rhs[At(q)] == existing) used = true;
      if (used) {
        ReportErrorText(kFillError, kFillInModelText);
        return;
      }
    }
  }
  SampleAll();
  EngineName source;
  GetVariableName(rhs, source);
  std::string text = lhs_name.str() + "=" + source.str() + "$";
  // Names can carry padding blanks, which are removed to give a plain assignment such as Y2=Y$.
  std::erase(text, ' ');
  RunInternal(text, &RunCreateCommand);
  // The lookup is repeated because CREATE may just have added the variable.
  const int target = FindVariable(lhs_name);
  if (target <= 1) return;  // CREATE has reported why
  // These three fields must be set before the two calls, since both the recording and the draws
  // choose between fill and run by current_equation. The missing cells are found in the source,
  // and the draws go into its copy.
  t.current_equation = kImputationFillEquation;
  t.fill_target = target;
  t.fill_equation = j;
  RecordMissingPattern();
  DrawImputedValues();
  t.current_equation = 0;
}

// ---------------------------------------------------------------- the run's steps

void RecordMissingPattern() {
  MissingPatternListRecord& list = MissingPatternList;
  list.row.clear();
  list.mask.clear();
  SampleAll();
  const ImputationEquationTableRecord& t = ImputationEquationTable;
  const bool fill = t.current_equation == kImputationFillEquation;
  ForEachSampleRow([&](int row) {
    // Bit j - 1 stands for equation j: a row lacking the left sides of equations 1 and 3 gets 1 +
    // 4 = 5. The mask must have at least as many bits as the table has slots.
    unsigned int mask = 0;
    if (fill) {
      // A fill uses the bit of its equation's own number, so DrawImputedValues tests both cases in
      // the same way.
      if (IsMissingValue(FetchDataCell(row, Equation(t.fill_equation).lhs - 1)))
        mask |= 1u << (t.fill_equation - 1);
    } else {
      for (int j = 1; j <= t.count; ++j)
        if (IsMissingValue(FetchDataCell(row, Equation(j).lhs - 1))) mask |= 1u << (j - 1);
    }
    // Rows with nothing to impute are left out, so the draws and the restore visit only rows with
    // work to do.
    if (mask != 0) {
      list.row.push_back(row);
      list.mask.push_back(mask);
    }
  });
}

void DrawImputedValues() {
  const MissingPatternListRecord& list = MissingPatternList;
  // Equations are worked in table order and write straight into the data, so in a run a later
  // equation with an imputed variable on its right side reads the value just drawn.
  ForEachEquation([&](int j, int target) {
    const ImputationEquation& e = Equation(j);
    const unsigned int bit = 1u << (j - 1);
    for (std::size_t r = 0; r < list.row.size(); ++r) {
      if ((list.mask[r] & bit) == 0) continue;
      double value = 0.0;
      if (DrawValue(e, list.row[r], value))
        StoreDataCell(list.row[r], target - 1, value);
      else
        SetDataCellMissing(list.row[r], target - 1);
    }
  });
}

void RestoreMissingCells() {
  const MissingPatternListRecord& list = MissingPatternList;
  // The cells now hold drawn values, so they can be found only through the recorded list. The
  // table must still have the numbering it had when the list was made.
  SampleAll();
  const ImputationEquationTableRecord& t = ImputationEquationTable;
  for (std::size_t r = 0; r < list.row.size(); ++r)
    for (int j = 1; j <= t.count; ++j)
      if ((list.mask[r] & (1u << (j - 1))) != 0)
        SetDataCellMissing(list.row[r], Equation(j).lhs - 1);
}

int RunImputationStep(ImputationStep step) {
  switch (step) {
    case ImputationStep::kCountEquations:
      // Only this step returns a result of its own; the others act on the data and return 0.
      return ImputationEquationTable.count;
    case ImputationStep::kRecordMissing:
      RecordMissingPattern();
      break;
    case ImputationStep::kNewDraws:
      DrawImputedValues();
      break;
    case ImputationStep::kRestoreMissing:
      RestoreMissingCells();
      break;
  }
  return 0;
}

// ---------------------------------------------------------------- projects

void SaveOrRestoreImputationTable(int mode) {
  ImputationEquationTableRecord& t = ImputationEquationTable;
  const EngineName matrix(kMatrixName);
  if (mode == 0) {
    // An empty table stores no matrix, and a restore that finds none leaves the table empty.
    if (t.count == 0) return;
    std::vector<double> values;
    values.push_back(t.count);
    for (int j = 1; j <= t.count; ++j) {
      const ImputationEquation& e = Equation(j);
      values.push_back(e.lhs);
      values.push_back(e.count);
      values.push_back(e.type);
      values.push_back(e.category);
      // All places are written, used or not, so each equation takes the same number of values.
      // kImputationSavedValues must equal that number, and the restore must read in this same
      // order.
      for (int i = 1; i <= kImputationTerms; ++i) {
        values.push_back(e.rhs[At(i)]);
        values.push_back(e.coefficient[At(i)]);
      }
      for (int i = 1; i <= kImputationFactorValues; ++i) values.push_back(e.factor[At(i)]);
    }
    int err = 0;
    StoreNamedMatrix(values, matrix, static_cast<int>(values.size()), 1, err);
    return;
  }
  t.count = 0;
  const int slot = FindMatrix(matrix);
  if (slot == 0) return;
  const auto k = static_cast<std::size_t>(slot);
  const int n = MatrixTable.rows[k] * MatrixTable.columns[k];
  const int start = MatrixTable.start[k];
  int pos = 0;
  // Reading past the end gives zeros, so an empty matrix yields a count of 0.
  auto next = [&]() { return pos < n ? GetMatrixWorkElement(start + pos++) : 0.0; };
  auto whole = [](double x) { return static_cast<int>(std::trunc(x)); };
  // The saved count is limited to the slots of the table before it is used as a loop bound.
  const int count = std::clamp(whole(next()), 0, kImputationEquations);
  // A matrix too short for its count is not read in part: the table stays empty.
  if (n >= 1 + count * kImputationSavedValues) {
    for (int j = 1; j <= count; ++j) {
      ImputationEquation& e = Equation(j);
      e = ImputationEquation{};
      e.lhs = whole(next());
      e.count = whole(next());
      e.type = whole(next());
      e.category = whole(next());
      for (int i = 1; i <= kImputationTerms; ++i) {
        e.rhs[At(i)] = whole(next());
        e.coefficient[At(i)] = next();
      }
      for (int i = 1; i <= kImputationFactorValues; ++i) e.factor[At(i)] = next();
      // The name is not among the saved values; it is looked up again from the variable number.
      GetVariableName(e.lhs, e.name);
    }
    t.count = count;
  }
  // The matrix only carries the table through a project, so it is removed whether or not its
  // contents were accepted.
  DeleteNamedMatrix(matrix);
}

}  // namespace tbk
