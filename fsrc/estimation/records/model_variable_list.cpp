// The model command's variable lists (see model_variable_list.h).
#include "fsrc/estimation/records/model_variable_list.h"

namespace tbk {

ModelVariableListRecord ModelVariableList;

}  // namespace tbk
