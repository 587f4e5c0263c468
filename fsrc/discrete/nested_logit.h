// The nested logit model of a tree of two to four levels: the situations kept for it, the
// probability kernel of one situation (probabilities, log likelihood, exact gradient and
// second derivatives in the random-utility forms 0, 1 and 2, form 3 evaluated as form 2), the
// full-information criterion of model code 17 and the estimator that fits it from the
// multinomial logit start values and reports and stores the results.
//
// Parameters in the layout's order: betas, branch, limb and trunk coefficients, branch IVs,
// limb IVs, trunk IVs, then the covariance heterogeneity coefficients delta (each branch IV
// enters as tau(b) exp(delta'z(b))) or the Box-Cox parameters (a listed coefficient's
// attribute enters as (x^l - 1)/l; their second derivatives are minus the outer product of
// the situation's score). Level utilities: alternative u = b'x (form 2: mu(b) u); branch
// form 0 tau(b) IV(b) + A(b), form 1 lambda(b) (A(b) + IV(b)), form 2 gamma(l) (A(b) +
// IV(b)/mu(b)); limb form 0 sigma(l) IV(l) + C(l), form 1 gamma(l) (C(l) + IV(l)), form 2
// C(l) + IV(l)/gamma(l); trunk phi(t) IV(t) + D(t). Each IV is the log of the sum of the
// exponentials of its available children; log P(j) sums T(child) - IV(parent) along the path.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct ChoiceSituationDataRecord;

inline constexpr int kVoskarFimlCriterionCode = 17;

// The used situations of the current command for the nested model.
struct NestedSituationStoreRecord {
  int nb = 0, na = 0, ng = 0, nt = 0;
  int nh = 0;                 // covariance heterogeneity variables per branch
  int level_width = 0;        // the upper-level attributes (then NB x nh) kept per situation
  std::vector<int> first;     // situation s holds kept alternatives first[s] .. first[s + 1] - 1
  std::vector<int> position;  // the tree position of each kept (present) alternative
  std::vector<double> y;      // its response times the situation weight
  std::vector<double> x;      // its nb attributes
  std::vector<double> level;  // per situation: NB x na, NL x ng, NT x nt attributes
  std::vector<int> row;       // the data row of each kept alternative
  std::vector<char> absent;   // per situation, nb flags: the attribute was coded -888
  int nz = 0;                 // per situation, the layout's chooser variables
  std::vector<double> chooser;
  // The outer products of the scores (packed over the K parameters) that the last evaluation
  // with second derivatives left when a robust covariance is requested.
  mutable std::vector<double> robust_outer_products;

  int Situations() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
};
extern NestedSituationStoreRecord NestedSituationStore;

// Starts an empty store for the layout's coefficient counts on the tree of tables.
void ClearNestedSituations(const ChoiceModelParameterLayoutRecord& layout,
                           const ChoiceSetTablesRecord& tables);
// Room for the given situations and kept alternatives in all (a hint: the store grows past it).
void ReserveNestedSituations(int situations, int alternatives);
// Keeps the situation just assembled in s.
void KeepNestedSituation(const ChoiceModelParameterLayoutRecord& layout,
                         const ChoiceSetTablesRecord& tables, const ChoiceSituationDataRecord& s);

// The choice-based sampling weight of the chosen alternative of the last kernel call.
extern thread_local double ChosenAlternativeWeight;

// The 3-way index rule of the choice kernels: j + N(i - 1) + N*N(k - 1).
inline int IndexAlternativeCube(int i, int j, int k, int N) {
  return j + N * (i - 1) + N * N * (k - 1);
}

// The choice kernels bound each utility by the largest utility setting (100 unless set) as a
// distance below its best sibling, and hold any level value beyond this as an overflow.
inline constexpr double kLargestChoiceUtility = 1e200;

// Work and results of one kernel call.
struct NestedKernelResult {
  double logl = 0.0;
  std::vector<double> gradient;     // K entries (0-based) of the weighted log likelihood
  std::vector<double> hessian;      // K x K by rows
  std::vector<double> probability;  // by kept alternative of the situation (0-based)
  // Request 0 only, by kept alternative: the utility b'x, the probability within the branch
  // and the inclusive values of its branch, limb and trunk.
  std::vector<double> utility, conditional, iv_branch, iv_limb, iv_trunk;
  int status = 0;  // 1: the situation cannot be evaluated
};

// Evaluates situation s of store at the full parameters theta (1-based, K = the layout's k):
// request 0 probabilities, 1 also the weighted log likelihood sum over the responses of the
// situation (response times choice-based weight times log P), 2 the log likelihood and its
// gradient alone (the probabilities may be left out: the optimiser's many evaluations), 3 the
// probabilities, the log likelihood, its gradient and its second derivatives. With free_map,
// the parameters it holds may be left out of the derivatives (the GNL's differences).
void ComputeChoiceProbabilityKernel(const ChoiceModelParameterLayoutRecord& layout,
                                    const ChoiceSetTablesRecord& tables,
                                    const NestedSituationStoreRecord& store, int s,
                                    const double* theta, int request, NestedKernelResult& out,
                                    const ParameterFreeMapRecord* free_map = nullptr);

// What the criterion of model code 17 reads: the kept situations, the free/full map and the
// layout.
using NestedCriterionData = ChoiceCriterionData<NestedSituationStoreRecord>;

// The criterion of model code 17: F = minus the log likelihood, g, and with curvature the
// packed Hessian of F (or, while the iteration limit is 0, the outer products of the scores).
void ComputeVoskarFimlCriterion(const CriterionRequest& request, Vec1<const double> b,
                                CriterionOutput& out, const NestedCriterionData& data);

// LOGL_OBS, when the variable exists, at the full estimates theta (1-based): in every row of a
// used situation 0, then in the row of each chosen alternative its weight times ln P.
void KeepNestedLogLikelihoods(const ChoiceModelParameterLayoutRecord& layout,
                              const ChoiceSetTablesRecord& tables, const double* theta);

// Fits the nested model from the full start vector start[1..K], prints and stores the
// results; the estimates and log likelihood go into fit.full. error: 0; or the choice-model
// error number (its text in the slot).
void FitNestedLogit(ChoiceFitRecord& fit, const std::vector<double>& start, int& error);

}  // namespace tbk
