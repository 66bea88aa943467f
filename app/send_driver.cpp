/*
 * Sends a message, a batch or an ETRN request with the settings of a run. sendDriver leads: it
 * checks the settings, gathers the body, connects and logs in, hands over to one of the three
 * kinds of sending and cleans up afterwards. checkSettings, gatherBody, connectSender and
 * deliverMessage write their own failure lines and return false, so sendDriver only has to stop.
 * The settings are changed on the way: gatherBody leaves the whole body in messageText, and mxHost
 * is emptied when an exchanger can't be reached.
 */
#include "send_driver.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "address_text.h"
#include "batch_sender.h"
#include "connection_security.h"
#include "drivers.h"
#include "interface_strings.h"
#include "message_body.h"
#include "metered_senders.h"
#include "mx_step.h"
#include "hints.h"
#include "net/idn.h"
#include "output.h"
#include "platform/binary_file.h"
#include "platform/file_closer.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/smtp_client.h"

namespace {

// Longest line read from standard input for a message body.
constexpr std::size_t kStdinLineMax = 1048575;

std::string num(long long value) { return std::to_string(value); }

// A reply line as kept by the sender, without its line end.
std::string statusText(const Sender& sender) {
    std::string text = sender.Status();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The text ends in a line feed, also when ctime fails, so the "Sent" line that closes with it
// needs no line end of its own.
std::string ctimeLine() {
    std::time_t now = std::time(nullptr);
    const char* text = std::ctime(&now);
    return text ? text : "\n";
}

// The checks of a send run; false after writing the failure line.
bool checkSettings(const RunSettings& s) {
    // A batch or an ETRN request may start without from and to addresses; the other checks apply
    // to them as well.
    bool batch = s.importMode || s.headersFromText;
    if (s.from.empty() && s.etrnDomain.empty() && !batch) {
        errLine("Missing from address");
        hintMissingFrom();
        return false;
    }
    if (s.verifyFrom && !isValidAddress(s.from)) {
        errLine("Invalid email address: '" + s.from.str() + "'");
        return false;
    }
    if (s.to.empty() && s.etrnDomain.empty() && !batch) {
        errLine("Missing to address");
        hintMissingTo();
        return false;
    }
    if (!s.messageFile.empty() && !fileExists(s.messageFile.view())) {
        errLine("Missing data file: " + s.messageFile.str());
        return false;
    }
    return true;
}

// The failure line of a body that the writer can't take (its length travels as 32 bits).
void reportBodyTooLarge(const std::string& source) {
    errLine("Message body too large (more than " + std::to_string(Sender::kBodyMax) + " bytes)" +
            (source.empty() ? std::string() : ": " + source));
}

// The body: the option text, the body file behind it, or standard input. False after a failure.
// The "-header:" text may go in front of it; the two together must fit the writer.
bool gatherBody(RunSettings& s) {
    // What the header text leaves of kBodyMax. The min keeps the unsigned subtraction from
    // wrapping: a header longer than kBodyMax gives a limit of 0.
    const std::size_t limit = Sender::kBodyMax - std::min<std::size_t>(s.bodyHeader.length(), Sender::kBodyMax);
    if (s.messageFile.empty() && s.messageText.empty() && !s.noMessage) {
        // A CGI request fails here and is never asked to enter text.
        if (s.cgiMode) {
            errLine("No message body (either file or post)");
            return false;
        }
        errLine("Enter message text...");
        std::string text;
        if (!appendLinesWithin(stdin, text, limit, kStdinLineMax)) {
            reportBodyTooLarge("standard input");
            return false;
        }
        s.messageText = Str(text);
    }
    if (!s.messageFile.empty()) {
        std::string text(s.messageText.view());
        // With both a text and a file, the text comes first and an empty line parts them. These
        // four bytes count towards the limit too.
        if (!text.empty()) text.append("\r\n\r\n");
        // A file that says it is too large is refused before a byte of it is read.
        const std::optional<std::uint64_t> size = fileSize(s.messageFile.view());
        // The first test keeps limit - text.size() from wrapping. With a limit of 1000 and 400
        // bytes of text, a file of 600 bytes is read and one of 601 refused. A file of unknown
        // size passes on to appendFileWithin, which gets the same limit.
        if (size && (text.size() > limit || *size > limit - text.size())) {
            reportBodyTooLarge(s.messageFile.str());
            return false;
        }
        const OwnedFile file(std::fopen(s.messageFile.text(), "rb"));
        if (!file) {
            errLine("Missing data file: " + s.messageFile.str());
            return false;
        }
        if (!appendFileWithin(file.get(), text, limit)) {
            reportBodyTooLarge(s.messageFile.str());
            return false;
        }
        s.messageText = Str(text);
    }
    return true;
}

struct Target {
    Str host, port;
};

Target connectTarget(const RunSettings& s) {
    // newsMode is tested first, so it decides the host whatever sender is set.
    if (s.newsMode) return {s.nntpHost, s.nntpPort};
    if (s.sender == SenderKind::ImapUpload) return {s.imapHost, s.imapPort};
    return {s.smtpHost, s.smtpPort};
}

// Every host of a list is a name in ASCII or one that has an A-label form. False after the
// failure line.
bool checkHostNames(const Str& hosts) {
    const std::string_view list = hosts.view();
    for (std::size_t pos = 0; pos < list.size();) {
        // The min turns "nothing found" into the end of the list, so the last name is checked too
        // and the loop then ends. In "a, b" the comma and the blank each end a name, so an empty
        // one between them goes through the check as well. An empty list passes.
        const std::size_t end = std::min(list.find_first_of(", ", pos), list.size());
        const IdnDomain host = DomainToAscii(list.substr(pos, end - pos));
        if (!host.ok) {
            errLine("Invalid international domain name: " + std::string(list.substr(pos, end - pos)) + " (" +
                    host.error + ")");
            return false;
        }
        pos = end + 1;
    }
    return true;
}

// Connects the sender, with retries. False after the failure line.
bool connectSender(Sender& sender, const RunSettings& s, int& attemptsLeft) {
    // attemptsLeft belongs to the caller and is shared by all hosts tried in turn: with 2 retries
    // the first host gets up to three tries, and if all fail, the next host gets one. A retry
    // follows at once, without a pause.
    Target t = connectTarget(s);
    if (!checkHostNames(t.host)) return false;
    const Str* certificate = s.certificate.empty() ? nullptr : &s.certificate;
    for (;;) {
        int result = sender.Open(t.host, t.port, certificate, s.connectLevel);
        // Zero counts as connected here, whereas Login and SendMessage must return at least 1 to
        // succeed.
        if (result >= 0) return true;
        if (attemptsLeft != 0) {
            --attemptsLeft;
            continue;
        }
        reportTlsFailure(sender);
        errLine("Could not connect to server: " + t.host.str() + ":" + t.port.str() +
                ", error= " + num(result));
        hintConnectFailure(t.host.view(), t.port.view(), result);
        return false;
    }
}

}  // namespace

Str currentDateText() {
    std::time_t now = std::time(nullptr);
    char buffer[32] = {};
    const char* text = std::ctime(&now);
    // ctime gives 24 characters and a line feed; the precision cuts the line feed off, so the date
    // can stand inside a line of the page.
    std::snprintf(buffer, sizeof buffer, "%.24s", text ? text : "");
    return Str(buffer);
}

DeliveryLines deliveryLines(const RunSettings& s) {
    // The echo of addresses and subject belongs to verbose level 1 exactly; a higher level leaves
    // it out. quiet turns off both kinds of line.
    return DeliveryLines{s.verbose == 1 && !s.quiet, !s.quiet};
}

void writeResultPageHead(const RunSettings& s, const Str& dateText) {
    const Str& receiveHost = s.imapMode ? s.imapHost : s.pop3Host;
    std::string page = "<html><head>";
    // The browser goes on to this address after 3 seconds. That request starts from default
    // settings again, so the address repeats the options that lead back to the same mailbox.
    page += "<meta http-equiv=\"Refresh\" content=\"3;url=";
    page += s.scriptUrl.str() + "/?-cgi:-host:" + receiveHost.str();
    if (s.configFile) page += "&-config";
    if (s.imapMode) {
        page += "&-imap";
        if (!s.mailboxName.empty()) page += "&-mbox:" + urlEncode(s.mailboxName, false).str();
    }
    if (s.auth)
        page += "&-auth";
    else
        page += "&-user:" + urlEncode(s.user, false).str() + "&-pass:" + urlEncode(s.password, false).str();
    page += "&-html&-br\">";
    page += "<meta http-equiv=\"Pragma\" content=\"no-cache\">";
    page += "<title>" + (s.pageTitle.empty() ? std::string("ZELKOR Web Mail") : s.pageTitle.str()) + "</title>";
    // The attribute settings are joined on without a separator, so each must bring its own leading
    // blank, as the defaults below do.
    page += "</head><body" + s.backgroundAttr.str();
    page += s.textAttr.empty() ? std::string(" text=\"#000000\"") : s.textAttr.str();
    page += s.bgcolorAttr.empty() ? std::string(" bgcolor=\"#ffffff\"") : s.bgcolorAttr.str();
    page += ">" + s.fontTag.str() + "\n";
    page += s.bodyHeader.empty() ? std::string("<h2><center>ZELKOR Web Mail</center></h2>") : s.bodyHeader.str();
    page += "<table cols=2 width=100% border=0><tr>\n";
    page += "<td align=left halign=left>" + s.fontTag.str() + receiveHost.str() + "</td>\n";
    page += "<td align=right halign=right>" + s.fontTag.str() + dateText.str() + "</td>\n";
    page += "</tr></table><hr size=1 width=100%><p>\n";
    page += "<!font face=\"Verdana,Arial,Helvetica,sans-serif\" size=2>";
    // plaintext has no end tag: a browser shows everything after it as it stands, without reading
    // markup. It must therefore stay the last piece of the head.
    page += "<pre><font color=green><plaintext>";
    outText(page);
}

bool deliverMessage(Sender& sender, const Str& from, const Str& replyTo, const Str& to, const Str& cc,
                    const Str& bcc, const Str& subject, const Str& body, int copies,
                    const Str& errorsTo, const Str& contentBase, const DeliveryLines& lines) {
    // Tested before the first copy because the length is cast to 32 bits for SendMessage.
    if (body.length() > Sender::kBodyMax) {
        reportBodyTooLarge("");
        return false;
    }
    // The first copy that fails ends the loop, and the copies before it stay sent. With copies at
    // 0 or below nothing is sent and the result is true.
    for (int copy = 0; copy < copies; ++copy) {
        int result = sender.SendMessage(from, replyTo, to, subject, body.text(),
                                        static_cast<std::uint32_t>(body.length()),
                                        contentBase, cc, bcc, errorsTo);
        if (result <= 0) {
            errLine("Could not send:  error= " + num(result));
            errLine("Status: " + statusText(sender));
            // The connection is left as it is; sendDriver disconnects after a false.
            return false;
        }
        if (lines.echo) {
            outLine(uiString(UiString::To).str() + ": " + to.str());
            outLine(uiString(UiString::Cc).str() + ": " + cc.str());
            outLine(uiString(UiString::Bcc).str() + ": " + bcc.str());
            outLine(uiString(UiString::From).str() + ": " + from.str());
            outLine(uiString(UiString::Subject).str() + ": " + subject.str());
        }
        if (lines.sent) {
            std::string line = "Sent " + std::to_string(sender.bodyBytesSent) + " bytes ";
            if (sender.AttachmentCount() > 0)
                line += " (with " + num(sender.AttachmentCount()) + " attachments) ";
            line += "to '" + to.str() + "' " + ctimeLine();
            outText(line);
        }
    }
    return true;
}

bool sendDriver(RunSettings& s) {
    int attemptsLeft = s.retries;
    MeteredSmtpClient& smtp = smtpObject();
    smtp.continuePastRejected = s.continueOnError;
    nntpObject().noArchive = s.noArchive;
    // In CGI an empty line ends the response header, so this must go out before the page.
    if (s.cgiMode) outText("\r\n");
    Str dateText = currentDateText();
    if (s.reply || s.forward) writeResultPageHead(s, dateText);
    if (!checkSettings(s)) return false;
    // The body is complete before any connection is opened, so typing it in keeps no server
    // waiting, and a missing file ends the run before a server is contacted.
    if (!gatherBody(s)) return false;

    bool batch = s.importMode || s.headersFromText;
    if (s.mxMode && !findMailExchanger(s)) return false;
    Sender* sender = currentSender(s);
    if (!sender) {
        // No connection was tried, so there is no result to show and the error is given as 0.
        errLine(std::string("Could not connect to server: ") + connectTarget(s).host.str() + ":" +
                connectTarget(s).port.str() + ", error= 0");
        return false;
    }
    // In direct delivery a batch connects for each item itself.
    bool connectHere = !(s.mxMode && batch);
    if (connectHere) {
        while (!connectSender(*sender, s, attemptsLeft)) {
            // The exchanger could not be reached: the next higher preference, until none is left.
            s.mxHost = "";
            // Outside direct delivery there is no other host to turn to, so the first failure of
            // connectSender ends the send.
            if (!s.mxMode || !findMailExchanger(s)) return false;
        }
        // Without a user the login is skipped. A refused login comes after a successful connect,
        // so the connection has to be closed here.
        if (!s.user.empty() && sender->Login(s.user, s.password) < 1) {
            errLine("Login failed: " + statusText(*sender));
            hintLoginFailed();
            sender->Disconnect();
            return false;
        }
        if (s.imapMode && !s.mailboxName.empty()) imapUploadObject().SetFolder(s.mailboxName);
        if (s.verbose) {
            Target target = connectTarget(s);
            outLine("Connected to '" + target.host.str() + ":" + target.port.str() + "'");
        }
    }

    // ETRN goes before the rest: with a domain given, neither a batch nor a message is sent, which
    // is why checkSettings then asks for no addresses.
    if (!s.etrnDomain.empty()) {
        smtp.Etrn(s.etrnDomain);
    } else if (batch) {
        // A result of 0 is the failure, and it returns before the clean-up below.
        if (sendBatch(s, s.headersFromText != 0, s.messageText, s.copies, s.to, s.cc, s.bcc) == 0) return false;
    } else {
        // The header text goes in front only when html is off. gatherBody has already kept room
        // for it, so a body it has read still fits kBodyMax with the header added.
        Str body = s.html ? s.messageText : s.bodyHeader + s.messageText;
        if (!deliverMessage(*sender, s.from, s.replyTo, s.to, s.cc, s.bcc, s.subject, body, s.copies,
                            Str(""), s.url, deliveryLines(s))) {
            sender->Disconnect();
            return false;
        }
    }

    // A failed delivery returns before this point, so the message file and the address lists are
    // still there for another run.
    sender->ClearAttachments(s.deleteRequested != 0);
    if (!s.messageFile.empty() && s.deleteRequested) removeFile(s.messageFile.text());
    if (s.removeListFiles) {
        for (const Str* list : {&s.toListFile, &s.ccListFile, &s.bccListFile})
            if (!list->empty()) removeFile(list->text());
    }
    // A batch in direct delivery opened no connection in this function, so the sender is asked
    // first.
    if (sender->IsConnected()) {
        sender->Disconnect();
        if (s.verbose) outLine("Disconnected");
    }
    return true;
}
