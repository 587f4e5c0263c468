// Shared pieces of the SURVIVAL estimators (see survival_common.h).
#include "fsrc/duration/survival_common.h"

#include <cmath>

#include "fsrc/core/command_loop.h"
#include "fsrc/core/engine_name.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Holds what the survival estimators share: error reports, description rows, a pass over the
// sample that refuses unusable durations or status values, and the passage between free and full
// parameters. A criterion builds FullParameters from its free parameters, evaluates at the
// expanded b, leaves the full gradient in g and then calls CarryBack. Construction and CarryBack
// use the same work vector as scratch.
constexpr int kNegativeDuration = 562;
constexpr int kBadStatus = 592;
// A status within this distance of 0 or 1 is that value.
constexpr double kStatusTolerance = 1e-4;

bool IsStatusValue(double d) {
  return std::fabs(d) <= kStatusTolerance || std::fabs(d - 1.0) <= kStatusTolerance;
}

}  // namespace

void SurvivalFormNotAvailable(const std::string& form) {
  ReportFormNotAvailable("SURVIVAL;" + form);
}

bool ReportSurvivalError(int code, const std::string& text) {
  int err = 0;
  if (code <= 450)
    ReportError(code, err);
  else
    ReportErrorText(code, text, err);
  return false;
}

std::string SurvivalNameRow(const std::string& label, int variable) {
  return recio::FormatLine("(A28,11X,A8)", {label, PaddedVariableName(variable)});
}

std::string SurvivalCountRow(const std::string& label, int count) {
  return recio::FormatLine("(A39,I8)", {label, count});
}

bool CheckSurvivalData(int t_var, int d_var, bool check_durations) {
  int code = 0;
  std::string text;
  std::vector<int> slots{t_var};
  if (d_var > 1) slots.push_back(d_var);
  WalkSampleSlots(slots, DataAreaShape.SampleCount, [&](int ordinal, int, const double* X) {
    // The duration is tested before the status, so a row that is bad in both is reported with 562.
    if (check_durations && X[t_var] < 0.0) {
      code = kNegativeDuration;
      text = recio::FormatLine("('Duration ',A8,'=',F10.3,' < 0 at obs',I6)",
                               {PaddedVariableName(t_var), X[t_var], ordinal});
      return false;
    }
    if (d_var > 1 && !IsStatusValue(X[d_var])) {
      code = kBadStatus;
      text = recio::FormatLine("('Censoring indicator ',A8,'=',F10.5,' at obs',I6)",
                               {PaddedVariableName(d_var), X[d_var], ordinal});
      return false;
    }
    return true;
  });
  if (code == 0) return true;
  int err = 0;
  ReportErrorText(code, text, err);
  return false;
}

// Members initialise in declaration order, so room must stay declared ahead of the vectors sized
// from it; n = 3 gives 5 * 5 + 1 = 26 values each.
FullParameters::FullParameters(const ParameterRestrictionTable& restrictions,
                               Vec1<const double> b_free, int n)
    : rt(restrictions),
      n(n),
      nfree(b_free.size()),
      room(static_cast<std::size_t>(n + 2) * static_cast<std::size_t>(n + 2) + 1),
      b(room, 0.0),
      work(room, 0.0),
      g(room, 0.0) {
  // The free values fill the front of b, and the call below expands them in place to n values.
  for (int i = 1; i <= nfree; ++i) b[static_cast<std::size_t>(i)] = b_free[i];
  ExpandRestrictedParameters(rt, b.data(), work.data(), n, 1);
}

// g must already hold the full gradient. H is overwritten in place, so the caller's full Hessian
// is gone afterwards.
void FullParameters::CarryBack(double* H, CriterionOutput& out) {
  MapToFreeParameters(rt, g.data(), n, work.data(), nfree, 1);
  for (int i = 1; i <= nfree; ++i) out.g[i] = g[static_cast<std::size_t>(i)];
  if (H == nullptr) return;
  MapToFreeParameters(rt, H, n, work.data(), nfree, 2);
  for (int i = 1; i <= PackedIndex(nfree, nfree); ++i) out.H[i] = H[i];
}

}  // namespace tbk
