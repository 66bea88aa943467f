#include "web/url_decode.h"

#include <string>

#include "base/ascii.h"

Str urlDecode(const Str& text) {
    std::string_view in = text.view();
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out.push_back(' ');
            continue;
        }
        if (c != '%' || i + 1 >= in.size() || ascii::hexValue(in[i + 1]) < 0) {
            out.push_back(c);
            continue;
        }
        int value = ascii::hexValue(in[i + 1]);
        const int second = i + 2 < in.size() ? ascii::hexValue(in[i + 2]) : -1;
        if (second >= 0) value = value * 16 + second;
        out.push_back(static_cast<char>(value));
        // The escape is three characters long whatever they hold ("%4g" is the byte 4 alone); the
        // loop never reads past the end.
        i += 2;
    }
    return Str(out);
}
