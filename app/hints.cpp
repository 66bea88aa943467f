/*
 * Picks a line of advice for a failure that has already been reported and writes it through
 * errHint. The two connection hints negate the result to get the socket code back and choose by
 * it, while the other three print a fixed text. A code without a matching case prints nothing, so
 * callers may pass on whatever failure they got.
 */
#include "hints.h"

#include <string>

#include "output.h"
#include "platform/net_errors.h"

void hintConnectFailure(std::string_view host, std::string_view port, int result) {
    const std::string where = std::string(host) + ":" + std::string(port);
    switch (-result) {
    case platform::wsa::kConnectionRefused:
        errHint("nothing accepts connections at " + where +
                "; check the server (-host:) and the port (-port:, or -ssl for the TLS ports)");
        break;
    case platform::wsa::kHostNotFound:
    case platform::wsa::kNoData:
    // A temporary name server failure gets the same advice as an unknown name, since a mistyped
    // host is worth checking in both cases.
    case platform::wsa::kTryAgain:
        errHint("the name '" + std::string(host) + "' was not found; check -host:");
        break;
    case platform::wsa::kServiceNotFound:
        errHint("'" + std::string(port) + "' is no port number or known service; check -port:");
        break;
    case 1:  // no answer in time
    case platform::wsa::kTimedOut:
    case platform::wsa::kHostUnreachable:
    case platform::wsa::kNetworkUnreachable:
        errHint("no answer from " + where + "; check -host: and -port:, or a firewall on the way");
        break;
    default:
        break;
    }
}

void hintExchangerUnreachable(int result) {
    // Set only when a result matches below, so a first exchanger that fails for some other reason
    // doesn't use up the hint.
    static bool given = false;  // once, however many exchangers fail in turn
    if (given) return;
    if (result == -1 || -result == platform::wsa::kTimedOut || -result == platform::wsa::kConnectionRefused) {
        given = true;
        errHint("direct delivery needs outgoing connections to port 25, which many networks block; "
                "send through your provider's server with -host: instead");
    }
}

void hintMissingFrom() {
    errHint("name the sender with -from:you@example.org (to receive mail, give -user: and -pass:)");
}

void hintMissingTo() { errHint("name a recipient with -to:someone@example.org, or a file of them with -tolist:"); }

void hintLoginFailed() { errHint("the line above is the server's own reply; check -user: and -pass:"); }
