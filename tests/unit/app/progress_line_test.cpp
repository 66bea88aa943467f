// The progress line: what one drawing says at a given width, and how often it is drawn. The
// clock and the terminal are the test's own, so nothing waits and nothing reaches a terminal.
#include "progress_line.h"

#include "output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(RenderProgress, FiguresAtEveryWidth) {
    struct Case {
        ProgressFigures figures;
        int columns;
        std::string line;
    };
    const Case cases[] = {
        {{"Sending", 1536 * 1024, 3 * 1024 * 1024, 2.0}, 80,
         "Sending [##########...........] 50% 1.5 MiB of 3.0 MiB  768 KiB/s  0:02 left"},
        // The same bar width before the rate is known: the bar does not jump.
        {{"Sending", 0, 3 * 1024 * 1024, 0.0}, 80,
         "Sending [.....................] 0% 0 B of 3.0 MiB"},
        // More done than announced (line ends and dot-stuffing): never past 100 %.
        {{"Receiving 2/2", 5000, 4000, 1.0}, 80,
         "Receiving 2/2 [###############] 100% 3.9 KiB of 3.9 KiB  3.9 KiB/s  0:00 left"},
        // No total: no bar and no time left.
        {{"Receiving 1/9", 20 * 1024 * 1024, 0, 4.0}, 80, "Receiving 1/9 20 MiB  5.0 MiB/s"},
        // The bar takes the room left; at ten it stays, and the label is cut instead.
        {{"Sending", 0, 1024, 0.0}, 40, "Sending [...........] 0% 0 B of 1.0 KiB"},
        {{"A long label of a transfer", 0, 1024, 0.0}, 40, "A long l [..........] 0% 0 B of 1.0 KiB"},
        {{"Sending", 2 * 3600 * 1024, 4 * 3600 * 1024, 3600.0}, 0,
         "Sending [##########...........] 50% 7.0 MiB of 14 MiB  2.0 KiB/s  1:00:00 left"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = renderProgress(c.figures, c.columns);
        EXPECT_EQ(line, c.line);
        EXPECT_LT(static_cast<int>(line.size()), c.columns > 0 ? c.columns : 80);
    }
}

class TransferProgressTest : public ::testing::Test {
protected:
    void SetUp() override { allowProgressLine(true); }
    void TearDown() override { allowProgressLine(false); }

    TransferProgress make(std::uint64_t total) {
        return TransferProgress("Sending", total, [this] { return now_; },
                                [this](std::string_view text) { drawn_.emplace_back(text); }, 60);
    }

    std::chrono::steady_clock::time_point now_{};
    std::vector<std::string> drawn_;
};

TEST_F(TransferProgressTest, DrawsAtOnceThenAtMostTenTimesASecond) {
    {
        TransferProgress line = make(1000);
        ASSERT_EQ(drawn_.size(), 1u);  // at the start
        EXPECT_EQ(drawn_[0].substr(0, 9), "\rSending ");
        EXPECT_EQ(drawn_[0].substr(drawn_[0].size() - 3), "\x1b[K");
        for (int i = 1; i <= 100; ++i) {  // one update every 10 ms for a second
            now_ += 10ms;
            line.setDone(static_cast<std::uint64_t>(i) * 10);
        }
        EXPECT_EQ(drawn_.size(), 11u);
        EXPECT_NE(drawn_.back().find(" 100% "), std::string::npos);
    }
    EXPECT_EQ(drawn_.back(), "\r\x1b[K");  // cleared at the end
    EXPECT_EQ(drawn_.size(), 12u);
}

TEST_F(TransferProgressTest, OtherOutputClearsTheLineOnce) {
    TransferProgress line = make(1000);
    clearProgressLine();
    clearProgressLine();  // nothing shown: nothing to clear
    ASSERT_EQ(drawn_.size(), 2u);
    EXPECT_EQ(drawn_[1], "\r\x1b[K");
    now_ += 150ms;
    line.add(10);  // due again
    EXPECT_EQ(drawn_.size(), 3u);
}

TEST_F(TransferProgressTest, WaitsWhileAnOutputLineIsOpen) {
    TransferProgress line = make(1000);
    outText("[progress test: a line left open] ");  // "1. " before a message's subject, say
    ASSERT_EQ(drawn_.size(), 2u);                    // drawn, then cleared for the text
    now_ += 1s;
    line.add(10);
    EXPECT_EQ(drawn_.size(), 2u);  // drawing now would hide the open line
    outLine("");
    now_ += 1s;
    line.add(10);
    EXPECT_EQ(drawn_.size(), 3u);
}

TEST_F(TransferProgressTest, NothingWhenTheRunDoesNotAllowIt) {
    allowProgressLine(false);
    {
        TransferProgress line = make(1000);
        now_ += 1s;
        line.setDone(500);
        clearProgressLine();
    }
    EXPECT_TRUE(drawn_.empty());
}

TEST_F(TransferProgressTest, ANewTransferTakesTheLineOver) {
    TransferProgress first = make(1000);
    {
        TransferProgress second = make(1000);
        EXPECT_EQ(drawn_.size(), 3u);  // first drawn, first cleared, second drawn
        now_ += 1s;
        first.setDone(10);  // not its line now
        EXPECT_EQ(drawn_.size(), 3u);
    }
    EXPECT_EQ(drawn_.back(), "\r\x1b[K");
}

}  // namespace
