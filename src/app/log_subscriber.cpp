/*
 * Turns a run's events into log entries; a shown line's id is dropped.
 */
#include "app/log_subscriber.h"

#include "log/log_file.h"

void LogSubscriber::LineShown(const std::string& text, std::optional<unsigned>) {
    log_.WriteLine(LOG_MESSAGE, text);
}

void LogSubscriber::LogEntry(int kind, const std::string& text) {
    log_.Write(kind, text);
}
