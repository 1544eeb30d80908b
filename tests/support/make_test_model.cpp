// lirra-make-test-model OUTPUT [--whisper-tiny] [--ends-at-once] [--seed N]
// Writes a random-weight whisper model for tests and benchmarks.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "support/tiny_model.h"

int main(int argc, char** argv)
{
    // Without an OUTPUT path there is nothing to write, so it exits with the usage status 2.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT [--whisper-tiny] [--ends-at-once] [--seed N]\n", argv[0]);
        return 2;
    }
    test_env::ModelShape shape;
    // The seed and ends_at_once are kept apart and applied after the loop, because --whisper-tiny
    // replaces the whole shape and would otherwise drop a --seed given before it.
    std::uint32_t seed = shape.seed;
    bool ends_at_once = false;
    for (int i = 2; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--whisper-tiny") {
            shape = test_env::whisper_tiny_shape();
        } else if (option == "--ends-at-once") {
            ends_at_once = true;
        } else if (option == "--seed" && i + 1 < argc) {
            // A value that is not a number parses as 0.
            seed = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else {
            std::fprintf(stderr, "unknown option: %s\n", option.c_str());
            return 2;
        }
    }
    shape.seed = seed;
    shape.ends_at_once = ends_at_once;
    try {
        test_env::write_test_model(argv[1], shape);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        // A failed write exits with 1, distinct from 2 for bad arguments.
        return 1;
    }
    return 0;
}
