#include "app/log_subscriber.h"

#include "log/log_file.h"

void LogSubscriber::LineShown(const std::string& text, std::optional<unsigned>) {
    ProcessLog().WriteLine(LOG_MESSAGE, text);
}

void LogSubscriber::LogEntry(int kind, const std::string& text) {
    ProcessLog().Write(kind, text);
}
