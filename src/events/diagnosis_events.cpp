#include "events/diagnosis_events.h"

const char* DiagnosisStageName(DiagnosisStage stage) {
    switch (stage) {
        case DiagnosisStage::kInstalledService:
            return "installed_service";
        case DiagnosisStage::kNameResolution:
            return "name_resolution";
        case DiagnosisStage::kHttp:
            return "http";
        case DiagnosisStage::kHttps:
            return "https";
        case DiagnosisStage::kServicePort:
            return "service_port";
        case DiagnosisStage::kRemoteAccess:
            return "remote_access";
        case DiagnosisStage::kWebOrder:
            return "web_order";
    }
    return "";
}

DiagnosisFanOut::DiagnosisFanOut(std::initializer_list<DiagnosisEvents*> subscribers) {
    for (DiagnosisEvents* subscriber : subscribers) {
        if (subscriber != nullptr) {
            subscribers_.push_back(subscriber);
        }
    }
}

void DiagnosisFanOut::LineShown(const std::string& text, std::optional<unsigned> id) {
    for (DiagnosisEvents* s : subscribers_) {
        s->LineShown(text, id);
    }
}

void DiagnosisFanOut::LogEntry(int kind, const std::string& text) {
    for (DiagnosisEvents* s : subscribers_) {
        s->LogEntry(kind, text);
    }
}

void DiagnosisFanOut::StageStarted(DiagnosisStage stage, int row) {
    for (DiagnosisEvents* s : subscribers_) {
        s->StageStarted(stage, row);
    }
}

void DiagnosisFanOut::StageEnded(DiagnosisStage stage, int row, int result,
                                 const std::string& errorText) {
    for (DiagnosisEvents* s : subscribers_) {
        s->StageEnded(stage, row, result, errorText);
    }
}

void DiagnosisFanOut::ExchangeStarted(const ExchangeProgress& progress) {
    for (DiagnosisEvents* s : subscribers_) {
        s->ExchangeStarted(progress);
    }
}

void DiagnosisFanOut::TargetChosen(const DiagnosisTarget& target) {
    for (DiagnosisEvents* s : subscribers_) {
        s->TargetChosen(target);
    }
}

void DiagnosisFanOut::RemoteAccessEnded(int outcome, int verdict, const std::string& detail) {
    for (DiagnosisEvents* s : subscribers_) {
        s->RemoteAccessEnded(outcome, verdict, detail);
    }
}

void DiagnosisFanOut::WebOrderReported(bool accepted, const std::string& errorText) {
    for (DiagnosisEvents* s : subscribers_) {
        s->WebOrderReported(accepted, errorText);
    }
}

void DiagnosisFanOut::InternalError(uint32_t code) {
    for (DiagnosisEvents* s : subscribers_) {
        s->InternalError(code);
    }
}

void DiagnosisFanOut::RunEnded(RunEnd end) {
    for (DiagnosisEvents* s : subscribers_) {
        s->RunEnded(end);
    }
}

DiagnosisEvents& NoEvents() {
    static DiagnosisEvents none;
    return none;
}

std::string ShownLineText(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 1);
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
