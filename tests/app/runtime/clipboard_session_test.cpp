// Which clipboard the program records, for each kind of session.
#include "app/runtime/clipboard_session.h"

#include <gtest/gtest.h>

namespace pellary::app {
namespace {

// The first fact is empty outside Wayland and none for a Wayland session without a data control
// protocol. The other two tell whether an X display is there and whether Qt can draw on Wayland.
TEST(ClipboardSessionTest, EachKindOfSessionGetsItsPath) {
  struct Case {
    const char* name;
    ClipboardSessionFacts facts;
    std::optional<ClipboardPath> path;
    std::string qtPlatform;
    // A part of the line said at the start, or of the failure.
    std::string says;
  };
  // Data control decides the clipboard and the X display decides the windows, with xcb preferred
  // over wayland. Without data control an X display is a must, even where Qt could draw on
  // Wayland: the windows would work but no clipboard could be read.
  const Case cases[] = {
      {"X11", {std::nullopt, true, false}, ClipboardPath::x11, "xcb", ""},
      {"Wayland with the standard protocol, Xwayland for the windows",
       {WaylandDataControl::ext, true, false},
       ClipboardPath::wayland,
       "xcb",
       "ext-data-control-v1"},
      {"Wayland with the wlroots protocol",
       {WaylandDataControl::wlr, true, true},
       ClipboardPath::wayland,
       "xcb",
       "zwlr_data_control_manager_v1"},
      {"Wayland with data control, no Xwayland, Qt draws on Wayland",
       {WaylandDataControl::wlr, false, true},
       ClipboardPath::wayland,
       "wayland",
       "source applications cannot be known"},
      {"Wayland with data control, no way to draw windows",
       {WaylandDataControl::ext, false, false},
       std::nullopt,
       "",
       "Pellary needs Xwayland"},
      {"Wayland without data control (GNOME), through Xwayland",
       {WaylandDataControl::none, true, false},
       ClipboardPath::x11ThroughXwayland,
       "xcb",
       "through Xwayland"},
      {"Wayland without data control and without Xwayland",
       {WaylandDataControl::none, false, true},
       std::nullopt,
       "",
       "Pellary needs an X11 session: DISPLAY is not set."},
      {"neither", {std::nullopt, false, false}, std::nullopt, "", "Pellary needs an X11 session: DISPLAY is not set."},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const ClipboardSessionChoice choice = chooseClipboardSession(row.facts);
    EXPECT_EQ(choice.path, row.path);
    EXPECT_EQ(choice.qtPlatform, row.qtPlatform);
    // Binds to one of the two strings inside choice without copying, so choice has to outlive it.
    const std::string& said = row.path ? choice.notice : choice.failure;
    EXPECT_NE(said.find(row.says), std::string::npos) << said;
    // A substring search cannot show that nothing was said, so plain X11 gets a check of its own.
    if (row.path == ClipboardPath::x11) {
      EXPECT_TRUE(choice.notice.empty()) << "an X11 session needs no word";
    }
    if (row.path) {
      EXPECT_TRUE(choice.failure.empty());
    }
  }
}

}  // namespace
}  // namespace pellary::app
