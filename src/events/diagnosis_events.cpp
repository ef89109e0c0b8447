/*
 * Turns stage and verdict values into fixed names, passes a run's events on to several
 * subscribers, and prepares shown lines and stage rows. A check's row starts in StageRow() and
 * gets its result and duration from StageReturned().
 */
#include "events/diagnosis_events.h"

#include <array>

namespace {

// In the order of the enums.
constexpr std::array kStageNames{"installed_service", "name_resolution", "http",     "https",
                                 "service_port",      "remote_access",   "web_order"};
constexpr std::array kBasicVerdictNames{"can_introduce", "installed", "blocked", "error"};
constexpr std::array<const char*, 6> kRemoteAccessVerdictNames{
    nullptr, "available", "blocked", "mapping_varies", "delayed_answer_lost", "error"};

// A value past the table's end gives "", and so does a negative one, which the cast turns into a
// huge index.
template <typename Names, typename Enum>
const char* NameOf(const Names& names, Enum value) {
    const auto index = static_cast<size_t>(value);
    return index < names.size() ? names[index] : "";
}

}  // namespace

const char* DiagnosisStageName(DiagnosisStage stage) {
    return NameOf(kStageNames, stage);
}

const char* BasicVerdictName(BasicVerdict verdict) {
    return NameOf(kBasicVerdictNames, verdict);
}

// Null, unlike "", means the check did not run; callers must test for it before using the text.
const char* RemoteAccessVerdictName(RemoteAccessVerdict verdict) {
    return verdict == RemoteAccessVerdict::kNotRun ? nullptr
                                                   : NameOf(kRemoteAccessVerdictNames, verdict);
}

// Nulls are dropped here because Each() calls through every pointer unchecked. The subscribers are
// not owned and must outlive the fan-out.
DiagnosisFanOut::DiagnosisFanOut(std::initializer_list<DiagnosisEvents*> subscribers) {
    for (DiagnosisEvents* subscriber : subscribers) {
        if (subscriber != nullptr) {
            subscribers_.push_back(subscriber);
        }
    }
}

DiagnosisEvents& NoEvents() {
    static DiagnosisEvents none;
    return none;
}

std::string ShownLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
    // The added LF runs through the loop too, so CRs at the text's end go as well: "a\r\nb\r"
    // becomes "a\nb\n", while "a\rb" keeps its CR.
    for (char c : text + "\n") {
        if (c == '\n') {
            while (!out.empty() && out.back() == '\r') {
                out.pop_back();
            }
        }
        out.push_back(c);
    }
    return out;
}

StageReport StageRow(DiagnosisStage stage, int row, const PlanRow* plan) {
    StageReport check;
    check.stage = stage;
    check.row = row;
    check.plan = plan;
    if (plan != nullptr) {
        check.target = plan->target();
    }
    return check;
}

// `since` is taken before the check runs; part milliseconds are cut off, so 1.9 ms is stored as 1.
void StageReturned(StageReport& check, int result, std::chrono::steady_clock::time_point since) {
    check.result = result;
    check.durationMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - since)
                           .count();
}
