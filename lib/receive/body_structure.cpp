/*
 * Turns the nested lists of a BODYSTRUCTURE value into a flat list of part descriptors by
 * recursive descent. ParseBodyStructure takes the outer list and gives it to Reader, which splits
 * each list with elements and asks whether the first element is itself a list: if so the body is a
 * multipart, otherwise a single part. multipart goes down into its children, and single into an
 * attached message. All levels append to the same vector through add, which enforces the cap on
 * parts; depth is passed along and checked at each level.
 */
#include "receive/body_structure.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "imap/imap_response.h"
#include "receive/mime_limits.h"
#include "receive/mime_parameters.h"

namespace imap {
namespace {

using ascii::equalNoCase;

bool isList(std::string_view value) { return !value.empty() && value.front() == '('; }

// The parameter pairs of a structure as the text of a header value ("; name=\"value\"" each), so
// that the one reader of RFC 2231 forms joins and decodes them as it does for a message's header.
std::string parameterText(const std::vector<std::string>& pairs) {
    // The pair filename, a"b gives ; filename="a\"b" and without the backslash the quote would end
    // the value early. A name without a value at the end is dropped.
    std::string out;
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        out += "; " + pairs[i] + "=\"";
        for (char c : pairs[i + 1]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out;
}

// The elements of a parenthesized list.
std::vector<std::string_view> elements(std::string_view list) {
    std::vector<std::string_view> out;
    if (!isList(list)) return out;
    list.remove_prefix(1);
    if (!list.empty() && list.back() == ')') list.remove_suffix(1);
    while (true) {
        std::string_view value = TakeValue(list);
        if (value.empty()) break;
        out.push_back(value);
    }
    return out;
}

std::string text(std::string_view value) { return StringValue(value).value_or(""); }

// A value that isn't a number, such as NIL, leaves 0, and a negative one becomes 0.
std::int64_t sizeOf(std::string_view value) {
    std::int64_t size = 0;
    std::from_chars(value.data(), value.data() + value.size(), size);
    return std::max<std::int64_t>(size, 0);
}

// joined("", 2) is "2" and joined("2", 1) is "2.1".
std::string joined(const std::string& prefix, std::size_t number) {
    return prefix.empty() ? std::to_string(number) : prefix + "." + std::to_string(number);
}

class Reader {
public:
    explicit Reader(std::vector<PartDescriptor>& out) : out_(out) {}

    // The body of a message: the whole message (prefix "") or an attached one (prefix its number).
    void messageBody(std::string_view body, const std::string& prefix, int depth) {
        if (depth > kMaxStructureDepth) return;
        const std::vector<std::string_view> items = elements(body);
        if (items.empty()) return;
        if (isList(items.front())) {
            multipart(items, prefix.empty() ? "TEXT" : prefix + ".TEXT", prefix, depth);
        } else {
            single(items, prefix.empty() ? "TEXT" : prefix + ".1", depth);
        }
    }

private:
    // One part of a multipart at the given section.
    void part(std::string_view body, const std::string& section, int depth) {
        if (depth > kMaxStructureDepth) return;
        const std::vector<std::string_view> items = elements(body);
        if (items.empty()) return;
        if (isList(items.front())) {
            multipart(items, section, section, depth);
        } else {
            single(items, section, depth);
        }
    }

    // section names the container itself, childPrefix begins its children's numbers. They differ
    // for a message's body: attached at 2, it gets section 2.TEXT, but its parts are 2.1 and 2.2.
    void multipart(const std::vector<std::string_view>& items, const std::string& section, const std::string& childPrefix,
                   int depth) {
        // The children come first, as lists, and the subtype follows: two lists and then "MIXED"
        // give children 2 and MULTIPART/MIXED.
        std::size_t children = 0;
        while (children < items.size() && isList(items[children])) ++children;
        PartDescriptor container;
        container.section = section;
        container.mediaType = "MULTIPART/" + (children < items.size() ? text(items[children]) : std::string());
        // Added before its children to keep containers first; once the list is full, the children
        // aren't visited.
        if (!add(std::move(container))) return;
        for (std::size_t i = 0; i < children; ++i) part(items[i], joined(childPrefix, i + 1), depth + 1);
    }

    void single(const std::vector<std::string_view>& items, const std::string& section, int depth) {
        // A short list reads as empty values instead of running past the end.
        auto at = [&items](std::size_t i) { return i < items.size() ? items[i] : std::string_view(); };
        PartDescriptor d;
        d.section = section;
        const std::string type = text(at(0));
        const std::string subtype = text(at(1));
        d.mediaType = type + "/" + subtype;
        // Only the first parameter names the charset or the file name of the body.
        const std::vector<std::string_view> parameters = elements(at(2));
        if (parameters.size() >= 2) {
            const std::string name = text(parameters[0]);
            if (equalNoCase(name, "charset")) d.charset = text(parameters[1]);
            if (equalNoCase(name, "name")) d.name = text(parameters[1]);
        }
        d.encoding = text(at(5));
        d.size = sizeOf(at(6));
        const bool isText = equalNoCase(type, "TEXT");
        const bool isMessage = equalNoCase(type, "MESSAGE") && equalNoCase(subtype, "RFC822");
        // The index of md5. Items 0 to 6 are common to single parts; a text adds its line count
        // (7), a message its envelope, body and line count (7 to 9). So a text's disposition is at
        // 9, a message's at 11, others' at 8.
        const std::size_t extension = isText ? 8 : isMessage ? 10 : 7;
        // Extension data: md5, then the disposition ("attachment" ("filename" "a.pdf")).
        const std::vector<std::string_view> disposition = elements(at(extension + 1));
        if (!disposition.empty()) {
            d.disposition = text(disposition[0]);
            const std::vector<std::string_view> dispositionParameters = elements(disposition.size() > 1 ? disposition[1] : "");
            std::vector<std::string> pairs;
            for (std::string_view value : dispositionParameters) pairs.push_back(text(value));
            const std::string asHeader = parameterText(pairs);
            if (mime::hasExtendedParameter(asHeader, "filename")) {
                // A server that passes RFC 2231 pieces on as they came ("filename*0*" ...).
                d.fileName = mime::parameter(asHeader, "filename", mime::kNameLimit).value_or(std::string());
            } else {
                for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
                    if (equalNoCase(pairs[i], "filename")) {
                        d.fileName = pairs[i + 1];
                        break;
                    }
                }
            }
        }
        if (!add(std::move(d))) return;
        // Item 7 is the envelope and 8 the attached message's body. Its parts are numbered under
        // this part's section and follow its descriptor.
        if (isMessage && isList(at(8))) messageBody(at(8), section, depth + 1);
    }

    bool add(PartDescriptor d) {
        if (out_.size() >= kMaxStructureParts) return false;
        out_.push_back(std::move(d));
        return true;
    }

    std::vector<PartDescriptor>& out_;
};

}  // namespace

std::vector<PartDescriptor> ParseBodyStructure(std::string_view structure) {
    std::vector<PartDescriptor> out;
    std::string_view rest = structure;
    // Only the first value is read; one that isn't a list, such as NIL, gives no descriptors.
    const std::string_view body = TakeValue(rest);
    if (isList(body)) Reader(out).messageBody(body, "", 0);
    return out;
}

}  // namespace imap
