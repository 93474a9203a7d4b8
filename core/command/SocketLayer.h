#pragma once

// The few non-blocking TCP calls the command client needs, on POSIX sockets
// or Windows Sockets, the network's platform branches (the file's are in
// FileLayer, the windows' in ui/OuterFrame, ui/RemoteLook and
// ui/DesktopSession). Plain C++ on purpose. Errors are Windows Sockets
// numbers on every platform, so the user reads the same message everywhere.

#include <cstddef>
#include <cstdint>
#include <string>

namespace socketlayer {

#ifdef _WIN32
using Handle = std::uintptr_t;  // SOCKET
#else
using Handle = int;
#endif
constexpr Handle NoHandle = static_cast<Handle>(-1);

// The Windows Sockets errors the client tells apart; every number's text
// is in the one table of errorText().
constexpr int WouldBlock = 10035;
constexpr int ConnectionReset = 10054;
constexpr int TimedOut = 10060;
constexpr int ConnectionRefused = 10061;
constexpr int NetworkUnreachable = 10051;
constexpr int HostUnreachable = 10065;

// Once per process before any other call; 0 or the error number.
int startUp();

Handle openStream(int &error);

enum class ConnectStart { Connected, Pending, Failed };

// Starts connecting to an IPv4 address and port, both in host order.
ConnectStart beginConnect(Handle handle, std::uint32_t address, std::uint16_t port, int &error);

// Whether a pending connection attempt has ended (either way) already, as
// one to a loopback address usually has by the time connect returns.
bool connectEnded(Handle handle);

// Once the handle is writable (or, on Windows, signals an exception):
// 0 when connected, else why the attempt failed.
int connectError(Handle handle);

// -1 with error set (WouldBlock when nothing can be done now).
long sendSome(Handle handle, const char *data, std::size_t size, int &error);

// 0 when the peer closed the connection; -1 with error set.
long receiveSome(Handle handle, char *buffer, std::size_t size, int &error);

void closeHandle(Handle handle);

// The short English text of a Windows Sockets error number, or
// "Unknown Error No. " and the number.
std::string errorText(int number);

}  // namespace socketlayer
