#include "receive/imap_criteria.h"

namespace imap {
namespace {

bool isEightBit(char c) { return static_cast<unsigned char>(c) > 0x7f; }
bool endsAtom(char c) { return c == ' ' || c == '(' || c == ')' || c == '"'; }

}  // namespace

CriteriaText CriteriaForWire(std::string_view criteria) {
    CriteriaText out;
    out.pieces.emplace_back();
    auto literal = [&out](std::string_view value) {
        out.pieces.back() += "{" + std::to_string(value.size()) + "}\r\n";
        out.pieces.emplace_back(value);
        out.eightBit = true;
    };
    int depth = 0;
    std::size_t at = 0;
    while (at < criteria.size()) {
        const char c = criteria[at];
        if (c == '\r' || c == '\n' || c == '\0') {
            out.problem = "holds a line break";
            return out;
        }
        if (c == '{') {
            // A literal announcement of the user's own would take the next line as data.
            out.problem = "holds a '{' outside a quoted string";
            return out;
        }
        if (c == '(' || c == ')') {
            depth += c == '(' ? 1 : -1;
            if (depth < 0) {
                out.problem = "closes a parenthesis it did not open";
                return out;
            }
            out.pieces.back() += c;
            ++at;
            continue;
        }
        if (c == '"') {
            std::string value;
            std::size_t end = at + 1;
            bool closed = false;
            for (; end < criteria.size(); ++end) {
                const char q = criteria[end];
                if (q == '\r' || q == '\n' || q == '\0') {
                    out.problem = "holds a line break";
                    return out;
                }
                if (q == '\\' && end + 1 < criteria.size()) {
                    value += criteria[++end];
                } else if (q == '"') {
                    closed = true;
                    break;
                } else {
                    value += q;
                }
            }
            if (!closed) {
                out.problem = "has a quoted string without its closing quote";
                return out;
            }
            bool eightBit = false;
            for (char v : value) eightBit = eightBit || isEightBit(v);
            if (eightBit) {
                literal(value);
            } else {
                out.pieces.back() += criteria.substr(at, end + 1 - at);
            }
            at = end + 1;
            continue;
        }
        if (c == ' ') {
            out.pieces.back() += c;
            ++at;
            continue;
        }
        std::size_t end = at;
        bool eightBit = false;
        while (end < criteria.size() && !endsAtom(criteria[end])) {
            const char a = criteria[end];
            if (a == '\r' || a == '\n' || a == '\0' || a == '{') break;  // reported on the next turn
            eightBit = eightBit || isEightBit(a);
            ++end;
        }
        if (eightBit) {
            literal(criteria.substr(at, end - at));
        } else {
            out.pieces.back() += criteria.substr(at, end - at);
        }
        at = end;
    }
    if (depth != 0) out.problem = "leaves a parenthesis open";
    return out;
}

}  // namespace imap
