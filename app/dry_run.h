#pragma once

namespace rk {

// The pre-flight plan of a console run, for the queue as imported and the batch fields of gJob:
// prints "input -> output" for every queued file (not when `quiet`), then the flags: files the
// Targa front check refuses ("Refused: "), outputs written by more than one input
// ("Conflict: "), outputs that would replace an input or leave the output folder ("Conflict: "),
// outputs that already exist ("Exists: ") and temporary files of killed runs ("Leftover: ").
// Writes, creates and deletes nothing.
// Returns the exit code: 0 for a clean plan, 1 when anything was flagged.
int PlanConversion(bool quiet);

}  // namespace rk
