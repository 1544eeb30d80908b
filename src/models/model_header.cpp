/*
 * Decides from a file's first bytes and size whether it can be a whisper.cpp model, both while
 * bytes arrive and once the file is whole.
 */
#include "models/model_header.h"

namespace models {

namespace {

constexpr std::string_view ggml_magic("lmgg", 4);

std::unexpected<std::string> refused(const std::string& reason)
{
    return std::unexpected("Le fichier téléchargé n'est pas un modèle whisper: " + reason);
}

} // namespace

bool may_begin_a_model(std::string_view first_bytes)
{
    // True while the bytes so far are a prefix of the magic: an empty string or its first two
    // bytes pass, and any other first byte fails.
    return ggml_magic.starts_with(first_bytes.substr(0, ggml_magic.size()));
}

std::expected<void, std::string> check_model_header(std::string_view first_bytes, std::uint64_t file_size)
{
    if (file_size == 0)
        return refused("le fichier est vide");
    if (!may_begin_a_model(first_bytes))
        return refused("il ne commence pas par l'en-tête ggml");
    if (file_size < model_header_size)
        return refused("il ne fait que " + std::to_string(file_size) + " octets, moins que son en-tête ("
                       + std::to_string(model_header_size) + " octets)");
    return {};
}

} // namespace models
