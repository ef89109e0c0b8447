// The diagnosis engine: the worker thread's procedure that runs the stages
// in their fixed order and ends with exactly one completion message.
#pragma once

#include <functional>
#include <string>

#include "diagnosis/probe_result.h"
#include "platform/window.h"

// The probes and remote-access steps the engine calls. The program binds
// them to the real ones (app/production_run.h); tests bind fakes and
// scripted peers.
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

// One run with the given probes against `server` (the server of every row
// of the target tables): the remote-access check alone when
// `remoteAccessMode`, else the basic stages. Sends WM_DIAGNOSIS_FINISHED or
// WM_DIAGNOSIS_TERMINATED to `view`.
void RunDiagnosis(HWND view, const DiagnosisProbes& probes, const std::string& server,
                  bool remoteAccessMode);
