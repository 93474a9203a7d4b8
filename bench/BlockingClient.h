#pragma once

#include <cstdint>
#include <string>

// The floor: the same exchange with plain blocking sockets and nothing
// else. Times are on the monotonic clock.
struct BlockingExchange {
    std::int64_t started = 0;  // before connect
    std::int64_t sent = 0;     // after the request went out
    std::int64_t ended = 0;    // after the receiver closed and we did
    bool ok = false;
};

BlockingExchange blockingGet(std::uint16_t port, const std::string &request, std::string *reply = nullptr);
