// What the stages of the ordered choice model with a binary selection or inflation equation
// share (ordered_selection_model.cpp drives them; the fit and reports files hold them).
#ifndef FSRC_CHOICE_ORDERED_SELECTION_INTERNAL_H_
#define FSRC_CHOICE_ORDERED_SELECTION_INTERNAL_H_

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "fsrc/choice/ordered_predictions_list.h"
#include "fsrc/choice/ordered_selection_model.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/held_selection.h"
#include "fsrc/core/records/optimizer_settings.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/table.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/parameter_restrictions.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"
#include "fsrc/estimation/optimizer/optimizer.h"
#include "fsrc/estimation/records/partials_model_setup.h"
#include "fsrc/estimation/results/cluster_covariance.h"
#include "fsrc/estimation/results/estimation_result.h"
#include "fsrc/estimation/results/ordered_marginal_effects.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/mvn_probability.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/views.h"

namespace tbk {

namespace ordered_selection_internal {

constexpr double kInverseSqrt2 = 0.70710678118654752440;
constexpr double kInverseSqrt2Pi = 0.39894228040143267794;
constexpr double kCellFloor = 1e-6;
constexpr int kNoFreeParameterError = 46;
constexpr int kThresholdLabelSlot = 901;
constexpr int kNoRoomForVariable = 264;

// P(X <= a, Y <= z) for correlation r.
inline double Phi2(double a, double z, double r) {
  return BivariateNormalUpper(-a, -z, r);
}

// The score of one observation: dense over n + 1 entries, with the positions it touched.
struct JointScore {
  Vec G;
  std::vector<int> touched;
  std::vector<char> mark;
  explicit JointScore(int n) : G(Z(n + 1), 0.0), mark(Z(n + 1), 0) {}
  void Clear() {
    for (int p : touched) {
      G[Z(p)] = 0.0;
      mark[Z(p)] = 0;
    }
    touched.clear();
  }
  void Add(int p, double v) {
    if (mark[Z(p)] == 0) {
      mark[Z(p)] = 1;
      touched.push_back(p);
    }
    G[Z(p)] += v;
  }
};

// The fit: b (full, 1-based) from the start values, V its covariance (n x n by rows), logl.
// False after a reported failure (the exit code set).
struct JointFit {
  Vec b, V;
  double logl = 0.0;
  int nfree = 0;
};

// The joint model as reported: the estimates br and covariance Vr of nr parameters (with
// fixed effects the average constants in place of the dummies), beta at 1..K, the thresholds
// after them, gamma after the thresholds (at Gr + 1), the threshold terms, rho last.
struct JointReport {
  const OrderedJointStage* in = nullptr;
  const OrderedJointSample* s = nullptr;
  Vec br, Vr;
  int nr = 0;
  int Gr = 0;
  int nfree = 0;
  double rho = 0.0;
  double logl = 0.0;
};

// ordered_selection_fit.cpp
void JointTerms(const OrderedJointSample& s, const double* b, double r, int o, double& ell,
                JointScore& score, Vec& mu);
bool FitJointModel(const OrderedJointSample& s, bool fix_rho, JointFit& fit);
double BinaryLogL0(const OrderedJointSample& s);
bool AverageConstants(const OrderedJointSample& s, const std::vector<int>& reg, Vec& b, Vec& V);
bool StartJointFit(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit);

// ordered_selection_reports.cpp
void ReportedEstimates(const OrderedJointStage& in, const OrderedJointSample& s, JointFit& fit,
                       JointReport& rep);
void WriteJointHeader(const JointReport& rep, double logl0);
void PublishJointModel(const JointReport& rep, double logl0);
void ZeroInflatedEffects(const JointReport& rep);
void KeepMostProbableOutcome(const JointReport& rep);
void ListJointPredictions(const JointReport& rep);
void KeepJointLogLikelihoods(const OrderedJointSample& s, const Vec& b);

}  // namespace ordered_selection_internal

}  // namespace tbk

#endif  // FSRC_CHOICE_ORDERED_SELECTION_INTERNAL_H_
