/*
 * Fills a table of OpenSSL function pointers from a library opened at run time and shares one such
 * table across the process, so that callers reach OpenSSL through its members.
 */
#include "platform/tls_library.h"

// Inside the constructor each bare name means the member pointer, not OpenSSL's function of that
// name. A new function needs both a member in the class and an entry in this list; a member
// without an entry stays null.
TlsLibrary::TlsLibrary(const char* soname) : library_(soname) {
    // Looked up through libssl's handle: the crypto functions come from the
    // libcrypto it needs.
    library_.Resolve({
        {"OPENSSL_init_ssl", OPENSSL_init_ssl},
        {"ERR_get_error", ERR_get_error},
        {"ERR_error_string_n", ERR_error_string_n},
        {"ERR_clear_error", ERR_clear_error},
        {"RAND_status", RAND_status},
        {"RAND_poll", RAND_poll},
        {"TLS_client_method", TLS_client_method},
        {"SSL_CTX_new", SSL_CTX_new},
        {"SSL_CTX_ctrl", SSL_CTX_ctrl},
        {"SSL_CTX_set_options", SSL_CTX_set_options},
        {"SSL_CTX_free", SSL_CTX_free},
        {"SSL_new", SSL_new},
        {"SSL_set_bio", SSL_set_bio},
        {"SSL_connect", SSL_connect},
        {"SSL_write", SSL_write},
        {"SSL_read", SSL_read},
        {"SSL_get_current_cipher", SSL_get_current_cipher},
        {"SSL_CIPHER_get_name", SSL_CIPHER_get_name},
        {"SSL_CIPHER_get_version", SSL_CIPHER_get_version},
        {"SSL_get1_peer_certificate", SSL_get1_peer_certificate},
        {"SSL_shutdown", SSL_shutdown},
        {"SSL_clear", SSL_clear},
        {"SSL_free", SSL_free},
        {"BIO_s_mem", BIO_s_mem},
        {"BIO_new", BIO_new},
        {"BIO_new_socket", BIO_new_socket},
        {"BIO_ctrl", BIO_ctrl},
        {"BIO_read", BIO_read},
        {"BIO_free", BIO_free},
        {"BIO_set_callback_arg", BIO_set_callback_arg},
        {"BIO_get_callback_arg", BIO_get_callback_arg},
        {"BIO_set_callback_ex", BIO_set_callback_ex},
        {"X509_get_subject_name", X509_get_subject_name},
        {"X509_get_issuer_name", X509_get_issuer_name},
        {"X509_get0_notBefore", X509_get0_notBefore},
        {"X509_get0_notAfter", X509_get0_notAfter},
        {"X509_NAME_print_ex", X509_NAME_print_ex},
        {"ASN1_TIME_print", ASN1_TIME_print},
        {"X509_free", X509_free},
    });
}

// The static local is initialised once, and threads that arrive meanwhile wait for it. An object
// whose loadError() is set is kept as well: later calls return it without a new attempt.
const TlsLibrary& TlsSystemLibrary() {
    // Never deleted: see the header.
    static const TlsLibrary* const library = new TlsLibrary(TlsLibrary::kSoname);
    return *library;
}
