/*
 * Reads a multipart/form-data request from a byte stream and turns it into a list of "name=value"
 * texts, storing uploaded files in a folder of their own. FormReader takes the boundary from the
 * first line and then handles one part after another until the closing boundary or an error.
 * PartReader below it supplies lines or chunks of file data and counts the bytes against the
 * request length. A part must be read up to and including its boundary line, because the next one
 * is expected to start right there. On an error a line is written to the page and the texts
 * gathered so far are returned.
 */
#include "web/multipart_form.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "base/ascii.h"
#include "output.h"
#include "platform/directory.h"
#include "platform/new_file.h"
#include "platform/private_folder.h"

namespace {

// The chunk that file data are copied in; a larger buffer than the old 1,024 bytes costs nothing
// and halves the calls for large files.
constexpr std::size_t kDataChunk = 64 * 1024;
// The rest of a boundary line ("--" or nothing) fits here.
constexpr std::size_t kBoundaryRestMax = 128;
// A longer field name is cut here, not refused.
constexpr std::size_t kFieldNameMax = 64;
constexpr std::size_t kContentTypeMax = 128;

void errorLine(const std::string& text) { errText(text); }

std::string stateLine(const char* what, int state) { return "<br>Error " + std::to_string(state) + " " + what + "\n"; }

// RFC 2046: 1 to 70 of digits, letters and '()+_,-./:=? and blanks, not ending in a blank.
bool validBoundary(std::string_view b) {
    if (b.empty() || b.size() > kBoundaryMax || b.back() == ' ') return false;
    for (char c : b)
        if (!ascii::isDigit(c) && !ascii::isLetter(c) && std::string_view("'()+_,-./:=? ").find(c) == std::string_view::npos)
            return false;
    return true;
}

// Tells part() which way to go: not named ends the form, fileName means an upload, emptyFile a
// part to skip, and anything else a plain field.
struct Disposition {
    bool named = false;
    std::string name;
    std::optional<std::string> fileName;  // present and not empty: a file
    bool emptyFile = false;               // filename="": a file input left empty
};

Disposition parseDisposition(std::string_view line) {
    Disposition d;
    constexpr std::string_view kHead = "Content-Disposition: form-data; name=\"";
    // Compared exactly, case and blanks included. A line of any other form leaves named false.
    if (!line.starts_with(kHead)) return d;
    line.remove_prefix(kHead.size());
    std::size_t end = 0;
    while (end < line.size() && end < kFieldNameMax && line[end] != '"') ++end;
    if (end == 0) return d;
    d.named = true;
    d.name = std::string(line.substr(0, end));
    std::string_view rest = line.substr(end);
    constexpr std::string_view kFile = "\"; filename=\"";
    if (rest.starts_with(kFile)) {
        rest.remove_prefix(kFile.size());
        const std::size_t close = rest.find('"');
        // Without a closing quote find gives npos, and the rest of the line is the file name.
        std::string_view file = rest.substr(0, close);
        if (!file.empty()) {
            d.fileName = std::string(file);
            return d;
        }
    }
    d.emptyFile = line.find("filename=\"\"") != std::string_view::npos;
    return d;
}

// Where the uploads of this request go: made on the first file.
class UploadFolder {
public:
    explicit UploadFolder(const Str& work) : work_(work.str()) {}
    // Tried once per request. After a failure the path stays empty, and later calls return that
    // without a new try.
    const std::string& path() {
        if (!tried_) {
            tried_ = true;
            makeDirectory(work_, true);
            if (std::optional<std::string> made = makeUniqueFolder(work_, "upload-")) path_ = *made;
        }
        return path_;
    }
    // Unlike path() this creates nothing, so it is empty for a form without files.
    const std::string& made() const { return path_; }

private:
    std::string work_;
    std::string path_;
    bool tried_ = false;
};

class FormReader {
public:
    FormReader(FormInput& input, long long length, const Str& work)
        : reader_(input, length), uploads_(work) {}
    FormFields run();
    const std::string& uploadFolder() const { return uploads_.made(); }

private:
    // Each returns false when the form ends (normally or after its error line).
    bool part();
    bool plainField(const Disposition& d);
    // The line is taken by value because file() reads the following header line into it.
    bool file(const Disposition& d, std::string line);
    bool skipToBoundary(const char* failure);
    bool push(std::string text);
    bool isBoundaryLine(std::string_view line) const { return line.starts_with(boundary_); }

    PartReader reader_;
    UploadFolder uploads_;
    FormFields fields_;
    // Sum of the lengths of the texts pushed. It never exceeds kFormTextMax, so the subtraction in
    // push cannot wrap below zero.
    std::size_t textBytes_ = 0;
    // For a first line "--X" these are "--X", the same with CR LF before it, and "--X--". File
    // data need the CR LF form, since that line end belongs to the boundary and not to the file.
    std::string boundary_, fileBoundary_, endBoundary_;
};

FormFields FormReader::run() {
    std::string first;
    if (reader_.Gets(first, kFormLineMax) != kPartData) return fields_;
    // The two leading hyphens are not part of the boundary proper, so the check of its characters
    // starts after them.
    if (!first.starts_with("--") || !validBoundary(std::string_view(first).substr(2))) {
        errorLine("<br>Form refused: its first line is no multipart boundary\n");
        return fields_;
    }
    boundary_ = first;
    fileBoundary_ = "\r\n" + first;
    endBoundary_ = first + "--";
    while (part()) {
    }
    // Sends what stands in stdout's buffer, error lines included, before the fields go back to the
    // caller.
    std::fflush(stdout);
    return fields_;
}

bool FormReader::push(std::string text) {
    // Written as a subtraction so that the sum cannot overflow. With 10 bytes left, a text of 10
    // is taken and one of 11 refused.
    if (fields_.texts.size() >= kFormFieldsMax || text.size() > kFormTextMax - textBytes_) {
        errorLine("<br>Form refused: more fields than " + std::to_string(kFormFieldsMax) + " or more than " +
                  std::to_string(kFormTextMax) + " bytes of them\n");
        return false;
    }
    textBytes_ += text.size();
    fields_.Push(Str(text));
    return true;
}

bool FormReader::part() {
    std::string line;
    int state = reader_.Gets(line, kFormLineMax);
    if (state != kPartData) {
        if (state != kPartEnd) errorLine(stateLine("getting Content-Disposition line", state));
        return false;
    }
    const Disposition d = parseDisposition(line);
    if (!d.named) return false;
    // For a plain field this is the blank line after the headers, and it is dropped. For a file it
    // may be the Content-Type line, so it is passed on.
    state = reader_.Gets(line, kFormLineMax);
    if (state != kPartData) {
        errorLine(stateLine("getting line after Content-Disposition line", state));
        return false;
    }
    if (d.fileName) return file(d, line);
    if (d.emptyFile) return skipToBoundary("getting part boundary after empty file");
    return plainField(d);
}

bool FormReader::plainField(const Disposition& d) {
    std::string line;
    int state = reader_.Gets(line, kFormLineMax);
    if (state != kPartData) {
        errorLine(stateLine("getting field value", state));
        return false;
    }
    // The remaining lines are still read to the boundary; stopping early would make the next part
    // start in the middle of this value.
    const bool dropped = line.empty();  // a value whose first line is empty is dropped whole
    std::string text = d.name + "=" + line;
    for (;;) {
        state = reader_.Gets(line, kFormLineMax);
        if (state != kPartData) {
            errorLine(stateLine("getting part boundary after field value", state));
            return false;
        }
        // The test is for the beginning of the line, so it catches the closing boundary too; the
        // return at the end tells the two apart.
        if (isBoundaryLine(line)) break;
        // The text passed is longer than the whole limit, so push is bound to refuse it and write
        // the error. Checking at each line keeps a huge value from filling memory.
        if (text.size() + line.size() + 1 > kFormTextMax) return push(text + "\n" + line);
        // The line feed is added only when another line follows, so the line end before the
        // boundary is not part of the value. Lines "a" and "b" in field x give "x=a", line feed,
        // "b".
        text += "\n";
        text += line;
    }
    if (!dropped && !push(std::move(text))) return false;
    return line != endBoundary_;
}

// A file input left empty: nothing is pushed and nothing written; its lines run to the boundary.
bool FormReader::skipToBoundary(const char* failure) {
    std::string line;
    for (;;) {
        const int state = reader_.Gets(line, kFormLineMax);
        if (state != kPartData) {
            errorLine(stateLine(failure, state));
            return false;
        }
        if (isBoundaryLine(line)) return line != endBoundary_;
    }
}

// Stores one upload. It checks the folder and path length, announces the file with three texts,
// copies the data and commits. A true result means that another part follows.
bool FormReader::file(const Disposition& d, std::string line) {
    std::string type;
    if (line.starts_with("Content-Type: ")) {
        // 14 is the length of "Content-Type: " with its blank.
        std::string_view t = std::string_view(line).substr(14);
        while (!t.empty() && ascii::isSpace(t.front())) t.remove_prefix(1);
        std::size_t end = 0;
        while (end < t.size() && end < kContentTypeMax && !ascii::isSpace(t[end])) ++end;
        type = std::string(t.substr(0, end));
        // The blank line after the header must be consumed here, or its CR LF would become the
        // first bytes of the file.
        const int state = reader_.Gets(line, kFormLineMax);
        if (state != kPartData) {
            errorLine(stateLine("getting null line for non-empty file", state));
            return false;
        }
    } else {
        errorLine("<br>Warning: No Content-Type found. Okay on Apple Macintosh Computers.\n");
    }
    if (line == endBoundary_) return false;
    const std::string& folder = uploads_.path();
    if (folder.empty()) {
        errorLine("<br>Unable to make a folder for the upload under the work folder\n");
        return false;
    }
    const std::string path = folder + kPathSeparator + cleanUploadName(*d.fileName);
    // Tested on the full path, folder included, and before anything is pushed or opened.
    if (path.size() > kServerPathMax) {
        errorLine("<br>File name too long on server (>248 characters). Server file name is: " + path + "\n");
        std::fflush(stdout);
        return false;
    }
    // The three texts belong together and keep this order: the field with the server path, then
    // the path, then the type. The first refusal stops the rest.
    if (!push(d.name + "=" + path) || !push("zelkor_filename=" + path) || !push("zelkor_mimetype=" + type))
        return false;
    NewFile out(path, NewFile::Mode::Create);
    if (!out.isOpen()) {
        errorLine("<br>Unable to open file on server for output:" + folder + "/" + path + "\n");
        std::fflush(stdout);
        return false;
    }
    std::string data;
    int state = kPartData;
    do {
        state = reader_.Read(data, kDataChunk, fileBoundary_);
        // The last chunk comes with kPartNext or kPartEnd rather than kPartData and can still hold
        // bytes. For a file "abc" the first Read gives "abc" and the end state together.
        if (state != kPartError) out.write(data);
    } while (state == kPartData);
    if (state == kPartError) {
        // What came of a file cut short is not kept: it would go out as if it were whole.
        errorLine(stateLine("returned from part_read while reading file data", state));
        // Leaves before commit, which is what separates a whole file from one cut short.
        return false;
    }
    if (!out.commit()) {
        errorLine("<br>Unable to write file on server:" + path + "\n");
        return false;
    }
    // kPartEnd gives false and so ends the loop in run() without an error line.
    return state == kPartNext;
}

}  // namespace

// Gives -1 both at the end of the input and at the length limit; limitReached tells which. Without
// the limit, a read past the request could wait for bytes that do not come.
int PartReader::next(bool& limitReached) {
    if (count_ >= limit_) {
        limitReached = true;
        return -1;
    }
    const int byte = input_.Get();
    if (byte >= 0) ++count_;
    return byte;
}

// Reads up to a line feed and drops it with one CR before it. With size 128 at most 127 characters
// fit, a CR included. Input that ends without a line feed is an error, even if characters were
// read.
int PartReader::Gets(std::string& line, std::size_t size) {
    line.clear();
    for (;;) {
        bool limitReached = false;
        const int byte = next(limitReached);
        if (byte < 0) {
            if (limitReached) errText("<b>part_gets: there is more data on stdin than CONTENT_LENGTH indicates.\n");
            return kPartError;
        }
        if (byte == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return kPartData;
        }
        // The line and its end mark must fit the buffer.
        if (line.size() + 2 > size) return kPartError;
        line.push_back(static_cast<char>(byte));
    }
}

// Reads file data up to the boundary, or a chunk of it. The bytes of a possible boundary are put
// in data as they come and cut off again once it is complete. The caller passes the boundary with
// its leading CR LF.
int PartReader::Read(std::string& data, std::size_t size, const std::string& boundary) {
    data.clear();
    // Also keeps the subtraction of the two sizes further down from wrapping.
    if (size < boundary.size() || boundary.empty()) {
        outText("<br>Invalid size parameter passed to part_read function\n\n");
        return kPartError;
    }
    std::size_t matched = 0;  // bytes of the open boundary candidate
    for (;;) {
        bool limitReached = false;
        const int byte = next(limitReached);
        if (byte < 0) {
            if (limitReached) errText("<br>part_read: there is more data on stdin than CONTENT_LENGTH indicates.\n");
            return kPartError;
        }
        const char c = static_cast<char>(byte);
        data.push_back(c);
        if (c == boundary[matched]) {
            if (++matched == boundary.size()) {
                data.resize(data.size() - boundary.size());
                std::string rest;
                // What follows the boundary on its line decides: "--" closes the form, anything
                // else means that another part comes.
                if (Gets(rest, kBoundaryRestMax) != kPartData) {
                    errText("<br>Error 3 getting part boundary after file boundary\n");
                    return kPartError;
                }
                return rest == "--" ? kPartEnd : kPartNext;
            }
        } else {
            // The boundary holds one CR, its first byte: a candidate can only start here again.
            matched = c == boundary[0] ? 1 : 0;
        }
        // A chunk is handed over only while no candidate is open, as matched starts at zero in the
        // next call and a boundary split between two calls would be missed.
        if (matched == 0 && data.size() >= size - boundary.size()) return kPartData;
    }
}

// Each odd character becomes a tilde, and all up to the last tilde is cut away. "C:\docs\my
// file.txt" thus gives "file.txt", and a tilde in the client's own name cuts as well.
std::string cleanUploadName(std::string_view clientName) {
    std::string name;
    for (char c : clientName) {
        const unsigned char u = static_cast<unsigned char>(c);
        const bool odd = u < 0x20 || u == 0x7f || std::string_view(" $%&*/:<>?[\\]|").find(c) != std::string_view::npos;
        name.push_back(odd ? '~' : c);
    }
    const std::size_t tilde = name.rfind('~');
    if (tilde != std::string::npos) name.erase(0, tilde + 1);
    // A name that ends in an odd character is empty by now; the dot names would mean a folder and
    // not a file.
    if (name.empty() || name == "." || name == "..") name = "upload";
    return name;
}

FormFields readMultipartForm(FormInput& input, long long length, const Str& workDirectory, std::string& uploadFolder) {
    // A length of zero or less means that the caller has none, and contentLength() supplies it.
    FormReader reader(input, length > 0 ? length : contentLength(), workDirectory);
    FormFields fields = reader.run();
    // Asked for after run(), since the folder is made while the parts are read.
    uploadFolder = reader.uploadFolder();
    return fields;
}
