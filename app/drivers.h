// The two drivers of a mail run, over the run's settings. Neither knows exit codes: the program
// entry turns what they return into one.
#pragma once

#include <cstdint>

struct RunSettings;

// What a run came to: a normal end, or an end after a reported failure. A receive job with
// "-xit" also gives the number of messages waiting, which the program ends with instead.
struct RunResult {
    RunResult() = default;
    explicit RunResult(bool ok) : succeeded(ok) {}
    // A job that counted the messages waiting ("-xit").
    static RunResult counted(std::int32_t count) {
        RunResult result;
        result.hasCount = true;
        result.messageCount = count;
        return result;
    }

    bool succeeded = true;
    bool hasCount = false;
    std::int32_t messageCount = 0;
};

// True after a normal run, false after a reported failure.
bool sendDriver(RunSettings& s);
RunResult receiveDriver(RunSettings& s);
