// Chunk ring and frame queue: wrapping, slot reuse, and the refusal of
// payloads that would overwrite queued ones.
#include "engine/chunk_ring.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/chunk_tags.h"
#include "platform/memory/memory_file.h"

namespace kinemor {
namespace {

// Works on QueueVideoChunk directly: the file holds bare payloads without headers, and each call
// reads from the current file position.
class ChunkRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.desc = &desc_;
    ASSERT_EQ(SetUpChunkBuffers(&ctx_), 0);
  }
  void TearDown() override { ReleaseChunkBuffers(&ctx_); }

  // A file of `length` bytes, each the low byte of its offset plus `seed`.
  void Payloads(size_t length, uint8_t seed = 0) {
    bytes_.resize(length);
    // The value wraps at 256, so with seed 0 offset 240 holds 240 and offset 300 holds 44. A
    // payload can thus be checked against its place in the file.
    for (size_t i = 0; i < length; ++i) bytes_[i] = static_cast<uint8_t>(i + seed);
    // The wrap test calls this once per case, so the previous reader is closed before its pointer
    // is replaced.
    if (desc_.file != nullptr) desc_.file->Close();
    desc_.file = OpenMemoryReader(bytes_.data(), bytes_.size());
  }
  int32_t Position() { return desc_.file->Seek(0, SeekOrigin::kCurrent); }
  // Plays the consumer: clearing data frees the slot and its room in the ring, then the read index
  // moves on and the count drops.
  void Take() {
    FrameSlot& slot = ctx_.frameSlots[ctx_.frameReadIndex.load() % kQueueSlots];
    ASSERT_NE(slot.data, nullptr);
    slot.data = nullptr;
    ctx_.frameReadIndex.fetch_add(1);
    ctx_.framesQueued.fetch_sub(1);
  }

  MovieDesc desc_{};
  PlayContext ctx_;
  std::vector<uint8_t> bytes_;
};

struct WrapCase {
  const char* what;
  int32_t spaceLeft;  // bytes between ringWrite and the ring's end
  int32_t length;
  bool atStart;
};

// A payload stays in place only if it ends before the ring's last byte is used up. With 100 bytes
// left, 99 fit, while 100 already go to the start.
TEST_F(ChunkRingTest, PayloadThatWouldReachTheEndGoesToTheStart) {
  const WrapCase cases[] = {
      {"ends one byte short of the end", 100, 99, false},
      {"ends exactly at the end", 100, 100, true},
      {"would pass the end", 100, 101, true},
      {"the whole ring", kRingBytes, kRingBytes, true},
  };
  for (const WrapCase& c : cases) {
    SCOPED_TRACE(c.what);
    Payloads(static_cast<size_t>(c.length));
    ctx_.ringWrite = ctx_.ring + kRingBytes - c.spaceLeft;
    uint8_t* before = ctx_.ringWrite;
    ASSERT_EQ(QueueVideoChunk(&ctx_, c.length, FRAME_DXR), kChunkVideo);
    const FrameSlot& slot = ctx_.frameSlots[(ctx_.frameWriteIndex.load() - 1) % kQueueSlots];
    EXPECT_EQ(slot.data, c.atStart ? ctx_.ring : before);
    EXPECT_EQ(ctx_.ringWrite, slot.data + c.length);
    // The last byte shows that the whole payload arrived: for length 99 it is 98.
    EXPECT_EQ(slot.data[c.length - 1], static_cast<uint8_t>(c.length - 1));
    // Without this, the next case that goes to the start would land on a payload still queued
    // there and be refused.
    Take();
  }
}

TEST_F(ChunkRingTest, SlotsAreReusedModulo24) {
  Payloads(25 * 10);
  for (int i = 0; i < 24; ++i) {
    ASSERT_EQ(QueueVideoChunk(&ctx_, 10, FRAME_BLW), kChunkVideo);
    Take();
  }
  ASSERT_EQ(QueueVideoChunk(&ctx_, 10, FRAME_KRN_KEY), kChunkVideo);
  EXPECT_EQ(ctx_.frameSlots[0].frameType, FRAME_KRN_KEY);
  // The 24 earlier payloads of ten bytes fill offsets 0 to 239. Taking them frees the slots but
  // does not move the write position back.
  EXPECT_EQ(ctx_.frameSlots[0].data, ctx_.ring + 240);
  EXPECT_EQ(ctx_.frameSlots[0].data[0], 240);
  EXPECT_EQ(ctx_.frameNumber.load(), 25);
  EXPECT_EQ(ctx_.framesQueued.load(), 1);
}

TEST_F(ChunkRingTest, PayloadOverQueuedDataIsRefusedAndSkipped) {
  // A 1000-byte payload queued at the ring start, then ringWrite near the end:
  // the next payload would wrap onto the queued one.
  Payloads(1000 + 600 + 500);
  ASSERT_EQ(QueueVideoChunk(&ctx_, 1000, FRAME_FEH_KEY), kChunkVideo);
  ctx_.ringWrite = ctx_.ring + kRingBytes - 500;
  // Only 500 bytes are left, so 600 bytes would go to offsets 0 to 599, inside the queued 0 to
  // 999.
  EXPECT_EQ(QueueVideoChunk(&ctx_, 600, FRAME_FEH_MOTION), kChunkRefused);
  EXPECT_EQ(Position(), 1600);  // skipped over
  EXPECT_EQ(ctx_.framesQueued.load(), 1);
  EXPECT_EQ(ctx_.ringWrite, ctx_.ring + kRingBytes - 500);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ctx_.ring[i], static_cast<uint8_t>(i)) << i;
  // Once the first payload has been taken its room can be used again.
  Take();
  // Exactly 500 bytes remain, so this payload goes to the start as well. It gets slot 1, because
  // the refused frame used none.
  ASSERT_EQ(QueueVideoChunk(&ctx_, 500, FRAME_FEH_MOTION), kChunkVideo);
  EXPECT_EQ(ctx_.frameSlots[1].data, ctx_.ring);
}

TEST_F(ChunkRingTest, FullQueueRefusesTheNextFrame) {
  Payloads(25 * 4);
  for (int i = 0; i < kQueueSlots; ++i) ASSERT_EQ(QueueVideoChunk(&ctx_, 4, FRAME_BLW), 1);
  EXPECT_EQ(QueueVideoChunk(&ctx_, 4, FRAME_BLW), kChunkRefused);
  // The 24 queued payloads take 96 bytes and the refused one is skipped, which leaves the file at
  // 100.
  EXPECT_EQ(Position(), 100);
  EXPECT_EQ(ctx_.framesQueued.load(), kQueueSlots);
  EXPECT_EQ(ctx_.frameSlots[0].data, ctx_.ring);
}

TEST_F(ChunkRingTest, PayloadLongerThanTheRingIsRefused) {
  Payloads(16);
  EXPECT_EQ(QueueVideoChunk(&ctx_, kRingBytes + 1, FRAME_BLW), kChunkRefused);
  // The skip runs far past the 16-byte file, which a seek permits.
  EXPECT_EQ(Position(), kRingBytes + 1);
  EXPECT_EQ(ctx_.framesQueued.load(), 0);
  EXPECT_EQ(ctx_.ringWrite, ctx_.ring);
}

TEST_F(ChunkRingTest, EmptyPayloadEndsTheStream) {
  Payloads(16);
  EXPECT_EQ(QueueVideoChunk(&ctx_, 0, FRAME_BLW), kChunkEnd);
  EXPECT_EQ(ctx_.framesQueued.load(), 0);
}

// The description has no MOVIE_USER_FILE flag, so the release closes the file and clears its
// pointer too.
TEST_F(ChunkRingTest, ReleaseEmptiesEverything) {
  Payloads(8);
  ASSERT_EQ(QueueVideoChunk(&ctx_, 8, FRAME_BLW), kChunkVideo);
  ReleaseChunkBuffers(&ctx_);
  EXPECT_EQ(ctx_.ring, nullptr);
  EXPECT_EQ(ctx_.audioArea, nullptr);
  EXPECT_EQ(ctx_.frameSlots[0].data, nullptr);
  EXPECT_EQ(desc_.file, nullptr);
}

}  // namespace
}  // namespace kinemor
