/*
 * Puts the non-blocking TCP calls of POSIX and Windows Sockets behind one set of functions. After
 * startUp(), a connection goes through openStream() and beginConnect(); if that is pending,
 * connectEnded() tells whether the attempt is over and connectError() how it went. sendSome() and
 * receiveSome() then move the bytes until closeHandle(). On POSIX, lastError() turns errno into a
 * Windows Sockets number by the SocketErrors table, which errorText() also searches for the
 * message.
 */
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

// The errnos a Windows Sockets error stands for, on POSIX; none on Windows,
// whose calls give the numbers themselves.
// clang-format off
#ifdef _WIN32
#define POSIX(...) {}
#else
// The arguments become the initializer of SocketError::errnos: POSIX(EACCES, EPERM) fills two
// entries and leaves the third zero, and POSIX() leaves three zeros.
#define POSIX(...) {__VA_ARGS__}
// clang-format on

// Not every system has these.
#ifndef ESOCKTNOSUPPORT
#define ESOCKTNOSUPPORT -1
#endif
#ifndef EPFNOSUPPORT
// An entry of -1 matches no errno, because lastError() accepts positive entries only.
#define EPFNOSUPPORT -1
#endif
#ifndef ESHUTDOWN
#define ESHUTDOWN -1
#endif
#ifndef ETOOMANYREFS
#define ETOOMANYREFS -1
#endif
#ifndef EHOSTDOWN
#define EHOSTDOWN -1
#endif
#endif

// The 50 Windows Sockets errors the client knows: the number, what it
// stands for on POSIX, and its short English text.
struct SocketError {
    int number;
    int errnos[3];
    const char *text;
};

// Both searches stop at the first match, so an errno put in two rows would be reported as the
// earlier one. EWOULDBLOCK and EAGAIN are the same number on many systems, which does no harm
// within one row.
constexpr SocketError SocketErrors[] = {
    {10004, POSIX(EINTR), "Interrupted system call"},
    {10009, POSIX(EBADF), "Bad file number"},
    {10013, POSIX(EACCES, EPERM), "Permission denied"},
    {10014, POSIX(EFAULT), "Bad address"},
    {10022, POSIX(EINVAL), "Invalid argument"},
    {10024, POSIX(EMFILE, ENFILE), "Too many open files"},
    {WouldBlock, POSIX(EWOULDBLOCK, EAGAIN), "Operation would block"},
    {10036, POSIX(EINPROGRESS), "Operation now in progress"},
    {10037, POSIX(EALREADY), "Operation already in progress"},
    {10038, POSIX(ENOTSOCK), "Socket operation on non-socket"},
    {10039, POSIX(EDESTADDRREQ), "Destination address required"},
    {10040, POSIX(EMSGSIZE), "Message too long"},
    {10041, POSIX(EPROTOTYPE), "Protocol wrong type for socket"},
    {10042, POSIX(ENOPROTOOPT), "Bad protocol option"},
    {10043, POSIX(EPROTONOSUPPORT), "Protocol not supported"},
    {10044, POSIX(ESOCKTNOSUPPORT), "Socket type not supported"},
    {10045, POSIX(EOPNOTSUPP), "Operation not supported on socket"},
    {10046, POSIX(EPFNOSUPPORT), "Protocol family not supported"},
    {10047, POSIX(EAFNOSUPPORT), "Address family not supported by protocol family"},
    {10048, POSIX(EADDRINUSE), "Address already in use"},
    {10049, POSIX(EADDRNOTAVAIL), "Can't assign requested address"},
    {10050, POSIX(ENETDOWN), "Network is down"},
    {NetworkUnreachable, POSIX(ENETUNREACH), "Network is unreachable"},
    {10052, POSIX(ENETRESET), "Net dropped connection or reset"},
    {10053, POSIX(ECONNABORTED), "Software caused connection abort"},
    // Windows reports a send to a reset peer as a reset.
    {ConnectionReset, POSIX(ECONNRESET, EPIPE), "Connection reset by peer"},
    {10055, POSIX(ENOBUFS, ENOMEM), "No buffer space available"},
    {10056, POSIX(EISCONN), "Socket is already connected"},
    {10057, POSIX(ENOTCONN), "Socket is not connected"},
    {10058, POSIX(ESHUTDOWN), "Can't send after socket shutdown"},
    {10059, POSIX(ETOOMANYREFS), "Too many references, can't splice"},
    {TimedOut, POSIX(ETIMEDOUT), "Connection timed out"},
    {ConnectionRefused, POSIX(ECONNREFUSED), "Connection refused"},
    {10062, POSIX(ELOOP), "Too many levels of symbolic links"},
    {10063, POSIX(ENAMETOOLONG), "File name too long"},
    {10064, POSIX(EHOSTDOWN), "Host is down"},
    {HostUnreachable, POSIX(EHOSTUNREACH), "No route to host"},
    {10066, POSIX(), "Directory not empty"},
    {10067, POSIX(), "Too many processes"},
    {10068, POSIX(), "Too many users"},
    {10069, POSIX(), "Disc quota exceeded"},
    {10070, POSIX(), "Stale NFS file handle"},
    {10071, POSIX(), "Too many levels of remote in path"},
    {10091, POSIX(), "Network subsystem is unusable"},
    {10092, POSIX(), "Winsock DLL cannot support this application"},
    {10093, POSIX(), "Winsock not initialized"},
    {11001, POSIX(), "Host not found"},
    {11002, POSIX(), "Non-authoritative host not found"},
    {11003, POSIX(), "Non-recoverable error"},
    {11004, POSIX(), "Valid name, no data record of requested type"},
};

#ifdef _WIN32

int lastError()
{
    return WSAGetLastError();
}

#else

// errno as its Windows Sockets number; another as it is.
int lastError()
{
    // Copied first, since errno holds only until another call changes it.
    const int e = errno;
    for (const SocketError &s : SocketErrors) {
        for (const int n : s.errnos) {
            // The test for n > 0 passes over the zeros of unused entries as well as the -1
            // entries. EPIPE, for example, is found in the ConnectionReset row and comes back as
            // 10054.
            if (n == e && n > 0)
                return s.number;
        }
    }
    return e;
}

#endif

}  // namespace

int startUp()
{
#ifdef _WIN32
    WSADATA data;
    // WSAStartup returns its error number directly; WSAGetLastError cannot be relied on before it
    // has succeeded.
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
        // The error is read before closesocket, which may replace it.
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
    // O_NONBLOCK is added to the flags already set. FD_CLOEXEC keeps the descriptor from passing
    // to a program started by exec, which would otherwise hold the connection open.
    if (flags < 0 || fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0 || fcntl(s, F_SETFD, FD_CLOEXEC) < 0) {
        // Read before close, which may change errno.
        error = lastError();
        ::close(s);
        return NoHandle;
    }
#ifdef SO_NOSIGPIPE
    const int on = 1;
    // Where this option exists, it makes a send to a closed peer fail with EPIPE; the default
    // action of SIGPIPE would end the process.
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
    // The structure takes network byte order: port 80 is stored as the bytes 00 50, and address
    // 0x7F000001 as 7F 00 00 01.
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(address);
#ifdef _WIN32
    if (connect(static_cast<SOCKET>(handle), reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return ConnectStart::Connected;
    error = lastError();
    // Windows reports a non-blocking connect that has started as WouldBlock. error then holds that
    // number although nothing failed, so the caller has to go by the returned value.
    return error == WouldBlock ? ConnectStart::Pending : ConnectStart::Failed;
#else
    if (connect(handle, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0)
        return ConnectStart::Connected;
    // errno is tested before any mapping. After EINTR the attempt carries on in the background, so
    // it is pending just as after EINPROGRESS, and connecting again would be wrong.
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
    // Windows shows a successful attempt in the writable set and a failed one in the exception
    // set, so both are watched. The zero timeout makes select return at once, and its first
    // argument is ignored there.
    return select(0, nullptr, &writable, &failed, &now) > 0;
#else
    pollfd p = {handle, POLLOUT, 0};
    // poll reports POLLERR and POLLHUP without being asked, so a failed attempt counts as ended
    // too. The zero timeout keeps it from waiting.
    return poll(&p, 1, 0) > 0;
#endif
}

int connectError(Handle handle)
{
    // Reading SO_ERROR also clears it, so the caller must keep the result: a second call would not
    // report the same failure again.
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
    // SO_ERROR hands over an errno as a value; storing it in errno lets lastError() map it, so
    // ECONNREFUSED comes out as 10061.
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
    // The flag does for one send what SO_NOSIGPIPE does for a socket: a closed peer gives EPIPE
    // and no signal.
    const long n = ::send(handle, data, size, MSG_NOSIGNAL);
#else
    const long n = ::send(handle, data, size, 0);
#endif
#endif
    if (n < 0)
        error = lastError();
    // This may be less than size when the system's buffer fills up; the caller has to send the
    // rest later.
    return n;
}

long receiveSome(Handle handle, char *buffer, std::size_t size, int &error)
{
#ifdef _WIN32
    const int n = recv(static_cast<SOCKET>(handle), buffer, static_cast<int>(size), 0);
#else
    const long n = ::recv(handle, buffer, size, 0);
#endif
    // A result of 0 is the end of the stream, not a failure, and leaves error untouched.
    if (n < 0)
        error = lastError();
    return n;
}

void closeHandle(Handle handle)
{
    // NoHandle is accepted, so a caller without a connection may call this. The handle comes by
    // value: the caller must reset its own copy, or a second close could hit a descriptor since
    // given to something else.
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
    for (const SocketError &e : SocketErrors) {
        if (e.number == number)
            return e.text;
    }
    // Also reached on POSIX by an errno that has no row, which lastError() passes on unchanged.
    return "Unknown Error No. " + std::to_string(number);
}

}  // namespace socketlayer
