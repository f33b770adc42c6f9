// PlayContext: the engine's private per-movie record, and its queue slots.
//
// This is the one engine header the codecs include. It is a leaf: it includes
// only platform/ and standard headers (and base/movie_desc.h and
// base/colour_tables.h, themselves leaves).
// Members 1 to 30 are in their documented order; the members that bound
// buffers for untrusted input follow in their own blocks.
//
// Threads: the opener's thread primes the queues; during play the playback
// thread reads, decodes and presents, and the sound feeder thread drains the
// audio queue. Words marked atomic are changed only by exchange, increment
// and decrement.
#pragma once

#include <atomic>
#include <cstdint>

#include "base/colour_tables.h"
#include "base/movie_desc.h"
#include "platform/display.h"
#include "platform/file.h"
#include "platform/sound.h"
#include "platform/thread.h"

namespace kinemor {

constexpr int32_t kRingBytes = 1200000;
constexpr int32_t kAudioAreaBytes = 300000;
constexpr int32_t kQueueSlots = 24;

// FrameType of a queued video chunk.
constexpr int32_t FRAME_KRN_KEY = 1;
constexpr int32_t FRAME_KRN_INTER = 2;
constexpr int32_t FRAME_BLW = 3;
constexpr int32_t FRAME_DXR = 4;
constexpr int32_t FRAME_FEH_KEY = 5;
constexpr int32_t FRAME_FEH_MOTION = 6;
constexpr int32_t FRAME_FEH_NOT_KEPT = 7;

// One queued video chunk. Written by the reader, taken by the playback loop.
struct FrameSlot {
  const uint8_t* data = nullptr;  // payload in the ring; null when empty
  int32_t frameType = 0;          // FRAME_*
  int32_t length = 0;             // payload bytes actually read; bounds every decoder
};

// One queued piece of decoded audio (16-bit stereo PCM). Filled by the audio
// data reader, emptied by the sound feeder.
struct AudioSlot {
  uint8_t* data = nullptr;  // in the audio area; null when empty
  int32_t bytes = 0;
  int32_t frameNumber = 0;  // frameNumber when queued: the next video chunk's
  int32_t chunkNumber = 0;  // audioChunkNumber when queued
};

struct ImaChannelState {
  int16_t predictor = 0;
  int32_t stepIndex = 0;  // 0 to 88
};

struct PlayContext {
  // 1
  MovieDesc* desc = nullptr;
  // 2: display surface size and the output rectangle of the current frame
  int32_t surfaceWidth = 0, surfaceHeight = 0;
  int32_t outputWidth = 0, outputHeight = 0, outputX = 0, outputY = 0;
  // 3, 4
  uint8_t* ring = nullptr;       // kRingBytes
  uint8_t* audioArea = nullptr;  // kAudioAreaBytes
  // 5, 6
  uint8_t* ringWrite = nullptr;
  uint8_t* audioWrite = nullptr;
  // 7
  int32_t outputReady = 0;
  // 8
  int32_t dxrClampOutput = 0;
  int32_t frameQuantiser = 0;
  // 9
  int32_t outputMode = 0;
  int32_t overlayPending = 0;
  // 10
  int32_t audioChannels = 0, audioRate = 0, audioBits = 0, audioCodec = 0;
  // 11, 12
  AudioSlot audioSlots[kQueueSlots];
  FrameSlot frameSlots[kQueueSlots];
  // 13
  int32_t streamingStarted = 0;
  int32_t streamBytes = 0;
  int32_t streamWrite = 0;
  // 14-19 (atomic)
  std::atomic<int32_t> audioReadIndex{0}, audioWriteIndex{0};
  std::atomic<int32_t> frameReadIndex{0}, frameWriteIndex{0};
  std::atomic<int32_t> framesQueued{0};
  std::atomic<int32_t> audioQueued{0};
  std::atomic<int32_t> frameNumber{0};
  std::atomic<int32_t> audioChunkNumber{0};
  // 20 (atomic): written by the feeder, read by the playback loop
  std::atomic<int32_t> audioClock{0};
  // 21
  int32_t currentFrameType = 0;
  // 22
  int32_t readStatus = 0, lastReadResult = 0, loopOffset = 0;
  // 23
  std::atomic<int32_t> feederRun{0};  // written by both the playback and feeder threads
  ThreadHandle feederThread = nullptr;
  int32_t simulatedPlay = 0;
  int32_t simulatedClock = 0;
  int32_t streamBufferSize = 0;
  int32_t ownsDirectSound = 0;
  // 24
  int32_t ownsDirectDraw2 = 0;
  // 25
  int32_t adpcmHistory[4] = {};  // left prev, right prev, left before-prev, right before-prev
  ImaChannelState imaState[2];
  // 26
  int32_t dxrQuant[64] = {};
  int32_t dxrDcPredictor[3] = {};
  const uint8_t* dxrData = nullptr;
  int32_t dxrBitPos = 0;
  // 27
  uint32_t startTick = 0, endTick = 0;
  // 28: KRN
  int32_t krnPaletteCount = 0;
  int32_t krnVectorCapacity = 0;
  int32_t krnCodebookCapacity = 0;
  uint8_t* krnCurrent = nullptr;
  uint8_t* krnPrevious = nullptr;
  int32_t* krnBlockIndices = nullptr;
  int32_t* krnRowOffsets = nullptr;
  uint8_t (*krnCodebook)[16] = nullptr;
  int32_t (*krnVectors)[2] = nullptr;
  int32_t* krnVectorOffsets = nullptr;
  // 29
  uint8_t* overlayBuffer = nullptr;
  // 30: FEH picture buffers, width x height x 4 bytes each
  uint8_t* fehReference = nullptr;
  uint8_t* fehCurrent = nullptr;
  uint8_t* fehExtra = nullptr;

  // ---- engine: reader and control state -----------------------------------
  static constexpr int32_t kScratchBytes = 49152;
  uint8_t* scratch = nullptr;  // kScratchBytes: "SOXD" and skipped payloads are read here
  int32_t readFailed = 0;      // a file read failed (stops the priming; the file may stay bad)
  // What the control calls may touch, kControlOpen / kControlStream /
  // kControlClosed (engine/control_guard.h). Written by the playback thread,
  // read by the caller's thread.
  std::atomic<int32_t> controlGate{0};

  // ---- KRN: sizes of the buffers above ------------------------------------
  int32_t krnWidth = 0, krnHeight = 0;  // size of krnCurrent / krnPrevious (0: none)
  // 15/16-bit KRN output, two pixels per look-up: the pixelTable it was made
  // from (256 entries), then entry a + 256 b: the pixels of indices a, b side
  // by side. Made by KrnWriteFrame at its first such frame, freed with the
  // KRN buffers.
  uint32_t* krnPixelPairs = nullptr;

  // ---- FEH: sizes of the buffers above ------------------------------------
  int32_t fehWidth = 0, fehHeight = 0;  // size of the picture buffers (0: none)

  // ---- DXR ------------------------------------------------------------------
  int32_t dxrDataBytes = 0;  // bytes of the bit stream at dxrData

  // ---- audio ----------------------------------------------------------------
  // Read buffer of one header or data payload (longer payloads are cut here);
  // it keeps the last payload read. Used by the thread that reads the file.
  static constexpr int32_t kAudioPayloadBytes = 49152;
  uint8_t audioPayload[kAudioPayloadBytes] = {};
  uint32_t audioFlaws = 0;  // AUDIO_FLAW_* bits of the last audio chunk read (for tools)
  // Reader's own record of the area bytes each queued AudioSlot holds, so that
  // new output never overwrites audio the feeder has not copied yet.
  int32_t audioSlotOffset[kQueueSlots] = {};
  int32_t audioSlotBytes[kQueueSlots] = {};
  // Feeder state: bytes of the head AudioSlot already written (a chunk larger
  // than the streaming buffer goes in pieces), and the last play cursor read
  // (advanced at the simulated rate when reading it fails).
  int32_t feederSlotDone = 0;
  int32_t feederPlay = 0;
  // Feeder's account of a real streaming buffer: bytes of sound written ahead
  // of the play cursor (streamWrite is always feederSound past the cursor),
  // and the chunks that sound came from, oldest first, so that the frame
  // number under the cursor can be found. Feeder thread only.
  struct SoundMark {
    int32_t frameNumber = 0;
    int32_t bytes = 0;
  };
  static constexpr int32_t kSoundMarks = 64;
  int32_t feederSound = 0;
  SoundMark soundMarks[kSoundMarks] = {};
  int32_t soundMarkFirst = 0, soundMarkCount = 0;  // a ring of kSoundMarks
  int32_t feederIdleCycles = 0;  // cycles since the written sound played out
  // (atomic) written by the feeder every cycle, read by the playback loop:
  // the bytes of sound written and not yet played, and the frame number whose
  // sound is at the play cursor (-1 while unknown: no real buffer, no sound
  // written yet). StartStreaming resets both.
  std::atomic<int32_t> soundBuffered{0};
  std::atomic<int32_t> audioHeard{-1};
  // (atomic) also written by the feeder every cycle, for the playback loop's
  // longer sleeps: the tick at which the frame number heard may next advance,
  // at the earliest (bits 0-31), with that heard value (bits 32-63), so that
  // the two are known to belong together. 0: nothing known.
  std::atomic<uint64_t> audioHeardNext{0};
  // (atomic) the tick of the feeder's last cycle with a buffer, after which
  // audioHeard can only change at the next one; 0: none yet.
  std::atomic<uint32_t> feederCycleAt{0};
  // Feeder thread only: the largest move of the play cursor in one cycle,
  // in this window of cycles and the last one (a device taking its sound in
  // blocks moves it a block at a time).
  int32_t feederStepMax = 0, feederStepMaxLast = 0, feederStepCycles = 0;
  // Feeder thread only: the smallest move of the cursor that was not 0, in
  // the same two windows (a device's block), and the tick of the cycle before
  // the one that saw the cursor's last move (it moved after that tick);
  // feederCycleTick is the last cycle's tick, feederMoveKnown 0 before a move.
  int32_t feederStepMin = 0, feederStepMinLast = 0, feederMoveKnown = 0;
  uint32_t feederCycleTick = 0, feederMoveAfter = 0;
  // Playback thread: time spent letting the buffer play out at the end, and
  // when its sound had all played (-1 before).
  int32_t drainMs = 0, drainPlayedMs = -1;

  // ---- video output ---------------------------------------------------------
  // The colour tables of this movie's display format: built by OpenOutput,
  // read by the DCT codecs' row converters on the playback thread.
  ColourTables colour = {};
  // A gamma level posted by MovieSetGamma (caller's thread) for the playback
  // thread, which takes it by exchange between frames and rebuilds `colour`'s
  // 128-entry tables there; kNoGammaChange when nothing is posted.
  static constexpr int32_t kNoGammaChange = INT32_MIN;
  std::atomic<int32_t> postedGamma{kNoGammaChange};
  int32_t overlayWidth = 0, overlayHeight = 0;  // size of overlayBuffer (0: none)
  int32_t ownsPaletteEntries = 0;               // 1 when OpenOutput allocated desc->paletteEntries
  // MOVIE_USER_BUFFERS: the caller's buffers' geometry, fixed by the first decoded frame.
  int32_t userWidth = 0, userHeight = 0;
  // What the last decoded frame covers in its destination, in destination pixels from the
  // top-left (the source rectangle of the off-screen and YUY2 blits); 0 before the first.
  int32_t shownWidth = 0, shownHeight = 0;
  // Where a decoder writes a picture that is expanded afterwards (doubled, stretched or
  // cut by the display's edges): grown when a frame needs more, freed by CloseOutput.
  uint8_t* stagingBuffer = nullptr;
  int64_t stagingBytes = 0;
  // 8-bit display: the palette slot around the picture and in skipped lines, and whether
  // the display palette shows it black (a free slot, or a nearly black colour).
  int32_t darkSlot = 0;
  int32_t darkSlotBlack = 0;
};

}  // namespace kinemor
