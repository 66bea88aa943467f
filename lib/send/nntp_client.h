// NntpClient: the Sender that posts articles to a news server. The recipients are newsgroups (the
// Sender writer runs in news mode and writes one "Newsgroups: " header). Authentication is on
// demand: the user name and password given to Login are kept, and a 480 reply to the greeting or
// to POST is answered with AUTHINFO USER and PASS, after which the refused command is sent again.
// With noArchive set, every article carries "X-no-archive: yes".
//
// Results: above 0 success, 0 a non-numeric line or a closed connection, below 0 a negative
// reply, -1 no reply in time, kRefusedLineBreak for a user name or password holding CR or LF
// (nothing is ever sent for it; the status tells which value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "send/sender.h"

class NntpClient : public Sender {
public:
    static constexpr int kRefusedLineBreak = -2;
    // Longest user name and password sent with AUTHINFO.
    static constexpr std::size_t kCredentialMax = 255;

    NntpClient();
    ~NntpClient() override;

    int Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) override;
    int SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to, const Str& subject,
                           const char* body, std::uint32_t bodyLength, const Str& contentBase,
                           const StrList& cc, const StrList& bcc, const Str& errorsTo) override;
    int SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                    const char* body, std::uint32_t bodyLength, const Str& contentBase, const Str& cc,
                    const Str& bcc, const Str& errorsTo) override;
    // Keeps both for AUTHINFO; nothing is sent. 1, or kRefusedLineBreak.
    int Login(const Str& user, const Str& password) override;
    // "X-no-archive: yes" when asked for, then the Sender's Message-ID and X-Mailer lines.
    int WriteIdentityHeaders() override;
    // One numbered reply line; a 480 to the greeting or to POST starts Authenticate.
    int ReadReply() override;

    // AUTHINFO USER (and PASS when the server asks for it with 381), then the refused command
    // again: the reply to that command, or the failed AUTHINFO reply.
    int Authenticate();

    Str user{""};
    Str password{""};
    std::int32_t noArchive = 0;

private:
    // STARTTLS after the greeting (its result): the greeting's result, or kTlsFailed.
    int negotiateTls(int greeting);
    int readOneLine();        // one reply line through the Sender reader, within replyWaits
    int post();               // "POST" and its reply (authenticating on demand)
    bool startsWith480() const;

    // The command that a 480 answers, sent again after authentication ("" for the greeting).
    std::string refusedCommand_;
    // A 480 is answered only while the greeting or a POST reply is read: a 480 to the article
    // itself comes after the article was lost, and no command could make up for it.
    bool authenticateOnDemand_ = false;
};
