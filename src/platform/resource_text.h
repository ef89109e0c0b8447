// Texts of the program's string table (resources/string_table.h), by id,
// for code that reports a missing text as an error of its own.
#pragma once

#include <string>

#include "resources/string_ids.h"

// Returns the text with that id (UTF-8); throws MissingTextError
// (platform/error.h) for an id that is not in the table.
std::string LoadResourceText(unsigned id);
