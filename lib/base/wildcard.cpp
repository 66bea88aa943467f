#include "base/wildcard.h"

#include <string_view>
#include <vector>

#include "base/ascii.h"

namespace {

struct PatternChar {
    char c;
    bool literal;  // escaped by a backslash, or a special character in plain mode
};

using ascii::isDigit;
using ascii::isLetter;

class Matcher {
public:
    Matcher(std::string_view text, std::string_view pattern, bool ignoreCase, bool plain)
        : text_(text), pattern_(pattern), ignoreCase_(ignoreCase), plain_(plain) {}

    bool run() const { return match(0, 0); }

private:
    char fold(char c) const { return ignoreCase_ ? ascii::upper(c) : c; }

    // The pattern character at p and the position behind it.
    PatternChar at(std::size_t p, std::size_t& next) const {
        if (pattern_[p] == '\\' && p + 1 < pattern_.size()) {
            next = p + 2;
            return {pattern_[p + 1], true};
        }
        next = p + 1;
        char c = pattern_[p];
        bool special = c == '*' || (!plain_ && (c == '?' || c == '#' || c == '@' || c == '!' || c == '$'));
        return {c, !special};
    }

    // Iterative over literals and single-character specials; recursion only at '*', '@' and '$',
    // which try every split point (remembering the ones that failed).
    bool match(std::size_t t, std::size_t p) const {
        while (p < pattern_.size()) {
            std::size_t next = 0;
            PatternChar pc = at(p, next);
            if (!pc.literal && pc.c == '*') {
                while (next < pattern_.size() && pattern_[next] == '*') ++next;  // runs of stars
                if (next == pattern_.size()) return true;
                for (std::size_t from = t; from <= text_.size(); ++from) {
                    if (knownToFail(from, next)) continue;
                    if (match(from, next)) return true;
                    markFailed(from, next);
                }
                return false;
            }
            if (!pc.literal && (pc.c == '@' || pc.c == '$')) {
                // A run of digits or letters: the longest first, shorter ones when the rest fails.
                bool (*kind)(char) = pc.c == '@' ? isDigit : isLetter;
                std::size_t runEnd = t;
                while (runEnd < text_.size() && kind(text_[runEnd])) ++runEnd;
                for (std::size_t to = runEnd + 1; to-- > t;) {
                    if (knownToFail(to, next)) continue;
                    if (match(to, next)) return true;
                    markFailed(to, next);
                }
                return false;
            }
            if (t >= text_.size()) return false;
            char c = text_[t];
            bool ok = pc.literal       ? fold(c) == fold(pc.c)
                      : pc.c == '?'    ? true
                      : pc.c == '#'    ? isDigit(c)
                                       : isLetter(c);  // '!'
            if (!ok) return false;
            ++t;
            p = next;
        }
        return t == text_.size();
    }

    // Failed (text, pattern) positions after a run, so that many stars stay polynomial.
    bool knownToFail(std::size_t t, std::size_t p) const {
        return !failed_.empty() && failed_[t * (pattern_.size() + 1) + p];
    }
    void markFailed(std::size_t t, std::size_t p) const {
        if (failed_.empty()) failed_.assign((text_.size() + 1) * (pattern_.size() + 1), false);
        failed_[t * (pattern_.size() + 1) + p] = true;
    }

    std::string_view text_, pattern_;
    bool ignoreCase_, plain_;
    mutable std::vector<bool> failed_;
};

}  // namespace

int matchWildcard(const char* text, const char* pattern, bool ignoreCase, bool plain) {
    if (!text || !pattern) return 0;
    return Matcher(text, pattern, ignoreCase, plain).run() ? 1 : 0;
}

std::optional<std::size_t> containsText(std::string_view text, std::string_view sought) {
    if (text.empty()) return std::nullopt;
    return ascii::findNoCase(text, sought);
}
