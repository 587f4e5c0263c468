// The nested multinomial logit's tree reader (see nested_mlogit_tree.h).
#include "fsrc/discrete/nested_mlogit_tree.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"

namespace tbk {

namespace {

// Reads a branch list from left to right in one pass, cutting it at the parentheses and then at
// the commas inside them. Each item becomes an outcome position, and a finished branch adds its
// label and members to the tree together, so the two lists stay parallel. A syntax error stops the
// pass through one common failure path. The check that the branches cover the outcomes has to wait
// until the whole list is read.
constexpr std::size_t kTreeTextLimit = 10000;
constexpr std::size_t kLabelLength = 8;

// The position (1..E) of one listed outcome: a label, or a number 1..E (any number when there
// are no labels); 0 when it is neither.
int OutcomePosition(std::string_view item, std::span<const EngineName> labels) {
  // Case and outer blanks are ignored, and only the first 8 characters count, so "Automobile" is
  // compared as AUTOMOBI. Labels are tried before numbers, so an outcome labelled 2 wins over
  // position 2.
  const std::string name = UpperCased(TrimmedText(item));
  if (name.empty()) return 0;
  for (std::size_t e = 0; e < labels.size(); ++e)
    if (UpperCased(labels[e].trimmed()) == name.substr(0, kLabelLength))
      return static_cast<int>(e) + 1;
  // The limit of 6 digits keeps the value within the range of stoi.
  if (!std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      name.size() > 6)
    return 0;
  const int k = std::stoi(name);
  if (k < 1 || (!labels.empty() && k > static_cast<int>(labels.size()))) return 0;
  return k;
}

int Fail() {
  SetMessage(kNestedMlogitTreeMessage);
  return kNestedMlogitTreeError;
}

}  // namespace

int ParseNestedMlogitTree(std::string_view text, std::span<const EngineName> labels,
                          NestedMlogitTree& tree) {
  // A failure further down leaves the branches read so far in tree, so its contents count only
  // when 0 is returned.
  tree = NestedMlogitTree{};
  text = text.substr(0, std::min(text.size(), kTreeTextLimit));
  const std::size_t end = std::min(text.find_first_of(";$"), text.size());
  const std::string_view branches = text.substr(0, end);
  std::size_t start = 0;
  while (true) {
    const std::size_t open = branches.find('(', start);
    if (open == std::string_view::npos) return Fail();
    const std::size_t close = branches.find(')', open + 1);
    if (close == std::string_view::npos) return Fail();
    // A second "(" before the ")", or a ")" before the "(", is misplaced.
    const std::string_view head = branches.substr(start, open - start);
    const std::string_view inside = branches.substr(open + 1, close - open - 1);
    if (head.find_first_of("()") != std::string_view::npos ||
        inside.find('(') != std::string_view::npos)
      return Fail();
    if (tree.Branches() == kNestedMlogitBranchLimit) return Fail();
    const int number = tree.Branches() + 1;
    std::string label = std::string("Branch") + static_cast<char>('0' + number / 10) +
                        static_cast<char>('0' + number % 10);
    if (head.size() >= 2) {
      const std::string given = TrimmedText(head);
      if (!given.empty()) label = std::string(given.substr(0, kLabelLength));
    }
    std::vector<int> members;
    std::size_t item = 0;
    while (true) {
      // The last item ends at the end of the list. An empty item, as in "()" or "(a,,b)", gives
      // position 0 and is refused.
      const std::size_t comma = std::min(inside.find(',', item), inside.size());
      const int k = OutcomePosition(inside.substr(item, comma - item), labels);
      if (k == 0) return Fail();
      members.push_back(k);
      if (comma == inside.size()) break;
      item = comma + 1;
    }
    tree.label.push_back(label);
    tree.members.push_back(std::move(members));
    std::size_t next = close + 1;
    while (next < branches.size() && branches[next] == ' ') ++next;
    if (next >= branches.size()) break;
    if (branches[next] != ',') return Fail();
    start = next + 1;
  }
  // Without labels the number of outcomes is unknown here, so repeated or left-out positions pass
  // unchecked.
  if (!labels.empty()) {
    std::vector<int> seen(labels.size() + 1, 0);
    for (const auto& m : tree.members)
      for (const int k : m) ++seen[static_cast<std::size_t>(k)];
    for (std::size_t e = 1; e <= labels.size(); ++e)
      if (seen[e] != 1) return Fail();
  }
  return 0;
}

}  // namespace tbk
