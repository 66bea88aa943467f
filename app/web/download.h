// The download step of a web mail job ("-get:"): a file that a message view saved in the
// user's folder goes to the browser, after the header lines that "-get:" wrote.
#pragma once

struct RunSettings;

// 0 when the file was sent; 1 (nothing written) for a name that could leave the folder ("..",
// '/', '\') or a file that is not there.
int sendDownload(const RunSettings& s);
