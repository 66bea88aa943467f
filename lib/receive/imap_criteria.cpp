#include "receive/imap_criteria.h"

#include <algorithm>

namespace imap {
namespace {

bool isEightBit(char c) { return static_cast<unsigned char>(c) > 0x7f; }
bool holdsEightBit(std::string_view text) { return std::any_of(text.begin(), text.end(), isEightBit); }
bool endsAtom(char c) { return c == ' ' || c == '(' || c == ')' || c == '"'; }
// A byte that would end the command line, or cut it short for a server that reads C strings.
bool breaksLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Walks the criteria element by element (parentheses, quoted strings, blanks, atoms), copying
// each to the wire form or turning it into a literal; the first problem ends the walk.
class CriteriaWriter {
public:
    explicit CriteriaWriter(std::string_view criteria) : criteria_(criteria) { out_.pieces.emplace_back(); }

    CriteriaText Write() && {
        while (at_ < criteria_.size() && out_.problem.empty()) step();
        if (out_.problem.empty() && depth_ != 0) fail("leaves a parenthesis open");
        return std::move(out_);
    }

private:
    void step() {
        const char c = criteria_[at_];
        if (breaksLine(c)) return fail("holds a line break");
        // A literal announcement of the user's own would take the next line as data.
        if (c == '{') return fail("holds a '{' outside a quoted string");
        if (c == '(' || c == ')') return parenthesis(c);
        if (c == '"') return quoted();
        if (c == ' ') return take(1);
        atom();
    }

    void parenthesis(char c) {
        depth_ += c == '(' ? 1 : -1;
        if (depth_ < 0) return fail("closes a parenthesis it did not open");
        take(1);
    }

    // A quoted string goes as it is, or as a literal of its value when that holds 8-bit bytes.
    void quoted() {
        std::string value;
        for (std::size_t end = at_ + 1; end < criteria_.size(); ++end) {
            const char q = criteria_[end];
            if (breaksLine(q)) return fail("holds a line break");
            if (q == '\\' && end + 1 < criteria_.size()) {
                value += criteria_[++end];
            } else if (q == '"') {
                return holdsEightBit(value) ? literal(value, end + 1 - at_) : take(end + 1 - at_);
            } else {
                value += q;
            }
        }
        fail("has a quoted string without its closing quote");
    }

    // An atom runs to a blank, a parenthesis, a quote or a byte that the next step refuses.
    void atom() {
        std::size_t end = at_;
        while (end < criteria_.size() && !endsAtom(criteria_[end]) && !breaksLine(criteria_[end]) &&
               criteria_[end] != '{') {
            ++end;
        }
        const std::string_view atom = criteria_.substr(at_, end - at_);
        return holdsEightBit(atom) ? literal(atom, atom.size()) : take(atom.size());
    }

    // The next count characters of the criteria go out as they are.
    void take(std::size_t count) {
        out_.pieces.back() += criteria_.substr(at_, count);
        at_ += count;
    }

    // The value goes out as a literal in place of the next count characters of the criteria.
    void literal(std::string_view value, std::size_t count) {
        out_.pieces.back() += "{" + std::to_string(value.size()) + "}\r\n";
        out_.pieces.emplace_back(value);
        out_.eightBit = true;
        at_ += count;
    }

    void fail(const char* problem) { out_.problem = problem; }

    std::string_view criteria_;
    std::size_t at_ = 0;
    int depth_ = 0;  // parentheses open
    CriteriaText out_;
};

}  // namespace

CriteriaText CriteriaForWire(std::string_view criteria) { return CriteriaWriter(criteria).Write(); }

}  // namespace imap
