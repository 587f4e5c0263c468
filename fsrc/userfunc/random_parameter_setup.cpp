// The set-up of random-parameter functions (see random_parameter_setup.h).
#include "fsrc/userfunc/random_parameter_setup.h"
#include "fsrc/core/text_utils.h"

#include <cstdlib>
#include <string>

#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr std::string_view kNoOpener = "Did not find opening ( or [";
constexpr std::string_view kUnpaired = "Unpaired enclosures. Found (...] or [...)";
constexpr std::string_view kBadStart = "Problem reading starting value";
constexpr std::string_view kBadType = "Only types N, C, L, U, T, O, Z supported.";
constexpr std::string_view kBadPattern = "Problem in pattern for heterogeneity";

std::string First(const EngineName& name, std::size_t n) {
  const std::string s(name.str());
  return s.substr(0, std::min(n, s.size()));
}

std::string Digit(int i) {
  return std::to_string(i % 10);
}

bool ReadNumber(std::string_view text, double& value) {
  const std::string s(text);
  if (s.empty()) return false;
  char* end = nullptr;
  value = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size();
}

}  // namespace

int RandomParameterTypeOfLetter(char letter) {
  switch (letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter) {
    case 'N':
      return -1;
    case 'C':
      return 0;
    case 'L':
      return 1;
    case 'U':
      return 2;
    case 'T':
      return 3;
    case 'O':
      return 4;
    case 'Z':
      return 17;
    default:
      return 999;
  }
}

std::string RandomParameterSpecMessage(int parameter, std::string_view reason) {
  std::string r(reason);
  r.resize(40, ' ');
  return recio::FormatLine("('RP Spec.',I3,':',A40)", {parameter, r});
}

int ReadRandomParameterLabels(std::string_view text, const std::vector<EngineName>& het,
                              int correlated, RandomParameterMapRecord& map, int& parameter,
                              std::string& reason) {
  map = RandomParameterMapRecord{};
  const int H = static_cast<int>(het.size());
  parameter = 0;
  std::size_t from = 0;
  auto fail = [&](int code, std::string_view why) {
    reason = std::string(why);
    return code;
  };
  while (from < text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    const std::string_view item = text.substr(from, comma - from);
    from = comma + 1;
    ++parameter;
    const std::size_t open = item.find_first_of("([");
    if (open == std::string_view::npos || open == 0) return fail(815, kNoOpener);
    const char opener = item[open];
    const char closer = item.back();
    if ((closer != ')' && closer != ']') || (opener == '(') != (closer == ')'))
      return fail(816, kUnpaired);
    const std::string_view inside = item.substr(open + 1, item.size() - open - 2);
    const std::size_t bar = inside.find('|');
    double start = 0.0;
    if (!ReadNumber(inside.substr(0, bar), start)) return fail(817, kBadStart);
    int type = kNonrandomType;
    int in_block = 0;
    std::string pattern;
    if (opener == '(') {
      if (bar == std::string_view::npos) return fail(818, kBadType);
      std::string_view spec = inside.substr(bar + 1);
      in_block = 1;
      if (!spec.empty() && spec[0] == '.') {
        in_block = 0;
        spec.remove_prefix(1);
      }
      type = spec.empty() ? 999 : RandomParameterTypeOfLetter(spec[0]);
      if (type == 999) return fail(818, kBadType);
      pattern = std::string(spec.substr(1));
      if (!pattern.empty()) {
        if (static_cast<int>(pattern.size()) != H ||
            pattern.find_first_not_of("01") != std::string::npos)
          return fail(819, kBadPattern);
      }
    } else if (bar != std::string_view::npos) {
      return fail(817, kBadStart);
    }
    map.listed_label.push_back(
        EngineName(UpperCased(item.substr(0, std::min<std::size_t>(open, 8)))));
    map.listed_start.push_back(start);
    map.listed_type.push_back(type);
    map.listed_in_block.push_back(in_block);
    map.listed_pattern.push_back(pattern.empty() ? std::string(static_cast<std::size_t>(H), '1')
                                                 : pattern);
  }
  map.listed = parameter;
  parameter = 0;

  // The full map: random means, nonrandom means, scales, heterogeneity, correlations.
  auto add = [&](const EngineName& label, double start, int estimated) {
    map.label.push_back(label);
    map.start.push_back(start);
    map.estimated.push_back(estimated);
    return static_cast<int>(map.label.size()) - 1;
  };
  std::vector<int> random;  // listed numbers of the random parameters, in order
  for (int k = 1; k <= map.listed; ++k)
    if (map.listed_type[static_cast<std::size_t>(k)] != kNonrandomType) random.push_back(k);
  const int R = static_cast<int>(random.size());
  for (int k : random) {
    add(map.listed_label[static_cast<std::size_t>(k)],
        map.listed_start[static_cast<std::size_t>(k)], kFreeTerm);
    map.listed_of_mean.push_back(k);
  }
  for (int k = 1; k <= map.listed; ++k) {
    if (map.listed_type[static_cast<std::size_t>(k)] != kNonrandomType) continue;
    add(map.listed_label[static_cast<std::size_t>(k)],
        map.listed_start[static_cast<std::size_t>(k)], kFreeTerm);
    map.listed_of_mean.push_back(k);
  }
  map.mean_count = map.listed;
  for (int i = 1; i <= R; ++i) {
    const int k = random[static_cast<std::size_t>(i - 1)];
    const int type = map.listed_type[static_cast<std::size_t>(k)];
    const EngineName& l = map.listed_label[static_cast<std::size_t>(k)];
    const int estimated = type == 0 ? kHeldAtStart : type == 4 ? -i : kFreeTerm;
    add(EngineName("s" + First(l, 7)), 0.0, estimated);
  }
  for (int i = 1; i <= R; ++i) {
    const int k = random[static_cast<std::size_t>(i - 1)];
    const EngineName& l = map.listed_label[static_cast<std::size_t>(k)];
    const std::string& pattern = map.listed_pattern[static_cast<std::size_t>(k)];
    for (int h = 1; h <= H; ++h)
      add(EngineName(First(l, 3) + Digit(i) + First(het[static_cast<std::size_t>(h - 1)], 3) +
                     Digit(h)),
          0.0, pattern[static_cast<std::size_t>(h - 1)] == '1' ? kFreeTerm : kHeldAtStart);
  }
  if (correlated != 0) {
    for (int i = 2; i <= R; ++i)
      for (int j = 1; j < i; ++j) {
        const int ki = random[static_cast<std::size_t>(i - 1)];
        const int kj = random[static_cast<std::size_t>(j - 1)];
        auto held = [&](int k) {
          const int t = map.listed_type[static_cast<std::size_t>(k)];
          return t == 0 || t == 4 || map.listed_in_block[static_cast<std::size_t>(k)] == 0;
        };
        add(EngineName(First(map.listed_label[static_cast<std::size_t>(ki)], 3) + Digit(i) +
                       First(map.listed_label[static_cast<std::size_t>(kj)], 3) + Digit(j)),
            0.0, held(ki) || held(kj) ? kHeldAtStart : kFreeTerm);
      }
  }
  map.random_count = R;
  map.heterogeneity_count = H;
  map.correlated = correlated;
  map.full_count = static_cast<int>(map.label.size()) - 1;
  for (int p = 1; p <= map.full_count; ++p)
    if (map.estimated[static_cast<std::size_t>(p)] == kFreeTerm) ++map.free_count;
  return 0;
}

}  // namespace tbk
