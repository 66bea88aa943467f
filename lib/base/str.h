// Str: the program's one text type. A handle to shared, reference-counted characters; a handle
// without storage (the null Str) reads as the empty text. Changing a text gives the handle a
// representation of its own, so other handles keep the old value.
#pragma once

#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

class Str {
public:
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
    std::uint32_t length() const noexcept { return rep_ ? rep_->length : 0; }
    bool empty() const noexcept { return length() == 0; }
    bool isNull() const noexcept { return rep_ == nullptr; }
    std::string_view view() const noexcept { return {text(), length()}; }
    std::string str() const { return std::string(view()); }
    char operator[](std::uint32_t i) const noexcept { return i < length() ? text()[i] : '\0'; }

    Str substring(std::uint32_t position, std::uint32_t count) const;
    Str replaceChar(char from, char to) const;
    Str replaceAll(const char* find, const char* replacement) const;
    Str dirPart() const;
    Str fileName() const;

    Str& operator+=(const Str& other);
    Str& operator+=(const char* text);
    Str& operator+=(char c);
    Str& trimRight(char byte);
    Str& padTo(std::uint32_t width, char fill);
    Str& toLower();

    // Releases the representation; the handle becomes null.
    void release() noexcept;

    // Shares one representation with other (for tests of the sharing rules).
    bool sharesWith(const Str& other) const noexcept { return rep_ && rep_ == other.rep_; }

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
        std::uint32_t length = 0;
        std::unique_ptr<char[]> chars;  // length + 1 bytes: the text and a NUL
    };
    static Rep* makeRep(std::string_view first, std::string_view second = {});
    void adopt(Rep* rep) noexcept;  // takes ownership of a fresh rep, releasing the old one

    Rep* rep_ = nullptr;  // owned jointly with the other handles that share it
};

// The path separator of the platform; texts from the wire keep theirs.
inline constexpr char kPathSeparator = '/';

std::ostream& operator<<(std::ostream& out, const Str& s);
std::istream& operator>>(std::istream& in, Str& s);
