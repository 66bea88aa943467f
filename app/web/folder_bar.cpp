/*
 * Writes the summary of a list page in pieces that together form one block of HTML: opening, count
 * line, closing. With an IMAP client the opening starts a table with the folder choice and leaves
 * its middle cell open for the count, and the closing ends that cell and adds the form for a new
 * folder. The opening and the closing therefore need the same answer to whether there is a client.
 */
#include "web/folder_bar.h"

#include "base/ascii.h"
#include "interface_strings.h"
#include "output.h"
#include "receive/imap_client.h"
#include "run_settings.h"
#include "web/html_escape.h"
#include "web/page_links.h"

namespace {
// The folder forms post the chosen or new folder as a field; the rest of the state is the link's.
std::string folderForm(const RunSettings& s) {
    return "<form method=post action=\"" + selfQuery(s) + "-host:" + s.imapHost.str() + (s.configFile ? "&-config" : "") +
           (s.auth ? "&-auth" : "") + "&-post&-imap" + "&-br&-html" + "\">";
}
}  // namespace

// Walks the client's folder list to its end by NextFolder, so the list must have been asked for
// before the call.
std::string folderOptions(ImapClient& imap, const Str& selected, bool selectAll) {
    std::string out;
    bool chosen = false;
    Str name;
    while (imap.NextFolder(name) == 1) {
        const bool same = ascii::equalNoCase(name.view(), selected.view());
        // With the folders INBOX, Sent and Trash and "INBOX" as selected, selectAll marks INBOX;
        // without it Sent is marked, and chosen then keeps Trash from being marked as well.
        const bool mark = selectAll ? same : (!same && !chosen);
        if (mark && !selectAll) chosen = true;
        // Folder names come from the server and are escaped so that they cannot break the markup.
        out += std::string("<option") + (mark ? " selected" : "") + ">" + htmlEscape(name).str();
    }
    return out;
}

void writeSummaryOpening(const RunSettings& s, ImapClient* imap) {
    std::string out = "<center>";
    if (imap) {
        out += "<table border=0 cols=3 width=100%><tr valign=middle>" + folderForm(s) + "<td align=left>" +
               s.fontTag.str() + hiddenFields(s) + "<select name=zelkor_mbox>" +
               folderOptions(*imap, s.mailboxName, true) + "</select>" +
               "<input type=submit value=\"" + uiString(UiString::Folder).str() + "\"></td></form><td align=center>" +
               s.fontTag.str() + "&nbsp;";
    }
    outText(out);
}

void writeSummaryCount(const std::string& line) { outText("<b><nowrap>" + line + "\n"); }

// Ends the bold text that writeSummaryCount opened, then the table if there is one, and last the
// centering from the opening.
void writeSummaryClosing(const RunSettings& s, ImapClient* imap, bool) {
    std::string out = "</nowrap></b>";
    if (imap) {
        out += "</td>" + folderForm(s) + "<td align=right>" + s.fontTag.str() + hiddenFields(s) +
               "<input type=submit value=\"" + uiString(UiString::Create).str() + "\"> " +
               "<input type=text name=zelkor_create size=15>" + "</td></form></tr></table>";
    }
    out += "</center></br>";
    outText(out);
}
