/*
 * Sending and waiting interlock: Send hands pieces to the peer and calls Await between them, and
 * Await reads until a response is not untagged. Send does not read the final answer, so after
 * End::Sent the caller still has to call Await(false) and give the peer's current response to
 * CompletionVerdict with the command's tag. ReferralOf works on a line alone and needs no session.
 */
#include "imap/imap_session.h"

#include "base/ascii.h"

namespace imap {
namespace {

bool startsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// The URL of a "[REFERRAL url]" code anywhere in a status text: up to the ']' that closes the
// code, so that the brackets of an IPv6 host stay inside it.
std::optional<std::string_view> referralUrl(std::string_view text) {
    constexpr std::string_view kName = "REFERRAL";
    for (std::size_t at = text.find('['); at != std::string_view::npos; at = text.find('[', at + 1)) {
        std::string_view code = text.substr(at + 1);
        // The size test comes first so that code[kName.size()] is in range. The blank after the
        // name keeps a longer word such as "REFERRALS" from matching.
        if (code.size() <= kName.size() || !ascii::equalNoCase(code.substr(0, kName.size()), kName) || code[kName.size()] != ' ') {
            continue;
        }
        code.remove_prefix(kName.size() + 1);
        while (startsWith(code, ' ')) code.remove_prefix(1);
        std::size_t end = 0;
        for (int depth = 0; end < code.size(); ++end) {
            if (code[end] == '[') {
                ++depth;
            } else if (code[end] == ']') {
                if (depth == 0) break;
                --depth;
            }
        }
        return code.substr(0, end);
    }
    return std::nullopt;
}

}  // namespace

std::optional<StatusReferral> ReferralOf(std::string_view line) {
    std::string_view text;
    if (const std::optional<Untagged> untagged = ParseUntagged(line)) {
        text = untagged->rest;
    } else {
        const Completion done = ParseCompletion(line);
        if (!done.tagged) return std::nullopt;
        text = done.text;
    }
    // A referral is a response code, which opens the text.
    if (!startsWith(text, '[')) return std::nullopt;
    const std::optional<std::string_view> url = referralUrl(text);
    if (!url) return std::nullopt;
    std::optional<Referral> target = ParseReferral(*url, kReferralFieldMax);
    if (!target) return std::nullopt;
    // The url is still a view into the caller's line, so it must not outlive that text; the target
    // owns its strings.
    return StatusReferral{*url, std::move(*target)};
}

Verdict CompletionVerdict(std::string_view line, std::uint32_t tag) noexcept {
    const Completion done = ParseCompletion(line);
    // The tag is judged before the status: with tag 7, "6 OK" is OutOfStep and "7 NO" is Refused.
    if (!done.tagged || done.tag != tag) return Verdict::OutOfStep;
    return IsOk(done.status) ? Verdict::Ok : Verdict::Refused;
}

Session::Step Session::Await(bool continuationAwaited) {
    for (std::int64_t untagged = 0;; ++untagged) {
        const int got = peer_.ReadResponse();
        if (got <= 0) return {End::ReadFailed, got};
        const std::string_view line = peer_.Response();
        if (continuationAwaited && startsWith(line, '+')) return {End::Continuation};
        // A "+" that nobody awaited ends the wait here too; having no tag, it then gets the
        // verdict OutOfStep.
        if (!startsWith(line, '*')) return {End::Completion};
        // Checked after the other line kinds, so with a bound of 2 a completion may still follow
        // two untagged responses, while a third untagged one gives Endless.
        if (untagged >= maxUntagged_) return {End::Endless};
    }
}

Session::Step Session::Send(const std::vector<std::string>& pieces, std::string_view echo) {
    peer_.EchoWholeCommand(echo);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (const int sent = peer_.SendPiece(pieces[i]); sent < 0) return {End::SendFailed, sent};
        // The last piece announces no literal, so waiting for a "+" after it would wait for
        // something the server has no reason to send.
        if (i + 1 == pieces.size()) break;
        // A synchronizing literal: the server must ask for it first.
        if (const Step asked = Await(true); asked.end != End::Continuation) return asked;
    }
    return {End::Sent};
}

bool Session::TakeReferral() noexcept {
    if (referralsLeft_ <= 0) return false;
    --referralsLeft_;
    return true;
}

}  // namespace imap
