// A reply fed in random chunks reads exactly as when it comes in one piece.
#include "ReplyReader.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    std::vector<size_t> chunks;
    for (int i = 0; i < 16 && input.remaining_bytes() > 0; ++i)
        chunks.push_back(input.ConsumeIntegralInRange<size_t>(0, 64));
    const std::string reply = input.ConsumeRemainingBytesAsString();

    ReplyReader whole;
    whole.feed(reply.data(), qsizetype(reply.size()));
    ReplyReader pieces;
    size_t at = 0;
    for (size_t i = 0; at < reply.size(); ++i) {
        const size_t n = std::min(chunks.empty() ? reply.size() : chunks[i % chunks.size()] + 1, reply.size() - at);
        pieces.feed(reply.data() + at, qsizetype(n));
        at += n;
    }
    if (whole.headerComplete() != pieces.headerComplete() || whole.headerBytes() != pieces.headerBytes()
        || whole.bodyBytes() != pieces.bodyBytes() || whole.headerBytes() + whole.bodyBytes() != qint64(reply.size()))
        std::abort();
    // The header ends after the first line that holds nothing but CRs.
    size_t headerEnd = std::string::npos;
    for (size_t begin = 0, lf; (lf = reply.find('\n', begin)) != std::string::npos; begin = lf + 1) {
        if (reply.find_first_not_of('\r', begin) == lf) {
            headerEnd = lf + 1;
            break;
        }
    }
    if (whole.headerComplete() != (headerEnd != std::string::npos))
        std::abort();
    if (whole.headerBytes() != qint64(headerEnd == std::string::npos ? reply.size() : headerEnd))
        std::abort();
    return 0;
}
