// Processes, the console and time on POSIX.
#include "platform/process.h"
#include "platform/pipe_output.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int runShellCommand(const std::string& commandLine) {
    std::fflush(nullptr);  // the child must not repeat our buffered output
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    // A signal caught here can interrupt the wait while the command still runs, so only EINTR
    // tries again; giving up then would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A command killed by a signal gives -1, the same as one that could not be forked; a shell
    // that could not be executed shows as 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void detachConsole() {
    int devNull = ::open("/dev/null", O_RDONLY);
    if (devNull >= 0) {
        ::dup2(devNull, STDIN_FILENO);
        // If standard input was closed beforehand, open may return 0 itself, and closing it would
        // undo the redirection.
        if (devNull != STDIN_FILENO) ::close(devNull);
    }
    ::setsid();  // fails harmlessly when we already lead a session
}

void redirectStandardStreams(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::dup2(fd, STDOUT_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
}

void initTimeZone() { ::tzset(); }

void sleepSeconds(int seconds) {
    struct timespec left {seconds, 0};
    // nanosleep writes the unslept time back into left, so each retry sleeps only the rest.
    while (::nanosleep(&left, &left) < 0 && errno == EINTR) {
    }
}

bool removeFile(const char* path) { return ::unlink(path) == 0; }

std::optional<std::string> commandOutput(const std::string& commandLine, std::size_t limit) {
    std::fflush(nullptr);  // the child must not repeat our buffered output
    std::FILE* pipe = ::popen(commandLine.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string output;
    const bool whole = readPipeOutput(pipe, limit, output);
    // pclose comes before the result is judged, so the child is reaped even when its output was
    // too long.
    const int status = ::pclose(pipe);
    if (!whole || status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return output;
}
