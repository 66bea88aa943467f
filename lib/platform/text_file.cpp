/*
 * Reads a file byte by byte into pieces of limited length and checks whether a path exists.
 */
#include "platform/text_file.h"

#include <sys/stat.h>

TextFile::TextFile(std::string_view path) : file_(std::fopen(std::string(path).c_str(), "rb")) {}

bool TextFile::readLine(std::string& line, std::size_t maxChars, bool& terminated) {
    line.clear();
    terminated = false;
    if (!file_) return false;
    std::FILE* f = file_.get();
    while (line.size() < maxChars) {
        int c = std::getc(f);
        // A last line without a line end is still returned; the call after it gives false.
        if (c == EOF) return !line.empty();
        if (c == '\n') {
            terminated = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
    // A full piece: a line end right behind it still belongs to this piece.
    int c = std::getc(f);
    // With maxChars 4, "abcd" and its '\n' make one terminated piece, with no empty one after it.
    if (c == '\n')
        terminated = true;
    else if (c != EOF)
        std::ungetc(c, f);
    return true;
}

bool fileExists(std::string_view path) {
    struct stat st {};
    return ::stat(std::string(path).c_str(), &st) == 0;
}
