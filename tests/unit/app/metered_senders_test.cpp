// The progress meter of the sender objects: at most one write per second, the file holding one
// line with the latest percentage, and silence when the file cannot be written. The clock is the
// test's own, so no test waits for a second to pass.
#include "metered_senders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProgressMeterTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelkor-meter-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        meterPath_ = (dir_ / "meter.txt").string();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string meterText() const {
        std::ifstream in(meterPath_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    ProgressMeter::Clock clock() {
        return [this] { return now_; };
    }

    fs::path dir_;
    std::string meterPath_;
    std::int64_t now_ = 1'700'000'000;
};

TEST_F(ProgressMeterTest, WritesAtMostOncePerSecond) {
    ProgressMeter meter(Str(meterPath_), clock());
    struct Step {
        std::int64_t advance;  // seconds since the previous step
        int percent;
        bool written;
        std::string file;      // the meter file afterwards
    };
    const Step steps[] = {
        {0, 0, true, "0\n"},     // the first call always writes
        {0, 40, false, "0\n"},   // same second
        {0, 100, false, "0\n"},  // no exception for 100 here
        {1, 55, true, "55\n"},
        {0, 70, false, "55\n"},
        {5, 100, true, "100\n"},
    };
    for (const Step& step : steps) {
        now_ += step.advance;
        EXPECT_EQ(meter.writeIfDue(step.percent, false), step.written) << step.percent;
        EXPECT_EQ(meterText(), step.file) << step.percent;
        EXPECT_EQ(meter.lastWrite(), now_);
    }
}

TEST_F(ProgressMeterTest, HundredWithinTheSecondWhenAsked) {
    // The NNTP and IMAP upload meters show the end of a transfer even within the same second.
    ProgressMeter meter(Str(meterPath_), clock());
    EXPECT_TRUE(meter.writeIfDue(10, true));
    EXPECT_FALSE(meter.writeIfDue(99, true));
    EXPECT_TRUE(meter.writeIfDue(100, true));
    EXPECT_EQ(meterText(), "100\n");
}

TEST_F(ProgressMeterTest, LongerOldContentIsReplaced) {
    std::ofstream(meterPath_) << "1234567890\nold\n";
    ProgressMeter meter(Str(meterPath_), clock());
    meter.writeIfDue(7, false);
    EXPECT_EQ(meterText(), "7\n");
}

TEST_F(ProgressMeterTest, EmptyNameOrUnwritablePathIsSilentlyIgnored) {
    ProgressMeter unnamed(Str(""), clock());
    EXPECT_FALSE(unnamed.writeIfDue(50, false));

    const std::string unwritable = (dir_ / "no such folder" / "meter.txt").string();
    ProgressMeter meter(Str(unwritable), clock());
    EXPECT_TRUE(meter.writeIfDue(50, false));  // attempted, and the attempt counts for the second
    EXPECT_FALSE(meter.writeIfDue(60, false));
    EXPECT_FALSE(fs::exists(unwritable));
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    now_ += 1;
    meter.writeIfDue(70, false);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ProgressMeterTest, MeteredSmtpClientWritesThroughItsProgressHook) {
    MeteredSmtpClient client(Str(meterPath_), clock());
    EXPECT_EQ(client.Progress(25), 0);
    EXPECT_EQ(meterText(), "25\n");
    EXPECT_EQ(client.Progress(100), 0);  // same second: the SMTP meter keeps the earlier value
    EXPECT_EQ(meterText(), "25\n");
    now_ += 1;
    client.Progress(100);
    EXPECT_EQ(meterText(), "100\n");
}

TEST_F(ProgressMeterTest, RealClockByDefault) {
    MeteredSmtpClient client{Str(meterPath_)};
    client.Progress(3);
    EXPECT_EQ(meterText(), "3\n");
}

}  // namespace
