// libFuzzer target for the MIME parser. The first input byte chooses the settings (exact or
// dot-terminated data, extraction, preferHtml, header decoding, line ends, raw mode, header-only
// retrieval); the rest is the message. Besides the sanitizers' checks it asserts what must hold
// for any input: the same message whether the input arrives whole or a few bytes at a time, and
// whether the parts are held or streamed to a part sink as they are decoded (named ones, or all),
// exact-size data read exactly to their count, NUL-terminated outputs, and part names that
// cannot leave a folder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "unit/receive/memory_mailbox.h"
#include "unit/receive/part_collector.h"

namespace {

struct Outcome {
    int status = 0;
    std::string body, subject, to, cc, from, contentType;
    std::vector<std::string> parts;
    std::size_t consumed = 0;
    bool operator==(const Outcome&) const = default;
};

void require(bool condition) {
    if (!condition) std::abort();
}

enum class Streaming { None, NamedParts, EveryPart };

Outcome run(const std::string& message, std::uint8_t flags, std::size_t chunk, Streaming streaming = Streaming::None) {
    MemoryMailbox box(message, chunk);
    PartCollector sink(streaming == Streaming::EveryPart);
    if (streaming != Streaming::None) box.partSink = &sink;
    box.sizeExact = flags & 1;
    box.extractParts = (flags >> 1) & 1;
    box.preferHtml = (flags >> 2) & 1;
    box.decodeHeaders = (flags >> 3) & 1;
    box.keepLineEnds = (flags >> 4) & 1;
    box.rawMode = (flags >> 5) & 1;
    box.retrieveMode = (flags >> 6) & 1;
    Outcome o;
    o.status = box.Parse(static_cast<std::int64_t>(message.size()), (flags >> 7) & 1);
    require(o.status == 0 || o.status == 1);
    require(sink.misuses == 0 && !sink.Open());
    require(box.BodyText()[box.BodyLength()] == '\0');
    require(box.currentLength == static_cast<std::int64_t>(box.BodyLength()));
    o.body.assign(box.BodyText(), box.BodyLength());
    o.subject = box.Subject().str();
    o.to = box.To().str();
    o.cc = box.Cc().str();
    o.from = box.From().str();
    o.contentType = box.ContentType().str();
    o.consumed = box.Consumed();
    if (box.sizeExact) require(o.consumed == message.size());
    std::size_t streamed = 0;
    while (const char* data = box.NextPart()) {
        require(data[box.currentLength] == '\0');
        const std::string name = box.PartName().str();
        require(name.find_first_of("/\\:") == std::string::npos && name != "." && name != "..");
        if (box.PartStreamed()) {
            // The sink got the data; the list names the part as it named it to the sink.
            require(box.currentLength == 0 && streamed < sink.parts.size() && sink.parts[streamed].name == name);
            o.parts.push_back(sink.parts[streamed++].data);
        } else {
            o.parts.emplace_back(data, static_cast<std::size_t>(box.currentLength));
        }
        o.parts.push_back(name);
        o.parts.push_back(box.ContentType().str());
    }
    require(streamed == sink.parts.size());
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    const std::string message(reinterpret_cast<const char*>(data + 1), size - 1);
    const Outcome whole = run(message, flags, 0);
    require(run(message, flags, 3) == whole);
    require(run(message, flags, 0, Streaming::NamedParts) == whole);
    require(run(message, flags, 3, Streaming::EveryPart) == whole);
    return 0;
}
