#include "platform/net_errors.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#endif

namespace platform {

namespace {

struct ErrnoMapping {
    int errnoValue;
    int code;
};

// The one errno table. EAGAIN and EWOULDBLOCK are one value on Linux; both rows are kept for
// systems where they differ (a duplicate row is harmless: the first match wins).
constexpr ErrnoMapping kErrnoTable[] = {
    {EINTR, wsa::kInterrupted},
    {EBADF, wsa::kBadHandle},
    {EACCES, wsa::kAccessDenied},
    {EPERM, wsa::kAccessDenied},
    {EFAULT, wsa::kFault},
    {EINVAL, wsa::kInvalidArgument},
    {EMFILE, wsa::kTooManyOpen},
    {ENFILE, wsa::kTooManyOpen},
    {EWOULDBLOCK, wsa::kWouldBlock},
    {EAGAIN, wsa::kWouldBlock},
    {EINPROGRESS, wsa::kInProgress},
    {EALREADY, wsa::kAlready},
    {ENOTSOCK, wsa::kNotSocket},
    {EDESTADDRREQ, wsa::kDestinationRequired},
    {EMSGSIZE, wsa::kMessageSize},
    {EPROTOTYPE, wsa::kProtocolType},
    {ENOPROTOOPT, wsa::kProtocolOption},
    {EPROTONOSUPPORT, wsa::kProtocolNotSupported},
#ifdef ESOCKTNOSUPPORT  // not among the C library's errno values on Windows
    {ESOCKTNOSUPPORT, wsa::kSocketTypeNotSupported},
#endif
    {EOPNOTSUPP, wsa::kOperationNotSupported},
#ifdef EPFNOSUPPORT  // not among the C library's errno values on Windows
    {EPFNOSUPPORT, wsa::kProtocolFamilyNotSupported},
#endif
    {EAFNOSUPPORT, wsa::kAddressFamilyNotSupported},
    {EADDRINUSE, wsa::kAddressInUse},
    {EADDRNOTAVAIL, wsa::kAddressNotAvailable},
    {ENETDOWN, wsa::kNetworkDown},
    {ENETUNREACH, wsa::kNetworkUnreachable},
    {ENETRESET, wsa::kNetworkReset},
    {ECONNABORTED, wsa::kConnectionAborted},
    {ECONNRESET, wsa::kConnectionReset},
    {EPIPE, wsa::kConnectionReset},
    {ENOBUFS, wsa::kNoBuffers},
    {ENOMEM, wsa::kNoBuffers},
    {EISCONN, wsa::kAlreadyConnected},
    {ENOTCONN, wsa::kNotConnected},
#ifdef ESHUTDOWN  // not among the C library's errno values on Windows
    {ESHUTDOWN, wsa::kShutDown},
#endif
#ifdef ETOOMANYREFS  // not among the C library's errno values on Windows
    {ETOOMANYREFS, wsa::kTooManyReferences},
#endif
    {ETIMEDOUT, wsa::kTimedOut},
    {ECONNREFUSED, wsa::kConnectionRefused},
    {ELOOP, wsa::kLoop},
    {ENAMETOOLONG, wsa::kNameTooLong},
#ifdef EHOSTDOWN  // not among the C library's errno values on Windows
    {EHOSTDOWN, wsa::kHostDown},
#endif
    {EHOSTUNREACH, wsa::kHostUnreachable},
};

}  // namespace

int socketErrorFromErrno(int errnoValue) {
    for (const ErrnoMapping& row : kErrnoTable) {
        if (row.errnoValue == errnoValue) return row.code;
    }
    return wsa::kSystemCallFailure;
}

#ifdef _WIN32

// Winsock keeps its own last error, in the codes we report.
int lastSocketError() { return ::WSAGetLastError(); }

// Windows' getaddrinfo returns Winsock codes (EAI_NONAME is WSAHOST_NOT_FOUND); only its
// out-of-memory code is a system error code of its own.
int socketErrorFromResolver(int resolverError, int) {
    if (resolverError == EAI_MEMORY) return wsa::kNoBuffers;
    return resolverError > 0 ? resolverError : wsa::kNoRecovery;
}

#else

int lastSocketError() { return socketErrorFromErrno(errno); }

int socketErrorFromResolver(int resolverError, int savedErrno) {
    switch (resolverError) {
        case EAI_NONAME: return wsa::kHostNotFound;
#ifdef EAI_NODATA
        case EAI_NODATA: return wsa::kNoData;
#endif
#ifdef EAI_ADDRFAMILY
        case EAI_ADDRFAMILY: return wsa::kNoData;
#endif
        case EAI_AGAIN: return wsa::kTryAgain;
        case EAI_FAIL: return wsa::kNoRecovery;
        case EAI_FAMILY: return wsa::kAddressFamilyNotSupported;
        case EAI_SOCKTYPE: return wsa::kSocketTypeNotSupported;
        case EAI_SERVICE: return wsa::kServiceNotFound;
        case EAI_MEMORY: return wsa::kNoBuffers;
        case EAI_BADFLAGS: return wsa::kInvalidArgument;
        case EAI_SYSTEM: return socketErrorFromErrno(savedErrno);
        default: return wsa::kNoRecovery;
    }
}

#endif

}  // namespace platform
