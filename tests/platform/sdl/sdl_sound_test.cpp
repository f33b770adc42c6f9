#ifdef KINEMOR_HAVE_SDL

#include "platform/sdl/sdl_sound.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/front_end.h"
#include "engine/movie.h"
#include "engine/playback.h"
#include "platform/memory/memory_file.h"
#include "platform/memory/memory_thread.h"
#include "tests/platform/sdl/sdl_test_env.h"
#include "tests/support/sync_movie.h"

namespace kinemor {
namespace {

constexpr uint32_t kRate = 22050;

WaveFormat Stereo16(uint32_t rate) {
  WaveFormat f;
  f.samplesPerSec = rate;
  f.avgBytesPerSec = rate * 4;
  return f;
}

// Polls cond every 2 ms for up to 10 s: the device runs in real time, and
// slow (sanitizer) builds get a generous margin.
template <typename Cond>
bool WaitFor(Cond cond) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class SdlSoundTest : public ::testing::Test {
 protected:
  void Start(const char* driver) {
    sdl_ = sdltest::StartHeadless(SdlDisplayOptions{}, driver);
    ASSERT_NE(sdl_, nullptr);
    ASSERT_EQ(sdl_->sound()->CreateDevice(&ds_), kOk);
    ASSERT_EQ(ds_->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), kOk);
  }
  void SetUp() override { Start("dummy"); }
  void TearDown() override {
    if (buffer_ != nullptr) buffer_->Release();
    if (ds_ != nullptr) ds_->Release();
  }

  void CreateStream(uint32_t bytes, uint32_t rate = kRate) {
    const WaveFormat f = Stereo16(rate);
    SoundBufferDesc desc;
    desc.flags =
        DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
    desc.bufferBytes = bytes;
    desc.format = &f;
    ASSERT_EQ(ds_->CreateSoundBuffer(desc, &buffer_), kOk);
  }

  uint32_t Cursor() {
    uint32_t play = 0, write = 0;
    EXPECT_EQ(buffer_->GetCurrentPosition(&play, &write), kOk);
    return play;
  }
  uint32_t Status() {
    uint32_t s = 0;
    EXPECT_EQ(buffer_->GetStatus(&s), kOk);
    return s;
  }

  std::unique_ptr<SdlBackends> sdl_;
  SoundDevice* ds_ = nullptr;
  SoundBuffer* buffer_ = nullptr;
};

TEST_F(SdlSoundTest, DescribesTheDeviceAndItsBuffers) {
  SoundDeviceCaps caps;
  ASSERT_EQ(ds_->GetCaps(&caps), kOk);
  EXPECT_TRUE(caps.flags & DSCAPS_PRIMARYSTEREO);
  EXPECT_TRUE(caps.flags & DSCAPS_PRIMARY16BIT);

  SoundBufferDesc primaryDesc;
  primaryDesc.flags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRLVOLUME;
  SoundBuffer* primary = nullptr;
  ASSERT_EQ(ds_->CreateSoundBuffer(primaryDesc, &primary), kOk);
  EXPECT_EQ(primary->SetFormat(Stereo16(22050)), kOk);
  primary->Release();

  CreateStream(32768);
  SoundBufferDesc caps2;
  ASSERT_EQ(buffer_->GetCaps(&caps2), kOk);
  EXPECT_EQ(caps2.bufferBytes, 32768u);
  EXPECT_EQ(caps2.flags, 0x100E0u);
  EXPECT_EQ(buffer_->SetFrequency(kRate), kOk);
  EXPECT_EQ(buffer_->SetVolume(0), kOk);
  EXPECT_EQ(Status(), 0u);
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(SdlSoundTest, RefusesBuffersItCannotPlay) {
  struct Case {
    const char* what;
    uint32_t bytes;
    uint16_t channels, bits, blockAlign;
    bool format;
  };
  const Case cases[] = {
      {"size 0 (no audio asked for)", 0, 2, 16, 4, true},
      {"not whole blocks", 32766, 2, 16, 4, true},
      {"too large", kMaxStreamBytes + 4, 2, 16, 4, true},
      {"no format", 32768, 2, 16, 4, false},
      {"24-bit", 32766, 2, 24, 6, true},
      {"six channels", 32760, 6, 16, 12, true},
      {"block align not the frame", 32768, 2, 16, 2, true},
  };
  for (const Case& c : cases) {
    WaveFormat f = Stereo16(kRate);
    f.channels = c.channels;
    f.bitsPerSample = c.bits;
    f.blockAlign = c.blockAlign;
    SoundBufferDesc desc;
    desc.bufferBytes = c.bytes;
    desc.format = c.format ? &f : nullptr;
    SoundBuffer* b = nullptr;
    EXPECT_NE(ds_->CreateSoundBuffer(desc, &b), kOk) << c.what;
    EXPECT_EQ(b, nullptr) << c.what;
  }
}

TEST_F(SdlSoundTest, LockHandsOutOneOrTwoRegionsWrappingAtTheEnd) {
  CreateStream(1000);
  struct Case {
    uint32_t offset, bytes;
    uint32_t bytes1, bytes2;
  };
  const Case cases[] = {
      {0, 1000, 1000, 0},                        // the whole ring
      {100, 200, 200, 0},   {900, 100, 100, 0},  // up to the end exactly
      {900, 300, 100, 200}, {999, 1000, 1, 999},
  };
  void* base = nullptr;
  for (const Case& c : cases) {
    void *r1 = nullptr, *r2 = reinterpret_cast<void*>(1);
    uint32_t b1 = 0, b2 = 1;
    ASSERT_EQ(buffer_->Lock(c.offset, c.bytes, &r1, &b1, &r2, &b2, 0), kOk) << c.offset;
    if (c.offset == 0) base = r1;
    EXPECT_EQ(static_cast<uint8_t*>(r1) - static_cast<uint8_t*>(base), c.offset);
    EXPECT_EQ(b1, c.bytes1);
    EXPECT_EQ(b2, c.bytes2);
    EXPECT_EQ(r2, c.bytes2 != 0 ? base : nullptr);
    EXPECT_EQ(buffer_->Unlock(r1, b1, r2, b2), kOk);
  }
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  EXPECT_EQ(buffer_->Lock(1000, 4, &r1, &b1, &r2, &b2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer_->Lock(0, 1001, &r1, &b1, &r2, &b2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer_->Lock(0, 0, &r1, &b1, &r2, &b2, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer_->Lock(900, 200, &r1, &b1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
  EXPECT_EQ(buffer_->Unlock(nullptr, 0, nullptr, 0), DSERR_INVALIDPARAM);  // not locked
  // Locked twice from one thread: refused, the first lock still holds.
  ASSERT_EQ(buffer_->Lock(0, 4, &r1, &b1, &r2, &b2, 0), kOk);
  EXPECT_NE(buffer_->Lock(0, 4, &r1, &b1, &r2, &b2, 0), kOk);
  EXPECT_EQ(buffer_->Unlock(r1, b1, r2, b2), kOk);
}

// The device's callback runs on SDL's audio thread.
TEST_F(SdlSoundTest, CursorOfTheDeviceThreadMovesWhilePlayingAndHoldsWhenStopped) {
  CreateStream(32768);
  // Not playing: the device is fed silence and the cursor stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(Cursor(), 0u);

  ASSERT_EQ(buffer_->Play(DSBPLAY_LOOPING), kOk);
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  ASSERT_TRUE(WaitFor([&] { return Cursor() != 0; }));
  EXPECT_EQ(Cursor() % 4, 0u);  // whole stereo frames
  // Round the ring and on: the cursor comes back below where it was.
  uint32_t last = Cursor();
  ASSERT_TRUE(WaitFor([&] {
    const uint32_t now = Cursor();
    const bool wrapped = now < last;
    last = now;
    return wrapped;
  }));
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

  ASSERT_EQ(buffer_->Stop(), kOk);
  EXPECT_EQ(Status(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // a callback may be under way
  const uint32_t held = Cursor();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Cursor(), held);

  // Playing once from there stops at the end of the ring, back at offset 0.
  ASSERT_EQ(buffer_->Play(0), kOk);
  EXPECT_EQ(Status(), DSBSTATUS_PLAYING);
  ASSERT_TRUE(WaitFor([&] { return Status() == 0; }));
  EXPECT_EQ(Cursor(), 0u);
}

TEST_F(SdlSoundTest, LowRatesHandTheDeviceShortPieces) {
  // The device's thread sleeps a callback's length, and closing the device
  // waits for it: at 100 Hz a callback takes 8 frames (80 ms); 64 frames,
  // 256 bytes, were 640 ms, and a movie at that rate took two seconds to quit.
  CreateStream(4096, 100);
  ASSERT_EQ(buffer_->Play(DSBPLAY_LOOPING), kOk);
  auto* stream = static_cast<SdlStreamBuffer*>(buffer_);
  ASSERT_TRUE(WaitFor([&] { return stream->bytesHanded() != 0; }));
  EXPECT_LE(stream->bytesHanded(), 64u);  // one piece, or a few
}

// What the disk driver writes is what the device was handed.
class SdlDiskSoundTest : public SdlSoundTest {
 protected:
  void SetUp() override {
    path_ = ::testing::TempDir() + "kinemor_sdl_audio_" + std::to_string(getpid()) + ".raw";
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
    Start("disk");
  }
  void TearDown() override {
    SdlSoundTest::TearDown();
    std::remove(path_.c_str());
  }
  std::vector<uint8_t> Written() {
    std::ifstream in(path_, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
  }
  std::string path_;
};

TEST_F(SdlDiskSoundTest, PlayOnceHandsTheDeviceThreadTheRingExactlyOnce) {
  constexpr uint32_t kBytes = 8820;  // 0.1 s
  CreateStream(kBytes);
  // Written in two regions across the wrap, as the feeder writes: a ramp of
  // samples, none of them silent.
  void *r1 = nullptr, *r2 = nullptr;
  uint32_t b1 = 0, b2 = 0;
  ASSERT_EQ(buffer_->Lock(kBytes - 1000, kBytes, &r1, &b1, &r2, &b2, 0), kOk);
  ASSERT_EQ(b1 + b2, kBytes);
  std::vector<uint8_t> ring(kBytes);
  for (uint32_t i = 0; i < kBytes / 2; ++i) {
    const int16_t s = static_cast<int16_t>(1000 + i);
    std::memcpy(&ring[i * 2], &s, 2);
  }
  // ring[k] sits at ring offset k: region 1 starts at kBytes - 1000.
  std::memcpy(r1, &ring[kBytes - 1000], b1);
  std::memcpy(r2, &ring[0], b2);
  ASSERT_EQ(buffer_->Unlock(r1, b1, r2, b2), kOk);

  ASSERT_EQ(buffer_->Play(0), kOk);
  ASSERT_TRUE(WaitFor([&] { return Status() == 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  buffer_->Release();  // closes the device and its file
  buffer_ = nullptr;

  const std::vector<uint8_t> out = Written();
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  ASSERT_GE(out.size(), start + kBytes) << "silence, then the ring";
  EXPECT_EQ(std::memcmp(&out[start], ring.data(), kBytes), 0);
  for (size_t i = start + kBytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
}

// What the frame callback saw: the bytes the device had been handed when each
// white picture was shown.
struct FlashLog {
  MovieDesc* desc = nullptr;
  std::vector<uint64_t> handed;
};
FlashLog* g_flashes = nullptr;

int32_t LogFlash() {
  MovieDesc* desc = g_flashes->desc;
  if (ChooseFrameAction(desc->lag, FRAME_KRN_KEY) == FrameAction::kShow &&
      desc->userBuffer[0] != 0 && desc->streamBuffer != nullptr) {
    // The engine's streaming buffer on this backend.
    g_flashes->handed.push_back(static_cast<SdlStreamBuffer*>(desc->streamBuffer)->bytesHanded());
  }
  return 0;
}

// The player's whole path to the device: the front end claims it, the engine
// plays a movie with a flash and a click every second. One SDL device is
// opened, the driver's file holds the whole track, and each flash came while
// the device was being handed its click (the device takes ~23 ms a time).
TEST_F(SdlDiskSoundTest, WholeTrackInSyncThroughOneDevice) {
  constexpr int32_t kSeconds = 3;
  constexpr int32_t kMarginMs = 90;
  const test::SyncMovie m{15, 22050, 2};
  MemoryFileSystem files;
  files.AddFile("sync", test::MakeSyncMovie(m, kSeconds));
  MemoryThreadSystem threads(MemoryThreadSystem::Clock::kReal);
  const Platform saved = CurrentPlatform();
  SetPlatform(sdl_->MakePlatform(&files, &threads));
  auto* sound = static_cast<SdlSoundSystem*>(sdl_->sound());

  app::FrontEnd fe;
  app::OpenSoundDevice(&fe);
  EXPECT_NE(fe.primarySoundBuffer, nullptr);
  test::SyncPictures pictures;
  MovieDesc desc{};
  pictures.Prepare(&desc, LogFlash);
  FlashLog flashes;
  flashes.desc = &desc;
  g_flashes = &flashes;
  EXPECT_EQ(MovieOpen("sync", nullptr, &desc), nullptr);  // played on this thread
  g_flashes = nullptr;
  EXPECT_EQ(desc.playState.load(), PLAY_CLOSED);
  app::CloseSoundDevice(&fe);
  SetPlatform(saved);
  EXPECT_EQ(sound->devicesOpened(), 1);

  // Silence, the whole track exactly, silence.
  std::vector<uint8_t> track;
  for (int64_t i = 0; i < int64_t{kSeconds} * m.rate; ++i) {
    const int16_t v = i % m.rate < test::kSyncClickFrames ? test::kSyncClick : 0;
    for (int c = 0; c < 2; ++c) {
      track.push_back(static_cast<uint8_t>(v));
      track.push_back(static_cast<uint8_t>(v >> 8));
    }
  }
  const std::vector<uint8_t> out = Written();
  size_t start = 0;
  while (start < out.size() && out[start] == 0) ++start;
  ASSERT_GE(out.size(), start + track.size()) << "the end of the track is missing";
  EXPECT_EQ(std::memcmp(&out[start], track.data(), track.size()), 0);
  for (size_t i = start + track.size(); i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;

  ASSERT_EQ(flashes.handed.size(), size_t{kSeconds});
  std::string offsets;
  for (int32_t k = 1; k < kSeconds; ++k) {
    const auto click = static_cast<int64_t>(start) + int64_t{k} * m.rate * 4;
    const int64_t ms = (static_cast<int64_t>(flashes.handed[k]) - click) * 1000 / (m.rate * 4);
    offsets += ' ';
    offsets += std::to_string(ms);
    EXPECT_LE(ms, kMarginMs) << "picture late";
    EXPECT_GE(ms, -kMarginMs) << "picture early";
  }
  if (std::getenv("KINEMOR_SYNC_REPORT") != nullptr) {
    std::printf("lip sync through SDL's disk driver, 15 fps, 22050 Hz stereo, offsets (ms):%s\n",
                offsets.c_str());
  }
}

TEST(SdlSoundNoDevice, CreationFailsWithoutAnAudioDriver) {
  auto sdl = sdltest::StartHeadless(SdlDisplayOptions{}, "no-such-driver");
  ASSERT_NE(sdl, nullptr);
  SoundDevice* ds = nullptr;
  EXPECT_EQ(sdl->sound()->CreateDevice(&ds), DSERR_NODRIVER);
  EXPECT_EQ(ds, nullptr);
}

}  // namespace
}  // namespace kinemor

#endif  // KINEMOR_HAVE_SDL
