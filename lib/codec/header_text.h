// Header values with 8-bit text as RFC 2047 encoded words, folded so that no line of the header
// passes 78 characters: a text (Subject, Organization) becomes a run of "=?charset?q?...?="
// words, an address (To, Cc, From, ...) keeps its address as it is and has only its display name
// (or its comment) encoded. Words are at most 75 characters and never split a character: in
// UTF-8 a character's bytes stay in one word; in a charset of several bytes per character whose
// sequences can't be told apart here (ISO-2022, Shift_JIS, EUC, GB, Big5) the text stays one word,
// as before. A value without 8-bit bytes, or with encoding off, is returned unchanged and unfolded:
// such headers keep every byte they always had.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The longest header line, line end excluded (RFC 5322's recommendation, RFC 2047's for lines
// that hold encoded words).
inline constexpr std::size_t kHeaderLineMax = 78;
// The longest encoded word (RFC 2047).
inline constexpr std::size_t kEncodedWordMax = 75;

enum class HeaderKind {
    Text,     // unstructured: the whole value is encoded
    Address,  // one address or a list of them: display names and comments are encoded
};

// The value as it follows the header's name on the wire. nameColumns is what the line holds
// before the value ("Subject: " is 9). Folds are "\r\n " (the value's own line end is the
// caller's). With enabled 0 or no byte above 126, the value unchanged.
std::string EncodeHeaderText(std::string_view value, std::string_view charset, int enabled, HeaderKind kind,
                             std::size_t nameColumns);

// A parameter value that is not ASCII (an attachment's name) in the two forms mail readers know.

// As encoded words for a quoted name="..." (the form older readers decode), in the display-name
// form of RFC 2047, which needs no quoting; words joined by folds so that behind column
// characters (where the opening quote stands) no line passes 78.
std::string EncodeQuotedParameterWords(std::string_view value, std::string_view charset, std::size_t column);

// As an RFC 2231 extended parameter, written behind column characters and starting with its ';':
// "; name*=charset''r%C3%A9sum%C3%A9.pdf", or, when that would pass 78 characters, continuations
// "name*0*=charset''...", "name*1*=..." on lines of their own. A piece never splits a UTF-8
// character, so that each piece decodes on its own.
std::string EncodeExtendedParameter(std::string_view name, std::string_view value, std::string_view charset,
                                    std::size_t column);

// Whether the text is well-formed UTF-8.
bool isUtf8Text(std::string_view text) noexcept;
