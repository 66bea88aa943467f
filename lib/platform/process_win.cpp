// Processes, the console and time on Windows: commands through the command interpreter
// (%ComSpec%, cmd.exe) with CreateProcess, FreeConsole, the C run-time's descriptors.
#include "platform/process.h"
#include "platform/pipe_output.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

// The interpreter: %ComSpec% names it on every Windows; cmd.exe on the search path otherwise.
std::string commandInterpreter() {
    std::optional<std::string> comspec = environmentVariable("ComSpec");
    return comspec && !comspec->empty() ? *comspec : std::string("cmd.exe");
}

}  // namespace

int runShellCommand(const std::string& commandLine) {
    std::fflush(nullptr);  // what we printed comes before what the command prints
    // "/s /c" with the whole line in quotes: cmd.exe takes the outer quotes off and runs the
    // rest exactly as written, quotes and redirections included.
    const std::string interpreter = commandInterpreter();
    std::string line = "\"" + interpreter + "\" /s /c \"" + commandLine + "\"";
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');

    // The command writes where we write (a pipe, a file, the console): our standard handles
    // are given to it, and only those are inherited.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(interpreter.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        return -1;
    }
    OwnedHandle child(process.hProcess);
    OwnedHandle thread(process.hThread);
    if (::WaitForSingleObject(child.get(), INFINITE) != WAIT_OBJECT_0) return -1;
    DWORD status = 0;
    if (!::GetExitCodeProcess(child.get(), &status)) return -1;
    return static_cast<int>(status);
}

void detachConsole() {
    // Standard input no longer reads the console that is going away.
    const int devNull = ::_open("NUL", _O_RDONLY | _O_BINARY);
    if (devNull >= 0) {
        ::_dup2(devNull, 0);
        if (devNull != 0) ::_close(devNull);
    }
    ::FreeConsole();
}

void redirectStandardStreams(const char* path) {
    // Text mode, as the log is a text file: its lines end in CR LF like every Windows text file.
    int fd = ::_open(path, _O_WRONLY | _O_CREAT | _O_APPEND | _O_TEXT | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (fd < 0) fd = ::_open("NUL", _O_WRONLY | _O_NOINHERIT);
    if (fd < 0) return;
    ::_dup2(fd, 1);
    ::_dup2(fd, 2);
    ::_close(fd);
}

void initTimeZone() { ::_tzset(); }

void sleepSeconds(int seconds) {
    if (seconds > 0) ::Sleep(static_cast<DWORD>(seconds) * 1000);
}

bool removeFile(const char* path) { return ::_unlink(path) == 0; }

std::optional<std::string> commandOutput(const std::string& commandLine, std::size_t limit) {
    std::fflush(nullptr);  // the child must not repeat our buffered output
    std::FILE* pipe = ::_popen(commandLine.c_str(), "rb");
    if (!pipe) return std::nullopt;
    std::string output;
    const bool whole = readPipeOutput(pipe, limit, output);
    const int status = ::_pclose(pipe);
    if (!whole || status != 0) return std::nullopt;
    return output;
}
