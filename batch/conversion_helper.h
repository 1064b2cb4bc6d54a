#pragma once

#include <cstdint>
#include <string>

namespace rk {

// How the per-file pipeline is run. With isolation on, a helper process (this program started
// in its hidden helper mode) loads, transforms and saves each file, so a file that crashes or
// hangs the decoder fails alone and the batch goes on.
struct IsolationConfig {
  bool enabled = false;            // off: the pipeline runs in this process
  std::string helperProgram;       // executable started in helper mode (normally this program)
  uint64_t addressSpaceLimit = 0;  // bytes for the helper, 0 = DefaultAddressSpaceLimit()
  int fileTimeoutSeconds = 120;    // wall-clock limit per file, 0 = none
  bool frontCheck = true;          // run the Targa front check before decoding
  // Helpers may be copies of this program (see HelperLaunch::runHere): console runs, whose
  // program starts its helpers from its only thread.
  bool helpersAsCopies = false;
};

extern IsolationConfig gIsolation;

// Reads the environment's overrides of the limits:
//   RASTERKIT_FILE_TIMEOUT       seconds per file, 0 = none
//   RASTERKIT_MEMORY_LIMIT_MB    address-space limit of the helper in MiB, 0 = the default
//   RASTERKIT_TEST_NO_FRONT_CHECK=1  decode without the Targa front check (tests only)
//   RASTERKIT_IN_PROCESS=1       convert in this process, without a helper (to measure the
//                                helper's cost; a crashing file then ends the batch)
// Values that are not whole numbers are ignored.
void ApplyIsolationEnvironment(IsolationConfig& config);

// The command-line word that starts this program in helper mode.
inline constexpr const char* kHelperModeArgument = "--conversion-helper";

// The address-space limit of each helper, that is of each file: 8 GiB, or half the usable
// memory (see UsableMemory) where that is less than 16 GiB.
uint64_t DefaultAddressSpaceLimit();

// Converts gJob.inputPath in a helper process of the current batch (restarted after a crash, a
// time-out or a garbled answer) and copies the per-file results back into gJob. Same contract
// as ConvertCurrentFile: true when the output was written, gJob.failureReason otherwise. Called
// by the worker thread.
bool ConvertInHelper();

struct HelperRequest;
struct HelperResult;

// Converts one file in a free helper of the current batch's pool, waiting while every helper is
// busy. Safe to call from several threads at once; gJob is neither read nor changed.
void ConvertRequestInHelper(const HelperRequest& request, HelperResult& result);

// Makes the helpers of the batch that gSettings, gJob and gIsolation describe now (when isolation
// is on and none exist) and starts them, so that their start-up overlaps the import. The batch
// message is taken here, once: a helper restarted later gets the same one, whatever the settings
// have become. Called by the face's thread before the worker starts. A failure to start is
// reported by the first conversion.
void PrepareHelper();

// Ends the helpers of the current batch, if any: each gets a short while to end after its input
// is closed, then is killed. Called by the face's thread once the worker has ended.
void StopHelper();

// The start that every helper process makes: the address-space limit given as
// "--address-space-limit=BYTES" among `argv`, its end with the process that started it, its
// answers moved off standard output (to the descriptor put in `answers`), the image libraries
// and the default settings. Returns 0, or the exit code of a helper that cannot start.
int StartHelperProcess(int argc, char** argv, int& answers);

// The helper side: reads the batch settings, then converts one file per request until its
// input ends. `argc`/`argv` are the program's arguments after the helper-mode word. Returns the
// process exit code.
int RunConversionHelper(int argc, char** argv);

}  // namespace rk
