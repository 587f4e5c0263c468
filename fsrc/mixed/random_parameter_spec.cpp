// ;FCN= and the restriction map of the random parameters (see random_parameters_model.h).
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/variable_list.h"
#include "fsrc/core/workspace.h"
#include "fsrc/mixed/random_parameters_model.h"
#include "fsrc/mixed/simulation_draws.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

constexpr std::string_view kFcnForm = "FCN for RP model is variable(t),<t> or [t]. t=N,T,or U.";
constexpr std::string_view kFcnName = "Did not recognize variable name in FCN setup.";
constexpr std::string_view kFcnValue = "Value in (type,value) is not readable";

bool Opening(char c) {
  return c == '(' || c == '[' || c == '<';
}
bool Closing(char c) {
  return c == ')' || c == ']' || c == '>';
}
int ListOfBracket(char c) {
  return c == '[' ? 2 : c == '<' ? 3 : 1;
}

// The variable named by text (a data variable or ONE, read as a one-item variable list,
// trailing blanks ignored); 0 when none.
int ListedVariableNamed(std::string_view text) {
  std::string item(text);
  while (!item.empty() && item.back() == ' ') item.pop_back();
  if (item.empty()) return 0;
  item += ';';
  DynamicTable<int> list(4, 0);
  int count = 0, err = kListModeQuiet;
  ParseVariableList(item, VariableNameTable.base(), DataAreaShape.VariableCount + 1, count, list,
                    err);
  return err == 0 && count == 1 ? list[1] : 0;
}

// The letters of the distributions and their draw codes; O is the triangular with its scale
// tied to its mean, S the closed skew normal (a normal one), C and * a normal one fixed.
struct DistributionLetter {
  char letter;
  int distribution;
};
constexpr DistributionLetter kDistributionLetters[] = {
    {'N', kDrawNormal},           {'L', kDrawLognormal},  {'U', kDrawUniform},
    {'T', kDrawTriangular},       {'O', kDrawTriangular}, {'H', kDrawOneSided},
    {'E', kDrawCentredLognormal}, {'S', kDrawNormal},     {'W', kDrawLogInverseGaussian},
    {'G', kDrawLogGamma},         {'A', kDrawLogistic},   {'R', kDrawRayleigh},
    {'C', kDrawNormal},           {'*', kDrawNormal}};

// The distribution code of the letter; false when the letter is not one of them.
bool DistributionOfLetter(char letter, RandomParameterSpec& s) {
  const auto* found =
      std::find_if(std::begin(kDistributionLetters), std::end(kDistributionLetters),
                   [letter](const DistributionLetter& d) { return d.letter == letter; });
  if (found == std::end(kDistributionLetters)) return false;
  s.distribution = found->distribution;
  if (letter == 'O') s.tie = kTieScaleToMean;
  if (letter == 'S') s.skew = true;
  if (letter == 'C' || letter == '*') s.fixing = 2;
  return true;
}

}  // namespace

bool ReadRandomParameterSpecs(int pos, const std::vector<int>& regressors,
                              const std::vector<int>& list_of, int nz, bool frontier,
                              std::vector<RandomParameterSpec>& spec, std::vector<int>& positions,
                              int& err) {
  err = 0;
  spec.assign(1, RandomParameterSpec{});
  positions.clear();
  std::vector<bool> taken(regressors.size(), false);
  const auto& cb = CommandBuffer;
  const bool by_bracket = !list_of.empty();
  int p = pos;
  while (true) {
    // 1. The opening bracket within 18 characters.
    int bracket = 0;
    for (int q = p; q <= std::min(p + 17, kCommandBufferLength); ++q) {
      if (cb[q] == '$') break;
      if (Opening(cb[q])) {
        bracket = q;
        break;
      }
    }
    if (bracket == 0) return RefuseWithText(694, kFcnForm, err);
    // 2. The name.
    RandomParameterSpec s;
    s.mask.assign(static_cast<std::size_t>(std::max(nz, 0)), 1);
    const char open = cb[bracket];
    s.variable = ListedVariableNamed(cb.View(p, bracket - 1));
    if (s.variable == 0) return RefuseWithText(694, kFcnName, err);
    // 3. The dot mark.
    int b = bracket;
    if (cb[b + 1] == '.') {
      s.dot = 1;
      ++b;
    }
    // 4. A free regressor of the bracket's list.
    const int want = ListOfBracket(open);
    int at = -1;
    for (std::size_t i = 0; i < regressors.size(); ++i) {
      if (taken[i] || regressors[i] != s.variable) continue;
      if (by_bracket && list_of[i] != want) continue;
      at = static_cast<int>(i);
      break;
    }
    if (at < 0) {
      const std::string text =
          recio::FormatLine("('Variable in FCN=name',A1,'type',A1,' is not in RHS/RH2/HFN list.')",
                            {std::string(1, cb[b]), std::string(1, cb[b + 2])});
      return RefuseWithText(695, text, err);
    }
    taken[static_cast<std::size_t>(at)] = true;
    s.equation = by_bracket ? list_of[static_cast<std::size_t>(at)] : 1;
    // 5. The letter (N followed by S, as ;CSN writes it, is the closed skew normal's S).
    char letter = cb[b + 1];
    if (letter == 'N' && cb[b + 2] == 'S') letter = cb[++b + 1];
    if (letter == 'S' && (!frontier || s.variable != 1))
      return RefuseWithText(693, "Closed skew normal is only for ONE in FRONTIER model.", err);
    if (!DistributionOfLetter(letter, s)) return RefuseWithText(694, kFcnName, err);
    // 6. (letter,value) or (T,*).
    if (cb[b + 2] == ',') {
      if (letter == 'T' && cb[b + 3] == '*') {
        s.tie = kTieScaleToMean;
      } else {
        double value = 0.0;
        int ivalue = 0, bad = 0;
        ParseNumericValue(b + 3, value, ivalue, 0, bad);
        if (bad != 0) return RefuseWithText(694, kFcnValue, err);
        ++s.fixing;
        s.fixed_value = value;
      }
    }
    // 7. The closing bracket within 21 characters.
    int close = 0;
    for (int q = b; q <= std::min(b + 20, kCommandBufferLength); ++q) {
      if (Closing(cb[q])) {
        close = q;
        break;
      }
      if (cb[q] == '$') break;
    }
    if (close == 0) return RefuseWithText(694, kFcnName, err);
    // 8. |# masks of the heterogeneity in means.
    for (int q = b; q < close; ++q) {
      if (cb[q] != '|' || nz <= 0 || cb[q + 1] != '#') continue;
      s.tie = 1;
      std::fill(s.mask.begin(), s.mask.end(), 0);
      for (int m = 1; m <= nz && q + 1 + m < close; ++m)
        s.mask[static_cast<std::size_t>(m - 1)] = cb[q + 1 + m] == '1' ? 1 : 0;
      break;
    }
    spec.push_back(s);
    positions.push_back(at);
    // 9. The next entry.
    if (cb[close + 1] != ',') break;
    p = close + 2;
  }
  return true;
}

std::vector<int> RandomParametersLast(const std::vector<int>& regressors,
                                      const std::vector<int>& positions) {
  std::vector<int> out;
  std::vector<bool> random(regressors.size(), false);
  for (int at : positions) random[static_cast<std::size_t>(at)] = true;
  for (std::size_t i = 0; i < regressors.size(); ++i)
    if (!random[i]) out.push_back(regressors[i]);
  for (int at : positions) out.push_back(regressors[static_cast<std::size_t>(at)]);
  return out;
}

namespace {

constexpr int kZeroSlot = 50;
constexpr int kOneSlot = 51;
constexpr int kValueSlots = 151;

// The value slot of the fixed mean of random parameter k (k below 50, as the slots run; the
// later ones above the shared slots).
int MeanSlot(int k) {
  return k < kZeroSlot ? k : kValueSlots + k;
}

}  // namespace

namespace {

// The fixed entries and the tie of random parameter k.
void RestrictParameter(const RandomParametersLayout& L, const RandomParameterSpec& s, int k,
                       std::vector<int>& map, std::vector<double>& values,
                       std::vector<int>& tie_to) {
  const auto fix = [&](int i) { map[static_cast<std::size_t>(i)] = -kZeroSlot; };
  if (s.fixing == 2 || s.fixing == 3) {
    fix(L.Scale(k));
    if (L.AR1 != 0) fix(L.Autocorrelation(k));
    for (int j = 1; L.COR != 0 && j < k; ++j) fix(L.CholeskyAt(k, j));
  }
  if (s.fixing == 1 || s.fixing == 3) {
    map[static_cast<std::size_t>(L.Mean(k))] = -MeanSlot(k);
    values[static_cast<std::size_t>(MeanSlot(k))] = s.fixed_value;
    for (int m = 1; m <= L.NZ; ++m) fix(L.MeanShift(k, m));
  }
  for (int m = 1; s.tie == 1 && m <= L.NZ; ++m)
    if (m <= static_cast<int>(s.mask.size()) && s.mask[static_cast<std::size_t>(m - 1)] == 0)
      fix(L.MeanShift(k, m));
  if (s.tie == kTieScaleToMean) tie_to[static_cast<std::size_t>(L.Scale(k))] = L.Mean(k);
}

// ;COR=list at cor_pos: NRP(NRP-1)/2 values 0 or 1 by rows of the lower triangle; a 0 fixes
// its Cholesky element at zero. false after the list's error (code 0).
bool ApplyCorrelationPattern(const RandomParametersLayout& L, int cor_pos, std::vector<int>& map,
                             int& err) {
  DynamicTable<double> list(8, 0.0);
  int count = 0, status = 0;
  ParseValueSpec(cor_pos, list, count, status);
  if (status != 0) return RefuseWithText(0, "Error found in ;COR=list of values.", err);
  if (count != L.NRP * (L.NRP - 1) / 2)
    return RefuseWithText(0, "Wrong number of values given in COR=list.", err);
  for (int i = 1; i <= count; ++i) {
    const double v = list[static_cast<std::size_t>(i)];
    if (std::fabs(v) > 1e-4 && std::fabs(v - 1.0) > 1e-4)
      return RefuseWithText(0, "COR=list must be 0s (zero) or 1s (nonzero) for Gamma", err);
  }
  if (L.COR == 0) return true;
  int i = 0;
  for (int k = 2; k <= L.NRP; ++k)
    for (int j = 1; j < k; ++j)
      if (list[static_cast<std::size_t>(++i)] < 0.5)
        map[static_cast<std::size_t>(L.CholeskyAt(k, j))] = -kZeroSlot;
  return true;
}

}  // namespace

bool BuildRandomParameterRestrictions(RandomParametersLayout& L,
                                      const std::vector<RandomParameterSpec>& spec, int cor_pos,
                                      std::vector<int>& map, std::vector<double>& values,
                                      int& err) {
  err = 0;
  const int K = L.K;
  map.assign(static_cast<std::size_t>(K + 1), 0);
  for (int i = 1; i <= K; ++i) map[static_cast<std::size_t>(i)] = i;
  values.assign(static_cast<std::size_t>(kValueSlots + L.NRP + 1), 0.0);
  values[kOneSlot] = 1.0;
  std::vector<int> tie_to(static_cast<std::size_t>(K + 1), 0);
  for (int k = 1; k <= L.NRP; ++k)
    RestrictParameter(L, spec[static_cast<std::size_t>(k)], k, map, values, tie_to);
  if (cor_pos > 0 && CommandBuffer[cor_pos - 1] == '=' &&
      !ApplyCorrelationPattern(L, cor_pos, map, err))
    return false;
  // The free parameters in vector order; a tied scale takes its mean's index.
  int next = 0;
  for (int i = 1; i <= K; ++i) {
    int& m = map[static_cast<std::size_t>(i)];
    if (const int mean = tie_to[static_cast<std::size_t>(i)]; mean > 0)
      m = map[static_cast<std::size_t>(mean)];
    else if (m > 0)
      m = ++next;
  }
  L.NPAR = next;
  return true;
}

}  // namespace tbk
