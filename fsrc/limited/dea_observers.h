// What the tests watch in a DEA run: the programs solved before each block and the Malmquist
// indices of each completed run. Both are empty in normal runs.
#pragma once

#include <functional>

namespace tbk {

struct MalmquistIndices;

struct DeaObserversRecord {
  // Called on the engine's thread before each block of programs with the number of programs
  // solved so far (may raise StopFlag).
  std::function<void(int solved)> program_block;
  // Receives the indices of each completed Malmquist run.
  std::function<void(const MalmquistIndices& indices)> malmquist_indices;
};
extern DeaObserversRecord DeaObservers;

}  // namespace tbk
