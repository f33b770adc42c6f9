// Ending the player from outside: SIGINT, SIGTERM and SIGHUP.
//
// The handler only records the signal's number in one atomic word; the front
// end's key loop and the engine's open (MovieDesc::abortFlag) poll it, stop
// the movie and end the program with status 128 + the number. A second
// signal while the first is still being handled ends the process at once,
// the signal's default action.
#pragma once

#include <atomic>
#include <cstdint>

namespace kinemor::app {

// The word the handler sets: the signal's number, 0 until one arrives.
const std::atomic<int32_t>& InterruptWord();
inline int32_t InterruptSignal() { return InterruptWord().load(); }

// Installs the handler for SIGINT, SIGTERM and SIGHUP; Restore puts the
// earlier dispositions back. Not nested.
void InstallInterruptHandlers();
void RestoreInterruptHandlers();
// Clears the word (tests; a process ends after its first interrupt).
void ClearInterrupt();
// After the handler records a signal it calls wake(context), which must be
// async-signal-safe: it ends a wait of the main thread that the signal found
// not yet begun. Null: none (the default).
void SetInterruptWake(void (*wake)(void* context), void* context);

// Keeps SIGINT, SIGTERM and SIGHUP from the calling thread (on) or gives
// them back (off, the mask it had before on): around the start of a thread,
// which inherits the mask and so leaves them to the threads that take them.
void BlockInterruptSignals(bool on);

}  // namespace kinemor::app
