// The maximum score search over directions (see maximum_score.h). Each iteration takes an
// orthonormal basis whose first vector is the current direction b; for every other basis
// vector u the score along the great circle through b and u changes only where an observation's
// x'(cos t b + sin t u) changes sign, so sorting those angles gives the whole circle's score
// exactly, and the search moves to the middle of the best interval.
#include <algorithm>
#include <cmath>
#include <list>
#include <numbers>
#include <utility>

#include "fsrc/core/engine_bridge.h"
#include "fsrc/descriptive/maximum_score.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/random.h"
#include "fsrc/numerics/random_stream.h"

namespace tbk {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNearTie = 1e-10;

double Uniform(RandomGeneratorStateRecord* stream) {
  double u = 0.0;
  if (stream != nullptr)
    MrgUniformFrom(*stream, u);
  else
    Mrg32k3aUniformEntry(u);
  return u;
}

double Dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// v made orthogonal to basis[0..count-1] and normalised; false when too short.
bool Orthonormalise(std::vector<double>& v, const std::vector<std::vector<double>>& basis,
                    int count) {
  for (int j = 0; j < count; ++j) {
    const double p = Dot(v, basis[Z(j)]);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] -= p * basis[Z(j)][i];
  }
  const double len2 = Dot(v, v);
  if (len2 < 0.001) return false;
  const double len = std::sqrt(len2);
  for (double& x : v) x /= len;
  return true;
}

void RandomBasisVector(std::vector<std::vector<double>>& basis, int j, int K,
                       RandomGeneratorStateRecord* stream) {
  std::vector<double> v(Z(K));
  do {
    do {
      for (double& x : v) x = 2.0 * Uniform(stream) - 1.0;
    } while (Dot(v, v) < 0.001);
  } while (!Orthonormalise(v, basis, j));
  basis[Z(j)] = std::move(v);
}

// The region code of direction d: bit i set when observation i's sign agrees with its response.
std::vector<std::int32_t> RegionOf(const MaximumScoreData& d, const std::vector<double>& dir) {
  std::vector<std::int32_t> region(Z((d.n + 31) / 32), 0);
  for (int i = 0; i < d.n; ++i) {
    double z = 0.0;
    for (int k = 0; k < d.K; ++k) z += d.x[Z(i * d.K + k)] * dir[Z(k)];
    if ((z > 0.0) == (d.w[Z(i)] > 0))
      region[Z(i / 32)] = static_cast<std::int32_t>(static_cast<std::uint32_t>(region[Z(i / 32)]) |
                                                    (1U << static_cast<unsigned>(i % 32)));
  }
  return region;
}

}  // namespace

std::vector<CriticalAngle> MergeCriticalAngles(std::vector<CriticalAngle> pairs) {
  std::sort(pairs.begin(), pairs.end(),
            [](const CriticalAngle& x, const CriticalAngle& y) { return x.angle < y.angle; });
  std::vector<CriticalAngle> nodes;
  nodes.reserve(pairs.size());
  for (const CriticalAngle& p : pairs) {
    if (!nodes.empty() && p.angle - nodes.back().angle < kNearTie)
      nodes.back().tag += p.tag;
    else
      nodes.push_back(p);
  }
  return nodes;
}

std::vector<CriticalAngle> InsertCriticalAnglesIntoList(const std::vector<CriticalAngle>& pairs) {
  std::list<CriticalAngle> list;
  for (const CriticalAngle& p : pairs) {
    auto it = list.begin();
    for (; it != list.end(); ++it) {
      if (std::fabs(it->angle - p.angle) < kNearTie) {
        it->tag += p.tag;
        break;
      }
      if (it->angle > p.angle) {
        list.insert(it, p);
        break;
      }
    }
    if (it == list.end()) list.push_back(p);
  }
  return {list.begin(), list.end()};
}

std::int64_t MaximumScoreOf(const MaximumScoreData& d, const std::vector<double>& b) {
  std::int64_t S = 0;
  for (int i = 0; i < d.n; ++i) {
    double z = 0.0;
    for (int k = 0; k < d.K; ++k) z += d.x[Z(i * d.K + k)] * b[Z(k)];
    const auto c = static_cast<float>(z);
    if (c > 0.0F) S += d.w[Z(i)];
    if (c < 0.0F) S -= d.w[Z(i)];
  }
  return S;
}

namespace {

// One great circle through b and u: the observations' sign changes along it, merged into
// ascending nodes, and the running score change past each node.
struct Circle {
  const MaximumScoreData& d;
  const std::vector<double>& u;
  std::vector<float>& c;  // x'b per observation
  std::vector<float>& a;  // x'u per observation (filled here)
  std::vector<CriticalAngle> nodes;

  // The angle where node k's interval ends: the next node, or past the last node the first
  // node's angle plus pi.
  double End(int k) const {
    return Z(k + 1) < nodes.size() ? nodes[Z(k + 1)].angle : nodes[0].angle + kPi;
  }

  void FindNodes(std::vector<CriticalAngle>& pairs, bool list_insertion) {
    const int K = d.K;
    pairs.clear();
    for (int i = 0; i < d.n; ++i) {
      double z = 0.0;
      for (int k = 0; k < K; ++k) z += d.x[Z(i * K + k)] * u[Z(k)];
      a[Z(i)] = static_cast<float>(z);
      const double ci = c[Z(i)], ai = a[Z(i)];
      const std::int64_t w = d.w[Z(i)];
      if (std::fabs(ci) <= kNearTie) {
        // On the boundary now: the sign it takes as the circle leaves b.
        if (ai != 0.0) pairs.push_back({0.0, ai > 0.0 ? w : -w});
        continue;
      }
      double phi = std::atan2(ai, ci) - kPi / 2.0;
      if (phi < 0.0) phi += 2.0 * kPi;
      if (phi >= kPi)
        pairs.push_back({phi - kPi, -2 * w});
      else
        pairs.push_back({phi, 2 * w});
    }
    nodes = list_insertion ? InsertCriticalAnglesIntoList(pairs) : MergeCriticalAngles(pairs);
  }

  // Moves b (and every x'b) to the best point of the circle when it scores above S; true
  // when it moved.
  bool Improve(std::int64_t& S, std::vector<double>& b) const {
    const int m = static_cast<int>(nodes.size());
    std::int64_t r = 0, high = 0, low = -2 * S;
    int at_high = -1, at_low = -1;
    for (int k = 0; k < m; ++k) {
      r += nodes[Z(k)].tag;
      if (r > high) {
        high = r;
        at_high = k;
      }
      if (r < low) {
        low = r;
        at_low = k;
      }
    }
    if (at_high < 0 && at_low < 0) return false;
    double theta = 0.0;
    if (at_low >= 0 && -2 * S - low > high) {
      S = -(S + low);  // the antipodal side wins
      theta = 0.5 * (nodes[Z(at_low)].angle + End(at_low)) + kPi;
    } else {
      S += high;
      theta = 0.5 * (nodes[Z(at_high)].angle + End(at_high));
    }
    const double ct = std::cos(theta), st = std::sin(theta);
    double len2 = 0.0;
    for (std::size_t k = 0; k < b.size(); ++k) {
      b[k] = ct * b[k] + st * u[k];
      len2 += b[k] * b[k];
    }
    const double len = std::sqrt(len2);
    for (double& x : b) x /= len;
    for (int i = 0; i < d.n; ++i) c[Z(i)] = static_cast<float>((ct * c[Z(i)] + st * a[Z(i)]) / len);
    return true;
  }

  // The interval [lo, hi] of the circle as a tie record of direction b.
  void Record(double lo, double hi, const std::vector<double>& b, MaximumScoreSearch& s) const {
    if (static_cast<int>(s.ties.size()) >= kTiedIntervalLimit) {
      s.ties_overflowed = true;
      return;
    }
    TiedInterval t;
    t.low = static_cast<float>(lo);
    t.high = static_cast<float>(hi);
    t.v.assign(u.begin(), u.end());
    const double mid = 0.5 * (lo + hi);
    std::vector<double> dir(b.size());
    for (std::size_t q = 0; q < b.size(); ++q) dir[q] = std::cos(mid) * b[q] + std::sin(mid) * u[q];
    t.region = RegionOf(d, dir);
    s.ties.push_back(std::move(t));
  }

  // No move: the intervals with b's score (r = 0), and the antipodes of those with -S
  // (r = -2S), are recorded.
  void RecordTies(std::int64_t S, MaximumScoreSearch& s) const {
    std::int64_t r = 0;
    for (int k = 0; Z(k) < nodes.size() && !s.ties_overflowed; ++k) {
      r += nodes[Z(k)].tag;
      if (r == 0) Record(nodes[Z(k)].angle, End(k), s.b, s);
      if (r != -2 * S || s.ties_overflowed) continue;
      // The antipode of the last interval wraps past 2 pi onto b itself: it is kept as the
      // interval around angle 0, from a non-positive low angle, so that the report sorts the
      // estimate's own region first.
      double lo = nodes[Z(k)].angle + kPi, hi = End(k) + kPi;
      if (hi >= 2.0 * kPi) {
        lo -= 2.0 * kPi;
        hi -= 2.0 * kPi;
      }
      Record(lo, hi, s.b, s);
    }
  }
};

}  // namespace

void RunMaximumScoreSearch(const MaximumScoreData& d, MaximumScoreSearch& s) {
  const int K = d.K, n = d.n;
  std::vector<float> c(Z(n)), a(Z(n));
  for (int i = 0; i < n; ++i) {
    double z = 0.0;
    for (int k = 0; k < K; ++k) z += d.x[Z(i * K + k)] * s.b[Z(k)];
    c[Z(i)] = static_cast<float>(z);
  }
  std::int64_t S = MaximumScoreOf(d, s.b);
  s.start_score = S;
  std::int64_t best = S;
  s.iterations = 0;
  s.end_game_iterations = 0;
  s.completed = false;
  s.ties.clear();
  s.ties_overflowed = false;
  bool end_game = false;
  int improvements = 0;  // of the previous iteration: 1, or 2 for at least two
  std::vector<std::vector<double>> basis(Z(K), std::vector<double>(Z(K), 0.0));
  std::vector<CriticalAngle> pairs;
  pairs.reserve(Z(n));
  while (s.iterations < kMaximumScoreIterationLimit && !s.completed) {
    ++s.iterations;
    if (end_game) ++s.end_game_iterations;
    const std::vector<double> start = s.b;
    basis[0] = s.b;
    // The net change of the last iteration, when it moved twice, is searched again first.
    const bool keep = improvements >= 2 && K > 1 && Orthonormalise(basis[1], basis, 1);
    for (int j = keep ? 2 : 1; j < K; ++j) RandomBasisVector(basis, j, K, s.stream);
    int moved = 0;
    for (int j = 1; j < K; ++j) {
      Circle circle{d, basis[Z(j)], c, a, {}};
      circle.FindNodes(pairs, s.list_insertion);
      if (circle.Improve(S, s.b))
        ++moved;
      else if (s.record_ties && end_game && moved == 0 && !s.ties_overflowed)
        circle.RecordTies(S, s);
    }
    improvements = moved >= 2 ? 2 : 1;
    if (improvements == 2 && K > 1) {
      for (int k = 0; k < K; ++k) basis[1][Z(k)] = s.b[Z(k)] - start[Z(k)];
    }
    double change = 0.0;
    if (S > best && K > 2) {
      change = 0.5 * static_cast<double>(S - best) / (1000.0 * d.W);
      best = S;
      end_game = false;
      s.end_game_iterations = 0;
      // Intervals recorded before the move are relative to the old direction and its lower
      // score: the analysis is of the estimate's ties only.
      s.ties.clear();
      s.ties_overflowed = false;
    } else {
      best = std::max(best, S);
      end_game = true;
      if (s.end_game_iterations >= s.end_game_limit) s.completed = true;
    }
    if (s.report_progress)
      SendIterationRecord(3, s.iterations, "MScore",
                          0.5 * (1.0 + static_cast<double>(S) / (1000.0 * d.W)), change, 0.0);
  }
  s.score = S;
}

}  // namespace tbk
