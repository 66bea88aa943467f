// Base64 utility actions. Input is read in 64 KiB blocks and each is fed to the codec whole: the
// codecs keep their state across blocks, so the block size changes no output byte. Memory: one input block, the codec's output block and the sink's
// buffer, whatever the input size.
#include "base64_tool.h"

#include <memory>

#include "codec/base64.h"
#include "platform/fd_stream.h"

namespace {

constexpr std::size_t kInputBlock = 64 * 1024;

// Reads inFd to its end, handing each block to feed; stops early when the sink has failed.
template <typename Feed>
int pump(int inFd, FdSink& sink, Feed feed) {
    std::unique_ptr<char[]> block(new char[kInputBlock]);
    for (;;) {
        const long n = readBlock(inFd, block.get(), kInputBlock);
        if (n < 0) return kBase64ToolReadFailed;
        if (n == 0) return kBase64ToolOk;
        feed(block.get(), static_cast<std::size_t>(n));
        if (sink.Failed()) return kBase64ToolWriteFailed;
    }
}

int finishRun(int readResult, FdSink& sink) {
    sink.Flush();
    if (sink.Failed()) return kBase64ToolWriteFailed;
    return readResult;
}

}  // namespace

int runBase64Decode(int inFd, int outFd) {
    setBinaryMode(inFd);
    setBinaryMode(outFd);
    ignoreBrokenPipe();
    FdSink sink(outFd);
    Base64Decoder decoder(sink, '/');
    const int r = pump(inFd, sink, [&](const char* b, std::size_t n) { decoder.Write(b, n); });
    if (r == kBase64ToolWriteFailed) return r;
    decoder.Finish();  // also at a read failure: what was read is written out
    return finishRun(r, sink);
}

int runBase64Encode(int inFd, int outFd, int wrap) {
    setBinaryMode(inFd);
    setBinaryMode(outFd);
    ignoreBrokenPipe();
    FdSink sink(outFd);
    Base64Encoder encoder(sink, wrap, '/');
    const int r = pump(inFd, sink, [&](const char* b, std::size_t n) { encoder.Write(b, n); });
    if (r == kBase64ToolWriteFailed) return r;
    encoder.Finish();
    return finishRun(r, sink);
}
