// MSCORE: the maximum score estimator of the coefficient direction of a binary response model
// y = 1[x'b + e > 0] at a quantile q (;Qnt=, default 0.5). The score of a unit vector b is the
// weighted count of observations whose sign of x'b agrees with the response; it is maximised
// by exact line searches along great circles of the unit sphere, each finding the best point
// of its circle from the sorted angles where observations change sign, with a random end game.
// ;Nbt= bootstrap samples (default 20) give the covariance of the direction; ;Ties writes the
// analysis of the tied maximising intervals to the output file. Every command starts from the
// same random stream (seed 8012083).
#pragma once

#include <cstdint>
#include <vector>

#include "fsrc/core/records/model_command.h"
#include "fsrc/numerics/random.h"

namespace tbk {

// MSCORE;Lhs=y;Rhs=x1,...,xK$ (the command loop's routine).
void RunMscoreCommand(ModelCommandRecord& command);

// ---- the search, on coded data

// One observation per record: its weight in thousandths (2 qk when y = 1, 2 qk - 2000 when
// y = 0) and its K regressors in single precision, x[i K .. i K + K - 1].
struct MaximumScoreData {
  int n = 0;
  int K = 0;
  std::vector<int> w;
  std::vector<float> x;
  double W = 0.0;  // the total weight, in units
};

// A recorded interval of directions with the estimate's score: cos(a) b + sin(a) v for a in
// [low, high], and the observations classified correctly there (bit i % 32 of word i / 32).
struct TiedInterval {
  float low = 0.0F, high = 0.0F;
  std::vector<float> v;
  std::vector<std::int32_t> region;
};

struct MaximumScoreSearch {
  // In: the start direction (unit length); out: the estimate.
  std::vector<double> b;
  int end_game_limit = 100;  // E
  bool record_ties = false;  // the estimate's search with ;Ties
  // The random directions: from this private stream (a bootstrap search on a worker lane),
  // else from the engine's MRG32k3a. Only a search on the engine thread reports progress.
  RandomGeneratorStateRecord* stream = nullptr;
  bool report_progress = true;
  // Builds the line searches' nodes by list insertion instead of the sorted merge (to check
  // the merge).
  bool list_insertion = false;
  // Out.
  std::int64_t start_score = 0;  // S0, in thousandths
  std::int64_t score = 0;        // S at b
  int iterations = 0;
  int end_game_iterations = 0;
  bool completed = false;  // the end game completed before the iteration limit
  std::vector<TiedInterval> ties;
  bool ties_overflowed = false;  // recording stopped at 1000 records
};

inline constexpr int kMaximumScoreIterationLimit = 500;
inline constexpr int kTiedIntervalLimit = 1000;

// The score of b: the sum of w sgn(x'b), in thousandths.
std::int64_t MaximumScoreOf(const MaximumScoreData& d, const std::vector<double>& b);

// Runs the search from s.b.
void RunMaximumScoreSearch(const MaximumScoreData& d, MaximumScoreSearch& s);

// A node of a line search: the angle in [0, pi) where observations change sign on the circle,
// and the summed score change there.
struct CriticalAngle {
  double angle = 0.0;
  std::int64_t tag = 0;
};

// The nodes of a line search, ascending: the pairs sorted by angle, each pair within 1e-10 of
// a node's (smallest) angle added to that node.
std::vector<CriticalAngle> MergeCriticalAngles(std::vector<CriticalAngle> pairs);
// The same nodes built by inserting the pairs one by one, in their order, into a linked list
// kept in ascending order (O(n^2); kept to check the merge and for the benchmark).
std::vector<CriticalAngle> InsertCriticalAnglesIntoList(const std::vector<CriticalAngle>& pairs);

}  // namespace tbk
