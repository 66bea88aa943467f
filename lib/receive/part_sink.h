// PartSink: where a Mailbox sends extracted parts while the parser decodes them, so that an
// attachment never has to sit in memory whole (the front end writes each one to its file). A
// part the sink takes stays in the part list with its name and type but without its data; a part
// it declines is held as without a sink. One part is open at a time.
#pragma once

#include <string_view>

#include "base/str.h"
#include "receive/message_sink.h"

namespace mime {

class PartSink {
public:
    virtual ~PartSink() = default;

    // A part begins: its name (cleaned; empty when it has none) and its whole Content-Type value
    // (empty when it had none). True to take it: its bytes then come to Write, and End follows.
    virtual bool Begin(const Str& name, const Str& contentType) = 0;
    virtual void Write(std::string_view bytes) = 0;
    // The part taken gets its name late, from a uuencoded block inside it: only a sink that takes
    // parts without a name sees this.
    virtual void Named(const Str& /*name*/) {}
    // The part taken ends: Whole to keep it; Dropped and Cut leave nothing of it behind.
    virtual void End(PartEnd end) = 0;
};

}  // namespace mime
