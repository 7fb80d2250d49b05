// Thin wrappers over the host services that the split search and the node
// finder use: NaN, interrupts, host memory, warnings and typed array data.
#pragma once

#include "calvora/errors.h"
#include "calvora/interrupt.h"
#include "calvora/kiv.h"
#include "calvora/qz.h"

namespace zezirodatree {

// A missing value is a NaN and only a NaN; infinities are values. This is the
// host's NaN test (qzIsNaN), inlined because it runs once per row and
// predictor in the split search.
inline bool hostIsNaN(double v) { return v != v; }

template <class T> T hostNaN() { return static_cast<T>(qzGetNaN()); }

inline void pollInterrupt() { utInterruptState::ThrowIfInterruptPending(); }

inline void* hostMalloc(unsigned bytes) { return qzMallocEx(bytes); }
inline void hostFree(void* block) { qzFreeEx(block); }

inline void hostWarning(const resource_core::BaseMsgID& id) { qzWarningMsgId(id); }

inline unsigned hostClassOf(const qzArray* a) { return qzGetClassID(a); }

template <class T> const T* hostData(const qzArray* a) { return static_cast<const T*>(qzGetData(a)); }

} // namespace zezirodatree
