// A loopback receiver for the benchmarks, in a process of its own. It
// answers every request at once like a receiver does (a short header, a
// small JSON body, close) and notes when each request had fully arrived.
//   vxbench_receiver          answers
//   vxbench_receiver silent   accepts and never answers
// Prints its port on the first line. GET /dump returns the arrival times
// noted so far (nanoseconds on the monotonic clock, one a line) and forgets
// them.
#include "Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static bool sendAll(int fd, const std::string &data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

int main(int argc, char *argv[])
{
    const bool silent = argc > 1 && std::strcmp(argv[1], "silent") == 0;
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    setsockopt(server, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(server, 128) != 0
        || getsockname(server, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 1;
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    const std::string reply = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nContent-Length: 16\r\n\r\n"
                              "{\"result\": true}";
    std::vector<std::int64_t> arrivals;
    std::vector<int> held;
    arrivals.reserve(4096);
    for (;;) {
        const int fd = accept(server, nullptr, nullptr);
        if (fd < 0)
            continue;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string request;
        char buffer[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, size_t(n));
        }
        const std::int64_t arrived = nowNs();
        if (request.rfind("GET /dump ", 0) == 0) {
            std::string body;
            for (std::int64_t t : arrivals)
                body += std::to_string(t) + "\n";
            arrivals.clear();
            sendAll(fd, "HTTP/1.0 200 OK\r\n\r\n" + body);
        } else if (silent) {
            held.push_back(fd);  // the connection stays open, unanswered
            continue;
        } else {
            arrivals.push_back(arrived);
            sendAll(fd, reply);
        }
        close(fd);
    }
}
