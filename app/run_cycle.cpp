#include "run_cycle.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <vector>

#include "address_lists.h"
#include "base64_tool.h"
#include "cgi_options.h"
#include "config_file.h"
#include "connection_security.h"
#include "driver_choice.h"
#include "drivers.h"
#include "options.h"
#include "output.h"
#include "platform/console_info.h"
#include "platform/fd_stream.h"
#include "platform/process.h"
#include "progress_line.h"
#include "protocol_objects.h"
#include "metered_senders.h"
#include "mx_step.h"
#include "sender_setup.h"
#include "raw_socket_test.h"
#include "run_settings.h"
#include "platform/text_file.h"
#include "receive/mailbox.h"
#include "send/sender.h"
#include "url_attachment.h"
#include "usage.h"
#include "web/read_form.h"
#include "web/request_guard.h"

namespace {

// "dialer argument" through the command interpreter; what it returns is not our business.
void dial(const Str& dialer, const Str& argument) {
    if (dialer.empty() || argument.empty()) return;
    runShellCommand(std::string(dialer.view()) + " " + std::string(argument.view()));
}

// The CGI environment must agree with the "-cgi" option; true when it does.
bool checkCgiEnvironment(const RunSettings& s) {
    bool gateway = environmentVariable("GATEWAY_INTERFACE").has_value();
    if (gateway && !s.cgiMode) {
        errText("\r\n");
        errLine("Must use -cgi option to run in CGI mode");
        return false;
    }
    if (!gateway && s.cgiMode) {
        errLine("Can't use -cgi option in non-CGI mode");
        return false;
    }
    return true;
}

// The base64 utilities and the raw socket test; each also set noop. False after a reported
// failure.
bool runUtilities(const RunSettings& s) {
    if (s.rawSocket) runRawSocketTest(s.smtpHost);
    int status = kBase64ToolOk;
    if (s.decodeBase64) status = runBase64Decode(kStandardInput, kStandardOutput);
    if (s.encodeBase64 && status == kBase64ToolOk)
        status = runBase64Encode(kStandardInput, kStandardOutput, s.wrap);
    if (status != kBase64ToolOk) {
        errLine(status == kBase64ToolReadFailed ? kBase64ReadFailedText : kBase64WriteFailedText);
        return false;
    }
    return true;
}

RunResult mailRun(RunSettings& s) {
    if (!prepareConnectionSecurity(s)) return RunResult(false);
    if (s.alternative && !s.altFile.empty()) s.altText = readAlternativeText(s.altFile);
    if (Sender* sender = currentSender(s)) configureSender(*sender, s);
    smtpObject().probe = s.probe;
    if (!s.aliasFile.empty()) readAliasFile(s.aliasFile);
    if (!s.toListFile.empty()) s.to = readListFile(s.toListFile, s.hashLines);
    if (!s.ccListFile.empty()) s.cc = readListFile(s.ccListFile, s.hashLines);
    if (!s.bccListFile.empty()) s.bcc = readListFile(s.bccListFile, s.hashLines);
    s.toSnapshot = s.to;
    if (s.mailDomain.empty()) s.mailDomain = s.smtpHost;
    const bool sending = chooseDriver(s) == Driver::Send;
    if (!guardRequest(s, sending, kConfigFileName)) return RunResult(false);
    if (sending) return RunResult(sendDriver(s));
    if (Mailbox* box = currentMailbox(s)) {
        box->verboseLevel = s.verbose;
        box->firewallCommand = s.firewall;
    }
    return receiveDriver(s);
}

// What a cycle does between the first pass over the options and its clean-up: the settings
// (start-up keywords, options, CGI options, configuration file), the set-up around the mail run
// (name servers, dial-up, log file), the utilities and the mail run itself.
RunResult cycleWork(RunSettings& s, std::span<const char* const> args) {
    readStartupKeywords(s);
    if (!startedAsCgiProgram()) parseOptions(s, args);
    if (!parseCgiOptions(s, args)) return RunResult(false);
    if (s.raw) s.extract = 0;
    if (!checkCgiEnvironment(s)) return RunResult(false);
    readConfigFile(s);
    prepareNameServers(s);
    dial(s.dialer, s.connectString);
    if (!s.logFile.empty()) redirectOutputToLog(s.logFile.text());
    // A person watching (and nothing that reads the streams or the dialogue echo) gets the line,
    // on a terminal that can redraw it (an older Windows console cannot).
    allowProgressLine(s.logFile.empty() && !s.quiet && s.verbose == 0 && !s.cgiMode &&
                      isTerminal(StandardStream::Error) && terminalEditsLines(StandardStream::Error));
    if (s.cgiMode) readForm(s);
    const bool utilitiesWorked = runUtilities(s);
    if (s.noop) return RunResult(utilitiesWorked);
    return mailRun(s);
}

// "-a:": the file goes to the current sender at once, or a warning when it does not exist.
void attachFileNow(const RunSettings& s, const Str& path) {
    Sender* sender = currentSender(s);
    if (!fileExists(path.view())) {
        int error = errno;
        errLine("WARNING: attachment '" + path.str() + " does not exist! (" + std::to_string(error) + ")");
        return;
    }
    if (sender) sender->AddAttachment(path);
}

// "-url:": the fetched file goes to the current sender at once.
void attachUrlNow(RunSettings& s, const Str& value) { attachUrl(s, currentSender(s), value); }

}  // namespace

RunResult runCycle(RunSettings& s, std::span<const char* const> args, int& repeat) {
    s.sender = SenderKind::Smtp;
    s.mailbox = MailboxKind::Pop3;
    resetSettings(s);
    if (!startedAsCgiProgram()) firstPass(s, args);
    RunResult result = cycleWork(s, args);
    if (!s.removeFile.empty()) removeFile(s.removeFile.text());
    removeRequestUploadFolder();
    repeat = s.repeatSeconds;
    return result;
}

int runProgram(std::span<const char* const> args) {
    // A web server that never splits the query (lighttpd) starts the program without arguments.
    const std::vector<std::string> queryWords = args.size() <= 1 ? cgiArguments(args.empty() || !args[0] ? "zelkor" : args[0])
                                                                 : std::vector<std::string>{};
    std::vector<const char*> queryArgs;
    for (const std::string& word : queryWords) queryArgs.push_back(word.c_str());
    if (!queryArgs.empty()) args = queryArgs;
    if (args.size() <= 1) {
        printUsage();
        return 1;
    }
    if (args.size() == 2 && args[1] && answerHelpOrVersion(args[1])) return 0;
    initTimeZone();
    RunSettings s;  // the settings of the cycle that runs, handed to everything it calls
    for (std::size_t i = 1; i < args.size() && !startedAsCgiProgram(); ++i) {
        std::string_view arg = args[i] ? args[i] : "";
        if (std::optional<Str> meterFile = meterFileOption(arg))
            s.meterFile = *meterFile;
        else if (arg == "-free")
            detachConsole();
    }
    ignoreBrokenPipe();  // a closed pipe or socket is an error result, not the end of the process
    createProtocolObjects(s.meterFile);
    setAttachHook(attachFileNow);
    setUrlHook(attachUrlNow);
    RunResult result;
    for (;;) {
        int repeat = 0;
        result = runCycle(s, args, repeat);
        if (repeat < 1) break;
        sleepSeconds(repeat);
    }
    dial(s.dialer, s.disconnectString);
    destroyProtocolObjects();
    return exitCode(result);
}

int exitCode(const RunResult& result) {
    if (!result.succeeded) return 1;
    return result.hasCount ? result.messageCount : 0;
}
