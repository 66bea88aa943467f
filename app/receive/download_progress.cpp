/*
 * Decides once, in the constructor, whether a run gets a progress line and what total it counts
 * towards. message() then creates the line on its first call and only changes the label
 * afterwards. While the line exists, mailbox reads report to it through a shared target, which the
 * destructor must clear because line_ is destroyed right after its body.
 */
#include "receive/download_progress.h"

#include "platform/binary_file.h"
#include "receive/file_mailbox.h"
#include "receive/mailbox.h"
#include "receive/receive_run.h"
#include "run_settings.h"
#include "watched_mailbox.h"

namespace {

// Bytes of the messages first..last, or 0 when some size is not known.
std::uint64_t rangeSize(const ReceiveRun& run, std::int64_t first, std::int64_t last) {
    std::uint64_t total = 0;
    const auto* files = dynamic_cast<const FileMailbox*>(&run.box);
    for (std::int64_t n = first; n <= last; ++n) {
        std::uint64_t size = 0;
        if (files) {
            size = fileSize(files->Files()[static_cast<std::size_t>(n - 1)].view()).value_or(0);
        } else if (!run.ordered) {
            // After a sort or search, numbers are no folder positions: the sizes are unknown.
            const int known = run.box.MessageSize(static_cast<int>(n));
            size = known > 0 ? static_cast<std::uint64_t>(known) : 0;
        }
        // One unknown or empty size discards the sum: 500, 0 and 300 bytes give 0, not 800, which
        // would pass for a full total.
        if (size == 0) return 0;
        total += size;
    }
    return total;
}

}  // namespace

DownloadProgress::DownloadProgress(const ReceiveRun& run, std::int64_t first, std::int64_t last) : last_(last) {
    const RunSettings& s = run.s;
    // A brief run that relays still reads whole messages, unless it also deletes.
    const bool wholeMessages = !(s.brief && s.relayHost.empty()) && !(s.deleteRequested && s.brief);
    if (!progressLineAllowed() || !wholeMessages || first < 1 || last < first) return;
    // rangeSize indexes Files() with n - 1, so a range past the last file must stop here.
    if (const auto* files = dynamic_cast<const FileMailbox*>(&run.box);
        files && static_cast<std::size_t>(last) > files->Files().size())
        return;
    verb_ = dynamic_cast<const FileMailbox*>(&run.box) ? "Reading" : "Receiving";
    total_ = rangeSize(run, first, last);
    shows_ = true;
}

DownloadProgress::~DownloadProgress() {
    if (line_) setMailboxReadTarget(nullptr);
}

void DownloadProgress::message(std::int64_t n) {
    if (!shows_) return;
    std::string label = verb_ + " " + std::to_string(n) + "/" + std::to_string(last_);
    if (line_) {
        line_->setLabel(std::move(label));
        return;
    }
    line_.emplace(std::move(label), total_);
    setMailboxReadTarget(&*line_);
}
