// The base64 utility actions of the run cycle ("-decode:base64" and "-encode:base64"):
// standard input to standard output through the base64 codec, in bounded memory.
#pragma once

// Results: 0 success; the other two let the caller say what failed. Nothing is printed here.
inline constexpr int kBase64ToolOk = 0;
inline constexpr int kBase64ToolWriteFailed = 1;  // output closed or full (EPIPE, ENOSPC, ...)
inline constexpr int kBase64ToolReadFailed = 2;   // input could not be read (EIO, EISDIR, ...)

// Failure lines for the caller to print (standard error), given the result above.
inline constexpr const char* kBase64WriteFailedText = "Could not write the output of base64";
inline constexpr const char* kBase64ReadFailedText = "Could not read the input of base64";

// Decodes inFd into outFd: every character outside the alphabet is skipped, a last incomplete
// group gives its bytes.
int runBase64Decode(int inFd, int outFd);

// Encodes inFd into outFd in lines of wrap characters ended by CR LF. wrap 0 or below: no line
// breaks, and the output (when not empty) ends with one CR LF, as the encoder's Finish writes it.
int runBase64Encode(int inFd, int outFd, int wrap);
