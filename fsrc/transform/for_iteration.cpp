// The FOR[...] iteration of model commands (see for_iteration.h). The set-up finds the
// values and their counts in the current sample, drops the values no observation has, and
// marks the base sample in LOOPSMP_ through CREATE. Each pass then narrows the sample with
// REJECT;name#value$ and runs the command without its FOR[...] part; the loop gives the base
// sample back with INCLUDE;NEW;LOOPSMP_=1$ after every pass.
#include "fsrc/transform/for_iteration.h"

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
#include "fsrc/core/scanners.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/transform/create_command.h"
#include "fsrc/transform/for_subsample.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// The passes of the model command that runs as a FOR iteration, from its set-up to its end.
ForIterationStateRecord ForIterationState;

constexpr int kSetUpError = 498;
constexpr int kSearchLimit = 9992;  // FOR[ is looked for up to here
constexpr int kBraceWindow = 23;    // braces become brackets this far from the F
constexpr int kCloseWindow = 9000;  // the "]" is looked for this far from the F
constexpr double kWholeTolerance = 1e-4;
constexpr int kPooledValue = 10000;       // the value the pooled pass shows
constexpr int kSumOfSquaresScalar = 4;    // SUMSQDEV
constexpr int kParameterCountScalar = 9;  // KREG
constexpr int kLogLikelihoodScalar = 11;  // LOGL

constexpr std::string_view kPooledLabel = "All Obs.";
constexpr std::string_view kTestMarker = "(TEST)";
constexpr std::string_view kMarkerVariable = "LOOPSMP_";
constexpr std::string_view kRule52 = "----------------------------------------------------";
constexpr std::string_view kRule71 =
    "-----------------------------------------------------------------------";

// Least squares and 2SLS are tested by their sums of squares, other models by their
// log-likelihoods.
bool UsesSumsOfSquares(int model) {
  return model <= kModelTwoStageLeastSquares;
}

double ResultScalar(int slot) {
  return ScalarTable.value[At(slot)];
}

// True when v is a whole number (within 0.0001) and not missing; iv := its value.
bool WholeValue(double v, int& iv) {
  if (IsMissingValue(v) || !(std::fabs(v) < 2e9)) return false;
  const double r = std::round(v);
  if (std::fabs(v - r) >= kWholeTolerance) return false;
  iv = static_cast<int>(r);
  return true;
}

int TagColumn(int variable) {
  return variable == -1 ? ForSubsampleState.first_tag_column : ForSubsampleState.second_tag_column;
}

// The name the report and the REJECT command use: the variable's, or the tag set's with its
// brackets.
EngineName IterationName() {
  const ForIterationStateRecord& st = ForIterationState;
  if (st.variable > 0) return VariableNameTable[At(st.variable)];
  return ObservationTagTable.set[At(-st.variable)].name;
}

// Observations outside GROUPSET = 1 do not count in the braces form (when GROUPSET exists):
// REJECT;{tagset}#label$ leaves none of them in a pass's subsample.
bool OutsideGroupset() {
  const int column = ForSubsampleState.groupset_column;
  if (ForIterationState.braces == 0 || column == 0) return false;
  return static_cast<int>(CurrentObservation[At(column + 1)] + 0.1) != 1;
}

// The current observation's value: iv for the variable form, text for the tag form. False
// when it has none: a missing value or one that is not whole, a row without a tag.
bool ObservationValue(int& iv, EngineName& text) {
  const ForIterationStateRecord& st = ForIterationState;
  if (st.variable > 0) return WholeValue(CurrentObservation[At(st.variable)], iv);
  const int column = TagColumn(st.variable);
  if (column == 0) return false;
  FormatCellAsText(text, DataAreaShape.CurrentRow, column);
  return !text.blank();
}

bool SameValue(int k, int iv, const EngineName& text) {
  const ForIterationStateRecord& st = ForIterationState;
  return st.variable > 0 ? st.value[At(k)] == iv : st.label[At(k)] == text;
}

// The closing "]" of FOR[ at f (0-based in text); the bracket position of an inner [tagset].
bool FindClose(const std::string& text, std::size_t f, std::size_t& close) {
  ForIterationStateRecord& st = ForIterationState;
  close = text.find(']', f);
  if (close == std::string::npos || close > f + kCloseWindow)
    return RefuseWithText(kSetUpError, "Setup FOR[variable(=values)] missing ]. Cannot continue");
  const char next = close + 1 < text.size() ? text[close + 1] : ' ';
  if (next != '=' && next != ']') return true;
  st.bracket_position = static_cast<int>(close) + 1;
  close = text.find(']', close + 1);
  if (close == std::string::npos)
    return RefuseWithText(kSetUpError, "Did not find ] where expected in command.");
  return true;
}

// The variable part: a variable's name or a bracketed tag set name.
bool ReadIterationVariable(std::string_view part) {
  ForIterationStateRecord& st = ForIterationState;
  if (part.starts_with('[')) {
    if (part.size() <= static_cast<std::size_t>(EngineName::kLength)) {
      const EngineName name(part);
      const ObservationTagTableRecord& tags = ObservationTagTable;
      if (!tags.set[1].name.blank() && name == tags.set[1].name) st.variable = -1;
      if (tags.second_set_switch == 1 && !tags.set[2].name.blank() && name == tags.set[2].name)
        st.variable = st.variable == 0 ? -2 : st.variable;
    }
  } else if (!part.empty()) {
    st.variable = FindVariableToken(part);
  }
  if (st.variable == 0)
    return RefuseWithText(kSetUpError, "In FOR[variable...] variable name is not recognized.");
  return true;
}

// The listed values or labels, each with its count of observations in the current sample.
bool ReadListedValues(std::string_view list) {
  ForIterationStateRecord& st = ForIterationState;
  const RestoreOnExit command(CommandBuffer);
  CommandBuffer.Assign(std::string(list) + "$");
  if (st.variable > 0) {
    DynamicTable<double> values(kForValueLimit + 2);
    int count = 0;
    int status = -7;
    ParseValueSpec(1, values, count, status);
    if (status != 0 || count > kForValueLimit || count < 1)
      return RefuseWithText(kSetUpError, "In FOR[variable=list],list is unreadable or>100 values");
    for (int k = 1; k <= count; ++k) {
      int iv = 0;
      if (!WholeValue(values[At(k)], iv))
        return RefuseWithText(kSetUpError, "In FOR[variable=list], list item is not an integer.");
      st.value[At(k)] = iv;
    }
    st.value_count = count;
  } else {
    DynamicTable<EngineName> names;
    int count = -kForValueLimit;
    ReadNameList(1, names, count);
    for (int k = 1; k <= count; ++k) st.label[At(k)] = names[At(k)];
    st.value_count = count;
  }
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    int iv = 0;
    EngineName text;
    if (OutsideGroupset() || !ObservationValue(iv, text)) return;
    for (int k = 1; k <= st.value_count; ++k)
      if (SameValue(k, iv, text)) ++st.count[At(k)];
    ++st.count[At(st.value_count + 1)];
  });
  return true;
}

// The values met in the current sample, in the order met, with their counts.
bool CollectValues() {
  ForIterationStateRecord& st = ForIterationState;
  bool too_many = false;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    int iv = 0;
    EngineName text;
    if (OutsideGroupset() || !ObservationValue(iv, text)) return true;
    for (int k = 1; k <= st.value_count; ++k)
      if (SameValue(k, iv, text)) {
        ++st.count[At(k)];
        return true;
      }
    if (st.value_count == kForValueLimit) {
      too_many = true;
      return false;
    }
    const int k = ++st.value_count;
    st.value[At(k)] = iv;
    st.label[At(k)] = text;
    st.count[At(k)] = 1;
    return true;
  });
  if (too_many)
    return RefuseWithText(kSetUpError, "FOR[variable] implies more than 100 repetitions.");
  if (st.pooled == 1) st.count[At(st.value_count + 1)] = DataAreaShape.SampleCount;
  return true;
}

// The text of pass k's value, 8 characters: in the report "(i4,4x)" of a number, in the pass
// line and the REJECT command "(i8)"; a tag's label.
std::string ValueText(int k, std::string_view number_format) {
  const ForIterationStateRecord& st = ForIterationState;
  std::string text;
  if (st.variable < 0)
    text = k > st.value_count ? std::string(kPooledLabel) : std::string(st.label[At(k)].padded());
  else
    text = recio::FormatLine(number_format, {k > st.value_count ? kPooledValue : st.value[At(k)]});
  text.resize(EngineName::kLength, ' ');
  return text;
}

void WriteReport() {
  const ForIterationStateRecord& st = ForIterationState;
  const std::string name(IterationName().padded());
  WriteOutputLine(kRule52);
  WriteOutputFormat("('Setting up an iteration over the values of ',A8)", {name});
  WriteOutputFormat("('The model command will be executed for',I6,' values')", {st.value_count});
  WriteOutputFormat("('of this variable.  In the current sample of',I8)",
                    {DataAreaShape.SampleCount});
  WriteOutputLine("observations, the following counts were found:");
  WriteOutputLine("Subsample  -Observations   Subsample  -Observations");
  const int passes = st.value_count + st.pooled;
  for (int k = 1; k <= passes; k += 2) {
    const std::string a = ValueText(k, "(I4,4X)");
    if (k + 1 <= passes) {
      WriteOutputFormat(
          "(A8,' = ',A6,1X,I6,3X,A8,' = ',A6,1X,I6)",
          {name, a, st.count[At(k)], name, ValueText(k + 1, "(I4,4X)"), st.count[At(k + 1)]});
    } else {
      WriteOutputFormat("(A8,' = ',A6,1X,I6)", {name, a, st.count[At(k)]});
    }
  }
  if (st.braces == 1) WriteOutputLine("Subsamples within groups with GROUPSET = 1 are used");
  WriteOutputLine(kRule52);
  WriteOutputLine("Actual subsamples may be smaller if missing values");
  WriteOutputLine("are being bypassed.  Subsamples with 0 observations");
  WriteOutputLine("will be bypassed.");
  WriteOutputLine(kRule52);
}

// The passes without observations leave the list; false when no subsample is left.
bool DropEmptyValues() {
  ForIterationStateRecord& st = ForIterationState;
  int kept = 0;
  for (int k = 1; k <= st.value_count; ++k) {
    if (st.count[At(k)] == 0) continue;
    ++kept;
    st.value[At(kept)] = st.value[At(k)];
    st.label[At(kept)] = st.label[At(k)];
    st.count[At(kept)] = st.count[At(k)];
  }
  st.value_count = kept;
  st.count[At(kept + 1)] = DataAreaShape.SampleCount;
  if (kept == 0) return RefuseWithText(kSetUpError, "No nonempty subsamples were found!");
  return true;
}

void RunInternal(int verb, std::string_view text) {
  std::string squeezed(text);
  std::erase(squeezed, ' ');
  const RestoreOnExit number(CurrentCommandNumber, verb);
  CommandBuffer.Assign(squeezed);
  if (verb == kVerbCreate)
    RunCreateCommand();
  else
    RunRejectOrIncludeCommand();
}

// The base sample marked: LOOPSMP_ is 1 on its rows and 0 on every other. False when CREATE
// could not make it (it reported why).
bool MarkBaseSample() {
  RunInternal(kVerbCreate, "FILL;" + std::string(kMarkerVariable) + "=0$");
  RunInternal(kVerbCreate, std::string(kMarkerVariable) + "=1$");
  return FindVariable(EngineName(kMarkerVariable)) > 0;
}

// Pass g: its line, its subsample and the command text without FOR[...].
void PreparePass(int g) {
  const ForIterationStateRecord& st = ForIterationState;
  if (g > st.value_count) {
    WriteOutputLine("Full pooled sample is used for this iteration.");
  } else {
    const EngineName name = IterationName();
    const std::string value = ValueText(g, "(I8)");
    WriteOutputFormat("('Subsample analyzed for this command is ',A8,' = ',A8,A15)",
                      {name.padded(), value, st.braces == 1 ? " & GROUPSET = 1" : ""});
    std::string shown(name.padded());
    if (st.braces == 1)
      for (char& c : shown) c = c == '[' ? '{' : c == ']' ? '}' : c;
    RunInternal(kVerbReject, recio::FormatLine("(A8,'#',A8,'$')", {shown, value}));
  }
  CommandBuffer.Assign(st.command_copy);
}

// Reads FOR[...] of text (its F at f, 0-based) into the state; false after a reported error.
bool ReadForPart(std::string text, std::size_t f, int dollar) {
  ForIterationStateRecord& st = ForIterationState;
  const std::size_t window = std::min(text.size(), f + kBraceWindow);
  for (std::size_t i = f; i < window; ++i)
    if (text[i] == '{') {
      text[i] = '[';
      st.braces = 1;
    }
  for (std::size_t i = f; i < window; ++i)
    if (text[i] == '}') text[i] = ']';
  std::size_t close = 0;
  if (!FindClose(text, f, close)) return false;
  const std::string head = text.substr(0, f);
  if (close + 1 < text.size() && text[close + 1] == '$')
    st.command_copy = head + "$";
  else
    st.command_copy = head + text.substr(close + 1, static_cast<std::size_t>(dollar) - close - 1);
  std::string_view inner = std::string_view(text).substr(f + 4, close - f - 4);
  const std::size_t eq = inner.rfind('=');
  std::string_view part = inner.substr(0, eq);
  std::string_view list = eq == std::string_view::npos ? std::string_view() : inner.substr(eq + 1);
  if (part.starts_with(kTestMarker)) {
    st.test = 1;
    st.pooled = 1;
    part.remove_prefix(kTestMarker.size());
  }
  if (!ReadIterationVariable(part)) return false;
  if (list.starts_with('*')) {
    st.pooled = 1;
    list.remove_prefix(1);
    if (list.starts_with(',')) list.remove_prefix(1);
  }
  return list.empty() ? CollectValues() : ReadListedValues(list);
}

}  // namespace

const ForIterationStateRecord& ForIterationPasses() {
  return ForIterationState;
}

int SetUpForIteration(bool& iterating) {
  ForIterationStateRecord& st = ForIterationState;
  st.active = 0;
  iterating = false;
  const int dollar = CommandBuffer.EndPosition();
  const int last = dollar > 0 ? dollar : kCommandBufferLength;
  const std::string text(CommandBuffer.View(1, last));
  const std::size_t f = text.find("FOR[");
  if (f == std::string::npos || static_cast<int>(f) + 1 > kSearchLimit) return 1;
  iterating = true;
  st = ForIterationStateRecord{};
  if (DrawnSampleSwitch == 1) {
    RefuseWithText(kSetUpError, "Cannot use FOR[variable] during bootstrap iterations");
    return 0;
  }
  if (!ReadForPart(text, f, last)) return 0;
  if (!IsImputationRunActive()) WriteReport();
  if (!DropEmptyValues() || !MarkBaseSample()) return 0;
  st.active = 1;
  if (!IsImputationRunActive()) {
    WriteOutputLine("");
    WriteOutputLine(kRule71);
  }
  PreparePass(1);
  return st.value_count + st.pooled;
}

void EndForIterationPass(int pass) {
  ForIterationStateRecord& st = ForIterationState;
  if (st.active == 0) return;
  st.pass = pass;
  st.model = CurrentModelCode;
  const bool sums = UsesSumsOfSquares(st.model);
  if (st.test == 1 && pass <= st.value_count) {
    st.statistic += ResultScalar(sums ? kSumOfSquaresScalar : kLogLikelihoodScalar);
    st.degrees_of_freedom += static_cast<int>(ResultScalar(kParameterCountScalar) + 0.5);
    ++st.passes_summed;
  } else if (st.test == 1) {
    const double k = ResultScalar(kParameterCountScalar);
    if (sums) {
      const double pooled = ResultScalar(kSumOfSquaresScalar);
      const double n = DataAreaShape.SampleCount;
      // A pooled fit without residual variation leaves nothing to test.
      st.statistic = pooled > 0.0 && n > k ? (pooled - st.statistic) / (pooled / (n - k)) : 0.0;
    } else {
      st.statistic = 2.0 * (st.statistic - ResultScalar(kLogLikelihoodScalar));
    }
    st.degrees_of_freedom -= static_cast<int>(k + 0.5);
  }
  if (pass < st.value_count + st.pooled) PreparePass(pass + 1);
}

void FinishForIteration() {
  ForIterationStateRecord& st = ForIterationState;
  if (st.active == 0) return;
  if (st.test == 1 && st.pass == st.value_count + st.pooled) {
    WriteOutputLine(kRule71);
    WriteOutputLine("Homogeneity Test for Estimated Model");
    WriteOutputLine(kRule71);
    WriteOutputFormat("('The model was estimated for',I3,' subsamples and the full sample')",
                      {st.passes_summed});
    if (UsesSumsOfSquares(st.model))
      WriteOutputLine("Large sample chisq = DFn*F = (SSPool-sum(SSi))*(n-K)/SSPool.");
    else
      WriteOutputLine("The likelihood ratio statistic is 2[Sum(g=1...G)logL(g) - logL(pooled)]");
    WriteOutputFormat("('Chi squared = ',F11.4,'   Estimated degrees of freedom =',I4)",
                      {st.statistic, st.degrees_of_freedom});
    if (st.statistic > 0.0 && st.degrees_of_freedom > 0) {
      double p = 1.0;
      ChiSquaredProbability(st.degrees_of_freedom, st.statistic, p);
      WriteOutputFormat("('Estimated P value for this test is ',F6.4)", {p});
    }
    WriteOutputLine(kRule71);
  }
  st.test = 0;
  RunInternal(kVerbInclude, "NEW;" + std::string(kMarkerVariable) + "=1$");
  st.active = 0;
}

}  // namespace tbk
