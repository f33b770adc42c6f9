// The movie descriptor: the record a caller fills to open a movie and then holds as
// its handle (the calls are in engine/movie.h), with its flag bits, output modes and
// play states.
//
// The caller zeroes a MovieDesc (value-initialise it: MovieDesc desc{}), fills
// in its display and sound objects, the flag word and the numbers the flags
// refer to, and passes it to MovieOpen. From then on the record is the handle
// of the playing movie; it must stay valid until playState is PLAY_CLOSED.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/display.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "platform/thread.h"
#include "platform/types.h"

namespace kinemor {

struct PlayContext;

// Flag word bits (MovieDesc::flags).
constexpr uint32_t MOVIE_OFFSET_X = 0x1;
constexpr uint32_t MOVIE_OFFSET_Y = 0x2;
constexpr uint32_t MOVIE_CENTRE_X = 0x4;
constexpr uint32_t MOVIE_CENTRE_Y = 0x8;
constexpr uint32_t MOVIE_LINE_DOUBLE = 0x10;
constexpr uint32_t MOVIE_LINE_SKIP = 0x20;
constexpr uint32_t MOVIE_DOUBLE_X = 0x40;
constexpr uint32_t MOVIE_STRETCH_X = 0x80;
constexpr uint32_t MOVIE_STRETCH_Y = 0x100;
constexpr uint32_t MOVIE_PROBE_YUV = 0x200;
constexpr uint32_t MOVIE_DIRECT = 0x400;
constexpr uint32_t MOVIE_USER_BUFFERS = 0x800;
constexpr uint32_t MOVIE_WAIT_VBLANK = 0x1000;
constexpr uint32_t MOVIE_VOLUME = 0x2000;
constexpr uint32_t MOVIE_LOOP = 0x8000;
constexpr uint32_t MOVIE_BACKGROUND = 0x10000;
constexpr uint32_t MOVIE_PRIORITY = 0x20000;
constexpr uint32_t MOVIE_FRAME_CALLBACK = 0x40000;
constexpr uint32_t MOVIE_USER_FILE = 0x80000;
constexpr uint32_t MOVIE_GAMMA = 0x100000;
constexpr uint32_t MOVIE_PRIMARY_SIZE = 0x400000;
constexpr uint32_t MOVIE_AUDIO = 0x800000;
constexpr uint32_t MOVIE_PRIMARY = 0x2000000;
constexpr uint32_t MOVIE_KEEP_PALETTE = 0x4000000;
constexpr uint32_t MOVIE_BACK_BUFFER = 0x8000000;

// Output modes (PlayContext::outputMode; bits of MovieDesc::outputModes).
constexpr int32_t OUTPUT_RGB = 1;
constexpr int32_t OUTPUT_OVERLAY = 2;
constexpr int32_t OUTPUT_YUY2_BLIT = 4;

// PlayState values (MovieDesc::playState), changed only by atomic exchange.
constexpr int32_t PLAY_OPENED = 0;
constexpr int32_t PLAY_STARTING = 1;
constexpr int32_t PLAY_PLAYING = 2;
constexpr int32_t PLAY_PAUSED = 3;
constexpr int32_t PLAY_STOPPING = 4;
constexpr int32_t PLAY_ENDED = 5;
constexpr int32_t PLAY_CLOSED = 6;

using FrameCallback = int32_t (*)();

struct MovieDesc {
  PlayContext* context = nullptr;     // engine: set while the movie is open
  uint32_t flags = 0;                 // caller: MOVIE_*
  int32_t outputModes = 0;            // caller: OUTPUT_* mask the engine may choose
  DisplayDevice* directDraw = nullptr;   // caller: used to obtain directDraw2
  DisplayDevice* directDraw2 = nullptr;  // caller, or engine (then released at the end)
  DisplaySurface* primarySurface = nullptr;  // caller
  DisplaySurface* backSurface = nullptr;     // caller (MOVIE_BACK_BUFFER)
  DisplaySurface* frameSurface = nullptr;    // engine: off-screen RGB or YUY2 surface
  DisplaySurface* spareSurface = nullptr;    // engine: second off-screen RGB surface
  DisplayPalette* palette = nullptr;         // engine: 8-bit display palette
  PaletteEntry* paletteEntries = nullptr;    // engine: 256 entries
  int32_t redBits = 0, greenBits = 0, blueBits = 0;     // engine; caller with USER_BUFFERS
  int32_t redShift = 0, greenShift = 0, blueShift = 0;  // engine; caller with USER_BUFFERS
  uint32_t pixelMask = 0;             // engine; caller with USER_BUFFERS
  int32_t bitsPerPixel = 0;           // 8, or the sum of the bit counts (15, 16, 24)
  uint8_t* userBuffer = nullptr;      // caller: destination with MOVIE_USER_BUFFERS
  uint8_t* userBufferSpare = nullptr; // caller: exchanged with userBuffer per frame
  // caller (MOVIE_USER_BUFFERS), both buffers: pixels per row (twice the picture's width
  // with MOVIE_DOUBLE_X), rows, and bytes from one row to the next (0: width x pixel bytes).
  // With width and height set, a picture that does not fit is not decoded; with them 0 the
  // buffers are taken to hold the first picture (rows movieWidth x 2 bytes apart, x 4 with
  // MOVIE_DOUBLE_X).
  int32_t userBufferWidth = 0, userBufferHeight = 0, userBufferPitch = 0;
  SoundDevice* directSound = nullptr;        // caller, or engine with MOVIE_AUDIO
  SoundBuffer* primarySoundBuffer = nullptr; // caller (MOVIE_PRIMARY_SIZE)
  SoundBuffer* streamBuffer = nullptr;       // engine: the streaming buffer
  int32_t movieHeight = 0, movieWidth = 0;   // engine: from the frame headers
  int32_t xOffset = 0, yOffset = 0;          // caller (MOVIE_OFFSET_X/Y)
  int32_t xSize = 0, ySize = 0;              // caller (MOVIE_STRETCH_X/Y)
  int32_t gamma = 0;                  // percent; 100 at open unless MOVIE_GAMMA
  int32_t hasAudio = 0;               // engine: audio-led stream
  int32_t audioOnly = 0;              // engine: no video chunks
  int32_t volume = 0;                 // caller (MOVIE_VOLUME)
  uint32_t elapsedMs = 0;             // engine: duration of the playback loop
  int32_t frameCount = 0;             // engine: playing passes of the loop
  int32_t lag = 0;                    // engine: frames behind the audio clock
  std::atomic<int32_t> playState{0};  // both: PLAY_*, changed by exchange only
  WindowHandle window = nullptr;      // engine: the window given to MovieOpen
  FileReader* file = nullptr;         // engine, or caller with MOVIE_USER_FILE
  int32_t threadPriority = 0;         // caller (MOVIE_PRIORITY)
  ThreadHandle thread = nullptr;      // engine: the playback thread
  FrameCallback frameCallback = nullptr;  // caller (MOVIE_FRAME_CALLBACK)
  uint8_t paletteRgb[256][3] = {};    // engine: the movie's palette
  uint32_t pixelTable[256] = {};      // engine: the palette as display pixels
};

}  // namespace kinemor
