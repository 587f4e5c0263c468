// The DECOMPOSE driver: three estimations on samples of its own, then the decomposition.
#include "fsrc/userfunc/decomposition_command.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/verb_tables.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/decomposition.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/userfunc/compiled_user_functions.h"
#include "fsrc/userfunc/stored_model_function.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Fits one model to two groups of the current sample and to both together, then decomposes the
// difference of the average fitted function between the groups. The command text is first split
// and checked into a Request, which separates the model's own sub-commands from those of
// DECOMPOSE. A SampleKeeper remembers the rows and their group values, narrows the sample before
// each estimation and gives it back after it. The three runs leave their estimates in the shared
// PartialsModelSetup, so the decomposition may start only when all of them have stored a model of
// the same type.
constexpr int kDecomposeError = 784;
// The test against this is "<=", so a group of 3 observations is refused and one of 4 is accepted.
constexpr int kSmallestSample = 3;  // a sample needs more observations than this

// The sub-commands of a model command as the command buffer holds it (the verb removed,
// "LHS=...;RHS=...$"), without their ";".
std::vector<std::string> Segments(const std::string& text) {
  // Text from the "$" on is ignored and empty pieces are dropped: "LHS=Y;;RHS=ONE,X$" gives
  // "LHS=Y" and "RHS=ONE,X".
  std::vector<std::string> out;
  std::size_t end = text.find('$');
  if (end == std::string::npos) end = text.size();
  std::size_t from = 0;
  while (from < end) {
    std::size_t next = text.find(';', from);
    if (next == std::string::npos || next > end) next = end;
    if (next > from) out.push_back(text.substr(from, next - from));
    from = next + 1;
  }
  return out;
}

std::string ValueOf(const std::string& segment) {
  // Only the first "=" splits, so "GROUP=SEX=1,2" yields "SEX=1,2", with the second "=" left for
  // ReadRequest. A segment without "=" yields an empty value, which counts as not given.
  const std::size_t eq = segment.find('=');
  return eq == std::string::npos ? std::string() : segment.substr(eq + 1);
}

// An integer written as a number ("1", "0", "-2", "3.0").
bool ReadInteger(const std::string& text, int& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double x = std::strtod(text.c_str(), &end);
  // The whole text must be used up. The negated comparison also turns away NaN, and the bound
  // keeps the cast within int. On failure value keeps what it held.
  if (end == nullptr || *end != '\0' || !(std::fabs(x) < 1e9) || x != std::trunc(x)) return false;
  value = static_cast<int>(x);
  return true;
}

// What the DECOMPOSE command asks for.
struct Request {
  // Ends up holding what is left after the DECOMPOSE sub-commands are taken out, with a new "$" at
  // its end.
  std::string model_command;  // the model's sub-commands, "LHS=...;RHS=...$"
  std::string verb;
  bool user_function = false;  // ;Function=: NLSQ with the user's function
  int variable = 0;
  // The group values used when ;Group= names only the variable.
  int va = 1;
  int vb = 0;
  // 0 stands for no weighting: the third coefficient set is then the pooled estimates.
  double w = 0.0;
};

// The model verbs that analyse a stored model or estimate none: DECOMPOSE cannot run them.
bool EstimatesNoModel(int model) {
  return model == kModelPartialEffects || model == kModelSimulate || model == kModelDecomposition ||
         model == kModelNamelist || model == kModelSort;
}

bool ReadRequest(const std::string& saved, Request& r) {
  std::string model, group, theta, function;
  std::string rest;
  for (const std::string& seg : Segments(saved)) {
    // Three letters decide, so longer spellings of a key are accepted; when a key is repeated, the
    // last one counts.
    const std::string key = seg.substr(0, 3);
    if (key == "MOD") {
      model = ValueOf(seg);
    } else if (key == "GRO") {
      group = ValueOf(seg);
    } else if (key == "FUN") {
      function = ValueOf(seg);
    } else if (key == "THE") {
      theta = ValueOf(seg);
    } else if (key == "DEC") {
      continue;
    } else {
      rest += (rest.empty() ? "" : ";") + seg;
    }
  }
  // A user's function is fitted by nonlinear least squares on each sample.
  if (!function.empty()) {
    if (!model.empty())
      return RefuseWithText(kDecomposeError, "DECOMPOSE takes ;Model= or ;Function=, not both.");
    model = "NLSQ";
    // The function goes in front of the remaining sub-commands as the FCN= of NLSQ:
    // "LABELS=B;LHS=Y" with function B*X becomes "FCN=B*X;LABELS=B;LHS=Y".
    rest = "FCN=" + function + (rest.empty() ? "" : ";") + rest;
    r.user_function = true;
  }
  if (model.empty())
    return RefuseWithText(kDecomposeError, "DECOMPOSE needs ;Model=the verb of the model command.");
  r.verb = model;
  // Only the first four letters identify the verb, and aliases are resolved before the lookup;
  // r.verb keeps the user's spelling for the run and the messages.
  const std::string verb =
      ApplySecondVerbAlias(ApplyFirstVerbAlias(PadVerb(std::string_view(model).substr(0, 4))));
  const VerbLookup found = LookUpReaderVerb(verb);
  if (!found.found || !found.model || EstimatesNoModel(RecodeModelNumber(found.model_number)))
    return RefuseWithText(
        kDecomposeError, "DECOMPOSE;Model=" + model.substr(0, 12) + " is not a model to estimate.");
  r.model_command = rest + "$";

  if (group.empty())
    return RefuseWithText(kDecomposeError,
                          "DECOMPOSE needs ;Group=variable or ;Group=variable=a,b.");
  const std::size_t eq = group.find('=');
  const std::string name = group.substr(0, eq);
  r.variable = name.empty() ? 0 : FindVariable(EngineName(name));
  // Variable number 1 is refused just as a name that is not found.
  if (r.variable <= 1)
    return RefuseWithText(kDecomposeError,
                          "DECOMPOSE;Group=" + name.substr(0, 8) + "... Cannot find the variable.");
  if (eq != std::string::npos) {
    const std::string values = group.substr(eq + 1);
    const std::size_t comma = values.find(',');
    // The split is at the first comma, so "1,2,3" fails because "2,3" is no integer.
    if (comma == std::string::npos || !ReadInteger(values.substr(0, comma), r.va) ||
        !ReadInteger(values.substr(comma + 1), r.vb))
      return RefuseWithText(kDecomposeError,
                            "DECOMPOSE;Group=variable=a,b needs two integer values.");
  }
  // Equal values would make both samples the same rows. This also catches a given pair such as
  // "1,1.0".
  if (r.va == r.vb)
    return RefuseWithText(kDecomposeError, "DECOMPOSE;Group=variable=a,b. The values must differ.");
  // ;Theta= (the pre-scan has held it strictly between 0 and 1) weights the third set.
  if (!theta.empty()) {
    char* end = nullptr;
    const double w = std::strtod(theta.c_str(), &end);
    // A weight outside the open interval leaves w at 0, which means the pooled estimates.
    if (end != nullptr && *end == '\0' && w > 0.0 && w < 1.0) r.w = w;
  }
  return true;
}

// The current sample, kept whole while the estimations run on parts of it and given back.
class SampleKeeper {
 public:
  // Takes a copy of the sample flags, count and switch, then walks the sample once to note each
  // observation's data row and group value. It must therefore be built before the sample is
  // narrowed.
  explicit SampleKeeper(int variable) {
    const DataAreaShapeRecord& d = DataAreaShape;
    words_ =
        std::clamp(SampleFlagWord(std::max({d.RowCount, d.DataRowMark, 1})), 1, kSampleFlagWords);
    saved_.assign(SampleFlags.base() + 1, SampleFlags.base() + 1 + words_);
    count_ = d.SampleCount;
    full_ = d.FullSampleSwitch;
    WalkSample(d.SampleCount, [&](int) {
      rows_.push_back(DataAreaShape.CurrentRow);
      const double v = CurrentObservation[static_cast<std::size_t>(variable)];
      // Truncation is toward zero, so 1.9 belongs to group 1 and -0.5 to group 0. Huge values and
      // NaN fail the comparison and get a fixed code, because casting them to long might not be
      // defined.
      group_.push_back(std::fabs(v) < 2e9 ? static_cast<long>(std::trunc(v)) : -999999999L);
    });
  }
  // A copy would restore the sample a second time when it is destroyed, possibly after someone
  // else had changed it.
  SampleKeeper(const SampleKeeper&) = delete;
  SampleKeeper& operator=(const SampleKeeper&) = delete;
  ~SampleKeeper() { Restore(); }

  // Counts in the noted group values, so the answer does not depend on the selection in force.
  int Count(int value) const {
    return static_cast<int>(std::count(group_.begin(), group_.end(), value));
  }
  // The sample becomes the rows whose group value is a or b.
  void Select(bool a, int va, bool b, int vb) {
    // All flags are cleared first and then set only for rows noted at construction; a selection
    // thus never reaches outside the original sample, whatever was selected before.
    for (int k = 1; k <= words_; ++k) SampleFlags[static_cast<std::size_t>(k)] = 0;
    int n = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if ((a && group_[i] == va) || (b && group_[i] == vb)) {
        SetSampleFlag(rows_[i], true);
        ++n;
      }
    }
    // The switch and the count must agree with the flags just set, since the estimation reads the
    // sample through them.
    DataAreaShape.FullSampleSwitch = 0;
    DataAreaShape.SampleCount = n;
  }
  // Copies from the saved state without using it up, so it can run after each estimation and again
  // in the destructor.
  void Restore() {
    std::copy(saved_.begin(), saved_.end(), SampleFlags.base() + 1);
    DataAreaShape.SampleCount = count_;
    DataAreaShape.FullSampleSwitch = full_;
  }

 private:
  int words_ = 0;
  std::vector<std::int32_t> saved_;
  int count_ = 0;
  int full_ = 0;
  std::vector<int> rows_;
  std::vector<long> group_;
};

}  // namespace

void RunDecomposeCommand(const std::string& saved) {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  // Resets the source and the mode on every way out, including the early returns. Being declared
  // before the sample keeper, it acts after the sample has been restored.
  struct Leave {
    ~Leave() {
      PartialsModelSetup.source = 0;
      PartialsModelSetup.two_sample.mode = 0;
    }
  } leave;
  Request r;
  if (!ReadRequest(saved, r)) return;
  EngineName name;
  GetVariableName(r.variable, name);
  std::string shown(name.padded());
  // Cuts the padding blanks off; for an all-blank name the position wraps to 0 and the text
  // becomes empty.
  shown.erase(shown.find_last_not_of(' ') + 1);

  SampleKeeper sample(r.variable);
  if (sample.Count(r.va) <= kSmallestSample || sample.Count(r.vb) <= kSmallestSample) {
    RefuseWithText(kDecomposeError, "Sample size too small for decomposition");
    return;
  }
  // Empties the store so that coefficients of an earlier command cannot pass for those of a run
  // that fails below.
  s.two_sample = TwoSampleSetupStoreRecord{};
  int type = 0;
  for (int k = 1; k <= kTwoSamples; ++k) {
    const std::string which = k == 3 ? std::string("the pooled sample")
                                     : shown + " = " + std::to_string(k == 1 ? r.va : r.vb);
    WriteOutputLine("");
    WriteOutputLine("DECOMPOSE: model estimated for " + which);
    // Run 1 selects group a only, run 2 group b only, run 3 both.
    sample.Select(k != 2, r.va, k != 1, r.vb);
    // Cleared so that the type left by the previous run cannot pass the comparison below.
    s.type = 0;
    s.two_sample.mode = 1;
    s.two_sample.sample = k;
    RunModelCommandText(r.verb, r.model_command);
    sample.Restore();
    PartialsModelSetupRecord& after = PartialsModelSetup;
    after.two_sample.mode = 0;
    // A run counts only if it left a fitted function, coefficients in its own place of the store
    // and, from the second run on, the same model type as the first; otherwise the coefficient
    // sets could not be exchanged in one function.
    const bool kept = after.fitted_function() != FittedFunction::kNone &&
                      !after.two_sample.b[static_cast<std::size_t>(k)].empty() &&
                      (k == 1 || after.type == type);
    if (!kept) {
      after.two_sample.sample = 0;
      RefuseWithText(kDecomposeError,
                     "DECOMPOSE: " + r.verb.substr(0, 8) + " stored no model for " + which + ".");
      return;
    }
    type = after.type;
  }
  if (r.user_function) {
    // The function of the last fit is still compiled; its parameters are the stored ones.
    CompiledUserFunctions.ParameterCount = s.K;
  } else if (!StoredModelFunctionAvailable(type)) {
    ReportFormNotAvailable(recio::FormatLine("('DECOMPOSE of stored model type',I4)", {type}));
    return;
  }
  // The stored model's own function serves every evaluation of the decomposition.
  if (!r.user_function) s.source = -2;
  // Set only after the three runs; Leave puts it back to 0.
  int err = 0;
  DecomposeAverageFunction(r.variable, r.va, r.vb, r.w, err);
  // The pooled estimates stay the stored set-up, as after any model command.
  InstallDecompositionSetup(3, 0.0);
}

}  // namespace tbk
