// The multinomial (conditional) logit model: its criterion, model code 24 of the shared
// optimiser (minus the log likelihood over the choice situations, its gradient and, on
// request, its packed Hessian), and the estimator that fits it, forms the covariance matrix
// (with the sandwich for choice-based sampling or ;Robust), prints the fit measures and posts
// and stores the results.
//
// The situations are assembled once by the command driver (AssembleChoiceSetData) and kept
// in MnlSituationStore, which the estimator hands to the criterion; every evaluation walks the
// kept situations, so an
// evaluation costs one pass over the available alternatives and nothing is read again.
#pragma once

#include <array>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/discrete/choice_fit_record.h"
#include "fsrc/estimation/optimizer/criterion_dispatch.h"

namespace tbk {

struct ChoiceSituationDataRecord;

inline constexpr int kMnlCriterionCode = 24;

// The generalized maximum entropy form's set-up and the sums its evaluations keep (gme_choice.h).
struct GmeChoiceRecord {
  int M = 0;                    // support points; 0: no GME
  std::vector<double> support;  // s_1..s_M (0-based)
  std::vector<double> q;        // the sample share of each alternative (1-based)
  // 1 criterion at P, 2 at q, 3 with no model, 4 entropy of P, 5 of q, 6 with no model,
  // 7 and 8 the percentages predicted correctly by P and by q (0-based 0..7).
  std::array<double, 8> sums{};
  int situations = 0;
};

// The used situations of the current command.
struct MnlSituationStoreRecord {
  int k1 = 0;                   // utility coefficients: the columns of x
  std::vector<int> first;       // situation s holds alternatives first[s] .. first[s + 1] - 1
  std::vector<int> alt;         // the alternative number of each kept alternative
  std::vector<double> y;        // its response (choice mark or proportion) times the weight
  std::vector<int> mark;        // its choice mark: the rank, or 1 best and 2+ worst
  std::vector<double> x;        // its k1 attributes
  std::vector<int> chosen_alt;  // the chosen alternative (its choice-based weight is c*)
  std::vector<double> total;    // N_i: the sum of the responses
  std::vector<char> absent;     // per situation, k1 flags: the attribute was coded -888
  // Left by the last evaluation with second derivatives: the outer products a_j z_j z_j'
  // (packed, order k1) when a robust covariance is requested, and in the second of the two
  // steps the cross derivatives (nb x na by rows from index 1, two_step_nested.h).
  mutable std::vector<double> robust_outer_products;
  mutable std::vector<double> sequential_cross_derivatives;
  // The maximum entropy form (M = 0 without it, -1 after its set-up failed); every evaluation
  // starts its sums afresh.
  mutable GmeChoiceRecord gme;
  // With an ;IIA list: the unweighted information of the utility coefficients of the last
  // evaluation, sum over situations of sum_j P_j (x_j - xbar)(x_j - xbar)' (packed, order k1,
  // element 1 first).
  mutable std::vector<double> iia_information;
  // The log likelihoods of the last evaluation by level: alternatives, branches, limbs, trunks
  // (the upper levels only in the start-value fit of a nested tree with level coefficients).
  mutable std::array<double, 4> level_logl{};

  int Situations() const { return first.empty() ? 0 : static_cast<int>(first.size()) - 1; }
};
extern MnlSituationStoreRecord MnlSituationStore;

// Starts an empty store for k1 coefficients.
void ClearMnlSituations(int k1);
// Room for the given situations and kept alternatives in all (a hint: the store grows past it).
void ReserveMnlSituations(int situations, int alternatives);
// Keeps the situation just assembled in s (the driver calls it for every used situation, in
// order; form: the model's form, whose two-step nested logit keeps the chosen branch only).
void KeepAssembledSituation(const ChoiceModelSwitchesRecord& form,
                            const ChoiceSetTablesRecord& tables,
                            const ChoiceSituationDataRecord& s);

// What the criterion of model code 24 reads: the kept situations, the free/full map, the layout
// and the tables of the alternatives.
using MnlCriterionData = ChoiceCriterionData<MnlSituationStoreRecord>;

// The criterion of model code 24 over the situations of data.sample: F = minus the log
// likelihood, g its gradient and, with curvature asked for, H its packed Hessian (and, when a
// robust covariance is requested, the store's robust_outer_products). b holds the n free
// coefficients of data.free_map.
void ComputeMnlCriterion(const CriterionRequest& request, Vec1<const double> b,
                         CriterionOutput& out, const MnlCriterionData& data);

// V := V G V over the n free parameters: Vp the packed inverse Hessian (base pointer order,
// element 1 first), G the outer products of the scores over the K full parameters that the last
// evaluation with curvature left in its store (outer_products), carried to the free parameters
// by the map F.
void ApplyScoreSandwich(const ParameterFreeMapRecord& F, int K, std::vector<double>& Vp, int n,
                        const std::vector<double>& outer_products);

// The fit rows of the results box of a form fitted from the logit's start (the probit, the
// mixed logit): the rule and header, "No coefficients", "Constants only" (computed, saved by
// the last command, or the lines that say how to get it), "At start values" with PSEUDOR2,
// the note, the root likelihood, the ASC warning and the closing rule. nfree serves the
// adjusted R-squared; the counts and reference likelihoods come from fit.
void AddChoiceFitRows(const ChoiceFitRecord& fit, double logL, double logl_start, int nfree);

// Fits the model from b = 0 over the sample fit.sample describes, prints and stores the results
// and leaves the full estimates (the nested forms' start) in fit.logit_estimates. F := minus the
// log likelihood. error := 1 when the fit failed (reported here, or by the optimiser).
void FitMultinomialLogit(ChoiceFitRecord& fit, double& F, int& error);

}  // namespace tbk
