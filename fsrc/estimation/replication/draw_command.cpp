// DRAW (see draw_command.h). The order of work:
//   the base sample back -> ;PDS= groups of the sample's rows -> N read -> the replacement
//   switch -> N groups or N rows drawn -> the drawn sample in force.
// Every refusal leaves the base sample, no draw in force.
#include "fsrc/estimation/replication/draw_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/errors.h"
#include "fsrc/core/observation_loop.h"
#include "fsrc/core/scanners.h"
#include "fsrc/core/workspace.h"
#include "fsrc/numerics/random.h"
#include "platform/recio/format.h"

namespace tbk {

int DrawnGroupCount = 0;

namespace {

constexpr int kDrawError = 452;
constexpr int kDrawSyntaxError = 453;
constexpr int kEqualsSearch = 100;  // the '=' of N= lies within the first 100 characters

constexpr std::string_view kPanelBaseText = "Base sample for panel/bootstrap must be < 400,000";
constexpr std::string_view kPanelSpecText = "DRAW ; PDS=spec. Could not identify spec.";
constexpr std::string_view kGroupSizeText = "Counter for panel group sizes is nonpositive.";
constexpr std::string_view kGroupSumText = "Sum of counts is > full sample. Check variable.";
constexpr std::string_view kGroupCountText = "Bootstrap sample is > 50000 groups. Must exit.";
constexpr std::string_view kSyntaxText = "Expected DRAW;N=number$ (;REP optional). Check syntax.";
constexpr std::string_view kInvalidNText = "Invalid N for DRAW, < 0 or > 100000 (50000 for panel)";
constexpr std::string_view kPanelOverflowText = "Bootstrap sample exceeds 100,000 obs. Must exit.";
constexpr std::string_view kPlainLimitText = "Maximum current sample for bootstrap is 780,000.";

// The rows of the current sample in sample order.
std::vector<int> SampleRows(int count) {
  std::vector<int> rows(static_cast<std::size_t>(std::max(count, 0)));
  int n = 0;
  int previous = 0;
  while (n < count) {
    const int got = FindSampleRows(n + 1, previous, rows.data() + n, std::min(count - n, 4096));
    if (got <= 0) break;
    n += got;
    previous = rows[static_cast<std::size_t>(n - 1)];
  }
  rows.resize(static_cast<std::size_t>(n));
  return rows;
}

// One position drawn uniformly from 1..n.
int DrawPosition(int n) {
  double u = 0.0;
  DrawRandom(u, 1);
  const int p = static_cast<int>(u * n) + 1;
  return std::clamp(p, 1, n);
}

// The end of the command text (its '$').
int TextEnd() {
  const int dollar = CommandBuffer.EndPosition();
  return dollar > 0 ? dollar : kCommandBufferLength;
}

// ;PDS=spec: t := the groups of the current sample's rows. False after a refusal.
bool FormPanelGroups(int pds, const std::vector<int>& rows, PanelGroupTableRecord& t) {
  const int value_pos = pds + 4;  // after "PDS="
  int end = value_pos;
  while (end < TextEnd() && CommandBuffer[end] != ';' && CommandBuffer[end] != '$') ++end;
  const std::string spec(CommandBuffer.View(value_pos, end - 1));
  int fixed = 0;
  int size_variable = 0;
  double v = 0.0;
  int iv = 0;
  int err = 1;
  if (!spec.empty()) ParseNumericValue(value_pos, v, iv, 1, err);
  if (err == 0) {
    fixed = iv;
  } else if (!spec.empty() && spec.size() <= 8) {
    size_variable = FindVariable(EngineName(spec));
  }
  if (err != 0 && size_variable <= 1) {
    ReportErrorText(kDrawError, kPanelSpecText);
    return false;
  }
  CommandBuffer[pds + 3] = ' ';  // the '=' of PDS= is not the '=' of N=
  const int n = static_cast<int>(rows.size());
  t.count = 0;
  t.first.assign(static_cast<std::size_t>(kDrawPanelGroupLimit), 0);
  t.size.assign(static_cast<std::size_t>(kDrawPanelGroupLimit), 0);
  int position = 1;
  while (position <= n) {
    if (t.count == kDrawPanelGroupLimit) {
      ReportErrorText(kDrawError, kGroupCountText);
      return false;
    }
    int size = fixed;
    if (size_variable > 1) {
      const double cell =
          FetchDataCell(rows[static_cast<std::size_t>(position - 1)], size_variable - 1);
      size = IsMissingValue(cell) ? 0 : static_cast<int>(cell);
    }
    if (size <= 0) {
      ReportErrorText(kDrawError, kGroupSizeText);
      return false;
    }
    if (position + size - 1 > n) {
      ReportErrorText(kDrawError, kGroupSumText);
      return false;
    }
    ++t.count;
    t.first[At(t.count)] = position;
    t.size[At(t.count)] = size;
    position += size;
  }
  return true;
}

}  // namespace

void ResetDrawRecords() {
  DrawnGroupCount = 0;
}

void RunDrawCommand() {
  DataAreaShapeRecord& shape = DataAreaShape;
  DrawnSampleListRecord& list = DrawnSampleList;
  // 1. The base sample back.
  if (DrawnSampleSwitch == 1) {
    shape.SampleCount = list.SavedSampleCount;
    shape.ActiveRowCount = list.SavedActiveRowCount;
  }
  DrawnSampleSwitch = 0;
  DrawIndexSwitch = 0;
  DrawnGroupCount = 0;
  const int n = shape.SampleCount;

  // 2. Panel groups.
  int pds = 0;
  int pds_end = 0;
  FindSubcommand("PDS=", pds, pds_end);
  if (pds == 0) {
    // FindSubcommand reads the first four characters of each sub-command as its key.
    const std::string_view text = CommandBuffer.View(1, TextEnd());
    const std::size_t at = text.find(";PDS=");
    if (at != std::string_view::npos) pds = static_cast<int>(at) + 2;
  }
  const bool panel = pds > 0;
  std::vector<int> rows;
  PanelGroupTableRecord groups;
  if (panel) {
    if (n > kDrawPanelSampleLimit) {
      ReportErrorText(kDrawError, kPanelBaseText);
      return;
    }
    rows = SampleRows(n);
    if (!FormPanelGroups(pds, rows, groups)) return;
  }

  // 3. N.
  int equals = 0;
  for (int p = 1; p <= kEqualsSearch && p < TextEnd(); ++p)
    if (CommandBuffer[p] == '=') {
      equals = p;
      break;
    }
  if (equals < 2 || CommandBuffer[equals - 1] != 'N') {
    ReportErrorText(kDrawSyntaxError, kSyntaxText);
    return;
  }
  double value = 0.0;
  int draws = 0;
  int err = 1;
  ParseNumericValue(equals + 1, value, draws, 1, err);
  if (err != 0) {
    ReportErrorText(kDrawSyntaxError, kSyntaxText);
    return;
  }
  if (draws == 0) return;
  if (draws < 0 || draws > kDrawLimit || (panel && draws > kDrawPanelGroupLimit)) {
    ReportErrorText(kDrawSyntaxError, kInvalidNText);
    return;
  }

  // 4. Replacement: ';' followed by "RE" before the '$'.
  bool replace = false;
  {
    const std::string_view text = CommandBuffer.View(1, TextEnd());
    replace = text.find(";RE") != std::string_view::npos;
  }
  const int available = panel ? groups.count : n;
  if (!replace && draws >= available) {
    ReportErrorText(kDrawError,
                    recio::FormatLine("('Cannot sample',I6,' from ',I6,' without replacement.')",
                                      {draws, available}));
    return;
  }

  int drawn = 0;
  if (panel) {
    // 5. N groups, each observation of a group in order, numbered by its draw.
    const int G = groups.count;
    std::vector<char> taken(static_cast<std::size_t>(G) + 1, 0);
    for (int j = 1; j <= draws; ++j) {
      int g = DrawPosition(G);
      if (!replace) {
        while (taken[static_cast<std::size_t>(g)] != 0) g = DrawPosition(G);
        taken[static_cast<std::size_t>(g)] = 1;
      }
      const int first = groups.first[At(g)];
      const int size = groups.size[At(g)];
      for (int q = 0; q < size; ++q) {
        if (drawn == kDrawnSampleSlots) {
          ReportErrorText(kDrawError, kPanelOverflowText);
          return;
        }
        ++drawn;
        list.row[At(drawn)] = rows[static_cast<std::size_t>(first + q - 1)];
        list.drawNumber[At(drawn)] = j;
      }
    }
    DrawnGroupCount = draws;
    DrawIndexSwitch = 1;
  } else {
    // 6. N rows; without replacement a row drawn before is drawn again (a bit per position).
    if (n > kDrawPlainSampleLimit) {
      ReportErrorText(kDrawError, kPlainLimitText);
      return;
    }
    rows = SampleRows(n);
    const int m = static_cast<int>(rows.size());
    if (m == 0) return;
    std::vector<char> taken(replace ? 0 : static_cast<std::size_t>(m) + 1, 0);
    for (int c = 1; c <= draws; ++c) {
      int p = DrawPosition(m);
      if (!replace) {
        while (taken[static_cast<std::size_t>(p)] != 0) p = DrawPosition(m);
        taken[static_cast<std::size_t>(p)] = 1;
      }
      list.row[At(c)] = rows[static_cast<std::size_t>(p - 1)];
      list.drawNumber[At(c)] = 0;
    }
    drawn = draws;
  }

  // 7. The drawn sample in force.
  list.count = drawn;
  list.SavedSampleCount = shape.SampleCount;
  list.SavedActiveRowCount = shape.ActiveRowCount;
  DrawnSampleSwitch = 1;
  shape.SampleCount = drawn;
  shape.ActiveRowCount = drawn;
}

}  // namespace tbk
