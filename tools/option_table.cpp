// A build-time tool, never installed: prints the program's option table in the forms the build
// and the tests need, so that the shell completion and the manual page's check follow the table
// the program really uses and cannot drift from it.
//   option_table list   one line per option ("option -a: file", "option -t") and per zelkor.txt
//                       keyword ("keyword HOST")
//   option_table bash   the bash completion script
//   option_table zsh    the zsh completion function
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "config_file.h"
#include "options.h"

namespace {

// The values worth completing: file names and folder names on this machine. Every other value
// (addresses, hosts, server folders) is the user's to type; none is fetched from a server.
struct ValueKind {
    std::string_view option;
    std::string_view kind;  // "file" or "dir"
};
constexpr ValueKind kValueKinds[] = {
    {"-a:", "file"},       {"-file:", "file"},    {"-alt:", "file"},     {"-log:", "file"},
    {"-tolist:", "file"},  {"-cclist:", "file"},  {"-bcclist:", "file"}, {"-alias:", "file"},
    {"-harvest:", "file"}, {"-rmfile:", "file"},  {"-meter:", "file"},   {"-cert:", "file"},
    {"-cafile:", "file"},  {"-extract:", "dir"},  {"-fetch:", "dir"},
};

std::string_view kindOf(std::string_view option) {
    for (const ValueKind& v : kValueKinds)
        if (v.option == option) return v.kind;
    return {};
}

// The table's options whose values complete as the kind, as a shell pattern "-a:*|-file:*".
std::string patternOf(std::string_view kind) {
    std::string pattern;
    for (std::string_view word : optionWords()) {
        if (kindOf(word) != kind) continue;
        if (!pattern.empty()) pattern += '|';
        pattern += std::string(word) + '*';
    }
    return pattern.empty() ? "--never--" : pattern;
}

std::string wordList() {
    std::string list;
    for (std::string_view word : optionWords()) list += std::string(list.empty() ? "" : " ") + std::string(word);
    return list;
}

void printList() {
    for (std::string_view word : optionWords()) {
        std::string_view kind = kindOf(word);
        std::printf("option %.*s%s%.*s\n", static_cast<int>(word.size()), word.data(), kind.empty() ? "" : " ",
                    static_cast<int>(kind.size()), kind.data());
    }
    for (std::string_view keyword : configKeywords())
        std::printf("keyword %.*s\n", static_cast<int>(keyword.size()), keyword.data());
}

void printBash() {
    std::printf(R"(# bash completion for zelkor(1), made from its option table when zelkor was built.
# Options complete by name ("-fi" offers -file:, -filter:, -firewall:, -first:); after the ':' of
# %s and the like come file names, after -extract: and -fetch: folder names.

_zelkor_options='%s'

_zelkor() {
    # bash splits words at ':' (COMP_WORDBREAKS); the word is taken whole from the line instead.
    local line=${COMP_LINE:0:COMP_POINT}
    local cur=${line##*[[:space:]]}
    COMPREPLY=()
    case $cur in
        %s)
            mapfile -t COMPREPLY < <(compgen -f -- "${cur#*:}")
            compopt -o filenames 2>/dev/null
            COMPREPLY=("${COMPREPLY[@]/#/${cur%%%%:*}:}")
            ;;
        %s)
            mapfile -t COMPREPLY < <(compgen -d -- "${cur#*:}")
            compopt -o filenames 2>/dev/null
            COMPREPLY=("${COMPREPLY[@]/#/${cur%%%%:*}:}")
            ;;
        *)
            # Option names; a value of any other option (an address, a host) matches none.
            mapfile -t COMPREPLY < <(compgen -W "$_zelkor_options" -- "$cur")
            # An option that takes a value goes on with its value, not with a blank.
            if [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *: ]]; then
                compopt -o nospace 2>/dev/null
            fi
            ;;
    esac
    # What bash replaces is the part after the last ':' it split at.
    if [[ $cur == *:* && $COMP_WORDBREAKS == *:* ]]; then
        local prefix=${cur%%"${cur##*:}"}
        COMPREPLY=("${COMPREPLY[@]#"$prefix"}")
    fi
    return 0
}
complete -F _zelkor zelkor
)",
                "-a:, -file:", wordList().c_str(), patternOf("file").c_str(), patternOf("dir").c_str());
}

void printZsh() {
    std::string quoted;
    for (std::string_view word : optionWords()) quoted += " '" + std::string(word) + "'";
    std::printf(R"(#compdef zelkor
# zsh completion for zelkor(1), made from its option table when zelkor was built: options by
# name, file names after -a:, -file: and the like, folder names after -extract: and -fetch:.

_zelkor() {
    local -a words_with_value words_alone
    local -a all=(%s)
    words_with_value=(${(M)all:#*:})
    words_alone=(${all:#*:})
    case $PREFIX in
        %s) compset -P '*:'; _files ;;
        %s) compset -P '*:'; _files -/ ;;
        *)
            compadd -S '' -- $words_with_value
            compadd -- $words_alone
            ;;
    esac
}

_zelkor "$@"
)",
                quoted.c_str(), patternOf("file").c_str(), patternOf("dir").c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "list") printList();
    else if (mode == "bash") printBash();
    else if (mode == "zsh") printZsh();
    else {
        std::fprintf(stderr, "usage: option_table list|bash|zsh\n");
        return 2;
    }
    return 0;
}
