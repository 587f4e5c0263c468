// Plot requests that no command sends yet, drawn as reference pictures and metafiles.
#pragma once

#include "fsrc/core/records/plot_request.h"

namespace tbk::plots {

// A confidence band over ten points: the central curve in column 1, the lower and upper
// bounds in columns 2 and 3, drawn as a filled band (style 1) or as error bars (style 2).
CPlotRequest BandRequest(int style);

// Coloured cells: a 12 x 9 grid of cells whose class grows with the distance from the
// centre, with the key of the classes' ranges.
CPlotRequest ColourCellsRequest();

}  // namespace tbk::plots
