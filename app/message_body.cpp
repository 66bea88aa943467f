/*
 * Appends a stream to a string, either as raw blocks or as lines normalised to CR LF, and checks
 * the limit before each append so that text never grows past it.
 */
#include "message_body.h"

bool appendFileWithin(std::FILE* file, std::string& text, std::size_t limit) {
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        // The first test keeps the subtraction from wrapping around when text is already over the
        // limit.
        if (text.size() > limit || n > limit - text.size()) return false;
        text.append(block, n);
    }
    return true;
}

bool appendLinesWithin(std::FILE* stream, std::string& text, std::size_t limit, std::size_t lineMax) {
    std::string piece;
    auto endPiece = [&] {
        if (text.size() > limit || piece.size() + 2 > limit - text.size()) return false;
        text.append(piece).append("\r\n");
        piece.clear();
        return true;
    };
    int c;
    while ((c = std::getc(stream)) != EOF) {
        if (c == '\n' || piece.size() >= lineMax) {
            // The character that didn't fit starts the next piece. A line of exactly lineMax
            // characters meets its line feed here and leaves no empty piece behind.
            if (c != '\n') std::ungetc(c, stream);
            if (!endPiece()) return false;
            continue;
        }
        piece.push_back(static_cast<char>(c));
    }
    return piece.empty() || endPiece();
}
