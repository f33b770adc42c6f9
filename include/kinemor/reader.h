// MovieReader: read a movie frame by frame and its sound as PCM, with no threads, no
// display and no sound device. For programs that draw and play the movie themselves.
//
// The reader follows the player's reading rules exactly: the same chunk reader and
// the same decoders, so a picture and a sound track read here are the ones the player
// shows and plays. Errors are values; no call throws or aborts, whatever the input.
//
// Threads: one MovieReader is used by one thread at a time. Readers on different threads,
// and a movie the engine plays meanwhile, must use the same pixel format: the DCT codecs'
// colour tables are still the process's (a reader rebuilds them when it finds them built
// for another format).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kinemor {

class FileReader;

enum class ReaderStatus : int32_t {
  kOk = 0,
  kEnd = 1,                 // no more frames (NextFrame) or sound (ReadAudio)
  kNotAMovie = -1,          // the input does not start like a movie of these formats
  kIoError = -2,            // the file or a callback failed to read or seek
  kBadArgument = -3,        // a null pointer, a negative size, a surface of the wrong format
  kSurfaceTooSmall = -4,    // the surface is smaller than the picture (Info or the frame)
  kUnsupportedFormat = -5,  // the pixel format is not one this movie's codec writes
  kDamaged = -6,            // a frame header the decoders refuse; the frame is skipped
  kNoMemory = -7,
};

// A short English text for a status ("not a movie", ...); never null.
const char* ReaderStatusText(ReaderStatus status);

enum class ReaderCodec : int32_t { kNone = 0, kKrn, kBlw, kDxr, kFeh };

// "KRN", "BLW", "DXR", "FEH", or "none"; never null.
const char* ReaderCodecName(ReaderCodec codec);
enum class AudioCoding : int32_t { kNone = 0, kPcm16, kAdpcm4, kImaAdpcm };

// Pixel formats of a caller Surface. Pixels are stored little-endian, rows top to bottom.
enum class SurfaceFormat : int32_t {
  kRgba32 = 0,  // 4 bytes a pixel, the 32-bit value 0xAARRGGBB with AA = 0xFF
  kRgb565,      // 2 bytes a pixel
  kRgb555,      // 2 bytes a pixel, top bit 0
  kPal8,        // 1 byte a pixel, an index into Frame::palette (KRN movies only)
  kYuy2,        // 2 bytes a pixel, Y0 U Y1 V for each pair (DXR movies only); an odd
                // width's last pixel has a pair of its own in the surface's pitch
};

// Bytes of one pixel of the format (YUY2: 2).
int32_t BytesPerPixel(SurfaceFormat format);

struct MovieInfo {
  ReaderCodec codec = ReaderCodec::kNone;
  int32_t width = 0, height = 0;  // of the first picture the decoders take; 0 without one
  int32_t frameCount = 0;         // frames NextFrame hands out (decoded or damaged)
  double framesPerSecond = 0;     // audio-led: frames per second of sound; else 0
  double durationSeconds = 0;     // decoded sound's length, or frames / rate; 0 unknown
  bool audioLed = false;          // the movie is paced by its sound
  AudioCoding audioCoding = AudioCoding::kNone;
  int32_t audioChannels = 0;  // of the stream (the PCM handed out is stereo)
  int32_t audioRate = 0;      // samples per second of the stream and of the PCM
  int32_t audioBits = 0;      // of the stream
  int64_t audioFrames = 0;    // stereo frames ReadAudio hands out in all
};

// A caller's picture buffer. It must hold width x height pixels of format, rows pitch
// bytes apart; the reader writes nothing outside [0, width) x [0, height) (YUY2: of an
// odd width, the last pixel's whole pair).
struct Surface {
  uint8_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t width = 0, height = 0;
  SurfaceFormat format = SurfaceFormat::kRgba32;
};

struct Frame {
  int32_t number = 0;             // 0 for the first video chunk, counting every chunk decoded
  double timeSeconds = 0;         // when the player shows it (number / framesPerSecond), else 0
  int32_t width = 0, height = 0;  // of this picture (a movie may change size)
  bool keyFrame = false;          // a picture that needs no earlier one
  uint8_t palette[256][3] = {};   // kPal8: the movie's palette as red, green, blue
};

// The caller's own input: read up to size bytes into buffer and return the count (0 at
// the end, negative on failure); seek to offset from the start (whence 0) or from the
// current position (whence 1) and return the new position or a negative value.
struct ReaderCallbacks {
  void* user = nullptr;
  int64_t (*read)(void* user, void* buffer, int64_t size) = nullptr;
  int64_t (*seek)(void* user, int64_t offset, int whence) = nullptr;
};

class MovieReader {
 public:
  // Opens a regular file (a FIFO, a device or a folder gives kNotAMovie or kIoError
  // without blocking), a memory block that stays valid while the reader lives, or
  // the caller's callbacks. On success *reader holds the reader.
  static ReaderStatus OpenFile(const char* path, std::unique_ptr<MovieReader>* reader);
  static ReaderStatus OpenMemory(const void* data, size_t size,
                                 std::unique_ptr<MovieReader>* reader);
  static ReaderStatus OpenCallbacks(const ReaderCallbacks& callbacks,
                                    std::unique_ptr<MovieReader>* reader);

  ~MovieReader();
  MovieReader(const MovieReader&) = delete;
  MovieReader& operator=(const MovieReader&) = delete;

  const MovieInfo& Info() const;

  // Decodes the next picture into surface, which keeps what earlier frames drew (the
  // codecs update pictures in place). kEnd after the last frame; kDamaged for a frame
  // that could not be decoded (the next call goes on with the following frame). With
  // kSurfaceTooSmall (frame->width and height say the picture's size) or
  // kUnsupportedFormat the frame stays next, for a surface that takes it or SkipFrame.
  ReaderStatus NextFrame(const Surface& surface, Frame* frame);

  // Takes the next frame without decoding it (frame gets its number, time and key-frame
  // flag; width and height stay 0). A later picture that builds on it may look damaged.
  // kEnd after the last frame.
  ReaderStatus SkipFrame(Frame* frame);

  // Up to maxFrames stereo frames of 16-bit PCM (4 bytes each) at Info().audioRate,
  // in stream order; *framesRead says how many. kEnd once the sound is exhausted. The
  // sound may be read up to 22 frames ahead of NextFrame (the player's frame queue);
  // reading further takes the frames in between as SkipFrame does.
  ReaderStatus ReadAudio(int16_t* pcm, int32_t maxFrames, int32_t* framesRead);

  // Whether the decoded sound is kept for ReadAudio (the default). The sound that NextFrame
  // reads on the way is held until ReadAudio takes it; a program that wants only the
  // pictures says false, so that nothing is held (ReadAudio then gives kEnd).
  void KeepSound(bool keep);

  // Back to the first frame and the first sound.
  ReaderStatus Rewind();

  struct Impl;

 private:
  explicit MovieReader(std::unique_ptr<Impl> impl);
  static ReaderStatus Open(FileReader* file, std::unique_ptr<MovieReader>* reader);
  std::unique_ptr<Impl> impl_;
};

}  // namespace kinemor
