/*
 * Checks matching of a whole text against a wildcard pattern, and a search for a part of a text
 * without regard to case. matchWildcard answers 1 or 0, while containsText gives a position or no
 * value.
 */
#include "base/wildcard.h"

#include <gtest/gtest.h>

#include <string>

TEST(MatchWildcard, PatternCharacters) {
    // '#' needs one digit, while '@' takes a run of digits that may be empty. In "a12" against
    // "a@2" the run must keep only the '1', so that the '2' is left for the pattern's last
    // character. With plain set, '?' and '#' stand for themselves but '*' still matches a run.
    struct Case { const char* text; const char* pattern; bool ignoreCase, plain; int expected; };
    const Case cases[] = {
        {"report.txt", "*.txt", true, false, 1},
        {"REPORT.TXT", "*.txt", true, false, 1},
        {"REPORT.TXT", "*.txt", false, false, 0},
        {"a.b.txt", "*.txt", true, false, 1},
        {"a.txt.bak", "*.txt", true, false, 0},
        {"abc", "a?c", true, false, 1},
        {"ac", "a?c", true, false, 0},
        {"a1c", "a#c", true, false, 1},
        {"abc", "a#c", true, false, 0},
        {"a123c", "a@c", true, false, 1},
        {"ac", "a@c", true, false, 1},
        {"axc", "a!c", true, false, 1},
        {"a1c", "a!c", true, false, 0},
        {"aXYZc", "a$c", true, false, 1},  // a run gives back what the rest needs
        {"a12", "a@2", true, false, 1},
        {"a1x", "a@", true, false, 0},
        {"a", "a*", true, false, 1},
        {"a", "a@", true, false, 1},
        {"a", "a$", true, false, 1},
        {"a", "a*b", true, false, 0},  // a pattern left over after the text never matches
        {"a?c", "a\\?c", true, false, 1},
        {"abc", "a\\?c", true, false, 0},
        {"a*c", "a\\*c", true, false, 1},
        {"abc", "a?c", true, true, 0},  // plain: '?' is literal
        {"a?c", "a?c", true, true, 1},
        {"a#c", "a#c", true, true, 1},
        {"anything", "*", true, true, 1},
        {"", "", true, false, 1},
        {"x", "", true, false, 0},
        {"", "*", true, false, 1},
        {"Invoice 2024 March", "*invoice*#*", true, false, 1},
        {"mississippi", "*sip*", true, false, 1},
        {"mississippi", "m*i*i*i*i", true, false, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchWildcard(c.text, c.pattern, c.ignoreCase, c.plain), c.expected)
            << c.text << " ~ " << c.pattern;
}

TEST(MatchWildcard, MissingOperandsAndManyStars) {
    EXPECT_EQ(matchWildcard(nullptr, "*", true, false), 0);
    EXPECT_EQ(matchWildcard("x", nullptr, true, false), 0);
    std::string text(20000, 'a');
    // The text holds no 'b', so the match must fail; trying each way to share 20000 letters among
    // the stars would not end in useful time.
    EXPECT_EQ(matchWildcard(text.c_str(), "*a*a*a*a*a*a*a*a*b", true, false), 0);  // bounded work
}

TEST(ContainsText, CaseInsensitiveSearch) {
    EXPECT_EQ(containsText("From MAILER-DAEMON here", "mailer-daemon"), 5u);
    EXPECT_FALSE(containsText("", "x").has_value());
    // An empty text contains nothing, not even an empty pattern, whereas a non-empty one has it at
    // 0.
    EXPECT_FALSE(containsText("", "").has_value());
    EXPECT_EQ(containsText("abc", ""), 0u);
    EXPECT_FALSE(containsText("abc", "abcd").has_value());
    EXPECT_EQ(containsText("xxABC", "abc"), 2u);
}
