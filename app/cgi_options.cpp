// The option string of a CGI request. The query text is cut into options at every '-' (also one
// inside a value: the pages build their links so that this does no harm) and each option is
// tried against one table, whose rows match the name's first characters or the whole name.
#include "cgi_options.h"

#include <cstdint>
#include <string_view>

#include "base/ascii.h"
#include "output.h"
#include "platform/process.h"
#include "platform/text_file.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/sender.h"
#include "web/cgi_keywords.h"
#include "web/file_delivery.h"
#include "web/response_headers.h"
#include "web/url_decode.h"

namespace {

// An option name and its value are read up to 255 characters each.
constexpr std::size_t kCgiTokenMax = 255;

// What the options of one request act on besides the settings.
struct CgiScan {
    CgiScan(RunSettings& settings, const Str& config, const Str& work) : s(settings), configPath(config), workPath(work) {}
    RunSettings& s;
    const Str& configPath;
    Str workPath;  // the work folder and '/': option file names are taken inside it
    Str contentType{"text/html"};
    Str redirect;
    bool indirection = false;  // a file name tried to leave the work folder: the scan stops
};

using Apply = void (*)(CgiScan& c, const Str& v);

struct CgiOption {
    std::string_view name;
    std::size_t compared;  // the name's first characters compared; 0 for the whole name
    Apply apply;
};

Str decoded(const Str& v) { return urlDecode(v); }

// The value inside its double quotes when it begins with one, else up to its first double quote.
Str quotedCopy(const Str& v) {
    std::string_view t = v.view();
    if (!t.empty() && t.front() == '"') t.remove_prefix(1);
    return Str(t.substr(0, t.find('"')));
}

bool leavesFolder(const Str& name) { return name.view().find("..") != std::string_view::npos; }

void appendDecoded(Str& list, const Str& piece) {
    if (!list.empty()) list += ",";
    list += piece;
    list = urlDecode(list);  // the whole list, as it always was: earlier pieces are decoded again
}

std::int32_t number(const Str& v) { return atoiValue(v.view()); }

// "-tolist:" and its kin: the name is taken as it is (not decoded).
template <Str RunSettings::*Field>
void listFile(CgiScan& c, const Str& v) {
    if (leavesFolder(v)) {
        c.indirection = true;
        return;
    }
    c.s.*Field = c.workPath + v;
}

template <std::int32_t RunSettings::*Field>
void flag(CgiScan& c, const Str&) {
    c.s.*Field = 1;
}

void attach(CgiScan& c, const Str& v) {
    const Str name = decoded(v);
    if (leavesFolder(name)) {
        c.indirection = true;
        return;
    }
    if (Sender* sender = currentSender(c.s)) sender->AddAttachment(c.workPath + name);
}

// Kept for the send: a stranger may not make this program fetch on his behalf, so the fetch
// waits until the request is known to come from a logged-in user.
void fetchUrl(CgiScan& c, const Str& v) { c.s.cgiUrls.push_back(unquote(v, '"', false)); }

// clang-format off
const CgiOption kCgiOptions[] = {
    {"-tolist", 7, listFile<&RunSettings::toListFile>},
    {"-to", 3, [](CgiScan& c, const Str& v) {
        std::string piece;
        for (char ch : v.view()) if (ch != '"') piece.push_back(ch);
        appendDecoded(c.s.to, Str(piece)); }},
    {"-cclist", 7, listFile<&RunSettings::ccListFile>},
    {"-bcclist", 8, listFile<&RunSettings::bccListFile>},
    {"-cc", 3, [](CgiScan& c, const Str& v) { appendDecoded(c.s.cc, quotedCopy(v)); }},
    {"-bcc", 4, [](CgiScan& c, const Str& v) { appendDecoded(c.s.bcc, quotedCopy(v)); }},
    {"-host", 5, [](CgiScan& c, const Str& v) {
        c.s.smtpHost = c.s.pop3Host = c.s.imapHost = c.s.nntpHost = decoded(v); }},
    {"-sort", 5, [](CgiScan& c, const Str& v) { c.s.sortCriteria = decoded(v); }},
    {"-search", 7, [](CgiScan& c, const Str& v) { c.s.searchCriteria = decoded(v); }},
    {"-from", 5, [](CgiScan& c, const Str& v) { c.s.from = urlDecode(quotedCopy(v)); }},
    {"-user", 5, [](CgiScan& c, const Str& v) { c.s.user = decoded(v); }},
    {"-pass", 5, [](CgiScan& c, const Str& v) { c.s.password = decoded(v); }},
    {"-masq", 5, [](CgiScan& c, const Str& v) { c.s.masquerade = decoded(v); }},
    {"-s", 2, [](CgiScan& c, const Str& v) { c.s.subject = urlDecode(quotedCopy(v)); }},
    {"-msg", 4, [](CgiScan& c, const Str& v) { c.s.firstMessage = c.s.lastMessage = number(v); }},
    {"-mime", 5, [](CgiScan& c, const Str& v) { c.contentType = decoded(v); }},
    {"-mbox", 5, [](CgiScan& c, const Str& v) { c.s.mailboxName = decoded(v); }},
    {"-redirect", 9, [](CgiScan& c, const Str& v) { c.redirect = decoded(v); }},
    {"-file", 5, [](CgiScan& c, const Str& v) {
        const Str name = decoded(v);
        if (leavesFolder(name)) c.indirection = true;
        else c.s.messageFile = c.workPath + name; }},
    {"-auth", 0, flag<&RunSettings::auth>},
    {"-alt", 0, flag<&RunSettings::alternative>},
    {"-a", 2, attach},
    {"-url", 4, fetchUrl},
    {"-use_mime", 9, [](CgiScan& c, const Str& v) { c.s.useMime = number(v); }},
    {"-qp", 3, [](CgiScan& c, const Str& v) { c.s.qpLevel = number(v); if (c.s.qpLevel != 0) c.s.eightBit = 0; }},
    {"-map_8bit", 9, [](CgiScan& c, const Str& v) { c.s.qpLevel = number(v); if (c.s.qpLevel != 0) c.s.eightBit = 0; }},
    {"-bufsiz", 7, [](CgiScan& c, const Str& v) { c.s.bufferSize = number(v); if (c.s.bufferSize < 1) c.s.bufferSize = 1024; }},
    // "-title" and "-config" are tried separately first (page templates); without zelkor.txt
    // they fall through to the rows below.
    {"-uue", 0, flag<&RunSettings::uue>},
    {"-noarchive", 0, flag<&RunSettings::noArchive>},
    {"-upload", 0, flag<&RunSettings::upload>},
    {"-reply", 0, flag<&RunSettings::reply>},
    {"-forward", 0, flag<&RunSettings::forward>},
    {"-html", 0, flag<&RunSettings::html>},
    {"-binary", 0, flag<&RunSettings::binary>},
    {"-text", 0, flag<&RunSettings::textAttachments>},
    {"-quiet", 0, flag<&RunSettings::quiet>},
    {"-verify", 0, flag<&RunSettings::verifyFrom>},
    {"-br", 0, flag<&RunSettings::brief>},
    {"-unique", 0, flag<&RunSettings::unique>},
    {"-extract", 0, flag<&RunSettings::extract>},
    {"-import", 0, flag<&RunSettings::importMode>},
    {"-logout", 0, flag<&RunSettings::logout>},
    {"-t", 0, flag<&RunSettings::headersFromText>},
    {"-news", 0, [](CgiScan& c, const Str&) { c.s.newsMode = 1; c.s.sender = SenderKind::Nntp; }},
    {"-purge", 0, flag<&RunSettings::purge>},
    {"-pu", 0, flag<&RunSettings::purge>},
    {"-rm", 0, [](CgiScan& c, const Str&) { c.s.deleteRequested = 1; c.s.undelete = 0; }},
    {"-unrm", 0, [](CgiScan& c, const Str&) { c.s.deleteRequested = 1; c.s.undelete = 1; }},
    {"-post", 0, [](CgiScan& c, const Str&) { c.s.post = 1; c.s.messageFile = ""; }},
    {"-get", 4, [](CgiScan& c, const Str& v) { c.contentType = startFileDelivery(c.s, decoded(v)); }},
    // IMAP mode, which every self-link of the pages carries while it is on. The web mail sends
    // by SMTP (or NNTP) all the same: only the mailbox changes.
    {"-imap", 0, [](CgiScan& c, const Str&) { c.s.imapMode = 1; }},
};
// clang-format on

bool rowMatches(const CgiOption& row, std::string_view name) {
    if (row.compared == 0) return name == row.name;
    return name.starts_with(row.name.substr(0, row.compared));
}

void applyOption(CgiScan& c, const Str& name, const Str& value) {
    if ((name == "-title" || name == "-config") && readPageTemplates(c.s, c.configPath)) return;
    for (const CgiOption& row : kCgiOptions) {
        if (!rowMatches(row, name.view())) continue;
        row.apply(c, value);
        return;
    }
    // Behind a web server on the error stream (its log): a line of its own in front of the
    // header lines would be taken for a header and spoil the reply.
    if (environmentVariable("GATEWAY_INTERFACE")) errLine("NOT MATCHED: " + name.str());
    else outLine("NOT MATCHED: " + name.str());
}

// "&amp;", "&lt;" and "&gt;" as a page may have written them into a link, back to their
// characters; then '&' and '?' become blanks and '=' becomes ':'.
std::string queryText(std::span<const char* const> args) {
    std::string q = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) {
        q += '+';
        q += args[i] ? args[i] : "";
    }
    Str t(q);
    t = t.replaceAll("&amp;", "&").replaceAll("&lt;", "<").replaceAll("&gt;", ">");
    q = t.str();
    for (char& ch : q) {
        if (ch == '&' || ch == '?') ch = ' ';
        else if (ch == '=') ch = ':';
    }
    return q;
}

bool endsName(char ch) { return ch == ':' || ch == '\\' || ch == ' '; }
bool endsValue(char ch) { return ch == '\\' || ch == ' '; }

}  // namespace

bool parseCgiOptions(RunSettings& s, std::span<const char* const> args, const Str& configPath) {
    if (args.size() < 2 || !args[1] || !std::string_view(args[1]).starts_with("-cgi")) return true;
    s.cgiMode = 1;
    readCgiKeywords(s, configPath);
    CgiScan c(s, configPath, s.workDirectory + Str(kPathSeparator));
    const std::string q = queryText(args);
    std::size_t at = 4;  // just after "-cgi"
    while ((at = q.find('-', at)) != std::string::npos) {
        std::size_t end = at;
        while (end < q.size() && end - at < kCgiTokenMax && !endsName(q[end])) ++end;
        const Str name(std::string_view(q).substr(at, end - at));
        std::size_t valueAt = end < q.size() ? end + 1 : end;  // the character after the name
        std::size_t valueEnd = valueAt;
        while (valueEnd < q.size() && valueEnd - valueAt < kCgiTokenMax && !endsValue(q[valueEnd])) ++valueEnd;
        applyOption(c, name, Str(std::string_view(q).substr(valueAt, valueEnd - valueAt)));
        if (c.indirection) {
            errLine("Attempted path indirection");
            return false;
        }
        ++at;
    }
    writeResponseHeaders(c.redirect, c.contentType, s.html != 0);
    return true;
}

bool startedAsCgiProgram() { return environmentVariable("GATEWAY_INTERFACE").has_value(); }

std::vector<std::string> cgiArguments(const std::string& programName) {
    std::vector<std::string> args;
    if (!environmentVariable("GATEWAY_INTERFACE")) return args;
    const std::string query = environmentVariable("QUERY_STRING").value_or("");
    if (query.empty()) return args;
    args.push_back(programName);
    std::size_t from = 0;
    for (;;) {
        const std::size_t plus = query.find('+', from);
        args.push_back(query.substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    return args;
}
