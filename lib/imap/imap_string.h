// IMAP strings as command arguments (RFC 3501): a value goes out as a quoted string when every
// byte of it may stand inside one, else as a synchronizing literal ("{n}\r\n", wait for the "+"
// continuation, then the n bytes). CR and LF are refused in any form: a user name, password or
// folder never holds a line break, and one that seems to is a value that was never meant to
// reach a server. NUL is refused as well (no IMAP4rev1 string can carry it).
//
// ImapCommand assembles one command from atoms and strings and splits it at its literals, so
// that the protocol object sends the pieces one by one; its echo text masks secret arguments.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace imap {

// The way a value can travel as an IMAP string.
enum class StringForm {
    Quoted,   // "..." with '"' and '\' escaped
    Literal,  // {n} and the bytes: 8-bit bytes, which quoted strings cannot carry
    Refused,  // holds CR, LF or NUL
};

StringForm FormOf(std::string_view value) noexcept;

// The quoted string: '"', the value with '\' before every '"' and '\', '"'. For a value whose
// form is Quoted (for any other the result is not a valid quoted string).
std::string Quoted(std::string_view value);

// Whether the text holds CR or LF.
bool HoldsLineBreak(std::string_view value) noexcept;

// A user name or password given in quotes ("-user:"name"" in a batch file) without them: a
// leading and a trailing double quote are removed together, so a value that only starts or
// only ends with one keeps it.
std::string_view WithoutSurroundingQuotes(std::string_view value) noexcept;

class ImapCommand {
public:
    // Starts a command: the tag and the command name ("7 LOGIN"), sent as they are.
    ImapCommand(unsigned long tag, std::string_view name);

    // Appends " " and the text as it is (a flag list, a literal size already announced, ...).
    ImapCommand& Atom(std::string_view text);
    // Appends " " and the value as an IMAP string; with secret set, the echo shows a mask
    // instead. False, with nothing appended, when the value is refused.
    bool String(std::string_view value, bool secret = false);
    // Ends the command with CR LF.
    ImapCommand& End();

    // The pieces to send: every piece but the last ends with a literal's "{n}\r\n" and must be
    // answered by a continuation request before the next piece may follow.
    const std::vector<std::string>& Pieces() const noexcept { return pieces_; }
    // The whole command as the echo shows it (secret values masked).
    const std::string& EchoText() const noexcept { return echo_; }

    // What the echo shows in place of a secret.
    static constexpr std::string_view kMask = "\"****\"";

private:
    std::vector<std::string> pieces_;
    std::string echo_;
};

}  // namespace imap
