// Directories that only this user can write: where the log file and the
// single-instance lock live, so another account on the same machine can
// neither read them, nor plant a file there, nor take them away.
#pragma once

#include <string>

// Empty when `path` is a directory (not a symbolic link to one) owned by
// this user and closed to everyone else; otherwise why it is not.
std::string CheckPrivateDirectory(const std::string& path);

// Makes `path` a directory of mode 0700 unless it exists. An existing one
// must be this user's own directory, never a symbolic link; group and other
// permissions on it are taken away. Empty on success, else why not.
std::string MakePrivateDirectory(const std::string& path);
