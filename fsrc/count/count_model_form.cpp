// Storage of the count-model settings read by the numerical library (see the header).
#include "fsrc/count/count_model_form.h"

namespace tbk {

CountModelFormRecord CountModelForm;

}  // namespace tbk
