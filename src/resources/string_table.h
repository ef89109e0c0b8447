// The compiled-in string table (UTF-8).
#pragma once

#include <span>

struct StringTableEntry {
    unsigned id;
    const char* text;
};

extern const std::span<const StringTableEntry> kStringTable;
