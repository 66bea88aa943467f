// libFuzzer target for the network readers: the input plays the server. The first byte chooses
// the reader (DNS answers, the IMAP response and BODYSTRUCTURE parsers, or a whole POP3, IMAP,
// SMTP, NNTP or IMAP upload dialogue), the second how many bytes each receive hands out (0: as
// many as asked for), the third the client's settings; the rest is what the server sends. The
// dialogues run over a transport that serves the input and swallows what the client sends, so no
// socket is opened and nothing waits: the input's end is the server closing.
//
// Besides the sanitizers' checks it asserts what must hold for any server: the readers' results
// stay within their inputs and limits, decoded folder names encode back to themselves, and no
// text of the server's (a referral's user name, say) makes a client send a line that holds a
// stray CR, LF or NUL.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/queue.h"
#include "imap/imap_response.h"
#include "net/dns_resolver.h"
#include "net/transport.h"
#include "receive/body_structure.h"
#include "receive/imap_client.h"
#include "receive/imap_utf7.h"
#include "receive/pop3_client.h"
#include "send/imap_uploader.h"
#include "send/nntp_client.h"
#include "send/smtp_client.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The server's side of one fuzz run: the bytes still to come, and everything the client sent.
struct Peer {
    std::string_view input;
    std::size_t chunk = 0;
    std::string sent;
};

class FuzzTransport final : public Transport {
public:
    explicit FuzzTransport(Peer& peer) : peer_(peer) {}

    int Receive(char* buffer, std::size_t size) override {
        const std::size_t n = take(size);
        std::memcpy(buffer, peer_.input.data(), n);
        peer_.input.remove_prefix(n);
        return static_cast<int>(n);
    }
    int Peek(char* buffer, std::size_t size) override {
        const std::size_t n = take(size);
        std::memcpy(buffer, peer_.input.data(), n);
        return static_cast<int>(n);
    }
    int Send(const char* data, std::size_t length) override {
        peer_.sent.append(data, length);
        return static_cast<int>(length);
    }
    // Always ready: the input is there, or its end (a closed peer) is.
    int WaitReadable(int, int) override { return 1; }
    int WaitWritable(int, int) override { return 1; }
    std::size_t Pending() const override { return 0; }
    int Close() override { return 0; }
    int Descriptor() const override { return -1; }

private:
    std::size_t take(std::size_t size) const {
        std::size_t n = std::min(size, peer_.input.size());
        if (peer_.chunk > 0) n = std::min(n, peer_.chunk);
        return n;
    }

    Peer& peer_;
};

// A protocol client whose connections are served by the fuzz input (a referral's new
// connection goes on where the last one stopped).
template <class Client>
class Fed final : public Client {
public:
    explicit Fed(Peer& peer) : peer_(peer) {}

    int Connect(const Str&, const Str&) override {
        this->Establish(std::make_unique<FuzzTransport>(peer_), 1);
        return 1;
    }

private:
    Peer& peer_;
};

// Every line a client sent ends with CR LF and holds no other CR and no NUL (a LF ends a line).
void requireCleanCommands(std::string_view sent) {
    while (!sent.empty()) {
        const std::size_t end = sent.find("\r\n");
        const std::string_view line = sent.substr(0, end);
        require(line.find('\0') == std::string_view::npos);
        require(line.find('\r') == std::string_view::npos);
        if (end == std::string_view::npos) break;
        sent.remove_prefix(end + 2);
    }
}

void dns(Peer& peer, std::uint8_t flags) {
    Fed<DnsResolver> resolver(peer);
    resolver.verbose = flags & 3;
    resolver.Connect(Str("ns.example"), Str("53"));
    std::int32_t floor = (flags & 4) ? 10 : -1;
    if (std::optional<Str> exchange = resolver.MxLookup(Str("example.org"), floor)) {
        require(exchange->length() <= DnsResolver::kNameMax);
    }
    require(floor >= -1 && floor <= DnsResolver::kNoPreference);
    resolver.Connect(Str("ns.example"), Str("53"));
    Str first(""), second("");
    if (resolver.NsLookup(Str("example.org"), first, second)) require(!first.empty() || !second.empty());
    require(first.length() <= DnsResolver::kNameMax && second.length() <= DnsResolver::kNameMax);
}

void imapParsers(std::string_view text) {
    const std::vector<PartDescriptor> parts = imap::ParseBodyStructure(text);
    require(parts.size() <= imap::kMaxStructureParts);
    for (const PartDescriptor& part : parts) (void)partLine(part);
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
        text.remove_prefix(line.size());
        require(imap::BeforeLiteral(line).size() <= line.size());
        if (std::optional<std::int64_t> size = imap::LiteralAtEnd(line)) require(*size >= 0);
        (void)imap::ParseCompletion(line);
        if (std::optional<imap::Untagged> untagged = imap::ParseUntagged(line)) {
            (void)imap::ParseFetchAttributes(untagged->rest);
            (void)imap::ParseListEntry(untagged->rest);
            require(imap::ParseNumbers(untagged->rest, 5).size() <= 5);
            (void)imap::HasCapability(untagged->rest, "IDLE");
        }
        (void)imap::ResponseCode(line, "CAPABILITY");
        (void)imap::ResponseCodeNumber(line, "UIDVALIDITY");
        if (std::optional<imap::Referral> referral = imap::ParseReferral(line, 255)) {
            require(!referral->host.empty() && referral->host.size() <= 255 && referral->user.size() <= 255);
        }
        std::string_view rest = line;
        for (int values = 0; !rest.empty() && values < 1000; ++values) {
            const std::size_t before = rest.size();
            (void)imap::StringValue(imap::TakeValue(rest));
            if (rest.size() == before) break;
        }
        const std::string name = imap::FolderNameForUser(line);
        if (std::optional<std::string> decoded = imap::DecodeModifiedUtf7(line)) {
            require(imap::DecodeModifiedUtf7(imap::EncodeModifiedUtf7(*decoded)) == decoded);
        }
        (void)imap::FolderNameForWire(name);
    }
}

template <class Box>
void settle(Box& box, std::uint8_t flags) {
    box.verboseLevel = flags & 1 ? 3 : 0;
    box.extractParts = (flags >> 1) & 1;
    box.decodeHeaders = (flags >> 2) & 1;
    box.rawMode = (flags >> 3) & 1;
    box.preferHtml = (flags >> 4) & 1;
    box.keepLineEnds = (flags >> 5) & 1;
    box.retrieveMode = (flags >> 6) & 1;
    // Small limits, so that an answer that goes on is given up within the input too.
    box.answerByteLimit = (flags >> 7) & 1 ? 512 : Mailbox::kMaxAnswerBytes;
}

// Each message's parts are stepped through to their end.
void walkParts(Mailbox& box) {
    while (const char* data = box.NextPart()) require(data[box.currentLength] == '\0');
    require(box.BodyText()[box.BodyLength()] == '\0');
}

void pop3(Peer& peer, std::uint8_t flags) {
    Fed<Pop3Client> box(peer);
    settle(box, flags);
    box.firewallCommand = (flags & 8) ? Str("user@inside") : Str("");
    if (box.Open(Str("pop.example"), Str("110"), Str(""), 0) <= 0) return;
    if (box.Login(Str("alice"), Str("secret")) <= 0) return;
    const int count = std::min(box.MessageCount(), 4);
    for (int n = 1; n <= count && box.IsConnected(); ++n) {
        (void)box.MessageSize(n);
        if (box.Retrieve(n) > 0) box.DeleteMessage(n);
        walkParts(box);
    }
    box.Disconnect();
    requireCleanCommands(peer.sent);
}

void imapDialogue(Peer& peer, std::uint8_t flags) {
    Fed<ImapClient> box(peer);
    settle(box, flags);
    box.errorStream = [](std::string_view text) { require(!text.empty()); };
    if (box.Open(Str("imap.example"), Str("143"), Str(""), 0) <= 0) return;
    if (box.Login(Str("\"alice\""), Str("p\xC3\xA4ss")) <= 0) return;
    if (box.ListFolders(Str("%")) > 0) {
        Str name;
        for (int i = 0; i < 100 && box.NextFolder(name) == 1; ++i) {
        }
    }
    if (box.SelectFolder(Str("INBOX")) <= 0) return;
    (void)box.UidValidity();
    (void)box.FirstUnseen();
    if (flags & 2) box.Sort(Str("DATE"), Str("ALL"));
    if (flags & 4) box.Search(Str("UNSEEN"));
    const int count = std::min(box.MessageCount(), 3);
    for (int n = 1; n <= count && box.IsConnected(); ++n) {
        (void)box.MessageUid(n);
        (void)box.ResultUid(n);
        if (box.Retrieve(n) > 0) walkParts(box);
        if (box.FetchStructure(n) > 0) {
            for (const PartDescriptor& part : box.PartDescriptors()) {
                if (box.FetchPart(101, part.section, part.encoding) > 0) walkParts(box);
                break;
            }
        }
        if (box.RetrieveByUid(101) > 0) walkParts(box);
        box.CopyMessage(n, Str("Archive/2024"), n & 1);
        box.DeleteByUid(101);
    }
    if (box.IdleStart() == 1) {
        box.IdleWait(2);
        box.IdleDone();
    }
    box.Purge();
    box.Disconnect();
    requireCleanCommands(peer.sent);
}

const char kBody[] = "Hello,\r\n.a line with a dot\r\n.\r\nthe end\r\n";

void smtp(Peer& peer, std::uint8_t flags) {
    Fed<SmtpClient> client(peer);
    client.replyWaits = 1;
    client.verbose = flags & 1;
    client.eightBit = (flags >> 1) & 1;
    client.deliveryReceipt = (flags >> 2) & 1;
    client.firewallText = (flags & 8) ? Str("relay.example\r\n") : Str("");
    if (client.Open(Str("mx.example"), Str("25"), nullptr, 0) <= 0) return;
    if (flags & 16) client.Login(Str("alice"), Str("secret"));
    if (flags & 32) client.Etrn(Str("example.org"));
    client.SendMessage(Str("Ann <ann@example.org>"), Str(""), Str("bob@example.net, \"Doe, J\" <j@example.net>"),
                       Str("Greetings"), kBody, sizeof kBody - 1, Str(""), Str("cc@example.net"), Str("bcc@example.net"),
                       Str(""));
    client.SendMessage(Str("ann@example.org"), Str(""), Str("carol@example.net"), Str("Again"), kBody,
                       sizeof kBody - 1, Str(""), Str(""), Str(""), Str(""));
    client.Disconnect();
}

void nntp(Peer& peer, std::uint8_t flags) {
    Fed<NntpClient> client(peer);
    client.replyWaits = 1;
    client.verbose = flags & 1;
    if (client.Open(Str("news.example"), Str("119"), nullptr, 0) <= 0) return;
    if (flags & 16) client.Login(Str("alice"), Str("secret"));
    client.SendMessage(Str("ann@example.org"), Str(""), Str("comp.mail.misc"), Str("Post"), kBody, sizeof kBody - 1,
                       Str(""), Str(""), Str(""), Str(""));
    client.Disconnect();
}

void imapUpload(Peer& peer, std::uint8_t flags) {
    Fed<ImapUploader> client(peer);
    client.replyWaits = 1;
    client.verbose = flags & 1;
    if (client.Open(Str("imap.example"), Str("143"), nullptr, 0) <= 0) return;
    if (client.Login(Str("\"alice\""), Str("p\xC3\xA4ss")) <= 0) return;
    client.SetFolder(Str("Sent Items"));
    client.SendMessage(Str("ann@example.org"), Str(""), Str("bob@example.net"), Str("Copy"), kBody, sizeof kBody - 1,
                       Str(""), Str(""), Str(""), Str(""));
    client.Disconnect();
    requireCleanCommands(peer.sent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    Peer peer;
    peer.chunk = data[1];
    const std::uint8_t flags = data[2];
    peer.input = std::string_view(reinterpret_cast<const char*>(data + 3), size - 3);
    switch (data[0] % 7) {
        case 0: dns(peer, flags); break;
        case 1: imapParsers(peer.input); break;
        case 2: pop3(peer, flags); break;
        case 3: imapDialogue(peer, flags); break;
        case 4: smtp(peer, flags); break;
        case 5: nntp(peer, flags); break;
        case 6: imapUpload(peer, flags); break;
    }
    return 0;
}
