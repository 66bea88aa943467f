#include "run_cycle.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "address_lists.h"
#include "base64_tool.h"
#include "cgi_options.h"
#include "config_file.h"
#include "driver_choice.h"
#include "drivers.h"
#include "options.h"
#include "output.h"
#include "platform/fd_stream.h"
#include "platform/process.h"
#include "protocol_objects.h"
#include "metered_senders.h"
#include "mx_step.h"
#include "sender_setup.h"
#include "raw_socket_test.h"
#include "run_settings.h"
#include "platform/text_file.h"
#include "receive/mailbox.h"
#include "send/sender.h"
#include "usage.h"

#include <unistd.h>

namespace {

// "dialer argument" through the command interpreter; what it returns is not our business.
void dial(const Str& dialer, const Str& argument) {
    if (dialer.empty() || argument.empty()) return;
    runShellCommand(std::string(dialer.view()) + " " + std::string(argument.view()));
}

// The CGI environment must agree with the "-cgi" option; 0 when it does.
int checkCgiEnvironment() {
    bool gateway = environmentVariable("GATEWAY_INTERFACE").has_value();
    if (gateway && !settings().cgiMode) {
        errText("\r\n");
        errLine("Must use -cgi option to run in CGI mode");
        return 1;
    }
    if (!gateway && settings().cgiMode) {
        errLine("Can't use -cgi option in non-CGI mode");
        return 1;
    }
    return 0;
}

// The base64 utilities and the raw socket test; each also set noop.
int runUtilities() {
    RunSettings& s = settings();
    int result = 0;
    if (s.rawSocket) runRawSocketTest(s.smtpHost);
    int status = kBase64ToolOk;
    if (s.decodeBase64) status = runBase64Decode(STDIN_FILENO, STDOUT_FILENO);
    if (s.encodeBase64 && status == kBase64ToolOk)
        status = runBase64Encode(STDIN_FILENO, STDOUT_FILENO, s.wrap);
    if (status != kBase64ToolOk) {
        errLine(status == kBase64ToolReadFailed ? kBase64ReadFailedText : kBase64WriteFailedText);
        result = 1;
    }
    return result;
}

int mailRun() {
    RunSettings& s = settings();
    if (s.alternative && !s.altFile.empty()) s.altText = readAlternativeText(s.altFile);
    if (Sender* sender = currentSender()) configureSender(*sender, s);
    smtpObject().probe = s.probe;
    if (!s.aliasFile.empty()) readAliasFile(s.aliasFile);
    if (!s.toListFile.empty()) s.to = readListFile(s.toListFile, s.hashLines);
    if (!s.ccListFile.empty()) s.cc = readListFile(s.ccListFile, s.hashLines);
    if (!s.bccListFile.empty()) s.bcc = readListFile(s.bccListFile, s.hashLines);
    s.toSnapshot = s.to;
    if (s.mailDomain.empty()) s.mailDomain = s.smtpHost;
    if (chooseDriver(s) == Driver::Send) return sendDriver();
    if (Mailbox* box = currentMailbox()) {
        box->verboseLevel = s.verbose;
        box->firewallCommand = s.firewall;
    }
    return receiveDriver();
}

// Steps 4 to 15 of a cycle: everything between the first pass and the end-of-cycle clean-up.
int cycleWork(std::span<const char* const> args) {
    RunSettings& s = settings();
    readStartupKeywords();
    parseOptions(args);
    if (parseCgiOptions(args) == 0) return 1;
    if (s.raw) s.extract = 0;
    if (checkCgiEnvironment() != 0) return 1;
    readConfigFile();
    prepareNameServers(s);
    dial(s.dialer, s.connectString);
    if (!s.logFile.empty()) redirectOutputToLog(s.logFile.text());
    int utilityResult = runUtilities();
    if (s.noop) return utilityResult;
    return mailRun();
}

// "-a:": the file goes to the current sender at once, or a warning when it does not exist.
void attachFileNow(const Str& path) {
    Sender* sender = currentSender();
    if (!fileExists(path.view())) {
        int error = errno;
        errLine("WARNING: attachment '" + path.str() + " does not exist! (" + std::to_string(error) + ")");
        return;
    }
    if (sender) sender->AddAttachment(path);
}

}  // namespace

int runCycle(std::span<const char* const> args, int& repeat) {
    RunSettings& s = settings();
    s.sender = SenderKind::Smtp;
    s.mailbox = MailboxKind::Pop3;
    resetSettings();
    firstPass(args);
    int result = cycleWork(args);
    if (!s.removeFile.empty()) removeFile(s.removeFile.text());
    repeat = s.repeatSeconds;
    return result;
}

int runProgram(std::span<const char* const> args) {
    if (args.size() <= 1) {
        printUsage();
        return 1;
    }
    initTimeZone();
    RunSettings& s = settings();
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i] ? args[i] : "";
        if (arg.starts_with("-meter:"))
            s.meterFile = unquote(Str(arg.substr(7)));
        else if (arg == "-free")
            detachConsole();
    }
    ignoreBrokenPipe();  // a closed pipe or socket is an error result, not the end of the process
    createProtocolObjects(s.meterFile);
    setAttachHook(attachFileNow);
    int result = 0;
    for (;;) {
        int repeat = 0;
        result = runCycle(args, repeat);
        if (repeat < 1) break;
        sleepSeconds(repeat);
    }
    dial(s.dialer, s.disconnectString);
    resetSettings();
    destroyProtocolObjects();
    return result;
}
