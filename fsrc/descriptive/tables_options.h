// The keys of TABLES, ALPHA (reliability), CLASSIFY, the review tables (model 53) and GRPS.
// Dispatch registers TablesOptionTable() with their model numbers; the pre-scan consults it
// where it reads each key (fsrc/estimation/keys/model_options.h).
#pragma once

#include "fsrc/estimation/keys/model_options.h"

namespace tbk {

// The rows of the commands' keys (the table outlives the run). The commands keep their keys in
// the shared words their drivers read.
const ModelOptionTable& TablesOptionTable();

}  // namespace tbk
