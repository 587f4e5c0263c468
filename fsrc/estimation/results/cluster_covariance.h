// Cluster- and stratum-robust covariance for any model command. A command that carries
// ;Cluster= (optionally ;Stratum= and ;FPC=) has its covariance V replaced by the sandwich
// V M V, M built from the per-observation scores summed within clusters and centred within
// strata. Four stages in one command:
//   - the design check, in the pre-scan: DescribeStratifiedSample checks the design against the
//   current sample,
//      numbers strata and clusters in the data variables _STRATUM and _CLUSTER (or, for a
//      cluster variable whose values are not contiguous, prepares the scattered path),
//      and on request (;Describe) prints the sample configuration (ReadNestedSampleLayout reads
//      the strata and cluster sizes of that numbering back for the nested regression);
//   - the score sums, in the estimator's last walk at the estimates: AccumulateClusterSums once per
//      observation with its score vector; after the last one ClusterSampleSpec.middle holds M;
//   - the sandwich, when the result is posted: the coefficient table calls
//   AccumulatePackedClusterSums (V := V M V);
//   - the notes: the coefficient table writes them through ReportRobustCovariance.
// Every failure of the design check is error 743 with its text; the pre-scan then abandons the
// command. Only models whose estimators feed the scores accept the design
// (DeclareClusterScoreModel, installed with the estimator); any other answers 890.
#pragma once

#include <vector>

#include "fsrc/core/engine_name.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/workspace.h"

namespace tbk {

// The sample design of the current model command: the pre-scan's cluster, stratum and FPC
// words and switches (words of ModelCommandSwitches, reached through the accessors) and the
// fields this file fills. Other parts of the system know it as the cluster request word, the
// cluster settings or the cluster specification: it is this one record.
struct ClusterSampleSpecRecord {
  // Written by the pre-scan. Cluster: 0 none, > 0 a fixed cluster size, < 0 minus the slot of
  // the cluster-ID variable; after DescribeStratifiedSample on the contiguous path, the slot
  // of _CLUSTER. Stratum: the same (0: one stratum), afterwards the slot of _STRATUM. FPC: 0
  // none, > 0 the clusters per stratum in the population, < 0 minus the slot of a variable
  // holding each stratum's population number of clusters.
  static int& cluster();
  static int& stratum();
  static int& fpc();
  static int& describe();    // ;Describe, ;Crosstab: the summary table
  static int& no_scaling();  // ;Huber: reported only
  static int& df_switch();   // ;DFC: reported only

  int command_cluster = 0;  // the command's own specifications, kept for the report
  int command_stratum = 0;  // (a stratum of 0 is kept as the sample size)
  int cluster_count = 0;
  int stratum_count = 0;
  EngineName cluster_name{"Fixed"};
  EngineName stratum_name{"Fixed"};
  EngineName fpc_name{"Fixed"};
  int scattered = 0;            // 1: the cluster IDs are not contiguous
  int clusters_in_stratum = 0;  // the accumulation's counter; scattered: the distinct IDs
  int correction_done = 0;      // 1: the estimator applied the correction itself
  int middle_order = 0;         // the order K of a complete middle matrix, 0 when none
  // M, the middle matrix of the sandwich: packed lower triangle by rows (K(K+1)/2 values,
  // M[0] the first), left by the score sums of this design and read by the sandwich.
  std::vector<double> middle;
};
extern ClusterSampleSpecRecord ClusterSampleSpec;

// The strata and the cluster sizes of the contiguous design, by running number, for the
// nested random-effects regression. Sized from the data.
struct NestedSampleLayoutRecord {
  int stratum_count = 0;
  std::vector<int> clusters;                    // clusters[s - 1]: clusters of stratum s
  std::vector<std::vector<int>> cluster_sizes;  // cluster_sizes[s - 1][m - 1]: observations
};

// The layout of the current sample under the running numbers the design check wrote (the
// slots of _CLUSTER and _STRATUM, as the cluster and stratum words hold them after the check):
// the observations in order, a cluster closed where its number changes, a stratum where its
// number does.
NestedSampleLayoutRecord ReadNestedSampleLayout(int cluster_slot, int stratum_slot);

// Limits of the scattered path.
inline constexpr int kScatteredClusterLimit = 50000;
inline constexpr int kScatteredSumLimit = 250000;

// The design check (see the file comment). err := 1 after a reported error. Nothing happens without
// a cluster specification.
void DescribeStratifiedSample(int& err);

// The score sums: g[1..K] the score of the observation the sample loop stands on (SampleOrdinal
// set, CurrentObservation loaded), called for every observation of the sample in order.
void AccumulateClusterSums(const double* g, int K);
void AccumulateScatteredClusterSums(const double* g, int K);

// What a fit leaves of one observation at its estimates: its ln L term for LOGL_OBS (store
// false: the cell is left as it is) and its weighted score g[1..n] for the cluster sums.
struct ObservationTermsOut {
  double logl = 0.0;
  bool store = true;
  double* g = nullptr;
};

// For observations k = 1, 2, ... of the sample in order, term(k, out) fills out (false ends
// the walk); the ln L term goes into LOGL_OBS (variable logl_obs, when above 1) and, when
// clustered, the score g[1..n] into the cluster sums. g keeps what the previous
// observation left in it. With a cluster specification each observation is loaded, as the
// cluster sums read it; without one only the rows are walked.
template <typename Term>
void StoreObservationTerms(int count, int logl_obs, bool clustered, int n, Term term) {
  if (!clustered && logl_obs <= 1) return;
  std::vector<double> G(static_cast<std::size_t>(n > 0 ? n : 0) + 1, 0.0);
  auto one = [&](int k, int row) {
    ObservationTermsOut out{.g = G.data()};
    if (!term(k, out)) return false;
    if (logl_obs > 1 && out.store) StoreDataCell(row, logl_obs - 1, out.logl);
    if (clustered) AccumulateClusterSums(G.data(), n);
    return true;
  };
  if (clustered)
    WalkSample(count, [&](int k) { return one(k, DataAreaShape.CurrentRow); });
  else
    WalkSampleRows(count, one);
}

// The design words (;Cluster, ;Stratum, ;FPC) put aside while an estimator fits and posts its
// start values (their tables keep plain covariances, and a posted table clears the words), and
// put back by Resume for the estimates the correction belongs to (a command that ends before
// leaves them cleared). The scattered path's IDs stay as the design check left them.
class PausedClusterDesign {
 public:
  PausedClusterDesign()
      : cluster_(ClusterSampleSpecRecord::cluster()),
        stratum_(ClusterSampleSpecRecord::stratum()),
        fpc_(ClusterSampleSpecRecord::fpc()) {
    ClusterSampleSpecRecord::cluster() = 0;
    ClusterSampleSpecRecord::stratum() = 0;
    ClusterSampleSpecRecord::fpc() = 0;
  }
  PausedClusterDesign(const PausedClusterDesign&) = delete;
  PausedClusterDesign& operator=(const PausedClusterDesign&) = delete;
  void Resume() const {
    ClusterSampleSpecRecord::cluster() = cluster_;
    ClusterSampleSpecRecord::stratum() = stratum_;
    ClusterSampleSpecRecord::fpc() = fpc_;
  }
  bool on() const { return cluster_ != 0 || stratum_ != 0; }

 private:
  int cluster_, stratum_, fpc_;
};

// The sandwich: V (|K| x |K|, full by rows, V[1] the first) := V M V. Returns false (V unchanged)
// without a cluster specification, after the estimator's own correction, or when no complete
// middle matrix of that order was accumulated for this command.
bool AccumulatePackedClusterSums(double* V, int K);

// The notes that describe the correction.
void ReportRobustCovariance(int K);

// The specification is over: the command's words cleared, the middle matrix dropped.
void ClearClusterSpecification();

// The models whose estimators feed AccumulateClusterSums (installed with the estimators).
void DeclareClusterScoreModel(int model);
bool ModelFeedsClusterScores(int model);

// Every record of this header to its start-up state (the declared models stay).
void ResetClusterCovarianceRecords();

}  // namespace tbk
