#pragma once

#include <cstdio>
#include <memory>
#include <string>

struct whisper_context;

namespace audio {

// A speech model's file, opened for reading: what a transcription loads the
// engine from. Opened while the model registry is locked, it stays readable
// after the lock is released, even when the model is deleted or downloaded
// anew meanwhile (an open file outlives its name), so that the registry need
// not stay locked for the length of a transcription.
class ModelFile {
public:
    // Never fails: a file that cannot be opened is reported by the
    // transcription, as a missing file or one the engine cannot load.
    static ModelFile open(std::string path);

    const std::string& path() const { return m_path; }
    // Whether the file's status could be read when it was opened.
    bool found() const { return m_found; }

    // Loads the engine's context from the file, from its first byte; null
    // when the file is not open or the engine refuses it. Once per file.
    whisper_context* load_engine() const;

private:
    struct Close {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string m_path;
    bool m_found = false;
    std::unique_ptr<std::FILE, Close> m_file;
};

} // namespace audio
