// Compiled by the layer tests with PROBE_HEADER set to a header, on a layer's include path: it
// compiles exactly when that layer may use the header.
#include PROBE_HEADER
