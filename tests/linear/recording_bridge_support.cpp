#include "tests/core/recording_bridge_support.cpp"
