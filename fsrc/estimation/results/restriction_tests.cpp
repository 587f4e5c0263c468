// The ;Test: lines of the coefficient table (see restriction_tests.h).
#include "fsrc/estimation/results/restriction_tests.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/estimation/keys/restriction_spec.h"
#include "fsrc/estimation/records/table_state.h"
#include "fsrc/numerics/chisq_f_t.h"
#include "fsrc/numerics/matrix_kernels.h"
#include "fsrc/numerics/views.h"
#include "platform/recio/format.h"

namespace tbk {

namespace {

// Computes the Wald test of the current restriction specification and places its text around the
// coefficient table. WriteRestrictionTestLines runs first: a single group goes straight into the
// page buffer, and its F line may be kept for AppendRestrictionFLine. Two or more groups are
// copied to file-level state for WriteRestrictionGroupListing after the table. That state lasts
// only until the next call of WriteRestrictionTestLines, so the three steps must run in this order
// for each table.
constexpr int kPanelNoF = -87;
// Largest residual degrees of freedom that fit the I5 field of the F line.
constexpr int kFDfLimit = 99999;

// Columns count from 1, and a column outside the line reads as blank, so the border checks work on
// short lines.
char At1(const std::string& line, int col) {
  return col >= 1 && col <= static_cast<int>(line.size()) ? line[At(col - 1)] : ' ';
}

// The borders of the box whose last line is line: left and right columns, 0 when none.
void FindBoxBorders(const std::string& line, int& left, int& right) {
  left = right = 0;
  if (At1(line, 1) == '+' && At1(line, 73) == '+') {
    left = 1;
    right = 73;
  } else if (At1(line, 15) == '+' && At1(line, 61) == '+') {
    left = 15;
    right = 61;
  } else if (At1(line, 1) == '+' && At1(line, 59) == '+') {
    left = 1;
    right = 59;
  } else {
    // Otherwise the first '+' in columns 1 to 40 is the left border and the next '+' after it the
    // right one.
    for (int c = 1; c <= 40 && left == 0; ++c)
      if (At1(line, c) == '+') left = c;
    if (left != 0)
      for (int c = left + 1; c <= static_cast<int>(line.size()) && right == 0; ++c)
        if (At1(line, c) == '+') right = c;
    // A lone '+' is no box, so callers need to test left only.
    if (right == 0) left = 0;
  }
}

// Inserts text before the last line of the page buffer.
void InsertBeforeLast(const std::string& text) {
  OutputPageBufferRecord& p = OutputPageBuffer;
  if (p.count == 0) {  // no summary: the table's rule takes line 1, the line follows it
    p.line[1] = OutputLine("");
    p.line[2] = OutputLine(text);
    p.count = 2;
    return;
  }
  // On a nearly full page the text is dropped without notice.
  if (p.count >= kPageBufferLines - 1) return;
  // The closing rule moves down one line, so successive inserts appear in the order they were
  // made.
  p.line[At(p.count + 1)] = p.line[At(p.count)];
  p.line[At(p.count)] = OutputLine(text);
  ++p.count;
}

// text framed: "|" in column left, the text from column left + 2, "|" in column right.
std::string Framed(const std::string& text, int left, int right) {
  std::string line(At(right), ' ');
  line[At(left - 1)] = '|';
  line[At(right - 1)] = '|';
  // With borders at 15 and 61 the room is 44 characters, columns 17 to 60; longer text is cut so
  // the right border stays in place.
  const int room = right - left - 2;
  line.replace(At(left + 1), std::min<std::size_t>(text.size(), At(room)),
               text.substr(0, At(room)));
  return line;
}

bool group_listing_pending = false;
RestrictionSpecStateRecord listed_groups;  // the groups of the pending listing
std::string pending_f_line;                // the F form, added once the box is opened

}  // namespace

bool WriteRestrictionTestLines(int K, const double* b, const double* V, const int* codes,
                               int form) {
  // Cleared before any early return, so nothing left from a previous table is printed with this
  // one.
  group_listing_pending = false;
  pending_f_line.clear();
  if (RestrictionMode() != kRestrictionModeTest || form == -2) return false;
  // V packed, b and the plain variable numbers of the codes, all 1-based.
  std::vector<double> Vp(At(K * (K + 1) / 2 + 1), 0.0), bb(b, b + K + 1);
  // Form -1 means V is already packed; otherwise it is read as a full K x K matrix and its lower
  // triangle is packed.
  const Mat1<const double> Vfull(V, K, K);
  for (int i = 1; i <= K; ++i)
    for (int j = 1; j <= i; ++j)
      Vp[At(PackedIndex(i, j))] = form == -1 ? V[PackedIndex(i, j)] : Vfull(i, j);
  std::vector<int> raw(codes + 1, codes + 1 + K), plain(At(K));
  for (int& c : raw) c = std::abs(c);
  DecodeLagCodes(raw, plain);
  // The decoder works from index 0; the extra leading element makes plain[1] the first parameter.
  plain.insert(plain.begin(), 0);
  RestrictionSystem sys;
  double W = 0.0;
  int err = 0;
  ParseRestrictionSpec(K, plain.data(), sys, bb.data(), Vp.data(), W, false, err);
  if (err != 0) {
    SetRestrictionMode(0);
    return false;
  }
  // The test mode stays on here because the listing counts as pending only while it is set.
  if (sys.groups.group_count >= 2) {
    listed_groups = sys.groups;
    group_listing_pending = true;
    return false;
  }
  SetRestrictionMode(0);
  if (sys.J == 0) return false;
  const int J = sys.J;
  double p = 1.0;
  ChiSquaredProbability(J, W, p);
  const std::string wide = recio::FormatLine(
      "('Wald Test:   Chi-squared [',I3,']    =',F15.3,'  Prob C2 > C2* =',F9.5)", {J, W, p});
  bool wide_box = false;
  int left = 0, right = 0;
  if (OutputPageBuffer.count >= 1)
    FindBoxBorders(OutputPageBuffer.line[At(OutputPageBuffer.count)], left, right);
  // Borders at 1 and 73 differ by 72 and take the one-line form; 15 and 61 differ by 46 and take
  // two shorter lines.
  if (left != 0 && right - left >= 72) {
    wide_box = true;
    InsertBeforeLast(Framed(wide.substr(0, 69), left, right));
  } else if (left != 0) {
    InsertBeforeLast(
        Framed(recio::FormatLine("('Wald test of',I7,' linear restrictions')", {J}).substr(0, 39),
               left, right));
    InsertBeforeLast(std::string(At(left - 1), ' ') +
                     recio::FormatLine("('| Chi-squared = ',F7.2,', P value = ',F6.4)", {W, p}));
  } else {
    InsertBeforeLast(wide);
  }
  int set_err = 0;
  // Three restrictions store W as CHISQ003.
  SetScalarByName(EngineName(recio::FormatLine("(A5,I3.3)", {"CHISQ", J})), W, set_err);
  const WaldFormStateRecord& wf = WaldFormState;
  if (wf.f_form == 1 && wf.residual_df <= kFDfLimit && wf.panel_no_f_mark != kPanelNoF &&
      wf.residual_df > 0) {
    // W = 12 with J = 3 gives F = 4 on 3 and residual_df degrees of freedom.
    const double F = W / J;
    double pf = 1.0;
    FTailProbability(F, J, wf.residual_df, pf);
    pending_f_line = recio::FormatLine(
        "('F Test:',6X,'F ratio[',I2,',',I5,']    =',F15.3,'  Prob F  > F*  =',F9.5)",
        {J, wf.residual_df, F, pf});
  }
  return wide_box;
}

void AppendRestrictionFLine() {
  if (pending_f_line.empty()) return;
  if (OutputPageBuffer.count < kPageBufferLines - 1)
    OutputPageBuffer.line[At(++OutputPageBuffer.count)] = OutputLine(pending_f_line);
  // Cleared even when the page had no room, so the line cannot turn up in a later table.
  pending_f_line.clear();
}

bool RestrictionGroupListingPending() {
  return group_listing_pending && RestrictionMode() == kRestrictionModeTest;
}

void WriteRestrictionGroupListing() {
  if (!RestrictionGroupListingPending()) return;
  group_listing_pending = false;
  const RestrictionSpecStateRecord& st = listed_groups;
  WriteOutputFormat("('Chi squared tests of linear restrictions.',' Degrees of freedom shown')",
                    {});
  WriteOutputFormat("('in [.]. Equals zero is implied if no specific',' value was given.')", {});
  std::size_t from = 0;
  for (int g = 1; g <= st.group_count; ++g) {
    // Group g takes the g-th piece of the specification text, ended by '|', ';' or '$'; at most 51
    // characters of it are shown.
    std::size_t to = st.test_text.find_first_of("|;$", from);
    if (to == std::string::npos) to = st.test_text.size();
    const std::string text = st.test_text.substr(from, std::min<std::size_t>(to - from, 51));
    from = to + 1;
    WriteOutputFormat("(I2,'. Restriction:',A)", {g, text});
    WriteOutputFormat(
        "(4X,'Chi squared[',I2,'] = ',F12.3,', P value = ',F6.4)",
        {static_cast<int>(st.group_df[At(g)]), st.group_chi2[At(g)], st.group_p[At(g)]});
  }
  WriteOutputLine(std::string(77, '-'));
  // Switching the mode off ends the specification, so it is not tested again at the next table.
  SetRestrictionMode(0);
}

}  // namespace tbk
