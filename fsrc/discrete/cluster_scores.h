// The cluster- and stratum-robust covariance of the choice models (;Cluster=, ;Stratum=,
// ;FPC=). The scores are summed per choice situation: a situation's cluster and stratum are
// the values (plus 0.1, truncated) of the design variables in its first row, and a fixed
// cluster size counts situations. AccumulateGroupScoreProducts adds each situation's score, in
// order, to the open cluster; a change of cluster closes it into the stratum's cross products,
// a change of stratum centres and scales them; FinishGroupScoreProducts closes the last cluster
// and stratum after the last situation processed and leaves the middle matrix of the sandwich
// in ClusterSampleSpec.middle (cluster_covariance.h).
#pragma once

#include <vector>

namespace tbk {

// Per kept situation (in the order of the situation stores): its cluster and stratum ids and
// the population number of clusters of its stratum (0 when none is given).
struct SituationDesignRecord {
  std::vector<int> cluster;
  std::vector<int> stratum;
  std::vector<double> population;
};

// True when the command asks for clustered standard errors.
bool ChoiceClustersRequested();
// The driver's set-up: a fixed size of c situations becomes NALT x c rows (strata without
// clusters make each situation a cluster) and the design is checked and numbered
// (DescribeStratifiedSample). err := 32 with its text on failure.
void SetUpChoiceClusters(int nalt, int& err);
// Empties the design list; KeepSituationDesign adds the situation whose first data row is row.
void ClearSituationDesign();
void KeepSituationDesign(int row);

// One pass: Start before the first situation, Accumulate for each situation processed (s[0..n-1]
// its score, w its weight), Finish after the last; n the order of the middle matrix and
// situations S (for the degrees-of-freedom factor).
void StartGroupScoreProducts(int n, int situations);
void AccumulateGroupScoreProducts(int situation, const double* s, double w);
void FinishGroupScoreProducts();

// V (K x K, full by rows, V[1] the first) := V M V with the middle matrix of the last finished
// pass (of order K). false (V unchanged) when no clusters were asked for or none was left.
bool ApplyChoiceClusterCorrection(std::vector<double>& V, int K);

// The design words, which a posted table clears: the start-value fit of a nested model keeps
// them for the nested fit.
struct ChoiceClusterWords {
  int cluster = 0, stratum = 0, fpc = 0;
};
ChoiceClusterWords KeepChoiceClusterWords();
void RestoreChoiceClusterWords(const ChoiceClusterWords& words);

// The notes under the fit table: situations, clusters and the variables that define them (a
// fixed cluster size counts situations of nalt rows).
void ReportChoiceClusterCorrection(int nalt, int situations);

}  // namespace tbk
