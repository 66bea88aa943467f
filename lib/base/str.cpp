/*
 * Builds, shares and edits the reference-counted texts behind Str. Copying a handle only raises a
 * count and moving takes the pointer over, while edits normally have makeRep build a complete new
 * block and adopt swap it in. Characters are changed in place only by replaceChar and toLower,
 * once no other handle holds the block. The count is a plain integer, so handles that share a
 * block must not be copied or destroyed on several threads at once.
 */
#include "base/str.h"

#include <stdexcept>
#include <vector>

#include "base/ascii.h"

namespace {
std::string_view viewOf(const char* text) { return text ? std::string_view(text) : std::string_view(); }
}  // namespace

Str::Rep* Str::makeRep(std::string_view first, std::string_view second) {
    const std::optional<std::size_t> length = joinedLength(first.size(), second.size());
    if (!length) throw std::length_error("Str: text too long");
    // The unique_ptr frees the Rep if allocating the characters throws.
    auto rep = std::make_unique<Rep>();
    rep->length = *length;
    rep->chars = std::make_unique<char[]>(rep->length + 1);
    // An empty view may carry a null pointer, which memcpy must not get even for zero bytes.
    if (!first.empty()) std::memcpy(rep->chars.get(), first.data(), first.size());
    if (!second.empty()) std::memcpy(rep->chars.get() + first.size(), second.data(), second.size());
    rep->chars[rep->length] = '\0';
    return rep.release();
}

// Arguments of makeRep may point into the old block: the call is complete before release runs
// here, so s += s reads live characters.
void Str::adopt(Rep* rep) noexcept {
    release();
    rep_ = rep;
}

void Str::release() noexcept {
    if (rep_ && --rep_->refs == 0) delete rep_;
    rep_ = nullptr;
}

Str::Str(const char* text) : rep_(makeRep(viewOf(text))) {}
Str::Str(const char* bytes, std::size_t length)
    : rep_(makeRep(bytes ? std::string_view(bytes, length) : std::string_view())) {}
Str::Str(char c) : rep_(makeRep(std::string_view(&c, 1))) {}
Str::Str(std::string_view text) : rep_(makeRep(text)) {}

Str::Str(const Str& other) noexcept : rep_(other.rep_) {
    if (rep_) ++rep_->refs;
}
Str::Str(Str&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
Str::~Str() { release(); }

Str& Str::operator=(const Str& other) noexcept {
    // Equal pointers cover self-assignment, handles that already share and two null ones.
    if (rep_ == other.rep_) return *this;
    if (other.rep_) ++other.rep_->refs;
    release();
    rep_ = other.rep_;
    return *this;
}

Str& Str::operator=(Str&& other) noexcept {
    if (this != &other) {
        release();
        rep_ = other.rep_;
        other.rep_ = nullptr;
    }
    return *this;
}

// The new representation is built before the old one goes, so a Str's own characters are safe.
Str& Str::operator=(const char* text) {
    adopt(makeRep(viewOf(text)));
    return *this;
}
Str& Str::operator=(std::string_view text) {
    adopt(makeRep(text));
    return *this;
}

Str Str::substring(std::size_t position, std::size_t count) const {
    // Requests out of range are clamped: on "abcdef", position 4 with count 10 gives "ef", and
    // position 9 gives "". Comparing with len - position avoids a sum that could wrap.
    std::size_t len = length();
    if (position > len) position = len;
    if (count > len - position) count = len - position;
    return Str(text() + position, count);
}

Str Str::replaceChar(char from, char to) const {
    // Going through view() makes a separate block; copying *this would share it, and the loop
    // would change the other handles' text.
    Str copy(view());
    for (std::size_t i = 0; i < copy.rep_->length; ++i)
        if (copy.rep_->chars[i] == from) copy.rep_->chars[i] = to;
    return copy;
}

Str Str::replaceAll(const char* find, const char* replacement) const {
    // An empty sought text would match without moving pos, so it returns early.
    if (empty() || !find || !replacement || !*find) return *this;
    std::string_view sought(find), with(replacement), all = view();
    std::string result;
    result.reserve(all.size());
    std::size_t pos = 0;
    while (pos < all.size()) {
        std::size_t hit = all.find(sought, pos);
        if (hit == std::string_view::npos) break;
        result.append(all.substr(pos, hit - pos));
        result.append(with);
        // The search resumes behind the match, never inside the replacement: "a" to "aa" turns
        // "aba" into "aabaa".
        pos = hit + sought.size();
    }
    result.append(all.substr(pos));
    return Str(result);
}

Str Str::dirPart() const {
    // With '/' as separator, "a/b/c" gives "a/b", while "/c" and "c" both give "".
    auto at = view().rfind(kPathSeparator);
    return at == std::string_view::npos ? Str("") : Str(text(), at);
}

Str Str::fileName() const {
    auto at = view().rfind(kPathSeparator);
    return at == std::string_view::npos ? Str(view()) : Str(view().substr(at + 1));
}

Str& Str::operator+=(const Str& other) {
    adopt(makeRep(view(), other.view()));
    return *this;
}
Str& Str::operator+=(const char* text) {
    adopt(makeRep(view(), viewOf(text)));
    return *this;
}
Str& Str::operator+=(char c) {
    // Each append copies the whole text, so building a long one by characters takes quadratic
    // time.
    adopt(makeRep(view(), std::string_view(&c, 1)));
    return *this;
}

Str& Str::trimRight(char byte) {
    std::string_view v = view();
    while (!v.empty() && v.back() == byte) v.remove_suffix(1);
    adopt(makeRep(v));
    return *this;
}

Str& Str::padTo(std::size_t width, char fill) {
    // A null Str goes on even for width 0 and ends up empty but no longer null.
    if (rep_ && length() >= width) return *this;
    std::string padded(view());
    padded.resize(width, fill);
    adopt(makeRep(padded));
    return *this;
}

Str& Str::toLower() {
    if (!rep_) return *this;
    // A shared block is copied first, so the other handles keep their capitals.
    if (rep_->refs > 1) adopt(makeRep(view()));
    for (std::size_t i = 0; i < rep_->length; ++i)
        rep_->chars[i] = ascii::lower(rep_->chars[i]);
    return *this;
}

Str operator+(const Str& a, const Str& b) {
    Str r;
    r.rep_ = Str::makeRep(a.view(), b.view());
    return r;
}
Str operator+(const Str& a, const char* b) {
    Str r;
    r.rep_ = Str::makeRep(a.view(), viewOf(b));
    return r;
}
Str operator+(const Str& a, char b) {
    Str r;
    r.rep_ = Str::makeRep(a.view(), std::string_view(&b, 1));
    return r;
}
Str operator+(const char* a, const Str& b) {
    Str r;
    r.rep_ = Str::makeRep(viewOf(a), b.view());
    return r;
}

std::ostream& operator<<(std::ostream& out, const Str& s) {
    if (s.length()) out.write(s.text(), s.length());
    return out;
}

std::istream& operator>>(std::istream& in, Str& s) {
    if (!in) {
        in.setstate(std::ios::failbit);
        return in;
    }
    std::istream::sentry ok(in);  // skips leading white space
    if (!ok) return in;
    std::string word;
    word.reserve(256);
    auto* buf = in.rdbuf();
    for (;;) {
        int c = buf->sbumpc();
        // End of input behind a word sets only eofbit, so the last word still counts as read.
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        // The white space ending the word is consumed, whereas std::string's operator>> leaves it
        // in the stream.
        if (ascii::isSpace(static_cast<char>(c))) break;
        word.push_back(static_cast<char>(c));
    }
    if (word.empty()) {
        in.setstate(std::ios::failbit);
        return in;
    }
    s = std::string_view(word);
    return in;
}
