/*
 * Fills the shared command text and reads it back by positions counted from 1.
 */
#include "fsrc/core/command_buffer.h"

#include <algorithm>

namespace tbk {

CommandBufferRecord CommandBuffer = [] {
  CommandBufferRecord b;
  b.Clear();
  return b;
}();

void CommandBufferRecord::Assign(std::string_view s) {
  // Blanks the old text first, so s must not be a view into this same buffer.
  Clear();
  const int n = std::min<int>(static_cast<int>(s.size()), kCommandBufferLength);
  for (int i = 0; i < n; ++i) (*this)[i + 1] = s[static_cast<std::size_t>(i)];
}

std::string_view CommandBufferRecord::View(int first, int last) const {
  first = std::max(first, 1);
  last = std::min(last, kCommandBufferLength);
  if (last < first) return {};
  // The view points into the buffer itself, so a later Assign changes what it shows.
  return {text.base() + first, static_cast<std::size_t>(last - first + 1)};
}

int CommandBufferRecord::EndPosition() const {
  for (int i = 1; i <= kCommandBufferLength; ++i)
    if ((*this)[i] == '$') return i;
  return 0;
}

}  // namespace tbk
