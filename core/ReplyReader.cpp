#include "ReplyReader.h"

void ReplyReader::feed(const char *data, qsizetype size)
{
    qsizetype i = 0;
    while (!headerComplete_ && i < size) {
        const char c = data[i++];
        ++headerBytes_;
        if (c == '\n') {
            headerComplete_ = lineLength_ == 0;
            lineLength_ = 0;
        } else if (c != '\r') {
            ++lineLength_;
        }
    }
    bodyBytes_ += size - i;
}
