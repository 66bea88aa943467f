// PartCollector: a part sink that keeps what it is given, for the parser's tests and fuzz
// target. It takes the parts that have a name, as extraction does, or every part; it notes any
// call out of order (a part begun while one is open, bytes or an end without an open part).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "receive/mailbox.h"
#include "receive/part_sink.h"

class PartCollector : public mime::PartSink {
public:
    struct Part {
        std::string name;
        std::string type;
        std::string data;
    };

    explicit PartCollector(bool everyPart = false) : everyPart_(everyPart) {}

    bool Begin(const Str& name, const Str& contentType) override {
        if (open_) ++misuses;
        if (!everyPart_ && name.empty()) return false;
        open_ = true;
        parts.push_back(Part{name.str(), contentType.str(), {}});
        return true;
    }
    void Write(std::string_view bytes) override {
        if (!open_) ++misuses;
        if (!parts.empty()) parts.back().data.append(bytes);
    }
    void Named(const Str& name) override {
        if (!open_) ++misuses;
        if (!parts.empty()) parts.back().name = name.str();
    }
    void End(mime::PartEnd end) override {
        if (!open_) ++misuses;
        open_ = false;
        if (end == mime::PartEnd::Dropped && !parts.empty()) parts.pop_back();
        if (end == mime::PartEnd::Cut) ++cut;
    }
    bool Open() const noexcept { return open_; }

    std::vector<Part> parts;  // the parts taken and not dropped, in order
    int misuses = 0;
    int cut = 0;

private:
    bool everyPart_;
    bool open_ = false;
};
