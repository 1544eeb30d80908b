/*
 * Checks that ui::content_type_for picks a media type from a file's leading bytes first and only
 * then from its path's extension, with text/html when neither one decides. Each TypeCase runs as
 * its own case under the name it carries.
 */
#include <string>

#include <gtest/gtest.h>

#include "ui/content_type.h"

namespace {

// One case: name labels the test and its failure output, bytes is the content checked, path
// supplies the extension, and expected is the type that must come back.
struct TypeCase {
    std::string name;
    std::string bytes;
    std::string path;
    std::string expected;
};

// Lets gtest print a failing case by its name alone instead of dumping its binary bytes.
void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// Every case goes through the same single call, so the parameter list alone decides what is
// covered.
TEST_P(ContentType, FromBytesFirstThenFromTheExtension)
{
    EXPECT_EQ(ui::content_type_for(GetParam().bytes, GetParam().path), GetParam().expected);
}

// Recognisable image bytes that are later paired with a .txt path, so that case passes only if the
// bytes outrank the extension.
const std::string png = "\x89PNG\r\n\x1a\n....";

// The RIFF cases are built with an explicit length of 16 because their embedded NULs would
// otherwise cut the literal short. They differ only after the size field, so the type must be read
// past the RIFF tag. Case names come from TypeCase::name and must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, ContentType,
    ::testing::Values(TypeCase{"png_bytes_win_over_extension", png, "/picture.txt", "image/png"},
                      TypeCase{"jpeg", "\xff\xd8\xff\xe0rest", "/x", "image/jpeg"},
                      TypeCase{"webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "/a", "image/webp"},
                      TypeCase{"wav_is_not_webp", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "/a", "audio/wav"},
                      TypeCase{"woff2", "wOF2....", "/_fonts/dm.woff2", "font/woff2"},
                      TypeCase{"woff", "wOFF....", "/_fonts/dm", "font/woff"},
                      TypeCase{"module", "export {}", "/assets/a.js", "text/javascript"},
                      TypeCase{"style", "a{}", "/assets/a.css", "text/css"},
                      TypeCase{"svg_text", "<svg/>", "/icon.svg", "image/svg+xml"},
                      TypeCase{"upper_case_extension", "data", "/A.PNG", "image/png"},
                      TypeCase{"page_route", "<!doctype html>", "/recorder", "text/html"},
                      TypeCase{"unknown_extension", "x", "/a.unknown", "text/html"},
                      TypeCase{"dot_in_folder_only", "x", "/v1.2/page", "text/html"},
                      TypeCase{"short_bytes", "\x89P", "/a.json", "application/json"}),
    [](const auto& info) { return info.param.name; });

} // namespace
