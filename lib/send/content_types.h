// The content type of a file part, chosen from the extension of its file name.
#pragma once

#include <string_view>

struct FilePartType {
    const char* type;  // "image/png", "application/octet-stream", ...
    bool binary;       // announced with "; type=Binary"
};

// The extension is the text from the last '.' of the file name; case is ignored. With
// textAttachments every file that is not HTML is text/plain; with binaryAttachments every file
// is application/octet-stream and binary.
FilePartType contentTypeForFile(std::string_view fileName, bool textAttachments,
                                bool binaryAttachments);
