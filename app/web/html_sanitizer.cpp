/*
 * Turns the HTML of a message into HTML for the page, or into escaped text when no parser is built
 * in. With Gumbo, sanitizeHtml parses the whole body into a tree, and Writer walks that tree and
 * writes new markup from it, copying no source tag. Names and addresses are checked against the
 * allow-list on the way, and text and attribute values are escaped again because the parser has
 * decoded them. Both builds define the same functions, so callers need not know which one they
 * have.
 */
#include "web/html_sanitizer.h"

#include <string>

#include "web/html_escape.h"
#include "web/html_allow_list.h"

Str htmlAsText(std::string_view html) { return "<pre>" + htmlEscape(Str(html)) + "</pre>"; }

Str safeHtmlBody(std::string_view html) { return htmlSanitizerAvailable() ? sanitizeHtml(html) : htmlAsText(html); }

#ifndef ZELKOR_HAVE_GUMBO

bool htmlSanitizerAvailable() { return false; }
Str sanitizeHtml(std::string_view html) { return htmlAsText(html); }

#else

#include <gumbo.h>

#include <memory>
#include <vector>

namespace {

// Frees with the default options. The parse uses a copy of them that differs in max_errors alone,
// so the allocator is the same.
struct OutputFree {
    void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

// Nesting deeper than this is flattened: its elements are dropped and only their text stays, so
// that neither this walk nor the page that shows it grows without bound.
constexpr std::size_t kNestingMax = 200;

// The value is escaped but the name is written as it is, so pass only a literal or a name that
// attributeAllowed has accepted.
void attributeText(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += htmlEscape(Str(value)).view();
    out += '"';
}

// The start tag with the allowed attributes; for img, what stands in its place.
std::string startTag(const std::string& tag, const GumboElement& element) {
    std::string out = "<" + tag;
    std::string href;
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        const auto* attr = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        const std::string name = lowerName(attr->name);
        if (tag == "a" && name == "href") {
            // A refused address leaves an anchor without href, so its text still shows. The
            // cleaned address is written, the same form that linkAllowed tested.
            if (linkAllowed(attr->value)) {
                attributeText(out, "href", cleanUrl(attr->value));
                href = "set";
            }
            continue;
        }
        if (tag == "img" && name == "src") {
            if (inlineImage(attr->value)) attributeText(out, "src", cleanUrl(attr->value));
            continue;
        }
        if (attributeAllowed(name)) attributeText(out, name.c_str(), attr->value);
    }
    // Follows the loop so that rel is written once, and just for an anchor that really got an
    // address.
    if (!href.empty()) out += " rel=\"noopener noreferrer\"";
    out += '>';
    return out;
}

// A remote image is not fetched: the reader sees a link to it instead.
std::string imageStandIn(const GumboElement& element) {
    const GumboAttribute* src = gumbo_get_attribute(&element.attributes, "src");
    if (!src) return "";
    if (inlineImage(src->value)) return startTag("img", element);
    // linkAllowed also accepts mailto, which remoteImage rules out. An image with a "cid:" source
    // ends here and leaves nothing on the page.
    if (!linkAllowed(src->value) || !remoteImage(src->value)) return "";
    const GumboAttribute* alt = gumbo_get_attribute(&element.attributes, "alt");
    std::string out = "<a href=\"" + htmlEscape(Str(cleanUrl(src->value))).str() + "\" rel=\"noopener noreferrer\">[image";
    // With alt "Logo" the link reads "[image: Logo]"; with an empty or absent alt it reads
    // "[image]".
    if (alt && *alt->value) out += ": " + htmlEscape(Str(alt->value)).str();
    out += "]</a>";
    return out;
}

// Walks the tree depth first and collects the markup in out. Each open node has a frame holding
// the next child to visit and the end tag to write after the last one.
class Writer {
public:
    std::string out;

    void node(const GumboNode* root) {
        // An explicit stack: a body nested thousands deep must not exhaust the call stack.
        struct Frame {
            const GumboNode* node;
            unsigned next;
            std::string close;
        };
        std::vector<Frame> stack;
        auto enter = [&](const GumboNode* n) {
            switch (n->type) {
                case GUMBO_NODE_TEXT:
                case GUMBO_NODE_WHITESPACE:
                case GUMBO_NODE_CDATA:
                    // The parser has already turned "&lt;" into "<", so without a new escape, text
                    // could become a tag.
                    out += htmlEscape(Str(n->v.text.text)).view();
                    return;
                case GUMBO_NODE_COMMENT:
                    return;
                case GUMBO_NODE_DOCUMENT:
                    stack.push_back({n, 0, ""});
                    return;
                case GUMBO_NODE_ELEMENT:
                case GUMBO_NODE_TEMPLATE:
                    break;
            }
            const GumboElement& e = n->v.element;
            if (e.tag_namespace != GUMBO_NAMESPACE_HTML || n->type == GUMBO_NODE_TEMPLATE) return;  // SVG, MathML
            // An unknown element has an empty normalised name. It matches no table, so its tags go
            // and its content is still walked.
            const std::string tag = lowerName(gumbo_normalized_tagname(e.tag)[0]
                                                  ? gumbo_normalized_tagname(e.tag)
                                                  : "");
            // Returning without a frame means that the children are never visited, so the text of
            // a script does not appear either.
            if (droppedWhole(tag)) return;
            if (tag == "img") {
                out += imageStandIn(e);
                return;
            }
            // The stack counts the document and the elements whose tags were dropped as well. From
            // 200 frames on, tags are left out but the walk goes on into the children.
            const bool keep = elementAllowed(tag) && stack.size() < kNestingMax;
            if (keep) out += startTag(tag, e);
            if (keep && voidElement(tag)) return;
            // An element that is not kept still gets a frame, with an empty end tag, so that its
            // content stays.
            stack.push_back({n, 0, keep ? "</" + tag + ">" : ""});
        };
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const GumboVector& children =
                top.node->type == GUMBO_NODE_DOCUMENT ? top.node->v.document.children : top.node->v.element.children;
            if (top.next < children.length) {
                // The index is advanced before enter is called, because enter may grow the vector
                // and leave the reference top dangling. Do not use top after that call.
                const GumboNode* child = static_cast<const GumboNode*>(children.data[top.next++]);
                enter(child);
                continue;
            }
            out += top.close;
            stack.pop_back();
        }
    }
};

}  // namespace

bool htmlSanitizerAvailable() { return true; }

Str sanitizeHtml(std::string_view html) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not looked at; gathering them only costs memory
    std::unique_ptr<GumboOutput, OutputFree> parsed(gumbo_parse_with_options(&options, html.data(), html.size()));
    // Without a tree the body is still shown, as escaped source text.
    if (!parsed) return htmlAsText(html);
    Writer writer;
    writer.node(parsed->document);
    return Str(writer.out);
}

#endif
