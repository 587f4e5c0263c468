// MATCH (PSMATCH): the average treatment effect on the treated by propensity score matching,
// after PROBIT;Hold or LOGIT;Hold of the treatment dummy. The held equation gives each valid
// observation its score; the command restricts to the common support (;Common), partitions the
// score range into blocks with equal mean scores of treated and controls, tests the balance of
// every index variable within the blocks, matches each treated observation by nearest
// neighbour, caliper (;Range=) or kernel (;Kernel, with ;Logistic or ;Normal, ;Smooth=h) and
// takes the standard error from ;Nbt= bootstrap samples. Results: the variable PS_RANGE (each
// used observation's block), the scalars NTREATED, NUSED, NCONTROL, TRT_EFCT, SD_TRTMT and the
// matrix PSRANGES (the block bounds). After an error nothing is stored.
#pragma once

#include "fsrc/core/records/model_command.h"

#include <vector>

namespace tbk {

// MATCH;Lhs=outcome$ (the command loop's routine).
void RunPropensityScoreMatching(ModelCommandRecord& command);

// ---- the matching rules, on one sample sorted by score

inline constexpr int kNearestNeighbourMatching = 1;
inline constexpr int kCaliperMatching = 2;
inline constexpr int kKernelMatching = 3;

// Kernel codes of kernel matching.
inline constexpr int kEpanechnikovMatchingKernel = 0;
inline constexpr int kLogisticMatchingKernel = 1;
inline constexpr int kNormalMatchingKernel = 2;

struct MatchingRule {
  int method = kNearestNeighbourMatching;
  double radius = 0.0;  // caliper
  int kernel = kEpanechnikovMatchingKernel;
  double bandwidth = 0.06;  // kernel
};

// One sample of positions in ascending score order.
struct MatchingSample {
  std::vector<double> score;
  std::vector<double> outcome;
  std::vector<char> treated;
};

// What matching one sample gives: the estimate (the mean of y - y0 over the treated that found
// a match; 0 when none did), the matched treated and, per position, whether it took part.
struct MatchingOutcome {
  double estimate = 0.0;
  int matched_treated = 0;
  std::vector<char> used;
};

// Matches every treated position of s by the rule. Nearest neighbour: the closest control
// below and above, the lower one unless the upper is strictly closer. Caliper: every control
// within the radius, walking down and up from the treated position until the first control
// outside it. Kernel: every control weighted by K((p_i - p_c)/h). A treated position with no
// control in the caliper, or whose kernel weights sum below 1e-10, is left out of the
// estimate.
MatchingOutcome MatchTreatedPositions(const MatchingSample& s, const MatchingRule& rule);

// The partition of the score range [lo, hi] into blocks within which treated and controls have
// equal mean scores (F test at 1%), for scores p sorted ascending with their treated flags:
// five equal blocks, the first failing block split at its midpoint until none fails (at most
// 15 blocks); failing that, equal blocks from 6 to 15. Returns the bounds B(1..nb+1) as
// [0..nb]. Writes the iteration lines (with list, the block tables too).
std::vector<double> PartitionScoreRange(const std::vector<double>& p,
                                        const std::vector<char>& treated, double lo, double hi,
                                        bool list);

}  // namespace tbk
