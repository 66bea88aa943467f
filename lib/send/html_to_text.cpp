// Sender::HtmlToText: a plain-text rendering of an HTML body for the alternative part. One pass
// over the bytes; tags give line breaks, list marks, rules and upper case, a few entities are
// replaced, the title is dropped and white space is collapsed outside preformatted text.
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "send/sender.h"

namespace {

// Longest tag or entity text kept; the rest of a longer one is cut.
constexpr std::size_t kTagTextLimit = 8191;
// Longest entity name looked for: a longer run after '&' is plain text.
constexpr std::size_t kEntityLimit = 10;
// Width of the rule written for <hr>.
constexpr std::size_t kRuleWidth = 72;

class HtmlRenderer {
public:
    std::string Render(const unsigned char* html, std::size_t length) {
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned char c = html[i];
            if (c == '\r') continue;
            if (inEntity_ && !continuesEntity(c)) endEntityAsText();
            if (!inTag_ && c == '<') {
                inTag_ = true;
                text_ = "<";
            } else if (inTag_ && quote_ == 0 && c == '>') {
                // "<br/>" acts as "<br>".
                if (text_.size() > 1 && text_.back() == '/') text_.pop_back();
                append(' ');
                inTag_ = false;
                actOnTag();
            } else if (inEntity_ && c == ';') {
                append(';');
                inEntity_ = false;
                actOnEntity();
            } else if (!inTag_ && c == '&') {
                inEntity_ = true;
                text_ = "&";
            } else if (inTag_) {
                if (quote_ != 0) {
                    if (c == quote_) quote_ = 0;  // quoted values are dropped
                } else if (c == '\'' || c == '"') {
                    quote_ = static_cast<char>(c);
                } else {
                    append(ascii::isSpace(c) ? ' ' : static_cast<char>(c));
                }
            } else if (inEntity_) {
                append(static_cast<char>(c));
            } else if (inPre_ || !ascii::isSpace(c)) {
                writeText(static_cast<char>(c));
            } else {
                // White space outside preformatted text: one blank for the whole run.
                if (!inTitle_ && !atLineStart_) out_ += ' ';
                while (i + 1 < length && (html[i + 1] == '\r' || ascii::isSpace(html[i + 1]))) ++i;
                atLineStart_ = false;
            }
        }
        if (inEntity_) endEntityAsText();
        return std::move(out_);
    }

private:
    // An entity name is letters, digits and '#'; anything else shows the '&' was plain text.
    bool continuesEntity(unsigned char c) const {
        const bool nameChar = ascii::isLetter(static_cast<char>(c)) || ascii::isDigit(static_cast<char>(c)) || c == '#';
        return c == ';' || (nameChar && text_.size() <= kEntityLimit);
    }
    void endEntityAsText() {
        inEntity_ = false;
        const std::string pending = std::move(text_);
        text_.clear();
        for (char c : pending) writeText(c);
    }

    void append(char c) {
        if (text_.size() < kTagTextLimit) text_ += c;
    }

    void writeText(char c) {
        if (inTitle_) return;
        out_ += upper_ ? ascii::upper(c) : c;
        if (!ascii::isSpace(c)) atLineStart_ = false;
    }

    void paragraph() {
        out_ += "\r\n\r\n";
        atLineStart_ = true;
    }

    void actOnTag() {
        const std::string_view tag = text_;
        auto is = [&](std::string_view prefix) { return ascii::startsWithNoCase(tag, prefix); };
        if (is("<br ")) {
            out_ += "\r\n";
            atLineStart_ = true;
        } else if (is("<p ") || is("</p ") || is("<div") || is("</div")) {
            paragraph();
        } else if (is("<a ")) {
        } else if (is("<tr ")) {
            out_ += "\r\n\r\n";
        } else if (is("<li ")) {
            out_ += "\r\n  * ";
        } else if (is("<hr")) {
            out_ += "\r\n";
            out_.append(kRuleWidth, '-');
            out_ += "\r\n";
            atLineStart_ = true;
        } else if (is("<h") && tag.size() > 2 && ascii::isDigit(tag[2])) {
            out_ += "\r\n";
            upper_ = true;
        } else if (is("</h")) {
            paragraph();
            upper_ = false;
        } else if (is("<b ")) {
            upper_ = true;
        } else if (is("</b")) {
            upper_ = false;
        } else if (is("<title ")) {
            inTitle_ = true;
        } else if (is("</title")) {
            inTitle_ = false;
        } else if (is("<pre ")) {
            inPre_ = true;
        } else if (is("</pre")) {
            inPre_ = false;
            atLineStart_ = true;
        } else if (is("<body ")) {
            out_.clear();  // what came before the body (head, title) is not text
            atLineStart_ = true;
        }
    }

    void actOnEntity() {
        static constexpr struct {
            std::string_view entity;
            std::string_view written;
        } kEntities[] = {
            {"&amp;", "&"},  {"&#39;", "'"},   {"&lt;", "<"},     {"&gt;", ">"},
            {"&quot;", "\""}, {"&nbsp;", " "}, {"&copy;", "(C)"}, {"&reg;", "(R)"},
        };
        for (const auto& row : kEntities) {
            if (ascii::equalNoCase(text_, row.entity)) {
                for (char c : row.written) writeText(c);
                break;
            }
        }
        text_.clear();
    }

    std::string out_;
    std::string text_;  // the tag or entity being read
    bool inTag_ = false;
    char quote_ = 0;  // the quote of the value being read inside a tag, 0 outside
    bool inEntity_ = false;
    bool atLineStart_ = false;
    bool upper_ = false;
    bool inTitle_ = false;
    bool inPre_ = false;
};

}  // namespace

Str Sender::HtmlToText(const char* html, std::size_t length) {
    if (html == nullptr || length == 0) return Str("");
    HtmlRenderer renderer;
    return Str(renderer.Render(reinterpret_cast<const unsigned char*>(html), length));
}
