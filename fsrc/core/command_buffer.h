// The command text being run. The command reader fills it; every command routine reads its
// sub-commands from it, positions 1 to 10,000.
#pragma once

#include <string>
#include <string_view>

#include "fsrc/core/table.h"

namespace tbk {

inline constexpr int kCommandBufferLength = 10000;

// 10,000 characters, blank-filled, numbered from 1. One character beyond the end is kept
// blank so that a scan bounded by the buffer may look one ahead without leaving it.
struct CommandBufferRecord {
  Table<char, kCommandBufferLength + 1> text;

  char& operator[](int i) { return text[static_cast<std::size_t>(i)]; }
  char operator[](int i) const { return text[static_cast<std::size_t>(i)]; }
  void Clear() { text.fill(' '); }
  // Sets the buffer to s (cut at 10,000 characters) followed by blanks.
  void Assign(std::string_view s);
  // Characters first..last as a view (bounded to the buffer).
  std::string_view View(int first, int last) const;
  // The same as a string (empty when last < first).
  std::string Text(int first, int last) const { return std::string(View(first, last)); }
  // Position of the first '$' from position 1, or 0 when there is none.
  int EndPosition() const;
};

extern CommandBufferRecord CommandBuffer;

}  // namespace tbk
