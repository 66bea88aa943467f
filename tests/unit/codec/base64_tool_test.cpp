// The base64 utility actions over real descriptors, and the FdSink/readBlock they stand on:
// output bytes, round trips, and failures reported as results (closed pipe, full disk,
// unreadable input).
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "base64_tool.h"
#include "codec/base64.h"
#include "platform/fd_stream.h"

namespace {

// A temporary file holding some bytes, open for reading at its start.
class TempFile {
public:
    explicit TempFile(const std::string& contents = "") {
        // mkstemp overwrites the six X's with the name it chose, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/tmp/zelkor-b64-XXXXXX";
        fd_ = ::mkstemp(name);
        path_ = name;
        if (!contents.empty()) {
            const ssize_t n = ::write(fd_, contents.data(), contents.size());
            // EXPECT and not ASSERT, because GoogleTest's fatal assertions return from the
            // function and cannot be used in a constructor.
            EXPECT_EQ(n, static_cast<ssize_t>(contents.size()));
        }
        ::lseek(fd_, 0, SEEK_SET);
    }
    ~TempFile() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // The object keeps ownership: its destructor closes the descriptor, so callers must not.
    int fd() const { return fd_; }
    // Reads from the start wherever the offset was, and leaves it at the end of the file. A test
    // that wants to read the same descriptor again has to seek back first.
    std::string contents() const {
        std::string s;
        char buf[65536];
        ::lseek(fd_, 0, SEEK_SET);
        ssize_t n;
        while ((n = ::read(fd_, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        return s;
    }

private:
    int fd_;
    std::string path_;
};

// The same seed gives the same bytes on every run, so a failure can be repeated.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng() & 255);
    return s;
}

std::string encodeInMemory(const std::string& in, int wrap) {
    MemorySink sink;
    Base64Encoder e(sink, wrap);
    e.Write(in.data(), in.size());
    e.Finish();
    return sink.Take();
}

TEST(Base64Tool, EncodeVector) {
    TempFile in("foobar"), out;
    EXPECT_EQ(runBase64Encode(in.fd(), out.fd(), 72), kBase64ToolOk);
    EXPECT_EQ(out.contents(), "Zm9vYmFy\r\n");
}

// Neither line length may produce a lone "\r\n" for empty input.
TEST(Base64Tool, EncodeEmptyInputWritesNothing) {
    TempFile in, out;
    EXPECT_EQ(runBase64Encode(in.fd(), out.fd(), 72), kBase64ToolOk);
    EXPECT_EQ(out.contents(), "");
    TempFile out0;
    TempFile in0;
    EXPECT_EQ(runBase64Encode(in0.fd(), out0.fd(), 0), kBase64ToolOk);
    EXPECT_EQ(out0.contents(), "");
}

TEST(Base64Tool, EncodeNoWrapEndsWithOneCrLf) {
    const std::string data = randomBytes(200000, 1);
    TempFile in(data), out;
    EXPECT_EQ(runBase64Encode(in.fd(), out.fd(), 0), kBase64ToolOk);
    const std::string text = out.contents();
    // The first '\r' found is already the one at the very end, which rules out earlier line breaks
    // in the 266668 characters before it.
    EXPECT_EQ(text.find('\r'), text.size() - 2);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(Base64Tool, RoundTripLarge) {
    // crosses many input and output blocks; the split points of read() differ from any Write size
    const std::string data = randomBytes(3 * 1000 * 1000 + 7, 2);
    TempFile in(data), enc;
    ASSERT_EQ(runBase64Encode(in.fd(), enc.fd(), 72), kBase64ToolOk);
    // Reading the text back moves the offset of enc to the end; the seek below is needed or the
    // decoder would see empty input.
    const std::string text = enc.contents();
    EXPECT_EQ(text, encodeInMemory(data, 72));
    ::lseek(enc.fd(), 0, SEEK_SET);
    TempFile dec;
    ASSERT_EQ(runBase64Decode(enc.fd(), dec.fd()), kBase64ToolOk);
    EXPECT_EQ(dec.contents(), data);
}

TEST(Base64Tool, DecodeThroughPipe) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    const std::string text = "Zm9v\r\nYmFy\r\nZg";
    // The 14 bytes fit into the pipe's buffer, so this write does not block although nobody is
    // reading yet. Closing the write end then gives the decoder its end of input.
    ASSERT_EQ(::write(p[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(p[1]);
    TempFile out;
    EXPECT_EQ(runBase64Decode(p[0], out.fd()), kBase64ToolOk);
    ::close(p[0]);
    // The last 'f' comes from the unfinished group "Zg", so the decoder's leftover must be written
    // out at end of input.
    EXPECT_EQ(out.contents(), "foobarf");
}

TEST(Base64Tool, WriteToClosedPipeFails) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    TempFile in(randomBytes(100000, 3));
    // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. This
    // test does not change that itself, so getting a result back shows that the action copes with
    // the signal as well.
    EXPECT_EQ(runBase64Encode(in.fd(), p[1], 72), kBase64ToolWriteFailed);
    ::lseek(in.fd(), 0, SEEK_SET);
    // Random bytes are good enough as input: about a quarter of them belong to the alphabet, which
    // yields output to write.
    EXPECT_EQ(runBase64Decode(in.fd(), p[1]), kBase64ToolWriteFailed);
    ::close(p[1]);
}

TEST(Base64Tool, WriteToFullDiskFails) {
    const int full = ::open("/dev/full", O_WRONLY);
    // /dev/full refuses writes with ENOSPC, but not every system has it.
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    TempFile in("foobar");
    EXPECT_EQ(runBase64Encode(in.fd(), full, 72), kBase64ToolWriteFailed);  // fails at the end
    ::close(full);
}

TEST(Base64Tool, UnreadableInputFails) {
    // A directory can be opened for reading, but read() on it fails, which gives an input error
    // without needing special permissions.
    const int dir = ::open("/tmp", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    TempFile out;
    EXPECT_EQ(runBase64Encode(dir, out.fd(), 72), kBase64ToolReadFailed);
    EXPECT_EQ(runBase64Decode(dir, out.fd()), kBase64ToolReadFailed);
    ::close(dir);
}

TEST(FdSink, CompletesWritesAndReportsErrors) {
    TempFile out;
    {
        FdSink sink(out.fd(), 16);
        sink.Write("abc", 3);
        // "abc" is still in the 16-byte buffer at this point and has to go out before the 100
        // bytes, or the order checked below would be wrong.
        sink.Write(std::string(100, 'x').data(), 100);  // larger than the buffer: straight out
        sink.Write("def", 3);
        EXPECT_FALSE(sink.Failed());
    }  // the destructor flushes
    EXPECT_EQ(out.contents(), "abc" + std::string(100, 'x') + "def");

    // Must come before the broken pipe is written to, since the default action of SIGPIPE would
    // end the test program.
    ignoreBrokenPipe();
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::close(p[0]);
    FdSink broken(p[1]);
    broken.Write("x", 1);
    EXPECT_FALSE(broken.Failed());  // still buffered
    broken.Flush();
    EXPECT_TRUE(broken.Failed());
    EXPECT_EQ(broken.Error(), EPIPE);
    broken.Write("y", 1);  // dropped after the failure
    broken.Flush();
    // The first error is kept; the dropped "y" must neither clear nor replace it.
    EXPECT_EQ(broken.Error(), EPIPE);
    ::close(p[1]);
}

TEST(FdSink, NonBlockingPipeIsWaitedFor) {
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[1], F_SETFL, ::fcntl(p[1], F_GETFL) | O_NONBLOCK);
    const std::string data = randomBytes(1 << 20, 4);  // far more than a pipe holds
    // Writer and reader need separate processes: in one process the writer would wait for room in
    // a full pipe that nobody empties.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(p[0]);
        FdSink sink(p[1]);
        sink.Write(data.data(), data.size());
        // _exit runs no destructors, so the buffered rest has to be flushed by hand before the
        // result is read.
        sink.Flush();
        ::_exit(sink.Failed() ? 1 : 0);
    }
    ::close(p[1]);
    // The parent has closed its own copy of the write end by now; with that still open, readBlock
    // would not see the end of the data after the child exits.
    std::string got;
    char buf[8192];
    long n;
    while ((n = readBlock(p[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    ::close(p[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(got, data);
}

TEST(ReadBlock, EndAndError) {
    TempFile in("abc");
    char buf[10];
    EXPECT_EQ(readBlock(in.fd(), buf, sizeof buf), 3);
    EXPECT_EQ(readBlock(in.fd(), buf, sizeof buf), 0);
    // Errors come back as the negated errno, which keeps them apart from a byte count and from 0
    // at the end of input.
    EXPECT_EQ(readBlock(-1, buf, sizeof buf), -EBADF);
}

}  // namespace
