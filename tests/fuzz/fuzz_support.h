// What the fuzz targets share: a private log file, a message box that turns
// an internal error into a finding, and a one-connection loopback server
// that answers with the fuzz input. Nothing here leaves loopback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "support/scripted_peer.h"

// Points the application's log at a file in a private temporary directory
// (once per process) and empties it; returns its path. Every catch-all box
// aborts: an input that reaches one has found a fault.
const std::string& FuzzLogReset();
// The log file's bytes.
std::string FuzzLogBytes();

// Reports a broken expectation and aborts, so that the fuzzer keeps the input.
[[noreturn]] void FuzzFail(const char* what, const std::string& detail = {});
#define FUZZ_CHECK(condition, detail)                  \
    do {                                               \
        if (!(condition)) {                            \
            FuzzFail(#condition, std::string(detail)); \
        }                                              \
    } while (false)

// Listens on 127.0.0.1 (any free port) for the life of the process. Each
// Serve() accepts one connection on a thread of its own, reads the request
// up to its empty line, sends the bytes, ends its sending side and reads
// until the client closes; Join() waits for that.
class LoopbackAnswer {
public:
    LoopbackAnswer();
    uint16_t port() const { return endpoint_.port(); }
    std::string portText() const { return std::to_string(port()); }
    void Serve(std::string bytes);
    void Join();

private:
    PeerEndpoint endpoint_;
    std::thread thread_;
};

// Cuts a fuzz input into pieces: small numbers first, the rest as bytes.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    uint8_t Byte() {
        if (size_ == 0) {
            return 0;
        }
        --size_;
        return *data_++;
    }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    std::string Take(size_t count) {
        count = count < size_ ? count : size_;
        std::string out(reinterpret_cast<const char*>(data_), count);
        data_ += count;
        size_ -= count;
        return out;
    }
    std::string Rest() { return Take(size_); }

private:
    const uint8_t* data_;
    size_t size_;
};
