#include "receive/list_file.h"

#include <cerrno>
#include <string>

#include "platform/new_file.h"
#include "platform/text_file.h"

std::vector<std::string_view> listFileEntries(std::string_view list) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t scan = start;
        std::size_t first = list.find_first_not_of(' ', start);
        if (first != std::string_view::npos && list[first] == '"') {
            std::size_t closing = list.find('"', first + 1);
            scan = closing == std::string_view::npos ? list.size() : closing + 1;
        }
        std::size_t comma = list.find(',', scan);
        std::size_t end = comma == std::string_view::npos ? list.size() : comma;
        if (end > start) entries.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

bool writeListFile(const Str& list, const Str& fileName) {
    // The whole list goes to a new file beside the old one, which it then replaces in one step:
    // a crash or a full disk half-way leaves the old list as it was.
    NewFile file(fileName.str(), NewFile::Mode::Replace);
    file.keepPermissions();
    std::string lines;
    for (std::string_view entry : listFileEntries(list.view())) {
        lines.append(entry);
        lines += kTextLineEnd;
    }
    if (file.write(lines) && file.commit()) return true;
    errno = file.error();
    return false;
}
