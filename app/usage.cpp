/*
 * Writes the help and version texts and builds the version line from the compile date. The result
 * of answerHelpOrVersion tells its caller whether the argument has been dealt with.
 */
#include "usage.h"

#include "output.h"

namespace {

// __DATE__ ("Dec 24 2026", the day padded with a blank) as YYYY-MM-DD.
std::string isoDate(std::string_view date) {
    // Each name takes three letters, so its offset divided by three, plus one, is the month: "Dec"
    // is found at 33 and gives 12.
    static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Any other length comes back unchanged, which also keeps the fixed substr positions below
    // within the text.
    if (date.size() != 11) return std::string(date);
    const std::size_t at = kMonths.find(date.substr(0, 3));
    const int month = at == std::string_view::npos ? 0 : static_cast<int>(at / 3) + 1;
    std::string day(date.substr(4, 2));
    // "Dec  4 2026" has the day " 4", which becomes "04" and gives 2026-12-04.
    if (day[0] == ' ') day[0] = '0';
    return std::string(date.substr(7, 4)) + "-" + (month < 10 ? "0" : "") + std::to_string(month) + "-" + day;
}

}  // namespace

void printUsage() {
    outLine("Usage: zelkor [-host:server] [-port:service] [-news [-noarchive]] [-to:address | "
            "-tolist:filename] [-cc:address | -cclist:filename]  [-bcc:address | -bcclist:filename] "
            "-from:address [-repltyto:address] [-verify] [-s:subject] [-import|-t] [-ns] "
            "[-file:filename] [-rm] [-nomsg | -msg:text] [-html [-alt]] [-config] [-a:filename ...] "
            "[-dir:dirname]");
    outLine("Usage: zelkor [-host:server] [-port:service] [-imap [-mbox:name]] -user:userid "
            "-pass:password [-file:filename [-extract:[path]] [-msg:nbr] [-exec:cmd] [-br] [-rm]");
    outLine("Usage: zelkor [-connect:string | -disconnect:string] [-noop] [options...]");
}

std::string versionLine() { return "zelkor, built " + isoDate(__DATE__); }

// The comparison is exact, case included: "--HELP" writes nothing and returns false.
bool answerHelpOrVersion(std::string_view onlyArgument) {
    if (onlyArgument == "--help" || onlyArgument == "-h") {
        printUsage();
        outLine("Every option, zelkor.txt keyword and example: man zelkor");
        return true;
    }
    if (onlyArgument == "--version") {
        outLine(versionLine());
        return true;
    }
    return false;
}
