// A message's priority, as the sender writes it and the parser reads it. The numbers are the
// ones the run settings and the keyword files have always used ("-high" 1, "-low" 2, "-normal"
// 3); scripts and tests compare them, so they stay fixed.
#pragma once

#include <cstdint>
#include <string_view>

enum class MessagePriority : std::int32_t {
    None = 0,  // no priority header lines
    High = 1,
    Low = 2,
    Normal = 3,
};

// The word of the Importance line: "High", "Low" or "Normal"; "" for None.
constexpr std::string_view priorityName(MessagePriority priority) {
    switch (priority) {
        case MessagePriority::High: return "High";
        case MessagePriority::Low: return "Low";
        case MessagePriority::Normal: return "Normal";
        case MessagePriority::None: break;
    }
    return "";
}
