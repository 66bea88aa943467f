// Socket error codes. Every socket failure in the program is reported as the negated Windows
// Sockets code, on every platform, so that scripts and messages see one set of numbers. This
// module holds the one table that turns the system's errno values and resolver failures into
// those codes.
#pragma once

namespace platform {

// The Windows Sockets codes the program reports (winsock.h names without the "WSA" prefix).
namespace wsa {
inline constexpr int kInterrupted = 10004;       // WSAEINTR
inline constexpr int kBadHandle = 10009;         // WSAEBADF
inline constexpr int kAccessDenied = 10013;      // WSAEACCES
inline constexpr int kFault = 10014;             // WSAEFAULT
inline constexpr int kInvalidArgument = 10022;   // WSAEINVAL
inline constexpr int kTooManyOpen = 10024;       // WSAEMFILE
inline constexpr int kWouldBlock = 10035;        // WSAEWOULDBLOCK
inline constexpr int kInProgress = 10036;        // WSAEINPROGRESS
inline constexpr int kAlready = 10037;           // WSAEALREADY
inline constexpr int kNotSocket = 10038;         // WSAENOTSOCK
inline constexpr int kDestinationRequired = 10039;  // WSAEDESTADDRREQ
inline constexpr int kMessageSize = 10040;       // WSAEMSGSIZE
inline constexpr int kProtocolType = 10041;      // WSAEPROTOTYPE
inline constexpr int kProtocolOption = 10042;    // WSAENOPROTOOPT
inline constexpr int kProtocolNotSupported = 10043;  // WSAEPROTONOSUPPORT
inline constexpr int kSocketTypeNotSupported = 10044;  // WSAESOCKTNOSUPPORT
inline constexpr int kOperationNotSupported = 10045;   // WSAEOPNOTSUPP
inline constexpr int kProtocolFamilyNotSupported = 10046;  // WSAEPFNOSUPPORT
inline constexpr int kAddressFamilyNotSupported = 10047;   // WSAEAFNOSUPPORT
inline constexpr int kAddressInUse = 10048;      // WSAEADDRINUSE
inline constexpr int kAddressNotAvailable = 10049;  // WSAEADDRNOTAVAIL
inline constexpr int kNetworkDown = 10050;       // WSAENETDOWN
inline constexpr int kNetworkUnreachable = 10051;  // WSAENETUNREACH
inline constexpr int kNetworkReset = 10052;      // WSAENETRESET
inline constexpr int kConnectionAborted = 10053;  // WSAECONNABORTED
inline constexpr int kConnectionReset = 10054;   // WSAECONNRESET
inline constexpr int kNoBuffers = 10055;         // WSAENOBUFS
inline constexpr int kAlreadyConnected = 10056;  // WSAEISCONN
inline constexpr int kNotConnected = 10057;      // WSAENOTCONN
inline constexpr int kShutDown = 10058;          // WSAESHUTDOWN
inline constexpr int kTooManyReferences = 10059;  // WSAETOOMANYREFS
inline constexpr int kTimedOut = 10060;          // WSAETIMEDOUT
inline constexpr int kConnectionRefused = 10061;  // WSAECONNREFUSED
inline constexpr int kLoop = 10062;              // WSAELOOP
inline constexpr int kNameTooLong = 10063;       // WSAENAMETOOLONG
inline constexpr int kHostDown = 10064;          // WSAEHOSTDOWN
inline constexpr int kHostUnreachable = 10065;   // WSAEHOSTUNREACH
inline constexpr int kSystemCallFailure = 10107;  // WSASYSCALLFAILURE: an errno with no Winsock twin
inline constexpr int kServiceNotFound = 10109;   // WSATYPE_NOT_FOUND
inline constexpr int kHostNotFound = 11001;      // WSAHOST_NOT_FOUND
inline constexpr int kTryAgain = 11002;          // WSATRY_AGAIN
inline constexpr int kNoRecovery = 11003;        // WSANO_RECOVERY
inline constexpr int kNoData = 11004;            // WSANO_DATA
}  // namespace wsa

// The Winsock code for an errno value (positive). EPIPE, which a POSIX send gives when the peer
// has gone, maps to the connection-reset code a Windows send gives in the same case. An errno
// with no counterpart gives kSystemCallFailure.
int socketErrorFromErrno(int errnoValue);

// The code of the last failed socket call: its errno translated on POSIX, Winsock's own last
// error (already such a code) on Windows.
int lastSocketError();

// The code for a getaddrinfo/getnameinfo failure (EAI_...); savedErrno is used for EAI_SYSTEM.
// On Windows the EAI_ values are Winsock codes already and pass through.
int socketErrorFromResolver(int resolverError, int savedErrno);

}  // namespace platform
