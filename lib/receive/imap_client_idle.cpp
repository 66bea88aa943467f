// ImapClient's IDLE (RFC 2177): the client waits for news after "+ idling"; DONE ends the
// command, and its tagged completion is read before any other command goes out.
#include "imap/imap_string.h"
#include "receive/imap_client.h"

namespace {

bool startsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

}  // namespace

int ImapClient::IdleStart() {
    if (!IsConnected()) return -1;
    if (!hasIdle_) return 0;
    if (idling_) return 1;
    imap::ImapCommand command(tagCounter_ + 1, "IDLE");
    command.End();
    if (const int sent = sendCommand(command); sent <= 0) return sent < 0 ? sent : 0;
    const int asked = awaitContinuation();  // 0: IDLE refused, the command is over
    if (asked != 1) return asked;
    idling_ = true;
    idleQuietSeconds_ = 0;
    return 1;
}

int ImapClient::IdleWait(int seconds) {
    if (!IsConnected()) return -1;
    if (!idling_) return 0;
    for (int waited = 0; waited < seconds; ++waited) {
        const int ready = WaitReadable(1, 0);
        if (ready < 0) {
            idling_ = false;
            Close();
            return ready;
        }
        if (ready == 0) {
            if (++idleQuietSeconds_ >= kIdleRenewSeconds) {
                // Renewed before the server's time-out ends it.
                if (IdleDone() < 0 || IdleStart() != 1) return -1;
            }
            continue;
        }
        idleQuietSeconds_ = 0;
        StartAnswer();  // news while idling: each piece is an answer of its own
        if (ReadResponseLine() <= 0) {
            idling_ = false;
            Close();
            return -1;
        }
        if (!startsWith(response_, '*') && !startsWith(response_, '+')) {
            // The server ended the IDLE itself: its completion is read; wait on in a new one.
            idling_ = false;
            if (completion(response_) < 0 || IdleStart() != 1) return -1;
        }
        return std::max(1, seconds - waited);
    }
    return 0;
}

int ImapClient::IdleDone() {
    if (!idling_) return IsConnected() ? 0 : -1;
    idling_ = false;
    if (!IsConnected()) return -1;
    if (const int sent = SendCommand("DONE\r\n"); sent < 0) {
        Close();
        return sent;
    }
    // The tag counter still holds IDLE's tag.
    return ReadStatus() > 0 ? 0 : -1;
}
