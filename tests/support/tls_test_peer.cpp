/*
 * Plays a scripted TLS server for one client connection on a thread of its own. Run accepts the
 * connection and hands it to Play, which does the handshake and then takes the steps in order;
 * Drive repeats an OpenSSL call until it succeeds, fails or its wait ends. Waits on the socket go
 * through the endpoint, so Stop ends them and the destructor can join. What the thread learns is
 * kept under mutex_, which the getters take as well, and done_ is set last.
 */
#include "support/tls_test_peer.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    const unsigned long tlsError = ERR_get_error();
    char text[256] = "";
    if (tlsError != 0) {
        ERR_error_string_n(tlsError, text, sizeof text);
    }
    throw std::runtime_error(what + ": " + (tlsError != 0 ? text : std::strerror(errno)));
}

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;
using NamePtr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;

KeyPtr NewKey() {
    KeyPtr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
    if (!key) {
        Fail("EC key");
    }
    return key;
}

// C, O, CN in this order: an RFC 2253 printer shows them the other way round.
NamePtr NewName(const char* commonName) {
    NamePtr name(X509_NAME_new(), &X509_NAME_free);
    auto add = [&](const char* field, const char* value) {
        if (!X509_NAME_add_entry_by_txt(name.get(), field, MBSTRING_ASC,
                                        reinterpret_cast<const unsigned char*>(value), -1, -1, 0)) {
            Fail(std::string("name field ") + field);
        }
    };
    add("C", "JP");
    add("O", "Vemo Test Org");
    add("CN", commonName);
    return name;
}

// The server's certificate, signed by a key that stands for the authority.
CertPtr NewCertificate(EVP_PKEY* key, EVP_PKEY* authorityKey) {
    CertPtr cert(X509_new(), &X509_free);
    NamePtr subject = NewName("vemo-test.example");
    NamePtr issuer = NewName("Vemo Test Authority");
    // Serial number, names and dates are fixed, while the keys are new for each peer. The validity
    // period lies in the past, so a client that checks dates finds the certificate expired.
    if (!cert || !X509_set_version(cert.get(), X509_VERSION_3) ||
        !ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242) ||
        !ASN1_TIME_set_string_X509(X509_getm_notBefore(cert.get()), "200102030405Z") ||
        !ASN1_TIME_set_string_X509(X509_getm_notAfter(cert.get()), "210405060708Z") ||
        !X509_set_subject_name(cert.get(), subject.get()) ||
        !X509_set_issuer_name(cert.get(), issuer.get()) || !X509_set_pubkey(cert.get(), key) ||
        X509_sign(cert.get(), authorityKey, EVP_sha256()) <= 0) {
        Fail("certificate");
    }
    return cert;
}

// The context takes its own references to the certificate and key, so the local pointers may go at
// return. No certificate is made for the authority: a client gets the server's alone and cannot
// build a chain to a root.
SSL_CTX* NewServerContext(const TlsTestPeer::Options& options) {
    KeyPtr key = NewKey();
    KeyPtr authorityKey = NewKey();
    CertPtr cert = NewCertificate(key.get(), authorityKey.get());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        Fail("SSL_CTX_new");
    }
    // Fail throws, so the context needs an owner until it is handed to the caller, who then has to
    // free it.
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> guard(ctx, &SSL_CTX_free);
    if (SSL_CTX_use_certificate(ctx, cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(ctx, key.get()) != 1) {
        Fail("server certificate");
    }
    if (options.minVersion != 0 && options.minVersion < TLS1_2_VERSION) {
        // Old protocols need SHA-1 signatures, refused above level 0.
        SSL_CTX_set_security_level(ctx, 0);
        if (SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0") != 1) {
            Fail("legacy cipher list");
        }
    }
    if (SSL_CTX_set_min_proto_version(ctx, options.minVersion) != 1 ||
        SSL_CTX_set_max_proto_version(ctx, options.maxVersion) != 1) {
        Fail("protocol range");
    }
    // A client's plain close is seen as the end of its data, not an error.
    SSL_CTX_set_options(ctx, SSL_OP_IGNORE_UNEXPECTED_EOF);
    return guard.release();
}

// Runs one TLS operation on the non-blocking socket to its end, waiting as
// the library asks. Returns its last result (> 0 success).
template <typename Op, typename Wait>
int Drive(SSL* ssl, Op op, Wait wait) {
    for (;;) {
        // A repeated SSL_write needs the same data and length, so op must not change between
        // rounds. The time limit holds for each wait, not for the whole operation.
        const int r = op();
        if (r > 0) {
            return r;
        }
        const int error = SSL_get_error(ssl, r);
        if (error == SSL_ERROR_WANT_READ && wait(POLLIN)) {
            continue;
        }
        if (error == SSL_ERROR_WANT_WRITE && wait(POLLOUT)) {
            continue;
        }
        return r;
    }
}

}  // namespace

TlsTestPeer::TlsTestPeer(std::vector<Step> script, Options options, const std::string& address,
                         uint16_t port)
    : script_(std::move(script)),
      ctx_(NewServerContext(options)),
      endpoint_(SOCK_STREAM, address, port, 4) {
    thread_ = std::thread([this] { Run(); });
}

TlsTestPeer::~TlsTestPeer() {
    // The order matters: Stop ends the wait the thread may be in, the join ends its use of ctx_,
    // and only then may the context go.
    endpoint_.Stop();
    thread_.join();
    SSL_CTX_free(ctx_);
}

bool TlsTestPeer::WaitDone(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return doneCv_.wait_for(lock, limit, [this] { return done_; });
}

bool TlsTestPeer::accepted() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepted_;
}

bool TlsTestPeer::handshakeDone() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return handshakeDone_;
}

std::string TlsTestPeer::cipher() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return cipher_;
}

std::string TlsTestPeer::protocol() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return protocol_;
}

std::string TlsTestPeer::received() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return received_;
}

bool TlsTestPeer::closeNotifyReceived() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return closeNotify_;
}

// A time-out and a stop both give false, upon which Drive returns the failed result instead of
// trying again.
bool TlsTestPeer::WaitReady(int fd, short events) {
    return endpoint_.WaitFor(fd, PeerEndpoint::kSafetyMs, events) == PeerEndpoint::Wait::kReady;
}

void TlsTestPeer::Run() {
    // Writes to a client that has gone must not end the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    // Non-blocking, so that OpenSSL returns for lack of data or room; a call blocking inside it
    // would be out of Stop's reach.
    int conn = endpoint_.Accept(PeerEndpoint::kSafetyMs, SOCK_NONBLOCK);
    if (conn >= 0) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            accepted_ = true;
        }
        SSL* ssl = SSL_new(ctx_);
        // SSL_free does not close a descriptor given by SSL_set_fd. Play closes it on every path,
        // so conn stays valid below only when Play never ran.
        if (ssl != nullptr && SSL_set_fd(ssl, conn) == 1) {
            Play(conn, ssl);  // closes conn
            conn = -1;
        }
        SSL_free(ssl);
        if (conn >= 0) {
            ::close(conn);
        }
    }
    ERR_clear_error();
    std::lock_guard<std::mutex> guard(mutex_);
    // Set even if no client came or the handshake failed, so WaitDone alone does not tell that the
    // script was played.
    done_ = true;
    doneCv_.notify_all();
}

void TlsTestPeer::Play(int fd, SSL* ssl) {
    auto wait = [this, fd](short events) { return WaitReady(fd, events); };
    if (Drive(
            ssl, [ssl] { return SSL_accept(ssl); }, wait) != 1) {
        ::close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        handshakeDone_ = true;
        cipher_ = SSL_get_cipher_name(ssl);
        protocol_ = SSL_get_version(ssl);
    }
    auto readSome = [&]() -> bool {
        char buf[4096];
        const int n = Drive(
            ssl, [&] { return SSL_read(ssl, buf, sizeof buf); }, wait);
        if (n <= 0) {
            return false;
        }
        // Locked only for the append, not during the wait, so received() does not block while the
        // client is silent.
        std::lock_guard<std::mutex> guard(mutex_);
        received_.append(buf, static_cast<size_t>(n));
        return true;
    };
    bool open = true;
    for (const Step& step : script_) {
        switch (step.kind) {
            case Step::Kind::kReadRequest:
                for (;;) {
                    {
                        std::lock_guard<std::mutex> guard(mutex_);
                        // The search covers everything received so far and received_ is not
                        // emptied, so after a first request another step of this kind returns at
                        // once.
                        if (received_.find("\r\n\r\n") != std::string::npos) {
                            break;
                        }
                    }
                    if (!readSome()) {
                        break;
                    }
                }
                break;
            case Step::Kind::kSend: {
                // Partial writes are not enabled, so success means that all bytes were taken.
                // After a failure the script simply goes on with the next step.
                const int size = static_cast<int>(step.bytes.size());
                Drive(
                    ssl, [&] { return SSL_write(ssl, step.bytes.data(), size); }, wait);
                break;
            }
            case Step::Kind::kReadToEnd: {
                if (SSL_get_shutdown(ssl) & SSL_SENT_SHUTDOWN) {
                    // Reading is over once our close_notify is out; the
                    // second shutdown call waits for the client's.
                    Drive(
                        ssl, [ssl] { return SSL_shutdown(ssl); }, wait);
                } else {
                    while (readSome()) {
                    }
                }
                std::lock_guard<std::mutex> guard(mutex_);
                closeNotify_ = (SSL_get_shutdown(ssl) & SSL_RECEIVED_SHUTDOWN) != 0;
                break;
            }
            case Step::Kind::kCloseNotify:
                // Sends our close_notify without waiting for the client's; a later kReadToEnd step
                // does the waiting.
                SSL_shutdown(ssl);
                break;
            case Step::Kind::kClose:
                // The break below leaves only the switch, so this flag ends the loop. Without an
                // earlier kCloseNotify step the client sees the connection end with no
                // close_notify.
                open = false;
                break;
            case Step::Kind::kReset:
                // The descriptor is closed here already; going on to the close at the end could
                // hit a number that another thread has since been given.
                PeerEndpoint::CloseWithReset(fd);
                return;
            case Step::Kind::kHold:
                endpoint_.HoldUntilClosed(fd);
                break;
        }
        if (!open) {
            break;
        }
    }
    ::close(fd);
}
