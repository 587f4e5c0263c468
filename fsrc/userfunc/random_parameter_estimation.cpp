// RPMIN and RPMAX estimated by maximum simulated likelihood (see random_parameter_estimation.h).
#include "fsrc/userfunc/random_parameter_estimation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/estimation/results/likelihood_header.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/packed_symmetric.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/random_parameter_setup.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/user_function_evaluator.h"
#include "fsrc/userfunc/user_function_results.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kDefaultDraws = 100;
constexpr double kScaleStart = 0.1;

// The individuals: the panel's groups over the sample (each observation alone without a
// panel). false after a reported error.
bool SetIndividuals(UserRandomParameterSettings& s) {
  const int N = DataAreaShape.SampleCount;
  s.row = SampleRows(N);
  // Holds 1-based start positions and ends with one past the last row: groups of 3, 2 and 2 rows
  // give 1, 4, 6, 8. A group ends just before the next entry, and the number of individuals is the
  // size less one.
  s.first.assign(1, 1);
  // The command's own word goes before the panel setting. A positive word is a fixed group size, a
  // negative one points to the data column that holds the sizes (-5 passes 4 to FetchDataCell),
  // and 0 leaves each observation on its own.
  const int word =
      ModelVariableList.periods_word != 0 ? ModelVariableList.periods_word : PanelSetup.period_word;
  int at = 0;
  while (at < N) {
    int size = word > 0 ? word : 1;
    if (word < 0) {
      // The size is read at the group's first row only; the other rows are not compared with it. A
      // missing size becomes 0 and is refused below.
      const double v = FetchDataCell(s.row[Z(at)], -word - 1);
      size = IsMissingValue(v) ? 0 : static_cast<int>(v);
    }
    if (size < 1 || size > N - at || size > kUserRandomParameterPeriodLimit)
      return RefuseWithText(814, "Panel data are not set up correctly.");
    at += size;
    s.first.push_back(at + 1);
  }
  return N > 0 || RefuseWithText(814, "Panel data are not set up correctly.");
}

// The ;HFR= variables; false after a reported error.
bool SetHeterogeneity(UserRandomParameterSettings& s) {
  std::string text;
  int pos = 0;
  s.heterogeneityList.clear();
  if (FindUserFunctionSubcommand("HFR", pos, text) && pos > 0) {
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t comma = std::min(text.find(',', from), text.size());
      const EngineName name =
          EngineName(text.substr(from, std::min<std::size_t>(comma - from, 8))).upper();
      const int v = FindVariable(name);
      if (v <= 0) return RefuseWithText(815, "RP Spec.  0:Unknown variable in ;HFR=list");
      s.heterogeneityList.push_back(v);
      from = comma + 1;
    }
  }
  s.heterogeneityCount = static_cast<int>(s.heterogeneityList.size());
  return true;
}

// The draws of ;Pts=R or ;Draws=R (100 without them). The pre-scan keeps ;Pts= and ;Pds= of
// these commands in one word, so the value is read from the command itself.
int DrawCount() {
  for (const char* key : {"PTS", "DRA"}) {
    std::string text;
    int pos = 0;
    if (!FindUserFunctionSubcommand(key, pos, text) || pos == 0) continue;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "100x" yields 0, and Configure turns down results below 1.
    // The first key found with a value decides, so ;Draws= is not looked at when ;Pts= has one.
    return end != text.c_str() && *end == '\0' ? static_cast<int>(n) : 0;
  }
  return kDefaultDraws;
}

// The regression form's statistics at the start values.
struct RegressionStart {
  int n = 0;
  double mean = 0.0, sd = 0.0, sst = 0.0, sse = 0.0, s = 0.0, r2 = 0.0, logl = 0.0;
};

// The settings from the parameter map and the command.
bool Configure(UserRandomParameterSettings& s, const RandomParameterMapRecord& m,
               const RandomParametersSetupRecord& rp) {
  // The settings object outlives the command, so it is reset first; otherwise the push_back calls
  // below would add to the lists of an earlier run.
  s = UserRandomParameterSettings{};
  s.parameterCount = m.full_count;
  s.functionParameterCount = m.mean_count;
  s.randomParameterCount = m.random_count;
  for (int k = 1; k <= m.random_count; ++k)
    s.parameterType.push_back(m.listed_type[Z(m.listed_of_mean[Z(k)])]);
  for (int j = 1; j <= m.mean_count; ++j) {
    s.function_position.push_back(m.listed_of_mean[Z(j)]);
    s.listFlag.push_back(j <= m.random_count ? 1 : 0);
  }
  s.listedParameterCount = m.random_count;
  s.keepIndividualParameters = m.random_count > 0 ? 1 : 0;
  s.correlated = m.correlated;
  if (!SetHeterogeneity(s)) return false;
  if (s.heterogeneityCount != m.heterogeneity_count)
    return RefuseWithText(819,
                          RandomParameterSpecMessage(0, "Problem in pattern for heterogeneity"));
  s.drawCount = DrawCount();
  if (s.drawCount < 1)
    return RefuseWithText(756, ";Pts, ;Draws or ;pds must specify a value greater than zero.");
  if (s.drawCount > kUserRandomParameterDrawLimit)
    return RefuseWithText(756, "RPMIN/RPMAX take at most 2000 draws in ;Pts=.");
  s.drawType = SimulationDrawSettings.drawType;
  s.seedBase = RandomGeneratorState.seed;
  s.optimizationSign = rp.optimisation_sign < 0 ? -1 : 1;
  s.free_of.assign(Z(s.parameterCount + 1), 0);
  s.held.assign(Z(s.parameterCount + 1), 0.0);
  for (int p = 1; p <= s.parameterCount; ++p) {
    const int e = m.estimated[Z(p)];
    s.held[Z(p)] = m.start[Z(p)];
    // Three cases share this code: a positive value is the position in the search vector, a
    // negative one, -q, ties the parameter to parameter q, and 0 holds it at s.held. Two free
    // terms, a third tied to the first and a fourth held give 1, 2, -1, 0 and a freeCount of 2.
    s.free_of[Z(p)] = e == kFreeTerm ? ++s.freeCount : e < 0 ? e : 0;
  }
  s.evaluate = &EvaluateUserFunction;
  return SetIndividuals(s);
}

// RPNLSQ: y, and at the start values (lognormal means exponentiated, no draws) the residual
// scale sqrt(SSE / (N - K)) that the regression form's density takes, the divisors of the
// standard error and R-squared, and the start statistics. false after a reported error.
bool SetRegressionForm(UserRandomParameterSettings& s, const RandomParameterMapRecord& m,
                       int dependent, RegressionStart& start) {
  s.dependentVariable = dependent;
  if (s.dependentVariable <= 1)
    return RefuseWithText(807, "RPNLSQ needs ;Lhs=name of the dependent variable.");
  std::vector<double> b(Z(m.listed + 2), 0.0);
  for (int k = 1; k <= m.listed; ++k) {
    const double v = m.listed_start[Z(k)];
    // The function is evaluated with parameters on their natural scale, so a type 1 mean is
    // exponentiated: a start of 0 enters as 1.
    b[Z(k)] = m.listed_type[Z(k)] == 1 ? std::exp(v) : v;
  }
  double sy = 0.0, syy = 0.0, sse = 0.0;
  int n = 0;
  bool failed = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    double f = 0.0;
    int err = 0;
    EvaluateUserFunction(f, b.data(), err);
    if (err != 0) failed = true;
    const double y = CurrentObservation[At(s.dependentVariable)];
    sy += y;
    syy += y * y;
    sse += (y - f) * (y - f);
    ++n;
    return !failed;
  });
  const int K = s.freeCount;
  // n must exceed K because n - K divides the residual sum of squares below; the same number
  // becomes s.residualDivisor. OPT_EXIT is set to 2 here, as after a failed inversion in
  // EstimateRandomParameterFunction.
  if (failed || n <= K) {
    int ignored = 0;
    SetScalarByName(EngineName("OPT_EXIT"), 2.0, ignored);
    return RefuseWithText(819, "Cannot compute RPNLSQ-RHS at start values");
  }
  start.n = n;
  start.mean = sy / n;
  // Worked from the raw sums: y of 1, 2, 3 gives 14 - 3 * 4 = 2, so sd is 1. With a nearly
  // constant y rounding can bring this slightly below zero, hence the max in sd.
  start.sst = syy - n * start.mean * start.mean;
  start.sd = n > 1 ? std::sqrt(std::max(start.sst / (n - 1), 0.0)) : 0.0;
  start.sse = sse;
  start.s = std::sqrt(sse / (n - K));
  start.r2 = 1.0 - sse / start.sst;
  start.logl = -0.5 * n * (std::log(sse / n) + 1.0 + std::log(2.0 * 3.14159265358979323846));
  // The regression form maximises its likelihood (its pre-scan sign is RPMIN's).
  s.optimizationSign = -1;
  s.residualScale = start.s;
  s.residualDivisor = n - K;
  s.totalSumOfSquares = start.sst;
  return true;
}

// The full estimates and covariance (1-based, P x P by rows) from the free ones.
void ExpandEstimates(const UserRandomParameterSettings& s, const std::vector<double>& b,
                     const std::vector<double>& Vfree, std::vector<double>& full,
                     std::vector<double>& V) {
  const int P = s.parameterCount, n = s.freeCount;
  std::vector<int> of(Z(P + 1), 0);
  for (int p = 1; p <= P; ++p) {
    // A tied parameter takes the position of the one it points to. Only one step is followed, so a
    // tie must lead straight to a free parameter to receive an estimate.
    int f = s.free_of[Z(p)];
    if (f < 0) f = s.free_of[Z(-f)];
    of[Z(p)] = f;
  }
  full.assign(Z(P + 1), 0.0);
  V.assign(Z(P * P + 1), 0.0);
  const Mat1<const double> vfree(Vfree, n, n);
  const Mat1<double> v(V, P, P);
  // With free_of 1, 2, -1, 0 and estimates 0.5 and 0.8, full becomes 0.5, 0.8, 0.5 and the held
  // value.
  for (int p = 1; p <= P; ++p) full[Z(p)] = of[Z(p)] > 0 ? b[Z(of[Z(p)])] : s.held[Z(p)];
  // A tied parameter repeats its partner's variance, and its covariance with the partner equals
  // that variance. The rows and columns of held parameters stay at the zeros assigned above.
  for (int p = 1; p <= P; ++p)
    for (int q = 1; q <= P; ++q)
      if (of[Z(p)] > 0 && of[Z(q)] > 0) v(p, q) = vfree(of[Z(p)], of[Z(q)]);
}

// Adds a row to a box already on the page. The last line, taken to be the closing rule, is lifted
// off by stepping the count back, the text goes in its place and the rule follows again. The box
// must therefore be printed first; on an empty page just the text is written.
void PutBoxRow(const std::string& text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  const std::string rule = p.count > 0 ? p.line[At(p.count)] : std::string();
  if (p.count > 0) --p.count;
  PutPageLine(text);
  if (!rule.empty()) PutPageLine(rule);
}

}  // namespace

UserRandomParameterSettings& UserRandomParameterState() {
  static UserRandomParameterSettings s;
  return s;
}

// Runs in a fixed order: settings, start statistics for a regression, search, curvature at the
// estimates, inversion, report. A failure at one of these stages before the report returns at
// once, so no estimates are reported for a run that did not finish.
void EstimateRandomParameterFunction(const RandomParameterMapRecord& m,
                                     const RandomParametersSetupRecord& rp) {
  UserRandomParameterSettings& s = UserRandomParameterState();
  // The generator is reseeded per individual; the command leaves it as it found it.
  const RestoreOnExit generator(RandomGeneratorState);
  if (!Configure(s, m, rp)) return;
  RegressionStart start;
  // nonlinear_switch does double duty: a non-zero value selects the regression form and is itself
  // the number of the dependent variable.
  const bool regression = rp.nonlinear_switch != 0;
  if (regression && !SetRegressionForm(s, m, rp.nonlinear_switch, start)) return;
  const int n = s.freeCount;
  std::vector<double> b(Z(n + 3), 0.0);
  // The free scales start away from zero: there every draw gives the same likelihood and the
  // search would leave in the direction the draws' small asymmetry happens to favour.
  const int M = m.mean_count;
  // Tied and held parameters have no place in b. The scales follow the M means: with M = 3 and 2
  // random parameters, numbers 4 and 5 start at 0.1 when free, whatever start the map gives.
  for (int p = 1; p <= s.parameterCount; ++p)
    if (s.free_of[Z(p)] > 0)
      b[Z(s.free_of[Z(p)])] =
          p > M && p <= M + s.randomParameterCount ? kScaleStart : m.start[Z(p)];
  int status = 0;
  const OptimizerOutcome outcome =
      RunIterativeOptimizer({.start = OptimizerStart(b, n),
                             .code = kUserRandomParametersCriterionCode,
                             .data = CriterionData(s)});
  outcome.CopyEstimatesTo(b);
  status = outcome.status;
  if (status != 0) return;
  // The BHHH matrix at the estimates (and the individual parameters), inverted.
  std::vector<double> H(Z((n + 2) * (n + 2) + 1), 0.0), gg(Z(n + 1), 0.0);
  CriterionOutput out{.g = Vec1<double>(gg.data(), n),
                      .H = Vec1<double>(H.data(), (n + 2) * (n + 2))};
  // Besides out, the report below needs values kept in s, such as sumSquaredResiduals and
  // individualRows. They are filled through CriterionData(s), not here, so this call has to come
  // before the report.
  EvaluateModelCriterion(kUserRandomParametersCriterionCode, {.curvature = true},
                         Vec1<const double>(b.data(), n), out, CriterionData(s));
  if (out.err != 0) return;
  double logdet = 0.0;
  std::vector<double> work(Z(n + 1), 0.0);
  int failed = 0;
  // Works in place: H goes in as the curvature matrix and comes out as the covariance of the free
  // parameters, which ExpandEstimates then spreads over the full set.
  InvertPackedSymmetricMatrix(logdet, n, H.data(), work.data(), 1, 0, failed);
  if (failed != 0) {
    int ignored = 0;
    SetScalarByName(EngineName("OPT_EXIT"), 2.0, ignored);
    RefuseWithText(143, "Hessian is not positive definite at the estimates.");
    return;
  }
  std::vector<double> full, Vfull;
  ExpandEstimates(s, b, H, full, Vfull);
  // The report: the optimiser's box, the function's line, then the table under the labels.
  for (int k = 1; k <= 13; ++k) SetResultScalar(k, 0.0);
  // Multiplying by the sign undoes the one the criterion carries: with a sign of -1 an F of 152.3
  // is reported as -152.3.
  SetResultScalar(kScalarLogl, s.optimizationSign * out.F);
  ClearPageBuffer();
  OutputPageBuffer.line[1] = OutputLine("User Defined Optimization");
  PrintModelResultsHeader(n, 0, 0.0, s.optimizationSign * out.F, EngineName());
  if (regression) {
    PutBoxRow("| Random Parameters Nonlinear Regression      |");
    PutBoxRow("| ---------------------------------------");
    PutBoxRow("| Nonlinear Regression Model ------------");
    PutBoxRow(recio::FormatLine("('| ',A23,F16.7)", {"Mean of LHS variable  =", start.mean}));
    PutBoxRow(recio::FormatLine("('| ',A23,F16.7)", {"S.D. of LHS variable  =", start.sd}));
    PutBoxRow(recio::FormatLine("('| ',A23,F16.7)", {"Sum of squares: Total =", start.sst}));
    PutBoxRow("|          At start value    At estimates");
    // This row and the next two carry no labels: they are the sum of squared residuals, the
    // residual standard error and R-squared, at the start values on the left and at the estimates
    // on the right.
    PutBoxRow(recio::FormatLine("('| ',7X,2F16.7)", {start.sse, s.sumSquaredResiduals}));
    PutBoxRow(recio::FormatLine("('| ',7X,2F16.7)", {start.s, s.residualStandardError}));
    PutBoxRow(recio::FormatLine("('| ',7X,2F16.7)", {start.r2, s.rSquared}));
    PutBoxRow(recio::FormatLine("('| ',A20,11X,I8)", {"Degrees of freedom  ", start.n - n}));
    PutBoxRow(recio::FormatLine("('| ',A20,11X,I8)", {"Parameters estimated", n}));
    PutBoxRow(recio::FormatLine("('| ',A20,11X,I8)",
                                {"Individuals in panel", static_cast<int>(s.first.size()) - 1}));
  } else {
    PutBoxRow("| User Specified Rndm Parameters Function     |");
  }
  UserFunctionEstimatesRecord u;
  u.K = s.parameterCount;
  u.b = full;
  u.V = Vfull;
  u.labels.assign(m.label.begin(), m.label.end());
  u.random_count = m.random_count;
  u.heterogeneity_count = m.heterogeneity_count;
  u.correlated = m.correlated;
  u.mean_count = m.mean_count;
  u.random_parameters = 1;
  ReportUserFunctionResults(u, s.parameterCount, out.F);
  // Both matrices have a row per individual and a column per random parameter; without random
  // parameters there is nothing to store.
  if (s.individualRows > 0 && s.listedParameterCount > 0) {
    StoreNamedMatrix(s.individualMeans, EngineName("BETA_I"), s.individualRows,
                     s.listedParameterCount);
    StoreNamedMatrix(s.individualDeviations, EngineName("SDBETA_I"), s.individualRows,
                     s.listedParameterCount);
  }
}

}  // namespace tbk
