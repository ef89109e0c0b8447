// The program's version record: a small table of texts compiled into the
// program file (section ".vemo_version", see resources/version_record.cpp.in)
// and read back from the file the way start-up reads its product version.
#pragma once

#include <optional>
#include <string>

// The ELF section that holds the record.
constexpr const char* kVersionSection = ".vemo_version";

// The record's size in the program file at `path`; 0 when the file cannot be
// read, is not a program file of this machine or has no record.
size_t GetFileVersionInfoSize(const std::string& path);

// Reads the record (at most `size` bytes) into `out`. False on any failure.
bool GetFileVersionInfo(const std::string& path, size_t size, std::string& out);

// Looks up a value such as "\VarFileInfo\Translation" or
// "\StringFileInfo\0411fde9\ProductVersion" in a record read above.
std::optional<std::string> VerQueryValue(const std::string& record, const std::string& subBlock);

// The running program's file, as the kernel names it (/proc/self/exe);
// empty when that cannot be read.
std::string ProgramFile();

// Start-up's reading of the product version of the program file at `path`:
// size below 64 KiB, the first translation, then its ProductVersion. Any
// failure gives an empty text, silently.
std::string ReadProductVersion(const std::string& path);
