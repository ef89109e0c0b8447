// The HTTPS check's TLS client, OpenSSL 3, loaded at run time: libssl and
// the libcrypto it brings are needed only once a run reaches that check,
// so the window, --version and a remote-access run never load them.
#pragma once

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <string>

#include "platform/shared_library.h"

// The functions the check calls, under OpenSSL's own names; the library's
// macros over them (SSL_CTX_set_min_proto_version, BIO_pending) are
// spelled out by their callers as the ctrl calls they stand for.
class TlsLibrary {
public:
    // Debian's libssl3, by SONAME.
    static constexpr const char* kSoname = "libssl.so.3";

    explicit TlsLibrary(const char* soname);
    TlsLibrary(const TlsLibrary&) = delete;
    TlsLibrary& operator=(const TlsLibrary&) = delete;

    // Empty when the library and all the functions below are in hand; else
    // "cannot load NAME: " and the dynamic loader's reason.
    const std::string& loadError() const { return library_.error(); }

    decltype(&::OPENSSL_init_ssl) OPENSSL_init_ssl = nullptr;
    decltype(&::ERR_get_error) ERR_get_error = nullptr;
    decltype(&::ERR_error_string_n) ERR_error_string_n = nullptr;
    decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
    decltype(&::RAND_status) RAND_status = nullptr;
    decltype(&::RAND_poll) RAND_poll = nullptr;
    decltype(&::TLS_client_method) TLS_client_method = nullptr;
    decltype(&::SSL_CTX_new) SSL_CTX_new = nullptr;
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl = nullptr;
    decltype(&::SSL_CTX_set_options) SSL_CTX_set_options = nullptr;
    decltype(&::SSL_CTX_free) SSL_CTX_free = nullptr;
    decltype(&::SSL_new) SSL_new = nullptr;
    decltype(&::SSL_set_bio) SSL_set_bio = nullptr;
    decltype(&::SSL_connect) SSL_connect = nullptr;
    decltype(&::SSL_write) SSL_write = nullptr;
    decltype(&::SSL_read) SSL_read = nullptr;
    decltype(&::SSL_get_current_cipher) SSL_get_current_cipher = nullptr;
    decltype(&::SSL_CIPHER_get_name) SSL_CIPHER_get_name = nullptr;
    decltype(&::SSL_CIPHER_get_version) SSL_CIPHER_get_version = nullptr;
    decltype(&::SSL_get1_peer_certificate) SSL_get1_peer_certificate = nullptr;
    decltype(&::SSL_shutdown) SSL_shutdown = nullptr;
    decltype(&::SSL_clear) SSL_clear = nullptr;
    decltype(&::SSL_free) SSL_free = nullptr;
    decltype(&::BIO_s_mem) BIO_s_mem = nullptr;
    decltype(&::BIO_new) BIO_new = nullptr;
    decltype(&::BIO_new_socket) BIO_new_socket = nullptr;
    decltype(&::BIO_ctrl) BIO_ctrl = nullptr;
    decltype(&::BIO_read) BIO_read = nullptr;
    decltype(&::BIO_free) BIO_free = nullptr;
    decltype(&::BIO_set_callback_arg) BIO_set_callback_arg = nullptr;
    decltype(&::BIO_get_callback_arg) BIO_get_callback_arg = nullptr;
    decltype(&::BIO_set_callback_ex) BIO_set_callback_ex = nullptr;
    decltype(&::X509_get_subject_name) X509_get_subject_name = nullptr;
    decltype(&::X509_get_issuer_name) X509_get_issuer_name = nullptr;
    decltype(&::X509_get0_notBefore) X509_get0_notBefore = nullptr;
    decltype(&::X509_get0_notAfter) X509_get0_notAfter = nullptr;
    decltype(&::X509_NAME_print_ex) X509_NAME_print_ex = nullptr;
    decltype(&::ASN1_TIME_print) ASN1_TIME_print = nullptr;
    decltype(&::X509_free) X509_free = nullptr;

private:
    SharedLibrary library_;
};

// The process's copy: loaded by the first HTTPS check (once, whichever
// thread asks first) and never unloaded, as a worker may still be in it
// while the process ends.
const TlsLibrary& TlsSystemLibrary();
