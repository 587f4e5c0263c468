// The multinomial logit's probabilities, probability variables and frequency table (see
// logit_outcome_reports.h).
#include "fsrc/choice/logit_outcome_reports.h"

#include "fsrc/choice/binary_choice_reports.h"
#include "fsrc/choice/jacobian_covariance.h"
#include "fsrc/choice/sequential_logit.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/marginal_effects.h"
#include "fsrc/estimation/effects/partial_effects_points.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/results/coefficient_table.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// A utility is held to [-100, 100] before its exponential is taken: exp(100) is about 2.7e43, so
// the exponentials and their sum stay finite.
constexpr double kProbabilityUtilityBound = 100.0;
// Outcomes the frequency table has room for.
constexpr int kFrequencyTableOutcomes = 12;

// True when a regressor of the loaded observation is missing.
bool RegressorMissing(int K, const int* list) {
  // The scan stops at the first missing value. The list is read from position 1, and for the
  // heteroscedastic form the caller passes K + H, so the variance variables that follow the
  // regressors in the list are tested too.
  for (int k = 1; k <= K; ++k)
    if (CurrentObservation[At(list[k])] == MissingValueCode) return true;
  return false;
}

}  // namespace

// Outcome 0 is the base with utility 0, which is why the sum starts at 1. The coefficients lie in
// J - 1 blocks of K read from position 1: with J = 3 and K = 2, outcome 2 uses b[3] and b[4].
// Regressor k is x[list[k]], so x may be a whole observation with variable numbers in list, or a
// bare point with list[k] = k, as EffectsAt passes it. P is 0-based with J entries.
void ComputeMultinomialLogitProbabilities(int J, int K, const double* x, const int* list,
                                          const double* b, double* P) {
  double sum = 1.0;
  for (int j = 1; j < J; ++j) {
    double u = 0.0;
    const double* bj = b + Z((j - 1) * K);
    for (int k = 1; k <= K; ++k) u += bj[k] * x[list[k]];
    P[j] = std::exp(std::clamp(u, -kProbabilityUtilityBound, kProbabilityUtilityBound));
    sum += P[j];
  }
  // Up to here P[1..J-1] hold bare exponentials. P[0] = 1 / sum must be set first, because the
  // loop after it uses P[0] as the common divisor's reciprocal.
  P[0] = 1.0 / sum;
  for (int j = 1; j < J; ++j) P[j] *= P[0];
}

namespace {

// P[0], P[1] of a binary model of the given form at the loaded observation.
void BinaryFormProbabilities(int form, int K, int H, const int* list, const double* b, double* P) {
  // The index z is formed once and each form then bends it: the arctangent form takes (2/pi)
  // atan(e^z), the heteroscedastic form divides z by e^u before the logistic, and the Scobit form
  // raises the logistic to the power b[K + 1]. A form that matches none of these gets the plain
  // logistic. With z = 2 and e^u = 2 the index becomes 1 and P[1] is about 0.731.
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * CurrentObservation[At(list[k])];
  double p = 0.0;
  if (form == kArctangentEffects) {
    p = std::atan(std::exp(std::clamp(z, -15.0, 15.0))) / std::numbers::pi * 2.0;
  } else {
    if (form == kHeteroscedasticEffects) {
      double u = 0.0;
      for (int j = 1; j <= H; ++j) u += b[K + j] * CurrentObservation[At(list[K + j])];
      // The H variance coefficients follow the K index coefficients in b, and their variables
      // follow the regressors in list. Clamping u to [-10, 10] keeps the divisor away from zero
      // and from overflow.
      z /= std::exp(std::clamp(u, -10.0, 10.0));
    }
    p = 1.0 / (1.0 + std::exp(-std::clamp(z, -kProbabilityUtilityBound, kProbabilityUtilityBound)));
    if (form == kScobitEffects) p = std::pow(p, b[K + 1]);
  }
  P[0] = 1.0 - p;
  P[1] = p;
}

}  // namespace

// Works in two phases: names are built and room is checked first, and the namelist and data
// columns are touched only after the checks pass, so an error return leaves both tables as they
// were. The names use the first four characters of the prefix: "LOGIT" gives the namelist LOGIPROB
// and the variables LOGIPR00, LOGIPR01 and so on, one for each outcome. An existing namelist or
// variable of the same name is reused.
void MakeLogitProbabilityVariables(const std::string& prefix, int J, int K, const int* list,
                                   const double* b, int form, int H) {
  std::string head = prefix.substr(0, 4);
  head.resize(4, ' ');
  const EngineName listname = EngineName(WithoutBlanks(head + "PROB")).upper();
  int err = 0;
  int slot = FindNamelist(listname);
  // A full table is an error only when a new slot is needed; a namelist found by name can be
  // refilled at any time.
  if (slot == 0 && NamelistTable.count >= kLogitNamelistLimit) {
    ReportErrorText(kLogitNamelistError, "Unable to create a new namelist for probs.", err);
    return;
  }
  std::vector<EngineName> names;
  int fresh = 0;
  for (int j = 0; j < J; ++j) {
    names.emplace_back(
        EngineName(WithoutBlanks(recio::FormatLine("(A4,'PR',I2.2)", {head, j}))).upper());
    // A lookup result of 1 or less does not count as an existing data variable, since number 1 is
    // ONE. Only the names that are really new are counted against the free columns.
    if (FindVariable(names.back()) <= 1) ++fresh;
  }
  DataAreaShapeRecord& shape = DataAreaShape;
  if (shape.VariableCount + fresh > shape.ColumnsPerRow - 1 || J > kNamelistMembers) {
    ReportErrorText(kLogitProbabilityRoomError,
                    "Not enough room in data for new variables (probs).", err);
    return;
  }
  if (slot == 0) slot = ++NamelistTable.count;
  NamelistTable.name[At(slot)] = listname;
  NamelistTable.size[At(slot)] = J;
  std::vector<int> column(Z(J));
  // The rows to clear reach to just before DataRowMark when that mark is above 1, and otherwise
  // cover the active rows.
  const int rows = shape.DataRowMark > 1 ? shape.DataRowMark - 1 : shape.ActiveRowCount;
  for (int j = 0; j < J; ++j) {
    int v = FindVariable(names[Z(j)]);
    if (v <= 1) {
      // A variable's number is one more than its data column. With VariableCount = 5 the new
      // variable gets number 7 and column 6, and the count becomes 6.
      v = ++shape.VariableCount + 1;
      SetVariableName(v, names[Z(j)]);
    }
    NamelistTable.member[At(slot)][At(j + 1)] = v;
    column[Z(j)] = v - 1;
    // Each row is set to missing before the pass over the sample, so rows outside the sample, or
    // with a missing regressor, end up missing and no old values survive in a reused variable.
    for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, column[Z(j)]);
  }
  std::vector<double> P(Z(J));
  WalkSample(shape.SampleCount, [&](int) {
    if (RegressorMissing(K + (form == kHeteroscedasticEffects ? H : 0), list)) return;
    // Only three or more outcomes need the stage-by-stage calculation. With two outcomes the
    // sequential model has a single stage, which is a plain binary logit, so it can go through the
    // branches below. The regressors are copied to a 0-based vector for this call, unlike the
    // other two, which read the observation through list.
    if (form == kSequentialProbabilities && J > 2) {
      std::vector<double> x(Z(K));
      for (int k = 1; k <= K; ++k) x[Z(k - 1)] = CurrentObservation[At(list[k])];
      SequentialLogitProbabilities(K, J - 1, x.data(), b, P.data());
    } else if (J == 2 && form != 0)
      BinaryFormProbabilities(form, K, H, list, b, P.data());
    else
      ComputeMultinomialLogitProbabilities(J, K, CurrentObservation.base(), list, b, P.data());
    for (int j = 0; j < J; ++j) StoreDataCell(shape.CurrentRow, column[Z(j)], P[Z(j)]);
  });
}

// Compares each observation's actual outcome with the one of highest probability and counts the
// pairs. More than twelve outcomes produce no table and no message.
void ReportMultinomialLogitFrequencies(int J, int y, int K, const int* list, const double* b) {
  if (J > kFrequencyTableOutcomes) return;
  // counts[a * (J + 1) + c]: actual a, predicted c; row and column J hold the totals.
  std::vector<int> counts(Z((J + 1) * (J + 1)), 0);
  std::vector<double> P(Z(J));
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[At(y)];
    // Turns the stored outcome into an index: 1 gives 1.4 and is cut to 1, 0 gives -0.6 and is cut
    // to 0, 0.5 gives 0 and 0.7 gives 1. The clamp keeps the index inside the table whatever the
    // value.
    const int a = std::clamp(static_cast<int>(v >= 0.1 ? v + 0.4 : v - 0.6), 0, J - 1);
    ComputeMultinomialLogitProbabilities(J, K, CurrentObservation.base(), list, b, P.data());
    // The comparison is strict, so a tie goes to the lower outcome: probabilities 0.4, 0.4, 0.2
    // predict outcome 0.
    int c = 0;
    for (int j = 1; j < J; ++j)
      if (P[Z(j)] > P[Z(c)]) c = j;
    // Each observation adds to four cells: its own, its row total, its column total and the grand
    // total. With J = 2, actual 1 and predicted 0, these are cells 3, 5, 6 and 8.
    for (int r : {a, J})
      for (int col : {c, J}) ++counts[Z(r * (J + 1) + col)];
  });
  WritePredictionFrequencyTable(counts, J, "Predicted outcome has maximum probability.");
}

}  // namespace tbk

namespace tbk {

namespace {

// The partial-effects box in the page buffer, ahead of the table that prints it.
void StartEffectsBox() {
  ClearPageBuffer();
}
void AddBoxLine(std::string_view text) {
  OutputPageBufferRecord& page = OutputPageBuffer;
  // Lines beyond the buffer's room are dropped without a message. The count is raised before it is
  // used as an index, so the first line goes to position 1.
  if (page.count >= kPageBufferLines - 1) return;
  page.line[At(++page.count)] = OutputLine(text);
}
// "| text ... |" with the closing bar at column 45.
std::string Boxed(std::string text) {
  // The resize also cuts: text longer than 44 characters loses its end, so the closing bar stays
  // in line with the rule.
  text.resize(44, ' ');
  return text + "|";
}

constexpr const char* kEffectsRule = "+-------------------------------------------+";
// At or near this probability a division by P would give meaningless elasticities, so the reports
// show the regressor means in their place.
constexpr double kSmallestProbability = 1e-8;
// Limit on the number of coefficients K (J - 1), not on outcomes or regressors alone: 30
// regressors with 6 outcomes make 150 and pass, 31 make 155 and do not.
constexpr int kEffectsVarianceLimit = 150;
constexpr int kAveragedOutcomeColumns = 7;
constexpr int kEffectsOutcomeTitles = 25;

// The box opened for effects computed at the means: its rule and the three lines that say so.
void StartEffectsAtMeansBox() {
  // Clears the page buffer, so it must come before any other line of the box. The caller adds its
  // own lines, then the closing rule, and only then publishes the table.
  StartEffectsBox();
  AddBoxLine(kEffectsRule);
  AddBoxLine("| Partial derivatives of probabilities with |");
  AddBoxLine("| respect to the vector of characteristics. |");
  AddBoxLine("| They are computed at the means of the Xs. |");
}

// The stage probabilities lambda[1..L] of the sequential logit at x (1-based).
void SequentialStages(int J, int K, const double* b, const double* x, std::vector<double>& lambda) {
  // One slot more than the J - 1 stages is allotted and zeroed. The zero in lambda[J] matters:
  // SequentialEffectsAt reads it as a last stage that is never passed, which gives the top outcome
  // all the probability that is left.
  lambda.assign(Z(J + 1), 0.0);
  const Mat1<const double> stage(b, J - 1, K);
  for (int h = 1; h < J; ++h) {
    double v = 0.0;
    for (int k = 1; k <= K; ++k) v += stage(h, k) * x[k];
    lambda[Z(h)] = 1.0 / (1.0 + std::exp(-std::clamp(v, -100.0, 100.0)));
  }
}

// The sequential logit's P_j and effects delta_jk = P_j c_jk, where
// c_jk = d ln P_j / dx_k = sum_{h<=j} (1 - lambda_h) b_hk - lambda_{j+1} b_{j+1,k}.
void SequentialEffectsAt(int J, int K, const double* b, const double* x, std::vector<double>& P,
                         std::vector<double>& delta) {
  std::vector<double> lambda;
  SequentialStages(J, K, b, x, lambda);
  const Mat1<const double> stage(b, J - 1, K);
  // reach is the probability of having passed the stages so far. With J = 3 and stage
  // probabilities 0.6 and 0.5, P_0 = 0.4, reach falls to 0.6, P_1 = 0.3, reach falls to 0.3, and
  // P_2 = 0.3 because lambda[3] is 0. The three sum to 1.
  double reach = 1.0;
  for (int j = 0; j < J; ++j) {
    P[Z(j)] = reach * (1.0 - lambda[Z(j + 1)]);
    reach *= lambda[Z(j + 1)];
  }
  for (int j = 0; j < J; ++j)
    for (int k = 1; k <= K; ++k) {
      double c = 0.0;
      for (int h = 1; h <= j; ++h) c += (1.0 - lambda[Z(h)]) * stage(h, k);
      // The top outcome has no next stage, so it gets no such term; without the test the row J of
      // a matrix with J - 1 rows would be read. For outcome 0 the sum above is empty and this term
      // is all of c.
      if (j + 1 < J) c -= lambda[Z(j + 1)] * stage(j + 1, k);
      delta[Z(j * K + k)] = P[Z(j)] * c;
    }
}

// P_j, the effects delta_j = P_j (b_j - bbar) (outcome 0 first, K each) at the point x
// (K values, 1-based); the sequential logit's when sequential.
void EffectsAt(int J, int K, const double* b, const double* x, std::vector<int>& direct,
               std::vector<double>& P, std::vector<double>& delta, bool sequential = false) {
  if (sequential) {
    SequentialEffectsAt(J, K, b, x, P, delta);
    return;
  }
  // direct holds the positions 1 to K themselves, which lets the probability routine read the
  // point x as if it were an observation.
  ComputeMultinomialLogitProbabilities(J, K, x, direct.data(), b, P.data());
  const Mat1<const double> bm(b, J - 1, K);
  for (int k = 1; k <= K; ++k) {
    // bbar is the probability-weighted mean of the coefficients, with outcome 0 adding nothing as
    // its coefficients are 0. For each regressor the effects sum to zero over the outcomes. With
    // one regressor, J = 2, b = 1 and P_1 = 0.5, bbar is 0.5 and the effects are -0.25 and 0.25.
    double bbar = 0.0;
    for (int j = 1; j < J; ++j) bbar += P[Z(j)] * bm(j, k);
    for (int j = 0; j < J; ++j) {
      const double bj = j == 0 ? 0.0 : bm(j, k);
      delta[Z(j * K + k)] = P[Z(j)] * (bj - bbar);
    }
  }
}

// Row k of d delta_j / db (n = K L columns) of the sequential logit: with a_jm = d ln P_j /
// d(b_m'x) (1 - lambda_m for m <= j, -lambda_m for m = j + 1, else 0),
// d delta_jk / d b_mq = P_j (a_jm x_q c_jk + d c_jk / d b_mq).
void SequentialEffectsJacobian(int J, int K, const double* b, const double* x, int j,
                               const std::vector<double>& P, const std::vector<double>& delta,
                               std::vector<double>& G) {
  const int n = K * (J - 1);
  std::vector<double> lambda;
  SequentialStages(J, K, b, x, lambda);
  const Mat1<const double> stage(b, J - 1, K);
  // The caller reuses G for each outcome, and the loop below writes only the stages up to j + 1.
  // The later stages do not enter P_j, so their columns must be reset to zero here.
  std::fill(G.begin(), G.end(), 0.0);
  for (int m = 1; m <= std::min(j + 1, J - 1); ++m) {
    const double l = lambda[Z(m)];
    const double a = m <= j ? 1.0 - l : -l;
    for (int k = 1; k <= K; ++k) {
      // c_jk is recovered from the effect by dividing by P_j, so P and delta must come from
      // SequentialEffectsAt at the same x and b. A zero P_j makes c zero instead of dividing by
      // it.
      const double c = P[Z(j)] > 0.0 ? delta[Z(j * K + k)] / P[Z(j)] : 0.0;
      const double bmk = stage(m, k);
      for (int q = 1; q <= K; ++q) {
        // The derivative of (1 - lambda_m) b_mk for a stage already passed, or of -lambda_m b_mk
        // for the stage at which outcome j stops. Both contain -lambda (1 - lambda) x_q b_mk; they
        // differ in the term for k = q, which is 1 - lambda or -lambda.
        const double dc = m <= j ? (k == q ? 1.0 - l : 0.0) - l * (1.0 - l) * x[q] * bmk
                                 : -l * (1.0 - l) * x[q] * bmk - (k == q ? l : 0.0);
        G[Z((k - 1) * n + (m - 1) * K + q - 1)] = P[Z(j)] * (a * x[q] * c + dc);
      }
    }
  }
}

// The variances of the effects delta at x from the covariance V of the K (J - 1) coefficients
// (b, the coefficients, for the sequential logit).
void EffectsVariances(int J, int K, const double* V, const double* x, const std::vector<double>& P,
                      const std::vector<double>& delta, std::vector<double>& var,
                      const double* b = nullptr) {
  // Delta method: for each effect, one row g of the Jacobian gives the variance g' V g. Only
  // variances are formed, not the covariances between effects. A non-null b selects the sequential
  // Jacobian; with a null b the loop over m fills G for the plain logit. G is 0-based, while V is
  // read from position 1.
  const int L = J - 1;
  const int n = K * L;
  std::vector<double> G(Z(K * n));  // row k of dDelta_j / db (n columns)
  for (int j = 0; j < J; ++j) {
    if (b != nullptr) SequentialEffectsJacobian(J, K, b, x, j, P, delta, G);
    for (int m = 1; m <= L && b == nullptr; ++m) {
      const double a = (j == m ? 1.0 : 0.0) - P[Z(m)];
      for (int k = 1; k <= K; ++k)
        for (int q = 1; q <= K; ++q) {
          double v = a * ((k == q ? P[Z(j)] : 0.0) + delta[Z(j * K + k)] * x[q]) -
                     P[Z(j)] * delta[Z(m * K + k)] * x[q];
          G[Z((k - 1) * n + (m - 1) * K + q - 1)] = v;
        }
    }
    for (int k = 1; k <= K; ++k) {
      const double* g = G.data() + Z((k - 1) * n);
      double sum = 0.0;
      for (int r = 0; r < n; ++r) {
        double row = 0.0;
        for (int c = 0; c < n; ++c) row += V[Z(r * n + c + 1)] * g[c];
        sum += g[r] * row;
      }
      var[Z(j * K + k)] = sum;
    }
  }
}

// The box's lines of the probabilities at the point, five outcomes to a line.
void AddProbabilityLines(int J, const std::vector<double>& P) {
  // Five entries fill the box exactly: four characters of margin plus five times eight make the 44
  // that Boxed allows. The format gives the outcome one digit, so this suits outcomes 0 to 9, and
  // the caller uses it only for J below 11.
  for (int first = 0; first < J; first += 5) {
    std::string line = "|   ";
    for (int j = first; j < std::min(J, first + 5); ++j)
      line += recio::FormatLine("(I1,'=',F5.3)", {j, P[Z(j)]}) + " ";
    AddBoxLine(Boxed(line));
  }
}

// Prints one row for each regressor other than ONE and one column for each outcome, at most seven,
// after a note when there are more. values is laid out as the effects are, outcome j and regressor
// k at j K + k. Title rule, headings and cells are all ten characters wide per outcome, so a
// change to one format must be made in the others.
void AveragedTable(const char* title, const MultinomialEffectsInput& in,
                   const std::vector<double>& values) {
  const int J = in.J;
  const int shown = std::min(J, kAveragedOutcomeColumns);
  if (J > kAveragedOutcomeColumns) WriteOutputLine("Can only report effects for 7 outcomes.");
  std::string rule = "--------+";
  std::string head = "Variable|";
  for (int j = 0; j < shown; ++j) {
    rule += "---------+";
    head += recio::FormatLine("(A8,1X,A1)", {(*in.outcome)[Z(j)], "|"});
  }
  WriteOutputLine("");
  WriteOutputLine(title);
  WriteOutputLine(rule);
  WriteOutputLine(head);
  WriteOutputLine(rule);
  for (int k = 1; k <= in.K; ++k) {
    if (in.list[k] == 1) continue;
    EngineName name;
    GetVariableName(in.list[k], name);
    std::string line = recio::FormatLine("(A8,A1)", {std::string(name.padded()), "|"});
    for (int j = 0; j < shown; ++j)
      line += recio::FormatLine("(F8.4,A2)", {values[Z(j * in.K + k)], " |"});
    WriteOutputLine(line);
  }
  WriteOutputLine(rule);
  WriteOutputLine("");
}

// The points the effects are computed at: the means (labelled "All Obs."), or the sets of
// ;Margin=. False after a reported error.
struct EffectsPoints {
  // Set s occupies points (s - 1) K + 1 to s K, and its label is labels[s]; position 0 is unused
  // in both.
  int sets = 1;
  std::vector<double> points;
  std::vector<EngineName> labels;
};
bool SetUpEffectsPoints(const MultinomialEffectsInput& in, EffectsPoints& at) {
  const int K = in.K;
  // Room is made for the largest number of sets before any is known. The means go in as set 1, so
  // without ;Margin= the point is ready and the set-up call is skipped.
  at.points.assign(Z(K * kPartialEffectsPoints + 1), 0.0);
  at.labels.assign(Z(kPartialEffectsPoints + 1), EngineName());
  for (int k = 1; k <= K; ++k) at.points[Z(k)] = in.means[k];
  at.labels[1] = EngineName("All Obs.");
  if (ModelCommandSwitches.Word(kMarketsPosition) == 0) return true;
  int err = 0;
  SetUpPartialEffects(K, in.list, in.means, at.sets, at.points.data(), at.labels.data(), err);
  return err == 0;
}

}  // namespace

// Runs in stages: effects, elasticities and a table for each set of points, then the stored
// matrices, then the side-by-side table, then the averages over the observations. The vectors P
// and delta are shared by all of these, so the order matters: PARTIALS must be stored before the
// averaging loop overwrites delta.
void ReportMultinomialLogitEffects(const MultinomialEffectsInput& in) {
  const int J = in.J;
  const int K = in.K;
  const int L = J - 1;
  const int n = K * L;
  const int JK = J * K;
  std::vector<int> direct(Z(K + 1));
  for (int k = 1; k <= K; ++k) direct[Z(k)] = k;
  EffectsPoints at;
  if (!SetUpEffectsPoints(in, at)) return;
  auto& [sets, points, labels] = at;
  std::vector<double> P(Z(J)), delta(Z(JK + 1)), var(Z(JK + 1)), aux(Z(JK + 4)), elast(Z(JK + 1));
  std::vector<double> all(Z(JK * sets + 1), 0.0);
  const Mat1<double> by_set(all, sets, JK);
  for (int s = 1; s <= sets; ++s) {
    const double* x = points.data() + Z((s - 1) * K);
    EffectsAt(J, K, in.b, x, direct, P, delta, in.sequential);
    // Var(delta_jk) = sum_{m,m'} [G_jm V_mm' G_jm']_kk, G_jm the derivative of delta_j with
    // respect to b_m: (1[j=m] - P_m)(P_j I + delta_j x') - P_j delta_m x'.
    const bool variances = n <= kEffectsVarianceLimit;
    if (variances) {
      EffectsVariances(J, K, in.V, x, P, delta, var, in.sequential ? in.b : nullptr);
    } else {
      WriteOutputLine("Model is too large to analyze marginal effects.");
      WriteOutputLine("Matrix PARTIALS contains the marginal effects.");
    }
    // One outcome below the smallest probability turns the elasticities off for the whole set, not
    // only for that outcome. The last column then holds the regressor means, and the table's
    // marker is 0 instead of 1 to say so.
    bool small = false;
    for (int j = 0; j < J; ++j) small = small || P[Z(j)] < kSmallestProbability;
    for (int j = 0; j < J; ++j)
      for (int k = 1; k <= K; ++k) {
        const int e = j * K + k;
        // The elasticity is effect times x over P: an effect of 0.1 at x = 2 and P = 0.4 gives
        // 0.5.
        elast[Z(e)] = small ? 0.0 : delta[Z(e)] * x[k] / P[Z(j)];
        aux[Z(e)] = small ? x[k] : elast[Z(e)];
        by_set(s, e) = delta[Z(e)];
      }
    // A model too large for variances has no table, but its effects are already in by_set and
    // delta, so the matrices below are still stored.
    if (!variances) continue;
    // The box and the table of J K rows, each outcome's block under its title.
    StartEffectsAtMeansBox();
    AddBoxLine(recio::FormatLine("('| Observations used for means are  ',A8,' |')",
                                 {std::string(labels[Z(s)].padded())}));
    AddBoxLine("| A full set is given for the entire set of |");
    const std::string dep(EngineName(in.dependent).padded());
    if (in.proportions)
      AddBoxLine(
          Boxed(recio::FormatLine("('| outcomes proportions ',A8,1X,A8,'...',A8)",
                                  {(*in.outcome)[0], (*in.outcome)[1], (*in.outcome)[Z(J - 1)]})));
    else
      AddBoxLine(recio::FormatLine("('| outcomes, ',A8,' =  0 to ',A8,' = ',I3,' |')",
                                   {dep.substr(0, 8), dep.substr(0, 8), L}));
    if (J < 11) {
      AddBoxLine("| Probabilities at the mean values of X are |");
      if (in.proportions) {
        AddBoxLine(Boxed("|   given below"));
      } else {
        AddProbabilityLines(J, P);
      }
    }
    AddBoxLine(kEffectsRule);
    EstimationResult table;
    table.codes.assign(Z(JK + 2), 0);
    for (int j = 0; j < J; ++j)
      for (int k = 1; k <= K; ++k) table.codes[Z(j * K + k)] = in.list[k];
    // Each block gives its first row, its number and its title. Outcomes past the title limit keep
    // their rows but get no title.
    for (int j = 0; j < std::min(J, kEffectsOutcomeTitles); ++j)
      table.blocks.push_back(
          {j * K + 1, j + 1,
           "Marginal effects on Prob[" + (*in.outcome)[Z(j)] + "]" +
               recio::FormatLine("('  (Probability at mean =',F6.4,')')", {P[Z(j)]})});
    table.b = delta;
    table.V = var;
    table.form = CovarianceForm::kVariances;
    table.aux = aux;
    table.results_header = false;
    table.door = TableDoor::kPartialEffects;
    table.marker = small ? 0 : 1;
    PublishTable(table);
  }
  // PARTIALS: the last set's effects, J rows by the regressors other than ONE; ELAST_ML: its
  // elasticities, J x K.
  std::vector<double> partials, elasticities;
  int columns = 0;
  // ONE is left out of PARTIALS, so its width can be less than K; a model with only ONE stores no
  // PARTIALS, while ELAST_ML keeps all K columns.
  for (int k = 1; k <= K; ++k) columns += in.list[k] == 1 ? 0 : 1;
  for (int j = 0; j < J; ++j) {
    for (int k = 1; k <= K; ++k) {
      if (in.list[k] != 1) partials.push_back(delta[Z(j * K + k)]);
      elasticities.push_back(elast[Z(j * K + k)]);
    }
  }
  if (columns > 0) StoreNamedMatrix(partials, EngineName("PARTIALS"), J, columns);
  StoreNamedMatrix(elasticities, EngineName("ELAST_ML"), J, K);
  if (sets >= 3 && n <= kEffectsVarianceLimit) {
    // Side by side: one row per outcome and regressor, one column per set.
    std::vector<int> rows(Z(JK + 1));
    std::vector<double> values(Z(JK * sets + 1));
    const Mat1<double> value(values, sets, JK);
    // Row e belongs to regressor (e - 1) mod K + 1, so the regressor list repeats for each
    // outcome: with K = 4, row 5 is regressor 1 of outcome 1.
    for (int e = 1; e <= JK; ++e) rows[Z(e)] = in.list[(e - 1) % K + 1];
    for (int s = 1; s <= sets; ++s)
      for (int e = 1; e <= JK; ++e) value(s, e) = by_set(s, e);
    PrintMarginalEffectsTable(JK, rows.data(), labels.data(), EngineName("MltLogit"), values.data(),
                              sets);
  }
  // The averages over the observations, from each one's own regressor values.
  if (in.N < 1 || in.rows == nullptr) return;
  std::vector<double> ame(Z(JK + 1), 0.0), ael(Z(JK + 1), 0.0), xi(Z(K + 1));
  for (int i = 0; i < in.N; ++i) {
    // rows is 0-based with K values to an observation, and is shifted here to the 1-based point
    // that EffectsAt reads.
    for (int k = 1; k <= K; ++k) xi[Z(k)] = in.rows[Z(i) * Z(K) + Z(k - 1)];
    EffectsAt(J, K, in.b, xi.data(), direct, P, delta, in.sequential);
    for (int j = 0; j < J; ++j)
      for (int k = 1; k <= K; ++k) {
        const int e = j * K + k;
        ame[Z(e)] += delta[Z(e)] / in.N;
        // An observation with zero probability for the outcome adds nothing to the elasticity, but
        // the divisor is still N.
        if (P[Z(j)] > 0.0) ael[Z(e)] += delta[Z(e)] * xi[Z(k)] / P[Z(j)] / in.N;
      }
  }
  AveragedTable("Marginal Effects Averaged Over Individuals", in, ame);
  AveragedTable("Averages of Individual Elasticities of Probabilities", in, ael);
}

}  // namespace tbk

namespace tbk {

namespace {

// Effects d = f b and their Jacobian G = f I + f (1 - 2P) b x' at the point x (1-based).
void BinaryEffectsAt(int K, const double* b, const double* x, std::vector<double>& d,
                     std::vector<double>& G) {
  // Beyond 30 in either direction P is set to exactly 0 or 1, which makes f, the effects and the
  // Jacobian zero. At z = 0, P = 0.5, f = 0.25 and the second term of G vanishes, leaving 0.25 on
  // the diagonal.
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * x[k];
  const double P = z < -30.0 ? 0.0 : z > 30.0 ? 1.0 : 1.0 / (1.0 + std::exp(-z));
  const double f = P * (1.0 - P);
  const double f1 = f * (1.0 - 2.0 * P);
  const Mat1<double> g(G, K, K);
  for (int i = 1; i <= K; ++i) {
    d[Z(i)] = f * b[i];
    for (int j = 1; j <= K; ++j) g(i, j) = (i == j ? f : 0.0) + f1 * b[i] * x[j];
  }
}

constexpr int kDummyHeading = 3;

// The table of the effects d with covariance C at the point means; codes carry the dummy
// regressors' marks, which become rows under the dummy heading (marked "#"), and heads the
// first row with the effects' heading when headed.
void BinaryEffectsTable(int K, const std::vector<double>& d, std::vector<double>& C,
                        const std::vector<int>& codes, const double* means, bool headed) {
  // C is moved out, so the caller must fill it again before another call. means must be readable
  // from position 0 to K, as K + 1 values are copied from it.
  EstimationResult table;
  table.b.assign(d.begin(), d.begin() + K + 1);
  table.V = std::move(C);
  table.codes = codes;
  if (headed) table.blocks.push_back({1, 1, "Marginal effect for variable in probability"});
  // The mark is added to the variable number, so a code at or above it is a marked regressor, and
  // taking the mark off gives the number back for the name lookup.
  for (int k = 1; k <= K; ++k)
    if (table.codes[Z(k)] >= kDummyRegressorMark) {
      table.codes[Z(k)] -= kDummyRegressorMark;
      table.blocks.push_back({k, kDummyHeading, "Dummy"});
    }
  table.aux.assign(means, means + K + 1);
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  PublishTable(table);
}

}  // namespace

// The scale is taken as a known constant: effects are scale times b and covariances scale squared
// times V, with nothing added for the scale's own sampling error. With scale 0.25, a coefficient
// of 2 with variance 0.04 gives an effect of 0.5 with variance 0.0025.
void ReportScaledCoefficientEffects(const MultinomialEffectsInput& in, double scale) {
  const int K = in.K;
  EstimationResult table;
  table.b.assign(Z(K + 1), 0.0);
  table.V.assign(Z(K * K + 1), 0.0);
  table.codes.assign(Z(K + 2), 0);
  table.aux.assign(Z(K + 4), 0.0);
  const Mat1<double> scaled(table.V, K, K);
  const Mat1<const double> v(in.V, K, K);
  for (int i = 1; i <= K; ++i) {
    table.b[Z(i)] = scale * in.b[i];
    for (int j = 1; j <= K; ++j) scaled(i, j) = scale * scale * v(i, j);
    table.codes[Z(i)] = in.list[i];
    table.aux[Z(i)] = in.means[i];
  }
  StartEffectsAtMeansBox();
  AddBoxLine(kEffectsRule);
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = 0;
  PublishTable(table);
}

// One set of points gives average partial effects over the sample, and several sets give a table
// at the means of each. The one-set path reads the observations' regressor values, so in.rows must
// be filled whenever N is above 0.
void ReportBinaryLogitEffects(const MultinomialEffectsInput& in) {
  const int K = in.K;
  EffectsPoints at;
  if (!SetUpEffectsPoints(in, at)) return;
  auto& [sets, points, labels] = at;
  std::vector<double> d(Z(K + 1)), G(Z(K * K + 1)), C;
  std::vector<int> codes(Z(K + 2));
  if (sets == 1) {
    // Averages over the observations of each one's effects and Jacobian.
    for (int k = 1; k <= K; ++k) codes[Z(k)] = in.list[k];
    DummyRegressorFlagsRecord flags;
    // The dummy regressors are identified once, before the loop; the same flags record is then
    // handed to each observation's call, which is told to skip the scan.
    FlagDummyRegressors(codes.data(), K, in.b, d.data(), G.data(), points.data(), kDummyFlagsOnly,
                        flags);
    std::vector<double> dbar(Z(K + 1), 0.0), Gbar(Z(K * K + 1), 0.0), xi(Z(K + 1));
    for (int i = 0; i < in.N; ++i) {
      for (int k = 1; k <= K; ++k) xi[Z(k)] = in.rows[Z(i) * Z(K) + Z(k - 1)];
      BinaryEffectsAt(K, in.b, xi.data(), d, G);
      FlagDummyRegressors(codes.data(), K, in.b, d.data(), G.data(), xi.data(),
                          kDummyEffectsSkipScan + kDummyEffectsLogit, flags);
      // The Jacobian of an average is the average of the Jacobians, so averaging G along with d
      // lets the covariance below apply to the averaged effects.
      for (int k = 1; k <= K; ++k) dbar[Z(k)] += d[Z(k)] / in.N;
      for (int e = 1; e <= K * K; ++e) Gbar[Z(e)] += G[Z(e)] / in.N;
    }
    // The marks are added only after the loop, so each code gets its mark once. Regressors past
    // the last flag slot read that last slot, and ONE is never marked as a dummy.
    for (int k = 1; k <= K; ++k)
      if (flags.flag[At(std::min(k, kDummyFlagSlots))] == 'Y' && in.list[k] != 1)
        codes[Z(k)] += kDummyRegressorMark;
    C = JacobianCovariance(Gbar, in.V, K, K);
    StartEffectsBox();
    AddBoxLine(kEffectsRule);
    AddBoxLine("| Partial derivatives of E[y] = F[*]  with  |");
    AddBoxLine("| respect to the vector of characteristics  |");
    AddBoxLine("| Average partial effects for sample obs.   |");
    AddBoxLine(kEffectsRule);
    std::vector<double> means(in.means, in.means + K + 1);
    BinaryEffectsTable(K, dbar, C, codes, means.data(), false);
    return;
  }
  // At the means of each set.
  std::vector<double> all(Z(K * sets + 1), 0.0);
  const Mat1<double> by_set(all, sets, K);
  for (int s = 1; s <= sets; ++s) {
    double* x = points.data() + Z((s - 1) * K);
    for (int k = 1; k <= K; ++k) codes[Z(k)] = in.list[k];
    BinaryEffectsAt(K, in.b, x, d, G);
    DummyRegressorFlagsRecord flags;
    // This call must stand between the effects and the covariance: it receives both d and G, and C
    // and by_set are taken from them afterwards.
    FlagDummyRegressors(codes.data(), K, in.b, d.data(), G.data(), x, kDummyEffectsLogit, flags);
    C = JacobianCovariance(G, in.V, K, K);
    for (int k = 1; k <= K; ++k) by_set(s, k) = d[Z(k)];
    StartEffectsAtMeansBox();
    AddBoxLine(recio::FormatLine("('| Observations used are ',A8,12X,'|')",
                                 {std::string(labels[Z(s)].padded())}));
    AddBoxLine(kEffectsRule);
    std::vector<double> means(x, x + K + 1);
    BinaryEffectsTable(K, d, C, codes, means.data(), true);
  }
  if (sets > 1) {
    std::vector<int> rows(Z(K + 1));
    for (int k = 1; k <= K; ++k) rows[Z(k)] = in.list[k];
    PrintMarginalEffectsTable(K, rows.data(), labels.data(), EngineName("Logit"), all.data(), sets);
  }
}

}  // namespace tbk

namespace tbk {

// Handles the arctangent, Scobit and heteroscedastic forms in the same way: each branch fills the
// effects e, their Jacobian g and P at the means, and the shared end turns them into covariance,
// elasticities and table. x holds the K regressor means, followed by the H variance variables'
// means for the heteroscedastic form.
void ReportSingleIndexEffects(const MultinomialEffectsInput& in, int form) {
  const int K = in.K;
  const int n = in.n;
  const double* b = in.b;
  const double* x = in.means;
  double z = 0.0;
  for (int k = 1; k <= K; ++k) z += b[k] * x[k];
  // Rows: the effects (K, then H for the variance variables, then one summed row for each
  // variance variable that is also a regressor); G their Jacobian, m rows of n.
  std::vector<std::pair<int, int>> both;  // (regressor, variance variable) positions
  for (int j = 1; j <= in.H; ++j)
    for (int k = 1; k <= K; ++k)
      if (in.variance[j] == in.list[k]) both.emplace_back(k, j);
  // With K = 3, H = 2 and one variable in both parts, there are 6 rows: 1 to 3 for the index, 4
  // and 5 for the variance, 6 for the sum.
  const int m = K + in.H + static_cast<int>(both.size());
  std::vector<double> e(Z(m + 1), 0.0), G(Z(m * n + 1), 0.0), mean(Z(m + 4), 0.0);
  std::vector<int> codes(Z(m + 2), 0);
  const Mat1<double> g(G, m, n);
  for (int k = 1; k <= K; ++k) {
    codes[Z(k)] = in.list[k];
    mean[Z(k)] = x[k];
  }
  double P = 0.0;
  if (form == kArctangentEffects) {
    const double ez = std::exp(std::clamp(z, -15.0, 15.0));
    P = 2.0 / std::numbers::pi * std::atan(ez);
    // f is the derivative of P with respect to z. At z = 0, ez = 1, so P = 0.5, f = 1/pi and a =
    // 0.
    const double f = 2.0 / std::numbers::pi * ez / (1.0 + ez * ez);
    const double a = (1.0 - ez * ez) / (1.0 + ez * ez);  // f'/f
    for (int i = 1; i <= K; ++i) {
      e[Z(i)] = f * b[i];
      for (int j = 1; j <= K; ++j) g(i, j) = f * ((i == j ? 1.0 : 0.0) + a * b[i] * x[j]);
    }
  } else if (form == kScobitEffects) {
    const double alpha = b[K + 1];
    const double L = 1.0 / (1.0 + std::exp(-std::clamp(z, -40.0, 40.0)));
    const double La = std::pow(L, alpha);
    P = La;
    // P is L to the power alpha, s its derivative in z, and c is s'/s. With alpha = 1 these reduce
    // to the plain logit: s = L (1 - L) and c = 1 - 2L.
    const double s = alpha * La * (1.0 - L);
    const double c = alpha * (1.0 - L) - L;
    for (int i = 1; i <= K; ++i) {
      e[Z(i)] = s * b[i];
      for (int j = 1; j <= K; ++j) g(i, j) = s * ((i == j ? 1.0 : 0.0) + c * b[i] * x[j]);
      // The extra column is the derivative of the effect with respect to alpha, the coefficient
      // after the K of the index.
      g(i, K + 1) = b[i] * La * (1.0 - L) * (1.0 + alpha * std::log(L));
    }
  } else {
    const int H = in.H;
    double u = 0.0;
    for (int j = 1; j <= H; ++j) u += b[K + j] * x[K + j];
    const double sigma = std::exp(u);
    const double t = z / sigma;
    P = 1.0 / (1.0 + std::exp(-t));
    const double f = P * (1.0 - P);
    const double f1 = f * (1.0 - 2.0 * P);
    // cross is minus the derivative of f / sigma with respect to u. It serves both off-diagonal
    // blocks: index effects by variance coefficients, and variance effects by index coefficients.
    const double cross = (f1 * t + f) / sigma;
    for (int i = 1; i <= K; ++i) {
      e[Z(i)] = f * b[i] / sigma;
      for (int j = 1; j <= K; ++j)
        g(i, j) = (i == j ? f / sigma : 0.0) + f1 / (sigma * sigma) * b[i] * x[j];
      for (int l = 1; l <= H; ++l) g(i, K + l) = -cross * b[i] * x[K + l];
    }
    for (int l = 1; l <= H; ++l) {
      const int r = K + l;
      const double gl = b[K + l];
      // A variance variable acts through sigma alone: raising u lowers t = z / sigma by t per
      // unit, so the effect is -f t times its coefficient.
      e[Z(r)] = -f * t * gl;
      codes[Z(r)] = in.variance[l];
      mean[Z(r)] = x[K + l];
      for (int j = 1; j <= K; ++j) g(r, j) = -cross * gl * x[j];
      for (int q = 1; q <= H; ++q)
        g(r, K + q) = (l == q ? -f * t : 0.0) + t * (f1 * t + f) * gl * x[K + q];
    }
    int r = K + H;
    // The summed rows need the index and variance rows complete. Adding the two Jacobian rows, and
    // not the two variances, brings the covariance between the parts into the sum's standard
    // error.
    for (const auto& [k, l] : both) {
      ++r;
      e[Z(r)] = e[Z(k)] + e[Z(K + l)];
      for (int j = 1; j <= n; ++j) g(r, j) = g(k, j) + g(K + l, j);
      codes[Z(r)] = in.variance[l];
      mean[Z(r)] = x[K + l];
    }
  }
  std::vector<double> C = JacobianCovariance(G, in.V, m, n);
  const bool elasticities = P > kSmallestProbability;
  EstimationResult table;
  table.aux.assign(Z(m + 4), 0.0);
  for (int i = 1; i <= m; ++i)
    table.aux[Z(i)] = elasticities ? e[Z(i)] * mean[Z(i)] / P : mean[Z(i)];
  table.blocks.push_back({1, 1, "Marginal effect for variable in probability"});
  StartEffectsAtMeansBox();
  if (form == kHeteroscedasticEffects) {
    table.blocks.push_back({K + 1, 2, "Disturbance Variance Terms"});
    if (!both.empty())
      table.blocks.push_back({K + in.H + 1, 3, "Sum of terms for variables in both parts"});
    AddBoxLine("| Effects are the sum of the mean and var-  |");
    AddBoxLine("| iance term for variables which appear in  |");
    AddBoxLine("| both parts of the function.               |");
  }
  AddBoxLine(kEffectsRule);
  table.b = std::move(e);
  table.V = std::move(C);
  table.codes = std::move(codes);
  table.results_header = false;
  table.door = TableDoor::kPartialEffects;
  table.marker = elasticities ? 1 : 0;
  PublishTable(table);
}

}  // namespace tbk
