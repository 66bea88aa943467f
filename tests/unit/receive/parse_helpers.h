// Helpers of the parser tests: one parse with given settings, and the same parse repeated with
// the input handed out a few bytes at a time, and with the parts streamed to a part sink as they
// are decoded, which must all give exactly the same message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "unit/receive/memory_mailbox.h"
#include "unit/receive/part_collector.h"

namespace parsetest {

struct Settings {
    int extract = 0;
    int preferHtml = 0;
    int raw = 0;
    int decode = 0;
    int keepLineEnds = 0;
    int exact = 1;  // 0: dot-terminated, the size an estimate (as POP3)
    int retrieveMode = 0;
    int inContent = 0;
};

struct Part {
    std::string data;
    std::string name;  // "<null>" when the part has none
    std::string type;
    bool operator==(const Part&) const = default;
};

struct Result {
    int status = -99;
    std::string subject, from, replyTo, to, cc, date, notificationTo, sensitivity, contentType;
    int priority = 0;
    std::string body;
    std::int64_t currentLength = -1;
    std::vector<Part> parts;
    std::size_t consumed = 0;
    bool incomplete = false;
    bool operator==(const Result&) const = default;
};

inline std::string orNull(const Str& s) { return s.isNull() ? "<null>" : s.str(); }

inline void configure(MemoryMailbox& box, const Settings& s) {
    box.extractParts = s.extract;
    box.preferHtml = s.preferHtml;
    box.rawMode = s.raw;
    box.decodeHeaders = s.decode;
    box.keepLineEnds = s.keepLineEnds;
    box.sizeExact = s.exact;
    box.retrieveMode = s.retrieveMode;
}

// What the mailbox holds after a parse; the parts a sink took get their data from the sink.
inline Result resultOf(MemoryMailbox& box, int status, const PartCollector* sink) {
    Result r;
    r.status = status;
    r.subject = box.Subject().str();
    r.from = box.From().str();
    r.replyTo = box.ReplyTo().str();
    r.to = box.To().str();
    r.cc = box.Cc().str();
    r.date = box.Date().str();
    r.notificationTo = box.NotificationTo().str();
    r.sensitivity = box.Sensitivity().str();
    r.contentType = box.ContentType().str();
    r.priority = box.Priority();
    r.body = box.Body();
    r.currentLength = box.currentLength;
    std::size_t streamed = 0;
    for (const MessagePart& p : box.Parts()) {
        std::string data = p.data;
        if (p.streamed) {
            EXPECT_TRUE(p.data.empty());
            if (sink && streamed < sink->parts.size()) {
                const PartCollector::Part& taken = sink->parts[streamed];
                EXPECT_EQ(taken.name, p.name.str());
                EXPECT_EQ(taken.type, p.contentType.str());
                data = taken.data;
            } else {
                data = "<streamed part missing from the sink>";
            }
            ++streamed;
        }
        r.parts.push_back(Part{data, orNull(p.name), orNull(p.contentType)});
    }
    if (sink) {
        EXPECT_EQ(streamed, sink->parts.size()) << "the sink got parts the list does not name";
    }
    r.consumed = box.Consumed();
    r.incomplete = box.Incomplete();
    return r;
}

inline Result parseOnce(const std::string& input, const Settings& s, std::size_t chunk,
                        std::int64_t byteCount = -1) {
    MemoryMailbox box(input, chunk);
    configure(box, s);
    const int status = box.Parse(byteCount >= 0 ? byteCount : static_cast<std::int64_t>(input.size()), s.inContent);
    return resultOf(box, status, nullptr);
}

// The same with a part sink that takes the named parts (or every part) as they are decoded.
inline Result parseStreaming(const std::string& input, const Settings& s, std::size_t chunk, bool everyPart,
                             std::int64_t byteCount = -1) {
    MemoryMailbox box(input, chunk);
    configure(box, s);
    PartCollector sink(everyPart);
    box.partSink = &sink;
    const int status = box.Parse(byteCount >= 0 ? byteCount : static_cast<std::int64_t>(input.size()), s.inContent);
    EXPECT_EQ(sink.misuses, 0);
    EXPECT_FALSE(sink.Open()) << "a part was never ended";
    return resultOf(box, status, &sink);
}

// Parses the input whole, then 1, 2, 3 and 7 bytes at a time, then with the named parts and with
// every part streamed; every way must give the same.
inline Result parse(const std::string& input, const Settings& s = {}, std::int64_t byteCount = -1) {
    Result whole = parseOnce(input, s, 0, byteCount);
    for (std::size_t chunk : {1u, 2u, 3u, 7u}) {
        Result split = parseOnce(input, s, chunk, byteCount);
        EXPECT_TRUE(split == whole) << "input handed out " << chunk << " bytes at a time parses differently";
    }
    for (bool everyPart : {false, true}) {
        for (std::size_t chunk : {0u, 3u}) {
            Result streamed = parseStreaming(input, s, chunk, everyPart, byteCount);
            EXPECT_TRUE(streamed == whole) << "streaming " << (everyPart ? "every part" : "the named parts")
                                           << " parses differently (chunk " << chunk << ")";
        }
    }
    return whole;
}

inline std::string crlf(std::string text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

}  // namespace parsetest
