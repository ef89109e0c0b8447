// Calls queued to a Qt object's thread from any other thread.
#pragma once

#include <functional>

class QObject;

// Runs `call` on `receiver`'s thread, from its event loop, once; returns at
// once. Dropped with `receiver` if that is destroyed first. What the caller
// stored before is visible to `call`, also to ThreadSanitizer.
void PostQueuedCall(QObject* receiver, std::function<void()> call);
