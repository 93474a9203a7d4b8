#pragma once

#include <QtGlobal>

// Follows a reply as it arrives, header lines up to the empty line and then
// the body, keeping none of it: the remote never looks at what the
// receiver answers, so memory stays the same whatever the reply's size.
class ReplyReader
{
public:
    void feed(const char *data, qsizetype size);

    bool headerComplete() const { return headerComplete_; }
    qint64 headerBytes() const { return headerBytes_; }
    qint64 bodyBytes() const { return bodyBytes_; }

private:
    bool headerComplete_ = false;
    qsizetype lineLength_ = 0;  // of the header line so far, CR not counted
    qint64 headerBytes_ = 0;
    qint64 bodyBytes_ = 0;
};
