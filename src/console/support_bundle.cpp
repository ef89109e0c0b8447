// The support bundle. OBSERVABLE: support and lab/run --from-bundle read
// its file names and lines; keep them as they are.
#include "console/support_bundle.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "console/console_proxy.h"
#include "console/console_targets.h"
#include "platform/endpoints.h"
#include "platform/http_client.h"
#include "platform/proxy_settings.h"

namespace {

constexpr size_t kBlock = 512;  // a tar record

std::string ErrorText(int error) {
    return std::strerror(error);
}

// A whole file, also one of /proc whose size says 0; its absence or the
// reason it cannot be read, in its place.
std::string FileText(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::string("(not readable: ") + ErrorText(errno) + ")\n";
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

std::string AddressText(const sockaddr* address) {
    if (address == nullptr) {
        return "-";
    }
    char text[INET6_ADDRSTRLEN] = "";
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    } else {
        return "-";
    }
    return text;
}

// One line per address of each interface: name, flags, family, address,
// mask; what `ip address` would show, without running it.
std::string InterfacesText() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return "(getifaddrs failed: " + ErrorText(errno) + ")\n";
    }
    std::string text;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        const int family = entry->ifa_addr != nullptr ? entry->ifa_addr->sa_family : AF_UNSPEC;
        if (family != AF_INET && family != AF_INET6) {
            continue;
        }
        std::string flags;
        for (const auto& [bit, name] :
             {std::pair{IFF_UP, "up"}, std::pair{IFF_RUNNING, "running"},
              std::pair{IFF_LOOPBACK, "loopback"}, std::pair{IFF_POINTOPOINT, "point-to-point"}}) {
            if ((entry->ifa_flags & static_cast<unsigned>(bit)) != 0) {
                flags += (flags.empty() ? "" : ",") + std::string(name);
            }
        }
        text += std::string(entry->ifa_name) + " " + (flags.empty() ? "-" : flags) + " " +
                (family == AF_INET ? "inet " : "inet6 ") + AddressText(entry->ifa_addr) + " mask " +
                AddressText(entry->ifa_netmask) + "\n";
    }
    freeifaddrs(list);
    return text.empty() ? "(no addresses)\n" : text;
}

// The proxy variables the program's HTTP client reads, as they were, and
// what the run's requests met.
std::string ProxyText(const RunReport& run) {
    std::string text;
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                             "FTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
        const char* value = std::getenv(name);
        text += std::string(name) + "=" +
                (value != nullptr ? WithoutCredentials(value) : std::string("(not set)")) + "\n";
    }
    text += "\n" + ProxyPlanText() + "\nthis run's requests through the proxy settings:\n" +
            ProxyRecordText(run);
    // What the proxy library makes of the desktop's settings for the two
    // requests that go through a proxy (the plan's rows that say so).
    for (const PlanRow& row : CheckPlan()) {
        if (!row.viaProxy) {
            continue;
        }
        const std::string url = row.url();
        text += "\nproxy library for " + url + ":\n";
        const std::string answers = HttpProxyAnswers(url);
        size_t start = 0;
        while (start < answers.size()) {
            const size_t end = answers.find('\n', start);
            text += "  " + WithoutCredentials(answers.substr(start, end - start)) + "\n";
            start = end == std::string::npos ? answers.size() : end + 1;
        }
    }
    return text;
}

std::string VersionText(const std::string& version) {
    std::string text = "vemochecker " + version + "\n\nBuilt-in servers and names:\n";
    for (const auto& [name, value] :
         {std::pair{"diagnosis server", VEMO_DIAG_SERVER},
          std::pair{"name checked (1)", VEMO_HOST_CORP},
          std::pair{"name checked (2)", VEMO_HOST_TAVI},
          std::pair{"name checked (3)", VEMO_HOST_SEARCH}, std::pair{"vemo-box", VEMO_BOX_HOST},
          std::pair{"remote-access test server (primary)", VEMO_RAS_PRIMARY},
          std::pair{"remote-access test server (secondary)", VEMO_RAS_SECONDARY},
          std::pair{"web order", VEMO_WEB_ORDER_HOST}}) {
        text += std::string("  ") + name + ": " + value + "\n";
    }
    return text;
}

// `value` in octal, `width` - 1 digits and a NUL, as ustar wants numbers
// (a value too large keeps its low digits; none of ours is).
void Octal(char* field, size_t width, unsigned long long value) {
    field[width - 1] = '\0';
    for (size_t i = width - 1; i > 0; --i) {
        field[i - 1] = static_cast<char>('0' + (value & 7));
        value >>= 3;
    }
}

std::string TarHeader(const std::string& name, size_t size, std::time_t mtime, bool directory) {
    char header[kBlock] = {};
    std::memcpy(header, name.data(), std::min(name.size(), size_t{99}));
    Octal(header + 100, 8, directory ? 0700 : 0600);
    Octal(header + 108, 8, getuid());
    Octal(header + 116, 8, getgid());
    Octal(header + 124, 12, size);
    Octal(header + 136, 12, static_cast<unsigned long long>(mtime < 0 ? 0 : mtime));
    header[156] = directory ? '5' : '0';
    std::memcpy(header + 257, "ustar", 6);  // with its NUL
    std::memcpy(header + 263, "00", 2);
    // The checksum is taken with its own field as eight blanks.
    std::memset(header + 148, ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : header) {
        sum += c;
    }
    Octal(header + 148, 7, sum);  // six digits and a NUL; the eighth stays a blank
    return std::string(header, kBlock);
}

std::string Gzip(const std::string& data) {
    z_stream stream{};
    // 16 + 15: a gzip wrapper around a full window.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + 15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return {};
    }
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(result == Z_STREAM_END ? stream.total_out : 0);
    deflateEnd(&stream);
    return out;
}

}  // namespace

std::string WithoutCredentials(const std::string& proxyUrl) {
    return ProxyWithoutCredentials(proxyUrl);
}

std::string BundleRefusal(const std::string& path, bool force) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        return errno == ENOENT ? std::string() : path + ": " + ErrorText(errno);
    }
    if (S_ISLNK(st.st_mode)) {
        return path + ": is a symbolic link; give the bundle's own path";
    }
    if (!S_ISREG(st.st_mode)) {
        return path + ": exists and is not a regular file";
    }
    if (!force) {
        return path + ": exists; --force replaces it";
    }
    return {};
}

std::vector<BundleFile> CollectSupportFiles(const ConsoleReport& report) {
    return {
        {"report.json", report.ToJson()},
        {"vemochecker.log", FileText(report.logFile.c_str())},
        {"targets.txt", TargetsText(CheckPlan())},
        {"version.txt", VersionText(report.version)},
        {"os-release", FileText("/etc/os-release")},
        {"interfaces.txt", InterfacesText()},
        {"route", FileText("/proc/net/route")},
        {"ipv6_route", FileText("/proc/net/ipv6_route")},
        {"resolv.conf", FileText("/etc/resolv.conf")},
        {"proxy.txt", ProxyText(report.run)},
    };
}

std::string TarGz(const std::string& directory, const std::vector<BundleFile>& files,
                  std::time_t mtime) {
    std::string tar = TarHeader(directory + "/", 0, mtime, true);
    for (const BundleFile& file : files) {
        tar += TarHeader(directory + "/" + file.name, file.data.size(), mtime, false);
        tar += file.data;
        tar.append((kBlock - file.data.size() % kBlock) % kBlock, '\0');
    }
    tar.append(2 * kBlock, '\0');  // the end of the archive
    return Gzip(tar);
}

std::string WriteBundleFile(const std::string& path, const std::string& bytes, bool force) {
    if (bytes.empty()) {
        return path + ": the archive could not be compressed";
    }
    // O_NONBLOCK: a FIFO put there must not hold the program; it is
    // refused below as anything but a regular file is.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (force ? O_TRUNC : O_EXCL);
    const int fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        const int error = errno;
        if (error == ELOOP) {
            return path + ": is a symbolic link; give the bundle's own path";
        }
        if (error == ENXIO) {  // a FIFO without a reader, a socket
            return path + ": exists and is not a regular file";
        }
        if (error == EEXIST) {
            return path + ": exists; --force replaces it";
        }
        return path + ": " + ErrorText(error);
    }
    struct stat st {};
    std::string problem;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        problem = path + ": exists and is not a regular file";
    } else if (fchmod(fd, 0600) != 0) {
        problem = path + ": " + ErrorText(errno);
    }
    for (size_t done = 0; problem.empty() && done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            problem = path + ": " + ErrorText(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 && problem.empty()) {
        problem = path + ": " + ErrorText(errno);
    }
    return problem;
}
