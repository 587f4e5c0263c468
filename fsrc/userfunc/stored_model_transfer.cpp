// The stored model set-up in a project file (see stored_model_transfer.h).
#include "fsrc/userfunc/stored_model_transfer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fsrc/core/workspace.h"
#include "fsrc/estimation/effects/fitted_function.h"
#include "fsrc/estimation/effects/partials_setup.h"
#include "fsrc/numerics/index.h"
#include "fsrc/numerics/views.h"

namespace tbk {
namespace {

const EngineName kMatrixName("LastModl");
constexpr int kFrontierCodes = 102;
constexpr int kLabelLimit = 150;

// Two single-precision reals in the 8 bytes of one double, bit for bit.
double PackFloats(double a, double b) {
  const float f[2] = {static_cast<float>(a), static_cast<float>(b)};
  double d = 0.0;
  static_assert(sizeof f == sizeof d);
  std::memcpy(&d, f, sizeof d);
  return d;
}

// The 8 characters of a label as two integers of 4 characters each.
void LabelToIntegers(const EngineName& name, double& a, double& b) {
  const std::string s(name.padded());
  std::uint32_t w[2] = {0, 0};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 4; ++c)
      w[k] |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[Z(4 * k + c)])) << (8 * c);
  a = w[0];
  b = w[1];
}

EngineName IntegersToLabel(double a, double b) {
  std::string s;
  for (double v : {a, b}) {
    const auto w = static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
    for (int c = 0; c < 4; ++c) {
      const char ch = static_cast<char>((w >> (8 * c)) & 0xFF);
      s += ch >= 32 && ch < 127 ? ch : ' ';
    }
  }
  return EngineName(s);
}

int Truncated(double v) {
  return std::isfinite(v) && std::fabs(v) < 2e9 ? static_cast<int>(v) : 0;
}

void Pack() {
  const PartialsModelSetupRecord& s = PartialsModelSetup;
  if (s.fitted_function() == FittedFunction::kNone) return;
  const int K = std::clamp(s.K, 0, kPartialsCoefficientLimit);
  std::vector<double> m(Z(kLastModelFixedSlots + K + K * (K + 1) / 2 + 1 + 1), 0.0);
  auto put = [&](int slot, double v) { m[Z(slot)] = v; };
  put(1, s.type);
  put(2, s.outcome_count);
  put(3, s.K);
  put(4, s.K1);
  put(5, s.K2);
  put(6, s.second_counts[1]);
  put(7, s.second_counts[2]);
  put(8, s.code_word);
  put(9, s.code_count);
  for (int j = 1; j <= 3; ++j) put(9 + j, s.block_counts[Z(j)]);
  put(13, s.exposure);
  put(153, s.theta1);
  put(154, s.theta2);
  for (int j = 1; j <= 3; ++j) put(154 + j, s.extra_set[Z(j)]);
  put(462, s.outcome_form);
  put(463, s.y1);
  put(464, s.y2);
  put(465, PackFloats(s.theta1, s.theta2));
  put(466, PackFloats(s.extra_set[1], s.extra_set[2]));
  put(467, s.analysis_mode);
  put(468, s.joint_forbidden);
  for (int l = 0; l < 2; ++l) {
    const std::vector<int>& list = s.frontier_lists[Z(l)];
    const int base = 469 + l * (kFrontierCodes + 1);
    const int n = std::min<int>(static_cast<int>(list.size()), kFrontierCodes);
    put(base, n);
    for (int i = 0; i < n; ++i) put(base + 1 + i, list[Z(i)]);
  }
  put(675, s.value1);
  put(676, s.value2);
  put(677, s.two_sample_index);
  const int labels =
      std::min<int>(std::max<int>(static_cast<int>(s.labels.size()) - 1, 0), kLabelLimit);
  put(682, labels);
  for (int i = 1; i <= labels; ++i)
    LabelToIntegers(s.labels[Z(i)], m[Z(681 + 2 * i)], m[Z(682 + 2 * i)]);
  put(987, s.type);
  for (int j = 1; j <= kPartialsCodeLimit; ++j) put(987 + j, s.codes[Z(j)]);
  int p = kLastModelFixedSlots;
  for (int i = 1; i <= K; ++i) put(++p, i < static_cast<int>(s.b.size()) ? s.b[Z(i)] : 0.0);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) {
      const std::size_t k = Z((i - 1) * K + j);
      put(++p, k < s.V.size() ? s.V[k] : 0.0);
    }
  put(++p, K);
  int err = 0;
  StoreNamedMatrix(std::span<const double>(m).subspan(1), kMatrixName, p, 1, err);
}

void Restore() {
  PartialsModelSetupRecord& s = PartialsModelSetup;
  const int slot = FindMatrix(kMatrixName);
  if (slot == 0) {
    s.type = 0;
    return;
  }
  const int rows = MatrixTable.rows[Z(slot)] * MatrixTable.columns[Z(slot)];
  std::vector<double> m(Z(rows + 1), 0.0);
  for (int i = 1; i <= rows; ++i)
    m[Z(i)] = GetMatrixWorkElement(MatrixTable.start[Z(slot)] + i - 1);
  const int K = rows > kLastModelFixedSlots ? Truncated(m[Z(rows)]) : -1;
  if (K < 0 || K > kPartialsCoefficientLimit ||
      rows != kLastModelFixedSlots + K + K * (K + 1) / 2 + 1) {
    s.type = 0;  // not a set-up this version wrote
    return;
  }
  auto get = [&](int i) { return Truncated(m[Z(i)]); };
  PartialsModelSetupRecord r;
  r.type = get(1);
  r.outcome_count = get(2);
  r.K = get(3);
  r.K1 = get(4);
  r.K2 = get(5);
  r.second_counts[1] = get(6);
  r.second_counts[2] = get(7);
  r.code_word = get(8);
  r.code_count = get(9);
  for (int j = 1; j <= 3; ++j) r.block_counts[Z(j)] = get(9 + j);
  r.exposure = get(13);
  r.theta1 = m[153];
  r.theta2 = m[154];
  for (int j = 1; j <= 3; ++j) r.extra_set[Z(j)] = m[Z(154 + j)];
  r.outcome_form = get(462);
  r.y1 = get(463);
  r.y2 = get(464);
  r.analysis_mode = get(467);
  r.joint_forbidden = get(468);
  for (int l = 0; l < 2; ++l) {
    const int base = 469 + l * (kFrontierCodes + 1);
    const int n = std::clamp(get(base), 0, kFrontierCodes);
    for (int i = 0; i < n; ++i) r.frontier_lists[Z(l)].push_back(get(base + 1 + i));
  }
  r.value1 = get(675);
  r.value2 = get(676);
  r.two_sample_index = get(677);
  const int labels = std::clamp(get(682), 0, kLabelLimit);
  if (labels > 0) {
    r.labels.assign(1, EngineName());
    for (int i = 1; i <= labels; ++i)
      r.labels.push_back(IntegersToLabel(m[Z(681 + 2 * i)], m[Z(682 + 2 * i)]));
  }
  for (int j = 1; j <= kPartialsCodeLimit; ++j) r.codes[Z(j)] = get(987 + j);
  r.b.assign(Z(K + 2), 0.0);
  r.V.assign(Z(K * K + 1), 0.0);
  const Mat1<double> V(r.V, K, K);
  int p = kLastModelFixedSlots;
  for (int i = 1; i <= K; ++i) r.b[Z(i)] = m[Z(++p)];
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j) {
      const double v = m[Z(++p)];
      V(i, j) = v;
      V(j, i) = v;
    }
  // The two-sample store of a DECOMPOSE run is not carried.
  s = r;
}

}  // namespace

void TransferStoredModelSetup(int direction) {
  if (direction == 0)
    Pack();
  else
    Restore();
}

void ConvertIntegerReals(int* integers, double* reals, int n, int direction) {
  for (int i = 0; i < n; ++i) {
    if (direction == 0)
      reals[i] = integers[i];
    else
      integers[i] = Truncated(reals[i]);
  }
}

double ChooseByProbabilityHalf(double x, int k, int j, double p, std::span<const int> codes) {
  double r = p >= 0.5 ? x : 1.0;
  if (j >= k && !codes.empty() && std::find(codes.begin(), codes.end(), k) != codes.end()) {
    if (p < 0.5) r = 0.0;
    if (p > 0.5) r = 1.0;
  }
  return r;
}

}  // namespace tbk
