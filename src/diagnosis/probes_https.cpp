// The HTTPS probe: the plain HTTP probe's request over TLS 1.2, with OpenSSL
// working directly on the probe's socket handle.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>

#include "diagnosis/diagnosis_run.h"
#include "diagnosis/probe_common.h"
#include "diagnosis/probe_socket.h"
#include "diagnosis/probes.h"
#include "log/log_file.h"
#include "platform/error.h"
#include "platform/socket_error.h"
#include "platform/socket_wait.h"
#include "platform/tls_library.h"

namespace {

// At most this much of the response is read; the work buffer keeps its last
// byte for the NUL.
constexpr int kResponseCapacity = kProbeWorkBufferSize - 1;

constexpr char kNoCertificate[] = "(none)";

void Info(DiagnosisEvents& events, const std::string& text) {
    LogLine(events, LOG_INFO, text);
}

// A failure of the TLS library, shown as its own text alone.
Failure TlsFailure(const char* operation, std::string text) {
    return MakeFailure(FailureSite{}, FailureKind::kProtocol, operation, std::move(text));
}

// OpenSSL's one-line text of the oldest error in this thread's queue (error
// 0 when the queue is empty), formed in the work buffer. The rest of the
// queue belongs to the same failure and is dropped, so that a later call
// never reports it as its own.
Failure OpenSslFailure(const TlsLibrary& ssl, const char* operation, char* work) {
    ssl.ERR_error_string_n(ssl.ERR_get_error(), work, kProbeWorkBufferSize);
    ssl.ERR_clear_error();
    return TlsFailure(operation, work);
}

[[noreturn]] void NoMemory() {
    throw OutOfMemory();
}

// The context, connection and peer certificate of one call. The probe ends
// them by hand in the order its paths require; whatever an unexpected error
// leaves behind is freed here.
class TlsCall {
public:
    explicit TlsCall(const TlsLibrary& ssl) : ssl_(ssl) {}
    TlsCall(const TlsCall&) = delete;
    TlsCall& operator=(const TlsCall&) = delete;
    ~TlsCall() {
        if (ssl_.loadError().empty()) {
            ssl_.X509_free(certificate);
            ssl_.SSL_free(connection);
            ssl_.SSL_CTX_free(context);
        }
    }

    // After a failed handshake, write or read: no TLS shutdown.
    void Abandon() {
        ssl_.SSL_clear(connection);
        ssl_.SSL_free(connection);
        connection = nullptr;
        ssl_.SSL_CTX_free(context);
        context = nullptr;
    }

    // After success: one close_notify, without waiting for the answer.
    void Finish() {
        ssl_.X509_free(certificate);
        certificate = nullptr;
        ssl_.SSL_shutdown(connection);
        ssl_.SSL_free(connection);
        connection = nullptr;
        ssl_.SSL_CTX_free(context);
        context = nullptr;
    }

    SSL_CTX* context = nullptr;
    SSL* connection = nullptr;  // owns the socket BIO
    X509* certificate = nullptr;

private:
    const TlsLibrary& ssl_;
};

// OpenSSL writes to the socket with write(): a peer that has gone would
// raise SIGPIPE and end the program. The signal is blocked on this thread
// while the probe runs; one raised meanwhile is taken off the pending set
// before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        pendingBefore_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        if (!pendingBefore_ && sigismember(&pending, SIGPIPE) == 1) {
            const timespec now{};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
    bool pendingBefore_ = false;
};

// One line of the certificate report: what print() writes into a memory
// BIO, as text.
template <typename Print>
std::string PrintedText(const TlsLibrary& ssl, Print print) {
    BIO* bio = ssl.BIO_new(ssl.BIO_s_mem());
    if (bio == nullptr) {
        NoMemory();
    }
    std::unique_ptr<BIO, decltype(ssl.BIO_free)> guard(bio, ssl.BIO_free);
    print(bio);
    const int pending = static_cast<int>(ssl.BIO_ctrl(bio, BIO_CTRL_PENDING, 0, nullptr));
    std::unique_ptr<char[]> text(new (std::nothrow) char[static_cast<size_t>(pending) + 1]);
    if (!text) {
        NoMemory();
    }
    const int n = pending > 0 ? ssl.BIO_read(bio, text.get(), pending) : 0;
    text[n > 0 ? n : 0] = '\0';
    return text.get();
}

std::string NameText(const TlsLibrary& ssl, const X509_NAME* name) {
    if (name == nullptr) {
        return kNoCertificate;
    }
    return PrintedText(
        ssl, [&ssl, name](BIO* bio) { ssl.X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253); });
}

std::string TimeText(const TlsLibrary& ssl, const ASN1_TIME* time) {
    if (time == nullptr) {
        return kNoCertificate;
    }
    return PrintedText(ssl, [&ssl, time](BIO* bio) { ssl.ASN1_TIME_print(bio, time); });
}

// The waits of one TLS exchange on the probe's socket: each read and write
// waits at most `wait`, and all of them together end at `exchange`.
struct TlsWaits {
    int socket;
    Milliseconds wait;
    Deadline exchange;
};

// The callback below has only the BIO; this is how it reads its argument
// (the same function of every copy of the library that loads).
std::atomic<decltype(&::BIO_get_callback_arg)> callbackArgument{nullptr};

// Before each read and write of the TLS connection's socket: the socket's
// wait limit becomes what the call may wait, and once the exchange's time is
// used up the call fails, so that a server trickling its handshake or its
// response cannot hold the probe without end.
long BoundSocketCall(BIO* bio, int oper, const char*, size_t, int, long, int ret, size_t*) {
    if (oper != BIO_CB_READ && oper != BIO_CB_WRITE) {
        return ret;
    }
    const auto* waits = reinterpret_cast<const TlsWaits*>(callbackArgument.load()(bio));
    if (!LimitBlockingCalls(waits->socket, Deadline::In(waits->wait).EarlierOf(waits->exchange))) {
        errno = ETIMEDOUT;
        return -1;
    }
    return ret;
}

}  // namespace

ProbeResult ConnectNocServerHttps(const char* host, int port, const char* path,
                                  DiagnosisEvents& events, const Timeouts& timeouts,
                                  const TlsLibrary& ssl) {
    ProbeHttpSocket socket(timeouts);
    std::unique_ptr<char[]> work;
    TlsWaits waits{};  // outlives the connection, whose socket BIO reads it
    TlsCall tls(ssl);
    SigpipeBlock noSigpipe;
    constexpr auto kDetail = ProbeErrorDetail::kBasic;
    auto failed = [&socket](const Failure& failure) {
        return SocketFailureResult(failure, kProbeWorkBufferSize, socket, kDetail);
    };
    // A TLS step that failed: the socket closed, the library's text.
    auto tlsFailed = [&socket](ProbeOutcome outcome, const Failure& failure) {
        return ClosedWith(
            ProbeResult{outcome, failure, ProbeErrorText(failure, kProbeWorkBufferSize)},
            kProbeWorkBufferSize, socket, kDetail);
    };
    try {
        work = AllocateProbeBuffers(socket);
        if (const Status created = socket.Create()) {
            return failed(*created);
        }

        // Unlike plain HTTP, nothing is logged for a name.
        const Result<ProbeAddress> address = ProbeServerAddress(host, port);
        if (!address) {
            return ClosedWith(NameFailureResult(address.failure(), kProbeWorkBufferSize),
                              kProbeWorkBufferSize, socket, kDetail);
        }

        const std::string request = ProbeHttpRequest(path);
        if (const Status connected = socket.Connect(address.value().address)) {
            return failed(*connected);
        }
        Info(events, "Connection was established.");
        // OpenSSL waits on the blocking handle with no limit of its own: a
        // peer that goes silent must make the waiting TLS call fail.
        waits = {socket.descriptor(), timeouts.tlsWait, Deadline::In(timeouts.tlsExchange)};

        if (!ssl.loadError().empty()) {
            return tlsFailed(ProbeOutcome::kOtherError,
                             TlsFailure("load OpenSSL", ssl.loadError()));
        }
        callbackArgument.store(ssl.BIO_get_callback_arg);
        ssl.ERR_clear_error();  // what is reported below belongs to this call
        if (ssl.OPENSSL_init_ssl(0, nullptr) != 1) {
            return tlsFailed(ProbeOutcome::kOtherError,
                             TlsFailure("OPENSSL_init_ssl",
                                        "SSL_library_init failed at ConnectNocServerHttps."));
        }
        ssl.OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS,
                             nullptr);

        // TLS 1.2 and nothing else; no server name, no verification.
        tls.context = ssl.SSL_CTX_new(ssl.TLS_client_method());
        if (tls.context == nullptr ||
            ssl.SSL_CTX_ctrl(tls.context, SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION,
                             nullptr) != 1 ||
            ssl.SSL_CTX_ctrl(tls.context, SSL_CTRL_SET_MAX_PROTO_VERSION, TLS1_2_VERSION,
                             nullptr) != 1) {
            const Failure failure = OpenSslFailure(ssl, "SSL_CTX_new", work.get());
            ssl.SSL_CTX_free(tls.context);
            tls.context = nullptr;
            return tlsFailed(ProbeOutcome::kOtherError, failure);
        }
        // A close without close_notify ends the response like one with it,
        // as HTTP/1.0 servers close; OpenSSL 3 would count it as an error.
        ssl.SSL_CTX_set_options(tls.context, SSL_OP_IGNORE_UNEXPECTED_EOF);
        if (ssl.RAND_status() != 1) {
            ssl.RAND_poll();
        }

        tls.connection = ssl.SSL_new(tls.context);
        BIO* bio = tls.connection ? ssl.BIO_new_socket(socket.descriptor(), BIO_NOCLOSE) : nullptr;
        if (bio == nullptr) {
            const Failure failure = OpenSslFailure(ssl, "SSL_new", work.get());
            ssl.SSL_free(tls.connection);
            tls.connection = nullptr;
            ssl.SSL_CTX_free(tls.context);
            tls.context = nullptr;
            return tlsFailed(ProbeOutcome::kOtherError, failure);
        }
        ssl.BIO_set_callback_arg(bio, reinterpret_cast<char*>(&waits));
        ssl.BIO_set_callback_ex(bio, BoundSocketCall);
        ssl.SSL_set_bio(tls.connection, bio, bio);
        Info(events, "SSL setup was succeeded.");

        if (ssl.SSL_connect(tls.connection) <= 0) {
            const Failure failure = OpenSslFailure(ssl, "SSL_connect", work.get());
            tls.Abandon();
            return tlsFailed(ProbeOutcome::kTlsHandshake, failure);
        }
        Info(events, "SSL connection was established.");

        const int length = static_cast<int>(request.size());
        std::memcpy(work.get(), request.c_str(), request.size() + 1);
        int written = 0;
        while (written < length) {
            const int n = ssl.SSL_write(tls.connection, work.get() + written, length - written);
            if (n <= 0) {
                const Failure failure = OpenSslFailure(ssl, "SSL_write", work.get());
                tls.Abandon();
                return tlsFailed(ProbeOutcome::kTlsWrite, failure);
            }
            written += n;
        }
        Info(events, "Request header is [" + request + "] " + std::to_string(written) + " bytes.");

        int stored = 0;
        while (stored < kResponseCapacity) {
            const int n =
                ssl.SSL_read(tls.connection, work.get() + stored, kResponseCapacity - stored);
            if (n == 0) {
                break;  // closed, in order or not
            }
            if (n < 0) {
                const Failure failure = OpenSslFailure(ssl, "SSL_read", work.get());
                tls.Abandon();
                return tlsFailed(ProbeOutcome::kTlsRead, failure);
            }
            stored += n;
        }
        work[stored] = '\0';
        // As text: a NUL in the response ends what is shown, not the count.
        Info(events, "Entity body is [" + std::string(work.get()) + "] " + std::to_string(stored) +
                         " bytes.");

        const SSL_CIPHER* cipher = ssl.SSL_get_current_cipher(tls.connection);
        Info(events, std::string("Cipher: ") + ssl.SSL_CIPHER_get_name(cipher));
        Info(events, std::string("Cipher ver: ") + ssl.SSL_CIPHER_get_version(cipher));

        // Only anonymous suites come without a certificate; the report then
        // says so instead of failing.
        tls.certificate = ssl.SSL_get1_peer_certificate(tls.connection);
        X509* certificate = tls.certificate;
        Info(events, "Certificate Information:");
        // Each line is written as soon as its text is made.
        auto field = [&events](const char* label, const std::string& text) {
            Info(events, label + text);
        };
        const bool none = certificate == nullptr;
        field("  Subject: ",
              NameText(ssl, none ? nullptr : ssl.X509_get_subject_name(certificate)));
        field("  Issuer: ", NameText(ssl, none ? nullptr : ssl.X509_get_issuer_name(certificate)));
        field("  Valid date before: ",
              TimeText(ssl, none ? nullptr : ssl.X509_get0_notBefore(certificate)));
        field("  Valid date after: ",
              TimeText(ssl, none ? nullptr : ssl.X509_get0_notAfter(certificate)));

        tls.Finish();
        ssl.ERR_clear_error();  // whatever the shutdown queued is of no interest
        return ClosedWith({}, kProbeWorkBufferSize, socket, kDetail);
    } catch (...) {
        events.InternalError(CurrentErrorCause());
        return ProbeResult{ProbeOutcome::kUnexpected, std::nullopt, {}};
    }
}
