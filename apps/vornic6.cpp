#include "common/entry.h"
#include "format6/codec6.h"

int main(int argc, char** argv) {
    return vornic::runEntry(argc, argv, vornic::FORMAT6);
}
