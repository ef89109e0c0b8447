#include "platform/resource_text.h"

#include "platform/error.h"
#include "resources/string_table.h"

std::string LoadResourceText(unsigned id) {
    const char* text = FindResourceText(id);
    if (text == nullptr) {
        throw MissingTextError(id);
    }
    return text;
}
