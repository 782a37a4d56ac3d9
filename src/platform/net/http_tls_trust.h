// Extra certificates trusted besides the system's, for a private guide server (a test set-up
// with a certificate made on the spot). libcurl's CURLOPT_CAINFO would replace the system's
// bundle, so instead the certificates are read once and added to the certificate store of each
// new TLS connection from libcurl's SSL_CTX callback. Verification itself stays on.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/result.h"

typedef struct x509_st X509;

namespace vireon {

struct HttpTlsTrust {
    HttpTlsTrust() = default;
    ~HttpTlsTrust();
    HttpTlsTrust(const HttpTlsTrust&) = delete;
    HttpTlsTrust& operator=(const HttpTlsTrust&) = delete;

    // Reads every PEM certificate of the file; a file without any is an error.
    static Result<std::shared_ptr<HttpTlsTrust>> Load(const std::string& caFile);

    // CURLOPT_SSL_CTX_FUNCTION; `self` is the HttpTlsTrust. Runs on the worker thread.
    static CURLcode AddToContext(CURL* easy, void* sslContext, void* self);

    std::vector<X509*> certificates;
};

}  // namespace vireon
