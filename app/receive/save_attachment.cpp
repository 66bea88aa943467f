/*
 * Puts one part of a message into the extraction folder without taking the place of a file the run
 * needs. The AttachmentFile constructor cleans the name, puts one candidate path after another to
 * useOf and opens the first that can be taken. write gathers bytes, and commit sends out the rest,
 * completes the file and only then tells the guard its identity. The guard is held by reference
 * and must outlive the file. Once a failure text is set, later writes and the commit return false.
 * saveAttachment runs all these steps in one call.
 */
#include "receive/save_attachment.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "config_file.h"
#include "output.h"
#include "receive/mime_text.h"
#include "run_settings.h"

namespace {

// Longest extension kept when a name is cut.
constexpr std::size_t kKeptExtensionMax = 16;
// Bytes gathered before one write to an attachment file.
constexpr std::size_t kWriteBlock = std::size_t{256} << 10;

Str joinPath(const Str& directory, const Str& name) {
    if (directory.empty()) return name;
    return directory + Str(kPathSeparator) + name;
}

// How a candidate name may be written, if at all.
enum class Use { Skip, Create, Replace };

Use useOf(const std::string& path, bool unique, const ExtractionGuard& guard) {
    const EntryState entry = examineEntry(path);
    // Asked before the Missing test: a file the run will create later, such as its log, is
    // protected by its path although nothing is there yet.
    if (!guard.allows(path, entry)) return Use::Skip;
    if (entry.kind == EntryKind::Missing) return Use::Create;
    if (entry.kind == EntryKind::RegularFile && !unique) return Use::Replace;
    return Use::Skip;
}

}  // namespace

Str safeAttachmentName(std::string_view name) {
    std::string clean = mime::cleanFileName(name).str();
    if (clean.empty()) return Str("noname");
    if (clean.size() > kAttachmentNameMax) {
        std::size_t dot = clean.rfind('.');
        std::string extension;
        // The dot counts towards the extension's 16 bytes. A 250-byte name ending in ".jpeg" keeps
        // its first 195 bytes plus those 5, 200 in all; with a longer extension the name is simply
        // cut at 200.
        if (dot != std::string::npos && dot > 0 && clean.size() - dot <= kKeptExtensionMax)
            extension = clean.substr(dot);
        clean = clean.substr(0, kAttachmentNameMax - extension.size()) + extension;
    }
    return Str(clean);
}

void ExtractionGuard::protect(const Str& path) {
    if (path.empty()) return;
    paths_.insert(resolvedPath(path.str()));
    // Without an identity, as for a file that does not exist yet, the path alone protects it.
    if (auto file = fileIdentity(path.str())) files_.insert(*file);
}

// True does not mean that the name can be taken: a folder passes here, and useOf turns it down by
// its kind.
bool ExtractionGuard::allows(const std::string& path, const EntryState& entry) const {
    if (paths_.count(resolvedPath(path)) != 0) return false;
    return entry.kind != EntryKind::RegularFile || files_.count(entry.identity) == 0;
}

ExtractionGuard runFilesGuard(const RunSettings& s, const std::vector<Str>& messageFiles) {
    ExtractionGuard guard;
    guard.protect(Str(kConfigFileName));
    for (const Str* path : {&s.messageFile, &s.logFile, &s.harvestFile, &s.aliasFile, &s.toListFile, &s.ccListFile,
                            &s.bccListFile, &s.altFile, &s.meterFile, &s.certificate, &s.removeFile})
        guard.protect(*path);
    for (const Str& path : messageFiles) guard.protect(path);
    return guard;
}

AttachmentFile::AttachmentFile(const Str& directory, std::string_view name, bool unique, ExtractionGuard& guard)
    : guard_(guard) {
    const Str asked = safeAttachmentName(name);
    name_ = asked;
    Str path = joinPath(directory, name_);
    for (int copy = 0;; ++copy) {
        if (copy > 0) {
            // The prefix goes before the cleaned name, not before the last one tried, so "a.txt"
            // is followed by "Copy1_a.txt" and then "Copy2_a.txt".
            name_ = Str("Copy" + std::to_string(copy) + "_") + asked;
            path = joinPath(directory, name_);
        }
        path_ = path.str();
        const Use use = useOf(path_, unique, guard);
        if (use == Use::Skip && copy < kMaxUniqueCopies) continue;
        if (use == Use::Skip) {
            // No system call has failed at this point, so the reason is supplied as EEXIST. file_
            // stays empty, which makes write and commit return false.
            failure_ = "Could not create attachment file: '" + path_ + "': " + std::strerror(EEXIST);
            return;
        }
        file_.emplace(path_, use == Use::Create ? NewFile::Mode::Create : NewFile::Mode::Replace);
        // A name taken between the look and the creation is passed over like any other.
        if (!file_->isOpen() && file_->error() == EEXIST && use == Use::Create && copy < kMaxUniqueCopies) continue;
        if (!file_->isOpen()) {
            failure_ = "Could not create attachment file: '" + path_ + "': " + std::strerror(file_->error());
            // The reason is taken from the object first, since the reset destroys it.
            file_.reset();
        }
        return;
    }
}

// Needs an open file_; write and commit test that before they get here.
bool AttachmentFile::put(std::string_view bytes) {
    if (file_->write(bytes)) return true;
    failure_ = "Could not write attachment file: '" + path_ + "': " + std::strerror(file_->error());
    return false;
}

bool AttachmentFile::flush() {
    if (pending_.empty()) return true;
    const bool written = put(pending_);
    pending_.clear();
    return written;
}

// The block is 262144 bytes. With 200000 pending, 100000 more send the pending bytes out and start
// a new gathering; a piece of 300000 goes straight out after them. Flushing first keeps the bytes
// in order.
bool AttachmentFile::write(std::string_view bytes) {
    if (!file_ || !failure_.empty()) return false;
    if (pending_.size() + bytes.size() < kWriteBlock) {
        pending_.append(bytes);
        return true;
    }
    if (!flush()) return false;
    if (bytes.size() >= kWriteBlock) return put(bytes);
    pending_.append(bytes);
    return true;
}

bool AttachmentFile::commit() {
    if (!file_ || !failure_.empty() || !flush()) return false;
    if (!file_->commit()) {
        failure_ = "Could not write attachment file: '" + path_ + "': " + std::strerror(file_->error());
        return false;
    }
    // From here on a later part of the same name is passed over even with unique off, because
    // useOf finds this identity in the guard.
    guard_.noteWritten(file_->identity());
    return true;
}

bool saveAttachment(const Str& directory, Str& name, std::string_view data, bool textMode, bool unique,
                    ExtractionGuard& guard) {
    (void)textMode;  // POSIX text files keep their line feeds as they are
    AttachmentFile file(directory, name.view(), unique, guard);
    // The results need no test: a failure in either call leaves its text in failure(), and commit
    // completes nothing after a failed write.
    file.write(data);
    file.commit();
    name = file.name();
    if (file.failure().empty()) return true;
    errLine(file.failure());
    return false;
}
