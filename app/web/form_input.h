// Where a posted form's bytes come from: standard input in a request, a text in tests and in the
// fuzzer. Bytes are taken one at a time; the reader never looks further than it has read.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

class FormInput {
public:
    virtual ~FormInput() = default;
    // The next byte (0..255), or -1 at the end of the input.
    virtual int Get() = 0;
};

// Standard input, read in blocks behind the scenes (nothing else reads it in a request).
class StdinFormInput : public FormInput {
public:
    int Get() override;

private:
    static constexpr std::size_t kBlock = 64 * 1024;
    std::unique_ptr<char[]> block_ = std::make_unique<char[]>(kBlock);
    std::size_t used_ = 0;
    std::size_t filled_ = 0;
    bool ended_ = false;
};

class TextFormInput : public FormInput {
public:
    explicit TextFormInput(std::string text) : text_(std::move(text)) {}
    int Get() override {
        return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : -1;
    }

private:
    std::string text_;
    std::size_t at_ = 0;
};

// CONTENT_LENGTH as a decimal number; 0 when it is absent or no number.
long long contentLength();
