// Texts of the program's string table, by id, for code that reports a
// missing text as an error of its own.
#pragma once

#include <string>

#include "resources/string_ids.h"

// Returns the text with that id (UTF-8). An id that is not in the table
// sets the last error to APP_ERROR_NO_TEXT and throws CResourceException.
std::string LoadResourceText(unsigned id);
