#include "send/content_types.h"

#include <cctype>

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

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool matches(const TypeRow& row, std::string_view extension) {
    if (row.prefix) {
        return extension.size() >= row.extension.size() &&
               sameIgnoringCase(extension.substr(0, row.extension.size()), row.extension);
    }
    return sameIgnoringCase(extension, row.extension);
}

}  // namespace

FilePartType contentTypeForFile(std::string_view fileName, bool textAttachments,
                                bool binaryAttachments) {
    if (binaryAttachments) return kOctetStream;
    const std::size_t dot = fileName.rfind('.');
    const std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
    if (matches(kHtmlRow, extension)) return kHtmlRow.result;
    if (matches(kTextRow, extension)) return kTextRow.result;
    if (textAttachments) return kTextRow.result;
    for (const TypeRow& row : kOtherRows) {
        if (matches(row, extension)) return row.result;
    }
    return kOctetStream;
}
