// The mixed logit's specification (see mixed_logit.h): ;FCN, ;RPL, ;HFN, ;COR, ;AR1, ;ECM and
// the random effects MNL, the reordering of the betas and the appended parameter blocks.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/output.h"
#include "fsrc/core/records/panel_setup.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/core/workspace.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/choice_value_lists.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/mixed_logit.h"
#include "fsrc/discrete/mixed_logit_regret.h"
#include "fsrc/discrete/voskar_words.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"
#include "fsrc/estimation/records/simulation_draw_settings.h"
#include "fsrc/numerics/random.h"

namespace tbk {

namespace {

std::string First(const EngineName& name, std::size_t n) {
  return name.str().substr(0, n);
}

// The code of a type letter ("L1", "L0" two characters); false for a letter outside the table.
// one_parameter: O, F and H, whose spread is tied to the mean.
bool CodeOfLetter(const std::string& s, std::size_t& i, int& code, int& uniform, bool& one) {
  if (i >= s.size()) return false;
  const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
  uniform = 0;
  one = false;
  if (c == 'L' && i + 1 < s.size() && (s[i + 1] == '0' || s[i + 1] == '1')) {
    code = s[i + 1] == '1' ? kMixLognormalPlus : kMixCentredLognormal;
    i += 2;
    return true;
  }
  static constexpr std::string_view kLetters = "NCLKUTOWREGDBXMVPQSZIFHJAY";
  static constexpr int kCodes[] = {-1, 0,  1,  1,  2,  3,  3,  5,  6, 7, 8,  9,  10,
                                   11, 12, 13, 14, 15, 16, 17, 18, 2, 9, 21, 22, 23};
  const std::size_t at = kLetters.find(c);
  if (at == std::string_view::npos) return false;
  code = kCodes[at];
  uniform = c == 'K' ? 1 : 0;
  one = c == 'O' || c == 'F' || c == 'H';
  ++i;
  return true;
}

// The letter that heads a spread label.
std::string SpreadLetter(int code, int uniform) {
  switch (code) {
    case kMixNormal:
      return "N";
    case kMixConstant:
      return "C";
    case kMixLognormal:
      return uniform != 0 ? "K" : "L";
    case kMixUniform:
      return "U";
    case kMixTriangular:
      return "T";
    case kMixWeibull:
      return "W";
    case kMixLogWeibull:
      return "R";
    case kMixErlang:
      return "E";
    case kMixGamma:
      return "G";
    case kMixBeta:
      return "D";
    case kMixBetaScale:
      return "B";
    case kMixCensoredAbove:
      return "X";
    case kMixCensoredBelow:
      return "M";
    case kMixExpTriangular:
      return "V";
    case kMixExponential:
      return "P";
    case kMixExpScale:
      return "Q";
    case kMixSkewNormal:
      return "S";
    case kMixTruncNormal:
      return "Z";
    case kMixGumbel:
      return "I";
    case kMixLogistic:
      return "J";
    case kMixQuadratic:
      return "A";
    case kMixShiftedLognormal:
      return "Y";
    case kMixLognormalPlus:
      return "m";
    case kMixCentredLognormal:
      return "z";
    default:
      return "N";
  }
}

// Codes whose spread is held (the draw multiplies the mean) and that take no correlation, AR(1)
// or heteroscedasticity terms.
bool ScaleOnly(int code) {
  return code == kMixGamma || code == kMixBetaScale || code == kMixExpScale;
}
bool NoCorrelatedTerms(int code) {
  return ScaleOnly(code) || code == kMixExpTriangular;
}

void AddParameter(ChoiceModelParameterLayoutRecord& L, const std::string& label, double start,
                  bool fixed) {
  ++L.k;
  std::string text = UpperCased(label.substr(0, 8));
  // A constructed label that repeats an earlier one takes a digit in its fourth place.
  auto taken = [&](const std::string& s) {
    const EngineName n(s);
    for (int j = 1; j < L.k; ++j)
      if (L.label[At(j)] == n) return true;
    return false;
  };
  for (int d = 0; d <= 9 && taken(text); ++d) {
    if (text.size() < 4) text.resize(4, ' ');
    text[3] = static_cast<char>('0' + d);
  }
  L.label[At(L.k)] = EngineName(text);
  L.start[At(L.k)] = start;
  L.fixed[At(L.k)] = fixed ? 1 : 0;
}

// One ;FCN item as read.
struct FcnItem {
  int beta = 0;
  int code = kMixNormal;
  int uniform = 0;
  int bracket = 1;
  int tie = 0;
  double tie_value = 0.0;
  double sign = 1.0;
  bool mean_fixed = false;
  double mean_value = 0.0;
  int mask = 0;  // 0 all ;HFN variables, -1 none, else the digits
  std::string mask_digits;
  std::string exclusion_digits;
  bool scale_marked = false;  // "*": the generalized mixed logit's willingness-to-pay space
};

// The beta a ;FCN name stands for: a label, or an alternative whose constant it is.
int BetaOfName(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
               const std::string& name) {
  const EngineName n(name);
  for (int j = 1; j <= L.nb; ++j)
    if (L.label[At(j)].upper() == n.upper()) return j;
  for (int a = 1; a <= t.nalt; ++a)
    if (t.name[At(a)].upper() == n.upper())
      for (int j = 1; j <= L.nb; ++j)
        if (L.Usage(a, j) == 1) return j;
  return 0;
}

bool ReadNumber(const std::string& s, double& v) {
  if (s.empty()) return false;
  char* end = nullptr;
  v = std::strtod(s.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// Reads one item (spaces removed). false with err set (and unbuilt, for a form not built yet).
bool ReadFcnItem(const ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                 const MixedLogitSetupRecord& m, const std::string& item, FcnItem& f, int& err,
                 std::string& unbuilt) {
  std::size_t i = 0;
  if (!item.empty() && item[0] == '-') {
    f.sign = -1.0;
    i = 1;
  }
  const std::size_t open = item.find_first_of("([", i);
  if (open == std::string::npos || open - i > 19)
    return FailChoiceSetUp(err, 71, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  const std::string name = item.substr(i, open - i);
  f.beta = BetaOfName(L, t, name);
  if (f.beta == 0)
    return FailChoiceSetUp(err, 71,
                           "Error, the following name is not a parameter:" + name.substr(0, 8));
  f.bracket = item[open] == '(' ? 1 : 0;
  const std::size_t close = item.find_first_of(")]", open);
  if (close == std::string::npos || close - open > 29)
    return FailChoiceSetUp(err, 71, "Did not find closing ) or ] in FCN=...");
  std::string body = item.substr(open + 1, close - open - 1);
  // "!" marks which ;HFN variables enter the variance.
  const std::size_t bang = body.find('!');
  if (bang != std::string::npos) {
    f.mask_digits = body.substr(bang + 1);
    f.mask = -1;
    for (char c : f.mask_digits)
      if (c == '1') f.mask = 1;
    body = body.substr(0, bang);
  }
  std::size_t p = 0;
  if (p < body.size() && body[p] == '.') ++p;
  if (p < body.size() && body[p] == '*') {
    // The scale parameter of the willingness-to-pay space form, under the generalized form.
    if (m.gmxl == 0) {
      return RefuseUnbuiltForm(err, unbuilt, "Scale");
    }
    f.scale_marked = true;
    ++p;
  }
  bool one = false;
  if (!CodeOfLetter(body, p, f.code, f.uniform, one))
    return FailChoiceSetUp(err, 71, "Spec for RPL mdl is label(type) or [..]. Type=N,C,L,U,T,S.");
  if (one && !f.scale_marked) {
    f.tie = 1;
    f.tie_value = 1.0;
  }
  if (p >= body.size()) return true;
  const char sep = body[p];
  const std::string value = body.substr(p + 1);
  if (sep == '|') {
    if (!ReadNumber(value, f.mean_value))
      return FailChoiceSetUp(err, 71, "In FCN=name(type|value), invalid value was found)");
    f.mean_fixed = true;
    return true;
  }
  if (sep != ',') return FailChoiceSetUp(err, 71, "Did not find closing ) or ] in FCN=...");
  if (value == "*") {
    if (f.code != kMixTriangular && f.code != kMixUniform)
      return FailChoiceSetUp(err, 71, "In FCN=name(type,value), invalid value was found");
    f.tie = 1;
    f.tie_value = 1.0;
    return true;
  }
  if (!value.empty() && value[0] == '#') {
    if (m.t == 0)
      return FailChoiceSetUp(err, 71, "The #dddd format is used when ;RPL=list is present.");
    f.exclusion_digits = value.substr(1);
    return true;
  }
  double v = 0.0;
  if (!ReadNumber(value, v) || !(v > 0.0))
    return FailChoiceSetUp(err, 71, "In FCN=name(type,value), invalid value was found");
  f.tie = 1;
  f.tie_value = v;
  return true;
}

// The items of ;FCN= split at the commas outside brackets, spaces removed.
std::vector<std::string> SplitItems(const std::string& text) {
  std::vector<std::string> items;
  std::string item;
  int depth = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth <= 0) {
      items.push_back(item);
      item.clear();
      continue;
    }
    item += c;
  }
  if (!item.empty()) items.push_back(item);
  return items;
}

// Moves the betas so that `order` (old numbers) comes first, the rest after in their order.
void ReorderBetas(ChoiceModelParameterLayoutRecord& L, const std::vector<int>& order) {
  std::vector<int> perm(order);
  for (int j = 1; j <= L.nb; ++j)
    if (std::find(order.begin(), order.end(), j) == order.end()) perm.push_back(j);
  std::vector<EngineName> label(perm.size());
  std::vector<double> start(perm.size());
  std::vector<int> fixed(perm.size());
  for (std::size_t i = 0; i < perm.size(); ++i) {
    label[i] = L.label[At(perm[i])];
    start[i] = L.start[At(perm[i])];
    fixed[i] = L.fixed[At(perm[i])];
  }
  for (std::size_t i = 0; i < perm.size(); ++i) {
    L.label[At(static_cast<int>(i) + 1)] = label[i];
    L.start[At(static_cast<int>(i) + 1)] = start[i];
    L.fixed[At(static_cast<int>(i) + 1)] = fixed[i];
  }
  std::vector<int> row(perm.size());
  for (int a = 0; a <= kUsageRows; ++a) {
    for (std::size_t i = 0; i < perm.size(); ++i) row[i] = L.Usage(a, perm[i]);
    for (std::size_t i = 0; i < perm.size(); ++i) L.Usage(a, static_cast<int>(i) + 1) = row[i];
  }
}

// ;ECM=(alts),(alts),...: the groups into member. false with err set.
bool ReadErrorComponents(const ChoiceModelSwitchesRecord& form, const ChoiceSetTablesRecord& t,
                         MixedLogitSetupRecord& m, int& err) {
  m.member.clear();
  m.hfe_on.clear();
  if (form.error_components == 0) return true;
  std::string text;
  for (char c : SubcommandValueText("ECM"))
    if (c != ' ') text += c;
  if (text.empty() || text[0] != '(')
    return FailChoiceSetUp(err, 65, "Expected ;ECM=(...),(...),... Error in setup(");
  std::size_t p = 0;
  while (p < text.size()) {
    if (text[p] == ',') {
      ++p;
      continue;
    }
    if (text[p] != '(')
      return FailChoiceSetUp(err, 65, "Expected ;ECM=(...),(...),... Error in setup(");
    const std::size_t close = text.find(')', p);
    if (close == std::string::npos)
      return FailChoiceSetUp(err, 65, "Expected ;ECM=(...),(...),... Error in setup(");
    std::string group = text.substr(p + 1, close - p - 1);
    p = close + 1;
    // "!" and one digit per ;HF2 variable: "1" frees that term of the component's variance,
    // "0" or no digit holds it at 0. Without "!" every term is free.
    std::vector<char> on(static_cast<std::size_t>(m.nhe) + 1, 1);
    const std::size_t bang = group.find('!');
    if (bang != std::string::npos) {
      const std::string marks = group.substr(bang + 1);
      for (int j = 1; j <= m.nhe; ++j) {
        const std::size_t J = static_cast<std::size_t>(j);
        on[J] = J - 1 < marks.size() && marks[J - 1] == '1' ? 1 : 0;
      }
      group.resize(bang);
    }
    if (static_cast<int>(m.member.size()) == kMaxErrorComponents)
      return FailChoiceSetUp(err, 65, "The limit on latent effects in ECModel is 10.");
    std::vector<char> in(static_cast<std::size_t>(t.nalt) + 1, 0);
    std::size_t q = 0;
    while (q <= group.size()) {
      std::size_t comma = group.find(',', q);
      if (comma == std::string::npos) comma = group.size();
      const EngineName name(UpperCased(group.substr(q, comma - q)));
      int found = 0;
      for (int a = 1; a <= t.nalt; ++a)
        if (t.name[At(a)].upper() == name) found = a;
      if (found == 0)
        return FailChoiceSetUp(err, 65, "ECM=(...list...). Name in list is not an alt.");
      in[static_cast<std::size_t>(found)] = 1;
      q = comma + 1;
    }
    m.member.push_back(std::move(in));
    m.hfe_on.push_back(std::move(on));
  }
  m.ne = static_cast<int>(m.member.size());
  return true;
}

// ;COR=values: the 0/1 lower triangle of R x R (diagonal skipped). false with err set.
bool ApplyCorrelationValues(ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                            int& err) {
  const std::string text = SubcommandValueText("COR");
  if (text.empty()) return true;
  std::vector<double> values;
  std::string item;
  auto take = [&]() {
    std::string s;
    for (char c : item)
      if (c != ' ') s += c;
    item.clear();
    double v = 0.0;
    if (!ReadNumber(s, v)) return false;
    values.push_back(v);
    return true;
  };
  for (char c : text) {
    if (c == ',') {
      if (!take()) return FailChoiceSetUp(err, 71, "Error found in ;COR=list of values.");
    } else {
      item += c;
    }
  }
  if (!take()) return FailChoiceSetUp(err, 71, "Error found in ;COR=list of values.");
  const int R = m.nr;
  if (static_cast<int>(values.size()) != R * (R + 1) / 2)
    return FailChoiceSetUp(err, 71, "Wrong number of values given in COR=list.");
  int at = 0, c = 0;
  for (int r = 1; r <= R; ++r)
    for (int col = 1; col <= r; ++col) {
      const double v = values[static_cast<std::size_t>(at++)];
      if (!(std::fabs(v) < 0.0001 || std::fabs(v - 1.0) < 0.0001))
        return FailChoiceSetUp(err, 71, "COR=list must be 0s (zero) or 1s (nonzero) for Gamma");
      if (col == r) continue;
      ++c;
      if (std::fabs(v) < 0.0001) L.fixed[At(m.chol_first + c)] = 1;
    }
  return true;
}

// ;SDV=, ;AR1= and ;SDE= value lists over the spreads, the AR(1) terms and the error
// components' deviations (held values, free starts, labels that tie). false with err set.
bool ApplyMixedValueLists(ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                          int& err) {
  ValueListBlock spreads{m.spread_first, m.nr};
  spreads.spreads = true;
  ApplyChoiceValueList(L, ValueListKind::kStandardDeviations,
                       std::max(0, SubcommandValuePosition("SDV")), spreads, err);
  if (err == 0 && m.ar1 != 0)
    ApplyChoiceValueList(L, ValueListKind::kAutocorrelations,
                         std::max(0, SubcommandValuePosition("AR1")), {m.ar_first, m.nr}, err);
  if (err == 0 && m.ne > 0)
    ApplyChoiceValueList(L, ValueListKind::kErrorComponents,
                         std::max(0, SubcommandValuePosition("SDE")), {m.ec_first, m.ne}, err);
  return err == 0;
}

// The beta whose term is ONE in alternative a and in no other (0: none).
int ConstantOf(ChoiceModelParameterLayoutRecord& L, int nalt, int a) {
  for (int j = 1; j <= L.nb; ++j) {
    if (L.Usage(a, j) != 1) continue;
    int holders = 0;
    for (int b = 1; b <= nalt; ++b) holders += L.Usage(b, j) == 1 ? 1 : 0;
    if (holders == 1) return j;
  }
  return 0;
}

// The ;FCN text the command implies when it gives none, or "" for a missing one.
std::string ImpliedFcnText(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                           int& err) {
  const ChoiceModelSwitchesRecord& c = L.form;
  if (c.re_mnl != 0) {
    if (L.full_asc_set == 0) {
      FailChoiceSetUp(err, 71, "REMLogit needs a full set of ASCs");
      return {};
    }
    std::string text;
    for (int a = 1; a < t.nalt; ++a) {
      const int j = ConstantOf(L, t.nalt, a);
      if (j == 0) continue;
      if (!text.empty()) text += ",";
      text += L.label[At(j)].str() + "(N)";
    }
    return text;
  }
  if (c.error_components != 0) return L.label[At(1)].str() + "(C)";
  FailChoiceSetUp(err, 52, "You did not provide ;FCN=label(distn),... for RPL model.  ");
  return {};
}

// Ties every tied spread to its mean's free parameter and numbers the free parameters again.
void TieSpreadsInFreeMap(const ChoiceModelParameterLayoutRecord& L, const MixedLogitSetupRecord& m,
                         ParameterFreeMapRecord& F) {
  if (m.tied == 0) return;
  for (int k = 1; k <= m.nr; ++k)
    if (m.tie[static_cast<std::size_t>(k)] != 0) F.map[At(m.spread_first + k)] = F.map[At(k)];
  // Renumber the free parameters in order of first use.
  std::vector<int> renumber(static_cast<std::size_t>(L.k) + 1, 0);
  int nf = 0;
  for (int k = 1; k <= L.k; ++k) {
    const int f = F.map[At(k)];
    if (f <= 0) continue;
    if (renumber[static_cast<std::size_t>(f)] == 0) {
      renumber[static_cast<std::size_t>(f)] = ++nf;
      F.free_start[At(nf)] = L.start[At(k)];
    }
    F.map[At(k)] = renumber[static_cast<std::size_t>(f)];
  }
  F.nf = nf;
  F.active = 1;
}

// The random parameters' rows of the setup from the ;FCN items (betas already reordered).
void StoreFcnItems(ChoiceModelParameterLayoutRecord& L, MixedLogitSetupRecord& m,
                   const std::vector<FcnItem>& items) {
  const std::size_t R1 = static_cast<std::size_t>(m.nr) + 1;
  m.code.assign(R1, 0);
  m.uniform_mark.assign(R1, 0);
  m.bracket.assign(R1, 1);
  m.tie.assign(R1, 0);
  m.extra_index.assign(R1, 0);
  m.sign.assign(R1, 1.0);
  m.tie_value.assign(R1, 0.0);
  m.hfn_on.assign(R1, std::vector<char>(static_cast<std::size_t>(m.nh) + 1, 1));
  m.excluded.assign(R1, std::vector<char>(static_cast<std::size_t>(m.t) + 1, 0));
  for (int k = 1; k <= m.nr; ++k) {
    const FcnItem& f = items[static_cast<std::size_t>(k - 1)];
    const auto K = static_cast<std::size_t>(k);
    m.code[K] = f.code;
    m.uniform_mark[K] = f.uniform;
    m.bracket[K] = f.bracket;
    m.sign[K] = f.sign;
    m.tie[K] = f.tie;
    m.tie_value[K] = f.tie_value;
    if (f.scale_marked) {
      // Its distribution moves into the scale (N and T stay, C has none); the row becomes C.
      m.wtp = k;
      m.wtp_code = f.code == kMixNormal || f.code == kMixTriangular ? f.code : kMixConstant;
      m.code[K] = kMixConstant;
    }
    if (f.tie != 0) ++m.tied;
    if (f.mean_fixed) {
      L.start[At(k)] = f.mean_value;
      L.fixed[At(k)] = 1;
    }
    if (m.nh > 0 && f.mask != 0) {
      for (int j = 1; j <= m.nh; ++j) {
        const std::size_t J = static_cast<std::size_t>(j);
        m.hfn_on[K][J] = f.mask > 0 && J - 1 < f.mask_digits.size() && f.mask_digits[J - 1] == '1';
      }
    }
    for (int j = 1; j <= m.t && !f.exclusion_digits.empty(); ++j) {
      const std::size_t J = static_cast<std::size_t>(j);
      m.excluded[K][J] = J - 1 < f.exclusion_digits.size() && f.exclusion_digits[J - 1] == '0';
    }
    if (f.code == kMixSkewNormal || f.code == kMixQuadratic || f.code == kMixShiftedLognormal)
      m.extra_index[K] = ++m.nx;
  }
}

// The blocks after the betas, in their order, with labels, starts and held flags.
void AppendMixedBlocks(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                       MixedLogitSetupRecord& m) {
  auto label_of = [&](int k) { return L.label[At(k)]; };
  m.het_first = L.k;
  for (int k = 1; k <= m.nr; ++k)
    for (int j = 1; j <= m.t; ++j) {
      EngineName v;
      GetVariableName(m.rpl_variable[static_cast<std::size_t>(j - 1)], v);
      const bool held = m.bracket[static_cast<std::size_t>(k)] == 0 ||
                        m.excluded[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] != 0;
      AddParameter(L, First(label_of(k), 4) + ":" + First(v, 3), 0.0, held);
    }
  m.spread_first = L.k;
  for (int k = 1; k <= m.nr; ++k) {
    const int code = m.code[static_cast<std::size_t>(k)];
    std::string label =
        m.reml != 0 ? "s" : SpreadLetter(code, m.uniform_mark[static_cast<std::size_t>(k)]) + "s";
    if (m.reml != 0) {
      // The random effect of an alternative's constant is named for the alternative.
      std::string alt;
      for (int a = 1; a <= t.nalt; ++a)
        if (L.Usage(a, k) == 1) alt = t.name[At(a)].str();
      label += alt.substr(0, 7);
    } else {
      label += First(label_of(k), 6);
    }
    // A free spread starts at 0.1: at 0 the derivatives of its heteroscedasticity and
    // correlation terms vanish with it.
    const bool held = code == kMixConstant || ScaleOnly(code);
    AddParameter(L, label, held || m.tie[static_cast<std::size_t>(k)] != 0 ? 0.0 : 0.1, held);
  }
  m.chol_first = L.k;
  if (m.corr != 0)
    for (int r = 2; r <= m.nr; ++r)
      for (int col = 1; col < r; ++col) {
        const int cr = m.code[static_cast<std::size_t>(r)],
                  cc = m.code[static_cast<std::size_t>(col)];
        AddParameter(L, First(label_of(r), 4) + ":" + First(label_of(col), 3), 0.0,
                     cr == kMixConstant || cc == kMixConstant || NoCorrelatedTerms(cr));
      }
  m.ar_first = L.k;
  if (m.ar1 != 0)
    for (int k = 1; k <= m.nr; ++k) {
      const int code = m.code[static_cast<std::size_t>(k)];
      AddParameter(L, "ar[" + First(label_of(k), 4) + "]", 0.0,
                   code == kMixConstant || NoCorrelatedTerms(code));
    }
  m.hfn_first = L.k;
  if (m.nl_scale != 0) AppendNonlinearScaleBlock(L, m);
  // Under the generalized form ;HFN is the heteroscedasticity of the scale: one term a variable.
  for (int j = 1; j <= m.nh && m.gmxl != 0; ++j) {
    EngineName v;
    GetVariableName(m.hfn_variable[static_cast<std::size_t>(j - 1)], v);
    AddParameter(L, "sd" + First(v, 6), 0.0, false);
  }
  for (int k = 1; k <= m.nr && m.gmxl == 0 && m.nl_scale == 0; ++k)
    for (int j = 1; j <= m.nh; ++j) {
      EngineName v;
      GetVariableName(m.hfn_variable[static_cast<std::size_t>(j - 1)], v);
      const int code = m.code[static_cast<std::size_t>(k)];
      const bool held = m.hfn_on[static_cast<std::size_t>(k)][static_cast<std::size_t>(j)] == 0 ||
                        code == kMixConstant || NoCorrelatedTerms(code);
      AddParameter(L, "s" + First(label_of(k), 4) + "|" + First(v, 2), 0.0, held);
    }
  if (m.gmxl != 0) AppendGmxlBlocks(L, m);
  m.ec_first = L.k;
  for (int e = 1; e <= m.ne; ++e)
    AddParameter(L, "SigmaE" + std::string(e < 10 ? "0" : "") + std::to_string(e), 0.1, false);
  m.hfe_first = L.k;
  for (int e = 1; e <= m.ne; ++e)
    for (int j = 1; j <= m.nhe; ++j) {
      EngineName v;
      GetVariableName(m.hfe_variable[static_cast<std::size_t>(j - 1)], v);
      AddParameter(L, "E" + std::string(e < 10 ? "0" : "") + std::to_string(e) + First(v, 5), 0.0,
                   m.hfe_on[static_cast<std::size_t>(e - 1)][static_cast<std::size_t>(j)] == 0);
    }
  m.theta_first = L.k;
  for (int k = 1; k <= m.nr; ++k)
    if (m.extra_index[static_cast<std::size_t>(k)] != 0)
      AddParameter(L, "Theta_" + std::string(k < 10 ? "0" : "") + std::to_string(k), 0.0, false);
}

}  // namespace

void AddMixedLayoutParameter(ChoiceModelParameterLayoutRecord& L, const std::string& label,
                             double start, bool fixed) {
  AddParameter(L, label, start, fixed);
}

bool MixedLogitFormInForce(const ChoiceModelSwitchesRecord& c) {
  if (c.mnp != 0 || c.gnl != 0 || c.hev != 0 || c.nlrp != 0 || c.latent_class_count != 0 ||
      c.latent_class != 0)
    return false;
  const bool fcn = FindShortSubcommand("FCN");
  // ;BCL=list turns the random-parameters word on as ;RPL would; it names Box-Cox attributes.
  if (c.box_cox != 0 && !fcn && !FindShortSubcommand("RPL")) return false;
  return fcn || ModelCommandSwitchesRecord::rp_on() != 0 || c.re_mnl != 0 ||
         c.error_components != 0 || c.hybrid != 0;
}

std::string UnbuiltMixedLogitForm(const ChoiceModelSwitchesRecord& form,
                                  const DiscreteOptionsRecord& options) {
  const ChoiceModelSwitchesRecord& c = form;
  const bool scaled = ScaledMnlFormInForce(form);
  const bool gmxl = GmxlFormInForce(form);
  if ((c.generalized_mixed != 0 || c.scale_word != 0 || c.second_scale_word != 0) && !scaled &&
      !gmxl)
    return "Scale";
  // The scale forms are built on the linear utilities only.
  if ((gmxl || scaled) && c.regret != 0) return "RPRR with a scaled form";
  // The generalized form's set-up drops error components and AR(1) terms: no scale is defined
  // over them, so the request is refused rather than ignored.
  if (gmxl && c.error_components != 0) return "GMXL with ECM";
  if (gmxl && FindShortSubcommand("AR1")) return "GMXL with AR1";
  // ;SCV, ;RPASC and ;CEN belong to the generalized form.
  if (!gmxl && (options.scv != 0 || options.centring != 0)) return "Scale";
  if (!gmxl && FindShortSubcommand("RPA")) return "RPASC";
  if (c.latent_class_rp != 0 || c.scaled_latent_class != 0) return "LCM";
  if (c.box_cox != 0) return "Box-Cox with RPL";
  if (c.separator != 0) return "Sep";
  if (c.stop_after_mnl != 0) return "Step with RPL";
  struct Key {
    const char* key;
    const char* form;
  };
  static constexpr Key kUnbuilt[] = {{"GME", "GME with RPL"}, {"888", "888 with RPL"}};
  for (const Key& k : kUnbuilt)
    if (FindShortSubcommand(k.key)) return k.form;
  // ;Tau= belongs to the scaled logit (the generalized mixed logit answers "Scale" above).
  if (FindShortSubcommand("TAU") && !scaled && !gmxl) return "Tau";
  if (FindShortSubcommand("GAM") && !gmxl) return "Gamma";
  // ;SDE=list without error components: no deviations to apply it to.
  if (FindShortSubcommand("SDE") && c.error_components == 0) return "SDE without ECM";
  int uset = 0, end = 0;
  FindSubcommand("USET", uset, end);
  if (FindShortSubcommand("USE") && uset == 0 && !gmxl) return "Use";
  return {};
}

void AddMixedLogitParameters(ChoiceModelParameterLayoutRecord& L, const ChoiceSetTablesRecord& t,
                             MixedLogitSetupRecord& m, ParameterFreeMapRecord& F,
                             const DiscreteOptionsRecord& options, int& err, std::string& unbuilt) {
  ChoiceModelSwitchesRecord& c = L.form;
  err = 0;
  m = MixedLogitSetupRecord();
  MixedRegretBeta.clear();
  if (L.k != L.nb) {
    FailChoiceSetUp(err, 53, "Nested models are not available with HEV, RPL, MNP, SMNL ");
    return;
  }
  m.nb = L.nb;
  m.reml = c.re_mnl != 0 ? 1 : 0;
  m.individual_parameters = options.parameters != 0 ? 1 : 0;
  // The individual-level lists: heterogeneity in the means and in the spreads.
  if (!ReadSubcommandVariableList("RPL", m.rpl_variable)) {
    err = kChoiceSetUpReported;
    return;
  }
  // ;HF2=list: the individual's variables in the error components' variances.
  if (!ReadSubcommandVariableList("HF2", m.hfe_variable)) {
    err = kChoiceSetUpReported;
    return;
  }
  m.hfn_variable = ModelCommandSwitches.variance_function_variables;
  m.t = static_cast<int>(m.rpl_variable.size());
  m.nh = static_cast<int>(m.hfn_variable.size());
  m.nhe = static_cast<int>(m.hfe_variable.size());
  if (m.t > 25) {
    FailChoiceSetUp(err, 71, "The limit on ;RPL variables is 25.");
    return;
  }
  // The heteroscedastic and covariance-heterogeneity readings of ;HFN do not apply here.
  c.covariance_heterogeneity = c.hev = c.hev_heterogeneity = 0;
  m.panel = PanelSetup.period_word;
  if (m.panel < 0) GetVariableName(-m.panel, m.group_size_name);
  m.ar1 = m.panel != 0 && m.nh == 0 && FindShortSubcommand("AR1") ? 1 : 0;
  m.draws = options.random_parameters.DrawsOr(500);
  m.draw_type = SimulationDrawSettings.drawType;
  m.seed_base = RandomGeneratorState.seed;
  if (ScaledMnlFormInForce(L.form)) return AddScaledMnlParameters(L, m, F, err, unbuilt);
  m.gmxl = GmxlFormInForce(L.form) ? 1 : 0;
  // The nonlinear-utility form reads ;HFN as its utilities' scale (;SMN adds its random part).
  m.nl_tau = c.nlrp != 0 && c.second_scale_word != 0 ? 1 : 0;
  m.nl_scale = c.nlrp != 0 && (m.nl_tau != 0 || m.nh > 0) ? 1 : 0;
  if (!ReadErrorComponents(L.form, t, m, err)) return;
  if (m.nhe > 0 && m.ne == 0) {
    FailChoiceSetUp(err, 65, ";HF2=list is the heteroscedasticity of ;ECM=(...)");
    return;
  }

  // ;FCN, or the text the form implies.
  std::string fcn = SubcommandValueText("FCN");
  c.error_components_only = 0;
  if (fcn.empty()) {
    fcn = ImpliedFcnText(L, t, err);
    if (err != 0) return;
    if (c.re_mnl == 0) c.error_components_only = 1;
  }
  std::vector<FcnItem> items;
  for (const std::string& s : SplitItems(fcn)) {
    FcnItem f;
    if (!ReadFcnItem(L, t, m, s, f, err, unbuilt)) return;
    for (const FcnItem& e : items)
      if (e.beta == f.beta) {
        FailChoiceSetUp(
            err, 71,
            "Error, the following name is not a parameter:" + First(L.label[At(f.beta)], 8));
        return;
      }
    // One item at most carries the scale of the willingness-to-pay space form.
    if (f.scale_marked)
      for (const FcnItem& e : items)
        if (e.scale_marked) {
          FailChoiceSetUp(err, 71, "Only one parameter of ;FCN may be marked * (the scale).");
          return;
        }
    items.push_back(f);
  }
  if (items.empty()) {
    FailChoiceSetUp(err, 52, "You did not provide ;FCN=label(distn),... for RPL model.  ");
    return;
  }
  m.nr = static_cast<int>(items.size());
  std::vector<int> order;
  for (const FcnItem& f : items) order.push_back(f.beta);
  ReorderBetas(L, order);
  NoteMixedRegretBetas(order, L.nb, L.regret_count, c.regret != 0);
  StoreFcnItems(L, m, items);
  m.corr = m.nr > 1 && FindShortSubcommand("COR") ? 1 : 0;
  if (m.gmxl != 0) {
    CheckGmxlSetup(L, t.nalt, m, options, err);
    if (err != 0) return;
  }
  if (m.tied > 0 && (m.corr != 0 || m.ar1 != 0)) {
    FailChoiceSetUp(err, 71, ";COR & ;AR1 are not useable when beta=sigma is used.");
    return;
  }

  // The appended blocks.
  const int C = m.corr != 0 ? m.nr * (m.nr - 1) / 2 : 0;
  const int gmxl_count = m.gmxl != 0 ? 2 + (m.wtp != 0 ? 2 : 0) + (m.scv != 0 ? m.nr : 0) : 0;
  const int count = m.nr * m.t + m.nr + C + (m.ar1 != 0 ? m.nr : 0) +
                    (m.gmxl != 0 || m.nl_scale != 0 ? m.nh : m.nr * m.nh) + m.nl_tau + gmxl_count +
                    m.ne * (1 + m.nhe) + m.nx;
  if (L.k + count > kMaxChoiceParameters) {
    FailChoiceSetUp(err, 60, "Model is too large: Number of parameters up to 300.");
    return;
  }
  L.iv_first = L.nb;
  AppendMixedBlocks(L, t, m);
  // ;COR=values hold the terms marked 0.
  if (m.corr != 0 && !ApplyCorrelationValues(L, m, err)) return;
  // The value lists of the spreads, the AR(1) terms and the components' deviations.
  if (!ApplyMixedValueLists(L, m, err)) return;
  // A spread held at (about) 0 takes no AR(1) term.
  if (m.ar1 != 0)
    for (int k = 1; k <= m.nr; ++k)
      if (L.fixed[At(m.spread_first + k)] != 0 && L.start[At(m.spread_first + k)] <= 1e-9)
        L.fixed[At(m.ar_first + k)] = 1;
  // ;START with every parameter's value.
  if (!L.start_list.empty()) {
    if (static_cast<int>(L.start_list.size()) != L.k) {
      FailChoiceSetUp(err, 65, "Wrong number of starting values given");
      return;
    }
    for (int k = 1; k <= L.k; ++k) L.start[At(k)] = L.start_list[static_cast<std::size_t>(k - 1)];
    L.start_list.clear();
    L.start_given = 2;
  }
  // The draws: Halton takes at most 25 dimensions.
  if (m.nr + m.ne + m.nx + GmxlDimensions(m) + m.nl_tau > kMixedHaltonDimensions) {
    if (m.draw_type == 1) {
      m.halton_limited = 1;
      WriteOutputLine("Halton method is limited to 25 random parameters.");
    }
    m.draw_type = 0;
  }
  c.random_parameter_count = m.nr;
  c.random_parameter_draws = m.draws;
  ReadUsetAndBuildFreeMap(L, F, err);
  if (err != 0) return;
  TieSpreadsInFreeMap(L, m, F);
}

}  // namespace tbk
