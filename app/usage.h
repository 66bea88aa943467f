#pragma once

#include <string>
#include <string_view>

// The three usage lines, on standard output.
void printUsage();

// "--help" or "-h" as the only argument: the usage lines and the line that names the manual
// page; "--version": the program's name and build date. Both on standard output. False for any
// other word (which then means what it always meant).
bool answerHelpOrVersion(std::string_view onlyArgument);

// "zelkor, built YYYY-MM-DD": the date this file was compiled.
std::string versionLine();
