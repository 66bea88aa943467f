/*
 * Formats a part descriptor as one labelled line; an empty field keeps its label, and names and
 * disposition are left out.
 */
#include "receive/part_descriptor.h"

std::string partLine(const PartDescriptor& part) {
    std::string line = "part:";
    line += part.section.view();
    line += ", MIME=";
    line += part.mediaType.view();
    line += ", charset=";
    line += part.charset.view();
    line += ", encoding=";
    line += part.encoding.view();
    line += ", size=";
    line += std::to_string(part.size);
    return line;
}
