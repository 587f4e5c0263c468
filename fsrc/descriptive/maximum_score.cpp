// MSCORE (see maximum_score.h): coding of the data, the start direction, the bootstrap, the
// report and the stored results. The search itself is maximum_score_search.cpp.
#include "fsrc/descriptive/maximum_score.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/restore_on_exit.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/worker_pool.h"
#include "fsrc/core/workspace.h"
#include "fsrc/descriptive/descriptive_support.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/prescan/prescan.h"
#include "fsrc/estimation/records/binary_prediction_hook.h"
#include "fsrc/estimation/records/family_handovers.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/random_stream.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr int kRegressorLimit = 30;
constexpr int kQuantileWarning = 1288;
constexpr int kObservationLimit = 10000;
constexpr double kSeed = 8012083.0;
constexpr int kTooManyObservations = 322;
constexpr int kBadStartValues = 32;
constexpr int kTooManyRegressors = 215;
constexpr int kNoObservations = 421;
// The bootstrap holds the drawn data and searches of at most this many samples at once. With B =
// 20 the batches have 16 and 4 samples.
constexpr int kBootstrapBatch = 16;

// The defaults stand until ReadSettings and ReadStartValues replace them. RunMscoreCommand then
// fills the coded sample, the naive score and the means, and Report reads the whole record.
struct MscoreCommand {
  int y = 0;
  std::vector<int> reg;  // the regressors' variable numbers
  int K = 0;
  double q = 0.5;
  // The quantile in thousandths. It makes the observation weights integers, so the search can add
  // and compare scores exactly.
  int qk = 500;
  int B = 20;
  int E = 100;
  bool ties = false;
  bool user_start = false;
  // Filled only when user_start is true, and then with exactly K values, not yet normalised.
  std::vector<double> start;
  int output_level = 0;
  // The coded sample and the rows it came from.
  MaximumScoreData data;
  std::vector<int> rows;
  double naive = 0.0;
  std::vector<double> means, sds;
};

// The record of one observation (CurrentObservation loaded); false when it has a missing value.
bool CodeObservation(MscoreCommand& c, std::vector<int>& w, std::vector<float>& x, double& W) {
  // Every missing-value test comes before the first push. A rejected row therefore leaves w, x and
  // W untouched, and x keeps exactly K values for each entry of w.
  const double y = CurrentObservation[At(c.y)];
  if (IsMissingValue(y)) return false;
  for (int v : c.reg)
    if (IsMissingValue(CurrentObservation[At(v)])) return false;
  const int ystar = y >= 0.5 ? 1 : -1;
  // The weight is 2 qk for y = 1 and 2 qk - 2000 for y = 0. At qk = 300 that is 600 and -1400, so
  // the sign carries the response and the size the cost of a wrong prediction.
  w.push_back(1000 * (ystar - 1) + 2 * c.qk);
  // Adds the absolute weight in units, not thousandths: for q = 0.3, 0.6 when y = 1 and |0.6 - 2|
  // = 1.4 when y = 0.
  W += std::fabs(2.0 * c.q + ystar - 1.0);
  for (int v : c.reg) x.push_back(static_cast<float>(CurrentObservation[At(v)]));
  return true;
}

// A text of the report's label table: blank-padded to width characters, so that a shorter
// field takes its first characters and a longer one keeps it at the left.
std::string L(std::string_view text, std::size_t width = 20) {
  std::string t(text);
  t.resize(std::max(width, t.size()), ' ');
  return t;
}

// Zero maps to 0, so a regressor value of exactly zero adds nothing to the start direction or to
// the naive score.
double Sign(double v) {
  return v > 0.0 ? 1.0 : (v < 0.0 ? -1.0 : 0.0);
}

// The start direction: the user's, or b_i = sum of (w / 1000) sgn(x_i), normalised.
std::vector<double> StartDirection(const MscoreCommand& c, const MaximumScoreData& d) {
  std::vector<double> b(Z(c.K), 0.0);
  if (c.user_start) {
    b = c.start;
  } else {
    // Each coefficient starts with the sign that its regressor alone would favour. A bootstrap
    // sample passes its own drawn data here, so without user values its start differs from the
    // estimate's.
    for (int i = 0; i < d.n; ++i)
      for (int k = 0; k < c.K; ++k) b[Z(k)] += d.w[Z(i)] / 1000.0 * Sign(d.x[Z(i * c.K + k)]);
  }
  double len = 0.0;
  for (double v : b) len += v * v;
  len = std::sqrt(len);
  // The division is skipped for a length near zero, where it would blow up rounding noise or
  // divide by zero.
  if (len > 1e-10)
    for (double& v : b) v /= len;
  return b;
}

// Maps a raw score per observation onto 0 to 1, the share of the total weight that is predicted
// correctly. With q = 0.5, 100 observations and W = 100, 70 right and 30 wrong give raw = 0.4 and
// 0.5 (1 + 0.4) = 0.7.
double Normalised(const MscoreCommand& c, double raw) {
  return 0.5 * (1.0 + raw / (c.data.W / c.data.n));
}

// Reads the settings; false after an error (reported).
bool ReadSettings(MscoreCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  c.y = std::abs(L.Entry(1));
  for (int i = 0; i < L.rhs_count; ++i) c.reg.push_back(std::abs(L.Entry(L.lhs_count + 1 + i)));
  c.K = static_cast<int>(c.reg.size());
  if (c.K > kRegressorLimit) {
    ReportErrorText(kTooManyRegressors, "MSCORE: at most 30 regressors.");
    return false;
  }
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  std::string_view qnt;
  if (S.form(4) == 1 || FindSubcommandValue("QNT", qnt)) {
    // A quantile outside the open interval is not fatal: the warning is issued and c.q keeps its
    // default. The bounds themselves are refused, so 0.1 also falls back to 0.5.
    const double q = S.Real(kFirstQuantile);
    if (S.form(4) == 1 && q > 0.1 && q < 0.9)
      c.q = q;
    else
      ReportErrorText(kQuantileWarning, "MSCORE ;Qnt=q must lie in (0.1,0.9): q = 0.5 used.");
  }
  // Rounds to the nearest thousandth, so 0.25 gives 250. The range test above keeps qk within 100
  // to 900, which makes the y = 1 weight positive and the y = 0 weight negative; the coding pass
  // relies on that to recover the response.
  c.qk = static_cast<int>(std::lround(1000.0 * c.q));
  int pos = 0, end = 0;
  FindSubcommand("NBT", pos, end);
  // A negative count becomes 0, which means no bootstrap and zero standard errors.
  if (pos != 0) c.B = std::max(S.form(1), 0);
  // With two coefficients only one direction, up to sign, is orthogonal to b, so a single great
  // circle already covers every direction and one end game iteration is enough. A positive ;End
  // value replaces either default.
  c.E = c.K == 2 ? 1 : 100;
  FindSubcommand("END", pos, end);
  if (pos != 0 && S.form(3) > 0) c.E = S.form(3);
  c.ties = S.form(2) == 1;
  c.output_level = OutputSwitches.OutputSuppressed != 0 ? 0 : OptimizerSettings.output_level;
  return true;
}

bool ReadStartValues(MscoreCommand& c) {
  std::string_view value;
  int at = 0;
  // Without the subcommand this still returns true and user_start stays false, so StartDirection
  // computes the start from the data.
  if (!FindSubcommandValue("STA", value, &at) || at == 0) return true;
  DynamicTable<double> values(Z(c.K + 2), 0.0);
  int count = 0, status = -7;
  ParseValueSpec(at, values, count, status);
  // The status starts at a nonzero value, so only a parse that sets it to 0 and yields exactly K
  // numbers is accepted.
  if (status != 0 || count != c.K) {
    ReportErrorText(kBadStartValues, "Model command.  Start vals. unreadable or wrong # given.");
    return false;
  }
  c.user_start = true;
  for (int k = 1; k <= c.K; ++k) c.start.push_back(values[At(k)]);
  return true;
}

// The estimate's line of the search table (output level 4).
void WriteSearchLine(const MscoreCommand& c, int sample, const MaximumScoreSearch& s) {
  if (c.output_level < 4) return;
  // The search keeps its score as a sum in thousandths. Dividing by 1000 n gives the mean score in
  // units that Normalised expects.
  const double n = 1000.0 * c.data.n;
  const double score = Normalised(c, static_cast<double>(s.score) / n);
  const double start = Normalised(c, static_cast<double>(s.start_score) / n);
  WriteOutputFormat("(I6,I11,I12,F20.10,F12.6)",
                    {sample, s.iterations, s.end_game_iterations, score, score - start});
}

// The analysis of the tied maximising intervals, to the output file only.
void WriteTiedIntervals(const MscoreCommand& c, const std::vector<double>& b,
                        MaximumScoreSearch& s) {
  if (!c.ties || OutputFileState.open == 0) return;
  std::vector<TiedInterval>& t = s.ties;
  // Puts intervals that start at or below angle 0 first, because they contain the estimate itself.
  // Within each group, ordering by region code brings equal codes together, which the region
  // counter below needs since it compares only neighbours.
  std::stable_sort(t.begin(), t.end(), [](const TiedInterval& x, const TiedInterval& y) {
    const bool xs = x.low <= 0.0F, ys = y.low <= 0.0F;
    if (xs != ys) return xs;
    return std::lexicographical_compare(x.region.begin(), x.region.end(), y.region.begin(),
                                        y.region.end());
  });
  ClearPageBuffer();
  int lines = 0;
  // Counts the physical lines written. Once 51 have gone out, the next one first prints a new
  // header and restarts the count, so text must reach this lambda one line at a time.
  auto line = [&](const std::string& text) {
    if (lines > 50) {
      WriteResultsHeader(0);
      lines = 0;
    }
    WriteLineToOutputFile(text);
    ++lines;
  };
  line(recio::FormatLine("(A52)", {L("Analysis of score maximizing parameter values.", 52)}));
  if (s.ties_overflowed) line("WARNING. A file error occurred during the analysis.");
  line("Hi/lo pairs = endpoints of intervals found by endgame search");
  line("with the same max. score as the estimate.  Psi = angular de-");
  line("viation of endpoints from estimate. Estimate is in region 1.");
  int region = 0;
  // Points into the sorted vector, which must not be resized or reordered while the loop runs.
  const std::vector<std::int32_t>* previous = nullptr;
  for (TiedInterval& r : t) {
    if (previous == nullptr || *previous != r.region) {
      ++region;
      WriteBlankLineToFile();
      ++lines;
      line(recio::FormatLine("(A13,I3)", {"Region number", region}));
      line(recio::FormatLine("(A42)", {L("Low/High      Psi      Parameter Values", 42)}));
    }
    previous = &r.region;
    double lo = r.low, hi = r.high;
    std::vector<double> v(r.v.begin(), r.v.end());
    // Replacing the angle a by 2 pi - a and v by -v leaves cos(a) b + sin(a) v unchanged, and
    // brings the printed Psi down to at most pi. An angle of 4.0 becomes 2.28319, for example.
    if (lo >= std::numbers::pi && hi >= std::numbers::pi) {
      lo = 2.0 * std::numbers::pi - lo;
      hi = 2.0 * std::numbers::pi - hi;
      for (double& x : v) x = -x;
    }
    for (int side = 0; side < 2; ++side) {
      const double a = side == 0 ? lo : hi;
      std::vector<recio::FormatItem> items{side == 0 ? "LOW " : "HIGH", a};
      for (int k = 0; k < c.K; ++k)
        items.emplace_back(std::cos(a) * b[Z(k)] + std::sin(a) * v[Z(k)]);
      // The first line takes six coefficients and the rest go to continuation lines. With K = 8
      // the text holds a line break, so the loop below splits it and the page count stays right.
      const std::string text = recio::FormatLine("(A4,2X,F9.5,5X,6F10.4,2(/20X,6F10.5))", items);
      std::size_t from = 0;
      while (from <= text.size()) {
        const std::size_t nl = text.find('\n', from);
        line(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
      }
    }
  }
}

void Report(MscoreCommand& c, const std::vector<double>& b, MaximumScoreSearch& s,
            const std::vector<double>& V, double rms, double mad, int not_converged) {
  const double n1000 = 1000.0 * c.data.n;
  const double S0 = static_cast<double>(s.start_score) / n1000;
  const double Smax = static_cast<double>(s.score) / n1000;
  WriteResultsHeader(1);
  DrawBoxFrame(0, 68);
  auto row = [](std::string text) { AddBoxedTableRow(text); };
  row("Maximum Score Estimates of Linear Quantile");
  row("Regression Model from Binary Response Data");
  row(recio::FormatLine("(A20,F8.3,T35,A20,2H =,I6)",
                        {L("Quantile"), c.q, L("Number of Parameters"), c.K}));
  row(recio::FormatLine(
      "(A20,2H =,I6  ,T35,A20,2H =,I6)",
      {L("Observations input"), c.data.n, L("Maximum Iterations"), kMaximumScoreIterationLimit}));
  row(recio::FormatLine("(A20,2H =,I6  ,T35,A20,2H =,I6)",
                        {L("End Game Iterations"), c.E, L("Bootstrap Estimates"), c.B}));
  row(recio::FormatLine("(A20,5X,A3,T35,A20,5X,A3)",
                        {L("Check Ties?"), c.ties ? "Yes" : " No", L("Save bootstraps?"), " No"}));
  row(recio::FormatLine("(A18,A6,A13)", {L("Start values from"),
                                         L(c.user_start ? "user" : "MSCORE", 6), " (normalized)"}));
  if (!s.completed) row(recio::FormatLine("(A30)", {L("Maximum iterations exceeded.", 30)}));
  row(recio::FormatLine("(A20,2H =,I6)",
                        {L("End game iterations completed."), s.end_game_iterations}));
  if (s.completed && s.end_game_iterations != 0)
    row(recio::FormatLine("(A18,I4,12H iterations.)",
                          {L("Normal exit after"), s.end_game_iterations}));
  row(recio::FormatLine("(A53)", {L("Score functions:     Naive   At theta(0)      Maximum", 53)}));
  row(recio::FormatLine("(4X,A10,F12.5,F13.5,F14.5)", {"       Raw", c.naive, S0, Smax}));
  row(recio::FormatLine("(4X,A10,F12.5,F13.5,F14.5)", {"Normalized", Normalised(c, c.naive),
                                                       Normalised(c, S0), Normalised(c, Smax)}));
  // With B = 0 the matrix V was never added to, so its zeros are what gets published.
  if (c.B == 0) {
    row(recio::FormatLine("(A42)", {"No bootstraps. Std. errors = 0 reported.  "}));
  } else {
    row(recio::FormatLine("(A19,I4,A20)",
                          {L("Estimated MSEs from"), c.B, L(" bootstrap samples")}));
    row(recio::FormatLine("(A18,I4,7H cases))", {L("(Nonconvergence in"), not_converged}));
    row(recio::FormatLine("(A58)",
                          {L("Angular deviation (radians) of bootstraps from estimate", 58)}));
    row(recio::FormatLine("(A13,F10.6,T37,A15,F10.6)",
                          {L("Mean square ="), rms, L("Mean absolute ="), mad}));
  }
  row(recio::FormatLine("(A62)",
                        {L("Standard errors below are based on bootstrap mean squared", 62)}));
  row(recio::FormatLine("(A62)",
                        {L("deviations.  These and the t-ratios are only approximations.", 62)}));
  CloseBoxedTable();
  FlushPageBuffer();
  ClearPageBuffer();

  // The published vectors are filled from index 1, hence the sizes K + 1 and K * K + 1 and the
  // shift by one when copying from the zero-based b and V.
  EstimationResult r;
  r.results_header = false;
  r.b.assign(Z(c.K + 1), 0.0);
  r.V.assign(Z(c.K * c.K + 1), 0.0);
  r.codes.assign(Z(c.K + 1), 0);
  r.aux.assign(Z(c.K + 1), 0.0);
  for (int k = 1; k <= c.K; ++k) {
    r.b[At(k)] = b[Z(k - 1)];
    r.codes[At(k)] = c.reg[Z(k - 1)];
    r.aux[At(k)] = c.means[Z(k - 1)];
  }
  for (int k = 0; k < c.K * c.K; ++k) r.V[At(k + 1)] = V[Z(k)];
  // The stored scalar and the table statistic are the raw maximum, not the normalised one printed
  // in the box.
  r.scalars = {{kScalarLmda, Smax, "SCORE"}};
  r.labels.names.resize(At(c.K + 1));
  for (int k = 1; k <= c.K; ++k) GetVariableName(c.reg[Z(k - 1)], r.labels.names[At(k)]);
  r.labels.prefix1 = "B";
  r.labels.mode = 1;
  r.table_entry.label = "MaxScore";
  r.table_entry.statistics = {{"ScoreFcn", Smax}};
  std::vector<int> list(Z(c.K + 1), 0);
  for (int k = 1; k <= c.K; ++k) list[At(k)] = c.reg[Z(k - 1)];
  // The callback captures by reference and uses r, list and c, so it must run before Report
  // returns. A false result ends the report before the tied intervals are written.
  if (!PublishEstimates(r, [&] {
        if (FamilyHandovers.binary_prediction.report_maximum_score != nullptr) {
          // The request carries bare pointers into list and r.b, which stay valid only during this
          // call.
          MaximumScorePredictionRequest q;
          q.outcome = c.y;
          q.K = c.K;
          q.list = list.data();
          q.b = r.b.data();
          FamilyHandovers.binary_prediction.report_maximum_score(q);
        }
        // Both guards are named objects, so they last to the end of the callback and span the
        // prediction call. An unnamed temporary would be destroyed before that call began.
        const RestoreOnExit y_word(ModelVariableList.lhs_count, c.y);
        const RestoreOnExit kind_word(ModelVariableList.instrument_count, kPredictIndexOnly);
        ComputePredictionsAndResiduals(list.data(), r.b.data(), r.V.data());
      }))
    return;
  WriteTiedIntervals(c, b, s);
}

}  // namespace

void RunMscoreCommand(ModelCommandRecord&) {
  // The estimate's search and the bootstrap draw from this one engine stream, in that order. Any
  // change to the number of uniforms the search uses therefore also changes the bootstrap samples.
  SetRandomSeed(kSeed);
  SetExitCode(ExitCode::kSettingUp);
  if (RefuseUnbuiltSubcommand("MSCORE;",
                              {"LHS", "RHS", "QNT", "NBT", "END", "TIE", "STA", "MAX", "OUT"}))
    return;
  MscoreCommand c;
  if (!ReadSettings(c)) return;
  // The limit applies to the sample as set, before rows with missing values are dropped, so it can
  // refuse a command whose usable rows would number fewer.
  if (DataAreaShape.SampleCount > kObservationLimit) {
    ReportErrorText(kTooManyObservations, "MSCORE. Too many observations.(10000 is the limit.)");
    return;
  }
  if (!ReadStartValues(c)) return;

  // The coding pass.
  MaximumScoreData& d = c.data;
  d.K = c.K;
  std::vector<double> sum(Z(c.K), 0.0), sum2(Z(c.K), 0.0);
  double naive = 0.0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (!CodeObservation(c, d.w, d.x, d.W)) return;
    c.rows.push_back(DataAreaShape.CurrentRow);
    // Points at the K values just appended. The next row's push may move the buffer, so the
    // pointer must not outlive this call.
    const float* x = &d.x[d.x.size() - Z(c.K)];
    const double ystar = d.w.back() > 0 ? 1.0 : -1.0;
    // The factor is 2 q for y = 1 and 2 q - 2 for y = 0, the observation's weight in units. The
    // sum is thus the score of predicting from the sign of the first regressor alone.
    naive += (ystar - (1.0 - 2.0 * c.q)) * Sign(x[0]);
    for (int k = 0; k < c.K; ++k) {
      sum[Z(k)] += x[k];
      // The cast comes before the multiplication, so the square is formed in double rather than in
      // single precision.
      sum2[Z(k)] += static_cast<double>(x[k]) * x[k];
    }
  });
  d.n = static_cast<int>(d.w.size());
  if (d.n < 2 || c.K < 1) {
    ReportErrorText(kNoObservations, "MODEL;... Current sample setting has no observations.");
    return;
  }
  // Reversing a direction flips the sign of its score, so the absolute value is the better of the
  // first regressor and its negative.
  c.naive = std::fabs(naive) / d.n;
  for (int k = 0; k < c.K; ++k) {
    c.means.push_back(sum[Z(k)] / d.n);
    c.sds.push_back(
        std::sqrt(std::max((sum2[Z(k)] - d.n * c.means.back() * c.means.back()) / (d.n - 1), 0.0)));
  }

  if (c.output_level >= 4) {
    DrawBoxFrame(0, 46);
    std::string t1 = "Maximum Score Estimates of Linear Quantile";
    std::string t2 = "Regression Model from Binary Response Data";
    AddBoxedTableRow(t1);
    AddBoxedTableRow(t2);
    CloseBoxedTable();
    FlushPageBuffer();
    ClearPageBuffer();
    WriteOutputLine(" Bootstrap  Completed  Comp EndGame  Mx. Normld.    Chg Normd  ");
    WriteOutputLine(" Sample    Iterations  Iterations    Score so far   Score      ");
  }
  BeginIterationDisplay(kMaximumScoreIterationLimit, "MScore");
  MaximumScoreSearch s;
  // The stream pointer is left null, so this search draws from the engine's generator and reports
  // its own progress.
  s.b = StartDirection(c, d);
  s.end_game_limit = c.E;
  s.record_ties = c.ties;
  RunMaximumScoreSearch(d, s);
  WriteSearchLine(c, 0, s);
  // The bootstrap deviations and the report are both taken from this copy of the estimate.
  const std::vector<double> bhat = s.b;

  // The bootstrap: each sample drawn with replacement and coded again, on this thread and in
  // order, with the seed of the private stream its search draws its directions from; the
  // searches of a batch run on the worker pool, one sample per lane at a time, and are summed
  // in sample order, so the results are the same for any number of threads.
  std::vector<double> V(Z(c.K * c.K), 0.0);
  double sum_psi = 0.0, sum_psi2 = 0.0;
  int not_converged = 0;
  const int lanes = CriterionLaneCount();
  WorkerPool& pool = CriterionWorkerPool(lanes);
  for (int first = 1; first <= c.B; first += kBootstrapBatch) {
    // For B = 20 the second pass starts at sample 17, and min(16, 20 - 17 + 1) gives 4.
    const int count = std::min(kBootstrapBatch, c.B - first + 1);
    std::vector<MaximumScoreData> drawn(Z(count));
    std::vector<RandomGeneratorStateRecord> streams(Z(count));
    std::vector<MaximumScoreSearch> searches(Z(count));
    for (int k = 0; k < count; ++k) {
      // Every sample takes n uniforms for its rows and one for its seed from the engine stream.
      // That fixed use keeps the draws independent of the batch size and of the searches' own
      // random directions.
      MaximumScoreData& e = drawn[Z(k)];
      e.K = c.K;
      e.n = d.n;
      e.w.reserve(Z(d.n));
      e.x.reserve(Z(d.n * c.K));
      for (int i = 0; i < d.n; ++i) {
        double u = 0.0;
        Mrg32k3aUniformEntry(u);
        // Rounding can give 0, which has no row, so it is raised to 1: with n = 100, u = 0.004
        // gives 0.4, rounds to 0 and picks the first row.
        const int j = std::clamp(static_cast<int>(std::lround(u * d.n)), 1, d.n);
        e.w.push_back(d.w[Z(j - 1)]);
        // The total is built anew because the drawn mix of responses differs from the original's.
        // Weights are in thousandths and W in units, so -1400 adds 1.4.
        e.W += std::fabs(d.w[Z(j - 1)]) / 1000.0;
        for (int q = 0; q < c.K; ++q) e.x.push_back(d.x[Z((j - 1) * c.K + q)]);
      }
      double u = 0.0;
      Mrg32k3aUniformEntry(u);
      // Adding 1 keeps the seed away from zero; u = 0.5 gives 1073741824.
      SeedRandomState(streams[Z(k)], 1.0 + std::floor(u * 2147483646.0));
      MaximumScoreSearch& bs = searches[Z(k)];
      bs.b = StartDirection(c, e);
      bs.end_game_limit = c.E;
      // The vector was sized before the loop, so this address stays valid while the lanes run, and
      // no two searches share a stream.
      bs.stream = &streams[Z(k)];
      bs.report_progress = false;
    }
    pool.Run([&](int lane) {
      // Lanes take samples in strides: with four lanes, lane 0 runs k = 0, 4, 8 and 12. Each k
      // belongs to one lane, so no two lanes write to the same search.
      for (int k = lane; k < count; k += pool.size())
        RunMaximumScoreSearch(drawn[Z(k)], searches[Z(k)]);
    });
    for (int k = 0; k < count; ++k) {
      const MaximumScoreSearch& bs = searches[Z(k)];
      WriteSearchLine(c, first + k, bs);
      // Progress is sent here, on the calling thread and in sample order, because the searches
      // themselves ran with reporting off. The score is scaled by the drawn sample's own weight.
      SendIterationRecord(3, bs.iterations, "MScore",
                          0.5 * (1.0 + static_cast<double>(bs.score) / (1000.0 * drawn[Z(k)].W)),
                          0.0, 0.0);
      double dot = 0.0;
      for (int q = 0; q < c.K; ++q) dot += bhat[Z(q)] * bs.b[Z(q)];
      // Takes the angle between the two lines rather than the two directions, so psi lies between
      // 0 and pi / 2.
      dot = std::fabs(dot);
      // Rounding can push the product of two unit vectors slightly above 1, where acos returns
      // NaN. The cutoff prevents this and treats angles below about 0.0005 radians as zero.
      const double psi = dot > 0.9999998807907104 ? 0.0 : std::acos(dot);
      sum_psi += psi;
      sum_psi2 += psi * psi;
      // Deviations are taken from the estimate, not from the bootstrap mean, so V holds mean
      // squared deviations once it is divided by B.
      for (int i = 0; i < c.K; ++i)
        for (int j = 0; j < c.K; ++j)
          V[Z(i * c.K + j)] += (bs.b[Z(i)] - bhat[Z(i)]) * (bs.b[Z(j)] - bhat[Z(j)]);
      if (!bs.completed) ++not_converged;
    }
  }
  EndIterationDisplay();
  double rms = 0.0, mad = 0.0;
  // Without bootstrap samples the division is skipped, and V, rms and mad remain zero.
  if (c.B > 0) {
    for (double& v : V) v /= c.B;
    rms = std::sqrt(sum_psi2 / c.B);
    mad = sum_psi / c.B;
  }
  Report(c, bhat, s, V, rms, mad, not_converged);
  SetExitCode(ExitCode::kFinished);
}

}  // namespace tbk
