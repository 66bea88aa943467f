// ImapUploader: the Sender that stores a composed message in a folder of an IMAP4 server with
// APPEND (a copy of sent mail, say). APPEND needs the exact size before the message, so the
// Sender writer runs with its output captured in memory (no terminator: no final "." line and
// no dot-stuffing); then "APPEND folder (\Seen) {n}" goes out with n the captured byte count,
// and only after the server's "+" continuation request the captured bytes follow. The uploader
// follows login referrals (a bounded number in a row) and records the UIDPLUS APPENDUID of the
// stored message. User, password and folder travel as RFC 3501 strings (quoted, or literals for
// 8-bit values); one holding CR or LF is refused before anything is sent for it. With TLS asked
// for it says STARTTLS after CAPABILITY; with a SASL mechanism set it uses AUTHENTICATE.
//
// Results of Open and Login: 1 success, 0 a refusal (a tagged NO or BAD), negative a failure
// (-1 no reply in time, a negated socket code, kTooManyReferrals, kRefusedLineBreak). Results of
// SendMessage: 1 the message is stored; below 0 it is not (kAppendRefused when the server
// refused it, kMessageTooLarge, kRefusedLineBreak, -1 no reply or a closed connection).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "imap/imap_session.h"
#include "send/sender.h"

class ImapUploader : public Sender, private imap::SessionPeer {
public:
    static constexpr int kAppendRefused = -1;
    static constexpr int kRefusedLineBreak = -2;
    static constexpr int kTooManyReferrals = -3;
    static constexpr int kMessageTooLarge = -4;
    // Referrals followed in a row before the uploader gives up.
    static constexpr int kMaxReferrals = imap::kMaxReferrals;
    // Most untagged lines taken while waiting for one completion or continuation request.
    static constexpr int kMaxUntaggedLines = 10000;
    // Largest message that can be stored: the literal size is a 32-bit count, and the whole
    // message is held in memory while its size is taken.
    static constexpr std::size_t kCaptureMax = 0x7fffffff;

    ImapUploader();
    ~ImapUploader() override;

    // Connection slot: while a capture is active, the bytes go into memory, not to the server.
    int Send(const char* data, int length) override;
    // LOGOUT when connected; the login, folder, tag and APPENDUID state is reset.
    int Disconnect() override;

    int Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) override;
    int SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to, const Str& subject,
                           const char* body, std::uint32_t bodyLength, const Str& contentBase,
                           const StrList& cc, const StrList& bcc, const Str& errorsTo) override;
    int SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                    const char* body, std::uint32_t bodyLength, const Str& contentBase, const Str& cc,
                    const Str& bcc, const Str& errorsTo) override;
    // LOGIN, following a referral in its NO reply to the referred server. User and password
    // lose a surrounding pair of double quotes first (as the IMAP receive client's LOGIN does).
    int Login(const Str& user, const Str& password) override;
    int Quit() override;  // LOGOUT; -1 when not connected
    // Lines up to the tagged completion of the current command: 1 for its OK, 0 for anything else.
    int ReadReply() override;

    // The folder that messages are stored in; true when name is not empty (and became the folder).
    bool SetFolder(const Str& name);

    Str folder{"INBOX"};
    Str user{""};
    Str password{""};
    std::int32_t tagCounter = 0;  // the last command tag; -1 while the greeting is read
    std::uint32_t uid = 0;          // APPENDUID of the last stored message (0 when none)
    std::uint32_t uidValidity = 0;
    std::int32_t startTlsAnnounced = 0;
    std::int32_t uidPlusAnnounced = 0;

private:
    // The session's side: one line through the Sender reader within replyWaits (1 when one
    // came; the capabilities of untagged data recorded), the status as the current response,
    // pieces sent as they are, the whole command's echo.
    int ReadResponse() override;
    std::string_view Response() const override { return status_; }
    int SendPiece(std::string_view piece) override;
    void EchoWholeCommand(std::string_view text) override { EchoCommand(text); }

    // Open and Login behind the referral budget, which only the public calls renew.
    int openFollowing(const Str& hosts, const Str& service, const Str* certificate, int connectLevel);
    int loginFollowing(const Str& user, const Str& password);
    void recordCapabilities(std::string_view line);
    // STARTTLS after the CAPABILITY reply (its result), then CAPABILITY again over TLS.
    int negotiateTls(int capability);
    int failTls(std::string why);
    // AUTHENTICATE with a SASL mechanism for the user: the completion's result.
    int authenticate(sasl::Mechanism mechanism, const Str& secret);
    static constexpr int kMaxSaslRounds = 8;
    // The tagged completion's state: APPENDUID, and whether it is this command's OK.
    int completion(std::string_view line);
    // What a wait that ended without a line to judge gives.
    int failed(const imap::Session::Step& step);
    // Sends a command piece by piece, each literal after its continuation request; 1 when every
    // piece went out, else the reply that ended it (0 a refusal: the command is then over).
    int sendPieces(const imap::ImapCommand& command);
    // Reads past untagged lines to a continuation request: 1 for one, 0 when the command's
    // completion came instead, or a failed read's result.
    int awaitContinuation();
    // Captures what writeMessage writes, then APPENDs it; estimate sizes the first buffer.
    int append(std::uint64_t estimate, const std::function<void()>& writeMessage);
    std::uint64_t attachmentBytes() const;
    int refuse(int code, std::string text);
    // LOGOUT when connected, the connection closed, the session state reset; unlike Disconnect
    // it keeps the login, the folder and the files to attach (a referral moves them elsewhere).
    void endSession();

    std::unique_ptr<std::string> capture_;  // set while the writer's output is taken into memory
    bool captureOverflow_ = false;
    imap::Session session_{*this, kMaxUntaggedLines};
};
