/*
 * Runs the shared command-line entry with the format VORNIC_FORMAT_6V.
 */
#include "cli/entry.h"

int main(int argc, char** argv) {
    return vornic::cli::runEntry(argc, argv, VORNIC_FORMAT_6V);
}
