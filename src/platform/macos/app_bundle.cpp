/*
 * Works out the application's name and the name that identifies its own login items, from where
 * the executable sits. find_app_bundle walks up from the executable to the nearest folder whose
 * name ends in ".app". application_name strips ".app" from that folder's name. own_items_name
 * keeps that name only when it contains the product word.
 */
#include "platform/macos/app_bundle.h"

#include <algorithm>
#include <cctype>

#include "platform/utilities/text.h"

namespace platform::macos {

namespace {

std::string remove_all(std::string text, std::string_view piece)
{
    // The search resumes at the erase point, so "Lirra.app" becomes "Lirra".
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at))
        text.erase(at, piece.size());
    return text;
}

} // namespace

std::string ascii_lower(std::string_view text)
{
    std::string lower(text);
    // The lambda takes unsigned char so that bytes above 127 never reach std::tolower as negative
    // values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::optional<std::filesystem::path> find_app_bundle(const std::filesystem::path& executable)
{
    // The root is its own parent, so the walk stops there; a relative path ends once parent_path
    // gives an empty path.
    for (auto candidate = executable; !candidate.empty(); candidate = candidate.parent_path()) {
        if (platform::path_to_text(candidate).ends_with(".app"))
            return candidate;
        if (candidate == candidate.parent_path())
            break;
    }
    return std::nullopt;
}

std::string application_name(const std::optional<std::filesystem::path>& bundle)
{
    if (!bundle)
        return std::string(default_application_name);
    return remove_all(platform::path_to_text(bundle->filename()), ".app");
}

std::string own_items_name(std::string_view application_name)
{
    if (ascii_lower(application_name).contains(product_word))
        return std::string(application_name);
    return std::string(default_application_name);
}

} // namespace platform::macos
