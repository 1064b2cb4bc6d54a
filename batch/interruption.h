#pragma once

namespace rk {

// SIGINT, SIGTERM and SIGHUP during a batch end it cleanly instead of killing the process in the
// middle of a save: the signal is recorded, the workers stop, the file in flight is abandoned
// and its temporary file removed, and the face reports what was done.

// Installs the handlers (once per process) and clears any earlier interruption.
void CatchInterruptions();

// The signal that interrupted the run, 0 when none did.
int InterruptingSignal();

// A descriptor that becomes readable once the run is interrupted, for waits that must end then
// (poll it beside what they wait for); -1 before CatchInterruptions.
int InterruptionDescriptor();

// Records `signal` as the interruption, as the handler does; for tests.
void Interrupt(int signal);

}  // namespace rk
