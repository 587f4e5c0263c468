// The bootstrap of the DEA efficiency scores (see dea_bootstrap.h).
#include "fsrc/limited/dea_bootstrap.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>
#include <string_view>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/output.h"
#include "fsrc/core/stored_results.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/optimizer/criterion_blocks.h"
#include "fsrc/limited/dea_analysis.h"
#include "fsrc/limited/limited_text.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/normal_logistic.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/random_stream.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Resamples the efficiency scores to put a spread and an interval round each unit's own score.
// RunDeaBootstrap derives the smoothing constants, makes a trial set of draws, has Replicate fill
// the store and then turns each unit's row of replicates into limits. Below it, ReplicateUnit
// reseeds for each replication, and DeaReplicateScore builds one pseudo-sample and solves one
// program against it. DeaBandwidth has to come before the smoothed draws, which divide by the
// variance it finds. Saving and reporting read r.boot, which is filled only after every replicate
// is in the store.
constexpr int kDrawAttempts = 4;
// Units per block on the worker pool, and blocks per lane in one wave.
constexpr int kBlockUnits = 2;
constexpr int kBlocksPerLane = 4;
// The seeds of the replications: base + step * ((o - 1) n + b - 1).
constexpr double kReplicationSeedStep = 7919.0;

// A unit index trunc(u N + 1), within 1..N.
int PickUnit(DeaDrawSource& draws, int N) {
  const double u = draws.Uniform();
  // With N = 10, u = 0.25 gives 3.5 and so unit 3. The clamp matters at the top end: a u of 1, or
  // one that rounds up to it, would give N + 1 and index past the scores.
  return std::clamp(static_cast<int>(std::trunc(u * N + 1.0)), 1, N);
}

// The draws of one replication: its own generator.
class SeededDraws : public DeaDrawSource {
 public:
  explicit SeededDraws(const RandomGeneratorStateRecord& g) : g_(g) {}
  void Seed(const RandomGeneratorStateRecord& start, double seed) {
    // The whole state is put back, not just the seed, so a replication does not depend on what
    // this object drew before.
    g_ = start;
    SeedRandomState(g_, seed);
    // The twister takes its words from the seed word left by the previous seeding: seeded
    // once more, it starts from this replication's seed rather than the common start.
    if (g_.generator == 2) SeedRandomState(g_, seed);
  }
  double Uniform() override { return UniformFrom(g_); }
  double Normal() override { return NormalFrom(g_); }

 private:
  RandomGeneratorStateRecord g_;
};

// The engine's generator, for the draws made on the engine's thread.
class EngineDraws : public DeaDrawSource {
 public:
  double Uniform() override { return DrawUniform(); }
  double Normal() override { return DrawStandardNormal(); }
};

}  // namespace

bool DeaReplicateStore::Allocate(int N, int n) {
  try {
    scores_.assign(Z(N) * Z(n), 0.0f);
  } catch (const std::bad_alloc&) {
    // A failed allocation leaves an empty store with a replication count of 0, so no stale size
    // outlives it.
    scores_.clear();
    n_ = 0;
    return false;
  }
  n_ = n;
  return true;
}

void DeaBandwidth(const std::vector<double>& theta, double user_bandwidth, double& mean,
                  double& variance, double& h) {
  const int N = static_cast<int>(theta.size());
  double sum = 0.0, sum2 = 0.0;
  for (double v : theta) {
    sum += v;
    sum2 += v * v;
  }
  mean = sum / N;
  // Rounding can leave this slightly below zero when the scores are nearly equal, hence the max
  // with 0 before the square root further down.
  variance = sum2 / N - mean * mean;
  std::vector<double> sorted = theta;
  std::sort(sorted.begin(), sorted.end());
  // Quartiles are taken by position without interpolation: N = 10 gives the 2nd and 7th sorted
  // scores. The lower bound of 1 keeps the index valid when a quarter of N truncates to 0.
  const int q1 = std::max(1, static_cast<int>(0.25 * N));
  const int q3 = std::max(1, static_cast<int>(0.75 * N));
  const double r = (sorted[Z(q3 - 1)] - sorted[Z(q1 - 1)]) * 0.7462686567164178;
  // With a standard deviation of 0.2, r = 0.15 and N = 32, h is 0.9 * 0.15 * 0.5 = 0.0675. When so
  // many scores tie that the quartiles coincide, r is 0 and the floor of 1e-5 is what keeps h
  // positive.
  h = std::max(0.9 * std::min(std::sqrt(std::max(variance, 0.0)), r) * std::pow(N, -0.2), 1e-5);
  // The user's value replaces the rule outright, floor included; zero or a negative value means
  // the rule applies.
  if (user_bandwidth > 0.0) h = user_bandwidth;
}

bool DeaSmoothedDraw(const DeaBootstrapSetup& s, DeaDrawSource& draws, double& value) {
  // Adding h times a normal raises the variance from variance to variance + h^2, and this factor
  // takes it back. With h = 0.1 and variance = 0.01 it is 1 / sqrt(2), about 0.707. The variance
  // must be positive, which RunDeaBootstrap checks first.
  const double shrink = 1.0 / std::sqrt(1.0 + s.h * s.h / s.variance);
  for (int attempt = 0; attempt < kDrawAttempts; ++attempt) {
    int idx = 0;
    for (int pick = 0; pick < kDrawAttempts && idx == 0; ++pick) {
      const int k = PickUnit(draws, s.N);
      if (s.theta[k - 1] > 0.0) idx = k;
    }
    // Four picks in a row without a positive score end the draw at once; the outer attempts are
    // not used up on it.
    if (idx == 0) return false;
    double t = s.theta[idx - 1] + s.h * draws.Normal();
    // Reflection folds the mass above 1 back below it: 1.08 becomes 0.92.
    if (t > 1.0) t = 2.0 - t;
    // The shrinking is towards the mean, so with mean 0.8, t = 0.92 and shrink 0.707 the value is
    // about 0.885. The factor lies between 0 and 1, so the value stays between the mean and t.
    value = s.mean + (t - s.mean) * shrink;
    if (value > 0.0) return true;
  }
  return false;
}

bool DeaReplicateScore(const DeaBootstrapSetup& s, int o, DeaDrawSource& draws, SimplexTableau& t,
                       DeaReplicateWork& w, double& score) {
  const int rows = s.p_in + s.p_out;
  // The scratch keeps its storage between replications, so after the first one on a lane these
  // calls no longer allocate.
  w.x.resize(Z(rows) * Z(s.N));
  w.drawn.resize(Z(s.N));
  w.point.resize(Z(rows));
  for (int m = 1; m <= s.N; ++m) {
    // All N units are drawn before the first smoothed draw. That order fixes which numbers of the
    // generator go where, so changing it changes the replicates. The redraw below ends only if
    // some unit is unmarked.
    int idx = PickUnit(draws, s.N);
    while (s.failed[idx - 1] != 0) idx = PickUnit(draws, s.N);
    w.drawn[Z(m - 1)] = idx;
  }
  for (int m = 1; m <= s.N; ++m) {
    const int idx = w.drawn[Z(m - 1)];
    int from = m;
    double factor = 0.0;
    if (s.smoothed) {
      double d = 0.0;
      if (!DeaSmoothedDraw(s, draws, d)) return false;
      // The smoothed scheme takes the drawn unit's data and moves its inputs from its own score to
      // the score d: 0.8 against d = 0.64 scales them by 1.25. DeaSmoothedDraw returns only
      // positive values, so the division is defined.
      factor = s.theta[idx - 1] / d;
      from = idx;
    } else {
      // The naive scheme keeps unit m's own data and borrows only the drawn unit's score: 0.6 over
      // 0.8 scales the inputs of m by 0.75.
      factor = s.theta[m - 1] / s.theta[idx - 1];
    }
    const double* src = s.x + Z(from - 1) * Z(rows);
    double* dst = w.x.data() + Z(m - 1) * Z(rows);
    // Inputs come first in each unit's block of rows, so the two loops split at p_in; only the
    // inputs are rescaled and the outputs are copied as they are.
    for (int k = 0; k < s.p_in; ++k) dst[k] = src[k] * factor;
    for (int k = s.p_in; k < rows; ++k) dst[k] = src[k];
  }
  // The evaluated point: the unit's own data in the smoothed input-oriented scheme, otherwise
  // the pseudo observation in its position.
  const double* point =
      !s.output && s.smoothed ? s.x + Z(o - 1) * Z(rows) : w.x.data() + Z(o - 1) * Z(rows);
  // The point gets a buffer of its own, so the program's v never aliases the pseudo-sample in w.x.
  std::copy(point, point + rows, w.point.begin());
  DeaProgramData d;
  d.rows = rows;
  d.x = w.x.data();
  d.v = w.point.data();
  const int mode = s.output ? kDeaReplicateMode : kDeaPointInputMode;
  int np = 0, status = 0, outcome = 0;
  double value = 0.0;
  SetupSimplexTableau(t, d, s.p_in, s.p_out, s.N, s.vrs, s.scale_kind, mode, o);
  SolveSimplexPhase(t, value, mode, w.peers, np, status, outcome);
  // A failed program still counts as a replicate, with score 1.0, and the function returns true;
  // false is kept for a draw that could not be made.
  const bool failed = status != 0 || (outcome >= 1 && outcome <= 4);
  score = failed ? 1.0 : value;
  return true;
}

DeaBootstrapRow DeaBootstrapInterval(std::vector<double>& replicates, double theta, double level,
                                     bool bias_correction, bool normal) {
  DeaBootstrapRow row;
  row.theta = theta;
  const int n = static_cast<int>(replicates.size());
  std::sort(replicates.begin(), replicates.end());
  double sum = 0.0, sum2 = 0.0;
  for (double v : replicates) {
    sum += v;
    sum2 += v * v;
  }
  row.mean = sum / n;
  // The divisor is n, and the max with 0 guards the root against a tiny negative value when the
  // replicates are all equal.
  row.sd = std::sqrt(std::max((sum2 - n * row.mean * row.mean) / n, 0.0));
  const double tail = (1.0 - level) / 2.0;
  // For level 0.95 and n = 999 the tail is 0.025, so lo is trunc(25.975) = 25 and hi is
  // trunc(975.025) = 975. The bounds keep both positions within 1..n, for instance when level is 1
  // and hi would be n + 1.
  const int lo = std::max(1, static_cast<int>(std::trunc(tail * n + 1.0)));
  const int hi = std::min(n, static_cast<int>(std::trunc((tail + level) * n + 1.0)));
  double lower = replicates[Z(lo - 1)];
  double upper = replicates[Z(hi - 1)];
  // The normal limits are centred on the unit's own score, not on the replicates' mean; at level
  // 0.95 z is about 1.96.
  if (normal) {
    const double z = InverseNormalCdfRefined(tail + level);
    lower = theta - z * row.sd;
    upper = theta + z * row.sd;
  }
  row.corrected = theta;
  const double bias = row.mean - theta;
  // The sd test comes first so that equal replicates do not divide by zero. With theta 0.80, mean
  // 0.74 and sd 0.02 the ratio is -3, its square 9 exceeds 4, and the corrected score becomes
  // 0.86. Unlike the limits, the corrected score is not trimmed and can pass 1.
  if (bias_correction && row.sd > 0.0 && (bias / row.sd) * (bias / row.sd) > 4.0) {
    row.corrected = 2.0 * theta - row.mean;
    lower = 2.0 * lower - row.mean;
    upper = 2.0 * upper - row.mean;
  }
  // The displayed interval is trimmed to [0, 1].
  row.lower = std::clamp(lower, 0.0, 1.0);
  row.upper = std::clamp(upper, 0.0, 1.0);
  return row;
}

namespace {

// The n replicates of unit o, each from its own seed; false when a smoothed draw failed.
bool ReplicateUnit(const DeaBootstrapSetup& s, int o, const RandomGeneratorStateRecord& start,
                   double base, SeededDraws& draws, SimplexTableau& t, DeaReplicateWork& w,
                   DeaReplicateStore& store) {
  const int n = store.replications();
  for (int rep = 1; rep <= n; ++rep) {
    // Each pair (o, rep) gets its own multiple of the step: with n = 100, unit 2 and replication 3
    // use 102 steps. The product is formed in double, so a large N times n cannot overflow an int.
    draws.Seed(start, base + kReplicationSeedStep * ((o - 1.0) * n + rep - 1.0));
    double score = 1.0;
    if (!DeaReplicateScore(s, o, draws, t, w, score)) return false;
    store.At(o, rep) = static_cast<float>(score);
  }
  return true;
}

// Every unit's n replicates, in waves of blocks on the worker pool; false when stopped by the
// user or when a smoothed draw failed (reported).
bool Replicate(DeaRun& r, const DeaBootstrapSetup& s, DeaReplicateStore& store, int& solved) {
  const int n = r.replications;
  // One draw of the engine's generator seeds every replication.
  const double base = 1.0 + std::trunc(DrawUniform() * 1e9);
  // The copy is taken after the base draw and is only read from then on, so each replication
  // starts from the same state whichever lane runs it.
  const RandomGeneratorStateRecord start = RandomGeneratorState;
  std::vector<DeaReplicateWork> work(Z(CriterionLaneCount()));
  // One char per unit lets lanes mark different units at the same time; the packed bits of a
  // vector of bool would share bytes between them.
  std::vector<char> draw_failed(Z(r.N), 0);
  // Every replication seeds the draws afresh, so a block's own draw source serves.
  const auto solve = [&](SimplexTableau& t, int lane, int first, int last) {
    DeaReplicateWork& w = work[Z(lane)];
    SeededDraws draws(start);
    for (int o = first; o <= last; ++o)
      if (!ReplicateUnit(s, o, start, base, draws, t, w, store)) draw_failed[Z(o - 1)] = 1;
  };
  // The solving lambda only sets marks; messages, progress steps and the solved count are left to
  // this one, which goes through the units in index order.
  const auto settle = [&](int first, int last) {
    for (int o = first; o <= last; ++o) {
      if (draw_failed[Z(o - 1)] != 0) {
        HideProgressBar();
        ReportErrorText(kDeaError, "Unable to bootstrap enough valid observations.");
        return false;
      }
      for (int rep = 1; rep <= n; ++rep) StepProgressBar();
      solved += n;
    }
    return true;
  };
  return SolveDeaUnitsInWaves(r, kBlockUnits, kBlocksPerLane, solved, solve, settle);
}

}  // namespace

bool RunDeaBootstrap(DeaRun& r, DeaReplicateStore& store, int& solved) {
  const int k = r.orientation;
  // With 100 units, 51 failures abandon the bootstrap and 50 do not. Returning true lets the
  // command go on with the ordinary scores, while r.bootstrapped is not set here.
  if (static_cast<double>(r.failures[k]) / r.N > 0.5) {
    r.bootstrap_abandoned = true;
    return true;
  }
  std::vector<double> theta(Z(r.N));
  std::vector<char> failed(Z(r.N));
  for (int o = 1; o <= r.N; ++o) {
    theta[Z(o - 1)] = r.units[Z(o - 1)].E[k];
    failed[Z(o - 1)] = r.units[Z(o - 1)].flag[k] == '>' ? 1 : 0;
  }
  double variance = 0.0;
  DeaBandwidth(theta, r.user_bandwidth, r.score_mean, variance, r.bandwidth);
  // Equal scores give no variance to smooth with. Written as a negation, the test also catches a
  // NaN.
  if (!(variance > 0.0)) {
    HideProgressBar();
    ReportErrorText(kDeaError, "Unable to bootstrap enough valid observations.");
    return false;
  }
  r.score_sd = std::sqrt(variance);
  // The setup only borrows its pointers, so theta, failed and r.x must stay unchanged until
  // Replicate returns.
  DeaBootstrapSetup s;
  s.N = r.N;
  s.p_in = r.p_in;
  s.p_out = r.p_out;
  s.x = r.x.data();
  s.theta = theta.data();
  s.failed = failed.data();
  s.vrs = r.vrs;
  s.scale_kind = r.scale_kind;
  s.output = k == 1;
  s.smoothed = r.smoothed;
  s.h = r.bandwidth;
  s.mean = r.score_mean;
  s.variance = variance;
  // The "Bootstrap" line: N smoothed draws of the engine's generator.
  {
    // These draws are made in the naive scheme too, and before Replicate takes its base seed from
    // the same generator, so moving or dropping them would change every replicate.
    EngineDraws engine;
    double sum = 0.0, sum2 = 0.0;
    for (int j = 0; j < r.N; ++j) {
      double d = 0.0;
      if (!DeaSmoothedDraw(s, engine, d)) {
        HideProgressBar();
        ReportErrorText(kDeaError, "Unable to bootstrap enough valid observations.");
        return false;
      }
      sum += d;
      sum2 += d * d;
    }
    r.draw_mean = sum / r.N;
    r.draw_sd = std::sqrt(std::max(sum2 / r.N - r.draw_mean * r.draw_mean, 1e-8));
  }
  if (!Replicate(r, s, store, solved)) return false;
  r.boot.assign(Z(r.N), DeaBootstrapRow{});
  std::vector<double> reps(Z(r.replications));
  for (int o = 1; o <= r.N; ++o) {
    if (failed[Z(o - 1)] != 0) continue;  // zeros for a unit whose own program failed
    // The row is copied afresh for each unit because DeaBootstrapInterval sorts its argument in
    // place.
    for (int b = 1; b <= r.replications; ++b) reps[Z(b - 1)] = store.At(o, b);
    r.boot[Z(o - 1)] =
        DeaBootstrapInterval(reps, theta[Z(o - 1)], r.level, r.bias_correction, r.normal_limits);
  }
  r.bootstrapped = true;
  return true;
}

void SaveDeaBootstrap(const DeaRun& r) {
  // Rows are laid out unit by unit, with the columns in the order of the listing. r.boot must hold
  // N rows, so this is for a completed bootstrap, not an abandoned one.
  std::vector<double> m(Z(r.N) * 6);
  for (int o = 1; o <= r.N; ++o) {
    const DeaBootstrapRow& b = r.boot[Z(o - 1)];
    const double v[6] = {b.theta, b.mean, b.corrected, b.sd, b.lower, b.upper};
    for (int c = 0; c < 6; ++c) m[Z(o - 1) * 6 + Z(c)] = v[c];
  }
  int err = 0;
  StoreNamedMatrix(m, EngineName("DEA_BOOT"), r.N, 6, err);
}

void ReportDeaBootstrap(DeaRun& r) {
  std::vector<std::string> box;
  box.push_back(std::string(79, '-'));
  box.push_back(r.title);
  box.push_back("Results of Bootstrap Analysis of Technical Efficiency");
  box.push_back(ReportLine("('Number of DMUs =',I5,'; Number of replications',9X,' =',I9)",
                           {r.N, r.replications}));
  box.push_back(ReportLine("('Bootstrap method = ',A20)",
                           {r.smoothed ? "Simar and Wilson    " : "Lothgren and Tambour"}));
  box.push_back(ReportLine("('Bandwidth for Simar and Wilson bootstrap method        =',F9.5)",
                           {r.bandwidth}));
  if (r.bias_correction) {
    box.push_back("S&W bias correction applied [to obs. when (bias/sigma)^2 > 4].");
    box.push_back("Note: With bias correction interval may exceed (0-1].");
    box.push_back("      Displayed interval is trimmed to [0-1].");
  }
  box.push_back(ReportLine("('Bootstrapping ',A6,' oriented technical efficiency.')",
                           {r.orientation == 0 ? " INPUT" : "OUTPUT"}));
  const char* scores = "(A9,' efficiency scores: Mean = ',F8.5,'; Std.Dev. = ',F8.5)";
  box.push_back(ReportLine(scores, {"Estimated", r.score_mean, r.score_sd}));
  box.push_back(ReportLine(scores, {"Bootstrap", r.draw_mean, r.draw_sd}));
  box.push_back(ReportLine("('Width of estimated confidence interval ',16X,'=',F8.2,'%')",
                           {100.0 * r.level}));
  if (r.normal_limits) {
    box.push_back("Normal approximation used for confidence limits.");
    box.push_back("Note: With normal approximation interval may exceed (0-1].");
    box.push_back("      Displayed interval is trimmed to [0-1].");
  }
  if (r.failures[0] + r.failures[1] > 0)
    box.push_back("Observation is marked with >> if technical efficiency could not be computed.");
  // Each line goes to the output and then to the export file; the first export failure ends the
  // report before the unit lines.
  for (const std::string& s : box) {
    WriteOutputLine(s);
    if (!DeaExportLine(r, s)) {
      DeaExportFailed(r);
      return;
    }
  }
  WriteOutputLine("                  Technical  Estimated  BiasCrctd  Estimated   Confid.Limits");
  WriteOutputLine("Observation_____  Efficiency     Mean   Efficiency Std. Dev.   Lower   Upper");
  std::vector<std::string> records;
  records.push_back(
      "Observation,Efficiency,Est.Mean,Est.Bias,Est      d.Std.Dev.,LowerCI,UpperCI,EffOK?(>=no)");
  for (int o = 1; o <= r.N; ++o) {
    const DeaBootstrapRow& b = r.boot[Z(o - 1)];
    // The listing prints the mark twice, which gives the >> announced in the box, while the export
    // record carries it once.
    const std::string flag(1, r.units[Z(o - 1)].flag[r.orientation]);
    const std::string label = DeaUnitLabel(r, o);
    WriteOutputLine(
        ReportLine("(A16,2A1,F8.4,3F11.4,F9.4,F8.4)",
                   {label, flag, flag, b.theta, b.mean, b.corrected, b.sd, b.lower, b.upper}));
    records.push_back(
        ReportLine("(A16,A1,6(F9.4,A1),A1)", {label, ",", b.theta, ",", b.mean, ",", b.corrected,
                                              ",", b.sd, ",", b.lower, ",", b.upper, ",", flag}));
  }
  if (r.exporting) DeaExportRecords(r, records);
}

}  // namespace tbk
