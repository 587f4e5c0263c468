// The batch runner's console bridge, built into the core tests so that its behaviour is
// checked beside the engine services it implements.
#include "apps/tarbek-run/console_bridge.cpp"  // NOLINT(bugprone-suspicious-include)
