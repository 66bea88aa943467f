#include "receive/part_files.h"

bool PartFiles::Begin(const Str& name, const Str& /*contentType*/) {
    if (name.empty()) return false;
    // A file that cannot be opened still takes the part: its bytes are counted and dropped, and
    // the failure is reported in the part's place.
    file_ = std::make_unique<AttachmentFile>(directory_, name.view(), unique_, guard_);
    bytes_ = 0;
    return true;
}

void PartFiles::Write(std::string_view bytes) {
    bytes_ += static_cast<std::int64_t>(bytes.size());
    if (file_) file_->write(bytes);
}

void PartFiles::End(mime::PartEnd end) {
    if (!file_) return;
    if (end != mime::PartEnd::Dropped) {
        if (end == mime::PartEnd::Whole) file_->commit();
        std::string failure = file_->failure();
        // A part the message broke off inside is not left as if it were whole.
        if (end == mime::PartEnd::Cut && failure.empty())
            failure = "Could not write attachment file: '" + file_->path() + "': the message ended inside it";
        saved_.push_back(Saved{file_->name(), bytes_, std::move(failure)});
    }
    file_.reset();  // an uncommitted file is removed
}
