// Texts of the program's string table, by id, for code that reports a
// missing text as an error of its own.
#pragma once

#include <stdexcept>
#include <string>

#include "resources/string_ids.h"

// An id that is not in the table; a catch-all shows it as the program's
// code APP_ERROR_NO_TEXT (platform/error.h).
class MissingTextError : public std::runtime_error {
public:
    explicit MissingTextError(unsigned id)
        : std::runtime_error("resource not found: " + std::to_string(id)), id_(id) {}
    unsigned id() const { return id_; }

private:
    unsigned id_;
};

// Returns the text with that id (UTF-8); throws MissingTextError for an id
// that is not in the table.
std::string LoadResourceText(unsigned id);
