/*
 * Connects a raw client and counts the bytes of every read in one reused buffer; a result of zero
 * or less, end or error, ends the loop.
 */
#include "raw_socket_test.h"

#include <string>

#include "net/tcp_client.h"
#include "output.h"

void runRawSocketTest(const Str& host) {
    TcpClient client(Connection::kRaw | Connection::kDatagram, '\n');
    int result = client.Connect(host, "0");
    if (result <= 0) {
        outLine("Connect failed: " + std::to_string(result));
        return;
    }
    char buffer[1024];
    for (;;) {
        int n = client.Read(buffer, sizeof buffer);
        if (n <= 0) break;
        outLine("Got " + std::to_string(n) + " raw bytes");
    }
}
