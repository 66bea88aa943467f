// SmtpClient: the Sender that delivers messages to an SMTP server (a relay, or the recipient's mail
// exchanger). It greets with EHLO (HELO when refused), records the extensions the server announces,
// logs in with AUTH LOGIN, asks for an ETRN queue run and sends each message as one or more
// transactions (MAIL FROM, RCPT TO per recipient, DATA), letting the Sender writer produce the
// header block and body. With TLS asked for it says STARTTLS after EHLO (and EHLO again over
// TLS); the SASL mechanisms PLAIN, CRAM-MD5 and XOAUTH2 log in where "sasl" names one.
//
// Results: above 0 success, 0 a non-numeric line or a closed connection, below 0 a negative
// reply, -1 no reply in time, kRefusedLineBreak for a command argument holding CR, LF or NUL
// (nothing is sent for it; the status tells which value).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/mail_address.h"
#include "send/sender.h"

class SmtpClient : public Sender {
public:
    // An address, domain or login value held a CR, LF or NUL: it never reaches the wire.
    static constexpr int kRefusedLineBreak = -2;
    // A message whose addresses need SMTPUTF8 (a local part in UTF-8) for a server that did not
    // announce it: nothing is sent for it, and the status names the address.
    static constexpr int kRefusedUtf8Address = -3;
    // An address whose domain IDNA2008 refuses (or, without IDN support, any domain that is not
    // ASCII) in a message that needs its A-label form: nothing is sent for it.
    static constexpr int kRefusedDomain = -4;
    // Most lines one reply may have (continuation lines, skipped firewall lines): a server that
    // never ends its reply cannot keep the client reading for ever.
    static constexpr int kMaxReplyLines = 1000;

    SmtpClient();
    ~SmtpClient() override;

    int Open(const Str& hosts, const Str& service, const Str* certificate, int connectLevel) override;
    int SendMessageToLists(const Str& from, const Str& replyTo, const StrList& to, const Str& subject,
                           const char* body, std::uint32_t bodyLength, const Str& contentBase,
                           const StrList& cc, const StrList& bcc, const Str& errorsTo) override;
    int SendMessage(const Str& from, const Str& replyTo, const Str& to, const Str& subject,
                    const char* body, std::uint32_t bodyLength, const Str& contentBase, const Str& cc,
                    const Str& bcc, const Str& errorsTo) override;
    // AUTH LOGIN: the reply to the password, or -1 when the user name is refused (the password
    // is then not sent). The password line is never echoed, not even masked. With a SASL
    // mechanism set, AUTH with it (the secrets masked in the echo); the last reply's result.
    int Login(const Str& user, const Str& password) override;
    // One whole reply: continuation lines are read too, and "250" lines record extensions.
    int ReadReply() override;

    // ETRN for the domain: -1 without sending anything when the server did not announce ETRN.
    int Etrn(const Str& domain);

    // Settings, filled by the front end.
    std::int32_t continuePastRejected = 0;  // a refused RCPT does not end the send
    std::int32_t probe = 0;                 // stop after the RCPT commands, no DATA
    // What the server's EHLO reply said; valid until the next Open.
    std::int32_t extendedGreetingAccepted = 0;
    std::int32_t eightBitMimeAnnounced = 0;
    std::int32_t dsnAnnounced = 0;
    std::int32_t etrnAnnounced = 0;
    std::int32_t startTlsAnnounced = 0;
    std::int32_t authLoginAnnounced = 0;  // recorded only
    std::int32_t onexAnnounced = 0;       // also sets the recipient limit to 1
    std::int32_t smtpUtf8Announced = 0;   // RFC 6531: addresses may be sent in UTF-8
    // 1 while the server holds no unfinished transaction (after Open and after each completed
    // message); a transaction that starts with it clear is preceded by RSET.
    std::int32_t firstTransaction = 1;

protected:
    std::string bodyParameter_;    // " BODY=8BITMIME" or "" for the current MAIL FROM
    std::string address_;          // the bare address of the current command
    std::string notifyParameter_;  // the NOTIFY/ORCPT parameter of the current RCPT TO
    std::string utf8Parameter_;    // " SMTPUTF8" or "" for the current MAIL FROM

private:
    // The EHLO extensions, STARTTLS apart: forgotten for a new session and after STARTTLS.
    void forgetExtensions() noexcept;
    // Recipients sent in one transaction pass of SendMessage.
    struct Pass {
        int handled = 0;      // recipients handled by earlier passes
        int sent = 0;         // RCPT commands of this pass
        int index = 0;        // running index of recipient entries
        bool further = false; // recipients are left for another pass
        int last = 0;         // the last reply result (what a probe returns)
    };

    // Challenges answered in one AUTH exchange before the client gives up.
    static constexpr int kMaxSaslRounds = 8;

    int readOneLine();  // one reply line through the Sender reader, extensions recorded
    // STARTTLS after the EHLO reply (greeting its result) and EHLO again over TLS; the result of
    // the greeting the session goes on with, or kTlsFailed.
    int negotiateTls(const Str& name, int greeting);
    int failTls(std::string why);
    int authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret);
    void recordExtension(std::string_view line);

    int recipientCap() const;
    int refuseLineBreak(std::string_view what, std::string_view value);
    int checkAddresses(const Str& envelope, std::initializer_list<const Str*> texts);
    int checkAddresses(const Str& envelope, std::initializer_list<const StrList*> lists);

    // Decides how the message's addresses go out: under SMTPUTF8 when one of them has a local
    // part in UTF-8 (refused when the server did not announce it), else with A-label domains
    // (refused when one can't be converted). 1, or the refusal with its status.
    int chooseAddressForm(const std::vector<std::string>& addresses);
    // The address as the envelope carries it: as it is under SMTPUTF8, else with its domain in
    // A-label form.
    std::string envelopeAddress(std::string_view address) const;

    int startTransaction(const Str& envelope);  // RSET when needed, MAIL FROM; its reply
    int sendRecipient(std::string_view address, bool withNotify);  // RCPT TO; its reply
    // RCPT for the deliverable entries of one list in one pass; a result when the send must end.
    std::optional<int> sendRecipientList(const std::vector<AddressEntry>& entries, bool withNotify,
                                         bool repliesEnd, Pass& pass);
    int sendData();  // "DATA" and its reply
    void messageEnded();  // the reply to the end of the data was read
};
