/*
 * Turns the body of a posted form into run settings, message text and attachments. readForm picks
 * the reader: a multipart body is parsed elsewhere and its fields applied here, while a
 * URL-encoded body is decoded and applied field by field. The path of the request's private folder
 * is kept in one variable of the process, shared by the upload, by requestFolder for fetched web
 * resources, and by the removal, which must come after the send has read its files.
 */
#include "web/read_form.h"

#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "output.h"
#include "platform/directory.h"
#include "platform/fd_stream.h"
#include "platform/process.h"
#include "platform/private_folder.h"
#include "platform/text_file.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/sender.h"
#include "web/multipart_form.h"

namespace {

// A URL-encoded body is held whole while it is read; a larger one is cut here.
constexpr long long kUrlEncodedMax = 64LL * 1024 * 1024;
// Lines of an inlined upload are copied in pieces of at most this many characters.
constexpr std::size_t kInlineLineMax = 1022;
// The name of a URL-encoded field: at most 1,023 characters, the last field's at most 255.
constexpr std::size_t kNameMax = 1023;
constexpr std::size_t kLastNameMax = 255;

// Empty means that no folder exists yet; requestFolder and removeRequestUploadFolder both decide
// by that.
std::string uploadFolder;

// The form has one host field, so its value serves for receiving as well as for sending.
void setHosts(RunSettings& s, const Str& v) { s.imapHost = s.pop3Host = s.smtpHost = s.nntpHost = v; }

// Applies one URL-encoded field; false when its name is not one of the form's own.
bool applyUrlField(RunSettings& s, std::string_view name, const Str& v, bool caseBlind) {
    // handleUrlField asks for a case-blind comparison for fields ended by '&' and an exact one for
    // the last field: "ZELKOR_TO" is known in the middle of a body but not at its end.
    auto is = [&](std::string_view key) { return caseBlind ? ascii::equalNoCase(name, key) : name == key; };
    // A repeated field overwrites the earlier value, except zelkor_data, whose values are added to
    // the message text one line after another.
    if (is("zelkor_verbose")) s.verbose = 1;
    else if (is("zelkor_news")) { s.newsMode = 1; s.sender = SenderKind::Nntp; }
    else if (is("zelkor_html")) s.html = 1;
    else if (is("zelkor_mbox")) s.mailboxName = v;
    else if (is("zelkor_move")) s.moveTo = v;
    else if (is("zelkor_copy")) s.copyTo = v;
    else if (is("zelkor_create")) s.createFolder = v;
    else if (is("zelkor_delete")) s.deleteFolder = v;
    else if (is("zelkor_host")) setHosts(s, v);
    else if (is("zelkor_from")) s.from = v;
    else if (is("zelkor_replyto")) s.replyTo = v;
    else if (is("zelkor_to")) s.to = v;
    else if (is("zelkor_cc")) s.cc = v;
    else if (is("zelkor_bcc")) s.bcc = v;
    else if (is("zelkor_subject")) s.subject = v;
    else if (is("zelkor_user")) s.user = v;
    else if (is("zelkor_pass")) s.password = v;
    else if (is("zelkor_data")) s.messageText = s.messageText + v + "\r\n";
    else return false;
    return true;
}

void handleUrlField(RunSettings& s, const std::string& field, bool last) {
    // The first '=' divides the field, so "zelkor_subject=a=b" has the value "a=b". Without '='
    // the whole field is the name and the value is empty.
    const std::size_t eq = field.find('=');
    const std::string_view name = std::string_view(field).substr(0, eq == std::string::npos ? field.size() : eq);
    const Str value(eq == std::string::npos ? std::string_view() : std::string_view(field).substr(eq + 1));
    const bool nameFits = !name.empty() && name.size() <= (last ? kLastNameMax : kNameMax);
    if (nameFits && applyUrlField(s, name, value, !last)) return;
    // An unknown or overlong name with the program's own prefix is dropped here, so that it does
    // not turn up in the message. The last field is exempt and goes into the text.
    if (!last && ascii::startsWithNoCase(name, "zelkor_")) return;
    // A foreign field such as "Colour=red" becomes a line of the message; as the last field it
    // gets no line end.
    s.messageText = s.messageText + Str(field) + (last ? "" : "\r\n");
}

}  // namespace

void readUrlEncodedForm(RunSettings& s, FormInput& input, long long length) {
    if (length > kUrlEncodedMax) {
        errLine("Form refused: more than " + std::to_string(kUrlEncodedMax) + " bytes");
        length = kUrlEncodedMax;
    }
    std::string body;
    // A body that ends early is used as far as it came, and a length of zero or less reads
    // nothing.
    for (long long i = 0; i < length; ++i) {
        const int byte = input.Get();
        if (byte < 0) break;
        body.push_back(static_cast<char>(byte));
    }
    std::string field;
    // Fields are divided at the raw '&' while the escapes are being decoded, so an encoded "%26"
    // stays inside its field: "a%26b&c" gives "a&b" and "c".
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (c == '+') {
            field.push_back(' ');
        } else if (c == '%' && i + 2 < body.size() && ascii::hexValue(body[i + 1]) >= 0 &&
                   ascii::hexValue(body[i + 2]) >= 0) {
            // "%2B" gives 2 * 16 + 11 = 43, a plus sign. It is not turned into a blank, because
            // decoded characters are not looked at again.
            field.push_back(static_cast<char>(ascii::hexValue(body[i + 1]) * 16 + ascii::hexValue(body[i + 2])));
            // Moves to the second digit; the loop's own step then passes it.
            i += 2;
        } else if (c == '&') {
            // Two '&' in a row hand over an empty field, which adds an empty line to the message
            // text.
            handleUrlField(s, field, false);
            field.clear();
        } else {
            field.push_back(c);  // also a '%' that no two hexadecimal digits follow
        }
    }
    // A body that ends in '&' has no last field, so its fields have all been handled by the looser
    // rules above.
    if (!field.empty()) handleUrlField(s, field, true);
}

void applyMultipartFields(RunSettings& s, const FormFields& f) {
    auto value = [&f](std::string_view name) { return formField(f, name); };
    // A flag counts by being present, even with an empty value, because browsers leave out a
    // checkbox that is not ticked.
    if (value("zelkor_verbose")) s.verbose = 1;
    const bool inlined = value("zelkor_inline").has_value();
    if (value("zelkor_html")) s.html = 1;
    if (auto v = value("zelkor_subject")) s.subject = *v;
    if (auto v = value("zelkor_from")) s.from = *v;
    if (auto v = value("zelkor_replyto")) s.replyTo = *v;
    if (auto v = value("zelkor_to")) s.to = *v;
    // The sender kind is settled before currentSender(s) is called below, so the attachment goes
    // by the final settings.
    if (value("zelkor_news")) {
        s.newsMode = 1;
        s.sender = SenderKind::Nntp;
    }
    if (auto v = value("zelkor_cc")) s.cc = *v;
    if (auto v = value("zelkor_bcc")) s.bcc = *v;
    if (auto v = value("zelkor_host")) setHosts(s, *v);
    if (auto v = value("zelkor_user")) s.user = *v;
    if (auto v = value("zelkor_pass")) s.password = *v;
    // This replaces the message text, so it has to come before an inlined file is added to it.
    if (auto v = value("zelkor_data")) s.messageText = *v;
    const std::optional<Str> path = value("zelkor_filename");
    if (!path) return;
    // When the file to be inlined does not exist, the path goes on to the attachment step below.
    if (inlined && fileExists(path->view())) {
        TextFile file(path->view());
        std::string text(s.messageText.view());
        text += "\r\n\r\n";
        std::string line;
        bool ended = false;
        while (file.readLine(line, kInlineLineMax, ended)) {
            if (!ended && line.size() < kInlineLineMax) break;  // a last line without its line end
            // Lines ending in LF and in CR LF both leave with CR LF. A piece cut at the limit
            // keeps a final CR, since that belongs to the text.
            if (ended && !line.empty() && line.back() == '\r') line.pop_back();
            text += line;
            // Each piece gets a line end, so a line of 2000 characters becomes two, of 1022 and
            // 978.
            text += "\r\n";
        }
        s.messageText = Str(text);
        return;
    }
    if (Sender* sender = currentSender(s)) sender->AddAttachment(*path);
}

void readForm(RunSettings& s) {
    if (s.upload) {
        // This comes before the reading because the multipart reader may itself write an error
        // line to standard output, which must not land among the headers. refusal relies on it and
        // leaves out its own blank line for an upload.
        outText("\r\n");
        // On Windows, text mode would change line ends and stop at a Ctrl-Z byte, which would
        // damage uploaded files and upset the count against the body's length.
        setBinaryMode(kStandardInput);
        StdinFormInput input;
        applyMultipartFields(s, readMultipartForm(input, 0, s.workDirectory, uploadFolder));
    } else if (s.post) {
        StdinFormInput input;
        readUrlEncodedForm(s, input, contentLength());
    }
}

const std::string& requestUploadFolder() { return uploadFolder; }

const std::string& requestFolder(const Str& workDirectory) {
    // Uploads and fetched resources share one folder. After a failure the name stays empty, so the
    // next call tries again.
    if (uploadFolder.empty()) {
        makeDirectory(workDirectory.str(), true);
        if (std::optional<std::string> made = makeUniqueFolder(workDirectory.str(), "upload-")) uploadFolder = *made;
    }
    return uploadFolder;
}

void removeRequestUploadFolder() {
    if (uploadFolder.empty()) return;
    // The folder is this request's alone and its name is known to nobody else: what a send did
    // not take (a refused request, a failed send) would only lie there for ever.
    std::vector<DirectoryEntry> entries;
    if (listDirectory(uploadFolder, entries))
        for (const DirectoryEntry& entry : entries)
            if (entry.isFile) removeFile((uploadFolder + kPathSeparator + entry.name).c_str());
    // Only plain files were deleted above, so a folder that still holds anything else stays.
    removeEmptyFolder(uploadFolder);
    // Makes a second call harmless and lets requestFolder start a new folder. References returned
    // earlier now show an empty name.
    uploadFolder.clear();
}
