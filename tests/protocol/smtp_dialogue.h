// SMTP dialogues for the scripted loopback server: a dialogue is the list of exchanges the server
// plays after its greeting, each the exact line the client must send and the server's answer.
// The server checks every line as it comes (a different line ends the script and is recorded as
// a failure); afterwards the test splits what the server received back into command lines and
// message texts and compares them with what the dialogue expected.
#pragma once

#include <string>
#include <vector>

#include "send/smtp_client.h"
#include "support/loopback_server.h"

namespace smtptest {

// The command of an exchange that takes the message data, up to and including "\r\n.\r\n".
inline const std::string kMessage = "<message>";
// The command of an exchange that takes any one line (EHLO and HELO carry the local host name).
inline const std::string kAnyLine = "<any line>";

struct Exchange {
    std::string command;  // the exact line the client sends, kMessage or kAnyLine
    std::string reply;    // the server's answer ("" for none)
};
using Dialogue = std::vector<Exchange>;

// A whole EHLO reply of continuation lines that announces every extension the client knows.
inline const std::string kFullEhloReply =
    "250-mx.example.test greets you\r\n"
    "250-8BITMIME\r\n"
    "250-DSN\r\n"
    "250-ETRN\r\n"
    "250-STARTTLS\r\n"
    "250-AUTH PLAIN LOGIN\r\n"
    "250 SIZE 10240000\r\n";
inline const std::string kPlainEhloReply = "250-mx.example.test greets you\r\n250 SIZE 10240000\r\n";

inline Exchange ehlo(const std::string& reply = kPlainEhloReply) { return {kAnyLine, reply}; }
inline Exchange quit() { return {"QUIT\r\n", "221 bye\r\n"}; }
// "DATA", its 354 and the message with its final reply.
Dialogue dataAndMessage(const std::string& finalReply = "250 queued\r\n");

// The server script: the greeting, then the dialogue; the connection closes after the last step.
testsupport::ServerScript scriptOf(const Dialogue& dialogue, const std::string& greeting = "220 mx.example.test ESMTP\r\n");

// What one connection received, split along the dialogue.
struct Transcript {
    std::vector<std::string> commands;  // every command line (kAnyLine lines as "<any line>")
    std::vector<std::string> messages;  // every message text, its final ".\r\n" included
};
Transcript splitReceived(const std::string& received, const Dialogue& dialogue);
// The command lines a dialogue expects, in order (as splitReceived gives them).
std::vector<std::string> commandsOf(const Dialogue& dialogue);

// A client for tests: short reply waits and socket time-outs, so that no failure hangs a test.
void prepareClient(SmtpClient& client);
// Open on the server's address and port.
int openOn(SmtpClient& client, const testsupport::LoopbackServer& server);

// Server options for these tests: a short step time.
testsupport::ServerOptions serverOptions();

}  // namespace smtptest
