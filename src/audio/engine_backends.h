#pragma once

namespace audio {

// The engine's CPU code is loaded at run time from beside the engine's own
// libraries: in a source build one library compiled for the machine it runs
// on, in a package one variant per x86-64 generation, of which the best
// this machine runs is loaded. The first call loads it (once per process);
// call before the first model is loaded.
//
// Linking this also gives the program OpenMP's passive wait policy: the
// engine's workers then sleep at their barriers rather than spin, which on
// a busy machine keeps them from taking the processor from the one worker
// they wait for. A user's own OMP_WAIT_POLICY wins, and the programs the
// app starts see the environment as it was.
void load_engine_backends();

} // namespace audio
