// The form a web mail page posted: a multipart body ("-upload", with files) or a URL-encoded one
// ("-post"), read into the run's settings.
#pragma once

#include "base/str.h"
#include "web/form_fields.h"
#include "web/form_input.h"

struct RunSettings;

// Fields of a URL-encoded body of length bytes into the settings: the zelkor_ names set their
// fields, the others join the message text as lines name=value.
void readUrlEncodedForm(RunSettings& s, FormInput& input, long long length);

// The fields of a multipart form into the settings; the last uploaded file becomes an attachment
// of the current sender, or, with zelkor_inline, part of the message text.
void applyMultipartFields(RunSettings& s, const FormFields& fields);

// readForm: does nothing unless upload or post is set (upload wins). A multipart body first ends
// the CGI header block.
void readForm(RunSettings& s);

// The upload folder of this request, once readForm made one; removed with what is left in it at
// the end of the run.
const std::string& requestUploadFolder();
// The same folder, made now when the form made none (for the web resources a request attaches);
// empty when it cannot be made.
const std::string& requestFolder(const Str& workDirectory);
void removeRequestUploadFolder();
