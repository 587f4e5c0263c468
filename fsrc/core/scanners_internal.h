// Shared pieces of the scanner files (scanners_*.cpp): a bounded 1-based view of command
// text and the value reader that the public scanners wrap. Not for use outside the scanners.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "fsrc/core/command_buffer.h"
#include "fsrc/core/engine_name.h"

namespace tbk::scan {

// Text read by 1-based position. Any position outside 1..size() reads as '\0', which every
// scan takes as the end of the text: no scan can leave the text it was given.
struct TextView {
  std::string_view s;

  char operator()(int p) const {
    return (p >= 1 && p <= static_cast<int>(s.size())) ? s[static_cast<std::size_t>(p - 1)] : '\0';
  }
  int size() const { return static_cast<int>(s.size()); }
  // The same text cut after position last (positions beyond it read as the end).
  TextView Through(int last) const {
    if (last < 0) last = 0;
    return {s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(last)))};
  }
  // Characters first..last (clipped to the text).
  std::string_view Span(int first, int last) const {
    if (first < 1) first = 1;
    if (last > size()) last = size();
    if (last < first) return {};
    return s.substr(static_cast<std::size_t>(first - 1),
                    static_cast<std::size_t>(last - first + 1));
  }
};

// CommandBuffer positions 1 to 10,000.
inline TextView CommandText() {
  return {CommandBuffer.View(1, kCommandBufferLength)};
}

// The first position at or after from (within the text) that holds one of chars, or the end
// marker '$'; size() + 1 when there is none.
int FindFirstOf(TextView t, int from, std::string_view chars);

// Reads the value at pos of t (see ParseNumericValue). report false: no message at all.
void ParseValueIn(TextView t, int pos, bool report, double& value, int& err);

// Rounds half away from zero into ivalue; false beyond the 32-bit range.
bool RoundToInt(double value, int& ivalue);

// A token of 1 to 8 characters as a name; false for other lengths.
bool TokenName(std::string_view token, EngineName& name);

}  // namespace tbk::scan
