#pragma once

namespace rk {

// The pre-flight plan of a console run, for the queue as imported and the batch fields of gJob:
// for every queued file that the run would not fail "Convert: ", "Replace: " or "Skip: " with
// "input -> output" (and, for the last two, why) as the output policy decides, then a summary
// that also counts the files the run would fail (neither when `quiet`); then
// the flags: files the Targa front check refuses ("Refused: "), outputs written by more than one
// input ("Conflict: "), outputs that would replace an input or leave the output folder
// ("Conflict: "), outputs that exist and would be replaced under the policy "replace"
// ("Exists: ") and temporary files of killed runs ("Leftover: "). Writes, creates and deletes
// nothing. Returns the exit code: 0 for a clean plan, 1 when anything was flagged.
int PlanConversion(bool quiet);

// Says once, on standard error, how many existing outputs the output policy judged by their
// times alone because no record says what made them; nothing when there were none.
void PrintJudgedByTime();

}  // namespace rk
