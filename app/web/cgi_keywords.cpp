/*
 * Reads three separate groups of keywords from the configuration file, each in a pass of its own
 * over the lines. Two of the passes fill the run's settings, and the third returns a small result
 * of its own. Lines are handled in file order and assignments overwrite, so a later line replaces
 * the value of an earlier one with the same keyword.
 */
#include "web/cgi_keywords.h"

#include <string_view>

#include "base/ascii.h"
#include "config_file.h"
#include "platform/process.h"
#include "platform/private_folder.h"
#include "platform/text_file.h"
#include "run_settings.h"

namespace {

// The CGI keyword lines are read up to 1,022 characters, the page template lines up to 16,382;
// values up to 1,023 (HEADER and TRAILER up to 16,383, as they hold whole HTML blocks).
constexpr std::size_t kCgiLineMax = 1022;
constexpr std::size_t kTemplateLineMax = 16382;
constexpr std::size_t kTemplateBlockMax = 16383;

Str text(std::string_view v) { return unquote(Str(v), '"', false); }

// This is a prefix match, so a longer word that starts with the keyword matches too. A new keyword
// that begins with an existing one has to be tested before it in the chain.
bool begins(std::string_view line, std::string_view keyword) { return ascii::startsWithNoCase(line, keyword); }

}  // namespace

// The sources of the work folder are applied from weak to strong: the environment first, then the
// file's lines over it. The default comes in only if the result is empty, which includes a
// variable or a line that is present without a value.
void readCgiKeywords(RunSettings& s, const Str& configPath) {
    std::optional<std::string> fromEnvironment = environmentVariable("ZELKOR_PATH");
    s.workDirectory = fromEnvironment ? Str(*fromEnvironment) : Str();
    forEachConfigLine(configPath, kCgiLineMax, [&s](std::string_view line) {
        std::string_view v = configValue(line, kLongValueMax);
        if (begins(line, "ZELKOR_PATH")) {
            s.workDirectory = Str(v);
        } else if (begins(line, "MIME")) {
            s.mimeType = text(v);
        } else if (begins(line, "CHARSET")) {
            s.charset = text(v);
        } else if (begins(line, "EXTRACT")) {
            s.extractDir = text(v);
            // The keyword itself turns extraction on, even if its value is empty.
            s.extract = 1;
        }
    });
    // No operator's choice: a folder of this user's own under the temporary folder, never a
    // shared one that another local user could have prepared.
    if (s.workDirectory.empty()) {
        const std::string folder = defaultPrivateFolder();
        ensurePrivateFolder(folder);
        s.workDirectory = Str(folder);
    }
}

bool readPageTemplates(RunSettings& s, const Str& configPath) {
    if (!fileExists(configPath.view())) return false;
    forEachConfigLine(configPath, kTemplateLineMax, [&s](std::string_view line) {
        std::string_view v = configValue(line, kLongValueMax);
        if (begins(line, "FONT")) {
            s.fontTag = text(v);
        } else if (begins(line, "TITLE")) {
            s.pageTitle = text(v);
            // TITLE and HEADER write the same field, so their order in the file matters: a HEADER
            // line after TITLE replaces this heading, and a TITLE line after HEADER replaces the
            // block.
            s.bodyHeader = "<h2><center>" + s.pageTitle + "</center></h2>";
        } else if (begins(line, "HEADER")) {
            // The value is taken from the line again, because v was cut at the shorter limit.
            s.bodyHeader = unquote(Str(configValue(line, kTemplateBlockMax)), '"', true);
        } else if (begins(line, "TRAILER")) {
            s.bodyTrailer = text(configValue(line, kTemplateBlockMax));
        } else if (begins(line, "BACKGROUND")) {
            // The attribute starts with a blank so that it can be put straight behind a tag's name
            // or another attribute.
            s.backgroundAttr = " background=\"" + Str(v) + "\"";
        } else if (begins(line, "TEXT")) {
            s.textAttr = " text=\"" + Str(v) + "\"";
        } else if (begins(line, "BGCOLOR")) {
            s.bgcolorAttr = " bgcolor=\"" + Str(v) + "\"";
        }
    });
    // The folder forms test this flag to add "-config" to their address, so that the next request
    // asks for the templates again.
    s.configFile = 1;
    return true;
}

// Without a matching line the send stays forbidden and the recipients empty. The presence of
// WEB_SEND_ANONYMOUS is what counts, as its value is not read.
AnonymousSend readAnonymousSend(const Str& configPath) {
    AnonymousSend result;
    forEachConfigLine(configPath, kConfigLineMax, [&result](std::string_view line) {
        if (begins(line, "WEB_SEND_ANONYMOUS")) result.allowed = true;
        else if (begins(line, "WEB_SEND_TO")) result.recipients = text(configValue(line, kLongValueMax));
    });
    return result;
}
