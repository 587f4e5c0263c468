// FRONTIER;DEA;Nbt=n: the bootstrap of the technical efficiencies in one orientation (the
// ;Output= level divided by 3: 0 input, 1 output). Each unit is evaluated against n
// pseudo-technologies drawn naively (the default, "Lothgren and Tambour") or smoothed with
// reflection (;Met, "Simar and Wilson", bandwidth by the normal reference rule or ;Smo=); the
// replicates give a mean, a bias-corrected score (;Bia), a standard deviation and percentile
// or normal (;Nor) limits at the level ;Cle=. Results: the listing, the export records and the
// matrix DEA_BOOT (N x 6).
//
// Replication b of unit o draws from its own generator, seeded from one draw of the engine's
// generator and (o, b), so the replicates are the same on any number of lanes; the units run in
// blocks on the worker pool and the stop flag is polled between waves of blocks.
#pragma once

#include <cstddef>
#include <vector>

#include "fsrc/limited/dea_run.h"
#include "fsrc/limited/dea_simplex.h"

namespace tbk {

// The replicate scores, single precision: replicate b (1..n) of unit o (1..N).
class DeaReplicateStore {
 public:
  // False when the memory cannot be had.
  bool Allocate(int N, int n);
  float& At(int o, int b) {
    return scores_[static_cast<std::size_t>(o - 1) * static_cast<std::size_t>(n_) +
                   static_cast<std::size_t>(b - 1)];
  }
  int replications() const { return n_; }

 private:
  std::vector<float> scores_;
  int n_ = 0;
};

// The uniform and standard normal draws of one replication.
class DeaDrawSource {
 public:
  virtual ~DeaDrawSource() = default;
  virtual double Uniform() = 0;
  virtual double Normal() = 0;
};

// What a replication reads: the scaled data (p_in inputs then p_out outputs per unit), the
// units' scores in the orientation and their failure marks, the returns to scale, the scheme
// and the smoothing constants.
struct DeaBootstrapSetup {
  int N = 0, p_in = 0, p_out = 0;
  const double* x = nullptr;
  const double* theta = nullptr;
  const char* failed = nullptr;
  int vrs = 1, scale_kind = 0;
  bool output = false;    // output orientation (mode 5), else input (mode 4)
  bool smoothed = false;  // smoothed resampling, else naive
  double h = 0.0, mean = 0.0, variance = 0.0;
};

// The scores' mean and variance (divisor N) and the bandwidth 0.9 min(s, IQR/1.34) N^(-1/5),
// at least 1e-5, or the user's when positive. Needs N >= 4.
void DeaBandwidth(const std::vector<double>& theta, double user_bandwidth, double& mean,
                  double& variance, double& h);

// One smoothed draw: a unit picked uniformly (again while its score is not positive), its
// score plus h times a normal, reflected at 1 and shrunk to the scores' variance; up to four
// attempts for a positive value. False when none was found.
bool DeaSmoothedDraw(const DeaBootstrapSetup& s, DeaDrawSource& draws, double& value);

// Scratch of one lane: the pseudo-sample, the drawn units, the evaluated point.
struct DeaReplicateWork {
  std::vector<double> x;
  std::vector<int> drawn;
  std::vector<double> point;
  std::vector<int> peers;
};

// One replicate score of unit o (1..N): N units drawn with replacement (failed ones drawn
// again), the pseudo-sample built, the unit's point evaluated against it (1.0 when the program
// fails). False when a smoothed draw failed. The tableau's tolerances are the caller's.
bool DeaReplicateScore(const DeaBootstrapSetup& s, int o, DeaDrawSource& draws, SimplexTableau& t,
                       DeaReplicateWork& w, double& score);

// The results of one unit from its n replicates (sorted here): mean, standard deviation,
// percentile limits (or theta -+ z s with `normal`), the bias correction 2 theta - m* (limits
// 2L - m*) when asked and (bias/s)^2 > 4; limits trimmed to [0, 1].
DeaBootstrapRow DeaBootstrapInterval(std::vector<double>& replicates, double theta, double level,
                                     bool bias_correction, bool normal);

// The bootstrap of RunDeaAnalysis after the ordinary scores; false when the command ends
// (an error reported, or stopped by the user). Abandoned (r.bootstrap_abandoned) when more
// than half the units failed in the orientation.
bool RunDeaBootstrap(DeaRun& r, DeaReplicateStore& store, int& solved);
// DEA_BOOT.
void SaveDeaBootstrap(const DeaRun& r);
// The results box, the unit lines and the export records.
void ReportDeaBootstrap(DeaRun& r);

}  // namespace tbk
