// One sub-command of a model command as the pre-scan's key readers see it in CommandBuffer
// (model_switches.h, model_options.h).
#pragma once

namespace tbk {

// The segment being handled: start is the first letter of its key (after its ';'), end the
// position of the '$' written over its closing ';' or '$'.
struct SubcommandSegment {
  int start = 0;
  int end = 0;
};

}  // namespace tbk
