/*
 * Reads a text record out of a named section of an ELF file and looks up values in it. FindSection
 * checks the headers and locates the section; the size query and the reader each open the file and
 * run it anew, so no state is kept between calls. ReadProductVersion chains them: size, record,
 * translation, then the entry whose key is built from that translation.
 */
#include "platform/version_info.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxVersionInfo = 65536;

// Closes its descriptor on every way out of a function. A negative value is left alone, so the
// result of open can be wrapped before it is tested.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

// Loops because pread may return fewer bytes than asked for. Reaching the end of the file before
// len bytes counts as failure, just as an error does.
bool ReadAt(int fd, void* buf, size_t len, uint64_t offset) {
    size_t done = 0;
    while (done < len) {
        ssize_t n = pread(fd, static_cast<char*>(buf) + done, len - done,
                          static_cast<off_t>(offset + done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Finds the record's section in an ELF file of this machine's class.
// Returns its offset and size in the file, or size 0.
struct Location {
    uint64_t offset = 0;
    uint64_t size = 0;
};

Location FindSection(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return {};
    }
    const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
    ElfW(Ehdr) eh{};
    // e_shoff is compared with the file size before the subtraction, so the unsigned difference
    // cannot wrap; the last test then shows that the whole header table lies inside the file.
    if (!ReadAt(fd, &eh, sizeof eh, 0) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
        eh.e_shentsize != sizeof(ElfW(Shdr)) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum ||
        eh.e_shoff > fileSize ||
        uint64_t(eh.e_shnum) * sizeof(ElfW(Shdr)) > fileSize - eh.e_shoff) {
        return {};
    }
    std::vector<ElfW(Shdr)> sections(eh.e_shnum);
    if (!ReadAt(fd, sections.data(), sections.size() * sizeof(ElfW(Shdr)), eh.e_shoff)) {
        return {};
    }
    const ElfW(Shdr)& names = sections[eh.e_shstrndx];
    if (names.sh_offset > fileSize || names.sh_size > fileSize - names.sh_offset) {
        return {};
    }
    // The extra NUL ends the last name even when the table in the file does not, so strcmp stays
    // inside the buffer.
    std::vector<char> nameTable(names.sh_size + 1, '\0');
    if (!ReadAt(fd, nameTable.data(), names.sh_size, names.sh_offset)) {
        return {};
    }
    for (const ElfW(Shdr) & s : sections) {
        if (s.sh_name >= names.sh_size ||
            std::strcmp(&nameTable[s.sh_name], kVersionSection) != 0) {
            continue;
        }
        // SHT_NOBITS sections take no room in the file. The first section with the right name
        // decides; no later one is tried.
        if (s.sh_type == SHT_NOBITS || s.sh_offset > fileSize ||
            s.sh_size > fileSize - s.sh_offset) {
            return {};
        }
        return {s.sh_offset, s.sh_size};
    }
    return {};
}

}  // namespace

size_t GetFileVersionInfoSize(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return 0;
    }
    return static_cast<size_t>(FindSection(fd.get()).size);
}

bool GetFileVersionInfo(const std::string& path, size_t size, std::string& out) {
    Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return false;
    }
    Location loc = FindSection(fd.get());
    if (loc.size == 0) {
        return false;
    }
    // A smaller size cuts the record short and still counts as success.
    out.assign(static_cast<size_t>(loc.size < size ? loc.size : size), '\0');
    return ReadAt(fd.get(), out.data(), out.size(), loc.offset);
}

// The record is a run of NUL-terminated "<sub-block>=<value>" entries.
std::optional<std::string> VerQueryValue(const std::string& record, const std::string& subBlock) {
    size_t pos = 0;
    while (pos < record.size()) {
        size_t end = record.find('\0', pos);
        if (end == std::string::npos) {
            end = record.size();
        }
        std::string_view entry(record.data() + pos, end - pos);
        // The '=' must stand right after the key, so a mere prefix does not match: for "ab", the
        // entry "abc=1" has 'c' at index 2 and is passed over, while "ab=2" gives "2". An empty
        // value gives an empty text, not nullopt.
        if (entry.size() > subBlock.size() && entry[subBlock.size()] == '=' &&
            entry.compare(0, subBlock.size(), subBlock) == 0) {
            return std::string(entry.substr(subBlock.size() + 1));
        }
        pos = end + 1;
    }
    return std::nullopt;
}

std::string ReadProductVersion(const std::string& path) {
    size_t size = GetFileVersionInfoSize(path);
    if (size == 0 || size >= kMaxVersionInfo) {
        return {};
    }
    std::string record;
    if (!GetFileVersionInfo(path, kMaxVersionInfo, record)) {
        return {};
    }
    std::optional<std::string> translation = VerQueryValue(record, "\\VarFileInfo\\Translation");
    unsigned language = 0;
    unsigned codePage = 0;
    // First entry: language and code page, four hexadecimal digits each.
    if (!translation || translation->size() < 8 ||
        std::sscanf(translation->substr(0, 4).c_str(), "%4x", &language) != 1 ||
        std::sscanf(translation->substr(4, 4).c_str(), "%4x", &codePage) != 1) {
        return {};
    }
    char subBlock[64];
    std::snprintf(subBlock, sizeof subBlock, "\\StringFileInfo\\%04x%04x\\ProductVersion", language,
                  codePage);
    std::optional<std::string> version = VerQueryValue(record, subBlock);
    return version ? *version : std::string();
}

std::string ProgramFile() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    // readlink adds no NUL, so the text is built from the returned length.
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
