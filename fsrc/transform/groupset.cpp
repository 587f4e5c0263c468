// The "Constructed Groups" table of a GROUPS( ) definition (see groupset.h): a ruled head
// naming the source and the target with their kinds, then one line per six values of each
// group, labelled by the group's name (tags) or code (a variable).
#include "fsrc/transform/groupset.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "fsrc/core/output.h"
#include "fsrc/transform/reject_include.h"
#include "platform/recio/format.h"

namespace tbk {
namespace {

constexpr int kValuesPerLine = 6;

std::string KindWord(int is_tags) {
  return is_tags == 1 ? "Tags    " : "Variable";
}

}  // namespace

void ReportConstructedGroups() {
  const GroupsetTableRecord& t = GroupsetTable;
  if (t.count <= 0) return;
  const std::string rule = recio::FormatLine("(72('-'),8X)");
  WriteOutputLine("");
  WriteOutputLine(rule);
  WriteOutputLine("Constructed Groups");
  WriteOutputLine(rule);
  const std::string source_kind = KindWord(t.source_is_tags);
  const std::string target_kind = KindWord(t.target_is_tags);
  WriteOutputFormat("('Constructed from ',A8,' Stored as ',A8)",
                    {std::string_view(source_kind), std::string_view(target_kind)});
  WriteOutputFormat("(12X,A8,6X,A8)", {t.source_name.padded(), t.target_name.padded()});
  WriteOutputLine(rule);
  WriteOutputLine("Group ID   Components");
  WriteOutputFormat("('--------',3X,61('-'))", {});
  for (int gi = 1; gi <= t.count; ++gi) {
    const GroupsetGroup& g = t.group[static_cast<std::size_t>(gi)];
    for (int first = 1; first <= g.count; first += kValuesPerLine) {
      std::string label(8, ' ');
      if (first == 1)
        label = t.target_is_tags == 1 ? std::string(g.label.padded())
                                      : recio::FormatLine("(I6,2X)", {g.code});
      const int last = std::min(g.count, first + kValuesPerLine - 1);
      std::vector<recio::FormatItem> items;
      std::vector<std::string> texts;
      texts.reserve(kValuesPerLine);
      for (int i = first; i <= last; ++i) {
        if (t.source_is_tags == 1) {
          texts.emplace_back(g.text[static_cast<std::size_t>(i)].padded());
          items.emplace_back(std::string_view(texts.back()));
        } else {
          items.emplace_back(g.value[static_cast<std::size_t>(i)]);
        }
      }
      // Both texts are fixed-length fields: padded, so that A8 and A60 do not right-align them.
      std::string values =
          recio::FormatLine(t.source_is_tags == 1 ? "(6(A8,2X))" : "(6(I4,6X))", items);
      values.resize(60, ' ');
      label.resize(8, ' ');
      WriteOutputFormat("(A8,3X,A60)", {std::string_view(label), std::string_view(values)});
    }
  }
  WriteOutputLine(rule);
}

}  // namespace tbk
