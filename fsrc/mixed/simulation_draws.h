// The draws of the simulated-likelihood estimators of random-parameters models: the
// distribution codes of the random parameters, the deviate of each code from a uniform or a
// standard normal, and the draws of one individual, reproduced at every evaluation of the
// criterion (pseudo-random draws from a generator reseeded for the individual, Halton draws
// at an index fixed by the individual and the replication). Also the HALTON command.
#pragma once

#include <cstdint>
#include <vector>

#include "fsrc/numerics/random.h"

namespace tbk {

// Distribution codes of the random parameters (the letter after the name in ;FCN=).
inline constexpr int kDrawNormal = -1;             // N (and S, C, * after their recodes)
inline constexpr int kDrawLognormal = 1;           // L: normal, exponentiated after
inline constexpr int kDrawUniform = 2;             // U: uniform on [-1, 1]
inline constexpr int kDrawTriangular = 3;          // T; O with the scale tied to the mean
inline constexpr int kDrawOneSided = 4;            // H: -|z| times the frontier sign
inline constexpr int kDrawCentredLognormal = 5;    // E: exp(z) - 1.648721
inline constexpr int kDrawLogisticNormal = 6;      // e/(e + d) with e = exp(a z + c)
inline constexpr int kDrawLogInverseGaussian = 7;  // W: ln of an inverse Gaussian + 0.359
inline constexpr int kDrawLogGamma = 8;            // G: ln of a standard exponential + 0.577216
inline constexpr int kDrawLogistic = 9;            // A
inline constexpr int kDrawRayleigh = 10;           // R: -sqrt(-2 ln u) times the frontier sign
// The tie mode of the O and (T,*) forms: the scale equals the mean (the triangle on [0, 2]).
inline constexpr int kTieScaleToMean = 2;

// True for the codes drawn from a standard normal (the others from a uniform, or W and G
// from their own generators).
bool DrawnFromNormal(int code);

// The deviate of a normal-based code from the standard normal z (a, c, d: the code-6 table
// entries of the parameter).
double DeviateFromNormal(int code, double z, double sign, double a = 0.0, double c = 0.0,
                         double d = 1.0);
// The deviate of a uniform-based code from u; u is taken strictly inside (0, 1).
double DeviateFromUniform(int code, int tie, double u, double sign);

// What the criterion draws for each individual.
struct RandomParameterDrawPlan {
  int draw_type = 0;  // 0 pseudo-random, any other value Halton
  int R = 1;          // replications
  int nrp = 0;        // random parameters
  int periods = 1;    // draws per replication: the periods under the autocorrelation form
  int common = 0;     // 1: all random parameters share the draw of the first
  int extra = 0;      // 1: one extra standard normal per replication and period
  int grouped = 0;    // standard normals per replication for the grouped random effects
  double seed_base = 0.0;
  double sign = 1.0;  // frontier sign of the H and R codes
  // Per random parameter k = 1..nrp (entry 0 unused): code, tie mode, code-6 tables.
  std::vector<int> code, tie;
  std::vector<double> a, c, d;
};

// One individual's draws.
struct IndividualDraws {
  int nrp = 0, periods = 1, grouped = 0;
  std::vector<double> w;        // w(r, t, k) at ((r-1) periods + t-1) nrp + k-1
  std::vector<double> extra;    // e(r, t) at (r-1) periods + t-1
  std::vector<double> effects;  // v(r, j) at (r-1) grouped + j-1
  std::vector<double> points;   // work: the Halton points of the individual
  double W(int r, int t, int k) const {
    return w[static_cast<std::size_t>(((r - 1) * periods + t - 1) * nrp + k - 1)];
  }
  double E(int r, int t) const {
    return extra[static_cast<std::size_t>((r - 1) * periods + t - 1)];
  }
  double V(int r, int j) const {
    return effects[static_cast<std::size_t>((r - 1) * grouped + j - 1)];
  }
};

// The seed of individual i: 123 i + base, less 1 for even i.
double IndividualSeed(int i, double base);
// The Halton index of individual i and replication r: (i-1) R nrp + r + 10.
std::int64_t HaltonDrawIndex(int i, int r, int R, int nrp);
// True when the generator is reseeded for each individual: pseudo-random draws, or Halton
// draws with a W or G parameter or grouped effects (their draws are always pseudo-random).
bool ReseedsPerIndividual(const RandomParameterDrawPlan& plan);

// The draws of individual i (1-based position in the estimation sample) from the generator
// g, reseeded first when ReseedsPerIndividual; the order of the generator's draws is
// replication, period, parameter k = 1..nrp, the extra draw, then (per replication) the
// grouped effects.
void DrawIndividual(const RandomParameterDrawPlan& plan, int i, RandomGeneratorStateRecord& g,
                    IndividualDraws& out);

// Under Halton draws: false, after error 451 with its text, when the parameters with their
// extra draw need more than the 26 bases, or the last index of N individuals passes the
// largest index of the sequences.
bool CheckHaltonDrawCapacity(int N, int R, int nrp, int extra, int& err);

// HALTON;REPO|NORE;COMM|NOCO;BURNIN=#;SKIP=#$: sets the kept Halton words.
void ExecuteHaltonCommand();

}  // namespace tbk
