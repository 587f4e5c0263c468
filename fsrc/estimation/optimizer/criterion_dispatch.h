// The criterion dispatcher: the one door through which the shared optimiser, its line search
// and the estimator drivers evaluate the criterion (for likelihood models the negative
// log-likelihood) that a model code selects. The dispatcher clears the outputs, honours the
// stop request, calls the routine the code names in ModelCriterionTable and turns a failure
// into err = 1, reporting at most five failures per optimiser call.
//
// A criterion routine takes what the evaluation asks for (CriterionRequest), the parameters
// b(1..n) as a view, the output it fills (CriterionOutput: F, the value to be minimised; g,
// its gradient; H, while the request asks for curvature, the Hessian of F or the sum of the
// observations' outer products, packed as a lower triangle by rows, element (i, j) at
// PackedIndex(i, j); err, 0 or a positive message code such as 137) and the data its driver
// handed over, by reference and of the type the routine names:
//
//   void EvaluateTobitCriterion(const CriterionRequest& request, Vec1<const double> b,
//                               CriterionOutput& out, CensoredRegressionSample& sample);
//   RegisterModelCriterion<&EvaluateTobitCriterion>(code, CriterionCurvature::kHessian);
//   EvaluateModelCriterion(code, {.curvature = true}, b, out, sample);
//
// Data of another type never reaches a routine: the evaluation fails with 137 instead.
//
// The table is filled at start-up by the layer that binds model numbers to the estimator
// subsystems (an estimator registers its routine under its code; tests register their own
// under a free code). A code whose estimator is not built yet has no routine: its
// evaluation fails with 137, "function not computable".
#pragma once

#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "fsrc/core/table.h"
#include "fsrc/numerics/views.h"

namespace tbk {

// What an evaluation asks for besides the value and the gradient.
struct CriterionRequest {
  bool curvature = false;  // H as well: the criterion's Hessian or its outer products
};

// What a criterion leaves. g holds n values, n = g.size(). H holds n values when no curvature
// is asked for, else room for (n + 2) * (n + 2) values: the packed lower triangle first, the
// rest free for the criterion's own work.
struct CriterionOutput {
  double F = 0.0;
  Vec1<double> g;
  Vec1<double> H;
  int err = 0;

  PackedSym<double> hessian() const { return PackedSym<double>(H.base(), g.size()); }
};

// What a criterion leaves in H when curvature is asked for.
enum class CriterionCurvature {
  kHessian,             // the Hessian of F
  kHessianAtEstimates,  // Newton's matrix, equal to the Hessian where the gradient is zero
  kOuterProducts,       // the observations' outer products, or the information of some
                        // parameters only: no Hessian
};

// The data a driver hands its criterion: a reference that remembers its type, so that a
// routine receives only the type it was registered for.
class CriterionData {
 public:
  CriterionData() = default;
  template <typename T>
  requires(!std::is_same_v<std::remove_cv_t<T>, CriterionData>) CriterionData(T& data)
      : p_(const_cast<std::remove_cv_t<T>*>(&data)),
        type_(&typeid(T)),
        read_only_(std::is_const_v<T>) {}

  // The data as a T, or nullptr when it is of another type (or read-only and T is not).
  template <typename T>
  T* get() const {
    if (type_ == nullptr || *type_ != typeid(T)) return nullptr;
    if (read_only_ && !std::is_const_v<T>) return nullptr;
    return static_cast<T*>(p_);
  }

 private:
  void* p_ = nullptr;
  const std::type_info* type_ = nullptr;
  bool read_only_ = false;
};

// The routine the table keeps for a code: the typed routine behind a check of the data's type.
using CriterionRoutine = void (*)(const CriterionRequest& request, Vec1<const double> b,
                                  CriterionOutput& out, const CriterionData& data);

// Message code of an evaluation that cannot be computed (no routine, data of the wrong type).
inline constexpr int kCriterionNotComputable = 137;

// Model codes the table holds: 1 to 60 are named; above 60 only registrations made for
// codes of their own (tests, later estimators); every other code goes to code 1's routine.
inline constexpr int kNamedModelCodes = 60;
inline constexpr int kModelCodeLimit = 255;

// Called at the estimates of a fit: when the shared optimiser ends normally, and after an
// evaluation that succeeded with curvature asked for (the curvature a driver asks for at the
// end of its fit). The derivative test installs it to check each criterion with the driver's
// own data while the driver runs; it is not called again while it runs.
using CriterionCurvatureObserver = void (*)(int code, Vec1<const double> b,
                                            const CriterionData& data);

// The routine of every model code (nullptr: not registered yet), what it leaves in H, and
// the observer.
struct ModelCriterionTableRecord {
  Table<CriterionRoutine, kModelCodeLimit> routine{};
  Table<CriterionCurvature, kModelCodeLimit> curvature{};
  CriterionCurvatureObserver observer = nullptr;
};
extern ModelCriterionTableRecord ModelCriterionTable;

// The name of the routine that serves a model code (after the default for unnamed codes);
// empty for the codes that call nothing (26, 27, 32, 60).
std::string_view ModelCriterionRoutineName(int code);

// Registers routine under code. Returns 0, or 1 when the code lies outside 1..255 or is one
// of the codes that call nothing (26, 27, 32, 60). nullptr removes a registration.
int RegisterCriterionRoutine(int code, CriterionRoutine routine, CriterionCurvature curvature);

namespace criterion_detail {
template <typename F>
struct DataOf;
template <typename D>
struct DataOf<void (*)(const CriterionRequest&, Vec1<const double>, CriterionOutput&, D&)> {
  using type = D;
};

template <auto Routine>
void CallTyped(const CriterionRequest& request, Vec1<const double> b, CriterionOutput& out,
               const CriterionData& data) {
  using Data = typename DataOf<decltype(Routine)>::type;
  Data* d = data.get<Data>();
  if (d == nullptr) {
    out.err = kCriterionNotComputable;
    return;
  }
  Routine(request, b, out, *d);
}
}  // namespace criterion_detail

// Registers a typed routine, void R(const CriterionRequest&, Vec1<const double>,
// CriterionOutput&, Data&), under code.
template <auto Routine>
int RegisterModelCriterion(int code, CriterionCurvature curvature) {
  return RegisterCriterionRoutine(code, &criterion_detail::CallTyped<Routine>, curvature);
}

// Removes every registration (tests).
void ClearModelCriterionTable();

// The number of failed evaluations since the optimiser's last call began (reset by the
// optimiser): a driver's own evaluations around that call, and a later command's before its
// optimiser starts, count on and share its reports.
extern int CriterionErrorCount;

// Failed evaluations reported per optimiser call; later failures are counted silently.
inline constexpr int kReportedCriterionFailures = 5;

// Evaluates the criterion of model code at b: out.F, out.g and, with curvature asked for,
// out.H. g and the first n values of H are cleared first, with curvature the first
// (n + 2) * (n + 2) values of H (H must hold that many then). out.err = 0: F and g are valid;
// out.err = 1: they are not (a stop request, or the routine failed and its code has been
// reported).
void EvaluateModelCriterion(int code, const CriterionRequest& request, Vec1<const double> b,
                            CriterionOutput& out, const CriterionData& data);

// Calls the routine registered under code itself, without the clearing, the stop request and
// the reports of EvaluateModelCriterion (a criterion that wraps another's); out.err = 137 when
// there is none.
void CallModelCriterion(int code, const CriterionRequest& request, Vec1<const double> b,
                        CriterionOutput& out, const CriterionData& data);

}  // namespace tbk
