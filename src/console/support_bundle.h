// The support bundle: after a console run, one .tar.gz that a customer sends
// to support, holding what they need to read the run without asking back
// (the log, the JSON report, the targets, this PC's network set-up and the
// proxy settings the program saw, without credentials). No external command
// makes any of it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "console/console_report.h"

struct BundleFile {
    std::string name;  // inside the archive's one directory
    std::string data;
};

// Why the bundle may not go to `path`: it exists and `force` is not given,
// it is a symbolic link, or something else than a regular file; empty when
// it may. Asked before the run, so a refusal costs nothing.
std::string BundleRefusal(const std::string& path, bool force);

// Everything the bundle holds, made from the console's report of the run
// (its JSON, the log it names, the program's version, the proxies the
// run's requests took) and this PC's set-up.
std::vector<BundleFile> CollectSupportFiles(const ConsoleReport& report);

// A tar archive (POSIX ustar) of `files` under `directory`/, each of mode
// 0600 and time `mtime`, compressed with gzip.
std::string TarGz(const std::string& directory, const std::vector<BundleFile>& files,
                  std::time_t mtime);

// Writes `bytes` to a new file `path` of mode 0600: never through a
// symbolic link, never over an existing file unless `force` (and then only a
// regular one, which then also gets mode 0600). Empty on success, else what
// went wrong.
std::string WriteBundleFile(const std::string& path, const std::string& bytes, bool force);

// A proxy setting as it may be shown: any user name and password dropped
// ("http://user:pass@proxy:3128" -> "http://proxy:3128").
std::string WithoutCredentials(const std::string& proxyUrl);
