// libFuzzer target for the front end's inputs: the options, zelkor.txt, the alias file, list
// files, batch texts and the address texts they carry. The first input byte chooses the reader
// and its settings; the rest is the input. Only the readers run, never a run cycle: no command is
// started (DIALER, "-exec:") and no connection made. Files are written and read only in a private
// folder, the current directory while an input is read: a batch text loses every '/', so that
// the files its lines name ("Tolist:", "File Item:") are in that folder too.
//
// Besides the sanitizers' checks it asserts what must hold for any input: values stay within
// their caps, list entries come from the list, and an alias file's lines end up as pairs.
#include <unistd.h>  // mkdtemp

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "address_lists.h"
#include "address_text.h"
#include "aliases.h"
#include "base/mail_address.h"
#include "batch_sender.h"
#include "config_file.h"
#include "driver_choice.h"
#include "interface_strings.h"
#include "options.h"
#include "receive/list_commands.h"
#include "receive/list_file.h"
#include "receive/list_loop.h"
#include "receive/list_members.h"
#include "run_settings.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// The private folder: the current directory while an input is read (and only then, so that
// libFuzzer's own relative paths keep their meaning); removed at exit.
class PrivateFolder {
public:
    PrivateFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelkor-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Enters the folder for one input and goes back where it was.
class InFolder {
public:
    explicit InFolder(const PrivateFolder& folder) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder.path());
    }
    ~InFolder() { std::filesystem::current_path(back_); }

private:
    std::filesystem::path back_;
};

void writeFile(const char* name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const std::size_t end = text.find(separator);
        pieces.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return pieces;
}

void options(RunSettings& s, std::string_view input) {
    std::vector<std::string> words = splitAt(input, '\n');
    std::vector<const char*> args{"zelkor"};
    for (const std::string& word : words) {
        if (word == "-free") continue;  // would take the process off its terminal
        args.push_back(word.c_str());
    }
    firstPass(s, args);
    parseOptions(s, args);
    (void)chooseDriver(s);
    (void)bareAddress(s.from);
    (void)displayName(s.to);
    (void)domainPart(s.to);
}

void configFile(RunSettings& s, std::string_view input, std::uint8_t flags) {
    writeFile(kConfigFileName, input);
    s.configFile = 1;
    readStartupKeywords(s);
    readConfigFile(s);
    require(s.proxyHost.length() <= kLongValueMax && s.proxyPort.length() <= kLongValueMax);
    require(s.subject.length() <= kShortValueMax && s.user.length() <= kLongValueMax);
    require(s.dialer.length() <= kShortValueMax);
    if (flags & 1) resetInterfaceStrings();
}

void aliasFile(std::string_view input) {
    aliasNames().Clear();
    aliasValues().Clear();
    writeFile("aliases.txt", input);
    readAliasFile(Str("aliases.txt"));
    require(aliasNames().Count() == aliasValues().Count());
    std::string list;
    ListCursor<Str> names(aliasNames());
    Str name;
    for (int i = 0; i < 20 && names.Next(name); ++i) {
        int found = 0;
        (void)lookupAlias(name, found);
        if (!list.empty()) list += ",";
        list += name.str();
    }
    int found = 0;
    (void)expandAliases(Str(list + ",Ann <ann@example.org>;bob@example.net"), found);
    aliasNames().Clear();
    aliasValues().Clear();
}

void listFile(std::string_view input, std::uint8_t flags) {
    writeFile("list.txt", input);
    const Str list = readListFile(Str("list.txt"), flags & 1);
    for (std::string_view entry : listFileEntries(list.view())) {
        require(!entry.empty() && entry.size() <= list.length());
        require(entry.data() >= list.view().data() && entry.data() + entry.size() <= list.view().data() + list.length());
    }
    if (flags & 2) require(writeListFile(list, Str("copy.txt")));
    (void)readAlternativeText(Str("list.txt"));

    // The list server's edits keep their promise for any entry: who subscribes is a member, who
    // leaves is not, and nobody else's standing changes.
    constexpr std::string_view kBystander = "someone.else@example.invalid";
    SubscriberList members(list.view());
    int edits = 0;
    for (std::string_view entry : listFileEntries(list.view())) {
        if (++edits > 20) break;
        bool marked = false;
        const std::string key = SubscriberList::entryKey(entry, marked);
        if (key.empty() || key == kBystander) continue;  // an entry may name the bystander itself
        const SubscriberList::Standing other = members.standing(kBystander);
        members.unsubscribe(key);
        require(!members.isMember(key));
        members.subscribe(key);
        require(members.isMember(key));
        require(members.standing(kBystander) == other);
    }
    (void)members.recipients();
    (void)subjectCommand(input);
    (void)readFailureReport(input);
    (void)automaticReason({input, input, input, input}, "list@example.org");
}

void batchText(RunSettings& s, std::string_view input, std::uint8_t flags) {
    std::string text(input);
    for (char& c : text) {
        if (c == '/') c = '_';
    }
    s.hashLines = flags & 4;
    const Str to = flags & 8 ? Str("override@example.org") : Str("");
    sendBatch(s, flags & 1, Str(text), 1 + ((flags >> 4) & 1), to, Str(""), Str(""), flags & 2);
}

void addressTexts(std::string_view input) {
    for (const std::string& line : splitAt(input, '\n')) {
        const Str text(line);
        require(bareAddress(text).length() <= text.length());
        (void)domainPart(text);
        (void)displayName(text);
        (void)isValidAddress(text);
        (void)urlEncode(text, false);
        (void)urlEncode(text, true);
        (void)unquote(text, '"', true);
        (void)atoiValue(line);
        require(configValue(line, kShortValueMax).size() <= kShortValueMax);
        require(parseMailAddress(line).address.size() <= kAddressMax);
        for (const AddressEntry& entry : parseAddressList(line)) {
            require(entry.text.size() <= line.size());
            require(entry.address.size() <= kAddressMax);
            require(!entry.deliverable || !entry.address.empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PrivateFolder folder;
    if (size == 0) return 0;
    const InFolder inside(folder);
    const std::uint8_t selector = data[0];
    const std::uint8_t flags = selector >> 3;
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    RunSettings s;  // each input starts from the defaults, as a run cycle does
    switch (selector % 6) {
        case 0: options(s, input); break;
        case 1: configFile(s, input, flags); break;
        case 2: aliasFile(input); break;
        case 3: listFile(input, flags); break;
        case 4: batchText(s, input, flags); break;
        case 5: addressTexts(input); break;
    }
    return 0;
}
