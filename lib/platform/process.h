// Processes, the console, the environment and time: the operating-system calls of the front end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Runs a command line through the system command interpreter (/bin/sh -c; on Windows
// %ComSpec% /s /c, that is cmd.exe) and waits for it.
// Returns its exit status, or -1 when it could not be run.
int runShellCommand(const std::string& commandLine);

// Detaches from the terminal: standard input from /dev/null and a session of our own (on Windows:
// standard input from NUL, and FreeConsole).
void detachConsole();

// Points standard output and standard error at the file, opened for appending (created when
// missing; in text mode on Windows). When it cannot be opened they point at /dev/null (NUL) instead.
void redirectStandardStreams(const char* path);

// An environment variable, or nothing when it is not set.
std::optional<std::string> environmentVariable(const char* name);

// Reads the time-zone settings (TZ) for local times.
void initTimeZone();

// Sleeps whole seconds (repeated across signals until the time is up).
void sleepSeconds(int seconds);

// Deletes a file; errors are the caller's to ignore. Returns true when it was removed.
bool removeFile(const char* path);

// Runs a command line through the system command interpreter and gives what it wrote to
// standard output, at most limit bytes (more makes it fail); nothing when it could not be run or
// did not end with status 0.
std::optional<std::string> commandOutput(const std::string& commandLine, std::size_t limit);
