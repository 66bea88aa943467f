/*
 * Decides which HTML element names, attribute names and addresses may stay in a shown message.
 * Names are looked up by exact comparison in fixed tables, so a caller lowers them with lowerName
 * first. Addresses are first reduced by cleanUrl, and the tests for links and images then look at
 * the scheme or media type of that reduced form. An address passed here must therefore also be
 * written out in its cleanUrl form, or the text tested and the text shown would differ.
 */
#include "web/html_allow_list.h"

#include <string_view>

#include "base/ascii.h"

namespace {

template <std::size_t N>
bool among(const std::string_view (&names)[N], std::string_view name) {
    for (std::string_view n : names)
        if (n == name) return true;
    return false;
}

constexpr std::string_view kElements[] = {
    "a", "abbr", "acronym", "address", "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite",
    "code", "col", "colgroup", "dd", "del", "dfn", "div", "dl", "dt", "em", "font", "h1", "h2", "h3", "h4", "h5",
    "h6", "hr", "i", "ins", "kbd", "li", "mark", "ol", "p", "pre", "q", "s", "samp", "small", "span", "strike",
    "strong", "sub", "sup", "table", "tbody", "td", "tfoot", "th", "thead", "tr"};
constexpr std::string_view kMoreElements[] = {"tt", "u", "ul", "var", "wbr"};

constexpr std::string_view kDropped[] = {
    "script", "style", "iframe", "frame", "frameset", "object", "embed", "applet", "param", "base", "meta", "link",
    "head", "title", "noscript", "noembed", "noframes", "template", "svg", "math", "input", "button", "select",
    "option", "optgroup", "textarea", "datalist", "keygen", "output", "audio", "video"};
constexpr std::string_view kMoreDropped[] = {"source", "track", "canvas", "portal", "xmp"};

// Since img and area are not in the element tables, a caller that tests elementAllowed first gets
// here with br, hr, col and wbr alone.
constexpr std::string_view kVoid[] = {"br", "hr", "col", "wbr", "img", "area"};

constexpr std::string_view kAttributes[] = {
    "align", "valign", "width", "height", "border", "cellpadding", "cellspacing", "colspan", "rowspan", "color",
    "bgcolor", "face", "size", "alt", "title", "dir", "lang", "nowrap", "start", "span", "summary", "scope",
    "clear", "noshade"};

std::string_view schemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    // A colon after a slash, question mark or hash belongs to a path, query or fragment: "/a:b"
    // has no scheme, "mailto:x" has "mailto".
    if (colon == std::string::npos || url.find_first_of("/?#") < colon) return "";
    return std::string_view(url).substr(0, colon);
}

}  // namespace

std::string lowerName(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = ascii::lower(c);
    return out;
}

bool elementAllowed(const std::string& tag) { return among(kElements, tag) || among(kMoreElements, tag); }
bool droppedWhole(const std::string& tag) { return among(kDropped, tag) || among(kMoreDropped, tag); }
bool voidElement(const std::string& tag) { return among(kVoid, tag); }
bool attributeAllowed(const std::string& name) { return among(kAttributes, name); }

std::string cleanUrl(std::string_view url) {
    std::string out;
    for (char c : url) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Controls vanish even in mid-word, so "java", a tab and "script:" join to "javascript:"
        // before the scheme is tested. The unsigned value keeps bytes from 0x80 up from counting
        // as controls.
        if (u > 0x20 && u != 0x7f) out.push_back(c);
        else if (c == ' ' && !out.empty()) out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool linkAllowed(std::string_view url) {
    // schemeOf returns a view into the temporary made by cleanUrl; lowerName copies it before the
    // statement ends and the temporary dies.
    const std::string scheme = lowerName(schemeOf(cleanUrl(url)));
    return scheme == "http" || scheme == "https" || scheme == "mailto";
}

bool inlineImage(std::string_view url) {
    const std::string clean = lowerName(cleanUrl(url));
    for (std::string_view type : {"data:image/png", "data:image/gif", "data:image/jpeg", "data:image/jpg", "data:image/webp"}) {
        // The type must end here: "data:image/png;base64,..." passes, "data:image/pngx,..." does
        // not.
        if (clean.starts_with(type) && clean.size() > type.size() && (clean[type.size()] == ';' || clean[type.size()] == ','))
            return true;
    }
    return false;
}

bool remoteImage(std::string_view url) {
    const std::string scheme = lowerName(schemeOf(cleanUrl(url)));
    return scheme == "http" || scheme == "https";
}
