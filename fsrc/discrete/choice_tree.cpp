// The ;TREE reader and the cross-reference tables of the tree (see choice_tables.h).
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/discrete/choice_tables.h"
#include "fsrc/discrete/discrete_options.h"
#include "fsrc/discrete/gnl_model.h"
#include "fsrc/estimation/keys/model_switches.h"
#include "fsrc/estimation/records/prescan_records.h"

namespace tbk {

namespace {

// Turns the ;TREE text of a choice command into numbered trunk, limb, branch and alternative
// tables. ParseChoiceTree copies the value out of CommandBuffer without blanks, TreeReader splits
// it from the outside in (braces, brackets, parentheses) into nested structures, and FillTables
// flattens these into the record. Without ;TREE, OneBranchTree supplies the structure; for the
// generalized nested logit, ReadGnlTree hands the branches over as nests and files a one-branch
// tree. The alternatives' names must already be in the record, since the reader looks them up
// there. A syntax error returns before FillTables, so the tree tables keep their earlier contents.
constexpr int kMaxTreePositions = 1000;
constexpr std::string_view kOverflow = "The model is too complex - too many parts. Table overflow.";

// One digit of a default label; a number above 9 shows as "*".
std::string Digit(int n) {
  return n <= 9 ? std::to_string(n) : std::string("*");
}

// The tree as read, before it goes into the tables.
struct ReadBranch {
  EngineName name;
  // Numbers from 1 to nalt, in the order the tree lists them; FillTables carries that order into
  // tree_order.
  std::vector<int> alternatives;
};
struct ReadLimb {
  EngineName name;
  std::vector<ReadBranch> branches;
};
struct ReadTrunk {
  EngineName name;
  std::vector<ReadLimb> limbs;
};

class TreeReader {
 public:
  // The alternatives' names come from tables.
  TreeReader(const ChoiceSetTablesRecord& tables, std::string text)
      : tables_(tables), text_(std::move(text)) {}

  // err := 0 or the choice-model error number.
  bool Read(std::vector<ReadTrunk>& trunks, int& err) {
    // Failure is assumed from the start: a plain "return false" below means error 1, the deeper
    // readers overwrite it with a more exact code, and only the end of the method sets 0.
    err = 1;
    std::vector<std::pair<std::string, std::string>> parts;  // name, body
    if (text_.find('{') == std::string::npos && text_.find('}') == std::string::npos) {
      parts.emplace_back(std::string(), text_);
    } else {
      std::size_t s = 0;
      for (;;) {
        const std::size_t open = text_.find('{', s);
        if (open == std::string::npos) return false;
        const std::size_t close = text_.find('}', open + 1);
        if (close == std::string::npos) return false;
        // Trunks do not nest. In "A{B{C}" the second opening brace is at offset 3 and the closing
        // one at 5, so the text is refused.
        const std::size_t nested = text_.find('{', open + 1);
        if (nested != std::string::npos && nested < close) return false;
        const std::string name = text_.substr(s, open - s);
        if (name.find('}') != std::string::npos) return false;
        parts.emplace_back(name, text_.substr(open + 1, close - open - 1));
        // The text may end here; otherwise a comma must follow at once, a test that relies on
        // ParseChoiceTree having dropped the blanks. After a trailing comma the next search finds
        // no brace and the read fails.
        if (close + 1 >= text_.size()) break;
        if (text_[close + 1] != ',') return false;
        s = close + 2;
      }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const int t = static_cast<int>(i) + 1;
      if (t > kMaxTrunks) return Overflow(err);
      // ReadBranches takes the trunk number for its default names from this member, because
      // AddLimb does not pass it on.
      current_trunk_ = t;
      ReadTrunk trunk;
      const std::string name = TrimmedText(parts[i].first);
      trunk.name =
          name.empty() ? EngineName("Trunk{" + Digit(t) + "}") : EngineName(UpperCased(name));
      if (!ReadLimbs(parts[i].second, t, trunk, err)) return false;
      trunks.push_back(std::move(trunk));
    }
    err = 0;
    return true;
  }

 private:
  static bool Overflow(int& err) {
    SetChoiceModelMessage(kOverflow);
    err = 20;
    return false;
  }

  // Splits a trunk's body at its brackets. Without brackets the whole body is one limb; once there
  // is one, the other parts need them too, so in "X[A],B" the search after the comma finds none
  // and gives error 9.
  bool ReadLimbs(const std::string& body, int t, ReadTrunk& trunk, int& err) {
    if (body.find('[') == std::string::npos) {
      if (body.find(']') != std::string::npos) {
        err = 9;
        return false;
      }
      ReadLimb limb;
      limb.name = EngineName("Lmb[1|" + Digit(t) + "]");
      if (!AddLimb(trunk, std::move(limb), body, err)) return false;
      return true;
    }
    std::size_t s = 0;
    for (;;) {
      const std::size_t open = body.find('[', s);
      if (open == std::string::npos) {
        err = 9;
        return false;
      }
      const std::size_t close = body.find(']', open + 1);
      if (close == std::string::npos) {
        err = 9;
        return false;
      }
      const int l = static_cast<int>(trunk.limbs.size()) + 1;
      ReadLimb limb;
      const std::string name = TrimmedText(body.substr(s, open - s));
      limb.name = name.empty() ? EngineName("Lmb[" + Digit(l) + ":" + Digit(t) + "]")
                               : EngineName(UpperCased(name));
      if (!AddLimb(trunk, std::move(limb), body.substr(open + 1, close - open - 1), err))
        return false;
      if (close + 1 >= body.size()) return true;
      if (body[close + 1] != ',') {
        err = 1;
        return false;
      }
      s = close + 2;
      if (s >= body.size()) {
        err = 1;
        return false;
      }
    }
  }

  // The limit counts limbs over all trunks, while l restarts at 1 in each trunk and serves the
  // default branch names. The limb is stored first and ReadBranches then fills it through a
  // reference, so nothing may add to trunk.limbs until that call returns.
  bool AddLimb(ReadTrunk& trunk, ReadLimb limb, const std::string& text, int& err) {
    ++limbs_;
    if (limbs_ > kMaxLimbs) return Overflow(err);
    const int l = static_cast<int>(trunk.limbs.size()) + 1;
    trunk.limbs.push_back(std::move(limb));
    return ReadBranches(text, l, trunk.limbs.back(), err);
  }

  bool ReadBranches(const std::string& text, int l, ReadLimb& limb, int& err) {
    const int t = current_trunk_;
    std::size_t s = 0;
    while (s < text.size()) {
      const std::size_t open = text.find('(', s);
      // With no parenthesis left, the rest is one unnamed branch, commas included.
      if (open == std::string::npos) {
        if (!AddBranch(limb, std::string(), text.substr(s), l, t, err)) return false;
        return true;
      }
      // A comma before the parenthesis ends an unnamed branch. In "CAR,BUS(X,Y)" it is found at 3,
      // so CAR is added alone and s becomes 4; on the next pass the same comma lies before s and
      // is ignored, and BUS becomes the name of the branch holding X and Y.
      const std::size_t comma = text.rfind(',', open);
      if (comma != std::string::npos && comma >= s) {
        if (!AddBranch(limb, std::string(), text.substr(s, comma - s), l, t, err)) return false;
        s = comma + 1;
        continue;
      }
      const std::size_t close = text.find(')', open + 1);
      if (close == std::string::npos) {
        err = 10;
        return false;
      }
      if (!AddBranch(limb, TrimmedText(text.substr(s, open - s)),
                     text.substr(open + 1, close - open - 1), l, t, err))
        return false;
      if (close + 1 >= text.size()) return true;
      if (text[close + 1] != ',') {
        err = 13;
        return false;
      }
      s = close + 2;
      if (s >= text.size()) {
        err = 1;
        return false;
      }
    }
    return true;
  }

  // Resolves the list of names to alternative numbers and adds the branch to the limb only when
  // all of them are found. Like the limbs, branches are counted over the whole tree.
  bool AddBranch(ReadLimb& limb, const std::string& name, const std::string& list, int l, int t,
                 int& err) {
    const int b = static_cast<int>(limb.branches.size()) + 1;
    ++branches_;
    if (branches_ > kMaxBranches || b > kMaxBranches) return Overflow(err);
    ReadBranch branch;
    branch.name = name.empty() ? EngineName("B(" + Digit(b) + "|" + Digit(l) + "_" + Digit(t) + ")")
                               : EngineName(UpperCased(name));
    // Branch names must differ across the whole tree, not just within a limb, so names_ is kept
    // for the life of the reader.
    for (const EngineName& earlier : names_)
      if (earlier == branch.name) {
        err = 11;
        return false;
      }
    names_.push_back(branch.name);
    std::size_t s = 0;
    for (;;) {
      std::size_t e = list.find(',', s);
      if (e == std::string::npos) e = list.size();
      const std::string item = UpperCased(TrimmedText(list.substr(s, e - s)));
      int found = 0;
      // An empty item, as in "CAR,,BUS" or an empty list, leaves found at 0 and ends in error 12,
      // and so does a name of more than eight characters. The search stops at nalt because
      // FillTables uses the later entries for branches, limbs and trunks.
      if (!item.empty() && item.size() <= 8) {
        const EngineName n(item);
        for (int a = 1; a <= tables_.nalt; ++a)
          if (tables_.name[At(a)].upper() == n) {
            found = a;
            break;
          }
      }
      if (found == 0) {
        err = 12;
        return false;
      }
      if (++positions_ > kMaxTreePositions) return Overflow(err);
      branch.alternatives.push_back(found);
      // Here e equals the list's size only for the last item. A trailing comma leads to one more
      // item, which is empty and is refused.
      if (e >= list.size()) break;
      s = e + 1;
    }
    limb.branches.push_back(std::move(branch));
    return true;
  }

 private:
  const ChoiceSetTablesRecord& tables_;
  std::string text_;
  int current_trunk_ = 1;
  int limbs_ = 0;
  int branches_ = 0;
  int positions_ = 0;
  std::vector<EngineName> names_;
};

// The tables from the tree as read, with the cross-references.
void FillTables(ChoiceSetTablesRecord& t, const std::vector<ReadTrunk>& trunks) {
  const int nalt = t.nalt;
  t.trunk_count = static_cast<int>(trunks.size());
  int L = 0, B = 0, p = 0;
  for (int tr = 1; tr <= t.trunk_count; ++tr) {
    const ReadTrunk& trunk = trunks[static_cast<std::size_t>(tr - 1)];
    t.trunk_name[At(tr)] = trunk.name;
    t.limbs_per_trunk[At(tr)] = static_cast<int>(trunk.limbs.size());
    for (int l = 1; l <= t.limbs_per_trunk[At(tr)]; ++l) {
      const ReadLimb& limb = trunk.limbs[static_cast<std::size_t>(l - 1)];
      ++L;
      t.limb_name[At(L)] = limb.name;
      t.branches_per_limb[At(tr)][At(l)] = static_cast<int>(limb.branches.size());
      for (int b = 1; b <= t.branches_per_limb[At(tr)][At(l)]; ++b) {
        const ReadBranch& branch = limb.branches[static_cast<std::size_t>(b - 1)];
        ++B;
        t.branch_name[At(B)] = branch.name;
        t.alternatives_per_branch[At(tr)][At(l)][At(b)] =
            static_cast<int>(branch.alternatives.size());
        for (int a : branch.alternatives) {
          ++p;
          t.tree_order[At(p)] = a;
          // An alternative listed twice would keep only its last place in these tables.
          // ParseChoiceTree therefore accepts each one exactly once, and ReadGnlTree, where
          // repeats are allowed, files a one-branch tree.
          t.position_of[At(a)] = p;
          t.limb_of[At(a)] = L;
          t.branch_of[At(a)] = B;
          t.trunk_of[At(a)] = tr;
        }
      }
    }
  }
  t.limb_total = L;
  t.branch_total = B;
  t.alternatives_in_tree = p;
  // The names of the tree follow those of the alternatives. With 4 alternatives, 2 branches, 1
  // limb and 1 trunk, the branches take 5 and 6, the limb 7 and the trunk 8.
  for (int b = 1; b <= B; ++b) t.name[At(nalt + b)] = t.branch_name[At(b)];
  for (int l = 1; l <= L; ++l) t.name[At(nalt + B + l)] = t.limb_name[At(l)];
  for (int tr = 1; tr <= t.trunk_count; ++tr) t.name[At(nalt + B + L + tr)] = t.trunk_name[At(tr)];
}

// The tree without ;TREE: one trunk, limb and branch holding every alternative in ;CHOICES
// order.
ReadTrunk OneBranchTree(int nalt) {
  ReadTrunk trunk;
  trunk.name = EngineName("Trunk{1}");
  ReadLimb limb;
  limb.name = EngineName("Lmb[1:1]");
  ReadBranch branch;
  branch.name = EngineName("B(1:1_1)");
  for (int a = 1; a <= nalt; ++a) branch.alternatives.push_back(a);
  limb.branches.push_back(std::move(branch));
  trunk.limbs.push_back(std::move(limb));
  return trunk;
}

// The generalized nested logit: the branches of the tree, in order, are its nests, and an
// alternative may stand in several of them. The situations are then read as one branch holding
// every alternative in ;CHOICES order.
void ReadGnlTree(ChoiceSetTablesRecord& t, const std::vector<ReadTrunk>& trunks, int& err) {
  // The two vectors run in parallel: the nest named names[i] holds the alternatives in lists[i].
  std::vector<EngineName> names;
  std::vector<std::vector<int>> lists;
  for (const ReadTrunk& tr : trunks)
    for (const ReadLimb& l : tr.limbs)
      for (const ReadBranch& b : l.branches) {
        names.push_back(b.name);
        lists.push_back(b.alternatives);
      }
  SetGnlMemberships(t.nalt, names, lists, err);
  if (err != 0) return;
  FillTables(t, {OneBranchTree(t.nalt)});
}

}  // namespace

void ParseChoiceTree(const ChoiceModelSwitchesRecord& form, ChoiceSetTablesRecord& t,
                     int tree_position, int random_utility_form, int& err) {
  const int n = t.nalt;
  err = 0;
  // The form is cleared first and set only after an ordinary ;TREE has been filed, so it stays 0
  // on errors, without a tree and for the generalized nested logit.
  t.random_utility_form = 0;
  std::vector<ReadTrunk> trunks;
  // The generalized nested logit reads its nests from ;TREE.
  if (tree_position == 0 && form.gnl == 1) {
    SetChoiceModelMessage("GNL model needs ;TREE=... to define its branches.");
    err = 20;
    return;
  }
  if (tree_position == 0) {
    trunks.push_back(OneBranchTree(n));
    FillTables(t, trunks);
    return;
  }
  // The value runs to the next ";" or "$"; a text with neither is a syntax error.
  std::string text;
  int p = tree_position;
  for (; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') break;
    if (c != ' ') text += c;
  }
  if (p > kCommandBufferLength || text.empty()) {
    err = 1;
    return;
  }
  TreeReader reader(t, text);
  if (!reader.Read(trunks, err)) return;
  if (form.gnl == 1) {
    ReadGnlTree(t, trunks, err);
    return;
  }
  // The count and the marks in seen together prove that each alternative stands in the tree
  // exactly once. With three alternatives, "(A,B)" lists two and gives error 14, while "(A,B),(B)"
  // lists three but leaves C unmarked and gives error 15.
  int listed = 0;
  for (const ReadTrunk& tr : trunks)
    for (const ReadLimb& l : tr.limbs)
      for (const ReadBranch& b : l.branches) listed += static_cast<int>(b.alternatives.size());
  if (n + 3 > kExtendedChoiceNames) {
    SetChoiceModelMessage(kOverflow);
    err = 20;
    return;
  }
  if (listed != n) {
    err = 14;
    return;
  }
  std::vector<int> seen(static_cast<std::size_t>(n) + 1, 0);
  for (const ReadTrunk& tr : trunks)
    for (const ReadLimb& l : tr.limbs)
      for (const ReadBranch& b : l.branches)
        for (int a : b.alternatives) seen[static_cast<std::size_t>(a)] = 1;
  for (int a = 1; a <= n; ++a)
    if (seen[static_cast<std::size_t>(a)] == 0) {
      err = 15;
      return;
    }
  int branches = 0, limbs = 0;
  for (const ReadTrunk& tr : trunks) {
    limbs += static_cast<int>(tr.limbs.size());
    for (const ReadLimb& l : tr.limbs) branches += static_cast<int>(l.branches.size());
  }
  if (n + branches + limbs + static_cast<int>(trunks.size()) > kExtendedChoiceNames) {
    SetChoiceModelMessage(kOverflow);
    err = 20;
    return;
  }
  FillTables(t, trunks);
  t.random_utility_form = random_utility_form;
  if (t.trunk_count > 1 && t.random_utility_form != 0) {
    // The report's code goes into a local, so err stays 0 and the model continues with the form
    // switched off.
    int e = 0;
    ReportErrorText(1026, "Randum Utility form is only for 2 or 3 level models.", e);
    t.random_utility_form = 0;
  }
}

}  // namespace tbk
