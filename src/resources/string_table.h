// The compiled-in string table (UTF-8).
#pragma once

#include <span>

struct StringTableEntry {
    unsigned id;
    const char* text;
};

extern const std::span<const StringTableEntry> kStringTable;

// The text with that id, or null when the table has none. Never throws:
// code below the log reads the table through this.
const char* FindResourceText(unsigned id);
