/*
 * Forms the default work folder's name from the environment and the user's number; it makes only
 * the text, not the folder.
 */
#include "platform/paths.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include "platform/process.h"

std::string defaultWorkDirectory() {
#ifdef _WIN32
    return "c:\\temp";
#else
    std::string folder = environmentVariable("TMPDIR").value_or("");
    if (folder.empty()) folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder + "/zelkor-" + std::to_string(::getuid());
#endif
}
