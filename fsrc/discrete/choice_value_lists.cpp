// The value lists of the extended choice models (see choice_value_lists.h).
#include "fsrc/discrete/choice_value_lists.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/text_utils.h"
#include "fsrc/discrete/choice_layout.h"
#include "fsrc/discrete/choice_tables.h"

namespace tbk {

namespace {

// A separator must come within this many characters of an item's start.
constexpr int kItemWidth = 12;

void Fail(int& err, int code, const char* text) {
  SetChoiceModelMessage(text);
  err = code;
}

void FailSeparator(int& err) {
  Fail(err, 72, "Expected ,;$ in COR/SDV/HFN/REM/AR1/SDE=list not found.");
}

// The number must use up the whole text: for "1.5x" the end pointer stops at the "x" and the text
// is refused.
bool ReadNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end != nullptr && *end == '\0';
}

// Whether a number of the list lies in the kind's range.
bool InRange(ValueListKind kind, bool spreads, double v) {
  switch (kind) {
    case ValueListKind::kCorrelations:
    case ValueListKind::kEffectCorrelations:
    case ValueListKind::kAutocorrelations:
      return v > -1.0 && v < 1.0;
    case ValueListKind::kStandardDeviations:
      return spreads ? v >= 0.0 : v > 0.0;
    case ValueListKind::kEffectDeviations:
      return v > 0.0;
    case ValueListKind::kVarianceTerms:
    case ValueListKind::kErrorComponents:
      return true;
  }
  return true;
}

}  // namespace

// For "0.5,(0.3),RHO;" the items are held at 0.5, free from 0.3 and the label RHO, and end is the
// position of the ";". After an error, items may still hold those read before it.
void ReadValueListItems(ValueListKind kind, int position, bool spreads,
                        std::vector<ValueListItem>& items, int& end, int& err) {
  items.clear();
  err = 0;
  end = position;
  const bool slash_ends = kind == ValueListKind::kEffectDeviations;
  int p = position;
  while (p >= 1 && p <= kCommandBufferLength) {
    // The item runs to the next separator, which must come within the item's width.
    int q = p;
    // Blanks count towards the width. A separator 12 characters after the start is still accepted;
    // one at 13 is not.
    while (q <= kCommandBufferLength && q - p <= kItemWidth) {
      const char c = CommandBuffer[q];
      if (c == ',' || c == ';' || c == '$' || (slash_ends && c == '/')) break;
      ++q;
    }
    if (q > kCommandBufferLength || q - p > kItemWidth) return FailSeparator(err);
    const std::string text = TrimmedText(std::string(CommandBuffer.View(p, q - 1)));
    ValueListItem item;
    double v = 0.0;
    if (!text.empty() && text.front() == '(') {
      // The test of the last character must come first: for a lone "(" the size minus 2 would wrap
      // around. "()" leaves an empty text, which ReadNumber refuses.
      if (text.back() != ')' || !ReadNumber(TrimmedText(text.substr(1, text.size() - 2)), v))
        return FailSeparator(err);
      item.type = ValueListItem::Type::kFree;
      item.value = v;
    } else if (ReadNumber(text, v)) {
      item.type = ValueListItem::Type::kHeld;
      item.value = v;
    } else if (!text.empty() && text.size() <= 8 &&
               std::isalpha(static_cast<unsigned char>(text.front()))) {
      for (char c : text)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return FailSeparator(err);
      item.type = ValueListItem::Type::kLabel;
      std::string upper = text;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      item.label = EngineName(upper);
    } else {
      return FailSeparator(err);
    }
    // A label carries no number; its value is still the default 0.0, which would fail the strictly
    // positive kinds.
    if (item.type != ValueListItem::Type::kLabel && !InRange(kind, spreads, item.value)) {
      Fail(err, 73, "Invalid value given for correl. or std.dev. in list");
      return;
    }
    items.push_back(item);
    end = q;
    if (CommandBuffer[q] != ',') return;
    p = q + 1;
  }
  FailSeparator(err);
}

// The whole list is read and its length checked before the layout is touched, so a faulty list
// changes no parameter. With first 10 and count 3 it sets parameters 11 to 13.
void ApplyChoiceValueList(ChoiceModelParameterLayoutRecord& L, ValueListKind kind, int position,
                          const ValueListBlock& block, int& err) {
  err = 0;
  if (position <= 0 || block.count <= 0) return;
  std::vector<ValueListItem> items;
  int end = 0;
  ReadValueListItems(kind, position, block.spreads, items, end, err);
  if (err != 0) return;
  const int n = static_cast<int>(items.size());
  if (n != 1 && n != block.count) {
    Fail(err, 74, ";COR/SDV=list did not give enough values for matrix");
    return;
  }
  // A number given here must still pass the range check but is not used: "0.5" and "(0.5)" both
  // hold the block at 1.0. Sharing one label marks the parameters as equal.
  if (n == 1 && block.one_item_holds_at_one) {
    // One value for every deviation: they are equal, and the scale fixes them at 1.
    const EngineName label = items[0].type == ValueListItem::Type::kLabel
                                 ? items[0].label
                                 : L.label[At(block.first + 1)];
    for (int i = 1; i <= block.count; ++i) {
      const int k = block.first + i;
      L.label[At(k)] = label;
      L.start[At(k)] = 1.0;
      L.fixed[At(k)] = 1;
    }
    return;
  }
  for (int i = 1; i <= block.count; ++i) {
    const ValueListItem& item = items[static_cast<std::size_t>(n == 1 ? 0 : i - 1)];
    const int k = block.first + i;
    switch (item.type) {
      case ValueListItem::Type::kHeld:
        L.start[At(k)] = item.value;
        L.fixed[At(k)] = 1;
        break;
      case ValueListItem::Type::kFree:
        L.start[At(k)] = item.value;
        L.fixed[At(k)] = 0;
        break;
      case ValueListItem::Type::kLabel:
        // The start value already in the layout is kept, since a label brings none.
        L.label[At(k)] = item.label;
        L.fixed[At(k)] = 0;
        break;
    }
  }
}

// For "0.5,0.6/0.2" at position 100 the "/" is at 107 and the result is 108. A result of 0 can go
// straight to ApplyChoiceValueList, which takes it as no list.
int EffectCorrelationListPosition(int position) {
  if (position <= 0) return 0;
  for (int p = position; p <= kCommandBufferLength; ++p) {
    const char c = CommandBuffer[p];
    if (c == ';' || c == '$') return 0;
    if (c == '/') return p + 1;
  }
  return 0;
}

}  // namespace tbk
