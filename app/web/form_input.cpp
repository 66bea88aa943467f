/*
 * Supplies a posted form's bytes one at a time from blocks of standard input, and reads the length
 * that the request announces.
 */
#include "web/form_input.h"

#include "base/number.h"
#include "platform/fd_stream.h"
#include "platform/process.h"

int StdinFormInput::Get() {
    if (used_ == filled_) {
        // Once the end or an error was seen, standard input is not read again.
        if (ended_) return -1;
        const long got = readBlock(kStandardInput, block_.get(), kBlock);
        if (got <= 0) {
            ended_ = true;
            return -1;
        }
        used_ = 0;
        filled_ = static_cast<std::size_t>(got);
    }
    // The cast keeps the byte 0xFF at 255, apart from the -1 that means the end.
    return static_cast<unsigned char>(block_[used_++]);
}

long long contentLength() {
    const std::optional<std::string> text = environmentVariable("CONTENT_LENGTH");
    if (!text) return 0;
    const std::int64_t n = leadingNumber(*text);
    return n < 0 ? 0 : n;
}
