#pragma once

#include "platform/FileIo.h"

#include <utility>

// A test seam set for one scope: the default goes back at the scope's end however the test ends,
// so a failed assertion never leaves a seam pointing into a finished test's stack frame.
template <class Function, void (*set)(Function)> class ScopedSeam final {
public:
    explicit ScopedSeam(Function function) { set(std::move(function)); }
    ~ScopedSeam() { set({}); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;
};

// The call that flushes a file or folder to the disk.
using SyncSeam = ScopedSeam<SyncFunction, setSyncFunction>;
