/*
 * Turns a failed system call into a report and an exit code. ioErrorNumber maps an errno value to
 * a number, and failIo prints such a number with its site and stage, then ends the process.
 */
#include "cli/failure_report.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace vornic::cli {

void failIo(int number, IoSite site, IoStage stage) {
    char text[128];
    // At most 64 characters, with an 11-character number, so len never exceeds the buffer.
    const int len = std::snprintf(
        text, sizeof text, "Runtime error %d at $%08X\n  $%08X\n  $%08X\n\n", number,
        static_cast<unsigned>(site), static_cast<unsigned>(site), static_cast<unsigned>(stage));
    if (len > 0) {
        // Nothing is left to report a failure of this write to.
        const ssize_t ignored = ::write(STDERR_FILENO, text, static_cast<std::size_t>(len));
        (void)ignored;
    }
    // Skips atexit handlers and stdio flushing; the parent sees only the low 8 bits.
    std::_Exit(number);
}

int ioErrorNumber(int systemError) {
    switch (systemError) {
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EACCES:
        case EPERM:
        case EEXIST:
        case EBUSY:
        case ETXTBSY:
        case ENOTEMPTY:
        case EISDIR:
            return 5;
        case ENOSPC:
        case EDQUOT:
            return 101;
        case EROFS:
            return 150;
        default:
            return systemError;
    }
}

}  // namespace vornic::cli
