#include "platform/net/http_tls_trust.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace vireon {

namespace {

// Where this libcurl reads the system's certificates when left to itself.
void DefaultLocations(std::string& file, std::string& dir) {
    CURL* easy = curl_easy_init();
    if (!easy)
        return;
    char* value = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &value) == CURLE_OK && value)
        file = value;
    value = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &value) == CURLE_OK && value)
        dir = value;
    curl_easy_cleanup(easy);
}

}  // namespace

HttpTlsTrust::~HttpTlsTrust() {
    X509_STORE_free(store);
}

std::shared_ptr<HttpTlsTrust> HttpTlsTrust::Load(const std::string& extraCaFile) {
    auto trust = std::make_shared<HttpTlsTrust>();
    trust->store = X509_STORE_new();
    if (!trust->store)
        return nullptr;
    std::string file, dir;
    DefaultLocations(file, dir);
    if (file.empty() && dir.empty()) {
        X509_STORE_set_default_paths(trust->store);
    } else {
        // Each on its own: a missing bundle must not keep the directory from being used.
        if (!file.empty())
            X509_STORE_load_locations(trust->store, file.c_str(), nullptr);
        if (!dir.empty())
            X509_STORE_load_locations(trust->store, nullptr, dir.c_str());
    }
    ERR_clear_error();

    if (!extraCaFile.empty()) {
        BIO* bio = BIO_new_file(extraCaFile.c_str(), "r");
        if (!bio) {
            trust->extraError = "Could not read the CA file " + extraCaFile;
        } else {
            while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
                // A certificate the system already trusts is refused harmlessly.
                X509_STORE_add_cert(trust->store, certificate);
                X509_free(certificate);
                ++trust->extraCertificates;
            }
            BIO_free(bio);
            if (trust->extraCertificates == 0)
                trust->extraError = "No certificate in the CA file " + extraCaFile;
        }
        // Reading ends on an "end of file" error, which is expected and must not linger in this
        // thread's error queue where a later TLS call would find it.
        ERR_clear_error();
    }
    return trust;
}

void HttpTlsTrust::Apply(CURL* easy) const {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &HttpTlsTrust::AddToContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
}

CURLcode HttpTlsTrust::AddToContext(CURL*, void* sslContext, void* self) {
    auto* trust = static_cast<HttpTlsTrust*>(self);
    // The context takes a reference of its own; the store is shared, never copied.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(sslContext), trust->store);
    return CURLE_OK;
}

}  // namespace vireon
