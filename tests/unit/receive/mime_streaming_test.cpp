// Parts streamed to a part sink as they are decoded: what the sink gets is what the part list
// would hold (every parser test checks that through parsetest::parse); here, what only streaming
// shows: the held-message limit no longer stops a part that streams, a part the input broke off
// inside ends as cut, and a sink sees each part begin and end once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "receive/line_source.h"
#include "receive/mime_limits.h"
#include "unit/receive/memory_mailbox.h"
#include "unit/receive/parse_helpers.h"
#include "unit/receive/part_collector.h"

namespace {

// A block of bytes that every value appears in, and its base64 in one line.
struct Pattern {
    std::string bytes;
    std::string line;  // base64 of bytes, with "\n"
};

Pattern pattern() {
    Pattern p;
    for (int i = 0; i < 57 * 1000; ++i) p.bytes += static_cast<char>((i * 131 + i / 7) & 0xff);
    MemorySink sink;
    Base64Encoder encoder(sink, 0);
    encoder.Write(p.bytes.data(), p.bytes.size());
    encoder.Finish();
    p.line = std::string(sink.View());
    while (!p.line.empty() && (p.line.back() == '\n' || p.line.back() == '\r')) p.line.pop_back();
    p.line += '\n';
    return p;
}

// A message made on the fly: a head, then blocks copies of one line, then a tail. It never sits
// in memory whole, so a message larger than the held limit costs the test no memory.
class MadeMessage : public mime::LineSource {
public:
    MadeMessage(std::string head, std::string line, std::int64_t blocks, std::string tail)
        : head_(std::move(head)), line_(std::move(line)), blocks_(blocks), tail_(std::move(tail)) {}

    std::int64_t Size() const {
        return static_cast<std::int64_t>(head_.size() + tail_.size()) + blocks_ * static_cast<std::int64_t>(line_.size());
    }
    int ReadLine(char* buffer, int size) override {
        std::string_view rest = current();
        if (rest.empty() || size <= 0) return 0;
        std::size_t n = std::min(rest.size(), static_cast<std::size_t>(size));
        const std::size_t lf = rest.substr(0, n).find('\n');
        if (lf != std::string_view::npos) n = lf + 1;
        std::copy_n(rest.data(), n, buffer);
        advance(n);
        return static_cast<int>(n);
    }
    int PeekByte(char& out) override {
        std::string_view rest = current();
        if (rest.empty()) return 0;
        out = rest.front();
        return 1;
    }
    int Read(char* buffer, int size) override { return ReadLine(buffer, size); }
    bool AtEnd() const override { return consumed_ >= Size(); }
    std::int64_t Consumed() const override { return consumed_; }

private:
    std::string_view current() const {
        if (stage_ == 0) return std::string_view(head_).substr(offset_);
        if (stage_ == 1) return std::string_view(line_).substr(offset_);
        if (stage_ == 2) return std::string_view(tail_).substr(offset_);
        return {};
    }
    void advance(std::size_t n) {
        consumed_ += static_cast<std::int64_t>(n);
        offset_ += n;
        const std::size_t length = stage_ == 0 ? head_.size() : stage_ == 1 ? line_.size() : tail_.size();
        if (offset_ < length) return;
        offset_ = 0;
        if (stage_ == 1 && ++done_ < blocks_) return;
        ++stage_;
        if (stage_ == 1 && blocks_ == 0) ++stage_;
    }

    std::string head_, line_;
    std::int64_t blocks_;
    std::string tail_;
    int stage_ = 0;
    std::size_t offset_ = 0;
    std::int64_t done_ = 0;
    std::int64_t consumed_ = 0;
};

// A part sink that checks the bytes against the pattern instead of keeping them.
class PatternCheck : public mime::PartSink {
public:
    explicit PatternCheck(const std::string& bytes) : bytes_(bytes) {}
    bool Begin(const Str& name, const Str&) override {
        names += name.str() + ";";
        return !name.empty();
    }
    void Write(std::string_view data) override {
        for (char c : data) {
            if (c != bytes_[static_cast<std::size_t>(received % static_cast<std::int64_t>(bytes_.size()))]) ++wrong;
            ++received;
        }
    }
    void End(mime::PartEnd end) override { ends += end == mime::PartEnd::Whole ? "whole;" : "other;"; }

    std::int64_t received = 0;
    std::int64_t wrong = 0;
    std::string names;
    std::string ends;

private:
    const std::string& bytes_;
};

// Shapes where a part's data or name come late or in odd places: streamed (named parts, or every
// part) they give what holding gives, in every mode (parsetest::parse compares them).
TEST(MimeStreaming, PartsThatEndOrAreNamedLateStreamAsTheyAreHeld) {
    const std::string uuLine = "+:&5L;&\\@=V]R;&0`\n";  // "hello world"
    const struct Case {
        const char* what;
        std::string message;
    } cases[] = {
        {"uuencoded block naming the part it is in",
         "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ntext before\nbegin 644 late.txt\n" + uuLine +
             "`\nend\ntext after\n--b--\n"},
        {"uuencoded block outside any part", "Subject: s\n\nbody\nbegin 644 own.bin\n" + uuLine + "`\nend\nmore\n"},
        {"named base64 body", "Content-Type: image/png; name=p.png\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n\nafter\n"},
        {"named plain body", "Content-Type: text/plain; name=t.txt\n\nline one\n..two\n"},
        {"alternatives", "Content-Type: multipart/alternative; boundary=a\n\n--a\nContent-Type: text/plain; name=p.txt\n\n"
                         "plain\n--a\nContent-Type: text/html; name=h.html\n\n<p>html</p>\n--a--\n"},
        {"line ends that belong to the boundary",
         "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain; name=a.txt\r\n\r\n"
         "one\r\n\r\n--b\r\nContent-Type: text/plain; name=q.txt\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
         "soft=\r\nbreak=\r\n--b--\r\n"},
        {"nested, with a container named", "Content-Type: multipart/mixed; boundary=o\n\n--o\nContent-Disposition: attachment; "
                                           "filename=box\nContent-Type: multipart/mixed; boundary=i\n\n--i\nContent-Type: "
                                           "text/plain; name=in.txt\n\ninner\n--i--\n--o--\n"},
    };
    for (const Case& c : cases) {
        for (int exact = 0; exact < 2; ++exact) {
            for (int variant = 0; variant < 4; ++variant) {
                parsetest::Settings s;
                s.extract = 1;
                s.exact = exact;
                s.preferHtml = variant & 1;
                s.keepLineEnds = variant >> 1;
                SCOPED_TRACE(std::string(c.what) + ", exact " + std::to_string(exact) + ", variant " + std::to_string(variant));
                parsetest::parse(c.message + (exact ? "" : ".\n"), s);
            }
        }
    }
}

// One attachment larger than all a message may hold: it streams whole; held, it stops at the
// limit and the message is reported as not received.
TEST(MimeStreaming, APartThatStreamsIsNotBoundByTheHeldLimit) {
    const Pattern p = pattern();
    const std::int64_t blocks = mime::kMaxMessageBytes / static_cast<std::int64_t>(p.bytes.size()) + 20;
    const std::string head =
        "Subject: big\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\ntext\n"
        "--b\nContent-Type: application/octet-stream; name=big.bin\nContent-Transfer-Encoding: base64\n\n";
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "named: streams" : "no name: held");
        std::string shape = head;
        if (!named) shape.replace(shape.find("; name=big.bin"), 14, "");
        MadeMessage message(shape, p.line, blocks, "--b--\n");
        MemoryMailbox box;
        box.extractParts = 1;
        PatternCheck sink(p.bytes);
        box.partSink = &sink;
        const int status = box.Parse(message, message.Size(), 0);
        EXPECT_EQ(sink.wrong, 0);
        if (named) {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(sink.received, blocks * static_cast<std::int64_t>(p.bytes.size()));
            EXPECT_EQ(sink.names, ";big.bin;");  // the unnamed text part was declined
            EXPECT_EQ(sink.ends, "whole;");
            ASSERT_EQ(box.Parts().size(), 2u);
            EXPECT_EQ(box.Parts()[0].data, "text");
            EXPECT_TRUE(box.Parts()[1].streamed);
            EXPECT_TRUE(box.Parts()[1].data.empty());
        } else {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(sink.received, 0);
            std::int64_t held = 0;
            for (const MessagePart& part : box.Parts()) held += static_cast<std::int64_t>(part.data.size());
            EXPECT_LE(held, mime::kMaxMessageBytes);
        }
        EXPECT_TRUE(message.AtEnd());  // read to the end either way: the dialogue stays in step
    }
}

// The input breaks off inside a part: it stays in the list with what came, and the sink hears
// that it was cut, so that no file stands as if it were whole.
TEST(MimeStreaming, APartTheInputBrokeOffInsideEndsCut) {
    const std::string message =
        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain; name=a.txt\n\nfirst\n"
        "--b\nContent-Type: text/plain; name=b.txt\n\nsecond, cut";
    for (int exact = 0; exact < 2; ++exact) {
        MemoryMailbox box(message);
        box.extractParts = 1;
        box.sizeExact = exact;
        PartCollector sink;
        box.partSink = &sink;
        // An exact count the input never reaches: it ends early both ways.
        EXPECT_EQ(box.Parse(static_cast<std::int64_t>(message.size()) + 10, 0), 0);
        ASSERT_EQ(sink.parts.size(), 2u);
        EXPECT_EQ(sink.parts[0].data, "first");
        EXPECT_EQ(sink.parts[1].data, "second, cut\n");
        EXPECT_EQ(sink.cut, 1);
        EXPECT_EQ(sink.misuses, 0);
        EXPECT_FALSE(sink.Open());
        EXPECT_EQ(box.Parts().size(), 2u);
    }
}

// NextPart names a streamed part with no data and length 0; PartStreamed tells them apart.
TEST(MimeStreaming, NextPartTellsStreamedPartsApart) {
    MemoryMailbox box(
        "Content-Type: multipart/mixed; boundary=b\n\n--b\n\ninline\n"
        "--b\nContent-Type: image/png; name=p.png\nContent-Transfer-Encoding: base64\n\naGVsbG8=\n--b--\n");
    box.extractParts = 1;
    PartCollector sink;
    box.partSink = &sink;
    ASSERT_EQ(box.ParseAll(), 1);
    const char* data = box.NextPart();
    ASSERT_NE(data, nullptr);
    EXPECT_FALSE(box.PartStreamed());
    EXPECT_EQ(std::string(data, static_cast<std::size_t>(box.currentLength)), "inline");
    data = box.NextPart();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(box.PartStreamed());
    EXPECT_STREQ(data, "");
    EXPECT_EQ(box.currentLength, 0);
    EXPECT_EQ(box.PartName().str(), "p.png");
    EXPECT_EQ(box.ContentType().str(), "image/png");
    ASSERT_EQ(sink.parts.size(), 1u);
    EXPECT_EQ(sink.parts[0].data, "hello");
    EXPECT_EQ(box.NextPart(), nullptr);
    EXPECT_TRUE(box.PartStreamed());  // unchanged after the last part, like the length and name
}

}  // namespace
