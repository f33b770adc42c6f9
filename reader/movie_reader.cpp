// MovieReader: the engine's reading and decoding steps, driven by the caller one frame at a
// time instead of by the playback thread, into the caller's surface.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include "audio/audio.h"
#include "base/byte_order.h"
#include "base/colour_tables.h"
#include "base/pixel_format.h"
#include "codecs/krn/krn.h"
#include "engine/chunk_reader.h"
#include "engine/chunk_ring.h"
#include "engine/chunk_tags.h"
#include "kinemor/reader.h"
#include "reader/reader_source.h"
#include "video/dispatch.h"
#include "video/frame_header.h"
#include "video/output.h"

namespace kinemor {
namespace {

constexpr int32_t kCodecPcm = 0;
constexpr int32_t kCodecAdpcm = 7;
constexpr int32_t kCodecIma = 10;
constexpr int32_t kPcmFrameBytes = 4;  // 16-bit stereo

bool KnownFormat(SurfaceFormat f) {
  return f == SurfaceFormat::kRgba32 || f == SurfaceFormat::kRgb565 ||
         f == SurfaceFormat::kRgb555 || f == SurfaceFormat::kPal8 || f == SurfaceFormat::kYuy2;
}

const DisplayFormat& DisplayFormatOf(SurfaceFormat f) {
  switch (f) {
    case SurfaceFormat::kRgb565:
    case SurfaceFormat::kYuy2:  // the RGB tables are not used for YUY2
      return kRgb565;
    case SurfaceFormat::kRgb555:
      return kRgb555;
    case SurfaceFormat::kPal8:
      return kPal8;
    case SurfaceFormat::kRgba32:
      break;
  }
  return kRgb888;
}

ReaderCodec CodecOf(int32_t frameType) {
  switch (frameType) {
    case FRAME_KRN_KEY:
    case FRAME_KRN_INTER:
      return ReaderCodec::kKrn;
    case FRAME_BLW:
      return ReaderCodec::kBlw;
    case FRAME_DXR:
      return ReaderCodec::kDxr;
    case FRAME_FEH_KEY:
    case FRAME_FEH_MOTION:
    case FRAME_FEH_NOT_KEPT:
      return ReaderCodec::kFeh;
    default:
      return ReaderCodec::kNone;
  }
}

// True when the codec of frameType writes pixels of the format.
bool CodecWrites(int32_t frameType, SurfaceFormat f) {
  if (f == SurfaceFormat::kPal8) return CodecOf(frameType) == ReaderCodec::kKrn;
  if (f == SurfaceFormat::kYuy2) return frameType == FRAME_DXR;
  return true;
}

bool IsKeyFrame(int32_t frameType) {
  return frameType == FRAME_KRN_KEY || frameType == FRAME_BLW || frameType == FRAME_DXR ||
         frameType == FRAME_FEH_KEY;
}

// Minimum pitch of a surface row: YUY2 stores pixels in pairs, an odd width's last pixel
// in a pair of its own.
int64_t RowBytes(const Surface& s) {
  if (s.format == SurfaceFormat::kYuy2) return (static_cast<int64_t>(s.width) + 1) / 2 * 4;
  return static_cast<int64_t>(s.width) * BytesPerPixel(s.format);
}

}  // namespace

const char* ReaderStatusText(ReaderStatus status) {
  switch (status) {
    case ReaderStatus::kOk:
      return "ok";
    case ReaderStatus::kEnd:
      return "end of the movie";
    case ReaderStatus::kNotAMovie:
      return "not a movie";
    case ReaderStatus::kIoError:
      return "cannot read the input";
    case ReaderStatus::kBadArgument:
      return "bad argument";
    case ReaderStatus::kSurfaceTooSmall:
      return "surface smaller than the picture";
    case ReaderStatus::kUnsupportedFormat:
      return "pixel format not written by this movie's codec";
    case ReaderStatus::kDamaged:
      return "damaged frame";
    case ReaderStatus::kNoMemory:
      return "out of memory";
  }
  return "unknown status";
}

const char* ReaderCodecName(ReaderCodec codec) {
  switch (codec) {
    case ReaderCodec::kKrn:
      return "KRN";
    case ReaderCodec::kBlw:
      return "BLW";
    case ReaderCodec::kDxr:
      return "DXR";
    case ReaderCodec::kFeh:
      return "FEH";
    case ReaderCodec::kNone:
      break;
  }
  return "none";
}

int32_t BytesPerPixel(SurfaceFormat format) {
  switch (format) {
    case SurfaceFormat::kRgba32:
      return 4;
    case SurfaceFormat::kPal8:
      return 1;
    case SurfaceFormat::kRgb565:
    case SurfaceFormat::kRgb555:
    case SurfaceFormat::kYuy2:
      return 2;
  }
  return 0;
}

// One pass through the movie with the engine's reading rules: the PlayContext of the chunk
// reader, and the sound it decoded, held for ReadAudio.
struct MovieReader::Impl {
  FileReader* file = nullptr;  // owned
  std::unique_ptr<MovieDesc> desc;
  std::unique_ptr<PlayContext> ctx;
  MovieInfo info;
  bool audioLed = false;  // hasAudio when the stream was opened

  std::vector<uint8_t> pcm;  // decoded sound not handed out yet, from pcmBegin
  size_t pcmBegin = 0;
  int32_t frameNumber = 0;     // of the next frame taken
  bool readAheadDone = false;  // this pass has read ahead (a frame not taken is retried)
  bool ended = false;          // the player would have left its loop
  bool keepSound = true;       // decoded sound is held for ReadAudio
  int32_t format = -1;         // SurfaceFormat the context's pixel fields are set for
  int32_t tablesFormat = -1;   // SurfaceFormat the context's colour tables are built for

  ~Impl() {
    Close();
    if (file != nullptr) file->Close();
  }

  void Close() {
    if (ctx == nullptr) return;
    CloseOutput(ctx.get());
    ReleaseChunkBuffers(ctx.get());
    ctx.reset();
    desc.reset();
  }

  // Opens the stream from its start and primes the queues, as MovieOpen does.
  ReaderStatus Start() {
    Close();
    if (file->Seek(0, SeekOrigin::kStart) != 0) return ReaderStatus::kIoError;
    desc.reset(new (std::nothrow) MovieDesc());
    ctx.reset(new (std::nothrow) PlayContext());
    if (desc == nullptr || ctx == nullptr) return ReaderStatus::kNoMemory;
    ctx->desc = desc.get();
    // The caller's file and buffers: the engine opens nothing and reads no display.
    desc->flags = MOVIE_USER_FILE | MOVIE_USER_BUFFERS;
    desc->file = file;
    SetPixelFormat(kRgb888, desc.get());
    format = static_cast<int32_t>(SurfaceFormat::kRgba32);
    switch (OpenMovieFile(nullptr, ctx.get())) {
      case 0:
        break;
      case 2:
        return ReaderStatus::kNoMemory;
      default:
        return ReaderStatus::kIoError;
    }
    OpenOutput(ctx.get());
    tablesFormat = format;
    pcm.clear();
    pcmBegin = 0;
    frameNumber = 0;
    readAheadDone = false;
    ended = false;
    DrainAudio();
    return ReaderStatus::kOk;
  }

  // The sound feeder with endless room: every queued audio slot into pcm.
  void DrainAudio() {
    while (AudioSlot* slot = NextAudioSlot(ctx.get())) {
      if (keepSound && slot->data != nullptr && slot->bytes > 0) {
        pcm.insert(pcm.end(), slot->data, slot->data + slot->bytes);
      }
      TakeAudioSlot(ctx.get());
    }
  }

  // Nothing more can be read: the end of the stream, or a read that failed.
  bool ReadingOver() const { return ctx->readStatus == kChunkEnd || ctx->readFailed != 0; }

  // The read-ahead step at the top of a pass (once per pass).
  void ReadAheadOnce() {
    if (readAheadDone) return;
    ReadAhead(ctx.get());
    DrainAudio();
    readAheadDone = true;
  }

  // The end of a pass: the player's end test once the frame queue is empty. Without audio
  // pacing the movie ends there; an audio-led movie plays on while its sound lasts, which
  // the reader takes as: until nothing more can be read.
  void EndPass() {
    readAheadDone = false;
    if (ctx->framesQueued.load() != 0) return;
    if (!desc->hasAudio || ReadingOver()) ended = true;
  }

  // Takes the next frame of a pass without decoding it; *taken gets a copy of its slot
  // (the payload stays in the ring until the next read-ahead). False at the end.
  bool SkipFrame(FrameSlot* taken) {
    for (;;) {
      if (ended) return false;
      ReadAheadOnce();
      FrameSlot* slot = NextFrameSlot(ctx.get());
      if (slot != nullptr) {
        *taken = *slot;
        TakeFrameSlot(ctx.get());
        ++frameNumber;
      }
      EndPass();
      if (slot != nullptr) return true;
    }
  }

  // Sets the context's pixel fields and colour tables for the surface's format.
  void UseSurfaceFormat(SurfaceFormat f) {
    const auto key = static_cast<int32_t>(f);
    if (format != key) {
      SetPixelFormat(DisplayFormatOf(f), desc.get());
      format = key;
      // KRN builds its pixel table at key frames; inter frames after a change of format
      // need it in the new format.
      if (desc->bitsPerPixel != 8) KrnBuildPixelTable(ctx.get());
    }
    if (tablesFormat != key) {
      // The colour tables are this reader's own: other readers keep theirs.
      BuildColourTables(ctx.get());
      BuildPackedTables(desc.get(), &ctx->colour);
      BuildYuy2ClampTable(&ctx->colour);
      tablesFormat = key;
    }
    ctx->outputMode = f == SurfaceFormat::kYuy2 ? OUTPUT_YUY2_BLIT : OUTPUT_RGB;
  }

  // The picture size the frame will have: its header's, or the key frame's for KRN inter
  // frames. False when the header gives none that is decoded.
  bool PeekSize(const FrameSlot& slot, int32_t* width, int32_t* height) const {
    FrameHeader h;
    if (slot.frameType == FRAME_KRN_INTER) {
      h.width = desc->movieWidth;
      h.height = desc->movieHeight;
    } else if (!PeekFrameHeader(slot.frameType, slot.data, slot.length, &h)) {
      return false;
    }
    *width = h.width;
    *height = h.height;
    return PictureSizeValid(h.width, h.height);
  }

  ReaderStatus DecodeInto(const FrameSlot& slot, const Surface& surface, Frame* frame) {
    UseSurfaceFormat(surface.format);
    OutputTarget target;
    target.base = surface.pixels;
    target.pitch = surface.pitch;
    target.width = surface.width;
    target.height = surface.height;
    target.bytesPerPixel = BytesPerPixel(surface.format);
    // YUY2 is written in pixel pairs: the target covers the odd width's last pair.
    if (surface.format == SurfaceFormat::kYuy2) target.width = (surface.width + 1) & ~1;
    if (!ctx->outputReady) return ReaderStatus::kDamaged;
    const ReaderStatus status =
        DecodeFrameInto(ctx.get(), slot, target) == FrameDecodeResult::kDecoded
            ? ReaderStatus::kOk
            : ReaderStatus::kDamaged;
    if (status == ReaderStatus::kOk && surface.format == SurfaceFormat::kRgba32) {
      SetOpaque(surface, desc->movieWidth, desc->movieHeight);
    }
    frame->width = desc->movieWidth;
    frame->height = desc->movieHeight;
    std::memcpy(frame->palette, desc->paletteRgb, sizeof frame->palette);
    return status;
  }

  // The decoders leave the top byte of 32-bit pixels 0; the surface's format has it 0xFF.
  static void SetOpaque(const Surface& s, int32_t width, int32_t height) {
    const int32_t w = std::min(width, s.width), h = std::min(height, s.height);
    if (w <= 0) return;
    for (int32_t y = 0; y < h; ++y) {
      SetTopBytes(s.pixels + static_cast<ptrdiff_t>(s.pitch) * y, static_cast<size_t>(w), 0xFF);
    }
  }

  ReaderStatus NextFrame(const Surface& surface, Frame* frame) {
    for (;;) {
      if (ended) return ReaderStatus::kEnd;
      ReadAheadOnce();
      const FrameSlot* slot = NextFrameSlot(ctx.get());
      if (slot == nullptr) {
        EndPass();
        continue;
      }
      // A frame the surface cannot take stays queued, so that the caller can try again.
      if (!CodecWrites(slot->frameType, surface.format)) return ReaderStatus::kUnsupportedFormat;
      int32_t width = 0, height = 0;
      if (PeekSize(*slot, &width, &height)) {
        UseSurfaceFormat(surface.format);
        OutputTarget t{
            surface.pixels, surface.pitch,
            surface.format == SurfaceFormat::kYuy2 ? (surface.width + 1) & ~1 : surface.width,
            surface.height, BytesPerPixel(surface.format)};
        if (!FrameFitsTarget(ctx.get(), slot->frameType, width, height, t)) {
          frame->width = width;
          frame->height = height;
          return ReaderStatus::kSurfaceTooSmall;
        }
      }
      *frame = Frame{};
      frame->number = frameNumber;
      frame->timeSeconds = TimeOf(frameNumber);
      frame->keyFrame = IsKeyFrame(slot->frameType);
      const ReaderStatus status = DecodeInto(*slot, surface, frame);
      TakeFrameSlot(ctx.get());
      ++frameNumber;
      EndPass();
      return status;
    }
  }

  ReaderStatus Skip(Frame* frame) {
    FrameSlot taken;
    const int32_t number = frameNumber;
    if (!SkipFrame(&taken)) return ReaderStatus::kEnd;
    *frame = Frame{};
    frame->number = number;
    frame->timeSeconds = TimeOf(number);
    frame->keyFrame = IsKeyFrame(taken.frameType);
    return ReaderStatus::kOk;
  }

  double TimeOf(int32_t number) const {
    return info.framesPerSecond > 0 ? number / info.framesPerSecond : 0.0;
  }

  size_t PcmFramesHeld() const { return (pcm.size() - pcmBegin) / kPcmFrameBytes; }

  ReaderStatus ReadAudio(int16_t* out, int32_t maxFrames, int32_t* framesRead) {
    // Reads on until the request is met or no more sound can come: a stream that is not
    // (or no longer) audio-led takes no audio data.
    while (keepSound && PcmFramesHeld() < static_cast<size_t>(maxFrames) && desc->hasAudio &&
           !ended && !ReadingOver()) {
      if (ctx->framesQueued.load() >= kReadAheadLimit) {
        // The sound lies beyond a full frame queue: a frame is taken without decoding it,
        // as the player drops one that is late.
        FrameSlot taken;
        if (!SkipFrame(&taken)) break;
        continue;
      }
      ReadAheadOnce();
      EndPass();
    }
    const size_t n = std::min(PcmFramesHeld(), static_cast<size_t>(maxFrames));
    if (n > 0) std::memcpy(out, pcm.data() + pcmBegin, n * kPcmFrameBytes);
    pcmBegin += n * kPcmFrameBytes;
    // Keep the held sound small: drop what was handed out once it is most of the buffer.
    if (pcmBegin > 0 && pcmBegin * 2 >= pcm.size()) {
      pcm.erase(pcm.begin(), pcm.begin() + static_cast<ptrdiff_t>(pcmBegin));
      pcmBegin = 0;
    }
    *framesRead = static_cast<int32_t>(n);
    if (n == 0 && maxFrames > 0) return ReaderStatus::kEnd;
    return ReaderStatus::kOk;
  }

  // Reads the whole stream once as NextFrame would, without decoding, for the numbers of
  // Info(); then starts again at the beginning.
  ReaderStatus Scan() {
    if (ReaderStatus s = Start(); s != ReaderStatus::kOk) return s;
    audioLed = desc->hasAudio != 0;
    MovieInfo in;
    in.audioLed = audioLed;
    if (audioLed) {
      in.audioRate = ctx->audioRate;
      in.audioChannels = ctx->audioChannels;
      in.audioBits = ctx->audioBits;
      switch (ctx->audioCodec) {
        case kCodecPcm:
          in.audioCoding = ctx->audioRate > 0 ? AudioCoding::kPcm16 : AudioCoding::kNone;
          break;
        case kCodecAdpcm:
          in.audioCoding = AudioCoding::kAdpcm4;
          break;
        case kCodecIma:
          in.audioCoding = AudioCoding::kImaAdpcm;
          break;
        default:
          break;
      }
    }
    // Frames while the sound paces the movie: all of them, unless the stream stops being
    // audio-led on the way.
    int32_t pacedFrames = -1;
    int64_t soundFrames = 0;
    for (;;) {
      FrameSlot taken;
      const bool more = SkipFrame(&taken);
      soundFrames += static_cast<int64_t>(pcm.size() / kPcmFrameBytes);
      pcm.clear();
      if (pacedFrames < 0 && audioLed && !desc->hasAudio) pacedFrames = frameNumber;
      if (!more) break;
      if (in.codec == ReaderCodec::kNone) in.codec = CodecOf(taken.frameType);
      FrameHeader h;
      if (in.width == 0 && PeekFrameHeader(taken.frameType, taken.data, taken.length, &h) &&
          PictureSizeValid(h.width, h.height)) {
        in.width = h.width;
        in.height = h.height;
      }
    }
    in.frameCount = frameNumber;
    in.audioFrames = soundFrames;
    if (pacedFrames < 0) pacedFrames = audioLed ? frameNumber : 0;
    if (audioLed && in.audioRate > 0 && soundFrames > 0) {
      const double seconds = static_cast<double>(soundFrames) / in.audioRate;
      in.durationSeconds = seconds;
      if (pacedFrames > 0) in.framesPerSecond = pacedFrames / seconds;
    }
    info = in;
    if (ReaderStatus s = Start(); s != ReaderStatus::kOk) return s;
    return ReaderStatus::kOk;
  }
};

namespace {

// The first chunk must be one of the container's, or the input is not a movie.
ReaderStatus CheckStart(FileReader* file) {
  uint8_t head[kChunkHeaderBytes];
  int32_t got = 0;
  while (got < kChunkHeaderBytes) {
    const int32_t n = file->Read(head + got, kChunkHeaderBytes - got);
    if (n < 0) return ReaderStatus::kIoError;
    if (n == 0) break;
    got += n;
  }
  if (got < kChunkHeaderBytes) return ReaderStatus::kNotAMovie;
  const TagInfo tag = ClassifyTag(LoadLe32(head));
  const uint32_t size = LoadLe32(head + 4);
  if (tag.kind == ChunkKind::kUnknown || size < static_cast<uint32_t>(kChunkHeaderBytes)) {
    return ReaderStatus::kNotAMovie;
  }
  return ReaderStatus::kOk;
}

}  // namespace

MovieReader::MovieReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
MovieReader::~MovieReader() = default;

ReaderStatus MovieReader::Open(FileReader* file, std::unique_ptr<MovieReader>* reader) {
  std::unique_ptr<Impl> impl(new (std::nothrow) Impl());
  if (impl == nullptr) {
    file->Close();
    return ReaderStatus::kNoMemory;
  }
  impl->file = file;
  if (ReaderStatus s = CheckStart(file); s != ReaderStatus::kOk) return s;
  if (ReaderStatus s = impl->Scan(); s != ReaderStatus::kOk) return s;
  reader->reset(new (std::nothrow) MovieReader(std::move(impl)));
  return *reader != nullptr ? ReaderStatus::kOk : ReaderStatus::kNoMemory;
}

ReaderStatus MovieReader::OpenFile(const char* path, std::unique_ptr<MovieReader>* reader) {
  if (reader == nullptr) return ReaderStatus::kBadArgument;
  reader->reset();
  FileReader* file = nullptr;
  if (ReaderStatus s = OpenFileSource(path, &file); s != ReaderStatus::kOk) return s;
  return Open(file, reader);
}

ReaderStatus MovieReader::OpenMemory(const void* data, size_t size,
                                     std::unique_ptr<MovieReader>* reader) {
  if (reader == nullptr) return ReaderStatus::kBadArgument;
  reader->reset();
  FileReader* file = nullptr;
  if (ReaderStatus s = OpenMemorySource(data, size, &file); s != ReaderStatus::kOk) return s;
  return Open(file, reader);
}

ReaderStatus MovieReader::OpenCallbacks(const ReaderCallbacks& callbacks,
                                        std::unique_ptr<MovieReader>* reader) {
  if (reader == nullptr) return ReaderStatus::kBadArgument;
  reader->reset();
  FileReader* file = nullptr;
  if (ReaderStatus s = OpenCallbackSource(callbacks, &file); s != ReaderStatus::kOk) return s;
  return Open(file, reader);
}

const MovieInfo& MovieReader::Info() const { return impl_->info; }

ReaderStatus MovieReader::NextFrame(const Surface& surface, Frame* frame) {
  if (frame == nullptr || surface.pixels == nullptr || !KnownFormat(surface.format) ||
      surface.width <= 0 || surface.height <= 0 || surface.pitch < RowBytes(surface)) {
    return ReaderStatus::kBadArgument;
  }
  return impl_->NextFrame(surface, frame);
}

ReaderStatus MovieReader::SkipFrame(Frame* frame) {
  if (frame == nullptr) return ReaderStatus::kBadArgument;
  return impl_->Skip(frame);
}

ReaderStatus MovieReader::ReadAudio(int16_t* pcm, int32_t maxFrames, int32_t* framesRead) {
  if (framesRead == nullptr) return ReaderStatus::kBadArgument;
  *framesRead = 0;
  if (maxFrames < 0 || (pcm == nullptr && maxFrames > 0)) return ReaderStatus::kBadArgument;
  return impl_->ReadAudio(pcm, maxFrames, framesRead);
}

void MovieReader::KeepSound(bool keep) {
  impl_->keepSound = keep;
  if (!keep) {
    impl_->pcm.clear();
    impl_->pcm.shrink_to_fit();
    impl_->pcmBegin = 0;
  }
}

ReaderStatus MovieReader::Rewind() { return impl_->Start(); }

}  // namespace kinemor
