// The knobs of the HTTP client. The defaults suit a phone on a forest road: a dead link ends
// as a transport error within about half a minute instead of hanging a download for ever.
#pragma once

#include <cstdint>
#include <string>

namespace vireon {

struct HttpSettings {
    // How long the connection (TCP and TLS) may take to come up.
    long connectTimeoutMs = 15000;
    // A transfer whose speed stays below stallBytesPerSecond for stallSeconds is aborted.
    long stallBytesPerSecond = 1;
    long stallSeconds = 30;
    // A transfer that has run trickleSeconds and received fewer than trickleBytesPerSecond on
    // average over the last trickleSeconds is aborted too: a link that trickles a few bytes
    // now and then never stalls, but would never finish a package either.
    long trickleBytesPerSecond = 1024;
    long trickleSeconds = 60;
    // Optional PEM file of certificates trusted besides the system's (a private test server).
    std::string caFile;
    // Largest body kept in memory; a larger one ends as a transport error. Big bodies belong in
    // a download to a file.
    std::uint64_t maxMemoryBodyBytes = 256ull * 1024 * 1024;
    // Bytes a second a transfer may receive at most; 0 for no limit. A slow link for flows and
    // tests that must catch a download while it runs.
    std::int64_t maxReceiveBytesPerSecond = 0;
};

}  // namespace vireon
