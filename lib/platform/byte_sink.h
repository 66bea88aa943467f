// ByteSink: an output stream of bytes. It stands at the bottom so that the descriptor sink of this
// layer (fd_stream.h) and the codecs' sinks above it (codec/byte_sink.h) are one interface.
#pragma once

#include <cstddef>

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes length bytes. A sink that fails (a closed pipe, a full disk) records the failure
    // itself and drops what follows; encoders do not check.
    virtual void Write(const char* bytes, std::size_t length) = 0;
    // Passes buffered bytes on to where they go (a file descriptor); nothing for memory.
    virtual void Flush() {}
};
