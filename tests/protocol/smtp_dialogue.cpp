/*
 * Turns a dialogue into the steps the loopback server plays, and cuts the bytes the server
 * received back into pieces along the same dialogue. Both directions tell the kMessage and
 * kAnyLine markers from literal commands in the same way, so a new marker has to be handled in
 * scriptOf, splitReceived and commandsOf together. The remaining helpers set the client's and
 * server's waits and open the connection.
 */
#include "protocol/smtp_dialogue.h"

namespace smtptest {

using testsupport::ServerScript;

Dialogue dataAndMessage(const std::string& finalReply) {
    return {{"DATA\r\n", "354 go ahead\r\n"}, {kMessage, finalReply}};
}

ServerScript scriptOf(const Dialogue& dialogue, const std::string& greeting) {
    ServerScript script;
    script.send(greeting);
    for (const Exchange& exchange : dialogue) {
        if (exchange.command == kMessage) script.readUntil("\r\n.\r\n");
        else if (exchange.command == kAnyLine) script.readLine();
        else script.expectLine(exchange.command);
        // With an empty reply the server goes straight on to read the next exchange.
        if (!exchange.reply.empty()) script.send(exchange.reply);
    }
    return script;
}

Transcript splitReceived(const std::string& received, const Dialogue& dialogue) {
    Transcript transcript;
    std::size_t at = 0;
    for (const Exchange& exchange : dialogue) {
        // A session that ended early yields fewer commands than commandsOf lists, so comparing the
        // two shows what is missing.
        if (at >= received.size()) break;
        const std::string marker = exchange.command == kMessage ? "\r\n.\r\n" : "\n";
        std::size_t end = received.find(marker, at);
        // Without its end marker a piece runs to the end of the input, so a half-sent line is
        // still recorded.
        end = end == std::string::npos ? received.size() : end + marker.size();
        std::string piece = received.substr(at, end - at);
        at = end;
        if (exchange.command == kMessage) transcript.messages.push_back(piece);
        else if (exchange.command == kAnyLine) transcript.commands.push_back(kAnyLine);
        else transcript.commands.push_back(piece);
    }
    // Bytes beyond the dialogue become an extra command, which makes the comparison with
    // commandsOf fail.
    if (at < received.size()) transcript.commands.push_back("<more>" + received.substr(at));
    return transcript;
}

std::vector<std::string> commandsOf(const Dialogue& dialogue) {
    std::vector<std::string> commands;
    for (const Exchange& exchange : dialogue) {
        if (exchange.command != kMessage) commands.push_back(exchange.command);
    }
    return commands;
}

void prepareClient(SmtpClient& client) {
    client.timeout = 5;
    client.replyWaits = 5;
}

int openOn(SmtpClient& client, const testsupport::LoopbackServer& server) {
    return client.Open(Str(server.host()), Str(server.portText()), nullptr, 0);
}

testsupport::ServerOptions serverOptions() {
    testsupport::ServerOptions options;
    options.stepTimeout = std::chrono::seconds(5);
    return options;
}

}  // namespace smtptest
