// The one table from system errors to the Windows Sockets codes the program reports.
#include "platform/net_errors.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <netdb.h>

namespace {

// The mapping is not one to one. EPERM shares 10013 with EACCES, and EPIPE shares 10054 with
// ECONNRESET, so writing to a connection the peer has ended is reported as a reset. The codes are
// positive here, while the connection calls return them negated.
TEST(NetErrorsTest, ErrnoValuesMapToWinsockCodes) {
    struct Case {
        int errnoValue;
        int code;
    };
    const Case cases[] = {
        {EINTR, 10004},        {EBADF, 10009},          {EACCES, 10013},       {EPERM, 10013},
        {EFAULT, 10014},       {EINVAL, 10022},         {EMFILE, 10024},       {EWOULDBLOCK, 10035},
        {EAGAIN, 10035},       {EINPROGRESS, 10036},    {EALREADY, 10037},     {ENOTSOCK, 10038},
        {EDESTADDRREQ, 10039}, {EMSGSIZE, 10040},       {EPROTOTYPE, 10041},   {ENOPROTOOPT, 10042},
        {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045}, {EAFNOSUPPORT, 10047},
        {EADDRINUSE, 10048},   {EADDRNOTAVAIL, 10049},  {ENETDOWN, 10050},     {ENETUNREACH, 10051},
        {ENETRESET, 10052},    {ECONNABORTED, 10053},   {ECONNRESET, 10054},   {EPIPE, 10054},
        {ENOBUFS, 10055},      {EISCONN, 10056},        {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
        {ETIMEDOUT, 10060},    {ECONNREFUSED, 10061},   {ELOOP, 10062},        {ENAMETOOLONG, 10063},
        {EHOSTDOWN, 10064},    {EHOSTUNREACH, 10065},
        {EIO, 10107},  // no Winsock twin: the generic system-call failure
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::socketErrorFromErrno(c.errnoValue), c.code) << "errno " << c.errnoValue;
    }
}

TEST(NetErrorsTest, LastSocketErrorReadsErrno) {
    // Set directly before the call, because a library call in between could overwrite errno.
    errno = ECONNREFUSED;
    EXPECT_EQ(platform::lastSocketError(), 10061);
}

TEST(NetErrorsTest, ResolverFailuresMapToHostCodes) {
    struct Case {
        int resolverError;
        int code;
    };
    // Some resolver failures share a code with an errno value: EAI_FAMILY gives 10047 like
    // EAFNOSUPPORT, EAI_MEMORY 10055 like ENOBUFS, and EAI_BADFLAGS 10022 like EINVAL.
    const Case cases[] = {
        {EAI_NONAME, 11001}, {EAI_AGAIN, 11002},   {EAI_FAIL, 11003},    {EAI_FAMILY, 10047},
        {EAI_SERVICE, 10109}, {EAI_MEMORY, 10055}, {EAI_BADFLAGS, 10022},
    };
    for (const Case& c : cases) {
        // The second argument is the errno value; 0 shows that these results come from the
        // resolver error alone.
        EXPECT_EQ(platform::socketErrorFromResolver(c.resolverError, 0), c.code) << "resolver error " << c.resolverError;
    }
    // Here the errno value decides: ETIMEDOUT gives 10060, the same code as in the errno table.
    EXPECT_EQ(platform::socketErrorFromResolver(EAI_SYSTEM, ETIMEDOUT), 10060) << "EAI_SYSTEM carries errno";
}

}  // namespace
