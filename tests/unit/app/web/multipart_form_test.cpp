/*
 * Builds multipart bodies by hand, runs them through readMultipartForm from memory and checks the
 * field texts, the files on disk and what was written to stderr. The helpers field, file and end
 * each produce one piece of a body with the same boundary, so a test joins pieces and leaves out
 * or bends one to get a malformed body. Uploads go under a temporary folder of the test, which
 * lets it list what was stored. The last test works one level lower, on the chunked boundary
 * search of PartReader.
 */
#include "web/multipart_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"
#include "web/form_fields.h"
#include "web/read_form.h"
#include "run_settings.h"

namespace {

// Binary mode keeps CR LF and zero bytes as stored, so comparing with the uploaded bytes is exact
// on Windows too. A file that cannot be opened reads as an empty string.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The bare boundary of 31 characters; each boundary line in a body puts two more dashes before it,
// and the closing line two behind it as well.
const std::string B = "----WebKitFormBoundaryAbC123xyz";

// The CR LF after the value belongs to the boundary that follows, not to the value, so a piece is
// complete only with another piece or end() behind it.
std::string field(const std::string& name, const std::string& value) {
    return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
// The file name goes between the quotes unescaped, so a test can pass path separators or a zero
// byte straight to the parser.
std::string file(const std::string& name, const std::string& fileName, const std::string& data) {
    return "--" + B + "\r\nContent-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + data + "\r\n";
}
std::string end() { return "--" + B + "--\r\n"; }

struct Read {
    FormFields fields;
    std::string uploadFolder;
    std::string err;
};

// A length of 0 stands for the body's own size, so a test can also claim more or fewer bytes than
// there are. Both captures are ended before returning, because GoogleTest allows only one per
// stream at a time; the text on stdout is thrown away.
Read read(const std::string& body, const std::string& work, long long length = 0) {
    Read r;
    TextFormInput input(body);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    r.fields = readMultipartForm(input, length ? length : static_cast<long long>(body.size()), Str(work), r.uploadFolder);
    testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

std::vector<std::string> texts(const FormFields& f) {
    std::vector<std::string> out;
    for (const Str& t : f.texts) out.push_back(t.str());
    return out;
}

// Every file under the folder, with its path relative to it.
std::vector<std::string> filesUnder(const std::string& folder) {
    std::vector<std::string> out;
    // The iteration order is unspecified, so callers check each path by itself or the list for
    // emptiness, not its sequence.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), folder).string());
    return out;
}

}  // namespace

TEST(MultipartForm, FieldsFilesAndEmptyInputs) {
    testsupport::TempFolder work;
    // The value of dropped starts with an empty line, and the expected list below has no text for
    // it. The file data holds a line of dashes and a zero byte, which must not end it early. Its
    // length is given because of that zero byte: ten characters plus the literal's closing NUL
    // make 11.
    const std::string body = field("zelkor_to", "joe") + field("zelkor_data", "line one\r\nline two") +
                             field("dropped", "\r\nsecond line") +
                             file("filename", "C:\\My Files\\report 1.doc", std::string("a\r\n--\r\nb\0c", 11)) +
                             "--" + B + "\r\nContent-Disposition: form-data; name=\"other\"; filename=\"\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n\r\n" +
                             file("empty", "e.txt", "") + field("after", "x") + end();
    Read r = read(body, work.path());
    // The paths below are built from this folder, so the test stops here if there is none.
    ASSERT_FALSE(r.uploadFolder.empty());
    // Only what follows the last blank of the sent name is kept, so "report 1.doc" is stored as
    // 1.doc.
    const std::string report = r.uploadFolder + kPathSeparator + "1.doc";
    const std::string empty = r.uploadFolder + kPathSeparator + "e.txt";
    // A stored file gives three texts in a row: its own field, zelkor_filename and
    // zelkor_mimetype. The input with an empty file name gives none, while a named file without
    // data is stored with zero bytes. CR LF inside a text value arrives as a plain line feed.
    EXPECT_EQ(texts(r.fields), (std::vector<std::string>{
                                   "zelkor_to=joe", "zelkor_data=line one\nline two", "filename=" + report,
                                   "zelkor_filename=" + report, "zelkor_mimetype=application/octet-stream",
                                   "empty=" + empty, "zelkor_filename=" + empty,
                                   "zelkor_mimetype=application/octet-stream", "after=x"}));
    EXPECT_EQ(formField(r.fields, "ZELKOR_FILENAME")->str(), empty);  // the newest
    EXPECT_EQ(readWhole(report), std::string("a\r\n--\r\nb\0c", 11));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
#ifndef _WIN32  // a Windows folder has no mode: its access is its parent's
    // The mask leaves out the set-id and sticky bits, so the comparison is with exactly 0700: the
    // owner may do everything, group and others nothing.
    EXPECT_EQ(std::filesystem::status(r.uploadFolder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
    EXPECT_EQ(r.err, "");
}

TEST(MultipartForm, EachRequestUploadsIntoAFolderOfItsOwn) {
    testsupport::TempFolder work;
    const std::string body = file("filename", "report.pdf", "mine") + end();
    Read first = read(body, work.path());
    Read second = read(file("filename", "report.pdf", "yours") + end(), work.path());
    // Both requests send the same file name under the same work folder, so only separate upload
    // folders keep the second from overwriting the first.
    EXPECT_NE(first.uploadFolder, second.uploadFolder);
    EXPECT_EQ(readWhole(first.uploadFolder + "/report.pdf"), "mine");
    EXPECT_EQ(readWhole(second.uploadFolder + "/report.pdf"), "yours");
}

TEST(MultipartForm, MalformedBodiesEndWithALineAndNothingOutside) {
    struct Case {
        const char* what;
        std::string body;
        long long length;  // 0: the body's own
        std::vector<std::string> fields;
        const char* errPart;
    };
    // Both inputs are built to exceed a limit: the boundary length the reader accepts and, with
    // 12000 fields, kFormFieldsMax.
    const std::string longBoundary(10240, 'x');
    std::string manyFields;
    for (int i = 0; i < 12000; ++i) manyFields += "--" + B + "\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nv\r\n";
    // A field counts only once the boundary behind it is found: with no closing line, a is kept
    // because b's boundary ends it, and b is lost. In the row with length 30, reading stops inside
    // the first boundary line, which has 33 characters, so no field comes out.
    const Case cases[] = {
        {"two dashes and letters are a boundary now", "--abc\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--abc--\r\n",
         0, {"a=1"}, ""},
        {"no boundary", "hello\r\n", 0, {}, "no multipart boundary"},
        {"a boundary of 10 KB", "--" + longBoundary + "\r\n" + field("a", "1"), 0, {}, "no multipart boundary"},
        {"a boundary with a bad character", "--a<b\r\n", 0, {}, "no multipart boundary"},
        {"empty body", "", 0, {}, ""},
        {"a field without its closing boundary", field("a", "1") + field("b", "2"), 0, {"a=1"},
         "Error 3 getting part boundary after field value"},
        {"a file without its closing boundary", file("f", "x.bin", "data and more"), 0, {}, "part_read while reading file data"},
        {"length shorter than the body", field("a", "1") + field("b", "2") + end(), 30, {},
         "more data on stdin than CONTENT_LENGTH"},
        {"length longer than the body", field("a", "1") + end(), 100000, {"a=1"}, ""},
        {"a head line that is no disposition", "--" + B + "\r\nX-Other: 1\r\n\r\n1\r\n" + end(), 0, {}, ""},
        {"a line over the buffer", field("a", std::string(70000, 'y')) + end(), 0, {}, "Error 3 getting field value"},
        {"many fields", manyFields + end(), 0, {}, "Form refused: more fields"},
        {"no Content-Type for a file", "--" + B + "\r\nContent-Disposition: form-data; name=\"f\"; filename=\"m.txt\"\r\n\r\nmac\r\n" + end(),
         0, {}, "No Content-Type found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempFolder work;
        Read r = read(c.body, work.path(), c.length);
        std::vector<std::string> got = texts(r.fields);
        // The row's description selects its check, so rewording it in the table without changing
        // it here would send the row to the plain comparison. These three rows do not use their
        // fields column.
        if (std::string(c.what) == "many fields") {
            EXPECT_EQ(got.size(), kFormFieldsMax);
        } else if (std::string(c.what) == "no Content-Type for a file") {
            // Only the number of texts is checked, since they hold the path of an upload folder
            // whose name is not known beforehand.
            ASSERT_EQ(got.size(), 3u);
        } else if (std::string(c.what) == "a file without its closing boundary") {
            // Its texts come before its data; the file cut short is not kept.
            ASSERT_EQ(got.size(), 3u);
            EXPECT_TRUE(filesUnder(work.path()).empty());
        } else {
            EXPECT_EQ(got, c.fields);
        }
        // An empty errPart is found in any string, so rows with one leave stderr unchecked.
        EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
        for (const std::string& f : filesUnder(work.path())) EXPECT_EQ(f.find(".."), std::string::npos) << f;
    }
}

TEST(MultipartForm, HostileFileNamesStayInTheUploadFolder) {
    // What counts is the part behind the last slash, backslash, colon or blank, so "x, tab, y:z"
    // gives z. Where that leaves nothing, or only dots, the name becomes upload.
    const std::pair<const char*, const char*> cases[] = {
        {"../../etc/passwd", "passwd"}, {"..\\..\\boot.ini", "boot.ini"}, {"..", "upload"}, {".", "upload"},
        {"a/", "upload"}, {"x\ty:z", "z"}, {"C:\\My Files\\a b.txt", "b.txt"}, {"plain.txt", "plain.txt"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(cleanUploadName(in), out) << in;
    testsupport::TempFolder work;
    // The length of 13 carries the zero byte into the name: seven characters before it, the byte
    // itself and the five of /evil. Without it the string would end at the zero byte.
    Read r = read(file("f", std::string("..%2F..\0/evil", 13), "x") + end(), work.path());
    for (const std::string& f : filesUnder(work.path())) EXPECT_EQ(f.find(".."), std::string::npos) << f;
}

TEST(PartReader, BoundaryFoundAcrossChunksAndOnlyAsAWhole) {
    const std::string boundary = "\r\n--" + B;
    // Data that holds near-boundaries: CR LF and dashes that do not go on as the boundary does.
    std::string data;
    // The remainder runs through prefix lengths 0 to 30 of the 31 characters, and the Z breaks
    // each one off. At 30 it stands where the boundary has a small z, so the match fails on the
    // very last character.
    for (int i = 0; i < 3000; ++i) data += "\r\n--" + B.substr(0, i % B.size()) + "Z";
    TextFormInput input(data + boundary + "--\r\n");
    PartReader reader(input, 1 << 30);
    std::string got, chunk;
    int state;
    while ((state = reader.Read(chunk, 100, boundary)) == kPartData) got += chunk;
    // The call that ends the loop can still deliver the last bytes before the boundary, and the
    // loop body never sees them.
    got += chunk;
    EXPECT_EQ(state, kPartEnd);
    EXPECT_EQ(got, data);
}
