// ROSTER lists and the PENS command (see roster_command.h).
#include "fsrc/plotdata/roster_command.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/scanners.h"
#include "fsrc/estimation/results/plot_senders.h"
#include "fsrc/estimation/results/plot_texts.h"
#include "fsrc/numerics/sorting.h"

namespace tbk {
namespace {

constexpr int kRosterError = 791;

void SyntaxError() {
  int err = 0;
  ReportErrorText(kRosterError, "Syntax error in ROSTER command", err);
}

// The value of a ROSTER item: the text from eq + 1 to last (blanks skipped), read with the
// item's end marked by ';'. False when it cannot be read.
bool ReadItemValue(int eq, int last, double& value) {
  int from = eq + 1;
  while (from <= last && CommandBuffer[from] == ' ') ++from;
  if (from > last) return false;
  const char kept = CommandBuffer[last + 1];
  CommandBuffer[last + 1] = ';';
  int ivalue = 0;
  int err = 0;
  ParseNumericValue(from, value, ivalue, 0, err);
  CommandBuffer[last + 1] = kept;
  return err == 0;
}

// Descending order of the values, each text moving with its value.
void SortDescending(RosterListsRecord& r) {
  const int n = r.value_count;
  std::vector<double> keys(static_cast<std::size_t>(n) + 1, 0.0);
  std::string texts(static_cast<std::size_t>(n) * kSortLabelLength, ' ');
  for (int k = 1; k <= n; ++k) {
    keys[static_cast<std::size_t>(k)] = -r.value[static_cast<std::size_t>(k)];
    texts.replace(static_cast<std::size_t>(k - 1) * kSortLabelLength, kSortLabelLength,
                  r.text[static_cast<std::size_t>(k)]);
  }
  HeapSortWithLabels(keys.data(), texts.data(), n);
  for (int k = 1; k <= n; ++k) {
    r.value[static_cast<std::size_t>(k)] = -keys[static_cast<std::size_t>(k)];
    r.text[static_cast<std::size_t>(k)] =
        texts.substr(static_cast<std::size_t>(k - 1) * kSortLabelLength, kSortLabelLength);
  }
}

}  // namespace

void ParseRosterCommand() {
  RosterListsRecord& r = RosterLists;
  r.text_count = 0;
  r.value_count = 0;
  r.value.fill(0.0);
  r.text.fill(std::string(kRosterTextLength, ' '));
  int pos = 0;
  int end = 0;
  FindSubcommand("VALU", pos, end);
  r.value_switch = pos != 0 ? 1 : 0;
  FindSubcommand("LIST", pos, end);
  if (pos == 0 || CommandBuffer[pos + 4] != '=') {
    SyntaxError();
    return;
  }
  int p = pos + 5;
  while (r.text_count < kRosterItems) {
    int u = p;
    while (u < end && CommandBuffer[u] != '\\') ++u;
    const int last = u - 1;  // the item's last character
    int text_end = last;
    double value = 0.0;
    if (r.value_switch == 1) {
      int eq = 0;
      for (int q = p; q <= last && eq == 0; ++q)
        if (CommandBuffer[q] == '=') eq = q;
      if (eq == 0 || !ReadItemValue(eq, last, value)) {
        SyntaxError();
        return;
      }
      text_end = eq - 1;
    }
    std::string text(CommandBuffer.View(p, std::min(text_end, p + kRosterTextLength - 1)));
    text.resize(kRosterTextLength, ' ');
    ++r.text_count;
    r.text[static_cast<std::size_t>(r.text_count)] = text;
    if (r.value_switch == 1) {
      ++r.value_count;
      r.value[static_cast<std::size_t>(r.value_count)] = value;
    }
    if (u >= end) break;
    p = u + 1;
  }
  if (r.value_switch == 1) SortDescending(r);
}

void RunPensCommand() {
  const int dollar = CommandBuffer.EndPosition();
  int p = 1;
  while (p < dollar) {
    int e = p;
    while (e < dollar && CommandBuffer[e] != ';') ++e;
    int err = 0;
    ParsePenDefinitions(CommandBuffer.View(p, e), err);
    if (err != 0) return;
    KeepPensAsStanding();
    p = e + 1;
  }
}

}  // namespace tbk
