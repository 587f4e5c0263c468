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
#include "fsrc/numerics/random.h"

namespace tbk {

MaximumScoreSearchSettingsRecord MaximumScoreSearchSettings;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kNearTie = 1e-10;

std::size_t Z(int i) {
  return static_cast<std::size_t>(i);
}

double Uniform() {
  double u = 0.0;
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

void RandomBasisVector(std::vector<std::vector<double>>& basis, int j, int K) {
  std::vector<double> v(Z(K));
  do {
    do {
      for (double& x : v) x = 2.0 * Uniform() - 1.0;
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

struct LineSearch {
  const MaximumScoreData& d;
  MaximumScoreSearch& s;
  std::vector<float>& c;  // x'b per observation
  std::vector<float> a;   // x'u per observation
  std::vector<CriticalAngle> pairs;
};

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
    for (int j = keep ? 2 : 1; j < K; ++j) RandomBasisVector(basis, j, K);
    int moved = 0;
    for (int j = 1; j < K; ++j) {
      const std::vector<double>& u = basis[Z(j)];
      pairs.clear();
      for (int i = 0; i < n; ++i) {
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
      const std::vector<CriticalAngle> nodes = MaximumScoreSearchSettings.list_insertion
                                                   ? InsertCriticalAnglesIntoList(pairs)
                                                   : MergeCriticalAngles(std::move(pairs));
      pairs.clear();
      const int m = static_cast<int>(nodes.size());
      // The sweep: r after node k is the score change from b to the points past it.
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
      auto interval_end = [&](int k) {
        return k + 1 < m ? nodes[Z(k + 1)].angle : nodes[0].angle + kPi;
      };
      if (at_high >= 0 || at_low >= 0) {
        double theta = 0.0;
        if (at_low >= 0 && -2 * S - low > high) {
          S = -(S + low);
          theta = 0.5 * (nodes[Z(at_low)].angle + interval_end(at_low)) + kPi;
        } else {
          S += high;
          theta = 0.5 * (nodes[Z(at_high)].angle + interval_end(at_high));
        }
        const double ct = std::cos(theta), st = std::sin(theta);
        double len2 = 0.0;
        for (int k = 0; k < K; ++k) {
          s.b[Z(k)] = ct * s.b[Z(k)] + st * u[Z(k)];
          len2 += s.b[Z(k)] * s.b[Z(k)];
        }
        const double len = std::sqrt(len2);
        for (double& x : s.b) x /= len;
        for (int i = 0; i < n; ++i)
          c[Z(i)] = static_cast<float>((ct * c[Z(i)] + st * a[Z(i)]) / len);
        ++moved;
      } else if (s.record_ties && end_game && moved == 0 && !s.ties_overflowed) {
        // No move: the intervals of the circle with b's score (r = 0), and their antipodes
        // (r = -2S), are recorded.
        r = 0;
        for (int k = 0; k < m && !s.ties_overflowed; ++k) {
          r += nodes[Z(k)].tag;
          const bool same = r == 0, opposite = r == -2 * S;
          if (!same && !opposite) continue;
          for (int side = 0; side < 2; ++side) {
            if ((side == 0 && !same) || (side == 1 && !opposite)) continue;
            if (static_cast<int>(s.ties.size()) >= kTiedIntervalLimit) {
              s.ties_overflowed = true;
              break;
            }
            const double shift = side == 1 ? kPi : 0.0;
            TiedInterval t;
            t.low = static_cast<float>(nodes[Z(k)].angle + shift);
            t.high = static_cast<float>(interval_end(k) + shift);
            t.v.assign(u.begin(), u.end());
            const double mid = 0.5 * (nodes[Z(k)].angle + interval_end(k)) + shift;
            std::vector<double> dir(Z(K));
            for (int q = 0; q < K; ++q)
              dir[Z(q)] = std::cos(mid) * s.b[Z(q)] + std::sin(mid) * u[Z(q)];
            t.region = RegionOf(d, dir);
            s.ties.push_back(std::move(t));
          }
        }
      }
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
    } else {
      best = std::max(best, S);
      end_game = true;
      if (s.end_game_iterations >= s.end_game_limit) s.completed = true;
    }
    SendIterationRecord(3, s.iterations, "MScore",
                        0.5 * (1.0 + static_cast<double>(S) / (1000.0 * d.W)), change, 0.0);
  }
  s.score = S;
}

}  // namespace tbk
