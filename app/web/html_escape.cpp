/*
 * Turns message text into text for HTML, either by escaping markup characters or by adding reply
 * marks.
 */
#include "web/html_escape.h"

#include <string>

Str htmlEscape(const Str& text) {
    std::string out;
    out.reserve(text.length() + text.length() / 8);
    for (char c : text.view()) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return Str(out);
}

// quoteText adds an already escaped mark but copies the text itself unescaped, so "a", line feed,
// "b" gives two marked lines.
Str quoteText(const Str& text) {
    if (text.empty()) return Str();
    std::string out = "&gt; ";
    for (char c : text.view()) {
        out.push_back(c);
        if (c == '\n') out += "&gt; ";
    }
    return Str(out);
}
