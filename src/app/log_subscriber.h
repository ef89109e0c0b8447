// The log file as a subscriber of a run: each shown line becomes the
// [message] entry, where the line happened among the engine's own entries.
#pragma once

#include "events/diagnosis_events.h"

class LogSubscriber : public DiagnosisEvents {
public:
    // Throws as LogFile::Write does.
    void LineShown(const std::string& text, std::optional<unsigned> id) override;
};
