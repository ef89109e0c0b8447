// Texts of the program's string table, by id, for code that reports a
// missing text as an error of its own.
#pragma once

#include <string>

#include "resources/string_ids.h"

// Returns the text with that id (UTF-8). An id that is not in the table
// throws MissingText() (code APP_ERROR_NO_TEXT).
std::string LoadResourceText(unsigned id);
