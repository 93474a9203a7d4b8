// Any typed address: the command URL splits into a host without ":" or
// "/", a port by the integer rule and a target that starts with "/" and is
// at most 256 characters; and what would go on the wire holds CR and LF
// only at its three fixed line ends, with nothing after the empty line.
#include "IntegerRule.h"
#include "command/CommandUrl.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray address(reinterpret_cast<const char *>(data), qsizetype(size));
    const QByteArray url = commandUrl(address, 352, size % 2 == 1);
    const UrlParts parts = splitUrl(url);

    const qsizetype hostEnd = [&] {
        const qsizetype slash = address.indexOf('/');
        const qsizetype colon = address.indexOf(':');
        if (colon >= 0 && (slash < 0 || colon < slash))
            return colon;
        return slash < 0 ? address.size() : slash;
    }();
    if (parts.host != address.left(hostEnd) || parts.host.contains(':') || parts.host.contains('/'))
        std::abort();
    if (!parts.target.startsWith('/') || parts.target.size() > MaxTargetLength || !url.contains(parts.target))
        std::abort();
    if (!address.contains('/') && !QByteArray("/api/remotecontrol?command=352&type=long").startsWith(parts.target))
        std::abort();

    const std::optional<quint16> port = portOf(parts);
    if (!parts.portText) {
        if (port != std::optional<quint16>(80))
            std::abort();
    } else {
        if (parts.portText->contains(':') || parts.portText->contains('/'))
            std::abort();
        const std::optional<qint32> number = parseInteger(*parts.portText);
        if (number.has_value() != port.has_value() || (number && quint16(*number) != *port))
            std::abort();
    }

    const Request request = requestFor(url);
    if (!request.failure.isEmpty()) {
        if (!request.bytes.isEmpty())
            std::abort();
        return 0;
    }
    if (request.port != *port || request.host != parts.host || request.host.isEmpty())
        std::abort();
    const QByteArray &bytes = request.bytes;
    const QByteArray line = "GET " + parts.target + " HTTP/1.0\r\n";
    const QByteArray end = "\r\nHost: " + parts.host + "\r\n\r\n";
    if (!bytes.startsWith(line) || !bytes.endsWith(end) || bytes.size() != line.size() + end.size() - 2)
        std::abort();
    if (bytes.count('\r') != 3 || bytes.count('\n') != 3)
        std::abort();
    return 0;
}
