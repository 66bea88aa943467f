#include "receive/message_display.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/echo.h"
#include "interface_strings.h"
#include "output.h"
#include "receive/mailbox.h"
#include "receive/outgoing.h"
#include "receive/save_attachment.h"
#include "run_settings.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

std::string label(UiString key) { return uiString(key).str(); }

// A value taken from the message, as the console may show it: a header (also once its encoded
// words are decoded) may carry terminal controls or line breaks of the sender's choice.
std::string shown(const Str& value) { return printablePeerText(value.view(), false); }

void labelLine(UiString key, const Str& value) { outLine(label(key) + ": " + shown(value)); }

std::string_view bodyOf(const Mailbox& box) { return {box.BodyText(), box.BodyLength()}; }

// The part NextPart gave last, as the display reports it: its data when they are held, or what
// became of its file when it went there while the message was read.
struct ShownPart {
    std::string_view data;
    std::int64_t length = 0;
    const PartFiles::Saved* saved = nullptr;
};

ShownPart shownPart(ReceiveRun& run, const Mailbox& box, const char* data) {
    if (box.PartStreamed() && run.partFiles) {
        if (const PartFiles::Saved* saved = run.partFiles->Next()) return {{}, saved->bytes, saved};
    }
    return {{data, static_cast<std::size_t>(box.currentLength)}, box.currentLength, nullptr};
}

bool put(std::FILE* file, std::string_view bytes) {
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// A named part into the extraction folder; its final name replaces name. A part written while
// the message was read has its file already: the failure it met is reported here, in its place.
bool savePart(ReceiveRun& run, Str& name, const ShownPart& part, const Str& type) {
    if (part.saved) {
        name = part.saved->name;
        if (part.saved->failure.empty()) return true;
        errLine(part.saved->failure);
        return false;
    }
    const RunSettings& s = run.s;
    return saveAttachment(s.extractDir, name, part.data, partIsText(s, type), s.unique != 0, run.extraction);
}

// Appends the address to the harvest file; false when that file is broken (reported once).
bool harvestAddress(ReceiveRun& run, const Str& address) {
    if (run.harvestBroken || !run.harvest) return false;
    if (put(run.harvest.get(), address.str() + "\n") && std::fflush(run.harvest.get()) == 0) return true;
    errLine("Could not write harvest file: '" + run.s.harvestFile.str() + "': " + std::strerror(errno));
    run.harvestBroken = true;
    return false;
}

}  // namespace

bool partIsText(const RunSettings& s, const Str& type) {
    return s.textAttachments || ascii::startsWithNoCase(type.view(), "text") || type == "message/rfc822";
}

MessageHeaders readHeaders(ReceiveRun& run, int messageNumber) {
    MessageHeaders h;
    Mailbox& box = run.box;
    if (messageNumber > 0) {
        h.to = box.To();
        h.replyAddress = box.ReplyTo();
        h.from = box.From();
        h.cc = box.Cc();
        h.subject = box.Subject();
        h.date = box.Date();
        h.importance = box.PriorityText();
        h.notificationTo = box.NotificationTo();
        h.sensitivity = box.Sensitivity();
    }
    h.size = box.MessageSize(messageNumber);
    return h;
}

StepResult writeHeaderLines(ReceiveRun& run, const MessageHeaders& h) {
    RunSettings& s = run.s;
    StepResult result = StepResult::Done;
    if (!s.raw && !s.quiet) outText(num(run.handledCount) + ". ");
    if (!s.harvestFile.empty() && !h.replyAddress.empty() && h.replyAddress != "[unknown]" &&
        !harvestAddress(run, h.replyAddress))
        result = StepResult::MessageFailed;
    if (!s.reply && !s.forward && !s.raw && !s.quiet) {
        outLine(shown(h.subject));
        labelLine(UiString::Date, h.date);
        if (!h.notificationTo.empty()) {
            outText(label(UiString::ReceiptTo) + ": " + shown(h.notificationTo));
            if (s.receipt) {
                StepResult receipt = sendReadReceipt(run, h);
                if (receipt == StepResult::EndJob) return receipt;
                if (receipt == StepResult::MessageFailed) result = receipt;
            }
            outText("\n");
        }
        if (!h.importance.empty()) labelLine(UiString::Importance, h.importance);
        if (!h.sensitivity.empty()) labelLine(UiString::Sensitivity, h.sensitivity);
        if (!s.organization.empty()) labelLine(UiString::Organization, s.organization);
        labelLine(UiString::From, h.from);
        if (!s.cgiMode && h.replyAddress != h.from) labelLine(UiString::Replyto, h.replyAddress);
        labelLine(UiString::To, h.to);
        if (!h.cc.empty()) labelLine(UiString::Cc, h.cc);
        if (s.showSize) outLine(label(UiString::Size) + ": " + num(h.size) + " bytes");
    }
    if (!s.brief && !s.raw && !s.quiet) outText("\n");
    return result;
}

StepResult saveMessageToFile(ReceiveRun& run) {
    RunSettings& s = run.s;
    Mailbox& box = run.box;
    // Text and binary files are the same on POSIX; the type decides the mode where they differ.
    OwnedFile file(std::fopen(s.messageFile.text(), "ab"));
    if (!file) {
        errLine("Could not open file: '" + s.messageFile.str() + "': " + std::strerror(errno));
        return StepResult::MessageFailed;
    }
    std::FILE* f = file.get();
    bool written = true;     // every byte reached the save file
    bool partsSaved = true;  // every named part reached its own file
    if (!s.separator.empty()) written = put(f, s.separator.view()) && put(f, "\n");
    written = written && put(f, bodyOf(box)) && std::fflush(f) == 0;
    if (s.relayHost.empty() && !s.raw) {
        if (s.verbose) outLine("Get body, length = " + num(box.currentLength) + " bytes");
        while (const char* data = box.NextPart()) {
            const ShownPart part = shownPart(run, box, data);
            Str name = box.PartName();
            Str type = box.ContentType();
            if (s.verbose)
                outLine("Get Attachment '" + shown(name) + "' " + num(part.length) +
                        " bytes of data, MIME-type = " + shown(type));
            if (name.empty()) {
                written = written && put(f, part.data) && put(f, "\n");
            } else if (s.saveAttachments) {
                written = written && put(f, "Attachment: ");
                if (!savePart(run, name, part, type)) partsSaved = false;
                written = written && put(f, name.str() + " (" + num(part.length) + " bytes)\n");
            }
        }
    }
    int error = written ? 0 : errno;
    if (std::fclose(file.release()) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) {
        errLine("Could not write file: '" + s.messageFile.str() + "': " + std::strerror(error));
        return StepResult::MessageFailed;
    }
    return partsSaved ? StepResult::Done : StepResult::MessageFailed;
}

StepResult showMessageBody(ReceiveRun& run) {
    RunSettings& s = run.s;
    Mailbox& box = run.box;
    StepResult result = StepResult::Done;
    // Reply and forward gather the quoted text for the web mail forms: the console shows nothing.
    const bool quoting = s.reply || s.forward;
    if (!quoting) {
        std::string_view body = bodyOf(box);
        if (s.raw) {
            // CR LF becomes LF. The text between the pairs is copied in runs (a message of
            // hundreds of megabytes byte by byte took longer than its download), and a body
            // without a pair, as the parser leaves it, goes out as it is.
            std::size_t pair = body.find("\r\n");
            if (pair == std::string_view::npos) {
                outText(body);
            } else {
                std::string lf;
                lf.reserve(body.size());
                std::size_t from = 0;
                for (; pair != std::string_view::npos; pair = body.find("\r\n", from)) {
                    lf.append(body, from, pair - from);
                    from = pair + 1;  // the LF starts the next run
                }
                lf.append(body, from);
                outText(lf);
            }
        } else {
            outText(body);
        }
        outText("\n");
    }
    while (const char* data = box.NextPart()) {
        const ShownPart part = shownPart(run, box, data);
        Str name = box.PartName();
        if (name.empty()) {
            if (quoting) break;  // the first inline text part ends the quoted text
            outText("\n");
            outText(part.data);
            outText("\n");
        } else if (s.saveAttachments) {
            Str type = box.ContentType();
            outText("Attachment: ");
            if (!savePart(run, name, part, type)) result = StepResult::MessageFailed;
            outLine(shown(name) + " (" + num(part.length) + " bytes) (" + shown(type) + ")");
        }
    }
    outText("\n");
    return result;
}
