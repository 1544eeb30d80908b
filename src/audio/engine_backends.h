#pragma once

namespace audio {

// The engine's CPU code comes as loadable variants, one per x86-64
// generation, kept beside the engine's own libraries. The first call loads
// the best one this machine runs (once per process); a build with its CPU
// code linked in has nothing to load. Call before the first model is loaded.
void load_engine_backends();

} // namespace audio
