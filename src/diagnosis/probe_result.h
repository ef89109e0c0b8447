// What a socket probe returns (diagnosis/probes.h); the engine maps each
// code to the verdict line of its stage.
#pragma once

// 0 is success.
namespace probe_result {
constexpr int kSuccess = 0;
constexpr int kNoAddressRecord = 1;  // name did not resolve, 11004
constexpr int kNotResolved = 2;      // name did not resolve, other error
constexpr int kTimeout = 3;          // 10060
constexpr int kAborted = 4;          // 10053
constexpr int kUnreachable = 5;      // 10065
constexpr int kReset = 6;            // 10054
constexpr int kNoData = 7;           // header but no body
constexpr int kTlsHandshake = 8;
constexpr int kTlsWrite = 9;
constexpr int kTlsRead = 10;
constexpr int kRefused = 16;  // 10061
constexpr int kOtherError = 255;
constexpr int kUnexpected = -1;  // already reported as an internal error
}  // namespace probe_result
