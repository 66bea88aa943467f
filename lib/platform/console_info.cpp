/*
 * Answers questions about standard output and standard error, with one set of functions for
 * Windows and one for POSIX. No answer is kept between calls, so a stream redirected in the
 * meantime is seen as it is now.
 */
#include "platform/console_info.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {
HANDLE handleOf(StandardStream stream) {
    return ::GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}
}  // namespace

// A console answers GetConsoleMode; a file, a pipe or NUL does not.
bool isTerminal(StandardStream stream) {
    DWORD mode = 0;
    HANDLE handle = handleOf(stream);
    return handle && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

int terminalColumns(StandardStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!isTerminal(stream) || !::GetConsoleScreenBufferInfo(handleOf(stream), &info)) return 0;
    // Both edges are inclusive, hence the 1: a window from column 0 to 119 is 120 wide.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

bool terminalEditsLines(StandardStream stream) {
    DWORD mode = 0;
    HANDLE handle = handleOf(stream);
    if (!handle || handle == INVALID_HANDLE_VALUE || !::GetConsoleMode(handle, &mode)) return false;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
    // The other mode bits are kept, and the new mode stays set on the console afterwards.
    return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

#else

namespace {
int descriptor(StandardStream stream) { return stream == StandardStream::Output ? STDOUT_FILENO : STDERR_FILENO; }
}  // namespace

bool isTerminal(StandardStream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminalColumns(StandardStream stream) {
    winsize size{};
    if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// The stream is not looked at, so a pipe gets true as well; isTerminal must be asked separately.
bool terminalEditsLines(StandardStream) { return true; }

#endif
