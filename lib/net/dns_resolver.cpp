#include "net/dns_resolver.h"

#include "base/ascii.h"
#include "base/echo.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// The process-wide query counter; each query takes the value after incrementing it.
std::uint16_t queryCounter = 0;

constexpr std::size_t kHeaderSize = 12;
constexpr std::uint16_t kFlagsRecursionDesired = 0x0100;
constexpr std::uint16_t kClassIn = 1;
constexpr std::size_t kDumpWidth = 16;

std::uint16_t word(const unsigned char* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint32_t longWord(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void putWord(std::string& out, std::uint16_t value) {
    out.push_back(static_cast<char>(value >> 8));
    out.push_back(static_cast<char>(value & 0xff));
}

const char* queryTypeName(std::uint16_t type) {
    switch (type) {
        case DnsResolver::kTypeMx: return "MX";
        case DnsResolver::kTypeAaaa: return "AAAA";
        case DnsResolver::kTypeA: return "A";
        case DnsResolver::kTypeNs: return "NS";
        default: return "ALL";
    }
}

const char* recordTypeName(std::uint16_t type) {
    switch (type) {
        case DnsResolver::kTypeMx: return "MX";
        case DnsResolver::kTypeA: return "A";
        case DnsResolver::kTypeNs: return "NS";
        default: return "?";
    }
}

// The question name as labels: the domain cut at each '.'. Empty pieces (a final '.', or "..")
// are left out rather than written as a zero length, which would end the name early. Nothing
// when a label or the whole name is longer than the wire format allows, or when no label is
// left: a recipient without a domain must not turn into a question about the root.
std::optional<std::string> encodeName(std::string_view domain) {
    if (domain.size() > DnsResolver::kQueryNameMax) return std::nullopt;
    std::string out;
    while (!domain.empty()) {
        std::size_t dot = domain.find('.');
        std::string_view label = domain.substr(0, dot);
        if (label.size() > DnsResolver::kLabelMax) return std::nullopt;
        if (!label.empty()) {
            out.push_back(static_cast<char>(label.size()));
            out.append(label);
        }
        if (dot == std::string_view::npos) break;
        domain.remove_prefix(dot + 1);
    }
    if (out.empty()) return std::nullopt;
    out.push_back('\0');
    return out;
}

// How a name walk reports each label and each pointer, for the verbose log.
struct NameEvents {
    virtual void label(std::size_t length) = 0;
    virtual void pointer(std::size_t offset, unsigned firstByteLow) = 0;
    virtual ~NameEvents() = default;
};

struct NoEvents final : NameEvents {
    void label(std::size_t) override {}
    void pointer(std::size_t, unsigned) override {}
};

// Walks the name that starts at start in the message. Its own bytes must end before limit.
// With follow, compression pointers are followed and the labels are gathered into out (each
// followed by '.', cut at kNameMax characters); without, a pointer simply ends the name.
//
// A followed pointer must point before the start of the piece it was found in, and that piece's
// labels must end before where the walk came from: the pieces never overlap, so a chain of
// pointers (loops included) ends within the message. The position after the name's own bytes,
// or nothing when the name is malformed or runs past the bytes it may use.
std::optional<std::size_t> walkName(const std::vector<unsigned char>& message, std::size_t start,
                                    std::size_t limit, bool follow, std::string* out, NameEvents& events) {
    limit = std::min(limit, message.size());
    std::size_t pos = start;
    std::size_t pieceStart = start;
    std::optional<std::size_t> end;
    for (;;) {
        if (pos >= limit) return std::nullopt;
        unsigned char length = message[pos];
        if (length == 0) return end ? end : pos + 1;
        if ((length & 0xC0) == 0xC0) {
            if (pos + 1 >= limit) return std::nullopt;
            std::size_t offset = (static_cast<std::size_t>(length & 0x3F) << 8) | message[pos + 1];
            events.pointer(offset, length & 0x3F);
            if (!end) end = pos + 2;
            if (!follow) return end;
            if (offset >= pieceStart) return std::nullopt;
            limit = pieceStart;
            pieceStart = pos = offset;
            continue;
        }
        if (length & 0xC0) return std::nullopt;  // the reserved label kinds 01 and 10
        if (pos + 1 + length > limit) return std::nullopt;
        events.label(length);
        if (out) {
            for (std::size_t i = 0; i < length && out->size() < DnsResolver::kNameMax; ++i)
                out->push_back(static_cast<char>(message[pos + 1 + i]));
            if (out->size() < DnsResolver::kNameMax) out->push_back('.');
        }
        pos += 1 + length;
    }
}

}  // namespace

namespace {

// A response as it arrived, with its header words (when it was long enough to have them).
struct Response {
    std::vector<unsigned char> bytes;
    bool hasHeader = false;
    std::uint16_t id = 0, flags = 0, questions = 0, answers = 0, authorities = 0, additionals = 0;

    explicit Response(std::vector<unsigned char> received) : bytes(std::move(received)) {
        if (bytes.size() < kHeaderSize) return;
        const unsigned char* h = bytes.data();
        hasHeader = true;
        id = word(h);
        flags = word(h + 2);
        questions = word(h + 4);
        answers = word(h + 6);
        authorities = word(h + 8);
        additionals = word(h + 10);
    }
    int rcode() const { return flags & 15; }
    // A response code other than 0, or no answer record, is no answer.
    bool answered() const { return hasHeader && rcode() == 0 && answers > 0; }
};

// The verbose log of a walk through the labels of one name, in the words of each section.
class LoggedEvents final : public NameEvents {
public:
    enum class Section { Question, Owner, Data };
    LoggedEvents(const DnsResolver& resolver, int level, Section section, std::size_t toGo = 0)
        : verbose_(resolver.verbose >= level), section_(section), toGo_(toGo) {}

    void label(std::size_t length) override {
        if (!verbose_) return;
        switch (section_) {
            case Section::Question: line("Got q_len: " + std::to_string(length)); break;
            case Section::Owner: line("Got [" + std::to_string(toGo_) + "] rs_len: " + std::to_string(length)); break;
            case Section::Data: line("Got len: " + std::to_string(length)); break;
        }
    }
    void pointer(std::size_t offset, unsigned firstByteLow) override {
        if (!verbose_) return;
        switch (section_) {
            case Section::Question: break;
            case Section::Owner: line("Got [" + std::to_string(toGo_) + "] rs_offset: " + std::to_string(offset)); break;
            case Section::Data:
                line("Got rs_offset: " + std::to_string(offset) + "(" + std::to_string(firstByteLow) + ")");
                break;
        }
    }

private:
    static void line(const std::string& text) { echoPeerText(text + "\n"); }
    bool verbose_;
    Section section_;
    std::size_t toGo_;
};

// One answer (or authority) record whose data lies wholly within the response.
struct Record {
    std::uint16_t type;
    std::size_t data;    // offset of the record data
    std::size_t length;  // its length, as the record says
    std::size_t owner;   // offset of the owner name
    bool authority;      // the record is of the authority section
};

// Skips the questions and hands each answer record to onRecord, in order, and with authority
// the authority records after them; stops at the first name or record that runs past the
// response, or when onRecord returns false.
template <class OnRecord>
void walkAnswers(const DnsResolver& resolver, const Response& response, OnRecord onRecord, bool authority = false);

}  // namespace

DnsResolver::DnsResolver() : TcpClient(0, '\n') { timeout = kDefaultTimeoutSeconds; }

DnsResolver::~DnsResolver() = default;

int DnsResolver::Disconnect() { return IsConnected() ? TcpClient::Disconnect() : 1; }

std::uint16_t DnsResolver::LastQueryId() noexcept { return queryCounter; }

void DnsResolver::log(const std::string& line) const {
    if (verbose >= 1) echoPeerText(line + "\n");
}

bool DnsResolver::readFully(unsigned char* buffer, std::size_t size, std::size_t& got) {
    using Clock = std::chrono::steady_clock;
    const std::int32_t budget = timeout;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(budget < 0 ? 0 : budget);
    got = 0;
    while (got < size) {
        if (budget >= 0) {
            auto left = std::chrono::ceil<std::chrono::seconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            timeout = static_cast<std::int32_t>(left);
        }
        int chunk = static_cast<int>(std::min<std::size_t>(size - got, 1 << 16));
        int n = Read(reinterpret_cast<char*>(buffer + got), chunk);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    timeout = budget;
    return got == size;
}

bool DnsResolver::exchange(const Str& domain, std::uint16_t type, std::vector<unsigned char>& bytes) {
    log(std::string("Query for (") + queryTypeName(type) + ") '" + domain.str() + "'");
    if (!IsConnected()) return false;
    std::optional<std::string> name = encodeName(domain.view());
    if (!name) return false;

    std::string query;
    putWord(query, 0);  // the length prefix, filled in below
    putWord(query, ++queryCounter);
    putWord(query, kFlagsRecursionDesired);
    putWord(query, 1);
    putWord(query, 0);
    putWord(query, 0);
    putWord(query, 0);
    query += *name;
    putWord(query, type);
    putWord(query, kClassIn);
    const std::size_t messageLength = query.size() - 2;
    query[0] = static_cast<char>(messageLength >> 8);
    query[1] = static_cast<char>(messageLength & 0xff);

    log("Write " + std::to_string(messageLength) + " bytes");
    if (Send(query.data(), static_cast<int>(query.size())) <= 0) {
        log("Request write failure");
        Disconnect();
        return false;
    }

    // One time budget for the whole reply: a server that trickles bytes can't hold us longer.
    unsigned char prefix[2];
    std::size_t got = 0;
    if (!readFully(prefix, 2, got)) {
        log("Response read failure");
        Disconnect();
        return false;
    }
    const std::size_t length = word(prefix);
    log("Response len = " + std::to_string(length));
    bytes.assign(length, 0);
    if (!readFully(bytes.data(), length, got)) {
        log("Response " + std::to_string(got) + " < len");
        bytes.resize(got);
        // The rest may still come later and would be read as the next reply: start afresh.
        Disconnect();
    }

    if (verbose >= 2) {
        const std::vector<unsigned char>& b = bytes;
        for (std::size_t line = 0; line < b.size(); line += kDumpWidth) {
            char piece[32];
            std::snprintf(piece, sizeof piece, "%08zx    ", line);
            std::string text = piece;
            std::size_t count = std::min(kDumpWidth, b.size() - line);
            for (std::size_t i = 0; i < count; ++i) {
                std::snprintf(piece, sizeof piece, "%02x ", b[line + i]);
                text += piece;
            }
            text.append(kDumpWidth - count, ' ');
            for (std::size_t i = 0; i < count; ++i) {
                unsigned char c = b[line + i];
                text.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '.');
            }
            echoText(text + "\n");
        }
    }

    Response response(bytes);
    if (!response.hasHeader) return true;  // too short for a header: no answer
    char id[8];
    std::snprintf(id, sizeof id, "%x", response.id);
    log("Response id = " + std::string(id) + ", resp = " + std::to_string(response.rcode()) + ", " +
        std::to_string(response.questions) + "/" + std::to_string(response.answers) + "/" +
        std::to_string(response.authorities) + "/" + std::to_string(response.additionals));
    return true;
}

namespace {

template <class OnRecord>
void walkAnswers(const DnsResolver& resolver, const Response& response, OnRecord onRecord, bool authority) {
    const std::vector<unsigned char>& b = response.bytes;
    auto say = [&](int level, const std::string& text) {
        if (resolver.verbose >= level) echoPeerText(text + "\n");
    };
    std::size_t pos = kHeaderSize;
    for (unsigned q = 0; q < response.questions; ++q) {
        LoggedEvents events(resolver, 2, LoggedEvents::Section::Question);
        std::optional<std::size_t> end = walkName(b, pos, b.size(), false, nullptr, events);
        if (!end || *end + 4 > b.size()) return;
        pos = *end;
        say(2, "Got q_type: " + std::to_string(word(&b[pos])));
        say(2, "Got q_class: " + std::to_string(word(&b[pos + 2])));
        pos += 4;
    }
    const unsigned records = response.answers + (authority ? response.authorities : 0u);
    for (unsigned i = 0; i < records; ++i) {
        LoggedEvents events(resolver, 1, LoggedEvents::Section::Owner, records - i);
        const std::size_t owner = pos;
        std::optional<std::size_t> end = walkName(b, pos, b.size(), false, nullptr, events);
        if (!end || *end + 10 > b.size()) return;
        pos = *end;
        Record record{word(&b[pos]), pos + 10, word(&b[pos + 8]), owner, i >= response.answers};
        say(1, "Got type: " + std::to_string(record.type) + "[" + recordTypeName(record.type) + "]");
        say(1, "Got class: " + std::to_string(word(&b[pos + 2])));
        say(1, "Got ttl: " + std::to_string(longWord(&b[pos + 4])));
        say(1, "Got rdlength: " + std::to_string(record.length));
        if (record.data + record.length > b.size()) return;
        if (!onRecord(record)) return;
        // The record's own length says where the next one starts, whatever its data held.
        pos = record.data + record.length;
    }
}

// A name inside record data: its own bytes stay within the data, pointers may reach back.
std::optional<std::string> dataName(const DnsResolver& resolver, const std::vector<unsigned char>& b,
                                    std::size_t start, const Record& record) {
    LoggedEvents events(resolver, 1, LoggedEvents::Section::Data);
    std::string name;
    if (!walkName(b, start, record.data + record.length, true, &name, events)) return std::nullopt;
    return name;
}

// A name in lower case without its final '.', for comparing names.
std::string comparable(std::string name) {
    if (!name.empty() && name.back() == '.') name.pop_back();
    for (char& c : name) c = ascii::lower(c);
    return name;
}

// Whether the record's owner is the domain or one of its parents below the root: the zone cut
// of a referral on the way to the domain. A referral upwards (to the root) leads nowhere nearer.
bool ownerLeadsTo(const std::vector<unsigned char>& b, const Record& record, std::string_view domain) {
    NoEvents quiet;
    std::string owner;
    if (!walkName(b, record.owner, record.data, true, &owner, quiet)) return false;
    owner = comparable(std::move(owner));
    const std::string name = comparable(std::string(domain));
    if (owner.empty() || owner.size() > name.size()) return false;
    if (owner.size() == name.size()) return owner == name;
    return name.compare(name.size() - owner.size(), owner.size(), owner) == 0 &&
           name[name.size() - owner.size() - 1] == '.';
}

}  // namespace

std::optional<Str> DnsResolver::MxLookup(const Str& domain, std::int32_t& floor) {
    static constexpr std::uint16_t kOrder[] = {kTypeMx, kTypeAaaa, kTypeA, kTypeAny};
    std::int32_t best = kNoPreference;
    for (std::uint16_t type : kOrder) {
        std::vector<unsigned char> bytes;
        if (!exchange(domain, type, bytes)) return std::nullopt;
        Response response(std::move(bytes));
        if (!response.answered()) {
            if (type == kTypeAny) return std::nullopt;
            continue;
        }
        std::string result;
        bool mxSeen = false;
        walkAnswers(*this, response, [&](const Record& record) {
            const std::vector<unsigned char>& b = response.bytes;
            if (record.type == kTypeMx) {
                if (record.length < 3) return true;  // no room for a preference and a name
                std::int32_t preference = word(&b[record.data]);
                log("Got MX pref: " + std::to_string(preference));
                std::optional<std::string> name = dataName(*this, b, record.data + 2, record);
                if (!name) return false;
                if (preference > floor && preference < best) {
                    result = *name;
                    best = preference;
                }
                log("MX = '" + *name + "' (" + result + ")");
                mxSeen = true;
            } else if (record.type == kTypeA && !mxSeen && record.length == 4) {
                const unsigned char* a = &b[record.data];
                result = std::to_string(a[0]) + "." + std::to_string(a[1]) + "." + std::to_string(a[2]) +
                         "." + std::to_string(a[3]);
                log("Got A address: " + result);
            }
            return true;
        });
        if (!mxSeen && type != kTypeAny) continue;
        if (mxSeen && !result.empty() && result.back() == '.') result.pop_back();
        // Nothing chosen leaves the floor as it was: the caller may go on to ask the domain's
        // own name server, whose exchangers must still rank above the same floor.
        if (result.empty()) return std::nullopt;
        floor = best;
        return Str(result);
    }
    return std::nullopt;
}

bool DnsResolver::NsLookup(const Str& domain, Str& first, Str& second) {
    std::vector<unsigned char> bytes;
    if (!exchange(domain, kTypeNs, bytes)) return false;
    Response response(std::move(bytes));
    // A server that holds only the parent zone answers with a referral: no answer, and the
    // domain's name servers in the authority section. They are the ones to ask next.
    const bool referral = response.hasHeader && response.rcode() == 0 && response.answers == 0 &&
                          response.authorities > 0;
    if (!response.answered() && !referral) return false;
    bool stored = false;
    walkAnswers(*this, response, [&](const Record& record) {
        if (record.type != kTypeNs) return true;
        if (record.authority && !ownerLeadsTo(response.bytes, record, domain.view())) return true;
        std::optional<std::string> name = dataName(*this, response.bytes, record.data, record);
        if (!name) return false;
        log("Got address: " + *name);
        // Without the final '.', so that a name server given as a dotted address can be reached.
        if (!name->empty() && name->back() == '.') name->pop_back();
        if (name->empty()) return true;
        if (first.empty())
            first = Str(*name);
        else
            second = Str(*name);
        stored = true;
        return true;
    }, referral);
    return stored;
}
