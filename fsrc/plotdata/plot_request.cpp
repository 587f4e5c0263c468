// The plot request block (see plot_request.h).
#include "fsrc/plotdata/plot_request.h"

namespace tbk {

PlotRequestBlockRecord PlotRequestBlock;

}  // namespace tbk
