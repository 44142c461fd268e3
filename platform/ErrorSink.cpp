/*
 * Holds the one sink that setErrorSink swaps and reportError consults, without a lock.
 */
#include "platform/ErrorSink.h"

#include <cstdio>
#include <utility>

namespace {
ErrorSink& currentSink()
{
    // Built on first use, so static initialisers may set it.
    static ErrorSink sink;
    return sink;
}
} // namespace

ErrorSink setErrorSink(ErrorSink sink)
{
    return std::exchange(currentSink(), std::move(sink));
}

void reportError(const std::exception& error)
{
    if (const ErrorSink& sink = currentSink()) {
        sink(error.what());
        return;
    }
    std::fprintf(stderr, "%s.\n", error.what());
}
