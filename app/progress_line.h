// The progress line: one line on standard error, redrawn in place, that shows a person at a
// terminal how far a long transfer has got (a bar, bytes done and total, the rate and the time
// left). It is drawn only when the run allows it (allowProgressLine: standard error is a
// terminal and neither "-q", "-log:", "-v" nor CGI mode), at most ten times a second, and it is
// cleared before any other line is written (output.h does that) and when the transfer ends.
// Scripts, log files and the meter file never see it.
//
// A transfer of any kind uses it through TransferProgress: the sending objects (a message larger
// than 1 MiB), the receive driver (downloads, extraction from message files), and any client that
// can say how many bytes it has moved, such as an HTTP fetch:
//     TransferProgress line("Fetching " + name, contentLength);  // 0 when not announced
//     client.onBytes = [&line](std::uint64_t n) { line.add(n); };
// The line goes when `line` does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What one drawing shows.
struct ProgressFigures {
    std::string label;          // "Sending", "Receiving 3/10"
    std::uint64_t done = 0;     // bytes so far
    std::uint64_t total = 0;    // bytes in all; 0 when not known (no bar, no time left)
    double seconds = 0;         // since the transfer began
};

// The line's text for a terminal of the given width (80 when 0): never wider than columns - 1,
// so that the cursor stays on the line. Sizes in B, KiB, MiB, GiB; the rate from the average.
std::string renderProgress(const ProgressFigures& figures, int columns);

// Whether this run may draw the line; the run cycle decides from the settings and the console.
void allowProgressLine(bool allowed);
bool progressLineAllowed();

// Sends below this size draw nothing: they are over before a bar could tell anything.
inline constexpr std::uint64_t kProgressSendMinimum = 1024 * 1024;

// One transfer on the progress line. The line is drawn when the transfer starts, then at most
// every kRedrawInterval, and cleared when the object ends (finished or given up). One transfer
// at a time: a new one takes the line over.
class TransferProgress {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // What is written to the terminal (the drawing with its "\r" and erase); tests catch it.
    using Writer = std::function<void(std::string_view)>;
    static constexpr std::chrono::milliseconds kRedrawInterval{100};

    explicit TransferProgress(std::string label, std::uint64_t total = 0);
    TransferProgress(std::string label, std::uint64_t total, Clock clock, Writer writer, int columns);
    ~TransferProgress();
    TransferProgress(const TransferProgress&) = delete;
    TransferProgress& operator=(const TransferProgress&) = delete;

    void setLabel(std::string label);
    void setTotal(std::uint64_t total);
    void setDone(std::uint64_t done);
    void add(std::uint64_t bytes) { setDone(figures_.done + bytes); }
    std::uint64_t done() const noexcept { return figures_.done; }

    // Takes the line off the terminal now (another line is about to be written); the next
    // update that is due draws it again.
    void clear();

private:
    void drawIfDue(bool force);

    ProgressFigures figures_;
    Clock clock_;
    Writer writer_;
    int columns_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawnOnce_ = false;
};

// Clears the line of the transfer in progress, if one is shown; output.cpp calls it before every
// line it writes.
void clearProgressLine();
