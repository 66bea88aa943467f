// ImapClient's session and its response reader: greeting, CAPABILITY, LOGIN with referrals,
// LOGOUT, the tagged completion and the interpretation of untagged data.
#include "receive/imap_client.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/echo.h"
#include "imap/imap_response.h"
#include "imap/imap_string.h"
#include "receive/imap_utf7.h"

namespace {

using End = imap::Session::End;

constexpr std::string_view kDefaultPort = "143";
// The longest piece ReadLine hands over at once.
constexpr int kLinePiece = static_cast<int>(ImapClient::kImapResponseBufferSize) - 1;
// Bytes of an overlong line's end that are kept, so a literal announcement there is still seen.
constexpr std::size_t kKeptLineEnd = 64;
// Literals inside one response (a structure with many file names) before it counts as endless.
constexpr int kMaxLiteralsPerResponse = 100'000;

bool startsWith(std::string_view text, char c) { return !text.empty() && text.front() == c; }

// Names the field at fault and leaves its value out, so a password never gets into an error text
// or the log.
std::string describeRefusal(std::string_view what) {
    return std::string(what) + " holds a line break or NUL: nothing was sent to the server";
}

}  // namespace

ImapClient::ImapClient() {
    responseLimit_ = kImapResponseBufferSize;
    lineBuffer_.resize(kImapResponseBufferSize);
}

// Said goodbye here, while the virtual operations are still this class's.
ImapClient::~ImapClient() { Disconnect(); }

// The text is moved into error_ first and the stream then gets error_ itself, because text may be
// empty after the move.
void ImapClient::reportError(std::string text) {
    error_ = std::move(text);
    if (errorStream) errorStream(error_);
}

// For input turned down before anything is sent. The reason goes into error_ and also into
// response_, with CRLF added so that it reads like a server's line. The first use has to copy
// text, since the second moves it.
int ImapClient::refuse(std::string text) {
    reportError(text);
    response_ = std::move(text);
    response_ += "\r\n";
    return kRefused;
}

// ---- reading ----

int ImapClient::readLine(std::string& out) {
    LineRule rule;
    rule.pieceBytes = kLinePiece;
    rule.keptBytes = kMaxResponseBytes;
    rule.keptEndBytes = kKeptLineEnd;
    rule.maxDroppedPieces = 0;  // the answer limits end an endless line
    rule.restMustEnd = true;
    const int got = ReadReplyLine(out, rule);
    if (got <= 0) return got;
    if (verboseLevel > 0) echoPeerText(out);
    // The byte count is reduced to 1: the callers only tell success from 0 or below.
    return 1;
}

// Reads exactly size bytes, in pieces no larger than lineBuffer_, and returns 1, or the failing
// read's result. A size of 0 succeeds without reading. With keep null the bytes are read and
// dropped.
int ImapClient::readLiteral(std::int64_t size, std::string* keep) {
    if (!AnswerCanTake(size)) return -1;
    while (size > 0) {
        const int want = static_cast<int>(std::min<std::int64_t>(size, static_cast<std::int64_t>(lineBuffer_.size())));
        const int got = Read(lineBuffer_.data(), want);
        if (got <= 0) return got;
        // Only the storing stops at kMaxKeptLiteral, not the reading: bytes left on the connection
        // would be taken for the next response line.
        if (keep && static_cast<std::int64_t>(keep->size()) < kMaxKeptLiteral) {
            const std::size_t room = static_cast<std::size_t>(kMaxKeptLiteral) - keep->size();
            keep->append(lineBuffer_.data(), std::min(room, static_cast<std::size_t>(got)));
        }
        size -= got;
    }
    return 1;
}

// Reads the literals a response announces and the lines after them; each literal takes its
// place in the text as a quoted string.
int ImapClient::completeResponse(std::string& response) {
    // Each round replaces one announcement. A response ending in {3} with the literal bytes a b
    // and a following line of just CRLF becomes the text before {3}, then "a b" in quotes, then
    // CRLF. The joined line may announce another literal, so the end is tested again.
    for (int literals = 0;; ++literals) {
        const std::optional<std::int64_t> size = imap::LiteralAtEnd(response);
        if (!size) return 1;
        if (literals >= kMaxLiteralsPerResponse) {
            reportError("The server's response does not end");
            Close();
            return -1;
        }
        std::string bytes;
        if (int got = readLiteral(*size, &bytes); got <= 0) return got;
        if (verboseLevel > 0) echoPeerText(bytes);
        response.resize(imap::BeforeLiteral(response).size());
        response += imap::LiteralAsQuoted(bytes);
        std::string more;
        if (int got = readLine(more); got <= 0) return got;
        // Once the text is full, the following line is dropped except for a literal announcement
        // at its end. That has to stay, because the next round must still read the announced bytes
        // to keep in step with the server.
        if (response.size() + more.size() <= kMaxResponseBytes) {
            response += more;
        } else {
            response += imap::LiteralAtEnd(more) ? more.substr(imap::BeforeLiteral(more).size()) : std::string("\r\n");
        }
    }
}

// Reads one whole response, literals included. response_ is replaced only when all of it has
// arrived, so after a failure it still holds the previous one. interpret runs before the return,
// so the counts and flags are already up to date when the caller looks at response_.
int ImapClient::ReadResponseLine() {
    std::string response;
    int got = readLine(response);
    if (got > 0) got = completeResponse(response);
    if (got <= 0) {
        reportError("IMAP Response() timeout " + std::to_string(got));
        return got;
    }
    response_ = std::move(response);
    interpret(response_);
    return 1;
}

// The new list replaces the old one: a capability it does not name is switched off.
// capabilitiesLearnt_ lets loginSession skip its own CAPABILITY command.
void ImapClient::learnCapabilities(std::string_view list) {
    hasSort_ = imap::HasCapability(list, "SORT");
    hasIdle_ = imap::HasCapability(list, "IDLE");
    hasStartTls_ = imap::HasCapability(list, "STARTTLS");
    capabilitiesLearnt_ = true;
}

void ImapClient::onExists(std::uint32_t count) {
    // The server's number sets the size of both tables, so it is capped before they are resized.
    exists_ = std::min<std::uint32_t>(count, kMaxMessages);
    // Entries already known stay: an EXISTS during a session only adds messages.
    sizes_.resize(exists_, 0);
    uids_.resize(exists_, 0);
    // Summed afresh because the resize may also have cut entries off: sizes 100, 200, 300 and a
    // count of 2 give 300. New entries count as 0 until a FETCH reports their size.
    folderSize_ = 0;
    for (std::uint32_t size : sizes_) folderSize_ += size;
    // While a search or sort result is held, messageCount is the number of results and must not be
    // overwritten with the folder's count.
    if (!haveResults_) messageCount = static_cast<std::int32_t>(exists_);
}

// Every later message moves down by one, as IMAP numbers them: with three messages, EXPUNGE 2
// erases index 1 and the old message 3 becomes 2. The size is subtracted before its entry is gone.
void ImapClient::onExpunge(std::uint32_t number) {
    if (number < 1 || number > exists_) return;
    folderSize_ -= sizes_[number - 1];
    sizes_.erase(sizes_.begin() + (number - 1));
    uids_.erase(uids_.begin() + (number - 1));
    --exists_;
    if (!haveResults_) messageCount = static_cast<std::int32_t>(exists_);
}

void ImapClient::onFetch(std::uint32_t number, std::string_view attributes) {
    if (number < 1 || number > exists_) return;  // outside the tables: ignored
    const imap::FetchAttributes fetched = imap::ParseFetchAttributes(attributes);
    // A FETCH that only reports flags keeps the UID and size already known.
    if (fetched.uid) uids_[number - 1] = *fetched.uid;
    if (fetched.size) {
        // Adds the difference, so a size reported twice is not counted twice: a total of 500 with
        // this message going from 100 to 150 becomes 550. The signed 64-bit type lets the total go
        // down as well.
        folderSize_ += static_cast<std::int64_t>(*fetched.size) - sizes_[number - 1];
        sizes_[number - 1] = *fetched.size;
    }
}

// Turns one response into session state and reports nothing back. Untagged data come in two
// shapes: a number before the word, as in 12 EXISTS, or the word first, as in LIST. Words that are
// not handled are ignored.
void ImapClient::interpret(std::string_view response) {
    const std::optional<imap::Untagged> untagged = imap::ParseUntagged(response);
    if (!untagged) {
        // A tagged completion may carry the capabilities (LOGIN's OK does on many servers).
        const imap::Completion done = imap::ParseCompletion(response);
        if (done.tagged && startsWith(done.text, '[')) {
            if (std::optional<std::string_view> list = imap::ResponseCode(done.text, "CAPABILITY")) learnCapabilities(*list);
        }
        return;
    }
    auto is = [&untagged](std::string_view word) { return ascii::equalNoCase(untagged->word, word); };
    if (untagged->number) {
        const std::uint32_t n = *untagged->number;
        if (is("EXISTS")) onExists(n);
        else if (is("RECENT")) recent_ = static_cast<std::int32_t>(std::min<std::uint32_t>(n, kMaxMessages));
        else if (is("EXPUNGE")) onExpunge(n);
        else if (is("FETCH")) onFetch(n, untagged->rest);
        return;
    }
    if (is("LIST")) {
        std::optional<imap::ListEntry> entry = imap::ParseListEntry(untagged->rest);
        // Folders that can't be selected are left out, and names are converted for the user before
        // they go into the lists.
        if (entry && entry->selectable()) {
            const Str name(imap::FolderNameForUser(entry->name));
            folders_.Push(name);
            folderArchive_.Push(name);
        }
    } else if (is("CAPABILITY")) {
        learnCapabilities(untagged->rest);
    } else if (is("SEARCH") || is("SORT")) {
        results_ = imap::ParseNumbers(untagged->rest, exists_);
        // Set for an empty result too, so a search without hits shows 0 messages rather than the
        // whole folder.
        haveResults_ = true;
        messageCount = static_cast<std::int32_t>(results_.size());
    } else if (is("OK") || is("NO") || is("BAD") || is("BYE") || is("PREAUTH")) {
        const std::string_view text = untagged->rest;
        // Only a code in square brackets at the start of the text carries data here; plain wording
        // is left to the callers.
        if (!startsWith(text, '[')) return;
        if (auto v = imap::ResponseCodeNumber(text, "UIDVALIDITY")) uidValidity_ = *v;
        if (auto v = imap::ResponseCodeNumber(text, "UIDNEXT")) uidNext_ = *v;
        if (auto v = imap::ResponseCodeNumber(text, "UNSEEN")) unseen_ = *v;
        if (auto list = imap::ResponseCode(text, "CAPABILITY")) learnCapabilities(*list);
    }
}

// Returns 1 for OK and -1 for a refusal, and keeps the same value in lastCompletion_. After a
// refusal the connection stays usable; after a wrong tag it is closed.
int ImapClient::completion(std::string_view line) {
    const imap::Completion done = imap::ParseCompletion(line);
    if (!done.tagged || done.tag != tagCounter_) {
        reportError("Sequence error, got: " + std::string(done.tagText) + ", expected: " + std::to_string(tagCounter_));
        // The completion that belongs to the command is still to come, or never will: the
        // dialogue cannot go on.
        Close();
        lastCompletion_ = -1;
        return -1;
    }
    lastCompletion_ = imap::IsOk(done.status) ? 1 : -1;
    return lastCompletion_;
}

// Reads up to the completion of the current command. Whatever else ends the wait closes the
// connection, so a caller that gets a negative result must ask IsConnected to know whether the
// session survived.
int ImapClient::ReadStatus() {
    if (!IsConnected()) return -1;
    const imap::Session::Step step = session_.Await(false);
    if (step.end == End::Completion) return completion(response_);
    if (step.end == End::Endless) {
        reportError("The server's answer does not end");
        Close();
        return -1;
    }
    reportError("IMAP OK() didn't complete");
    Close();  // the completion may still come, out of step with the next command
    return step.result;
}

// ---- sending ----

int ImapClient::sendPieces(const std::vector<std::string>& pieces, const std::string& echo) {
    if (!IsConnected()) return -1;
    if (!sentFetch_.empty()) {
        // One command at a time: the answer to the fetch sent ahead is read, and dropped, first.
        sentFetch_.clear();
        // The result is dropped on purpose: a refused fetch must not stop the new command, only a
        // lost connection does.
        ReadStatus();
        if (!IsConnected()) return -1;
    }
    if (idling_) {
        IdleDone();  // no command may follow an IDLE before its completion
        if (!IsConnected()) return -1;
    }
    // Commands are built with tagCounter_ + 1 and the counter steps here: at 4, the command
    // carries tag 5 and completion then expects 5. The step must come after the pending fetch is
    // read, whose completion still bears the old number.
    ++tagCounter_;
    StartAnswer();
    const imap::Session::Step step = session_.Send(pieces, echo);
    if (step.end == End::Sent) return 1;
    if (step.end == End::SendFailed) return step.result;
    return notContinued(step);
}

int ImapClient::SendPiece(std::string_view piece) {
    const int sent = Send(piece.data(), static_cast<int>(piece.size()));
    // After a failed send the server may hold part of a command, so nothing more can follow on
    // this connection.
    if (sent < 0) Close();
    return sent;
}

int ImapClient::sendCommand(const imap::ImapCommand& command) { return sendPieces(command.Pieces(), command.EchoText()); }

// 0 when the command was completed before all its pieces went out (lastCompletion_ tells how).
int ImapClient::runCommand(const imap::ImapCommand& command) {
    const int sent = sendCommand(command);
    if (sent < 0) return sent;
    if (sent == 0) return lastCompletion_;
    return ReadStatus();
}

// 1 when the server asks for more, 0 when it completed the command instead, negative when the
// connection was given up.
int ImapClient::awaitContinuation() {
    const imap::Session::Step step = session_.Await(true);
    return step.end == End::Continuation ? 1 : notContinued(step);
}

int ImapClient::notContinued(const imap::Session::Step& step) {
    if (step.end == End::Completion) {
        // Refused before the literal (NO, BAD): the command is over.
        completion(response_);
        // Set after completion, which may have stored 1: a command that ended before it was fully
        // sent has failed, even if the server said OK.
        lastCompletion_ = -1;
        return 0;
    }
    Close();
    // A read result of 0 is turned into -1, because 0 already means that the command was completed
    // early.
    return step.end == End::ReadFailed && step.result < 0 ? step.result : -1;
}

int ImapClient::simpleCommand(std::string_view text) {
    imap::ImapCommand command(tagCounter_ + 1, text);
    command.End();
    return runCommand(command);
}

// ---- session ----

void ImapClient::clearFolderState() {
    // Forgets the folder's messages and search results. selected_ and the UID values stay;
    // resetSession clears those.
    messageCount = 0;
    currentLength = 0;
    folderSize_ = 0;
    exists_ = 0;
    sizes_.clear();
    uids_.clear();
    results_.clear();
    haveResults_ = false;
    unseen_ = 0;
    recent_ = 0;
}

void ImapClient::resetSession() {
    clearFolderState();
    uidValidity_ = uidNext_ = 0;
    hasSort_ = hasIdle_ = hasStartTls_ = capabilitiesLearnt_ = false;
    idling_ = false;
    loggedIn_ = false;
    selected_ = "";
    tagCounter_ = 0;
    error_.clear();
    sentFetch_.clear();
}

int ImapClient::Open(const Str& host, const Str& port, const Str& certificate, int connectLevel) {
    // The referral allowance is renewed here and not in openSession, which calls itself to follow
    // a referral: renewed there, two servers pointing at each other would never end.
    session_.RenewReferrals();
    return openSession(host, port.empty() ? Str(kDefaultPort) : port, certificate, connectLevel);
}

int ImapClient::openSession(const Str& host, const Str& port, const Str& certificate, int connectLevel) {
    // Must come before resetSession, which clears idling_ and selected_: Disconnect needs them to
    // end an IDLE and to close the folder.
    if (IsConnected()) Disconnect();
    resetSession();
    const int connected = Mailbox::Open(host, port, certificate, connectLevel);
    if (connected < 0) return connected;
    const int greeted = ReadResponseLine();
    if (greeted <= 0) {
        Close();
        return greeted;
    }
    const std::optional<imap::Untagged> greeting = imap::ParseUntagged(response_);
    const std::string_view status = greeting ? greeting->word : std::string_view();
    const std::optional<imap::StatusReferral> referral = greeting ? imap::ReferralOf(response_) : std::nullopt;
    // Tested before BYE, so a server that turns the session away but names another host is
    // followed instead of reported.
    if (referral) {
        Close();
        if (!session_.TakeReferral()) {
            reportError("Too many referrals in a row, not followed: " + std::string(referral->url));
            return -1;
        }
        const imap::Referral& target = referral->target;
        // Without a port in the referral the one used here is kept: a session opened on port 1143
        // goes to 1143 on the new host. A referral at login falls back to 143 instead.
        return openSession(Str(target.host), target.port.empty() ? port : Str(target.port), certificate, connectLevel);
    }
    if (ascii::equalNoCase(status, "BYE")) {
        reportError("The server refused the session: " + std::string(imap::WithoutLineEnd(response_)));
        Close();
        return -1;
    }
    if (ascii::equalNoCase(status, "PREAUTH")) loggedIn_ = true;
    const int asked = simpleCommand("CAPABILITY");
    return asked > 0 && WantsStartTls() ? negotiateTls(asked) : asked;
}

// Called after CAPABILITY succeeded; capability is that result, handed back when the session goes
// on without TLS. why stays null as long as STARTTLS can be tried, and otherwise holds the reason
// it did not happen.
int ImapClient::negotiateTls(int capability) {
    const char* why = loggedIn_ ? "the server's PREAUTH greeting leaves no room for STARTTLS"
                      : !hasStartTls_ ? "the server does not offer STARTTLS"
                                      : nullptr;
    if (!why) {
        const int answer = simpleCommand("STARTTLS");
        if (answer == 1) {
            if (StartTlsNow() != 1) return kTlsFailed;
            // What the server said before TLS counts for nothing now (RFC 3501): ask again.
            hasSort_ = hasIdle_ = hasStartTls_ = capabilitiesLearnt_ = false;
            return simpleCommand("CAPABILITY");
        }
        // With the connection gone there is no plain session to fall back to, whether or not TLS
        // is required.
        if (!IsConnected()) return RefuseWithoutTls("The server ended the session at STARTTLS");
        why = "the server refused STARTTLS";
    }
    if (RequiresTls()) {
        std::string text(why);
        text.front() = ascii::upper(text.front());
        return RefuseWithoutTls(text);
    }
    NotePlainSession(why);
    return capability;
}

int ImapClient::authenticate(sasl::Mechanism mechanism, const Str& user, const Str& secret) {
    const std::string name(sasl::NameOf(mechanism));
    if (!sasl::Available(mechanism)) return refuse(name + " is not available in this build");
    imap::ImapCommand command(tagCounter_ + 1, "AUTHENTICATE");
    command.Atom(name).End();
    const int sent = sendCommand(command);
    if (sent <= 0) return sent == 0 ? lastCompletion_ : sent;
    sasl::Exchange exchange(mechanism, user.str(), secret.str());
    // The server ends this loop with its completion. From round kMaxSaslRounds on, no answer is
    // computed and the exchange is cancelled, so endless challenges can't hold the client.
    for (int round = 0;; ++round) {
        const imap::Session::Step step = session_.Await(true);
        if (step.end == End::Completion) return completion(response_);
        if (step.end != End::Continuation) return notContinued(step);
        // Drops the leading plus sign, the line end and then the blanks: "+ abc" gives "abc", a
        // bare "+" an empty challenge. The view points into response_ and is valid only until the
        // next response is read.
        std::string_view challenge = imap::WithoutLineEnd(std::string_view(response_).substr(1));
        while (!challenge.empty() && challenge.front() == ' ') challenge.remove_prefix(1);
        const std::optional<std::string> answer = round < kMaxSaslRounds ? exchange.Answer(challenge) : std::nullopt;
        // "*" cancels the exchange (RFC 3501); the server then says BAD.
        const std::string line = answer ? *answer + "\r\n" : std::string("*\r\n");
        // The answer may contain the secret, so the echo shows the mask in its place; the
        // cancelling line has nothing to hide.
        EchoCommand(answer ? std::string(kMask) + "\r\n" : line);
        if (SendPiece(line) < 0) return -1;
        if (!answer) {
            // The server still completes the cancelled command, and that line has to be read
            // before another command. The error is reported afterwards, so that it is the one left
            // in error_.
            ReadStatus();
            reportError("The server's " + name + " challenge makes no sense: login given up");
            return -1;
        }
    }
}

int ImapClient::Login(const Str& user, const Str& password) {
    session_.RenewReferrals();
    return loginSession(user, password);
}

int ImapClient::loginSession(const Str& givenUser, const Str& givenPassword) {
    if (!IsConnected()) return -1;
    const Str user(imap::WithoutSurroundingQuotes(givenUser.view()));
    const Str password(imap::WithoutSurroundingQuotes(givenPassword.view()));
    // Built even when a SASL mechanism is used instead: adding both strings is also the check that
    // refuses a bad user name or password before anything is sent.
    imap::ImapCommand command(tagCounter_ + 1, "LOGIN");
    if (!command.String(user.view())) return refuse(describeRefusal("The user name"));
    if (!command.String(password.view(), true)) return refuse(describeRefusal("The password"));
    command.End();
    clearFolderState();
    // Cleared before the login so that afterwards it tells whether the login's own responses
    // brought a capability list.
    capabilitiesLearnt_ = false;
    if (TlsMissing()) return refuse("No login without TLS");
    const int status = sasl.mechanism ? authenticate(*sasl.mechanism, user, SaslSecret(password)) : runCommand(command);
    std::optional<imap::StatusReferral> referral;
    // Looked for whatever the status, so a referral in an OK is followed as well as one in a NO.
    // Only a tagged response counts, since response_ may hold something else when the login was
    // refused locally.
    if (IsConnected() && imap::ParseCompletion(response_).tagged) referral = imap::ReferralOf(response_);
    if (referral) {
        // Copied before Disconnect, whose LOGOUT replaces response_.
        const std::string urlText(referral->url);
        const imap::Referral target = std::move(referral->target);
        Disconnect();
        if (!session_.TakeReferral()) {
            reportError("Too many referrals in a row, not followed: " + urlText);
            return -1;
        }
        const Str port = target.port.empty() ? Str(kDefaultPort) : Str(target.port);
        // openSession rather than Open, so that referrals at the greeting and at login draw on the
        // same allowance.
        const int opened = openSession(Str(target.host), port, Str(""), 0);
        if (opened <= 0) return opened;
        return loginSession(target.user.empty() ? user : Str(target.user), password);
    }
    if (status <= 0) return status;
    loggedIn_ = true;
    // Servers announce more to an authenticated client (SORT, IDLE): learn them again.
    if (!capabilitiesLearnt_) {
        const int asked = simpleCommand("CAPABILITY");
        // A refused CAPABILITY does not undo the login; only a lost connection makes it fail.
        if (asked < 0 && !IsConnected()) return asked;
    }
    return 1;
}

// Ends the session in the order IMAP needs: IDLE first, then CLOSE, which removes the messages
// marked as deleted, then LOGOUT. Each step may lose the connection, so it is tested again before
// the next. Their results are ignored, and without a connection only the local state is cleared.
int ImapClient::Disconnect() {
    if (IsConnected()) {
        if (idling_) IdleDone();
        if (IsConnected() && purgeOnClose && !selected_.empty()) simpleCommand("CLOSE");
        if (IsConnected()) simpleCommand("LOGOUT");
    }
    // Done after the commands, because their untagged responses still pass through interpret and
    // could fill in counts again.
    clearFolderState();
    idling_ = false;
    loggedIn_ = false;
    selected_ = "";
    // Clearing a vector keeps its memory; the tables of a large folder are given back here.
    sizes_.shrink_to_fit();
    uids_.shrink_to_fit();
    results_.shrink_to_fit();
    return Mailbox::Disconnect();
}
