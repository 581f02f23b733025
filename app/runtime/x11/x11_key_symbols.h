#pragma once

#include <cstdint>
#include <optional>

namespace pellary::app {

// The stored hotkey key codes (the desktop-neutral ones of HotkeyCombination,
// drawn up for the US keyboard layout) and the X keysym each stands for:
// letters, digits, punctuation, F1 to F20, the keypad and the navigation and
// editing keys. One table answers both ways.
std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode);
std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym);

}  // namespace pellary::app
