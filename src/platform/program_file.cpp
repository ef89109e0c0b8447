#include "platform/program_file.h"

#include <unistd.h>

#include <climits>

std::string ProgramFile() {
    char buf[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
