/*
 * Builds the HTML that opens and closes a web mail page. writePageHead leaves the body element
 * open, the page's content follows, and writePageFooter closes it, so the two calls must enclose
 * the content in that order. The Purge and Compose forms take their state and log-in from the
 * page_links functions, so a click brings back the same host and folder.
 */
#include "web/page_frame.h"

#include <string>

#include "address_text.h"
#include "interface_strings.h"
#include "output.h"
#include "run_settings.h"
#include "web/html_escape.h"
#include "web/page_links.h"

void writePageHead(const RunSettings& s, const Str& dateText) {
    std::string page = "<html><head>";
    // A refresh cannot carry hidden form fields, so the log-in goes into the address through
    // linkCredentials. The page reloads after one second.
    if (s.deleteRequested)
        page += "<meta http-equiv=\"refresh\" content=\"1;url=" + selfQuery(s) + stateOptions(s) + linkCredentials(s) +
                "&-html&-br\">";
    else if (s.brief)
        page += "<meta http-equiv=\"pragma\" content=\"no-cache\">";
    page += "<title>" + (s.pageTitle.empty() ? std::string("ZELKOR Web Mail") : s.pageTitle.str()) + "</title></head>";
    page += "<body" + s.backgroundAttr.str();
    // The defaults begin with a blank because nothing here separates the attributes; a configured
    // one must bring its own.
    page += s.textAttr.empty() ? std::string(" text=\"#000000\"") : s.textAttr.str();
    page += s.bgcolorAttr.empty() ? std::string(" bgcolor=\"#ffffff\"") : s.bgcolorAttr.str();
    page += "><basefont size=2>" + s.fontTag.str() + "\n";
    if (!s.bodyHeader.empty()) page += s.bodyHeader.str() + "\n";
    // The top bar.
    page += "<table cols=4 width=100% border=0><tr>";
    page += "<th align=left halign=left>" + htmlEscape(s.user).str() + "@" + s.mailDomain.str() + "</th>";
    page += standardForm(s, "&-purge&-br&-html") + "<th align=center halign=center valign=bottom>" + hiddenFields(s);
    if (s.auth) page += submitButton(uiString(UiString::Purge));
    page += "</th></form>";
    // The user's own address travels as "-to:", which writeReplyForm takes as the sender when the
    // message number is 0.
    page += "<form method=post action=\"" + selfQuery(s) + "-host:" + receiveHost(s).str() + "&-to:" +
            linkValue(s.user + "@" + s.mailDomain) + stateAfterHost(s) + formCredentials(s) +
            "&-msg:0&-reply&-html\">";
    page += "<th align=center halign=center valign=bottom>" + hiddenFields(s) + submitButton(uiString(UiString::Compose)) +
            "</th></form>";
    page += "<th align=right halign=right>" + dateText.str() + "</th>";
    page += "</tr></table>\n<hr size=1 width=100%>\n";
    outText(page);
}

// The date is fixed when this file is compiled, so a build that does not recompile it keeps the
// older date.
Str buildDate() {
    // __DATE__ is "Mmm dd yyyy" with the day padded by a blank: the form the footer shows.
    return Str(__DATE__);
}

void writePageFooter(const RunSettings& s) {
    outText("<p>\n<hr size=1 width=100%>\n<table cols=2 width=100%><tr>"
            "<th align=left halign=left>Brought to you by <i>ZELKOR</i> power</th>"
            "<th align=right halign=right>Version: " + buildDate().str() + "</th></tr></table>\n"
            "<br>" + s.bodyTrailer.str() + "<br></body></html>\n");
}
