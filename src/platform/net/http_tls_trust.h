// The certificates that HTTPS connections trust: the system's (the bundle and directory that
// libcurl would read) and, for a private guide server (a test set-up with a certificate made on
// the spot), the extra ones of the `ca_file` setting. They are read once per HTTP client into
// one certificate store, which libcurl's SSL_CTX callback hands to every new TLS connection;
// libcurl itself then reads no certificate file, which it otherwise does again for each
// connection (most of a handshake's time). Verification itself stays on.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/runtime/result.h"

typedef struct x509_store_st X509_STORE;

namespace vireon {

struct HttpTlsTrust {
    HttpTlsTrust() = default;
    ~HttpTlsTrust();
    HttpTlsTrust(const HttpTlsTrust&) = delete;
    HttpTlsTrust& operator=(const HttpTlsTrust&) = delete;

    // The system's certificates (libcurl's default bundle and directory; a missing one adds
    // nothing), then every PEM certificate of extraCaFile when given. An extra file that cannot
    // be read or holds no certificate is an error, reported in `extraError` while the store
    // still holds the system's.
    static std::shared_ptr<HttpTlsTrust> Load(const std::string& extraCaFile);

    // CURLOPT_SSL_CTX_FUNCTION; `self` is the HttpTlsTrust. Runs on the worker thread.
    static CURLcode AddToContext(CURL* easy, void* sslContext, void* self);
    // Sets the easy handle to use this store instead of reading certificate files.
    void Apply(CURL* easy) const;

    X509_STORE* store = nullptr;
    int extraCertificates = 0;
    std::string extraError;
};

}  // namespace vireon
