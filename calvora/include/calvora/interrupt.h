// Interrupt state of the Calvora stand-in.
#pragma once

#include "calvora/qz.h"

class CALVORA_API utInterruptState {
public:
    // Returns when no interrupt is pending, else raises calvora::InterruptError
    // (and clears the request). Thread-safe; every call counts as one poll.
    static void ThrowIfInterruptPending();
};
