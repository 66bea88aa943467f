// PartFiles: the part sink of one message's retrieval. Each named part is written to its file in
// the extraction folder while the parser decodes it (an AttachmentFile under the job's guard),
// so that an attachment is never held in memory whole and the size limit on held messages does
// not stop its extraction; parts without a name are left to the part list, to be shown with the
// body. What became of each file (its final name, its size, the failure line it owes) waits for
// the display, which reports the parts in their order, each where it stands.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/str.h"
#include "receive/part_sink.h"
#include "receive/save_attachment.h"

class PartFiles : public mime::PartSink {
public:
    // A part that went to its file.
    struct Saved {
        Str name;                 // of the file written, or of the last one tried
        std::int64_t bytes = 0;   // the part's decoded length
        std::string failure;      // the line that says what failed; empty when the file is complete
    };

    PartFiles(const Str& directory, bool unique, ExtractionGuard& guard)
        : directory_(directory), unique_(unique), guard_(guard) {}

    bool Begin(const Str& name, const Str& contentType) override;
    void Write(std::string_view bytes) override;
    void End(mime::PartEnd end) override;

    // The parts taken, in the order of the part list (dropped alternatives are not among them).
    const std::vector<Saved>& Parts() const noexcept { return saved_; }
    // The next of them, for the display walking the part list; null after the last.
    const Saved* Next() noexcept { return next_ < saved_.size() ? &saved_[next_++] : nullptr; }

private:
    Str directory_;
    bool unique_;
    ExtractionGuard& guard_;
    std::unique_ptr<AttachmentFile> file_;  // of the part being written
    std::int64_t bytes_ = 0;
    std::vector<Saved> saved_;
    std::size_t next_ = 0;
};
