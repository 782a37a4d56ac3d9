// The guide server's API key: loading it from its file and checking a request's key.
//
// Every keyed request carries the key as its last path segment. The check takes the same time
// whatever the given key holds, so that the time of an answer tells nothing about how much of
// a guessed key was right. The key is a secret: it is never logged, and it is kept in memory
// only as long as the server runs.
//
// Stateless; safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/runtime/result.h"

namespace vireon {

class ApiKey {
public:
    // The first line of the file without surrounding blanks. Fails when the file cannot be
    // read or the key is empty or holds a character that cannot stand in a path segment
    // ("/", "\", "%", a blank or a control character). A key that is not the usual 62
    // letters and digits is accepted; IsUsualForm tells the caller to warn.
    static Result<std::string> Load(const std::filesystem::path& file);

    // True when the key is 62 ASCII letters and digits.
    static bool IsUsualForm(std::string_view key);

    // Compares in constant time for a given expected length.
    static bool Matches(std::string_view expected, std::string_view given);
};

}  // namespace vireon
