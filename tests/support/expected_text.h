// Building what a test expects to see: log entries, result-box lines and
// the socket error texts.
#pragma once

#include <regex>
#include <string>
#include <vector>

// The parts one after the other.
std::vector<std::string> Concat(std::vector<std::vector<std::string>> parts);

// String `id` of the table as the result box shows it: one line, CR LF.
std::string Line(unsigned id);

// The error text of a socket failure from the table: its short text (taken
// literally), the location, and the detail block.
std::regex TableMessage(const std::string& shortText);
