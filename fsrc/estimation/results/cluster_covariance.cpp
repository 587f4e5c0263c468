// Cluster- and stratum-robust covariance (see cluster_covariance.h). Flow:
//   DescribeStratifiedSample: scattered test (CheckClusterContiguity, CollectClusterIds) or
//     checks -> _STRATUM/_CLUSTER numbered -> nesting check -> runs closed (layout, FPC
//     check, the configuration table);
//   AccumulateClusterSums: cluster sums s, stratum sums S, centred accumulator A, total T;
//   AccumulateScatteredClusterSums: one sum per distinct ID, found by hashing;
//   AccumulatePackedClusterSums: V M V; ReportRobustCovariance: the notes.
#include "fsrc/estimation/results/cluster_covariance.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/output.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/model_variable_list.h"
#include "fsrc/estimation/results/tolerance_id_list.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

// Turns the per-observation vectors g of a model into the middle matrix M of a sandwich covariance
// V M V that allows for correlation within clusters. DescribeStratifiedSample must run first: it
// settles whether the clusters are numbered in runs or looked up by ID, and leaves its result in
// ClusterSampleSpec and the command's switch words. During a walk over the sample
// AccumulateClusterSums then takes g once per observation, starts afresh at observation 1 and
// publishes M at the last one. AccumulatePackedClusterSums applies M to V afterwards, and only
// when the published order equals its K. The working sums live in function statics, so one
// accumulation can be under way at a time.
ClusterSampleSpecRecord ClusterSampleSpec;

// The word itself sits in ModelCommandSwitches and a reference is returned, so an assignment
// changes the command's own switch. As read from the command, 0 means no clustering, a positive
// value a fixed number of observations per cluster, and a negative value minus the slot of an ID
// variable. Once DescribeStratifiedSample has numbered the design it holds the positive slot of
// _CLUSTER instead.
int& ClusterSampleSpecRecord::cluster() {
  return ModelCommandSwitches.Word(kClusterSpec);
}
// Same sign convention as cluster(), and likewise replaced by a slot, that of _STRATUM, once the
// design is numbered.
int& ClusterSampleSpecRecord::stratum() {
  return ModelCommandSwitches.Word(kStratumSpec);
}
// Positive is one population count of clusters for all strata, negative is minus the slot of a
// variable holding the count, 0 is no correction. Unlike the cluster and stratum words it is not
// rewritten by the numbering.
int& ClusterSampleSpecRecord::fpc() {
  return ModelCommandSwitches.Word(kFpcSpec);
}
int& ClusterSampleSpecRecord::describe() {
  return ModelCommandSwitches.Word(kDescribeSwitch);
}
int& ClusterSampleSpecRecord::no_scaling() {
  return ModelCommandSwitches.Word(kHuberSwitch);
}
int& ClusterSampleSpecRecord::df_switch() {
  return ModelCommandSwitches.Word(kClusterDfSwitch);
}

namespace {

constexpr double kIdTolerance = 1e-6;
constexpr int kDesignError = 743;
constexpr const char* kMissingIdText = "Missing value(s) found for stratum or cluster ID.";
constexpr const char* kTooManyIdsText = "Upper limit of 50,000 non contiguous clusters exceeded.";

ClusterSampleSpecRecord& Spec() {
  return ClusterSampleSpec;
}

// Held as a function static, so it is constructed on first use even when a declaration is made
// during static initialisation.
std::vector<bool>& DeclaredModels() {
  static std::vector<bool> models;
  return models;
}

// Packed position (0-based) of element (i, j), 1 <= j <= i.
inline std::size_t Packed(int i, int j) {
  // Lower triangle by rows: (1,1) is 0, (2,1) is 1, (2,2) is 2, and (3,2) is 3 + 2 - 1 = 4. A
  // caller with j > i must swap the two first.
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(i - 1) / 2 +
         static_cast<std::size_t>(j) - 1;
}

// The distinct ID values of a variable in order of first appearance, matched within 1e-6.
class IdList : public ToleranceIdList {
 public:
  IdList() : ToleranceIdList(kIdTolerance) {}
};

// The scattered path's IDs and sums.
struct ScatteredWork {
  IdList ids;
  // The cluster at 0-based list position p owns elements pK to pK + K - 1, so the ID list must not
  // change between the sizing of the sums and the last observation.
  std::vector<double> sums;  // K per cluster, in ID-list order
  int K = 0;
  bool active = false;  // the sums were set up at the first observation of this walk
};
ScatteredWork& Scattered() {
  static ScatteredWork w;
  return w;
}

// The accumulation's private sums (packed accumulators).
struct ClusterScoreSums {
  int K = 0;
  // s is the open cluster's sum of g and S the sum of the closed cluster sums of the open stratum.
  // A gathers s s' for that stratum, and T adds up the closed strata after centring and scaling.
  std::vector<double> s, S, A, T;
  int previous_stratum = 0;
  int previous_cluster = 0;
  double previous_fpc = 0.0;  // the FPC value of the stratum that is open
};
ClusterScoreSums& Sums() {
  static ClusterScoreSums w;
  return w;
}

EngineName NameOf(int slot) {
  EngineName name;
  GetVariableName(slot, name);
  return name;
}

// The population number of clusters of the observation's stratum (FPC specification).
double FpcValue(const double* X) {
  // A positive word is the count itself. A negative word names the variable, whose value in this
  // observation is cut to a whole number. The 0 for no specification switches the correction off
  // in AccumulateClusterSums.
  const int f = ClusterSampleSpecRecord::fpc();
  if (f > 0) return f;
  if (f < 0) return std::trunc(X[-f]);
  return 0.0;
}

// The ID has come back after another: the cluster variable is not contiguous in the sample.
bool CheckClusterContiguity(int spec) {
  // One value is kept per run, not per observation. IDs 1, 1, 2, 1 give the runs 1 and 2, and the
  // fourth observation finds 1 in the list, which proves the variable scattered and ends the walk
  // early.
  IdList runs;
  double previous = 0.0;
  bool reappeared = false;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    const double v = CurrentObservation[static_cast<std::size_t>(-spec)];
    if (k == 1 || std::fabs(v - previous) > kIdTolerance) {
      // A run value seen before (other than the run just closed) opens this run again.
      if (k > 1 && runs.Find(v) >= 0) {
        reappeared = true;
        return false;
      }
      runs.Append(v);
    }
    previous = v;
    return true;
  });
  // AccumulateClusterSums chooses its path by this flag.
  Spec().scattered = reappeared ? 1 : 0;
  return reappeared;
}

// The distinct IDs of the scattered path.
void CollectClusterIds(int& err) {
  err = 0;
  // Sums from an earlier model are dropped along with the IDs, since their layout follows the old
  // list. They are sized again at the first observation of the next accumulation.
  ScatteredWork& w = Scattered();
  w.ids.Clear();
  w.sums.clear();
  w.active = false;
  const int var = -ClusterSampleSpecRecord::cluster();
  WalkSample(DataAreaShape.SampleCount, [&](int) {
    const double v = CurrentObservation[static_cast<std::size_t>(var)];
    if (IsMissingValue(v)) {
      SetMessage(kMissingIdText);
      err = 1;
      return false;
    }
    // The lookup comes before the limit test, so a full list still accepts further observations of
    // the IDs it already holds.
    if (w.ids.Find(v) >= 0) return true;
    if (w.ids.size() >= kScatteredClusterLimit) {
      WriteOutputLine(kTooManyIdsText);
      SetMessage(kTooManyIdsText);
      err = 1;
      return false;
    }
    w.ids.Append(v);
    return true;
  });
  if (err != 0) return;
  Spec().clusters_in_stratum = w.ids.size();
  Spec().cluster_count = w.ids.size();
  // This path is entered without a stratum specification, so the whole sample counts as one
  // stratum.
  Spec().stratum_count = 1;
  Spec().cluster_name = NameOf(var);
}

// The slot of a data variable of that name, created (as the next data variable) when absent;
// every row of a new column starts missing.
int FindOrCreateDesignVariable(const char* text) {
  const EngineName name(text);
  int v = FindVariable(name);
  // Slots found at 1 or below count as absent.
  if (v > 1) return v;
  DataAreaShapeRecord& s = DataAreaShape;
  // A slot lies one above its data column. With 7 variables the count becomes 8, the new slot is 9
  // and its cells are in column 8, hence the v - 1 below.
  v = ++s.VariableCount + 1;
  SetVariableName(v, name);
  const int rows = s.DataRowMark > 1 ? s.DataRowMark - 1 : 0;
  // The numbering pass fills just the rows of the current sample, so in a new column the rows
  // outside it stay missing.
  for (int r = 1; r <= rows; ++r) SetDataCellMissing(r, v - 1);
  return v;
}

// The configuration table's head.
void WriteConfigurationHead() {
  const std::string rule(72, '=');
  WriteOutputLine(" ");
  WriteOutputLine(rule);
  WriteOutputLine(" Summary of Sample Configuration for Two Level Stratified Data");
  WriteOutputLine(rule);
  WriteOutputLine(" Stratum #   Stratum    Number Groups          Group Sizes");
  WriteOutputLine("            Size (obs)  Sample   FPC.       1       2       3 ...   Mean");
  WriteOutputLine("==========  ==========  =============  =================================");
}

// The runs of the numbered design over the sample, closed in turn: for each stratum in order,
// close(stratum, stratum_size, sizes, fpc) with its running number, its observations, the
// sizes of its clusters and the FPC value of its last observation. A false from close ends
// the walk, and the walk returns false.
template <typename Close>
bool WalkDesignRuns(int cluster_slot, int stratum_slot, Close close) {
  // Clusters numbered 1, 1, 2, 3 in strata 1, 1, 1, 2 give close(1, 3, {2, 1}) and then close(2,
  // 1, {1}).
  std::vector<int> sizes;  // the cluster sizes of the open stratum
  int cluster = 0, stratum = 0, cluster_size = 0, stratum_size = 0;
  double stratum_fpc = 0.0;
  auto close_cluster = [&] {
    sizes.push_back(cluster_size);
    cluster_size = 0;
  };
  auto close_stratum = [&]() -> bool {
    if (!close(stratum, stratum_size, sizes, stratum_fpc)) return false;
    sizes.clear();
    stratum_size = 0;
    return true;
  };
  bool ok = true;
  WalkSample(DataAreaShape.SampleCount, [&](int k) {
    const double* X = CurrentObservation.base();
    const int c = static_cast<int>(X[cluster_slot]);
    const int h = static_cast<int>(X[stratum_slot]);
    // The cluster is closed before the stratum, because its size has to be in the list that close
    // receives. Both tests come before the current observation is counted, so it falls to the new
    // run.
    if (k > 1 && c != cluster) close_cluster();
    if (k > 1 && h != stratum && !(ok = close_stratum())) return false;
    cluster = c;
    stratum = h;
    ++cluster_size;
    ++stratum_size;
    // Set after a possible close, so close_stratum still sees the value of the stratum that has
    // just ended.
    stratum_fpc = FpcValue(X);
    return true;
  });
  if (!ok) return false;
  // No change of number follows the last observation, so the last runs are closed here. An empty
  // sample has nothing open and returns true without a call to close.
  if (cluster_size > 0) close_cluster();
  return sizes.empty() || close_stratum();
}

// The third pass: the FPC check and the rows of the table, stratum by stratum.
void CloseRuns(int cluster_slot, int stratum_slot, int& err) {
  const bool describe = ClusterSampleSpecRecord::describe() != 0;
  const bool fpc = ClusterSampleSpecRecord::fpc() != 0;
  // The walk's own result is not needed, since a refusal inside the callback has already set err.
  WalkDesignRuns(
      cluster_slot, stratum_slot,
      [&](int stratum, int stratum_size, const std::vector<int>& sizes, double stratum_fpc) {
        const int G = static_cast<int>(sizes.size());
        double factor = 1.0;
        if (fpc) {
          const int Nh = static_cast<int>(stratum_fpc);
          // The population cannot hold fewer clusters than the sample drew from it. The test runs
          // whether or not the table is printed, and it also keeps the division below from meeting
          // a zero, as a stratum reaching this point has at least one cluster.
          if (Nh < G) {
            ReportErrorText(kDesignError,
                            recio::FormatLine("('Stratum=',I6,'; Clusters:FPC=',I5,'< Data=',I5)",
                                              {stratum, Nh, G}),
                            err);
            return false;
          }
          // With 10 clusters sampled out of 40 the factor is 1 - 10/40 = 0.75, and with all 40
          // sampled it is 0.
          factor = 1.0 - static_cast<double>(G) / Nh;
        }
        if (describe) {
          long long total = 0;
          for (int z : sizes) total += z;
          // The row has three size columns, so a stratum with fewer clusters shows 0 in the rest.
          auto size_at = [&](std::size_t i) { return i < sizes.size() ? sizes[i] : 0; };
          WriteOutputFormat("(I10,I12,I8,F7.4,3I8,' ...',F7.1)",
                            {stratum, stratum_size, G, factor, size_at(0), size_at(1), size_at(2),
                             G > 0 ? static_cast<double>(total) / G : 0.0});
        }
        return true;
      });
}

}  // namespace

// On success the cluster and stratum words no longer hold what the command gave; command_cluster
// and command_stratum keep that for the report. The checks run from cheap to costly, and the ones
// on fixed sizes and free columns come before the data area is touched.
void DescribeStratifiedSample(int& err) {
  err = 0;
  ClusterSampleSpecRecord& spec = Spec();
  // Withdraws the middle matrix of an earlier model, so that it cannot be applied to this one if
  // the accumulation does not complete.
  spec.middle_order = 0;
  spec.scattered = 0;
  spec.correction_done = 0;
  Scattered().active = false;
  // These are references into the command's switch words, so the assignments further down are seen
  // by AccumulateClusterSums and by the callers.
  int& cluster = ClusterSampleSpecRecord::cluster();
  int& stratum = ClusterSampleSpecRecord::stratum();
  if (cluster == 0) return;
  const int n = DataAreaShape.SampleCount;

  // The scattered path: a cluster variable alone whose IDs are not contiguous.
  if (stratum == 0 && cluster < 0 && ModelVariableList.periods_word != cluster &&
      ClusterSampleSpecRecord::fpc() == 0 && CheckClusterContiguity(cluster)) {
    spec.command_cluster = cluster;
    spec.command_stratum = 0;
    spec.stratum_name = EngineName("Fixed");
    spec.fpc_name = EngineName("Fixed");
    CollectClusterIds(err);
    if (err != 0) {
      ReportError(kDesignError, err);
      return;
    }
    // The configuration table describes contiguous runs, so it is switched off here. The cluster
    // word stays negative, and being nonzero it keeps the accumulation on.
    ClusterSampleSpecRecord::describe() = 0;
    return;
  }

  // Without a stratum specification the whole sample becomes one stratum of fixed size n, so the
  // remaining steps need no special case.
  if (stratum == 0) stratum = n;
  spec.command_cluster = cluster;
  spec.command_stratum = stratum;
  spec.cluster_name = cluster < 0 ? NameOf(-cluster) : EngineName("Fixed");
  spec.stratum_name = stratum < 0 ? NameOf(-stratum) : EngineName("Fixed");
  const int fpc = ClusterSampleSpecRecord::fpc();
  spec.fpc_name = fpc < 0 ? NameOf(-fpc) : EngineName("Fixed");

  // Fixed sizes must fit the sample.
  if (cluster > 0 && n % cluster != 0)
    return ReportErrorText(kDesignError, "Sample is not an even multiple of fixed cluster size.",
                           err);
  // With 100 observations, clusters of 4 and strata of 20 pass and give 25 clusters in 5 strata.
  // Strata of 30 are refused because 10 observations would be left over.
  if (stratum > 0 && n % stratum != 0)
    return ReportErrorText(kDesignError, "Sample is not an even multiple of fixed stratum size.",
                           err);
  if (cluster > 0 && stratum > 0 && stratum % cluster != 0)
    return ReportErrorText(kDesignError, "Fixed stratum size not a multiple of fixed cluster size.",
                           err);

  // The two numbering variables.
  const EngineName stratum_var("_STRATUM"), cluster_var("_CLUSTER");
  // Columns left by an earlier run are used again, so between 0 and 2 new ones are needed. The
  // room is checked for both together, so a refusal does not leave one of them created.
  const int needed =
      (FindVariable(stratum_var) > 1 ? 0 : 1) + (FindVariable(cluster_var) > 1 ? 0 : 1);
  if (DataAreaShape.VariableCount + needed + 1 > DataAreaShape.ColumnsPerRow)
    return ReportErrorText(kDesignError, "No room in data area to create needed cluster indicator",
                           err);
  const int stratum_slot = FindOrCreateDesignVariable("_STRATUM");
  const int cluster_slot = FindOrCreateDesignVariable("_CLUSTER");

  // First pass: the running numbers.
  bool missing = false;
  int cluster_number = 0, stratum_number = 0;
  double previous_cluster = -99999.0, previous_stratum = -99999.0;
  // A fixed size of 4 numbers observations 1 to 4 as 1 and observation 5 as 2. For a variable the
  // number counts runs of the truncated value: IDs 7, 7, 3 become 1, 1, 2, and 1.2 followed by 1.7
  // stays one run. A missing ID returns false.
  auto running = [&](int spec_word, int k, double& previous, int& number) -> bool {
    if (spec_word > 0) {
      number = 1 + (k - 1) / spec_word;
      return true;
    }
    const double v = CurrentObservation[static_cast<std::size_t>(-spec_word)];
    if (IsMissingValue(v)) return false;
    const double t = std::trunc(v);
    // The test on k makes the first observation open number 1 whatever its ID, even one equal to
    // the starting value of previous.
    if (k == 1 || t != previous) ++number;
    previous = t;
    return true;
  };
  WalkSample(n, [&](int k) {
    // Both IDs are read before either number is stored, so an ID variable that is itself _CLUSTER
    // or _STRATUM is read before its cell is overwritten.
    if (!running(cluster, k, previous_cluster, cluster_number) ||
        !running(stratum, k, previous_stratum, stratum_number)) {
      missing = true;
      return false;
    }
    const int row = DataAreaShape.CurrentRow;
    StoreDataCell(row, stratum_slot - 1, stratum_number);
    StoreDataCell(row, cluster_slot - 1, cluster_number);
    CurrentObservation[static_cast<std::size_t>(stratum_slot)] = stratum_number;
    CurrentObservation[static_cast<std::size_t>(cluster_slot)] = cluster_number;
    return true;
  });
  if (missing) return ReportErrorText(kDesignError, kMissingIdText, err);
  // The switch must wait until the walk is over. The numbering reads these words on each
  // observation and would take a positive slot for a fixed size.
  cluster = cluster_slot;
  stratum = stratum_slot;
  spec.cluster_count = cluster_number;
  spec.stratum_count = stratum_number;

  // Second pass: clusters nest in strata.
  int last_cluster = 0, last_stratum = 0;
  bool nested = true;
  WalkSample(n, [&](int) {
    const int c = static_cast<int>(CurrentObservation[static_cast<std::size_t>(cluster_slot)]);
    const int h = static_cast<int>(CurrentObservation[static_cast<std::size_t>(stratum_slot)]);
    // Both numbers rise with the runs, so a cluster lying in two strata shows up as a stratum
    // change without a cluster change. Ruling this out is what lets later code close a stratum
    // right after its last cluster.
    if (h != last_stratum && c == last_cluster) {
      ReportErrorText(kDesignError,
                      recio::FormatLine("('Cluster',I6,' is in both strata',I6,' and',I6)",
                                        {c, last_stratum, h}),
                      err);
      nested = false;
      return false;
    }
    last_cluster = c;
    last_stratum = h;
    return true;
  });
  if (!nested) return;

  if (ClusterSampleSpecRecord::describe() != 0) WriteConfigurationHead();
  CloseRuns(cluster_slot, stratum_slot, err);
}

// Needs the running numbers already stored in both slots. The callback never refuses, so the
// layout covers the whole sample; element h - 1 of each list belongs to stratum h.
NestedSampleLayoutRecord ReadNestedSampleLayout(int cluster_slot, int stratum_slot) {
  NestedSampleLayoutRecord layout;
  WalkDesignRuns(cluster_slot, stratum_slot, [&](int, int, const std::vector<int>& sizes, double) {
    layout.clusters.push_back(static_cast<int>(sizes.size()));
    layout.cluster_sizes.push_back(sizes);
    return true;
  });
  layout.stratum_count = static_cast<int>(layout.clusters.size());
  return layout;
}

// To be called once per observation inside a sample walk, in order, with g 1-based. Observation 1
// clears the sums, so each iteration of an estimator can simply walk again, and M becomes
// available at observation n.
void AccumulateClusterSums(const double* g, int K) {
  ClusterSampleSpecRecord& spec = Spec();
  if (ClusterSampleSpecRecord::cluster() == 0 || K <= 0) return;
  if (spec.scattered == 1) {
    AccumulateScatteredClusterSums(g, K);
    return;
  }
  ClusterScoreSums& w = Sums();
  const int k = DataAreaShape.SampleOrdinal;
  const int n = DataAreaShape.SampleCount;
  const double* X = CurrentObservation.base();
  // The words hold the positive slots set by DescribeStratifiedSample here, not the signed values
  // of the command.
  const int h = static_cast<int>(X[ClusterSampleSpecRecord::stratum()]);
  const int c = static_cast<int>(X[ClusterSampleSpecRecord::cluster()]);
  const std::size_t packed = static_cast<std::size_t>(K) * (K + 1) / 2;
  if (k == 1) {
    w.K = K;
    w.s.assign(static_cast<std::size_t>(K), 0.0);
    w.S.assign(static_cast<std::size_t>(K), 0.0);
    w.A.assign(packed, 0.0);
    w.T.assign(packed, 0.0);
    w.previous_stratum = h;
    w.previous_cluster = c;
    spec.clusters_in_stratum = 0;
    // M is marked as not ready while the new sums are built.
    spec.middle_order = 0;
  }
  if (w.K != K || w.s.size() != static_cast<std::size_t>(K)) return;  // a walk not begun at 1

  auto close_cluster = [&] {
    for (int i = 1; i <= K; ++i) {
      const double si = w.s[static_cast<std::size_t>(i - 1)];
      for (int j = 1; j <= i; ++j) w.A[Packed(i, j)] += si * w.s[static_cast<std::size_t>(j - 1)];
      w.S[static_cast<std::size_t>(i - 1)] += si;
    }
    std::fill(w.s.begin(), w.s.end(), 0.0);
    ++spec.clusters_in_stratum;
  };
  // Taking S S'/G off the sum of s s' leaves the squares about the stratum's mean cluster sum. For
  // K = 1 and cluster sums 3 and 5 that is 34 - 64/2 = 2, and the factor G/(G - 1) = 2 makes it 4.
  // A stratum with a single cluster contributes nothing beyond rounding, and its factor is set to
  // 1 to avoid dividing by zero.
  auto close_stratum = [&] {
    const int G = spec.clusters_in_stratum;
    if (G > 0)
      for (int i = 1; i <= K; ++i)
        for (int j = 1; j <= i; ++j)
          w.A[Packed(i, j)] -=
              w.S[static_cast<std::size_t>(i - 1)] * w.S[static_cast<std::size_t>(j - 1)] / G;
    std::fill(w.S.begin(), w.S.end(), 0.0);
    double f = 1.0;
    if (ClusterSampleSpecRecord::fpc() != 0 && G <= w.previous_fpc && w.previous_fpc > 0.0)
      f = 1.0 - G / w.previous_fpc;
    const double cf = G > 1 ? static_cast<double>(G) / (G - 1) : 1.0;
    // For 100 observations and 5 parameters this is 99/95. It falls back to 1 when K reaches n,
    // where the divisor would be zero or negative.
    const double d = K < n ? static_cast<double>(n - 1) / (n - K) : 1.0;
    for (std::size_t e = 0; e < packed; ++e) {
      w.T[e] += f * cf * d * w.A[e];
      w.A[e] = 0.0;
    }
    spec.clusters_in_stratum = 0;
  };

  // The finished cluster has to enter A and S before g is added to s, and before its stratum is
  // closed. close_stratum leaves s alone, so it may run after g has opened the new cluster.
  if (c != w.previous_cluster) close_cluster();
  for (int i = 1; i <= K; ++i) w.s[static_cast<std::size_t>(i - 1)] += g[i];
  w.previous_cluster = c;
  if (h != w.previous_stratum) close_stratum();
  // Updated after close_stratum, which needs the value of the stratum that ended, and before the
  // final close, which needs the current one.
  w.previous_fpc = FpcValue(X);
  if (k == n) {
    close_cluster();
    close_stratum();
    // A copy is published and the order set last; AccumulatePackedClusterSums checks that order
    // before using the matrix.
    spec.middle = w.T;
    spec.middle_order = K;
  }
  w.previous_stratum = h;
}

void AccumulateScatteredClusterSums(const double* g, int K) {
  ClusterSampleSpecRecord& spec = Spec();
  ScatteredWork& w = Scattered();
  const int k = DataAreaShape.SampleOrdinal;
  const int n = DataAreaShape.SampleCount;
  const int G = w.ids.size();
  if (k == 1) {
    spec.middle_order = 0;
    // The product is formed in 64 bits so that it cannot overflow before the comparison. Clearing
    // the cluster word makes the remaining calls of this walk return at once and leaves V
    // uncorrected.
    if (static_cast<long long>(K) * G > kScatteredSumLimit) {
      WriteOutputLine("Insufficient memory to compute cluster corrected VC.");
      ClusterSampleSpecRecord::cluster() = 0;
      w.active = false;
      return;
    }
    w.K = K;
    w.sums.assign(static_cast<std::size_t>(K) * static_cast<std::size_t>(G), 0.0);
    w.active = true;
  }
  if (!w.active || w.K != K) return;
  // The variable comes from command_cluster, minus its slot; this path creates no _CLUSTER column.
  const int var = -spec.command_cluster;
  const int id = w.ids.Find(CurrentObservation[static_cast<std::size_t>(var)]);
  if (id >= 0) {
    // The ID's list position picks its block of K sums. g is 1-based and the block 0-based, hence
    // g[i + 1].
    double* s = w.sums.data() + static_cast<std::size_t>(id) * static_cast<std::size_t>(K);
    for (int i = 0; i < K; ++i) s[i] += g[i + 1];
  }
  if (k != n) return;
  const std::size_t packed = static_cast<std::size_t>(K) * (K + 1) / 2;
  std::vector<double> M(packed, 0.0);
  // M can be formed only now, because an ID may gain observations right up to the last row.
  for (int c = 0; c < G; ++c) {
    const double* s = w.sums.data() + static_cast<std::size_t>(c) * static_cast<std::size_t>(K);
    for (int i = 1; i <= K; ++i)
      for (int j = 1; j <= i; ++j) M[Packed(i, j)] += s[i - 1] * s[j - 1];
  }
  // The same two factors as for a stratum. With n = 100, K = 5 and G = 20 the scale is 99/95 times
  // 20/19, about 1.097.
  double scale = 1.0;
  if (K < n) scale *= static_cast<double>(n - 1) / (n - K);
  if (G > 1) scale *= static_cast<double>(G) / (G - 1);
  for (double& m : M) m *= scale;
  spec.middle = std::move(M);
  spec.middle_order = K;
  // Further calls are ignored until a new walk starts at observation 1.
  w.active = false;
}

// V is a full K x K matrix in elements 1 to K*K, and the sign of K is ignored. It returns false
// with V unchanged when there is no clustering, when the correction is marked as done, or when no
// M of order K is ready. The done mark is read but not set here, and a second application would
// multiply by M again.
bool AccumulatePackedClusterSums(double* V, int K) {
  K = std::abs(K);
  const ClusterSampleSpecRecord& spec = Spec();
  if (ClusterSampleSpecRecord::cluster() == 0 || spec.correction_done == 1) return false;
  if (spec.middle_order != K || K <= 0 ||
      spec.middle.size() != static_cast<std::size_t>(K) * (K + 1) / 2)
    return false;
  const std::size_t k = static_cast<std::size_t>(K);
  // W = V M, then V := W V (V symmetric, M packed).
  const Mat1<double> Vm(V, K, K);
  std::vector<double> W(k * k + 1, 0.0);
  const Mat1<double> Wm(W, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= K; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= K; ++l)
        sum += Vm(i, l) * spec.middle[Packed(std::max(l, j), std::min(l, j))];
      Wm(i, j) = sum;
    }
  // The product goes to a separate matrix because V is still being read. One triangle is computed
  // and mirrored, which makes the result exactly symmetric.
  std::vector<double> R(k * k + 1, 0.0);
  const Mat1<double> Rm(R, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) {
      double sum = 0.0;
      for (int l = 1; l <= K; ++l) sum += Wm(i, l) * Vm(l, j);
      Rm(i, j) = sum;
      Rm(j, i) = sum;
    }
  for (std::size_t e = 1; e <= k * k; ++e) V[e] = R[e];
  return true;
}

void ReportRobustCovariance(int K) {
  const ClusterSampleSpecRecord& spec = Spec();
  const int N = DataAreaShape.SampleCount;
  // The command's own value is used because the cluster word may by now hold the slot of _CLUSTER.
  const int size = spec.command_cluster;
  // With one observation per cluster there is no grouping to describe, so a single line replaces
  // the notes on clustering.
  if (size == 1 && spec.cluster_count == N) {
    WriteOutputLine("Robust covariance matrix, <H>*OPG*<H> is used for the estimator.");
    return;
  }
  WriteOutputLine("");
  WriteOutputLine("Covariance matrix for the model is adjusted for data clustering.");
  WriteOutputFormat("('Sample of ',I6,' observations contained ',I6,' clusters defined by')",
                    {N, spec.cluster_count});
  if (size > 0)
    WriteOutputFormat("(I5,' observations (fixed number) in each cluster.')", {size});
  else
    WriteOutputFormat("('variable ',A8,' which identifies by a value a ','cluster ID.')",
                      {spec.cluster_name.padded()});
  // An absent stratum specification was turned into one stratum of size n, so command_stratum can
  // be nonzero without real strata. The count is what tells them apart.
  if (spec.command_stratum != 0 && spec.stratum_count > 1) {
    WriteOutputFormat("('Sample of ',I6,' observations contained ',I6,' strata defined by')",
                      {N, spec.stratum_count});
    if (spec.command_stratum > 0)
      WriteOutputFormat("(I5,' observations (fixed number) in each ','stratum.')",
                        {spec.command_stratum});
    else
      WriteOutputFormat("('variable ',A8,' which identifies by a value a ','stratum ID.')",
                        {spec.stratum_name.padded()});
    const int fpc = ClusterSampleSpecRecord::fpc();
    if (fpc > 0)
      WriteOutputFormat("('The population is stratified with ',I6,' clusters in each stratum.')",
                        {fpc});
    else if (fpc < 0)
      WriteOutputFormat("('Population is stratified with ',A8,' giving th','e # clusters/strat')",
                        {spec.fpc_name.padded()});
  }
  if (ClusterSampleSpecRecord::no_scaling() != 0)
    WriteOutputLine("Robust covariance matrix is to be computed without scaling.");
  if (ClusterSampleSpecRecord::df_switch() != 0 && N > K)
    WriteOutputFormat("('Covariance matrix is scaled for degrees of fre','edom by ',F9.6,'.')",
                      {static_cast<double>(N - 1) / (N - K)});
}

// Zeroing the cluster word is enough to turn the accumulation and the correction into no-ops.
// Counts and names in the record stay as they were.
void ClearClusterSpecification() {
  ClusterSampleSpecRecord::cluster() = 0;
  ClusterSampleSpecRecord::stratum() = 0;
  ClusterSampleSpecRecord::fpc() = 0;
  ClusterSampleSpec.middle_order = 0;
  ClusterSampleSpec.correction_done = 0;
  ClusterSampleSpec.middle.clear();
  Scattered().active = false;
}

void DeclareClusterScoreModel(int model) {
  std::vector<bool>& m = DeclaredModels();
  if (model < 0) return;
  // The table grows to the highest model number declared, and the numbers skipped over read as
  // false.
  if (m.size() <= static_cast<std::size_t>(model)) m.resize(static_cast<std::size_t>(model) + 1);
  m[static_cast<std::size_t>(model)] = true;
}

// A negative number or one beyond the table counts as not declared, so any int may be asked about.
bool ModelFeedsClusterScores(int model) {
  const std::vector<bool>& m = DeclaredModels();
  return model >= 0 && static_cast<std::size_t>(model) < m.size() &&
         m[static_cast<std::size_t>(model)];
}

// The switch words lie outside the record and are not cleared here; ClearClusterSpecification does
// that for cluster, stratum and fpc. The declared models are kept as well.
void ResetClusterCovarianceRecords() {
  ClusterSampleSpec = ClusterSampleSpecRecord{};
  Sums() = ClusterScoreSums{};
  Scattered().ids.Clear();
  Scattered().sums.clear();
  Scattered().active = false;
}

}  // namespace tbk
