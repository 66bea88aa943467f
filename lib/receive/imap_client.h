// ImapClient: the Mailbox for IMAP4rev1 servers (RFC 3501). One tagged command at a time; one
// response reader interprets untagged data wherever they arrive (EXISTS, RECENT, EXPUNGE,
// FETCH, LIST, SEARCH, SORT, CAPABILITY, OK codes) and reads literals by their exact size, so
// the dialogue stays in step whatever comes between a command and its completion. Folders,
// copies, flags, sort and search, UIDs, IDLE (RFC 2177), STARTTLS, SASL AUTHENTICATE,
// referrals (RFC 2221, at most kMaxReferrals in a row), and a message's structure and single
// parts (FetchStructure, FetchPart) come on top of what every mailbox does.
//
// Every string argument is quoted or sent as a literal (folder names in modified UTF-7); a
// value holding CR, LF or NUL is refused with kRefused and a status text, and nothing of the
// command is sent. The LOGIN password is masked in every echo.
//
// Results: 1 for an OK completion, -1 for NO, BAD, a tag out of sequence or not connected, 0 or
// a negative socket code for a read failure, kRefused for an argument that cannot be sent. A
// failure that leaves the dialogue out of step (a wrong tag, a read failure in the middle of an
// answer) closes the connection. ErrorText holds the last error description; errorStream, when
// set, receives each one as it happens.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/queue.h"
#include "imap/imap_session.h"
#include "receive/mailbox.h"
#include "receive/part_descriptor.h"

class ImapClient : public Mailbox, private imap::SessionPeer {
public:
    // The kept response line; longer lines are still read whole (up to kMaxResponseBytes).
    static constexpr std::size_t kImapResponseBufferSize = 65536;
    // One response (lines and the literals inside it) kept for interpretation; the rest of a
    // longer one is read and dropped.
    static constexpr std::size_t kMaxResponseBytes = std::size_t{16} << 20;
    // A literal inside untagged data (a folder name, a file name in a structure) kept at most.
    static constexpr std::int64_t kMaxKeptLiteral = std::int64_t{1} << 20;
    // Referrals followed in a row (greeting and login together) before the client gives up.
    static constexpr int kMaxReferrals = imap::kMaxReferrals;
    // Messages a folder may announce; a larger EXISTS is cut, so a hostile answer cannot demand
    // gigabytes of tables.
    static constexpr std::int32_t kMaxMessages = 1'000'000;
    // Untagged responses that may precede one completion (a FETCH of every message included).
    static constexpr std::int64_t kMaxUntaggedPerCommand = 2 * std::int64_t{kMaxMessages} + 100'000;
    // IDLE is renewed after this long without news: servers may drop an IDLE after 30 minutes.
    static constexpr int kIdleRenewSeconds = 29 * 60;
    // A string argument that cannot be sent (CR, LF, NUL) or a section that is no section.
    static constexpr int kRefused = -2;

    ImapClient();
    ~ImapClient() override;

    int Disconnect() override;
    int Open(const Str& host, const Str& port, const Str& certificate, int connectLevel) override;
    int Login(const Str& user, const Str& password) override;
    int MessageCount() override;
    int DeleteMessage(int n) override;
    int UndeleteMessage(int n) override;
    int Purge() override;
    int Retrieve(int n) override;
    int Sort(const Str& criteria, const Str& search) override;
    int MessageSize(int n) override;
    int FirstUnseen() override;
    int RecentCount() override;
    int UidValidity() override;
    int UidNext() override;
    int MessageUid(int n) override;
    int ResultUid(int n) override;
    int CurrentMessageId() override;
    Str MessageFlags() override;
    int ListFolders(const Str& pattern) override;
    int CreateFolder(const Str& name) override;
    int SelectFolder(const Str& name) override;
    int RenameFolder(const Str& oldName, const Str& newName) override;
    int CopyMessage(int n, const Str& folder, int move) override;
    int MoveMessage(int n, const Str& folder) override;
    int DeleteFolder(const Str& name) override;
    int NextFolder(Str& out) override;
    int ReadStatus() override;

    // One whole response (its literals read and kept as quoted strings) into the response
    // buffer, interpreted when untagged: 1, or the read result (0 closed, <0 failure).
    int ReadResponseLine();

    // UID SEARCH; the results replace the message count (1 unless the status is negative).
    int Search(const Str& criteria);
    int RetrieveByUid(std::uint32_t uid);
    // Sends the command that RetrieveByUid(uid) sends (with the retrieveMode of this moment) and
    // returns without waiting, so that the server prepares that message while the caller still
    // works on the current one; RetrieveByUid(uid) then reads the answer. Any other command
    // first reads that answer to its end and drops it. 1 when sent or already sent, else as
    // RetrieveByUid.
    int SendRetrieveByUid(std::uint32_t uid);
    int DeleteByUid(std::uint32_t uid);
    int UndeleteByUid(std::uint32_t uid);

    // IDLE: 1 when the server accepted it, 0 without the IDLE capability or when refused.
    int IdleStart();
    // Waits up to seconds for news while idling: 0 when nothing came, the seconds left (> 0)
    // when a response was read (an EXISTS raises MessageCount), -1 when not connected or the
    // connection ended, 0 at once when not idling.
    int IdleWait(int seconds);
    // Ends IDLE: sends DONE and reads IDLE's completion, so that the next command may follow.
    // 0 when connected (-1 when IDLE did not end well or not connected).
    int IdleDone();

    // BODYSTRUCTURE of message n into PartDescriptors (and StructureText).
    int FetchStructure(int n);
    // One section of a message by UID, decoded per encoding ("base64", "quoted-printable", else
    // as it is) into the body text.
    int FetchPart(std::uint32_t uid, const Str& section, const Str& encoding);
    const std::vector<PartDescriptor>& PartDescriptors() const noexcept { return descriptors_; }
    const Str& StructureText() const noexcept { return structure_; }

    // The capabilities learnt last (after LOGIN they are learnt again).
    bool HasSort() const noexcept { return hasSort_; }
    bool HasIdle() const noexcept { return hasIdle_; }
    bool Idling() const noexcept { return idling_; }
    bool LoggedIn() const noexcept { return loggedIn_; }
    const Str& SelectedFolder() const noexcept { return selected_; }
    std::uint32_t TagCounter() const noexcept { return tagCounter_; }
    const std::string& ErrorText() const noexcept { return error_; }

private:
    // The session's side: ReadResponseLine, the response buffer, pieces sent as they are (a
    // failed one closes the connection), the whole command's echo.
    int ReadResponse() override { return ReadResponseLine(); }
    std::string_view Response() const override { return response_; }
    int SendPiece(std::string_view piece) override;
    void EchoWholeCommand(std::string_view text) override { EchoCommand(text); }

    // Reading.
    int readLine(std::string& out);
    int readLiteral(std::int64_t size, std::string* keep);
    int completeResponse(std::string& response);
    void interpret(std::string_view response);
    void learnCapabilities(std::string_view list);
    void onExists(std::uint32_t count);
    void onExpunge(std::uint32_t number);
    void onFetch(std::uint32_t number, std::string_view attributes);
    int completion(std::string_view line);

    // Sending.
    int sendPieces(const std::vector<std::string>& pieces, const std::string& echo);
    int sendCommand(const imap::ImapCommand& command);
    int runCommand(const imap::ImapCommand& command);
    int awaitContinuation();
    // What a step of the session that is no continuation request gives: 0 for the command's
    // completion (judged, lastCompletion_ -1), else the failure, the connection closed.
    int notContinued(const imap::Session::Step& step);
    int simpleCommand(std::string_view text);
    int folderCommand(std::string_view name, const Str& folder);
    int criteriaCommand(std::string head, std::string_view charsetWord, std::string_view criteria);
    int storeDeleted(bool byUid, std::uint32_t id, bool set);

    // Session.
    int openSession(const Str& host, const Str& port, const Str& certificate, int connectLevel);
    int loginSession(const Str& user, const Str& password);
    // STARTTLS after the CAPABILITY answer (its result), then CAPABILITY again over TLS: that
    // answer's result, or kTlsFailed when TLS was required and not had.
    int negotiateTls(int capability);
    // AUTHENTICATE with a SASL mechanism: the completion's result.
    int authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret);
    static constexpr int kMaxSaslRounds = 8;
    void resetSession();
    void clearFolderState();
    int refuse(std::string text);
    void reportError(std::string text);

    // Fetching: one message's answer as it is read (imap_client_fetch.cpp). The steps that read
    // one line of it give nothing while the answer goes on, else fetchBody's result.
    struct FetchAnswer;
    int fetchBody(std::uint32_t id, bool byUid, std::string_view item, int inContent);
    std::optional<int> readFetchLine(FetchAnswer& answer);
    int fetchCompleted(const FetchAnswer& answer, const std::string& line);
    std::optional<int> takeBody(FetchAnswer& answer, const imap::Untagged& untagged,
                                const imap::FetchAttributes& before, std::int64_t literal);
    std::optional<int> skipBody(FetchAnswer& answer, std::uint32_t other, std::int64_t literal);
    std::optional<int> otherData(FetchAnswer& answer, std::string& line, bool afterLiteral);
    // A response and the literals inside it, read whole: 1, or the failed read's result.
    int readWhole(std::string& response);
    // The answer broke off (closed, time-out, a failed read): reported, the connection closed
    // (the rest may still come, out of step with the next command); the read's result.
    int lostAnswer(int read);
    // The completion came without the answer for the message asked for: reported, -1.
    int answerMissing(const std::optional<std::uint32_t>& wrong, std::uint32_t expected, int status,
                      std::string_view line);

    std::uint32_t tagCounter_ = 0;
    std::vector<std::uint32_t> sizes_;    // RFC822.SIZE by message number - 1
    std::vector<std::uint32_t> uids_;     // UID by message number - 1
    std::vector<std::uint32_t> results_;  // the last SEARCH or SORT answer
    bool haveResults_ = false;
    std::uint32_t exists_ = 0;            // the folder's message count (the tables' size)
    std::int64_t folderSize_ = 0;         // the sum of the size table
    std::uint32_t uidValidity_ = 0, uidNext_ = 0, unseen_ = 0;
    std::int32_t recent_ = 0;
    Str selected_{""};
    bool hasSort_ = false, hasIdle_ = false, hasStartTls_ = false, capabilitiesLearnt_ = false;
    bool idling_ = false;
    int idleQuietSeconds_ = 0;
    bool loggedIn_ = false;
    StrList folders_;
    StrList folderArchive_;
    std::vector<PartDescriptor> descriptors_;
    Str structure_{""};
    std::string error_;
    int lastCompletion_ = -1;
    std::string lineBuffer_;
    // The text of the fetch sent ahead whose answer is still to be read, or empty.
    std::string sentFetch_;
    imap::Session session_{*this, kMaxUntaggedPerCommand};
};
