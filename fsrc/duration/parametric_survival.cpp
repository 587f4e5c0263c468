// The parametric duration models (see parametric_survival.h).
#include "fsrc/duration/parametric_survival.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/duration/parametric_survival_internal.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/results/estimation_result.h"

namespace tbk {

using namespace parametric_survival_internal;

namespace parametric_survival_internal {

// The ;Model= word's first letters, upper case.
std::string ModelWord() {
  std::string_view value;
  if (!FindSubcommandValue("MOD", value)) return {};
  std::string word;
  for (char ch : value) {
    if (ch == ';' || ch == '$' || ch == ' ') break;
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return word;
}

// A box row of the model description.
void PutBoxNote(std::string note) {
  note.resize(43, ' ');
  PutPageLine("| " + note + " |");
}

}  // namespace parametric_survival_internal

void EstimateParametricSurvival(const ModelCommandRecord& command) {
  // The set-up of an earlier model does not outlive this command: it stores its own on success.
  PartialsModelSetup.type = 0;
  SetExitCode(ExitCode::kSettingUp);
  SurvivalRun run;
  run.command = command;
  if (!ReadSurvivalForm(run) || !CheckSurvivalOptions(run) || !ReadSurvivalLists(run)) return;
  ReadTruncationLimits(run);
  if (!LoadSurvivalSample(run) || !PrintStartRegression(run)) return;
  SetSurvivalStartValues(run);
  if (!FreeSurvivalParameters(run) || !FitSurvivalModel(run)) return;
  ReportedSurvivalParameters(run);
  StoreSurvivalObservationTerms(run);
  DropStepRecordsWithMissingData(run);

  // The model box, the coefficient table and the reports that follow it.
  PrintSurvivalModelBox(run);
  EstimationResult r;
  SurvivalTable(run, r);
  const bool published = PublishEstimates(r, [&] {
    // The hazard's further counts and form, after the set-up they belong to.
    PartialsModelSetup.second_counts[1] = run.R;
    PartialsModelSetup.second_counts[2] = run.V;
    PartialsModelSetup.code_word = run.ph_form || run.split_logit ? 1 : 0;
    if (!run.gen_gamma) PrintHazardRepresentation(run);
    PrintDensityAtMeans(run, r);
  });
  if (!published) return;
  KeepSurvivalPredictions(run);
  PlotSurvivalCurves(run);
}

}  // namespace tbk
