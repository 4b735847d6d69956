/*
 * Runs the shared entry on the command line with FORMAT8.
 */
#include "common/entry.h"
#include "format8/codec8.h"

int main(int argc, char** argv) {
    return vornic::runEntry(argc, argv, vornic::FORMAT8);
}
