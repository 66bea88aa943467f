/*
 * Writes the table of buttons under a message, each button being a small form that posts back to
 * the web mail with the options for its action. The helpers build strings for single forms, and
 * writeMessageButtons picks the set that suits the page: list, reply, forward or view. Every
 * branch ends inside an open table cell, which the common last line closes. State travels in the
 * form's address and hidden fields, so a new button needs both.
 */
#include "web/message_buttons.h"

#include <string>

#include "address_text.h"
#include "base/ascii.h"
#include "interface_strings.h"
#include "output.h"
#include "run_settings.h"
#include "web/folder_bar.h"
#include "web/page_links.h"
#include "web/reply_form.h"

namespace {

// Also closes the form, so it must follow a form tag that is still open.
std::string closedButton(UiString key) { return "<input type=submit value=\"" + uiString(key).str() + "\"></form>"; }

// The button toggles: a message with the deleted mark gets "&-unrm" and the UnDelete label,
// another gets "&-rm" and Delete.
std::string deleteForm(const RunSettings& s, int n, bool deleted) {
    return standardForm(s, std::string(deleted ? "&-unrm" : "&-rm") + "&-msg:" + std::to_string(n) + "&-br&-html") +
           hiddenFields(s) + closedButton(deleted ? UiString::UnDelete : UiString::Delete);
}

// Leaves the form open; the two callers add the button and the folder list and close it. The
// options ask to post the message to a folder over IMAP and to remove it here, which together make
// a move.
std::string moveFormTag(const RunSettings& s, int n) {
    return "<form method=post action=\"" + selfQuery(s) + "-host:" + s.imapHost.str() + (s.configFile ? "&-config" : "") +
           (s.mailboxName.empty() ? "" : "&-mbox:" + linkValue(s.mailboxName)) + (s.auth ? "&-auth" : "") +
           "&-post&-imap" + "&-msg:" + std::to_string(n) + "&-br&-rm&-html" + "\">" + hiddenFields(s);
}

// Dereferences run.imap for the folder list, so call this and framedMoveForm only when there is an
// IMAP connection.
std::string plainMoveForm(ReceiveRun& run, int n) {
    return moveFormTag(run.s, n) + "<input type=submit value=\"" + uiString(UiString::Moveto).str() + "\"> " +
           "<select name=zelkor_move>" + folderOptions(*run.imap, run.s.mailboxName, false) + "</select></form>";
}

std::string framedMoveForm(ReceiveRun& run, int n) {
    return moveFormTag(run.s, n) + "<nowrap><input type=submit value=\"" + uiString(UiString::Moveto).str() + "\">&nbsp;" +
           "<select name=zelkor_move>" + folderOptions(*run.imap, run.s.mailboxName, false) + "</select></nowrap></form>";
}

// The Reply and Forward forms post to the web mail's full address.
std::string absoluteForm(const RunSettings& s, const std::string& tail, UiString key) {
    return "<form method=post action=\"" + absoluteBase() + selfQuery(s) + stateOptions(s) + formCredentials(s) + tail +
           "\">" + hiddenFields(s) + closedButton(key);
}

}  // namespace

void writeMessageButtons(ReceiveRun& run, int n, const MessageHeaders& h, bool deleted) {
    RunSettings& s = run.s;
    const std::string font = s.fontTag.str();
    const std::string i = std::to_string(n);
    outText("<br clear=all><table border=0><tr><td>" + font);
    // The order matters when several settings are on: the list comes before the reply form, and
    // the reply form before the forward form.
    if (s.brief) {
        std::string out = standardForm(s, "&-msg:" + i + "&-html&-extract") + hiddenFields(s) + closedButton(UiString::View);
        out += "</td><td>" + font + "\n" + deleteForm(s, n, deleted);
        // The list offers a move only out of the inbox, in whatever case its name is written; the
        // view offers it in each IMAP folder.
        if (run.imap && ascii::equalNoCase(s.mailboxName.view(), "INBOX"))
            out += "</td><td>" + font + plainMoveForm(run, n);
        outText(out);
    } else if (s.reply) {
        // The form's end tag is written here, after the call, and likewise for the forward form.
        writeReplyForm(run, n, h);
        outText("</form></td><td>" + font + "\n");
    } else if (s.forward) {
        writeForwardForm(run, h);
        outText("</form></td><td>" + font + "\n");
    } else {
        std::string out = "<table border=0><tr><td>" + font;
        out += absoluteForm(s, "&-msg:" + i + "&-reply&-html&-extract", UiString::Reply) + "</td><td>" + font;
        out += absoluteForm(s, "&-msg:" + i + "&-forward&-html&-extract", UiString::Forward) + "</td><td>" + font;
        out += deleteForm(s, n, deleted) + "</td></tr></table>";
        if (run.imap) out += framedMoveForm(run, n);
        out += "</td><td>" + font + "\n";
        outText(out);
    }
    // Besides the button table this closes the cell and row that writeWebHeaderLines left open for
    // the body.
    outText("</td></tr></table></p><br><br>\n</td></tr>");
}
