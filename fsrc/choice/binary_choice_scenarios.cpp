// BINARY CHOICE scenarios and probability plots (see binary_choice_scenarios.h).
#include "fsrc/choice/binary_choice_scenarios.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/choice/extended_choice_options.h"
#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/imputation_state.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/axis_scale.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/normal_logistic.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

// Applies a binary choice model with given coefficients to the current sample, without estimating
// anything. The whole command is parsed into one ScenarioCommand first, so a refused command
// writes no table and draws no plot. One pass over the sample then gathers the means, minima and
// maxima of the regressors; each scenario makes a further pass of its own, and the plots need only
// the gathered statistics. A regressor is known by its 1-based RHS position, which indexes the
// variable list, the coefficients and the data vectors alike, with slot 0 unused.
constexpr int kScenarioError = 782;
constexpr int kLogitForm = 1;
constexpr int kComplementaryLogLogForm = 2;
constexpr int kGompertzForm = 5;
constexpr int kProbitForm = 11;
// Marks a plot limit that was not given and starts the running minimum and maximum.
// SendProbabilityPlot recognises it by comparing with 1e9, not by equality, so it must stay above
// that bound.
constexpr double kNotGiven = 1e10;
// The order fixes Change::op and the cases of Apply: '+' is 0 and '=' is 4. The report uses the
// same index to get the character back. A '/' cannot join them, because it separates scenarios.
constexpr std::string_view kOperators = "+-*>=";

// With x as the third regressor, the change x*=2 is stored as position 3, op 2, value 2.0.
struct Change {
  int position = 0;  // among the RHS variables, 1-based
  int op = 0;        // index into kOperators
  double value = 0.0;
};

// An item without parentheses keeps both sentinels, and ReadPlots refuses a single limit, so the
// two limits are given together or not at all.
struct PlotItem {
  int position = 0;
  double lower = -kNotGiven;
  double upper = kNotGiven;
};

// What the command asked for, read before any pass over the data.
struct ScenarioCommand {
  int scenario_position = 0;  // ;Scenario: where its list starts
  int y = 0;
  std::vector<int> rhs;   // 1-based
  std::vector<double> b;  // 1-based
  // One of the four form codes above once ReadScenarioCommand succeeds, which lets Probability and
  // Label leave the probit to their default case.
  int form = 0;
  std::vector<std::vector<Change>> scenarios;
  std::vector<PlotItem> plots;
  PlotRequestBlockRecord texts;  // the command's plot texts
};

// The probability of a one at index z. Clamping z keeps the exponentials finite: a logit index of
// 800 would otherwise give infinity over infinity. At z = 0 the logit and probit give 0.5, the
// complementary log-log 0.632 and the Gompertz 0.368.
double Probability(double z, int form) {
  switch (form) {
    case kLogitForm:
      z = std::clamp(z, -40.0, 40.0);
      return std::exp(z) / (1.0 + std::exp(z));
    case kComplementaryLogLogForm:
      // The clamp also sets a floor: at z = -5 the result is 1 - exp(-0.0067), about 0.0067, and
      // no lower probability comes out.
      return 1.0 - std::exp(-std::exp(std::clamp(z, -5.0, 5.0)));
    case kGompertzForm:
      // The mirror image of the case above: the clamp at z = 5 makes exp(-0.0067), about 0.9933,
      // the highest probability.
      return std::exp(-std::exp(-std::clamp(z, -5.0, 5.0)));
    default:
      return NormalCdf(std::clamp(z, -8.0, 8.0));
  }
}

// Padded to eight characters to fill the A8 fields of the report and the plot subtitle.
const char* Label(int form) {
  switch (form) {
    case kLogitForm:
      return "Logit   ";
    case kComplementaryLogLogForm:
      return "ComplmLg";
    case kGompertzForm:
      return "Gompertz";
    default:
      return "Probit  ";
  }
}

// The start of the list after the colon of the sub-command whose text holds position at
// (the pre-scan places it a fixed count of letters after the sub-command's ";"); 0 when
// there is none before the sub-command ends.
int ListStart(int at) {
  if (at <= 0) return 0;
  // The position may lie anywhere inside the sub-command, so p first walks back to just after its
  // ";" and looks for the colon from there; a colon standing before the position would otherwise
  // be missed.
  int p = std::min(at, kCommandBufferLength);
  while (p > 1 && CommandBuffer[p - 1] != ';') --p;
  for (; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ':') return p + 1;
    if (c == ';' || c == '$') return 0;
  }
  return 0;
}

// The pieces of the text from start to the first ";" or "$" split at sep (outside
// parentheses), as (first, last) positions.
std::vector<std::pair<int, int>> Split(int start, int last, char sep) {
  std::vector<std::pair<int, int>> pieces;
  int depth = 0, from = start;
  for (int p = start; p <= last + 1; ++p) {
    // The step past the end counts as a separator, which closes the last piece without a special
    // case. Empty text, or two separators in a row, gives a piece whose last is first - 1, and
    // callers must expect it.
    const char c = p <= last ? CommandBuffer[p] : sep;
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == sep && depth == 0) {
      pieces.emplace_back(from, p - 1);
      from = p + 1;
    }
  }
  return pieces;
}

// Returns start - 1 for an empty list. Split then yields one empty piece, which ReadScenarios
// refuses because it holds no operator.
int ListEnd(int start) {
  int p = start;
  while (p <= kCommandBufferLength && CommandBuffer[p] != ';' && CommandBuffer[p] != '$') ++p;
  return p - 1;
}

// The RHS position of the variable named by the text first..last (blanks dropped), or 0
// after the error.
int RhsPosition(const ScenarioCommand& c, int first, int last) {
  const std::string name = WithoutBlanks(std::string(CommandBuffer.View(first, last)));
  // An empty name, or one over eight characters, becomes 0 without a lookup and so ends in the
  // same error as an unknown name.
  const int v = name.empty() || name.size() > 8 ? 0 : FindVariable(EngineName(name).upper());
  if (v <= 0)
    return RefuseWithText(kScenarioError, "Unknown variable name in scenario specification."), 0;
  // A variable that stands twice in the RHS resolves to its first position, so a change or a plot
  // then moves only that term of the index.
  for (std::size_t k = 1; k < c.rhs.size(); ++k)
    if (c.rhs[k] == v) return static_cast<int>(k);
  return RefuseWithText(kScenarioError, "Variable in scenario does not appear in the RHS."), 0;
}

// A command without the list is valid and leaves no scenarios. Otherwise "/" separates scenarios
// and "," the changes within one, so "x+=1, z*=2 / x==5" gives a scenario of two changes and a
// scenario of one.
bool ReadScenarios(ScenarioCommand& c) {
  const int start = ListStart(c.scenario_position);
  if (start == 0) return true;
  const int last = ListEnd(start);
  for (const auto& [sf, sl] : Split(start, last, '/')) {
    if (c.scenarios.size() >= kBinaryChoiceListLimit)
      return RefuseWithText(kScenarioError,
                            "BINARY CHOICE: at most 10 scenarios, changes or plots.");
    std::vector<Change> scenario;
    for (const auto& [first, end] : Split(sf, sl, ',')) {
      if (scenario.size() >= kBinaryChoiceListLimit)
        return RefuseWithText(kScenarioError,
                              "BINARY CHOICE: at most 10 scenarios, changes or plots.");
      // The first operator character ends the name and decides the operation, so x+=1 is an
      // addition although it also contains "=".
      int at = 0;
      for (int p = first; p <= end && at == 0; ++p)
        if (kOperators.find(CommandBuffer[p]) != std::string_view::npos) at = p;
      if (at == 0)
        return RefuseWithText(kScenarioError, "Did not find */-+ or > in scenario specification.");
      Change ch;
      ch.op = static_cast<int>(kOperators.find(CommandBuffer[at]));
      ch.position = RhsPosition(c, first, at - 1);
      if (ch.position == 0) return false;
      // Skips the operator and the one character after it, whatever that is: in x+=1 with "+" at
      // position 11, the value is read from 13.
      int v = at + 2;
      while (v <= end && CommandBuffer[v] == ' ') ++v;
      // The error flag starts raised, so a change with nothing after its operator is refused
      // without calling the parser.
      int ivalue = 0, err = 1;
      if (v <= end) ParseNumericValue(v, ch.value, ivalue, 0, err);
      if (err != 0)
        return RefuseWithText(kScenarioError,
                              "Bad value found in scenario specification after = sign");
      scenario.push_back(ch);
    }
    c.scenarios.push_back(std::move(scenario));
  }
  return true;
}

// Items are separated by "/"; the comma between the limits is left for a second Split inside the
// parentheses. No list means no plots and is not an error.
bool ReadPlots(ScenarioCommand& c) {
  const int start = ListStart(ModelCommandSwitches.form(1));
  if (start == 0) return true;
  const int last = ListEnd(start);
  for (const auto& [first, end] : Split(start, last, '/')) {
    if (c.plots.size() >= kBinaryChoiceListLimit)
      return RefuseWithText(kScenarioError,
                            "BINARY CHOICE: at most 10 scenarios, changes or plots.");
    int open = first;
    while (open <= end && CommandBuffer[open] != '(') ++open;
    PlotItem item;
    // Without parentheses open has run to end + 1, so the name takes the whole item.
    item.position = RhsPosition(c, first, open - 1);
    if (item.position == 0) return false;
    if (open <= end) {
      int close = end;
      while (close > open && CommandBuffer[close] != ')') --close;
      const auto limits = Split(open + 1, close - 1, ',');
      std::vector<double> values;
      for (const auto& [lf, ll] : limits) {
        double value = 0.0;
        int ivalue = 0, err = 1;
        if (lf <= ll) ParseNumericValue(lf, value, ivalue, 0, err);
        if (err != 0) break;
        values.push_back(value);
      }
      // The pieces are counted as well as the values, because reading stops at the first bad
      // number: (0,10,abc) yields two values but three pieces and is refused.
      if (close == open || values.size() != 2 || limits.size() != 2)
        return RefuseWithText(kScenarioError, "Expected PLOT: Name (lower limit,upper limit)");
      item.lower = values[0];
      item.upper = values[1];
    }
    c.plots.push_back(item);
  }
  return true;
}

// The order matters: RhsPosition looks names up in c.rhs, so the variable list must be filled
// before the scenarios and plots are read.
bool ReadScenarioCommand(ScenarioCommand& c) {
  ModelVariableListRecord& L = ModelVariableList;
  ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  c.y = L.Entry(1);
  const int K = L.rhs_count;
  c.rhs.assign(static_cast<std::size_t>(K + 1), 0);
  // The RHS variables follow the left-hand ones in the list: with one left-hand variable,
  // regressor 1 is entry 2.
  for (int k = 1; k <= K; ++k) c.rhs[static_cast<std::size_t>(k)] = L.Entry(L.lhs_count + k);
  if (S.start_position() == 0)
    return RefuseWithText(kScenarioError, "BINARY CHOICE ANALYSIS requires ;Start = values.");
  DynamicTable<double> values(static_cast<std::size_t>(K + 2));
  int count = 0, status = -7;
  ParseValueSpec(S.start_position(), values, count, status);
  if (status != 0 || count != K)
    return RefuseWithText(kScenarioError, "Number of start values must match # vars. in RHS.");
  c.b.assign(static_cast<std::size_t>(K + 1), 0.0);
  for (int k = 1; k <= K; ++k) c.b[static_cast<std::size_t>(k)] = values[At(k)];
  c.form = S.form(3);
  if (c.form != kLogitForm && c.form != kComplementaryLogLogForm && c.form != kGompertzForm &&
      c.form != kProbitForm)
    return RefuseWithText(kScenarioError, "Model must be LOGIT, PROBIT, GOMPERTZ or COMPLOG.");
  // A refused scenario list leaves the plots unread, so the command stops at its first error.
  return ReadScenarios(c) && ReadPlots(c);
}

// The '>' case reverses the subtraction: for x = 3 and value 10 it gives 7, where '-' gives -7.
double Apply(const Change& ch, double x) {
  switch (ch.op) {
    case 0:
      return x + ch.value;
    case 1:
      return x - ch.value;
    case 2:
      return ch.value * x;
    case 3:
      return ch.value - x;
    default:
      return ch.value;
  }
}

// No intercept is added; a constant enters only as one of the RHS variables with its own
// coefficient.
double IndexOf(const ScenarioCommand& c, const std::vector<double>& x) {
  double z = 0.0;
  for (std::size_t k = 1; k < c.b.size(); ++k) z += c.b[k] * x[k];
  return z;
}

// Both predictions are made in the same pass, so the two columns of the table rest on the same
// observations.
void ReportScenario(const ScenarioCommand& c, int s, double T) {
  const std::vector<Change>& changes = c.scenarios[static_cast<std::size_t>(s - 1)];
  const std::size_t K = c.rhs.size() - 1;
  int N = 0, m1 = 0, m1s = 0;
  std::vector<double> x(K + 1, 0.0), xs(K + 1, 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (std::size_t k = 1; k <= K; ++k) x[k] = CurrentObservation[At(c.rhs[k])];
    // Changes work on a copy in the order written, so two on one variable build on each other:
    // from x = 3, x+=1 and then x*=2 give 8. The original x stays as the base case.
    xs = x;
    for (const Change& ch : changes) {
      double& v = xs[static_cast<std::size_t>(ch.position)];
      v = Apply(ch, v);
    }
    ++N;
    // The comparison is strict, so a probability equal to T counts as a zero.
    if (Probability(IndexOf(c, x), c.form) > T) ++m1;
    if (Probability(IndexOf(c, xs), c.form) > T) ++m1s;
    return true;
  });
  const int m0 = N - m1, m0s = N - m1s;
  // With N = 200 and predicted ones going from 50 to 80, the zeros fall from 150 (75%) to 120
  // (60%), and the Change column shows the count, -30.
  const double pct0 = N > 0 ? 100.0 * m0 / N : 0.0, pct0s = N > 0 ? 100.0 * m0s / N : 0.0;
  const std::string hyphens(61, '-');
  WriteOutputLine(hyphens);
  WriteOutputLine(recio::FormatLine(
      "('Scenario',I2,'. Effect on aggregate proportions. ',A8,' Model  ')", {s, Label(c.form)}));
  WriteOutputLine(
      recio::FormatLine("('Threshold T* for computing Fit = 1[Prob > T*] is ',F10.5,'  ')", {T}));
  for (const Change& ch : changes)
    WriteOutputLine(
        recio::FormatLine("('Variable changing = ',A8,', Operation = ',A1,', value =',F7.3,'  ')",
                          {PaddedVariableName(c.rhs[static_cast<std::size_t>(ch.position)]),
                           std::string(1, kOperators[static_cast<std::size_t>(ch.op)]), ch.value}));
  WriteOutputLine(hyphens);
  WriteOutputLine("Outcome           Base case       Under Scenario     Change  ");
  const char* row = "('  ',A5,4X,I6,' = ',F6.2,'%    ',I6,' = ',F7.2,'%   ',I8,'  ')";
  WriteOutputLine(recio::FormatLine(row, {"    0", m0, pct0, m0s, pct0s, m0s - m0}));
  WriteOutputLine(
      recio::FormatLine(row, {"    1", m1, 100.0 - pct0, m1s, 100.0 - pct0s, m1s - m1}));
  WriteOutputLine(recio::FormatLine(row, {"Total", N, 100.0, N, 100.0, 0}));
  WriteOutputLine(hyphens);
}

void SendProbabilityPlot(const ScenarioCommand& c, const PlotItem& item,
                         const std::vector<double>& mean, const std::vector<double>& low,
                         const std::vector<double>& high) {
  const auto r = static_cast<std::size_t>(item.position);
  // The sample range replaces a lower limit below -1e9 or an upper one above 1e9, which covers the
  // sentinels.
  const double lower = item.lower >= -1e9 ? item.lower : low[r];
  const double upper = item.upper <= 1e9 ? item.upper : high[r];
  // The factor is 1/199, one over the gaps between 200 points, so the last point lands on upper up
  // to rounding; from 0 to 10 the step is about 0.05025. It must change together with kPoints.
  const double step = (upper - lower) * 0.005025125628140704;
  constexpr int kPoints = 200;
  // The x values fill the first half and the probabilities the second, in the same order.
  std::vector<float> values(2 * kPoints);
  std::vector<double> x(mean);
  for (int k = 0; k < kPoints; ++k) {
    // The value is rounded to float before the index is computed, so each probability belongs to
    // exactly the x that is plotted.
    const auto xr = static_cast<float>(lower + k * step);
    x[r] = xr;
    values[static_cast<std::size_t>(k)] = xr;
    values[static_cast<std::size_t>(kPoints + k)] =
        static_cast<float>(Probability(IndexOf(c, x), c.form));
  }
  std::array<float, 4> range{};
  int widened = 0, x_intervals = 0, x_minor = 0, y_intervals = 0, y_minor = 0;
  std::vector<std::string> x_labels, y_labels;
  std::string x_scale, y_scale;
  ComputeAxisScale(std::span<const float>(values).first(kPoints), widened, range[0], range[1],
                   x_intervals, x_minor, x_labels, x_scale);
  // The probability axis spans 0 to 1 whatever the curve's range.
  const std::array<float, 2> unit = {0.0F, 1.0F};
  ComputeAxisScale(unit, widened, range[2], range[3], y_intervals, y_minor, y_labels, y_scale);
  const std::vector<int> control = XYPlotControl(x_intervals, y_intervals, x_minor, y_minor, 1, 1);

  const PlotRequestBlockRecord& b = c.texts;
  const std::string name = PaddedVariableName(c.rhs[r]);
  auto field = [](double v) { return WithoutBlanks(recio::FormatLine("(F10.4)", {v})); };
  // Texts given with the command replace the defaults. The default title shows the limits actually
  // drawn, whether given or taken from the sample.
  const std::string title = b.title_flag() != 0
                                ? b.text[kPlotTitle]
                                : "Probability(" + WithoutBlanks(PaddedVariableName(c.y)) + "=1|" +
                                      WithoutBlanks(name) + " = [" + field(lower) + " to " +
                                      field(upper) + "])";
  const std::string subtitle =
      b.subtitle_flag() != 0
          ? b.text[kPlotSubtitle]
          : recio::FormatLine(
                "(A8,' probability simulated with other variables fixed at the means')",
                {Label(c.form)});
  PlotWindowRequest request;
  request.window.model_plot_word = 1;
  SendPlotRequest(b, kPoints, values, range, control, PlotField(name), x_scale,
                  PlotFields(x_labels), "PR[Y=1] ", y_scale, PlotFields(y_labels), 1,
                  PlotField(title, kPlotTextLength), 1, PlotField(subtitle, kPlotTextLength),
                  "PR[Y=1] ", b.text[kPlotVerticalAxis], b.vaxis_flag(), {}, request);
}

}  // namespace

void SimulateBinaryChoiceScenarios(ModelCommandRecord& command) {
  if (IsImputationRunActive()) return;
  ScenarioCommand c;
  c.texts = command.plot_texts;
  c.scenario_position =
      command.family_options.Read<ExtendedChoiceOptionsRecord>().scenario_position;
  if (!ReadScenarioCommand(c)) return;
  const std::size_t K = c.rhs.size() - 1;
  // The means, minima and maxima of the RHS variables.
  std::vector<double> sum(K + 1, 0.0), low(K + 1, kNotGiven), high(K + 1, -kNotGiven);
  const int N = WalkSample(DataAreaShape.SampleCount, [&](int) {
    for (std::size_t k = 1; k <= K; ++k) {
      const double v = CurrentObservation[At(c.rhs[k])];
      sum[k] += v;
      low[k] = std::min(low[k], v);
      high[k] = std::max(high[k], v);
    }
    return true;
  });
  std::vector<double> mean(K + 1, 0.0);
  // With an empty sample the means stay 0 and nothing is divided by N.
  for (std::size_t k = 1; k <= K && N > 0; ++k) mean[k] = sum[k] * (1.0 / N);

  const ModelCommandSwitchesRecord& S = ModelCommandSwitches;
  const double limit = S.limit_value[1];
  // Needs exactly one limit strictly between 0 and 1: 0.3 is used, while 1.0, or a second limit,
  // brings back 0.5.
  const double T = S.limits_entries == 1 && limit > 0.0 && limit < 1.0 ? limit : 0.5;
  for (int s = 1; s <= static_cast<int>(c.scenarios.size()); ++s) ReportScenario(c, s, T);
  // The scenario tables are written before this test, so it holds back only the plots.
  if (OutputSwitches.OutputSuppressed == 1) return;
  for (const PlotItem& item : c.plots) SendProbabilityPlot(c, item, mean, low, high);
}

}  // namespace tbk
