/*
 * Prepares the delivery of a file: it notes the name in the settings for the later download step,
 * writes the header lines that describe the file and returns the content type for the caller to
 * use.
 */
#include "web/file_delivery.h"

#include <string>

#include "base/ascii.h"
#include "output.h"
#include "platform/fd_stream.h"
#include "run_settings.h"

Str deliveryContentType(const Str& name) {
    const std::size_t dot = name.view().rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Only the part from the last dot counts, and case matters: "a.txt.zip" is a zip file, while
    // "A.JPG" falls through to application/octet-stream.
    const std::string_view ext = name.view().substr(dot);
    if (ext.starts_with(".htm")) return "text/html";
    if (ext == ".txt") return "text/plain";
    if (ext == ".gif") return "image/gif";
    if (ext == ".jpg") return "image/jpeg";
    if (ext == ".png") return "image/png";
    if (ext == ".zip") return "application/x-zip-compressed";
    return "application/octet-stream";
}

Str startFileDelivery(RunSettings& s, const Str& name) {
    s.get = 1;
    s.messageFile = name;
    const Str type = deliveryContentType(name);
    // The name inside the quoted parameters may not close them or end the header line.
    std::string quoted;
    // A name such as a"b.txt is written as a_b.txt; messageFile keeps the name as it was given,
    // since it has to match the file on disk.
    for (char c : name.view()) quoted.push_back(c == '"' || c == '\r' || c == '\n' ? '_' : c);
    // Only the fallback type is offered for saving; the types known by extension are marked
    // inline.
    const bool attachment = ascii::equalNoCase(type.view(), "application/octet-stream");
    outText("Content-Disposition: " + std::string(attachment ? "attachment; " : "inline; ") + "filename=\"" +
            quoted + "\"\n");
    outText("Pragma: no-cache\n");
    outText("Content-Location: /" + quoted + "\n");
    return type + "; name=\"" + Str(quoted) + "\"";
}
