// The IMAP session that both IMAP dialogues share (the uploader that stores sent mail and the
// receiving client): how a command goes out piece by piece, each literal behind the server's
// continuation request; how the lines of its answer are read up to the continuation request or
// the tagged completion, with a bound on the untagged data in between; how a completion is
// judged against the command's tag; and the referrals (RFC 2221) with their limits.
//
// The session owns no connection: its owner reads whole responses and sends pieces through the
// SessionPeer it implements, and decides what a refusal, a read failure or an endless answer
// does to its own results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "imap/imap_response.h"
#include "imap/imap_string.h"

namespace imap {

// Referrals followed in a row (greeting and login together) before a client gives up: two
// servers that refer to each other would otherwise keep it connecting for ever.
inline constexpr int kMaxReferrals = 5;
// Referral user and host are taken up to this many characters.
inline constexpr std::size_t kReferralFieldMax = 255;

// A referral in a status response's code: the URL as it stands and where it points.
struct StatusReferral {
    std::string_view url;
    Referral target;
};
// The REFERRAL code that opens the text of a status response, untagged ("* BYE [REFERRAL
// imap://host/] ...") or tagged ("2 NO [REFERRAL imap://user;AUTH=*@host:port/] ..."); an
// IPv6 host in brackets stays inside the code. Nothing when the line holds none with a host.
std::optional<StatusReferral> ReferralOf(std::string_view line);

// What a tagged completion says about the command in progress.
enum class Verdict {
    Ok,       // its tag, and OK
    Refused,  // its tag, and NO, BAD or another word
    OutOfStep // no tag, or another command's tag
};
Verdict CompletionVerdict(std::string_view line, std::uint32_t tag) noexcept;

// The owner's side of a session.
class SessionPeer {
public:
    // One whole response (with its literals) becomes the current response: 1, or the failed
    // read's result (0 closed, below 0 a failure).
    virtual int ReadResponse() = 0;
    // The current response.
    virtual std::string_view Response() const = 0;
    // Sends one piece of a command as it is, unechoed: the Send result.
    virtual int SendPiece(std::string_view piece) = 0;
    // The echo of a whole command (secrets masked), written before its pieces go out.
    virtual void EchoWholeCommand(std::string_view text) = 0;

protected:
    ~SessionPeer() = default;
};

class Session {
public:
    // How a wait for the server, or a command's sending, ended.
    enum class End {
        Sent,          // every piece of the command went out
        Continuation,  // a "+" line: the server asks for what is to follow
        Completion,    // the line that ends the command (the current response)
        ReadFailed,    // no response came: result holds the read's result
        SendFailed,    // a piece did not go out: result holds the Send result
        Endless,       // more untagged responses than the bound
    };
    struct Step {
        End end;
        int result = 0;
    };

    // maxUntagged: the untagged responses that may come before the end of one wait.
    Session(SessionPeer& peer, std::int64_t maxUntagged) noexcept : peer_(peer), maxUntagged_(maxUntagged) {}

    // Reads past untagged responses to the first other line: a "+" ends the wait as a
    // continuation request when one is awaited, else it counts as the command's end.
    Step Await(bool continuationAwaited);
    // Sends a command: its echo, then its pieces, each literal behind its continuation request
    // (every piece but the last ends with a literal's announcement). Sent, or the step that
    // ended it before its last piece.
    Step Send(const std::vector<std::string>& pieces, std::string_view echo);
    Step Send(const ImapCommand& command) { return Send(command.Pieces(), command.EchoText()); }

    // The referral budget: renewed by each Open and Login the caller makes; TakeReferral is
    // false once kMaxReferrals have been followed in a row.
    void RenewReferrals() noexcept { referralsLeft_ = kMaxReferrals; }
    bool TakeReferral() noexcept;

private:
    SessionPeer& peer_;
    std::int64_t maxUntagged_;
    int referralsLeft_ = kMaxReferrals;
};

}  // namespace imap
