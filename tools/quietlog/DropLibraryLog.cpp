// Linked into every fuzz target, corpus replay program and benchmark: the
// library's log lines are still made at the level each program sets (their
// cost stays in what is fuzzed or measured) and then dropped, so a run
// prints only its harness's own output. A failing run is reported by its
// harness: the sanitizer, libFuzzer, CTest or the benchmark library.
#include "core/Log.h"

namespace {

bool dropLine(LogLevel, const char*) { return false; }

const bool kInstalled = (Holvine::setDebugLogCallback(&dropLine), true);

}  // namespace
