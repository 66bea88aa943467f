/*
 * Picks a file part's content type by testing the two flags and the extension tables in a fixed
 * order, where the first match wins. Anything unmatched falls back to the binary octet-stream
 * type. The returned type pointers refer to string literals, so they stay valid for the whole run.
 */
#include "send/content_types.h"

#include "base/ascii.h"

namespace {

constexpr FilePartType kOctetStream{"application/octet-stream", true};

struct TypeRow {
    std::string_view extension;
    bool prefix;  // only the first four characters count, so ".html" and ".tiff" match too
    FilePartType result;
};

// In the order they are tried; text attachments turn everything after ".txt" into text/plain.
constexpr TypeRow kHtmlRow{".htm", true, {"text/html", false}};
constexpr TypeRow kTextRow{".txt", false, {"text/plain", false}};
constexpr TypeRow kOtherRows[] = {
    {".gif", false, {"image/gif", false}},
    {".jpg", false, {"image/jpeg", false}},
    {".png", false, {"image/png", false}},
    {".tif", true, {"image/tiff", false}},
    {".pdf", false, {"application/pdf", false}},
    {".zip", false, {"application/x-zip-compressed", false}},
};

bool matches(const TypeRow& row, std::string_view extension) {
    return row.prefix ? ascii::startsWithNoCase(extension, row.extension) : ascii::equalNoCase(extension, row.extension);
}

}  // namespace

FilePartType contentTypeForFile(std::string_view fileName, bool textAttachments,
                                bool binaryAttachments) {
    if (binaryAttachments) return kOctetStream;
    // "a.tar.zip" gives ".zip"; a name without a dot gives an empty extension, which matches no
    // row.
    const std::size_t dot = fileName.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
    if (matches(kHtmlRow, extension)) return kHtmlRow.result;
    if (matches(kTextRow, extension)) return kTextRow.result;
    // Tested after HTML but before the other rows, so with textAttachments "a.png" becomes
    // text/plain while "a.html" stays text/html.
    if (textAttachments) return kTextRow.result;
    for (const TypeRow& row : kOtherRows) {
        if (matches(row, extension)) return row.result;
    }
    return kOctetStream;
}
