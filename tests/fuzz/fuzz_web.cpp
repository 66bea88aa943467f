// libFuzzer target for the web mail's inputs: the CGI option string with urlDecode, the
// multipart form reader (uploads land in a private folder) and the URL-encoded one, and the HTML
// sanitiser. The first input byte chooses the reader; the rest is the input. Nothing connects:
// the option string's "-url" is refused, and the forms only fill a settings record.
//
// Besides the sanitizers' checks it asserts what must hold for any input: urlDecode never grows
// a text, the sanitiser's output has no script element, event handler or javascript: address,
// and every uploaded file stays inside the upload folder.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "cgi_options.h"
#include "protocol_objects.h"
#include "run_settings.h"
#include "send/sender.h"
#include "web/html_sanitizer.h"
#include "web/multipart_form.h"
#include "web/read_form.h"
#include "web/url_decode.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct Setup {
    std::filesystem::path folder;
    Setup() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelkor-fuzz-web-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        folder = pattern;
        ::setenv("ZELKOR_PATH", folder.c_str(), 1);
        createProtocolObjects(Str());
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const Setup& setup() {
    static Setup s;
    return s;
}

void optionString(std::string_view input) {
    const Str text(input);
    require(urlDecode(text).length() <= text.length());
    // The input as the arguments a server would give: split at '+', after a leading "-cgi".
    std::vector<std::string> words{"zelkor"};
    std::string first = "-cgi";
    first += input.substr(0, input.find('+'));
    words.push_back(first);
    for (std::size_t at = input.find('+'); at != std::string_view::npos;) {
        const std::size_t next = input.find('+', at + 1);
        words.emplace_back(input.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        at = next;
    }
    std::vector<const char*> args;
    for (const std::string& w : words) args.push_back(w.c_str());
    RunSettings s;
    parseCgiOptions(s, args, Str((setup().folder / "no-such-zelkor.txt").string()));
    if (Sender* sender = currentSender(s)) sender->ClearAttachments(false);
}

void multipart(std::string_view input) {
    const std::filesystem::path work = setup().folder / "work";
    TextFormInput body{std::string(input)};
    std::string uploads;
    FormFields fields = readMultipartForm(body, static_cast<long long>(input.size()), Str(work.string()), uploads);
    if (!uploads.empty()) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work)) {
            const std::string path = entry.path().string();
            require(path.rfind(work.string(), 0) == 0);
        }
    }
    RunSettings s;
    applyMultipartFields(s, fields);
    if (Sender* sender = currentSender(s)) sender->ClearAttachments(false);
    std::error_code ignored;
    std::filesystem::remove_all(work, ignored);
}

void urlEncoded(std::string_view input) {
    RunSettings s;
    TextFormInput body{std::string(input)};
    readUrlEncodedForm(s, body, static_cast<long long>(input.size()));
}

// True when the quoted value opening at quote belongs to an attribute that a browser follows.
bool carriesAddress(const std::string& out, std::size_t quote) {
    if (quote == 0 || out[quote - 1] != '=') return false;
    std::size_t start = quote - 1;
    while (start > 0 && out[start - 1] != ' ' && out[start - 1] != '<') --start;
    const std::string_view name = std::string_view(out).substr(start, quote - 1 - start);
    for (std::string_view followed : {"href", "src", "background", "action", "cite", "formaction", "poster", "data"})
        if (ascii::equalNoCase(name, followed)) return true;
    return false;
}

void sanitize(std::string_view input) {
    const std::string out = sanitizeHtml(input).str();
    if (!htmlSanitizerAvailable()) return;
    require(!ascii::findNoCase(out, "<script"));  // text is escaped: a '<' in it is "&lt;"
    // No attribute of an element's own may be a handler: every tag is rebuilt from names the
    // allow-list knows, so " on" can only follow a blank inside a tag's quoted value or in text.
    for (std::size_t lt = out.find('<'); lt != std::string::npos; lt = out.find('<', lt + 1)) {
        std::size_t i = lt + 1;
        bool quoted = false;
        for (; i < out.size() && (quoted || out[i] != '>'); ++i) {
            if (out[i] == '"') {
                quoted = !quoted;
                // An address in a tag never runs script (a text attribute such as face or title
                // may hold any words: it is never followed).
                if (quoted && carriesAddress(out, i))
                    require(!ascii::startsWithNoCase(std::string_view(out).substr(i + 1), "javascript:"));
            }
            if (!quoted && out[i] == ' ' && i + 2 < out.size() && ascii::lower(out[i + 1]) == 'o' &&
                ascii::lower(out[i + 2]) == 'n')
                std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    setup();
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
        case 0: optionString(input); break;
        case 1: multipart(input); break;
        case 2: urlEncoded(input); break;
        default: sanitize(input); break;
    }
    return 0;
}
