/*
 * Writes the HTML form in which a user composes, answers or forwards a message. Both public
 * functions work the same way: formTag opens the form with the state in its action, fields adds
 * the address rows, a text area takes the message, and uploadAndSend adds the file field and the
 * button. The field names are the ones that read_form.cpp looks for when the form comes back, so a
 * name must change in both places.
 */
#include "web/reply_form.h"

#include <string>

#include "address_text.h"
#include "base/ascii.h"
#include "interface_strings.h"
#include "output.h"
#include "run_settings.h"
#include "web/html_escape.h"
#include "web/page_links.h"

namespace {

std::string label(UiString key) { return uiString(key).str(); }

// The action: the state, the recipient of the message as the new sender, the upload (unless the
// browser cannot) and what the send is.
std::string formTag(const RunSettings& s, const Str& to, const char* what) {
    // Both "&-upload" and "&-post" can be present, and readForm then lets the upload win. For an
    // old browser "&-post" is left alone and the body is read as URL-encoded.
    return "<form method=post enctype=\"multipart/form-data\" action='" + selfQuery(s) + stateOptions(s) +
           (s.auth ? "&-auth" : "") + "&-from:" + linkValue(urlEncode(to, false)) +
           (isOldBrowser() ? "" : "&-upload") + "&-" + what + "&-post&-rm'>" + hiddenFields(s);
}

// The second cell and the row stay open here; the input text has to close them, as textInput does.
std::string row(const RunSettings& s, UiString key, const std::string& input) {
    return "<tr><td>" + s.fontTag.str() + "<b>" + label(key) + ":</b></td><td>" + s.fontTag.str() + input;
}

// The value stands in double quotes, so it is escaped: a quotation mark in a subject would
// otherwise end the attribute.
std::string textInput(const char* name, const Str& value) {
    return "<input type=text size=50 name=" + std::string(name) + " value=\"" + htmlEscape(value).str() + "\"></td></tr>";
}

std::string fields(const RunSettings& s, const Str& subject, const Str& from, const Str& to) {
    return "<table border=0>" + row(s, UiString::Subject, textInput("zelkor_subject", subject)) +
           row(s, UiString::From, textInput("zelkor_from", from)) + row(s, UiString::To, textInput("zelkor_to", to)) +
           row(s, UiString::Cc, textInput("zelkor_cc", "")) + row(s, UiString::Bcc, textInput("zelkor_bcc", "")) +
           "</table>";
}

std::string uploadAndSend(bool newsgroup) {
    std::string out;
    // The test matches the one in formTag: a file field makes sense only when the action asks for
    // an upload.
    if (!isOldBrowser())
        out += "<input type=file name=filename><br><input type=checkbox name=zelkor_inline> " +
               label(UiString::Inlineattachment) + "<p>";
    out += submitButton(uiString(UiString::Send)) + "\n";
    out += "<input type=checkbox name=zelkor_verbose> " + label(UiString::Trace) + "\n";
    if (newsgroup) out += "<input type=checkbox name=zelkor_news> " + label(UiString::Newsgroup) + "\n";
    return out;
}

// The sender of a new message is the user: compose (message 0) takes the run's own "-to:".
Str recipientOf(const RunSettings& s, const MessageHeaders& h, bool compose) { return compose ? s.to : h.to; }

}  // namespace

void writeReplyForm(ReceiveRun& run, int messageNumber, const MessageHeaders& h) {
    const RunSettings& s = run.s;
    const bool compose = messageNumber == 0;
    const Str to = recipientOf(s, h, compose);
    Str subject = h.subject;
    std::string attribution;
    const char* wrap = "wrap";
    // An empty subject, as when composing, means no attribution line and a wrapping text area.
    // Otherwise "Offer" becomes "RE: Offer", while "re: Offer" stays as it is.
    if (!subject.empty()) {
        attribution = h.replyAddress.str() + " " + label(UiString::Wrote) + ": \n";
        if (!ascii::startsWithNoCase(subject.view(), "RE:")) subject = "RE: " + subject;
        wrap = "nowrap";
    }
    // Escaping happens once, here, and the attribution is escaped separately below. Escaping the
    // joined text again would show "&lt;" to the user in place of '<'.
    Str quoted = quoteText(htmlEscape(run.quotedText));
    if (!quoted.empty()) quoted += "\n";
    // The roles are swapped for an answer: the message's recipient fills From, and its reply
    // address fills To.
    std::string out = formTag(s, to, "reply") + fields(s, subject, to, h.replyAddress);
    out += "<textarea " + std::string(wrap) + " name=zelkor_data cols=72 rows=10>" + htmlEscape(attribution).str() +
           quoted.str() + "</textarea><p>";
    // The newsgroup box is offered only when there is no reply address to answer to.
    out += uploadAndSend(h.replyAddress.empty());
    outText(out);
}

// The recipient is left empty for the user to fill in, so the newsgroup box is always offered. The
// text goes in unquoted, and "Fwd: " is added even to a subject that already has it.
void writeForwardForm(ReceiveRun& run, const MessageHeaders& h) {
    const RunSettings& s = run.s;
    std::string out = formTag(s, h.to, "forward") + fields(s, "Fwd: " + h.subject, h.to, "");
    out += "<textarea nowrap name=zelkor_data cols=72 rows=10>" + htmlEscape(run.quotedText).str() + "</textarea><p>";
    out += uploadAndSend(true);
    outText(out);
}
