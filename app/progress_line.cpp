/*
 * Turns byte counts into a single line of text and keeps one transfer at a time in charge of
 * drawing it. A transfer copies the run's permission when it is built and claims the shared
 * `current` pointer; each later update stores its figure first and then asks drawIfDue whether to
 * render. Permission therefore has to be granted before the transfer is constructed.
 */
#include "progress_line.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "output.h"
#include "platform/console_info.h"

namespace {

bool allowed = false;
// The transfer whose line is on the terminal; it registers and unregisters itself.
TransferProgress* current = nullptr;

constexpr int kDefaultColumns = 80;
constexpr int kNarrowestBar = 10;
// Room kept for the figures beside the bar, as wide as they usually grow ("100% 123 MiB of 456 MiB
// 12 MiB/s  1:02 left"), so that the bar keeps its width while the rate and time appear.
constexpr int kFiguresRoom = 48;
// Erases from the cursor to the end of the line (every terminal emulator in use knows it).
constexpr std::string_view kEraseToEnd = "\x1b[K";

// Below 10 units one decimal is kept, from there on none: 1536 gives "1.5 KiB", 10240 gives "10
// KiB". The loop stops at TiB, the last entry of the table.
std::string size(std::uint64_t bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024) return std::to_string(bytes) + " B";
    double value = static_cast<double>(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// Adding 0.5 before the cast rounds to the nearest second: 61.6 becomes 62 and prints "1:02",
// while 3725 prints "1:02:05".
std::string duration(double seconds) {
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

// Bypasses errText on purpose: that would clear the progress line first and then record standard
// error as mid-line, which stops drawIfDue from drawing.
void writeToTerminal(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

std::string renderProgress(const ProgressFigures& f, int columns) {
    if (columns <= 0) columns = kDefaultColumns;
    const int width = columns - 1;
    const bool known = f.total > 0;
    // Capping at the total keeps the percentage within 100 and the unsigned subtraction for the
    // time left from wrapping.
    const std::uint64_t done = known ? std::min(f.done, f.total) : f.done;
    const double rate = f.seconds > 0 ? static_cast<double>(done) / f.seconds : 0;

    std::string figures;
    if (known) {
        const int percent = static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(f.total));
        figures = " " + std::to_string(percent) + "% " + size(done) + " of " + size(f.total);
    } else {
        figures = " " + size(done);
    }
    if (rate > 0) figures += "  " + size(static_cast<std::uint64_t>(rate)) + "/s";
    if (known && rate > 0) figures += "  " + duration(static_cast<double>(f.total - done) / rate) + " left";

    std::string label = f.label;
    std::string line;
    if (known) {
        // The bar takes what the label and the figures leave, within reason.
        const int figuresWidth = static_cast<int>(figures.size());
        // The 3 covers the space and both brackets. With 80 columns and the label "Sending", 79 -
        // 7 - 3 - 48 leaves a bar of 21.
        int room = width - static_cast<int>(label.size()) - 3 - std::max(figuresWidth, kFiguresRoom);
        if (room < kNarrowestBar) room = width - static_cast<int>(label.size()) - 3 - figuresWidth;
        // Still too tight, so the label gives up characters from its end; the bar stays at its
        // minimum even if that overruns, and the final resize trims the line.
        if (room < kNarrowestBar) {
            const int cut = kNarrowestBar - room;
            label.resize(label.size() > static_cast<std::size_t>(cut) ? label.size() - cut : 0);
            room = kNarrowestBar;
        }
        const int bar = std::min(room, 40);
        // Rounds down: half done on a bar of 21 gives 10 '#' and 11 '.'.
        const int filled = static_cast<int>(static_cast<double>(done) * bar / static_cast<double>(f.total));
        line = label + " [" + std::string(filled, '#') + std::string(bar - filled, '.') + "]" + figures;
    } else {
        line = label + figures;
    }
    if (static_cast<int>(line.size()) > width) line.resize(width > 0 ? width : 0);
    return line;
}

void allowProgressLine(bool allow) {
    if (!allow) clearProgressLine();
    allowed = allow;
}

bool progressLineAllowed() { return allowed; }

void clearProgressLine() {
    if (current) current->clear();
}

TransferProgress::TransferProgress(std::string label, std::uint64_t total)
    : TransferProgress(std::move(label), total, std::chrono::steady_clock::now, writeToTerminal,
                       terminalColumns(StandardStream::Error)) {}

TransferProgress::TransferProgress(std::string label, std::uint64_t total, Clock clock, Writer writer,
                                   int columns)
    : clock_(std::move(clock)), writer_(std::move(writer)), columns_(columns), enabled_(allowed) {
    figures_.label = std::move(label);
    figures_.total = total;
    start_ = clock_();
    // A transfer without permission leaves before touching `current`, so it cannot displace one
    // that is drawing.
    if (!enabled_) return;
    if (current) current->clear();
    current = this;
    drawIfDue(true);
}

TransferProgress::~TransferProgress() {
    if (!enabled_) return;
    clear();
    // A newer transfer may have taken the line over; resetting unconditionally would silence it.
    if (current == this) current = nullptr;
}

void TransferProgress::setLabel(std::string label) {
    figures_.label = std::move(label);
    drawIfDue(false);
}

void TransferProgress::setTotal(std::uint64_t total) {
    figures_.total = total;
    drawIfDue(false);
}

void TransferProgress::setDone(std::uint64_t done) {
    figures_.done = done;
    drawIfDue(false);
}

void TransferProgress::clear() {
    if (!shown_) return;
    writer_("\r" + std::string(kEraseToEnd));
    shown_ = false;
}

void TransferProgress::drawIfDue(bool force) {
    if (!enabled_ || current != this || !consoleAtLineStart()) return;
    const auto now = clock_();
    // Skipped updates lose nothing, since the figures are already stored for the next draw. Until
    // a first draw has succeeded, lastDraw_ holds no real time and is not consulted.
    if (!force && drawnOnce_ && now - lastDraw_ < kRedrawInterval) return;
    figures_.seconds = std::chrono::duration<double>(now - start_).count();
    writer_("\r" + renderProgress(figures_, columns_) + std::string(kEraseToEnd));
    shown_ = true;
    drawnOnce_ = true;
    lastDraw_ = now;
}
