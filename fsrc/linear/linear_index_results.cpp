// The results door's layout, the predictions of a linear index and the refusal with an exit
// code (see linear_index_results.h).
#include "fsrc/linear/linear_index_results.h"

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/estimation/effects/predictions.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/linear/dense_algebra.h"

namespace tbk {

void RefuseWithExitCode(int code, ExitCode exitcode, std::string_view text) {
  ReportErrorOrText(code, text);
  SetExitCode(exitcode);
}

// Element i lands at index i + 1 behind an unused 0.0, so (5, 7) becomes {0, 5, 7} and an empty
// vector gives {0}.
std::vector<double> OneBased(const Eigen::VectorXd& v) {
  std::vector<double> out(static_cast<std::size_t>(v.size()) + 1, 0.0);
  for (Eigen::Index i = 0; i < v.size(); ++i) out[static_cast<std::size_t>(i) + 1] = v(i);
  return out;
}

// The insert moves the values from RowMajor up one slot, so the first is at index 1.
std::vector<double> OneBased(const Eigen::MatrixXd& m) {
  std::vector<double> out = RowMajor(m);
  out.insert(out.begin(), 0.0);
  return out;
}

std::vector<int> OneBased(const std::vector<int>& list) {
  std::vector<int> out(list);
  out.insert(out.begin(), 0);
  return out;
}

// Works on local copies, so the caller's x, b and V stay unchanged; y and the prediction kind
// travel in shared words instead of arguments.
void PredictLinearIndex(int y, const std::vector<int>& x, const Eigen::VectorXd& b,
                        const Eigen::MatrixXd& V) {
  ModelVariableListRecord& L = ModelVariableList;
  std::vector<int> list = OneBased(x);
  std::vector<double> bb = OneBased(b);
  // One more zero follows the coefficients: with three, they fill bb[1] to bb[3] and bb[4] is 0.
  bb.push_back(0.0);
  std::vector<double> VV = OneBased(V);
  // These guards must stay named locals, since a temporary would end before the call below.
  const RestoreOnExit y_word(L.lhs_count, y);
  const RestoreOnExit kind_word(L.instrument_count, kPredictLinearRegression);
  const RestoreOnExit group_word(ModelCommandSwitches.group(), 0);
  const RestoreOnExit saved_group(ModelCommandSwitches.Word(kSavedGroupPosition), 0);
  ComputePredictionsAndResiduals(list.data(), bb.data(), VV.data());
}

}  // namespace tbk
