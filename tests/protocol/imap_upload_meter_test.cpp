// The meters of the NNTP and IMAP upload objects: at most one write per second, except that 100
// is always written, so the meter file ends at 100 after a completed message. The clock is the
// test's own; one upload through a scripted server shows the meter at work.
#include "metered_senders.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "protocol/imap_upload_fixture.h"

namespace imaptest {
namespace {

namespace fs = std::filesystem;

// Owns a fresh temporary directory for one test and removes it with its contents at the end, so no
// test sees the meter file of another.
class MeterFolder {
public:
    MeterFolder() {
        // mkdtemp replaces the six X in place, hence the writable string, which afterwards holds
        // the real path.
        std::string pattern = (fs::temp_directory_path() / "zelkor-meter-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    ~MeterFolder() {
        // The overload with an error code does not throw on a failed removal, which matters in a
        // destructor.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    std::string path() const { return (dir_ / "meter.txt").string(); }
    // A file that was never written reads as an empty string, just like an empty one.
    std::string text() const {
        std::ifstream in(path(), std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

private:
    fs::path dir_;
};

template <typename Metered>
class MeterTest : public ::testing::Test {};

using MeteredSenders = ::testing::Types<MeteredNntpClient, MeteredImapUploader>;
// Each TYPED_TEST runs once per sender, so both must take a path and a clock and offer Progress().
TYPED_TEST_SUITE(MeterTest, MeteredSenders);

TYPED_TEST(MeterTest, WritesOncePerSecondButAlwaysTheFinalHundred) {
    MeterFolder folder;
    std::int64_t now = 1000;
    // The clock reads now by reference, so assigning to it moves the time. At 1000 the 0 is
    // written, 50 is skipped and 100 is written regardless; at 1001 the 7 is written and replaces
    // the old content instead of being appended.
    TypeParam sender(Str(folder.path()), [&now] { return now; });
    EXPECT_EQ(sender.Progress(0), 0);
    EXPECT_EQ(folder.text(), "0\n");
    EXPECT_EQ(sender.Progress(50), 0);
    EXPECT_EQ(folder.text(), "0\n");  // the same second
    EXPECT_EQ(sender.Progress(100), 0);
    EXPECT_EQ(folder.text(), "100\n");
    now = 1001;
    EXPECT_EQ(sender.Progress(7), 0);
    EXPECT_EQ(folder.text(), "7\n");
}

TYPED_TEST(MeterTest, NoMeterFileWritesNothing) {
    TypeParam sender(Str(""), [] { return std::int64_t{5}; });
    EXPECT_EQ(sender.Progress(100), 0);
}

TEST(MeteredUploadTest, MeterEndsAtHundredAfterAnUpload) {
    ServerScript script = loggedIn();
    // The go-ahead and the final OK are sent together once the APPEND line is in; readUntil then
    // takes in the whole message up to the LOGOUT.
    script.readLine().send("+ go\r\n3 OK done\r\n").readUntil("4 LOGOUT\r\n").send("* BYE\r\n4 OK done\r\n");
    LoopbackServer server(std::move(script), serverOptions());
    ASSERT_TRUE(server.listening());
    MeterFolder folder;
    // The clock stands still at 42, so the whole upload falls into one second and the last value
    // gets through only because 100 is exempt from the limit. The folder is declared before the
    // client and thus outlives it.
    MeteredImapUploader client(Str(folder.path()), [] { return std::int64_t{42}; });
    prepare(client);
    ASSERT_EQ(openOn(client, server), 1);
    ASSERT_EQ(client.Login(Str("user"), Str("pass")), 1);
    const std::string body(20000, 'b');
    EXPECT_EQ(client.SendMessage(Str("me@example.test"), Str(""), Str("you@example.test"), Str("Metered"), body.data(),
                                 static_cast<std::uint32_t>(body.size()), Str(""), Str(""), Str(""), Str("")),
              1);
    EXPECT_EQ(folder.text(), "100\n");
    client.Disconnect();
    EXPECT_TRUE(server.waitFinished());
    for (const std::string& failure : server.failures()) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace imaptest
