/*
 * Writes one message as rows of the page's table. The functions share open markup: writeRowStart
 * leaves a cell open for the header lines, writeWebHeaderLines closes it and opens the wide body
 * cell, and writeWebBody fills that without closing it. For a reply or forward the header lines
 * are left out and the text goes to run.quotedText instead of the page. A failed receipt or
 * attachment is remembered in the result while the rest of the message is still written.
 */
#include "web/message_row.h"

#include <string>

#include "address_text.h"
#include "base/ascii.h"
#include "interface_strings.h"
#include "output.h"
#include "receive/imap_client.h"
#include "receive/mailbox.h"
#include "receive/message_display.h"
#include "receive/outgoing.h"
#include "receive/save_attachment.h"
#include "run_settings.h"
#include "send/sender.h"
#include "web/html_escape.h"
#include "web/html_sanitizer.h"
#include "web/page_links.h"

namespace {

std::string label(UiString key) { return uiString(key).str(); }
std::string esc(const Str& text) { return htmlEscape(text).str(); }
// Opens bold type that the caller's text must close, and writes that text as raw HTML, so values
// from a message go through esc first.
void line(UiString key, const std::string& rest) { outText("<b>" + label(key) + ": " + rest + "\n"); }

}  // namespace

void writeRowStart(const ReceiveRun& run) {
    const RunSettings& s = run.s;
    std::string out = "<tr valign=top><td>" + s.fontTag.str();
    // Only the list numbers its messages; in other pages the first cell stays empty.
    if (s.brief) out += std::to_string(run.handledCount) + ".&nbsp;";
    outText(out + "</td><td>" + s.fontTag.str());
}

bool carriesDeletedMark(ReceiveRun& run) {
    // Without an IMAP connection there are no flags to read, and the answer is false.
    return run.imap && ascii::findNoCase(run.imap->MessageFlags().view(), "\\Deleted").has_value();
}

StepResult writeWebHeaderLines(ReceiveRun& run, const MessageHeaders& h, bool deleted) {
    RunSettings& s = run.s;
    StepResult result = StepResult::Done;
    if (!s.reply && !s.forward && !s.raw && !s.quiet) {
        line(UiString::Subject, "</b><font size=+1><i>" + std::string(deleted ? "<strike>" : "") + esc(h.subject) +
                                    (deleted ? "</strike>" : "") + "</font></i><br>");
        line(UiString::Date, "</b><!font size=+1>" + esc(h.date) + "</font><br>");
        if (!h.notificationTo.empty()) {
            outText("<b>" + label(UiString::ReceiptTo) + ": </b>" + esc(h.notificationTo));
            if (s.receipt) {
                // EndJob returns at once, with the table cell still open. MessageFailed is kept
                // for the end, so the remaining header lines still appear.
                const StepResult receipt = sendReadReceipt(run, h);
                if (receipt == StepResult::EndJob) return receipt;
                if (receipt == StepResult::MessageFailed) result = receipt;
            }
            outText("<br>\n");
        }
        if (!h.importance.empty()) line(UiString::Importance, "</b>" + esc(h.importance) + "<br>");
        if (!h.sensitivity.empty()) line(UiString::Sensitivity, "</b>" + esc(h.sensitivity) + "<br>");
        if (!s.organization.empty()) line(UiString::Organization, "</b>" + esc(s.organization) + "<br>");
        // The link goes to the reply address, URL-encoded, while the text shown is the From line,
        // HTML-escaped.
        line(UiString::From, "</b><a href=\"mailto:" + urlEncode(h.replyAddress, false).str() + "\">" + esc(h.from) +
                                 "</a><br>");
        line(UiString::To, "</b>" + esc(h.to) + "<br>");
        if (!h.cc.empty()) line(UiString::Cc, "</b>" + esc(h.cc) + "<br>");
        if (s.showSize) line(UiString::Size, "</b>" + std::to_string(h.size) + " bytes<br>");
        outText("<br>");
    }
    if (!s.brief && !s.raw && !s.quiet) outText("\n");
    // Stands outside the condition above, because the body needs its cell even when no header
    // lines are written.
    outText("</td></tr><tr valign=top><td colspan=2>" + s.fontTag.str());
    return result;
}

StepResult writeWebBody(ReceiveRun& run) {
    RunSettings& s = run.s;
    Mailbox& box = run.box;
    StepResult result = StepResult::Done;
    const bool quoting = s.reply || s.forward;
    // Read before the loop: once NextPart has moved on, the same call gives the type of that part.
    const Str type = box.ContentType();
    const bool html = ascii::equalNoCase(type.view(), "text/html");
    const std::string_view body(box.BodyText(), box.BodyLength());
    // Cleared first, so that a message without quoted text does not inherit that of the one
    // before.
    run.quotedText = Str();
    // An HTML text is quoted as the plain text it reads as, not as its markup.
    auto quotable = [](std::string_view text, bool isHtml) {
        return isHtml ? Sender::HtmlToText(text.data(), text.size()) : Str(text);
    };
    if (quoting) {
        run.quotedText = quotable(body, html);
    } else {
        outText(html ? safeHtmlBody(body).str() + "\n" : "<pre>" + esc(Str(body)) + "\n</pre>");
        outText("<p>");
    }
    // Goes through the parts after the body until NextPart returns null. Unnamed parts are text to
    // show or quote, named ones are attachments.
    while (const char* data = box.NextPart()) {
        Str name = box.PartName();
        const Str partType = box.ContentType();
        const bool streamed = box.PartStreamed() && run.partFiles;
        // A streamed part has its data on disk, described by the next record in partFiles. Take a
        // record for each such part, named or not, before any continue, or later parts would get
        // the wrong one.
        const PartFiles::Saved* saved = streamed ? run.partFiles->Next() : nullptr;
        // A saved part has no bytes in memory here, so its size comes from the record. If Next
        // gives null, the part is handled from memory like the others.
        const std::string_view bytes = saved ? std::string_view() : std::string_view(data, static_cast<std::size_t>(box.currentLength));
        const std::int64_t length = saved ? saved->bytes : box.currentLength;
        // When the body is HTML, the text of a plain part is written without a pre block; after a
        // plain body it gets one.
        if (name.empty()) {
            if (quoting) {
                // Added to the quoted body. Named parts that come before this one still reach the
                // attachment code below.
                run.quotedText += quotable(bytes, ascii::equalNoCase(partType.view(), "text/html"));
                break;  // the first inline part ends the quoted text
            }
            // An HTML part shows as HTML, through the same sanitiser as an HTML body.
            if (ascii::equalNoCase(partType.view(), "text/html"))
                outText(safeHtmlBody(bytes).str() + "\n<br>");
            else
                outText((html ? "" : "<pre>") + esc(Str(bytes)) + "\n" + (html ? "" : "</pre>") + "<br>");
            continue;
        }
        // Comes after the record was taken, so skipping a part keeps parts and records in step.
        if (!s.saveAttachments) continue;
        outText("<br><b><font color=teal>Attachment: </font></b>");
        bool ok = true;
        if (saved) {
            // The link must use the name from the record, not the one that the part gave.
            name = saved->name;
            if (!saved->failure.empty()) {
                errLine(saved->failure);
                ok = false;
            }
        } else {
            ok = saveAttachment(s.extractDir, name, bytes, partIsText(s, partType), s.unique != 0, run.extraction);
        }
        // One failed attachment marks the message as failed, but its link is still written and the
        // loop goes on to the next part.
        if (!ok) result = StepResult::MessageFailed;
        const std::string encoded = linkValue(name);
        // The name stands twice in the address, as its last path segment and as the value of
        // "-get". It is encoded for the address and escaped for the visible text.
        outText("<a href=\"" + s.scriptUrl.str() + "/" + "/" + encoded + "?-cgi:" + stateOptions(s) + linkCredentials(s) +
                "&-get:" + encoded + "\">" + esc(name) + " (" + std::to_string(length) + " bytes)" + "</a>" + " (" +
                esc(partType) + ")\n");
    }
    outText("\n");
    return result;
}
