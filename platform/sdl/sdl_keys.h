// SDL keys to the virtual-key codes of the player's key-down events.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace kinemor {

// The virtual-key code of an SDL key, or 0 for a key that has none here.
// Either Shift gives VK_SHIFT; the + / = and - keys of the main row give
// VK_ADD and VK_SUBTRACT like the keypad's, for keyboards without a keypad.
int32_t VirtualKeyOf(SDL_Keycode key);

}  // namespace kinemor
