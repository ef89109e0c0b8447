/*
 * Turns a failed table look-up into an exception, setting the last error first because the
 * catch-all handlers show that value.
 */
#include "log/resource_text.h"

#include "platform/exceptions.h"
#include "platform/last_error.h"
#include "resources/string_table.h"

std::string LoadResourceText(unsigned id) {
    const char* text = FindResourceText(id);
    if (text == nullptr) {
        SetLastError(APP_ERROR_NO_TEXT);
        throw CResourceException();
    }
    return text;
}
