// The dictation run's steps in the main window: History opened from the
// tray, its card for the record, the card's Copy and Delete buttons; then
// Quit from the tray.
#include <iostream>

#include "e2e/real_dictation.h"

namespace e2e::dictation {

std::optional<Card> find_card(const Image& page, const Rect& content)
{
    Card card;
    card.background = dominant_colour(page, content);
    card.colour = dominant_colour(page, content, card.background);
    auto box = bounding_box_of(page, content, card.colour);
    if (!box || box->width < 300 || box->height < 50)
        return std::nullopt;
    // Text of one colour spread over the page is no surface.
    if (pixels_of_colour(page, *box, card.colour) < std::size_t(box->width) * box->height * 7 / 10)
        return std::nullopt;
    card.box = *box;
    return card;
}

// The main window from the tray menu, then History as a user goes there.
void RealDictation::history_opens_from_the_tray()
{
    mark = app->line_count();
    auto chosen = desktop->choose_tray_item("Configuration");
    ASSERT_TRUE(chosen.ok()) << "the tray menu's Configuration item: " << chosen.describe();
    ASSERT_TRUE(wait_window("^Lirra$", true)) << "the main window did not appear";
    ASSERT_TRUE(expect_line("page loaded in main: lirra://localhost/configuration", mark, 60s));
    auto main_windows = desktop->visible_windows("^Lirra$");
    ASSERT_EQ(main_windows.size(), 1u);
    frame = desktop->window_geometry(main_windows.front());
    ASSERT_TRUE(frame) << "no geometry for the main window";
    // The sidebar's links carry light icon tiles, one per page, in the order
    // Models, Audio file, History, Configuration.
    const Rect sidebar{frame->x + 10, frame->y + 35, 110, frame->height / 2};
    const fs::path configuration_shot = artefacts / "main-configuration.png";
    configuration = shoot_until(configuration_shot,
                                [&](const Image& shot) { return bright_blocks(shot, sidebar, 10, 20).size() >= 4; });
    ASSERT_TRUE(configuration) << "no screenshot in " << configuration_shot;
    auto tiles = bright_blocks(*configuration, sidebar, 10, 20);
    ASSERT_GE(tiles.size(), 4u) << "the sidebar's link tiles are not where expected in " << configuration_shot;
    const Rect history_tile = tiles[2];
    ASSERT_TRUE(desktop->click(history_tile.x + history_tile.width / 2, history_tile.y + history_tile.height / 2));
    std::cout << "step 5: main window " << frame->width << "x" << frame->height << " at " << frame->x << "," << frame->y
              << "; History tile at " << history_tile.x << "," << history_tile.y << "\n";
}

// The History page lists the record as a card.
void RealDictation::history_lists_the_record()
{
    content = {frame->x + 205, frame->y + 40, frame->width - 230, frame->height - 50};
    const fs::path history_shot = artefacts / "main-history.png";
    history = shoot_until(history_shot, [&](const Image& shot) {
        return find_card(shot, content) && pixels_differing(*configuration, shot, content) > 10000;
    });
    ASSERT_TRUE(history) << "no screenshot in " << history_shot;
    auto found_card = find_card(*history, content);
    ASSERT_TRUE(found_card) << "no record card on the History page (" << history_shot << ")";
    card = found_card->box;
    std::cout << "  card " << colour_text(found_card->colour) << " on " << colour_text(found_card->background) << ", "
              << card.width << "x" << card.height << " at " << card.x << "," << card.y << "\n";
    EXPECT_GT(pixels_differing(*configuration, *history, content), 10000u) << "the page did not change to History";
}

// The card's Copy button puts the record's text on the clipboard, which
// first holds something else.
void RealDictation::copy_button_copies_the_record()
{
    clipboard_owner.emplace(
        std::vector<std::string>{"xclip", "-quiet", "-i", "-selection", "clipboard"},
        Child::Options{.env = desktop->display_env(), .output_file = work / "xclip.log", .pipe_input = true});
    ASSERT_TRUE(clipboard_owner->write_input("not the record"));
    clipboard_owner->close_input();
    ASSERT_TRUE(wait_until(10s, [&] { return desktop->clipboard() == "not the record"; }))
        << "the clipboard could not be set by xclip";
    ASSERT_TRUE(desktop->click(card.x + card.width - 68, card.y + 24));
    EXPECT_TRUE(wait_until(10s, [&] { return desktop->clipboard() == text; }))
        << "the card's Copy button did not copy the record's text; the clipboard holds \""
        << desktop->clipboard().value_or("(unreadable)") << "\"";
}

// Its Delete button removes the record; the page then shows no card.
void RealDictation::delete_button_removes_the_record()
{
    ASSERT_TRUE(desktop->click(card.x + card.width - 32, card.y + 24));
    EXPECT_TRUE(wait_until(10s, [&] { return !fs::exists(record_file); }))
        << "the card's Delete button did not delete " << record_file;
    const fs::path empty_shot = artefacts / "main-history-empty.png";
    auto empty = shoot_until(empty_shot, [&](const Image& shot) { return !find_card(shot, content); });
    ASSERT_TRUE(empty) << "no screenshot in " << empty_shot;
    const std::size_t changed = pixels_differing(*history, *empty, card);
    std::cout << "  after Delete: " << changed << " of the card's " << card.width * card.height << " pixels changed\n";
    EXPECT_FALSE(find_card(*empty, content)) << "the card is still shown (" << empty_shot << ")";
    EXPECT_GT(changed, static_cast<std::size_t>(card.width * card.height / 2)) << "the card is still shown";
}

// Quit from the tray ends the app with status 0.
void RealDictation::quit_from_the_tray_ends_the_app()
{
    auto quit = desktop->choose_tray_item("Quit");
    (void)quit; // the app may end before it answers
    EXPECT_EQ(app->wait_exit(20s), 0) << "Quit did not end the app with status 0";
}

} // namespace e2e::dictation
