// The document of the diagnosis window: it holds no data, only whether a
// run is active.
#pragma once

class CVemoCheckerDoc {
public:
    bool OnNewDocument() { return true; }

    bool idle = true;  // false exactly while a diagnosis run is active
};
