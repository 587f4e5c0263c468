// PARTIALS and SIMULATE, set-up stage: the stored model or the user's function, the outcomes,
// and the sample's means over a first pass.
#include "fsrc/userfunc/partial_effects_command.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/observation_effects.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/views.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/partial_effects_internal.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "fsrc/userfunc/user_function_command.h"
#include "fsrc/userfunc/wald_functions.h"
#include "platform/recio/format.h"

namespace tbk {

using namespace partial_effects_internal;

namespace {

// The five-line box of a PARTIALS that finds no stored set-up.
void WriteNoSetupBox() {
  const std::string_view dashes = "------------------------------------------------------";
  WriteOutputLine(dashes);
  WriteOutputLine("Previous model did not store model setup for PARTIALS.");
  WriteOutputLine("Check model setup and output for errors. Setup does   ");
  WriteOutputLine("not occur if model command contains Expand(variable). ");
  WriteOutputLine(dashes);
}

void TakeStoredEstimates(Model& m, int K) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  m.K = K;
  m.b.assign(Z(K + 1), 0.0);
  m.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> v(m.V, K, K);
  for (int i = 1; i <= K && i < static_cast<int>(s.b.size()); ++i) m.b[Z(i)] = s.b[Z(i)];
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      const std::size_t k = Z((i - 1) * s.K + j);
      if (i <= s.K && j <= s.K && k < s.V.size()) v(i, j) = s.V[k];
    }
}

// ;Function=: labels, values and covariance, then the compiled function. false after an error.
bool SetUpUserFunction(const std::string& saved, Model& m) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  CompiledUserFunctionsRecord& c = CompiledUserFunctions;
  const bool labels = Option("LAB");
  const bool start = Option("STA");
  const bool covariance = Option("COV");
  m.user_function = true;
  m.title = "User Specified Function";
  m.title.resize(40, ' ');
  if (!labels && !start && !covariance) {
    if (s.fitted_function() == FittedFunction::kNone)
      return RefuseWithText(kSpecErrorCode, "No model has been stored yet.");
    if (s.fitted_function() != FittedFunction::kUserFunction || s.labels.size() < Z(s.K + 1))
      return RefuseWithText(kSpecErrorCode,
                            "PARTIALS or DECOMPOSE w/ ;Function... must provide Labels");
    TakeStoredEstimates(m, s.K);
    c.ParameterCount = s.K;
    for (int i = 1; i <= s.K; ++i) c.ParameterLabels[At(i)] = s.labels[Z(i)].upper();
  } else {
    if (!labels) {
      int err = 0;
      ReportErrorText(572, "PARTIALS or DECOMPOSE;Function... must provide ;Labels", err);
      return false;
    }
    int value_position = 0;
    std::string value;
    FindUserFunctionSubcommand("LAB", value_position, value);
    DynamicTable<EngineName> names;
    int count = -kUserParameterLimit;
    ReadNameList(value_position, names, count);
    if (count < 1 || count > kUserParameterLimit) {
      int err = 0;
      ReportError(215, err);
      return false;
    }
    c.ParameterCount = count;
    for (int i = 1; i <= count; ++i) c.ParameterLabels[At(i)] = names[At(i)].upper();
    if (!start && !covariance) {
      if (s.fitted_function() == FittedFunction::kNone)
        return RefuseWithText(kSpecErrorCode, "No model has been stored yet.");
      TakeStoredEstimates(m, count);
    } else {
      m.K = count;
      m.b.assign(Z(count + 1), 0.0);
      m.V.assign(Z(count * count + 1), 0.0);
      if (start) {
        FindUserFunctionSubcommand("STA", value_position, value);
        DynamicTable<double> values(16, 0.0);
        int n = 0;
        int status = -7;
        ParseValueSpec(value_position, values, n, status);
        if (status != 0 || n != count) {
          int err = 0;
          ReportError(242, err);
          return false;
        }
        for (int i = 1; i <= count; ++i) m.b[Z(i)] = values[At(i)];
      }
      if (covariance) {
        DynamicTable<double> given;
        if (!ReadUserFunctionCovariance(given)) return false;
        for (int i = 1; i <= count * count; ++i) m.V[Z(i)] = given[At(i)];
      }
    }
  }
  return CompilePartialsFunction(saved);
}

}  // namespace

namespace partial_effects_internal {

// The model of the command. false when the command ends.
bool SetUpModel(const std::string& saved, Model& m) {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  if (Option("FUN")) return SetUpUserFunction(saved, m);
  if (s.fitted_function() == FittedFunction::kNone) {
    // The box explains; the numbered error marks the command as failed.
    WriteNoSetupBox();
    return RefuseWithText(kSpecErrorCode, "No model has been stored yet.");
  }
  // A user's model (LASTMODEL, the user-function estimators) keeps its estimates and labels
  // but not its function: the command must give it.
  if (s.fitted_function() == FittedFunction::kUserFunction)
    return RefuseWithText(kSpecErrorCode, "Stored user model: give its ;Function= with ;Labels=");
  if (!StoredModelFunctionAvailable(s.type))
    return NotAvailableForm(recio::FormatLine("('PARTIALS of stored model type',I4)", {s.type}));
  TakeStoredEstimates(m, s.K);
  LabelModelFunction(1, 0, 0, m.title);
  m.title = TrimmedText(m.title);
  m.title.resize(40, ' ');
  PartialsModelSetup.source = -2;
  return true;
}

// The ordered models: the probability of an outcome under one of the five links.
bool IsOrderedModel(FittedFunction f) {
  switch (f) {
    case FittedFunction::kOrderedProbit:
    case FittedFunction::kOrderedLogit:
    case FittedFunction::kOrderedComplementaryLogLog:
    case FittedFunction::kOrderedGompertz:
    case FittedFunction::kOrderedArctangent:
      return true;
    default:
      return false;
  }
}

// The outcomes of a stored multinomial logit: ;Outcome=j analyses outcome j's probability,
// ;Outcome=* (or no ;Outcome=) every outcome 0..J in turn. false when the command ends.
bool ChooseOutcomes(State& st) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const bool ordered = IsOrderedModel(s.fitted_function());
  if (st.m.user_function || (s.fitted_function() != FittedFunction::kMultinomialLogit && !ordered))
    return true;
  // Outcomes 0..J: the multinomial logit keeps J in K2, the ordered models in the second count.
  const int J = ordered ? s.second_counts[1] : s.K2;
  const int word = st.o.outcome_word;
  // Without ;Outcome= an ordered model keeps the outcome its set-up names.
  if (ordered && word == -1) return true;
  if (word > J)
    return RefuseWithText(
        kSpecErrorCode,
        recio::FormatLine("(';Outcome=',I3,' is above the last outcome,',I3)", {word, J}));
  st.outcomes.clear();
  if (word >= 0) {
    st.outcomes.push_back(word);
  } else {
    st.outcome_loop = true;
    for (int j = 0; j <= J; ++j) st.outcomes.push_back(j);
    if (st.o.transition) return SpecError(216);
    // The closing summary collects no rows of the outcome loop: the rows are shown instead.
    st.o.summary = false;
  }
  s.outcome = st.outcomes.front();
  LabelModelFunction(st.outcome_loop ? -1 : s.outcome, 0, 0, st.m.title);
  st.m.title = TrimmedText(st.m.title);
  st.m.title.resize(40, ' ');
  return true;
}

bool SamplePass(State& st) {
  st.nv = std::min(DataAreaShape.VariableCount + 1, kObservationSlots);
  const int nv = st.nv;
  st.mean.assign(Z(nv + 1), 0.0);
  st.weight_sum.assign(Z(nv + 1), 0.0);
  st.minimum.assign(Z(nv + 1), 1e10);
  st.maximum.assign(Z(nv + 1), -1e10);
  st.used = 0;
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double w = Weight();
    if (!(w > 0.0)) return;
    ++st.used;
    for (int v = 1; v <= nv; ++v) {
      const double x = X(v);
      if (!IsNotMissingValue(x)) continue;
      st.mean[Z(v)] += w * x;
      st.weight_sum[Z(v)] += w;
      st.minimum[Z(v)] = std::min(st.minimum[Z(v)], x);
      st.maximum[Z(v)] = std::max(st.maximum[Z(v)], x);
    }
  });
  for (int v = 1; v <= nv; ++v)
    if (st.weight_sum[Z(v)] > 0.0) st.mean[Z(v)] /= st.weight_sum[Z(v)];
  return true;
}

// Loads the means (of the observations whose D equals value, when d > 0) into the observation.
void LoadMeans(int d, int value) {
  if (d == 0) {
    LoadSampleMeans();
    return;
  }
  const int nv = St()->nv;
  Vec sum(Z(nv + 1), 0.0), weight(Z(nv + 1), 0.0);
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    if (IsMissingValue(X(d)) || static_cast<int>(X(d) + 0.1) != value) return;
    for (int v = 1; v <= nv; ++v)
      if (IsNotMissingValue(X(v))) {
        sum[Z(v)] += X(v);
        weight[Z(v)] += 1.0;
      }
  });
  for (int v = 1; v <= nv; ++v) X(v) = weight[Z(v)] > 0.0 ? sum[Z(v)] / weight[Z(v)] : 0.0;
  X(1) = 1.0;
  BuildFittedObservationTerms();
}

}  // namespace partial_effects_internal

}  // namespace tbk
