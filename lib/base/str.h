// Str: the program's one text type. A handle to shared, reference-counted characters; a handle
// without storage (the null Str) reads as the empty text. Changing a text gives the handle a
// representation of its own, so other handles keep the old value.
//
// Lengths are std::size_t: a body read whole from a file or standard input, or its encoded form,
// may pass 4 GiB, and a 32-bit length would wrap and leave the block too small for the bytes
// copied into it. A text longer than kMaxLength throws std::length_error, as std::string does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/paths.h"

class Str {
public:
    // The longest text: room is left for the NUL behind it.
    static constexpr std::size_t kMaxLength = static_cast<std::size_t>(PTRDIFF_MAX) - 1;

    Str() noexcept = default;
    Str(const char* text);  // NOLINT: implicit, texts flow freely between C strings and Str
    Str(const char* bytes, std::size_t length);
    explicit Str(char c);
    Str(std::string_view text);  // NOLINT
    Str(const std::string& text) : Str(std::string_view(text)) {}  // NOLINT
    Str(const Str& other) noexcept;
    Str(Str&& other) noexcept;
    ~Str();

    Str& operator=(const Str& other) noexcept;
    Str& operator=(Str&& other) noexcept;
    Str& operator=(const char* text);
    Str& operator=(std::string_view text);
    Str& operator=(const std::string& text) { return *this = std::string_view(text); }

    // The characters, NUL-terminated; "" for the null Str, never a null pointer.
    const char* text() const noexcept { return rep_ ? rep_->chars.get() : ""; }
    std::size_t length() const noexcept { return rep_ ? rep_->length : 0; }
    bool empty() const noexcept { return length() == 0; }
    bool isNull() const noexcept { return rep_ == nullptr; }
    std::string_view view() const noexcept { return {text(), length()}; }
    std::string str() const { return std::string(view()); }
    char operator[](std::size_t i) const noexcept { return i < length() ? text()[i] : '\0'; }

    Str substring(std::size_t position, std::size_t count) const;
    Str replaceChar(char from, char to) const;
    Str replaceAll(const char* find, const char* replacement) const;
    Str dirPart() const;
    Str fileName() const;

    Str& operator+=(const Str& other);
    Str& operator+=(const char* text);
    Str& operator+=(char c);
    Str& trimRight(char byte);
    Str& padTo(std::size_t width, char fill);
    Str& toLower();

    // Releases the representation; the handle becomes null.
    void release() noexcept;

    // Shares one representation with other (for tests of the sharing rules).
    bool sharesWith(const Str& other) const noexcept { return rep_ && rep_ == other.rep_; }

    // The length of two texts joined, or nothing when that is longer than kMaxLength (the sum is
    // checked before it is made, so it can't wrap).
    static std::optional<std::size_t> joinedLength(std::size_t first, std::size_t second) noexcept {
        if (first > kMaxLength || second > kMaxLength - first) return std::nullopt;
        return first + second;
    }

    friend Str operator+(const Str& a, const Str& b);
    friend Str operator+(const Str& a, const char* b);
    friend Str operator+(const Str& a, char b);
    friend Str operator+(const char* a, const Str& b);

    friend bool operator==(const Str& a, const Str& b) noexcept { return a.view() == b.view(); }
    friend bool operator==(const Str& a, const char* b) noexcept {
        return a.view() == std::string_view(b ? b : "");
    }

private:
    struct Rep {
        std::int32_t refs = 1;
        std::size_t length = 0;
        std::unique_ptr<char[]> chars;  // length + 1 bytes: the text and a NUL
    };
    // A new representation of the two texts one after the other; std::length_error when together
    // they are longer than kMaxLength.
    static Rep* makeRep(std::string_view first, std::string_view second = {});
    void adopt(Rep* rep) noexcept;  // takes ownership of a fresh rep, releasing the old one

    Rep* rep_ = nullptr;  // owned jointly with the other handles that share it
};

// The path separator of the platform; texts from the wire keep theirs.
inline constexpr char kPathSeparator = kSystemPathSeparator;

std::ostream& operator<<(std::ostream& out, const Str& s);
std::istream& operator>>(std::istream& in, Str& s);
