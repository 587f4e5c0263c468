// The model commands' panel set-up (see panel_word.h).
#include "fsrc/estimation/panel_word.h"

namespace tbk {

PanelSetupRecord PanelSetup;

}  // namespace tbk
