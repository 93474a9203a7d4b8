#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// "http://" + address + "/api/remotecontrol?command=" + code [+ "&type=long"],
// with the address as typed: nothing is escaped.
QByteArray commandUrl(QByteArrayView address, qint32 code, bool longPress);

// How the client reads a URL: the host text runs from "//" to the next "/";
// a ":" in it starts the port text, which ends at a second ":". The target
// is the rest from that "/", verbatim, cut to MaxTargetLength.
struct UrlParts {
    QByteArray host;
    std::optional<QByteArray> portText;
    QByteArray target;
};

constexpr qsizetype MaxTargetLength = 256;
constexpr quint16 DefaultHttpPort = 80;

UrlParts splitUrl(QByteArrayView url);

// 80 without a port text; else the port text by the integer rule, low 16
// bits only. Nothing when the port text is not an integer.
std::optional<quint16> portOf(const UrlParts &parts);

// A host in dotted form "a.b.c.d" (each 0 to 255), as a host-order number.
std::optional<quint32> parseDottedIPv4(QByteArrayView host);

// Bytes below 32 and DEL: in a host or target they would end the request
// line or start header lines of their own.
bool hasControlCharacter(QByteArrayView text);

// The request bytes sent for a target and host.
QByteArray requestBytes(QByteArrayView target, QByteArrayView host);

// What a GET of a URL comes to before any socket is touched: where it
// goes and what it sends, or the message that says why nothing is sent.
struct Request {
    QString failure;                 // empty when the request can go
    QByteArray host;                 // looked up by name unless dotted
    std::optional<quint32> address;  // the host in dotted form
    quint16 port = 0;
    QByteArray bytes;
};

Request requestFor(QByteArrayView url);
