// Bootstrap and jackknife replication of a procedure run by EXECUTE;N=R;Bootstrap=name$ or
// ;Jackknife=name. The procedure's first run estimates on the full sample, every further run
// on a new sample. RunBootstrapOrJackknife, called by the procedure-run control after every
// run, records the named result of the run (a vector of up to 299 values or a scalar),
// prepares the next run's sample (a DRAW, or a REJECT/INCLUDE pair that leaves out one
// observation), and after the last run prints the replication statistics, stores the
// covariance of a vector result as VARB and the replicates as BOOTSTRP, and gives the sample
// back. When the result is B the model's posting collects the coefficient vector itself
// (the replication door its results go through) and prints the bootstrap table.
//   call 1        the result found; output held; the first replication's sample
//   calls 2..R    the replicate collected; the next sample
//   call R + 1    the last replicate; the statistics, VARB, BOOTSTRP; the sample back
#pragma once

#include <vector>

namespace tbk {

inline constexpr int kReplicateVectorLimit = 299;
inline constexpr int kReplicateStoreLimit = 50000;
inline constexpr int kReplicateVarbLimit = 150;

// The packed (n+1) x (n+1) sums of (x, 1)(x, 1)' over the replicate vectors x (the last row
// holds the sums of x, the last element the count); for a scalar result the replicate values
// themselves, one per replication.
struct ReplicateMomentsRecord {
  int n = 0;
  std::vector<double> sums;    // 1-based, packed
  std::vector<double> values;  // 1-based, the scalar replicates
};

// The replicates in order, replicate r at positions (r-1)n+1 .. rn, whole replicates only,
// at most 50,000 values; stored as BOOTSTRP at the end.
struct ReplicateStoreRecord {
  int rows = 0;
  int columns = 0;
  std::vector<double> values;  // 0-based, by rows
};

// The procedure-run control's hook after every run of the procedure.
void RunBootstrapOrJackknife();

// Back to no replication data.
void ResetBootstrapReplication();

}  // namespace tbk
