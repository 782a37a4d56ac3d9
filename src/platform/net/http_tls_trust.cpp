#include "platform/net/http_tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace vireon {

HttpTlsTrust::~HttpTlsTrust() {
    for (X509* certificate : certificates)
        X509_free(certificate);
}

Result<std::shared_ptr<HttpTlsTrust>> HttpTlsTrust::Load(const std::string& caFile) {
    BIO* bio = BIO_new_file(caFile.c_str(), "r");
    if (!bio) {
        ERR_clear_error();
        return Result<std::shared_ptr<HttpTlsTrust>>::Error("Could not read the CA file " + caFile);
    }
    auto trust = std::make_shared<HttpTlsTrust>();
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr))
        trust->certificates.push_back(certificate);
    // The loop ends on an "end of file" error, which is expected and must not linger in this
    // thread's error queue where a later TLS call would find it.
    ERR_clear_error();
    BIO_free(bio);
    if (trust->certificates.empty())
        return Result<std::shared_ptr<HttpTlsTrust>>::Error("No certificate in the CA file " +
                                                            caFile);
    return trust;
}

CURLcode HttpTlsTrust::AddToContext(CURL*, void* sslContext, void* self) {
    auto* trust = static_cast<HttpTlsTrust*>(self);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    if (!store)
        return CURLE_SSL_CERTPROBLEM;
    // libcurl may hand out a cached store that already holds them; a duplicate is refused
    // harmlessly.
    for (X509* certificate : trust->certificates)
        X509_STORE_add_cert(store, certificate);
    ERR_clear_error();
    return CURLE_OK;
}

}  // namespace vireon
