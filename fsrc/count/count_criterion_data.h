// The data the count criteria (model codes 14, 37 and 43) take from their driver: the loaded
// sample, the count settings, the form of the command and the sub-form of code 14, where to
// keep each observation's terms, and what an evaluation leaves for the driver (the zero-inflated
// block's Vuong sums, the P form's zeros, the Poisson-inverse Gaussian outer products).
#pragma once

#include <cstddef>
#include <vector>

#include "fsrc/count/count_model_form.h"
#include "fsrc/count/count_sample.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

// The sub-forms of code 14's standard block (the nonlinear model type while the count model
// runs).
inline constexpr int kCountSubformNegbin = 0;
inline constexpr int kCountSubformGamma = 2;
inline constexpr int kCountSubformBoxCox = 3;

// Each observation's ln L (unweighted) and the gradient of that ln L (n values per
// observation, observation i at i*n): the per-observation log-likelihoods and the cluster sums
// at the estimates.
struct CountObservationTermsRecord {
  std::vector<double> logl;
  std::vector<double> score;  // by observation, n per row; empty when scores is false
  bool scores = true;         // whether the evaluation forms score
};

// The zero-inflated block of code 14: the estimates of the model without inflation (K slopes,
// then alpha for the negative binomial) against which the Vuong terms are formed, and the sums
// an evaluation leaves.
struct ZeroInflationSumsRecord {
  std::vector<double> baseB;
  // Sums of m_i = ln L_i(inflated) - ln P_i(base), formed when the curvature is asked for.
  double VuongSum = 0.0, VuongSumOfSquares = 0.0;
  int ZeroOutcomeCount = 0;  // observations with a zero count
};

// The zeros of the P form of code 37 at the last evaluation: observed, and the sum of P(0).
struct CountZeroSumsRecord {
  double actual = 0.0, predicted = 0.0;
};

// The evaluations of one fit at the points it has visited. A search that comes back to a
// point it has already evaluated (a line search that tries the same steps again, the trial
// point it then takes as the new one) reads the criterion and its gradient kept here instead
// of passing over the sample once more; the values are those of that earlier pass, bit for
// bit. A driver turns it on for one fit, over which the sample and the settings stay as they
// are; evaluations with curvature, or that keep the observations' terms, always pass over the
// sample.
class CountEvaluationMemo {
 public:
  // The kept evaluation at exactly b (every bit), or false.
  bool Find(Vec1<const double> b, CriterionOutput& out) const;
  // Keeps the evaluation at b (the oldest one makes room once kKept are held).
  void Keep(Vec1<const double> b, const CriterionOutput& out);

 private:
  static constexpr std::size_t kKept = 64;
  struct Entry {
    std::vector<double> b, g;  // b(1..n), g(1..n) at 0 .. n-1
    double F = 0.0;
    int err = 0;
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
};

struct CountCriterionData {
  const CountSampleRecord& sample;
  const CountCriterionSettingsRecord& settings;
  int form = kCountPoisson;           // the command's form (CountForm); code 37 reads it
  int subform = kCountSubformNegbin;  // code 14's sub-form
  // When set, an evaluation also keeps each observation's ln L and score here.
  CountObservationTermsRecord* terms = nullptr;
  ZeroInflationSumsRecord inflation{};
  CountZeroSumsRecord zeros{};
  // When set (by the driver, for one fit), the plain count criterion's evaluations without
  // curvature are kept and read back here.
  CountEvaluationMemo* memo = nullptr;
  // Code 43 with curvature: the weighted outer products of the observations' gradients,
  // packed n x n, beside the Hessian.
  std::vector<double> outer_products{};
};

// The start of an evaluation of n parameters: F, err and the gradient cleared, and the packed
// Hessian when the curvature is asked for. Returns whether it is.
bool ClearCountCriterionOutput(const CriterionRequest& request, int n, CriterionOutput& out);

// The driver's record of each observation's terms (data.terms), when it asks for one, sized
// for N observations of n parameters (scores only when it keeps them); null otherwise.
CountObservationTermsRecord* StartCountObservationTerms(const CountCriterionData& data, int N,
                                                        int n);

// Keeps observation i's ln L and its score, sign times gi[1..n], in sink (when set).
void KeepCountObservationTerms(CountObservationTermsRecord* sink, int i, int n, double lnL,
                               const std::vector<double>& gi, double sign);

}  // namespace tbk
