#include "BlockingClient.h"

#include "Clock.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

BlockingExchange blockingGet(std::uint16_t port, const std::string &request, std::string *reply)
{
    BlockingExchange e;
    e.started = nowNs();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        if (fd >= 0)
            close(fd);
        return e;
    }
    size_t done = 0;
    while (done < request.size()) {
        const ssize_t n = send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            close(fd);
            return e;
        }
        done += size_t(n);
    }
    e.sent = nowNs();
    char buffer[16 * 1024];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0) {
        if (reply)
            reply->append(buffer, size_t(n));
    }
    close(fd);
    e.ended = nowNs();
    e.ok = n == 0;
    return e;
}
