// The generalized nested logit (GNL): an alternative may belong to several nests (the
// branches of ;TREE, read as one list of nests), with allocations alpha(j, m) that are logits
// of constants and, optionally, of one characteristic z of the chooser (the ;GNL=list
// variable other than ONE). With r(j, m) = (alpha(j, m) exp(V_j))^theta_m and S_m the sum of
// r over the nest's alternatives,
//   P_j = sum over the nests m holding j of r(j, m)/S_m * S_m^(1/theta_m) / sum_n S_n^(1/theta_n).
// Parameters after the betas: one theta per nest (start 1, free), then an allocation constant
// per membership (alternative by alternative, each alternative's memberships in the order of
// its nests) and, with a characteristic, a slope per membership; each alternative's first
// membership is the reference, held at 0. The gradient is by central differences; the
// probabilities are formed in logarithms, so no nest sum underflows.
#pragma once

#include <string>
#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/records/random_parameters_setup.h"
#include "fsrc/discrete/nested_logit.h"

namespace tbk {

inline constexpr double kGnlNestLower = 0.01;
inline constexpr double kGnlNestUpper = 100.0;

struct GnlTablesRecord {
  int nests = 0;                      // M
  std::vector<EngineName> nest_name;  // 1-based
  int nalt = 0;
  std::vector<int> count;        // by alternative (1-based): the nests that hold it
  std::vector<int> first;        // by alternative: the memberships before its own
  std::vector<int> nest_of;      // by membership t (1-based): its nest
  std::vector<int> alternative;  // by membership t: its alternative
  int memberships = 0;           // NA
  int characteristic = 0;        // C: 0 or 1
  int variable = 0;              // the name slot of the characteristic (0: none)
  EngineName variable_name;      // its name (the slots hold labels while results print)
  int allocation_first = 0;      // the layout position before the first allocation constant
  double z_mean = 0.0;           // the characteristic's mean over the used situations
  // The reporting call: allocation and standard error by membership, the Wald statistic of
  // the allocation parameters (-1 when not computed) and its degrees of freedom.
  std::vector<double> alpha, alpha_se;
  double wald = -1.0;
  int wald_df = 0;

  int Member(int a, int m) const;  // 1 when nest m holds alternative a
};
extern GnlTablesRecord GnlTables;

// The nests as the tree reader read them: names[m - 1] and the alternatives of nest m.
// err := 0, 15 for an alternative listed twice in one nest, 14 for an alternative in no nest.
void SetGnlMemberships(int nalt, const std::vector<EngineName>& names,
                       const std::vector<std::vector<int>>& lists, int& err);

// The GNL layout after the betas (nest parameters, allocation constants and slopes) and the
// free map F; rp: the command's random-parameter set-up (the class variables of ;GNL=list).
// err := 0, 53 for more than one characteristic, or another failure's number (-1
// with unbuilt naming a form not built yet).
void AddGnlParameters(ChoiceModelParameterLayoutRecord& layout, const ChoiceSetTablesRecord& tables,
                      ParameterFreeMapRecord& F, const RandomParametersSetupRecord& rp, int& err,
                      std::string& unbuilt);

// Every nest parameter of the full vector (1-based) within 0.01..100.
bool GnlNestParametersInRange(const ChoiceModelParameterLayoutRecord& layout, const double* theta);

// One stored situation under GNL: probabilities, the weighted log likelihood and its gradient
// by central differences (step max(1e-4 |b|, 1e-6)) of the parameters that free_map (when given)
// does not hold; request 3 adds minus the outer product of the score over the situation's
// weight.
void ComputeGnlSituation(const ChoiceModelParameterLayoutRecord& layout,
                         const ChoiceSetTablesRecord& tables, const NestedSituationStoreRecord& m,
                         int s, const double* theta, int request, NestedKernelResult& out,
                         const ParameterFreeMapRecord* free_map = nullptr);

// The derivatives d ln P_i / d V_k of the kept alternatives of situation s at theta, n x n by
// rows (n the situation's kept alternatives); what the elasticities read.
void ComputeGnlDerivativeMatrix(const ChoiceModelParameterLayoutRecord& layout,
                                const ChoiceSetTablesRecord& tables,
                                const NestedSituationStoreRecord& m, int s, const double* theta,
                                std::vector<double>& D);

// The allocations at z of the full vector theta (1-based) into GnlTables.alpha; with V (the
// full packed covariance of theta, 1-based) also their standard errors and, with a
// characteristic, the Wald statistic of the allocation parameters away from 0.
void ComputeGnlAllocations(const double* theta, double z, const double* V);

// The characteristic's mean over the stored situations (0 without one), kept in z_mean.
double GnlCharacteristicMean();

// The rows and groups of the GNL results table.
struct ExtendedResultRows;
bool BuildGnlResultRows(const ChoiceModelParameterLayoutRecord& layout, ExtendedResultRows& out);

// ;Show under GNL: the tree table of the nests, every alternative's share divided equally
// among its nests (shares by alternative number, 1-based; marks flag the IIA exclusions).
void PrintGnlTree(const ChoiceSetTablesRecord& tables, const std::vector<double>& shares,
                  int situations, const int* marks);

// The allocation table and the Wald line, from GnlTables after the reporting call.
void PrintGnlAllocationTable(const ChoiceSetTablesRecord& tables);

}  // namespace tbk
