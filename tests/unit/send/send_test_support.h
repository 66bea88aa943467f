// Helpers of the Sender tests: a Sender whose Send captures the bytes instead of writing to a
// socket, a temporary folder for attachment files, and checks and decoders for what was written.
#pragma once

#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "codec/byte_sink.h"
#include "codec/uuencode.h"
#include "send/sender.h"

namespace sendtest {

// Captures every Send; ReadReply answers as a server that accepts, without a connection.
class CapturingSender : public Sender {
public:
    int Send(const char* data, int length) override {
        wire.append(data, static_cast<std::size_t>(length));
        ++sends;
        return length;
    }
    int Login(const Str&, const Str&) override { return 1; }
    int ReadReply() override {
        ++replies;
        return 1;
    }
    int Progress(std::int32_t percentage) override {
        progress.push_back(percentage);
        return 0;
    }

    // The protected writer pieces the tests drive directly.
    using Sender::DateHeaderValueAt;
    using Sender::SendContent;
    using Sender::BeginContent;
    using Sender::EndContent;
    using Sender::WriteFilePart;
    using Sender::commandBufferSize_;

    // A plain message from the usual test addresses.
    int SendPlain(const std::string& to, const std::string& body, const std::string& subject = "Hi",
                  const std::string& cc = "") {
        return SendMessage("a@example.org", "", to, subject, body.data(),
                           static_cast<std::uint32_t>(body.size()), "", cc, "", "");
    }

    std::string wire;
    int sends = 0;
    int replies = 0;
    std::vector<std::int32_t> progress;
};

// Replaces what changes from run to run with fixed marks: the Date value, the X-Mailer value
// (checked for its form first) and the MIME boundaries (B1, B2, B3 in order of appearance).
inline std::string normalized(const std::string& wire) {
    std::string out = std::regex_replace(wire, std::regex("Date: [^\r\n]*\r\n"), "Date: <date>\r\n");
    const std::regex mailer("X-Mailer: ZELKOR \\([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\)\r\n");
    out = std::regex_replace(out, mailer, "X-Mailer: <mailer>\r\n");
    std::map<std::string, std::string> names;
    const std::regex boundary("NEXT_PART_[0-9]+_[0-9]+_[0-9]+");
    std::string result;
    auto begin = std::sregex_iterator(out.begin(), out.end(), boundary);
    std::size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
        auto [slot, added] = names.emplace(it->str(), "B" + std::to_string(names.size() + 1));
        result.append(out, last, static_cast<std::size_t>(it->position()) - last);
        result += slot->second;
        last = static_cast<std::size_t>(it->position() + it->length());
    }
    result.append(out, last);
    return result;
}

// The common header block of CapturingSender::SendPlain with the default settings, up to the Date.
inline std::string standardHeaders(const std::string& recipients, const std::string& subject = "Hi") {
    return recipients + "From: a@example.org\r\nSubject: " + subject +
           "\r\nMIME-Version: 1.0\r\nX-Mailer: <mailer>\r\nDate: <date>\r\n";
}

// Every LF on the wire ends a CR LF pair.
inline bool onlyCrLf(const std::string& wire) {
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\n' && (i == 0 || wire[i - 1] != '\r')) return false;
    }
    return true;
}

// The message as the server takes it: the DATA content must end with the first "\r\n.\r\n" (a
// lone "." line anywhere earlier would end it too soon); dot-stuffing is undone.
inline std::string receivedMessage(const std::string& wire) {
    const std::string mark = "\r\n.\r\n";
    EXPECT_NE(wire.rfind(".\r\n", 0), 0u) << "the message starts with a lone '.' line";
    const std::size_t end = wire.find(mark);
    EXPECT_EQ(end, wire.size() - mark.size()) << "a lone '.' line ends the message early";
    if (end == std::string::npos) return "";
    const std::string content = wire.substr(0, end + 2);
    std::string message;
    std::size_t pos = 0;
    while (pos < content.size()) {
        std::size_t lineEnd = content.find("\r\n", pos);
        lineEnd = lineEnd == std::string::npos ? content.size() : lineEnd + 2;
        std::size_t from = pos;
        if (content[from] == '.') ++from;
        message.append(content, from, lineEnd - from);
        pos = lineEnd;
    }
    return message;
}

// The content of the part whose headers hold marker: from behind its blank line up to the CR LF
// before the next boundary line.
inline std::string partContent(const std::string& message, const std::string& marker) {
    const std::size_t at = message.find(marker);
    if (at == std::string::npos) return "<no part with " + marker + ">";
    const std::size_t start = message.find("\r\n\r\n", at);
    if (start == std::string::npos) return "<no blank line>";
    const std::size_t end = message.find("\r\n--NEXT_PART_", start + 4);
    return message.substr(start + 4, end == std::string::npos ? std::string::npos : end - start - 4);
}

inline std::string base64Decoded(const std::string& text) {
    MemorySink out;
    Base64Decoder decoder(out, '/');
    decoder.Write(text.data(), text.size());
    decoder.Finish();
    return std::string(out.View());
}

inline std::string uudecoded(const std::string& text) {
    std::size_t pos = text.find('\n');
    Uudecoder decoder(text.substr(0, pos), 1024);
    while (pos != std::string::npos && pos + 1 < text.size()) {
        std::size_t next = text.find('\n', pos + 1);
        std::string line = text.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end") break;
        decoder.DecodeLine(line.data(), static_cast<long>(line.size()));
        pos = next;
    }
    return std::string(decoder.Data(), decoder.Count());
}

// Quoted-printable decoding as a receiver does it (soft breaks removed, =XX turned to bytes).
inline std::string qpDecoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            out += text[i];
        } else if (text.compare(i + 1, 2, "\r\n") == 0) {
            i += 2;
        } else {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
    }
    return out;
}

using testsupport::TempFolder;

}  // namespace sendtest
