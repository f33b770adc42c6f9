// The table of SDL keys and their virtual-key codes.
#include "platform/sdl/sdl_keys.h"

#include "platform/window.h"

namespace kinemor {
namespace {

struct KeyCode {
  SDL_Keycode key;
  int32_t code;
};

// Keys other than letters, digits and function keys.
constexpr KeyCode kKeyTable[] = {
    {SDLK_LSHIFT, VK_SHIFT},   {SDLK_RSHIFT, VK_SHIFT},
    {SDLK_ESCAPE, VK_ESCAPE},  {SDLK_SPACE, VK_SPACE},
    {SDLK_KP_PLUS, VK_ADD},    {SDLK_PLUS, VK_ADD},
    {SDLK_EQUALS, VK_ADD},     {SDLK_KP_MINUS, VK_SUBTRACT},
    {SDLK_MINUS, VK_SUBTRACT}, {SDLK_BACKSPACE, 0x08},
    {SDLK_TAB, 0x09},          {SDLK_RETURN, 0x0D},
    {SDLK_KP_ENTER, 0x0D},     {SDLK_LCTRL, 0x11},
    {SDLK_RCTRL, 0x11},        {SDLK_LALT, 0x12},
    {SDLK_RALT, 0x12},         {SDLK_PAUSE, 0x13},
    {SDLK_PAGEUP, 0x21},       {SDLK_PAGEDOWN, 0x22},
    {SDLK_END, 0x23},          {SDLK_HOME, 0x24},
    {SDLK_LEFT, 0x25},         {SDLK_UP, 0x26},
    {SDLK_RIGHT, 0x27},        {SDLK_DOWN, 0x28},
    {SDLK_INSERT, 0x2D},       {SDLK_DELETE, 0x2E},
    {SDLK_KP_0, 0x60},         {SDLK_KP_1, 0x61},
    {SDLK_KP_2, 0x62},         {SDLK_KP_3, 0x63},
    {SDLK_KP_4, 0x64},         {SDLK_KP_5, 0x65},
    {SDLK_KP_6, 0x66},         {SDLK_KP_7, 0x67},
    {SDLK_KP_8, 0x68},         {SDLK_KP_9, 0x69},
    {SDLK_KP_MULTIPLY, 0x6A},  {SDLK_KP_PERIOD, 0x6E},
    {SDLK_KP_DIVIDE, 0x6F},
};

}  // namespace

int32_t VirtualKeyOf(SDL_Keycode key) {
  // Letters and digits are their upper-case ASCII codes; F1 to F12 are 0x70 on.
  if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
  if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
  if (key >= SDLK_F1 && key <= SDLK_F12) return 0x70 + (key - SDLK_F1);
  for (const KeyCode& k : kKeyTable) {
    if (k.key == key) return k.code;
  }
  return 0;
}

}  // namespace kinemor
