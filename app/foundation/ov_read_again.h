#pragma once

// A store read that met damage had the store repaired before it answered, so a read made
// right after it finds the repaired store. A caller that must not go on without the value
// reads once more, and no more: a read that fails again (another connection holds the file,
// the repair could not be written) is told by the caller, which keeps what it had.
template <class ReadOnce>
auto readAgainIfFailed(ReadOnce&& read) {
    auto first = read();
    if (!first.failed()) return first;
    return read();
}
