#include "receive/list_file.h"

#include <cstdio>

#include "platform/file_closer.h"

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
    OwnedFile file(std::fopen(fileName.text(), "w"));
    if (!file) return false;
    bool ok = true;
    for (std::string_view entry : listFileEntries(list.view())) {
        ok = ok && std::fwrite(entry.data(), 1, entry.size(), file.get()) == entry.size();
        ok = ok && std::fputc('\n', file.get()) != EOF;
    }
    return std::fclose(file.release()) == 0 && ok;
}
