// The one form of the HTTP Range header that resuming a download needs: a single byte range
// ("bytes=500-", "bytes=500-999", "bytes=-200").
//
// cpp-httplib 0.11 does apply ranges itself, but it does not check them against the length
// (a start past the end yields a nonsense length instead of 416) and it would also cut error
// bodies; the server therefore interprets the header here and sends the part itself.
//
// Stateless; safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace vireon {

struct ByteRange {
    enum class Kind : int {
        // No usable Range header: send the whole body with 200. A header this server does not
        // interpret (several ranges, another unit, malformed) counts as none, which a server
        // may always do.
        kWhole = 0,
        // Send first..last (inclusive) with 206.
        kPart = 1,
        // The range lies wholly past the end: answer 416.
        kUnsatisfiable = 2,
    };

    Kind kind = Kind::kWhole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t Length() const { return last - first + 1; }

    // Interprets a Range header's value for a body of `size` bytes.
    static ByteRange Parse(std::string_view header, std::uint64_t size);
};

}  // namespace vireon
