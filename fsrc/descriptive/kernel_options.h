// The keys of KERNEL, the kernel density estimator, and the record they fill. Dispatch registers
// KernelOptionTable() with the model number; the pre-scan consults it where it reads each key
// (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The model keeps its keys in the shared words its driver reads; the record is empty so far.
struct KernelOptionsRecord {};

void ResetKernelOptions();

// The rows of the model's keys (the table outlives the run).
const ModelOptionTable& KernelOptionTable();

}  // namespace tbk
