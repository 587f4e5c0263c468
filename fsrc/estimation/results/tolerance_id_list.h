// The distinct values of an identifying variable (a cluster, a stratum) in order of first
// appearance, found by hashing: a value matches an entry within the list's tolerance (the first
// such entry in list order, as a search of the list from its start finds it). Each entry sits
// in the bucket of floor(value / tolerance), so a match lies in the value's own bucket or a
// neighbour.
#pragma once

#include <cmath>
#include <unordered_map>
#include <vector>

namespace tbk {

class ToleranceIdList {
 public:
  explicit ToleranceIdList(double tolerance) : tolerance_(tolerance) {}
  int size() const { return static_cast<int>(values_.size()); }
  double value(int i) const { return values_[static_cast<std::size_t>(i)]; }
  // The index (0-based) of v's entry, or -1.
  int Find(double v) const {
    const double key = Key(v);
    int best = -1;
    for (const double k : {key - 1.0, key, key + 1.0}) {
      const auto it = head_.find(k);
      if (it == head_.end()) continue;
      for (int i = it->second; i >= 0; i = next_[static_cast<std::size_t>(i)])
        if (std::fabs(v - values_[static_cast<std::size_t>(i)]) <= tolerance_ &&
            (best < 0 || i < best))
          best = i;
    }
    return best;
  }
  int Append(double v) {
    const int i = size();
    values_.push_back(v);
    const double key = Key(v);
    const auto it = head_.find(key);
    next_.push_back(it == head_.end() ? -1 : it->second);
    head_[key] = i;
    return i;
  }
  // The entry of v, appended when v matches none.
  int FindOrAppend(double v) {
    const int i = Find(v);
    return i >= 0 ? i : Append(v);
  }
  void Clear() {
    values_.clear();
    next_.clear();
    head_.clear();
  }

 private:
  double Key(double v) const { return std::floor(v / tolerance_); }
  double tolerance_;
  std::vector<double> values_;
  std::vector<int> next_;  // the next entry of the same bucket, -1 at its end
  std::unordered_map<double, int> head_;
};

}  // namespace tbk
