/*
 * Builds the URL of a remote-control command and works out from a URL what has to be sent and
 * where. requestFor() drives the reading side: splitUrl() cuts the text, control characters are
 * refused, portOf() and parseDottedIPv4() turn text into numbers, and requestBytes() writes the
 * request. The functions share no state, and the first check that fails ends requestFor() with its
 * message in Request::failure.
 */
#include "CommandUrl.h"

#include "IntegerRule.h"
#include "Text8.h"

QByteArray commandUrl(QByteArrayView address, qint32 code, bool longPress)
{
    QByteArray url = "http://";
    url += address;
    url += "/api/remotecontrol?command=";
    url += QByteArray::number(code);
    if (longPress)
        url += "&type=long";
    return url;
}

UrlParts splitUrl(QByteArrayView url)
{
    const qsizetype slashes = url.indexOf("//");
    const QByteArrayView rest = slashes >= 0 ? url.sliced(slashes + 2) : url;
    const qsizetype slash = rest.indexOf('/');
    const QByteArrayView hostText = slash >= 0 ? rest.first(slash) : rest;

    UrlParts parts;
    parts.target = slash >= 0 ? rest.sliced(slash).first(qMin(rest.size() - slash, MaxTargetLength)).toByteArray()
                              : QByteArray("/");
    const qsizetype colon = hostText.indexOf(':');
    if (colon < 0) {
        parts.host = hostText.toByteArray();
        return parts;
    }
    parts.host = hostText.first(colon).toByteArray();
    const QByteArrayView port = hostText.sliced(colon + 1);
    const qsizetype second = port.indexOf(':');
    // "box:80:90" gives "80". "box:" gives an empty port text that is still present, so portOf()
    // parses it instead of taking the default.
    parts.portText = (second >= 0 ? port.first(second) : port).toByteArray();
    return parts;
}

std::optional<quint16> portOf(const UrlParts &parts)
{
    if (!parts.portText)
        return DefaultHttpPort;
    const std::optional<qint32> port = parseInteger(*parts.portText);
    if (!port)
        return std::nullopt;
    // The cast to unsigned wraps negative numbers before the mask: 65616 becomes 80 and -1 becomes
    // 65535.
    return quint16(quint32(*port) & 0xFFFFu);
}

std::optional<quint32> parseDottedIPv4(QByteArrayView host)
{
    quint32 address = 0;
    int parts = 0;
    qsizetype i = 0;
    while (parts < 4) {
        int value = 0;
        int digits = 0;
        // A fourth digit is read so that the check below can refuse "0001"; stopping there also
        // keeps value at 9999 or less, so it cannot overflow.
        while (i < host.size() && host[i] >= '0' && host[i] <= '9' && digits < 4) {
            value = value * 10 + (host[i] - '0');
            ++digits;
            ++i;
        }
        if (digits == 0 || digits > 3 || value > 255)
            return std::nullopt;
        address = (address << 8) | quint32(value);
        ++parts;
        if (parts < 4) {
            if (i >= host.size() || host[i] != '.')
                return std::nullopt;
            ++i;
        }
    }
    if (i != host.size())
        return std::nullopt;
    return address;
}

bool hasControlCharacter(QByteArrayView text)
{
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and count as below 32.
        const auto u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127)
            return true;
    }
    return false;
}

QByteArray requestBytes(QByteArrayView target, QByteArrayView host)
{
    QByteArray request;
    request.reserve(target.size() + host.size() + 32);
    request += "GET ";
    request += target;
    request += " HTTP/1.0\r\nHost: ";
    request += host;
    request += "\r\n\r\n";
    return request;
}

Request requestFor(QByteArrayView url)
{
    const UrlParts parts = splitUrl(url);
    Request r;
    // A control character would end the request line or start header
    // lines of its own.
    if (hasControlCharacter(parts.host) || hasControlCharacter(parts.target)) {
        r.failure = QStringLiteral("The address holds a control character");
        return r;
    }
    const std::optional<quint16> port = portOf(parts);
    if (!port) {
        r.failure = QStringLiteral("'%1' is not a valid integer value").arg(textFromBytes(*parts.portText));
        return r;
    }
    r.address = parseDottedIPv4(parts.host);
    if ((r.address && *r.address == 0) || parts.host.isEmpty()) {
        r.failure = QStringLiteral("Null Remote Address");
        return r;
    }
    r.host = parts.host;
    r.port = *port;
    r.bytes = requestBytes(parts.target, parts.host);
    return r;
}
