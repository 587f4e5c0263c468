// The walk of a command family's documented keys through the command's own reader: each key
// is added to a command that runs, and none may land in the reader's catch-all, the refusal
// "<VERB>;<Key> is not available in this version." that names a sub-command the reader does
// not know. A key may still be refused in a combination, or fail on the data; only the
// catch-all is looked for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tests/engine/regress_harness.h"

namespace tbk::testing {

// A command that runs without its documented keys, and the keys (one per run; a key that
// needs a companion is written with it, "Pds=5;Hpt=10").
struct KeyFamily {
  const char* command;
  std::vector<const char*> keys;
};

// The catch-all's name of a sub-command: its word up to "=", ":", "(", "[" or ",", the first
// letter upper case and the rest lower.
inline std::string CatchAllName(const std::string& segment) {
  std::string name = segment.substr(0, std::min(segment.find_first_of("=:([,"), std::size_t{20}));
  for (std::size_t i = 0; i < name.size(); ++i)
    name[i] = static_cast<char>(i == 0 ? std::toupper(static_cast<unsigned char>(name[i]))
                                       : std::tolower(static_cast<unsigned char>(name[i])));
  return name;
}

// Runs every family's command with each of its keys on the data load() puts in place before
// each run, and fails on any error that is the catch-all's refusal of a key of that run.
inline void WalkDocumentedKeys(std::span<const KeyFamily> families,
                               const std::function<void()>& load) {
  RegressHarness h;
  const std::string tail = " is not available in this version.";
  for (const KeyFamily& f : families) {
    for (const char* keys : f.keys) {
      const std::string command = std::string(f.command) + ";" + keys + "$";
      SCOPED_TRACE(command);
      load();
      h.bridge_.Clear();
      h.Run(command);
      const std::string text = keys;
      for (std::size_t from = 0; from <= text.size();) {
        const std::size_t end = std::min(text.find(';', from), text.size());
        const std::string refusal = ";" + CatchAllName(text.substr(from, end - from)) + tail;
        for (const std::string& e : h.Errors())
          EXPECT_EQ(e.find(refusal), std::string::npos) << e << "\n" << h.Dump();
        from = end + 1;
      }
    }
  }
}

}  // namespace tbk::testing
