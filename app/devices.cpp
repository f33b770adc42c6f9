// The player window, its window procedure, and the front end's sound and
// display devices.
#include <algorithm>
#include <cstring>

#include "app/front_end.h"

namespace kinemor::app {
namespace {

// Sets up and tears down what the player needs from the current platform: a window, a sound device
// with its primary buffer, and a display device with a primary and a back surface. The handles
// live in the FrontEnd record passed in, and the close functions null the device pointers they
// release. The window has to come first, as both devices take fe->window for their cooperative
// level. A failed sound device only leaves null pointers, while a failed window or display shows
// in the return value. The window procedure pauses and resumes the movie as the window loses and
// regains activation.
constexpr const char kWindowTitle[] = "Kinemor v1.50a";

// Copies at most room - 1 bytes, then ends the text itself, since strncpy writes no terminator
// when the source fills the space. A null source gives an empty string, and room must be at least
// 1. The 30-byte driverName thus keeps up to 29 bytes.
void CopyCut(char* dst, size_t room, const char* src) {
  std::strncpy(dst, src != nullptr ? src : "", room - 1);
  dst[room - 1] = '\0';
}

// context must be the FrontEnd given to EnumerateDevices. Records are appended in the order of
// enumeration, and that order is what the -ddraw number counts.
int AddDisplayDevice(const DisplayDeviceInfo& info, void* context) {
  auto* fe = static_cast<FrontEnd*>(context);
  DisplayDeviceRecord record;
  CopyCut(record.driverName, sizeof record.driverName, info.driverName);
  CopyCut(record.description, sizeof record.description, info.description);
  record.id = info.id;
  fe->devices.push_back(record);
  return 1;  // go on enumerating
}

// Surfaces go before the device that made them. Nulls are skipped, so this serves a setup that
// stopped at any step.
void ReleaseDisplay(FrontEnd* fe) {
  DisplayObjects& d = fe->display;
  if (d.backSurface != nullptr) d.backSurface->Release();
  if (d.primarySurface != nullptr) d.primarySurface->Release();
  if (d.directDraw2 != nullptr) d.directDraw2->Release();
  d = DisplayObjects{};
}

}  // namespace

FrontEnd& TheFrontEnd() {
  static FrontEnd frontEnd;
  return frontEnd;
}

std::string WindowTitle(const char* fileName) {
  std::string title;
  if (fileName != nullptr) {
    const char* name = std::strrchr(fileName, '/');
    // A path that ends in '/' is kept whole, as nothing would follow the slash: "films/intro.krn"
    // gives "intro.krn", but "films/" stays "films/".
    name = name != nullptr && name[1] != '\0' ? name + 1 : fileName;
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    while (*p != 0) {
      // Length of a well-formed UTF-8 sequence at p (no overlong forms, no
      // surrogates, nothing above U+10FFFF), or 0.
      int length = 0;
      if (*p >= 0x20 && *p < 0x7F) {
        length = 1;
      } else if (*p >= 0xC2 && *p <= 0xDF) {
        length = 2;
      } else if (*p >= 0xE0 && *p <= 0xEF) {
        length = 3;
      } else if (*p >= 0xF0 && *p <= 0xF4) {
        length = 4;
      }
      for (int i = 1; i < length; ++i) {
        // Zeroing length also ends the loop, so a sequence cut off by the terminating NUL is never
        // read beyond that NUL.
        if ((p[i] & 0xC0) != 0x80) length = 0;
      }
      // After 0xE0, a second byte below 0xA0 encodes a value that fits in two bytes; after 0xED,
      // one from 0xA0 up encodes a surrogate.
      if (length == 3 && ((p[0] == 0xE0 && p[1] < 0xA0) || (p[0] == 0xED && p[1] >= 0xA0))) {
        length = 0;
      }
      if (length == 4 && ((p[0] == 0xF0 && p[1] < 0x90) || (p[0] == 0xF4 && p[1] >= 0x90))) {
        length = 0;
      }
      if (length == 0) {
        // Only one byte is given up, so decoding resumes right after it: 0xE2 followed by 'A'
        // shows as "?A".
        title += '?';
        ++p;
      } else {
        title.append(reinterpret_cast<const char*>(p), static_cast<size_t>(length));
        p += length;
      }
    }
    title += " - ";
  }
  return title + kWindowTitle;
}

int32_t CreatePlayerWindow(FrontEnd* fe) {
  WindowSystem* ws = CurrentPlatform().window;
  if (ws == nullptr) return 0;
  fe->window = ws->CreatePlayerWindow(WindowTitle(fe->fileName).c_str(), !fe->settings.windowed);
  if (fe->window == nullptr) return 0;
  if (!fe->settings.windowed) ws->ShowCursor(false);
  return 1;
}

void PlayerWindowProc(FrontEnd* fe, const WindowEvent& event) {
  WindowSystem* ws = CurrentPlatform().window;
  switch (event.kind) {
    case EventKind::kClose:
      // Closing the window destroys it, which posts the quit message.
      if (ws != nullptr) ws->PostEvent(WindowEvent{EventKind::kQuit, 0, 0});
      break;
    case EventKind::kActivate:
      if (event.active) {
        // Undoes only a pause that losing activation caused. A movie already paused is not
        // PLAY_PLAYING when the window is deactivated, so the flag stays 0 and the movie is still
        // paused on return.
        if (fe->deactivationPause && fe->movie != nullptr) {
          MovieTogglePause(fe->movie);
          fe->deactivationPause = 0;
        }
      } else if (fe->desc.playState.load() == PLAY_PLAYING && fe->movie != nullptr) {
        MovieTogglePause(fe->movie);
        fe->deactivationPause = 1;
      }
      break;
    default:
      break;
  }
}

// Sound is optional, so failures are not reported. Without a device or its cooperative level
// directSound ends up null; without a primary buffer the device stays and only the buffer is null.
void OpenSoundDevice(FrontEnd* fe) {
  SoundSystem* sound = CurrentPlatform().sound;
  if (sound == nullptr || sound->CreateDevice(&fe->directSound) != kOk) {
    fe->directSound = nullptr;
    return;
  }
  if (fe->directSound->SetCooperativeLevel(fe->window, DSSCL_EXCLUSIVE) != kOk) {
    fe->directSound->Release();
    fe->directSound = nullptr;
    return;
  }
  SoundDeviceCaps caps;
  if (fe->directSound->GetCaps(&caps) != kOk) caps = SoundDeviceCaps{};
  SoundBufferDesc primary;
  primary.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
  if (fe->directSound->CreateSoundBuffer(primary, &fe->primarySoundBuffer) != kOk) {
    fe->primarySoundBuffer = nullptr;
    return;
  }
  WaveFormat format;
  format.channels = (caps.flags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
  format.samplesPerSec = 22050;
  format.bitsPerSample = (caps.flags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
  // Bytes for one sample on all channels: 16-bit stereo gives 16 / 8 * 2 = 4, hence 88200 bytes a
  // second; 8-bit mono gives 1 and 22050.
  format.blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * format.channels);
  format.avgBytesPerSec = format.blockAlign * 22050u;
  fe->primarySoundBuffer->SetFormat(format);  // a refusal is ignored
}

int32_t CloseSoundDevice(FrontEnd* fe) {
  // The buffer goes before the device that created it; nulling both makes a second call do
  // nothing.
  if (fe->primarySoundBuffer != nullptr) fe->primarySoundBuffer->Release();
  fe->primarySoundBuffer = nullptr;
  if (fe->directSound != nullptr) fe->directSound->Release();
  fe->directSound = nullptr;
  return 0;
}

int32_t OpenDisplayDevice(FrontEnd* fe) {
  DisplaySystem* display = CurrentPlatform().display;
  fe->devices.clear();
  if (display == nullptr) {
    std::fprintf(fe->err, "kinemor: no display service\n");
    return kExitDisplay;
  }
  display->EnumerateDevices(AddDisplayDevice, fe);
  const int32_t count = static_cast<int32_t>(fe->devices.size());
  const int32_t chosen = fe->settings.displayDevice;
  // The option parser accepts 1 to 99 without knowing the devices, so the real limit is checked
  // here. With none found, count is 0 and every number is refused.
  if (chosen < 1 || chosen > count) {
    std::fprintf(fe->err, "kinemor: display device %d does not exist (%d found)\n", chosen,
                 count);
    return kExitDisplay;
  }
  // Devices are numbered from 1 for the user, so device 1 is entry 0.
  const DisplayDeviceRecord& record = fe->devices[static_cast<size_t>(chosen - 1)];
  if (fe->settings.verbose) {
    std::fprintf(fe->out, "Number of Direct Draw Devices = %d (using Device %d)\n", count, chosen);
    std::fprintf(fe->out, "Direct Draw Device:%s(%s)\n\n", record.driverName, record.description);
  }
  DisplayDevice* device = nullptr;
  if (display->CreateDevice(record.id, &device) != kOk || device == nullptr) {
    std::fprintf(fe->err, "kinemor: the display device could not be created\n");
    return kExitDisplay;
  }
  Result r = device->QueryDevice2(&fe->display.directDraw2);
  // The first interface served only for the query and is released whether or not that worked;
  // directDraw2 is the one kept.
  device->Release();
  if (r != kOk || fe->display.directDraw2 == nullptr) {
    fe->display.directDraw2 = nullptr;
    std::fprintf(fe->err, "kinemor: the display device could not be created\n");
    return kExitDisplay;
  }
  DisplayDevice* dd = fe->display.directDraw2;
  const uint32_t level = fe->settings.windowed ? DDSCL_NORMAL : DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN;
  if (dd->SetCooperativeLevel(fe->window, level) != kOk) {
    std::fprintf(fe->err, "kinemor: the display refused exclusive full-screen use\n");
    ReleaseDisplay(fe);
    return kExitDisplay;
  }
  dd->SetDisplayMode(static_cast<uint32_t>(fe->settings.displayWidth),
                     static_cast<uint32_t>(fe->settings.displayHeight),
                     static_cast<uint32_t>(fe->settings.displayDepth));  // a refusal is ignored
  SurfaceRequest request;
  // Asks for a flip chain: the back buffer is created along with the primary surface and fetched
  // from it below, not made on its own.
  request.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
  request.backBufferCount = 1;
  if (dd->CreateSurface(request, &fe->display.primarySurface) != kOk ||
      fe->display.primarySurface == nullptr) {
    fe->display.primarySurface = nullptr;
    std::fprintf(fe->err, "kinemor: the primary surface could not be created\n");
    ReleaseDisplay(fe);
    return kExitDisplay;
  }
  if (fe->display.primarySurface->GetAttachedSurface(DDSCAPS_BACKBUFFER,
                                                     &fe->display.backSurface) != kOk ||
      fe->display.backSurface == nullptr) {
    fe->display.backSurface = nullptr;
    std::fprintf(fe->err, "kinemor: the display has no back buffer\n");
    ReleaseDisplay(fe);
    return kExitDisplay;
  }
  return 0;
}

Result ClearSurface(DisplaySurface* surface) {
  if (surface == nullptr) return kFail;
  // A colour fill reads no source, so the source is null too; a null rectangle stands for the
  // whole surface, and DDBLT_WAIT waits out a busy blitter.
  return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, 0);
}

int32_t CloseDisplayDevice(FrontEnd* fe) {
  fe->devices.clear();
  DisplayObjects& d = fe->display;
  if (d.backSurface != nullptr) d.backSurface->Release();
  d.backSurface = nullptr;
  if (d.primarySurface != nullptr) d.primarySurface->Release();
  d.primarySurface = nullptr;
  if (d.directDraw2 != nullptr) {
    // The mode is restored while the device still exists, after both surfaces are gone.
    d.directDraw2->RestoreDisplayMode();
    if (CurrentPlatform().threads != nullptr) CurrentPlatform().threads->Sleep(100);
    d.directDraw2->Release();
  }
  d.directDraw2 = nullptr;
  return 0;
}

}  // namespace kinemor::app
