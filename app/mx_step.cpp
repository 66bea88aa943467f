#include "mx_step.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "address_text.h"
#include "base/ascii.h"
#include "connection_security.h"
#include "net/dns_resolver.h"
#include "hints.h"
#include "net/idn.h"
#include "output.h"
#include "platform/name_servers.h"
#include "run_settings.h"
#include "send/sender.h"

namespace {

std::string num(long long value) { return std::to_string(value); }

// More than two '.' and no letter: a domain written as a dotted address, used as it is.
bool isDottedDomain(const Str& domain) {
    int dots = 0;
    for (char c : domain.view()) {
        if (ascii::isLetter(c)) return false;
        if (c == '.') ++dots;
    }
    return dots > 2;
}

// The name servers one look-up has asked, so that a domain that keeps naming the same one
// can't send the look-up round for ever.
class AskedServers {
public:
    void add(const Str& host) { hosts_.push_back(key(host)); }
    bool contains(const Str& host) const {
        std::string k = key(host);
        for (const std::string& h : hosts_)
            if (ascii::equalNoCase(h, k)) return true;
        return false;
    }

private:
    static std::string key(const Str& host) {
        std::string k = host.str();
        if (!k.empty() && k.back() == '.') k.pop_back();
        return k;
    }
    std::vector<std::string> hosts_;
};

Str portFor(const RunSettings& s) {
    if (s.newsMode) return s.nntpPort;
    if (s.imapMode) return s.imapPort;
    return s.smtpPort;
}

}  // namespace

void prepareNameServers(RunSettings& s) {
    if (!s.mxMode && !s.probe) return;
    if (std::optional<NameServers> found = FindNameServers()) s.nameServer = found->first;
    if (ascii::equalNoCase(s.smtpHost.view(), "localhost")) s.smtpHost = s.dnsHost = s.nameServer;
}

namespace {

// The recipient's domain as DNS knows it: its A-label form. Empty after the failure line when
// it has none.
std::optional<Str> lookUpDomain(const Str& domain) {
    const IdnDomain converted = DomainToAscii(domain.view());
    if (!converted.ok) {
        errLine("Invalid international domain name: " + domain.str() + " (" + converted.error + ")");
        return std::nullopt;
    }
    return Str(converted.domain);
}

}  // namespace

bool findMailExchanger(RunSettings& s, const Str& dnsService) {
    const std::optional<Str> lookedUp = lookUpDomain(recipientDomain(s.to));
    if (!lookedUp) return false;
    const Str domain = *lookedUp;
    // Called again after an exchanger failed: nothing can rank above the one of preference 65,535.
    if (s.mxHost.empty() && s.mxPreference >= DnsResolver::kNoPreference) return false;
    if (isDottedDomain(domain)) {
        s.mxHost = domain;
        s.mxPreference = DnsResolver::kNoPreference;  // no other exchanger to fall back on
    }
    if (!s.importMode && !s.headersFromText && s.mxHost.empty()) {
        DnsResolver resolver;
        resolver.verbose = s.verbose;
        Str first, second;
        AskedServers asked;
        for (;;) {
            int connected = resolver.Connect(s.dnsHost, dnsService);
            if (connected <= 0) {
                errLine("Could not connect to Domain Name Server: " + s.dnsHost.str() + ", error= " + num(connected));
                return false;
            }
            asked.add(s.dnsHost);
            if (std::optional<Str> host = resolver.MxLookup(domain, s.mxPreference)) {
                s.mxHost = *host;
                if (!s.quiet)
                    outLine("[" + s.dnsHost.str() + "] MX/A server (" + num(s.mxPreference) + ") = '" +
                            host->str() + "'");
                resolver.Disconnect();
                break;
            }
            if (resolver.NsLookup(domain, first, second) && !asked.contains(first)) {
                s.dnsHost = first;
                continue;
            }
            errLine("Could not get MX: " + domain.str() + ":" + ", error= " + num(connected));
            return false;
        }
    }
    if (!s.mxHost.empty()) s.smtpHost = s.mxHost;
    return true;
}

namespace {

// One look-up of a batch item's exchanger through s.smtpHost; "" when none was found (the
// failure lines are written here).
Str lookUpItemExchanger(RunSettings& s, const Str& domain, std::int32_t& floor, const Str& dnsService) {
    DnsResolver resolver;
    resolver.verbose = s.verbose;
    Str first, second, exchanger;
    AskedServers asked;
    int attemptsLeft = s.retries;  // for this resolver, shared by the name servers it moves to
    for (;;) {
        int connected;
        while ((connected = resolver.Connect(s.smtpHost, dnsService)) < 0 && attemptsLeft > 0) --attemptsLeft;
        if (connected < 0)
            errLine("Could not connect to Domain Name server: " + s.smtpHost.str() + ", error= " + num(connected));
        asked.add(s.smtpHost);
        if (std::optional<Str> host = resolver.MxLookup(domain, floor)) {
            exchanger = *host;
        } else if (resolver.NsLookup(domain, first, second) && !asked.contains(first)) {
            s.smtpHost = first;
            continue;
        } else {
            errLine("Could not get MX: '" + domain.str() + "'");
        }
        break;
    }
    if (!exchanger.empty() && !s.quiet) outLine("MX server (" + num(floor) + ") = '" + exchanger.str() + "'");
    resolver.Disconnect();
    return exchanger;
}

}  // namespace

bool connectItemExchanger(RunSettings& s, Sender& sender, const Str& itemTo, const Str& dnsService) {
    const std::optional<Str> lookedUp = lookUpDomain(recipientDomain(itemTo));
    if (!lookedUp) return false;
    const Str domain = *lookedUp;
    const Str* certificate = s.certificate.empty() ? nullptr : &s.certificate;
    std::int32_t floor = -1;
    for (;;) {
        Str exchanger;
        if (isDottedDomain(domain)) {
            exchanger = domain;
            floor = DnsResolver::kNoPreference;
        } else {
            exchanger = lookUpItemExchanger(s, domain, floor, dnsService);
            if (exchanger.empty()) return false;
        }
        int result = 0;
        for (int attemptsLeft = s.retries;; --attemptsLeft) {
            result = sender.Open(exchanger, portFor(s), certificate, s.connectLevel);
            if (result >= 0) return true;
            if (attemptsLeft <= 0) break;
        }
        reportTlsFailure(sender);
        errLine("Could not connect to server: " + exchanger.str() + ":" + s.smtpPort.str() + ", error= " + num(result));
        hintExchangerUnreachable(result);
        // The next look-up must rank higher; nothing ranks above an address record or a dotted domain.
        if (floor >= DnsResolver::kNoPreference) return false;
    }
}
