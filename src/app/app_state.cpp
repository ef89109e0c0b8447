/*
 * Builds the process-wide state on first use, its name read from the resources.
 */
#include "app/app_state.h"

#include "platform/resource_text.h"

VemoCheckerState::VemoCheckerState() : appName(LoadResourceText(IDS_APP_NAME)) {}

VemoCheckerState& AppState() {
    static VemoCheckerState state;
    return state;
}
