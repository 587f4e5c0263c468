// The words of the posting doors, the coefficient table and the results box (see
// table_state.h).
#include "fsrc/estimation/records/table_state.h"

namespace tbk {

int ModelOutputHold = 0;
int BootstrapFlag = 0;
WaldFormStateRecord WaldFormState;
LastLeastSquaresFitRecord LastLeastSquaresFit;

}  // namespace tbk
