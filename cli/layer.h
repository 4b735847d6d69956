// The command-line layer: program entry, file descriptors, messages and the I/O failure report.
// Only the programs link it; the library is built without it and must not include it.
#pragma once

#ifdef VORNIC_BUILDING_LIBRARY
#error "the library must not depend on the command-line layer (cli/)"
#endif
