// The diagnosis engine: the worker thread's procedure that runs the stages
// in their fixed order and ends with exactly one completion message.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "platform/window.h"

// Probe results of the socket probes; 0 is success.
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
constexpr int kUnexpected = -1;  // already shown in a message box
}  // namespace probe_result

// The target tables of the diagnosis web server: per row the port and the
// path, texts passed to the probes as they are. The row number (from 1) is
// the "(%d)" of the stage's log lines. Also what --targets lists.
struct TargetRow {
    const char* port;
    const char* path;
};
inline constexpr std::array<TargetRow, 1> kHttpTargets{{{"80", "/vmchecker/index.html"}}};
inline constexpr std::array<TargetRow, 1> kHttpsTargets{{{"443", "/vmchecker/index.html"}}};
inline constexpr std::array<TargetRow, 2> kServicePortTargets{{{"2703", ""}, {"5002", ""}}};

// The probes and remote-access steps the engine calls. Production binds
// them to the real probes; tests bind fakes and scripted peers.
struct DiagnosisProbes {
    std::function<bool()> checkInstalledService;
    std::function<int(std::string& errorText)> checkNameResolution;
    std::function<int(const char* host, const char* port, const char* path, HWND owner,
                      std::string& errorText)>
        connectHttp;
    std::function<int(const char* host, const char* port, const char* path, HWND owner,
                      std::string& errorText)>
        connectHttps;
    std::function<int(const char* host, const char* port, HWND owner, std::string& errorText)>
        connectTcp;
    std::function<bool(bool notify)> diagnoseRemoteAccess;
    std::function<bool()> diagnoseRemoteAccessOption;
};

// The real probes against the built-in servers.
const DiagnosisProbes& ProductionProbes();

// The thread procedure: one run against the built-in diagnosis web server.
unsigned DiagnosisThreadProc(HWND view);

// One run with the given probes against `server` (the server of every row
// of the target tables). Reads remoteAccessMode of the application state
// once; sends WM_DIAGNOSIS_FINISHED or WM_DIAGNOSIS_TERMINATED to `view`.
void RunDiagnosis(HWND view, const DiagnosisProbes& probes, const std::string& server);
