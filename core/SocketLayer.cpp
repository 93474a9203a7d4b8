#include "SocketLayer.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstring>

namespace socketlayer {

namespace {

struct ErrorName {
    int number;
    const char *text;
};

constexpr ErrorName ErrorNames[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "Winsock DLL cannot support this application"},
    {10093, "Winsock not initialized"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

#ifdef _WIN32

int lastError()
{
    return WSAGetLastError();
}

#else

// errno as the matching Windows Sockets number.
int lastError()
{
    const int e = errno;
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES:
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE:
    case ENFILE: return 10024;
    case EWOULDBLOCK: return 10035;
#if EAGAIN != EWOULDBLOCK
    case EAGAIN: return 10035;
#endif
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
#ifdef ESOCKTNOSUPPORT
    case ESOCKTNOSUPPORT: return 10044;
#endif
    case EOPNOTSUPP: return 10045;
#ifdef EPFNOSUPPORT
    case EPFNOSUPPORT: return 10046;
#endif
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;  // Windows reports a send to a reset peer as a reset
    case ENOBUFS:
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
#ifdef ESHUTDOWN
    case ESHUTDOWN: return 10058;
#endif
#ifdef ETOOMANYREFS
    case ETOOMANYREFS: return 10059;
#endif
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
#ifdef EHOSTDOWN
    case EHOSTDOWN: return 10064;
#endif
    case EHOSTUNREACH: return 10065;
    default: return e;
    }
}

#endif

}  // namespace

int startUp()
{
#ifdef _WIN32
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
#else
    return 0;
#endif
}

Handle openStream(int &error)
{
#ifdef _WIN32
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = lastError();
        return NoHandle;
    }
    u_long nonBlocking = 1;
    if (ioctlsocket(s, FIONBIO, &nonBlocking) != 0) {
        error = lastError();
        closesocket(s);
        return NoHandle;
    }
    return static_cast<Handle>(s);
#else
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) {
        error = lastError();
        return NoHandle;
    }
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(s, F_SETFD, FD_CLOEXEC) < 0) {
        error = lastError();
        ::close(s);
        return NoHandle;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return s;
#endif
}

ConnectStart beginConnect(Handle handle, std::uint32_t address, std::uint16_t port, int &error)
{
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
#ifdef _WIN32
    if (connect(static_cast<SOCKET>(handle), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return ConnectStart::Connected;
    error = lastError();
    return error == WSAEWOULDBLOCK ? ConnectStart::Pending : ConnectStart::Failed;
#else
    if (connect(handle, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return ConnectStart::Connected;
    if (errno == EINPROGRESS || errno == EINTR)
        return ConnectStart::Pending;
    error = lastError();
    return ConnectStart::Failed;
#endif
}

bool connectEnded(Handle handle)
{
#ifdef _WIN32
    const SOCKET s = static_cast<SOCKET>(handle);
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval now = {0, 0};
    return select(0, nullptr, &writable, &failed, &now) > 0;
#else
    pollfd p = {handle, POLLOUT, 0};
    return poll(&p, 1, 0) > 0;
#endif
}

int connectError(Handle handle)
{
    int value = 0;
#ifdef _WIN32
    int size = sizeof value;
    if (getsockopt(static_cast<SOCKET>(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&value), &size) != 0)
        return lastError();
    return value;
#else
    socklen_t size = sizeof value;
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &value, &size) != 0)
        return lastError();
    if (value == 0)
        return 0;
    errno = value;
    return lastError();
#endif
}

long sendSome(Handle handle, const char *data, std::size_t size, int &error)
{
#ifdef _WIN32
    const int n = send(static_cast<SOCKET>(handle), data, static_cast<int>(size), 0);
#else
#ifdef MSG_NOSIGNAL
    const long n = ::send(handle, data, size, MSG_NOSIGNAL);
#else
    const long n = ::send(handle, data, size, 0);
#endif
#endif
    if (n < 0)
        error = lastError();
    return n;
}

long receiveSome(Handle handle, char *buffer, std::size_t size, int &error)
{
#ifdef _WIN32
    const int n = recv(static_cast<SOCKET>(handle), buffer, static_cast<int>(size), 0);
#else
    const long n = ::recv(handle, buffer, size, 0);
#endif
    if (n < 0)
        error = lastError();
    return n;
}

void closeHandle(Handle handle)
{
    if (handle == NoHandle)
        return;
#ifdef _WIN32
    closesocket(static_cast<SOCKET>(handle));
#else
    ::close(handle);
#endif
}

std::string errorText(int number)
{
    for (const ErrorName &e : ErrorNames) {
        if (e.number == number)
            return e.text;
    }
    return "Unknown Error No. " + std::to_string(number);
}

}  // namespace socketlayer
