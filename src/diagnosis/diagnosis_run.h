// The diagnosis engine: the worker thread's procedure that runs the stages
// in their fixed order, reports through the sink it is handed and ends with
// exactly one RunEnded.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "diagnosis/probe_result.h"
#include "events/diagnosis_events.h"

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

// The probes and remote-access steps the engine calls, each handed the
// run's sink. The program binds them to the real ones
// (app/production_run.h); tests bind fakes and scripted peers.
struct DiagnosisProbes {
    std::function<bool(DiagnosisEvents&)> checkInstalledService;
    std::function<int(DiagnosisEvents& events, std::string& errorText)> checkNameResolution;
    std::function<int(const char* host, const char* port, const char* path, DiagnosisEvents& events,
                      std::string& errorText)>
        connectHttp;
    std::function<int(const char* host, const char* port, const char* path, DiagnosisEvents& events,
                      std::string& errorText)>
        connectHttps;
    std::function<int(const char* host, const char* port, DiagnosisEvents& events,
                      std::string& errorText)>
        connectTcp;
    std::function<bool(DiagnosisEvents& events, bool notify)> diagnoseRemoteAccess;
    std::function<bool(DiagnosisEvents& events)> diagnoseRemoteAccessOption;
};

// One run with the given probes against `server` (the server of every row
// of the target tables): the remote-access check alone when
// `remoteAccessMode`, else the basic stages. Every event goes to `events`,
// the last one RunEnded.
void RunDiagnosis(DiagnosisEvents& events, const DiagnosisProbes& probes, const std::string& server,
                  bool remoteAccessMode);
