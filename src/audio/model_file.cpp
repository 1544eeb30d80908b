#include "audio/model_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <whisper.h>

namespace audio {

namespace {

std::size_t read_model(void* file, void* output, std::size_t size)
{
    return std::fread(output, 1, size, static_cast<std::FILE*>(file));
}

bool model_ended(void* file) { return std::feof(static_cast<std::FILE*>(file)) != 0; }

// The file is ours to close, when the ModelFile goes.
void keep_open(void*) {}

} // namespace

ModelFile ModelFile::open(std::string path)
{
    ModelFile model;
    model.m_path = std::move(path);
    // The path goes to the system as a C string: a NUL would cut it short.
    if (model.m_path.find('\0') != std::string::npos)
        return model;
    int fd = ::open(model.m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        model.m_file.reset(::fdopen(fd, "rb"));
        if (!model.m_file)
            ::close(fd);
    }
    struct stat status {};
    model.m_found = model.m_file || ::stat(model.m_path.c_str(), &status) == 0;
    return model;
}

whisper_context* ModelFile::load_engine() const
{
    if (!m_file)
        return nullptr;
    whisper_model_loader loader{
        .context = m_file.get(),
        .read = &read_model,
        .eof = &model_ended,
        .close = &keep_open,
    };
    return whisper_init_with_params_no_state(&loader, whisper_context_default_params());
}

} // namespace audio
