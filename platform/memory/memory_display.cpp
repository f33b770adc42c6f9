// In-memory display: devices, surfaces, palettes, flips, faults and the call log.
#include "platform/memory/memory_display.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/memory/memory_display_internal.h"

namespace kinemor {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// Bounds the configured deviceCount: EnumerateDevices and CreateDevice clamp it to 0..4. The three
// tables below are indexed by the same device number, so their entries must stay in step.
constexpr int32_t kMaxDevices = 4;
// The stored numbers are not read. Entry 0's address is not given out either, since the first
// device goes by a null id.
constexpr int32_t kDeviceIds[kMaxDevices] = {0, 1, 2, 3};  // addresses serve as device ids
constexpr const char* kDeviceDescriptions[kMaxDevices] = {
    "Primary Display Driver", "Memory Display 2", "Memory Display 3", "Memory Display 4"};
constexpr const char* kDeviceDrivers[kMaxDevices] = {"display", "memory2", "memory3", "memory4"};

// Starts the log entry of one call. No success path sets call.result, so DisplayCall's default
// result has to mean success. The display's operations share one pattern: take the mutex, make the
// entry, ask for an injected fault, do the work, and end in Log on the refused paths too.
DisplayCall MakeCall(DisplayOp op, int32_t surface, uint32_t flags = 0) {
  DisplayCall call;
  call.op = op;
  call.surface = surface;
  call.flags = flags;
  return call;
}

}  // namespace

// The switch has no default case, so a compiler that checks enum switches can point out an
// operation added without a name. The final return serves values outside the enum.
const char* DisplayOpName(DisplayOp op) {
  switch (op) {
    case DisplayOp::kEnumerateDevices:
      return "EnumerateDevices";
    case DisplayOp::kCreateDevice:
      return "CreateDevice";
    case DisplayOp::kQueryDevice2:
      return "QueryDevice2";
    case DisplayOp::kSetCooperativeLevel:
      return "SetCooperativeLevel";
    case DisplayOp::kSetDisplayMode:
      return "SetDisplayMode";
    case DisplayOp::kRestoreDisplayMode:
      return "RestoreDisplayMode";
    case DisplayOp::kCreateSurface:
      return "CreateSurface";
    case DisplayOp::kCreatePalette:
      return "CreatePalette";
    case DisplayOp::kGetCaps:
      return "GetCaps";
    case DisplayOp::kGetFourCcCodes:
      return "GetFourCcCodes";
    case DisplayOp::kWaitForVerticalBlank:
      return "WaitForVerticalBlank";
    case DisplayOp::kGetSurfaceDesc:
      return "GetSurfaceDesc";
    case DisplayOp::kGetPixelFormat:
      return "GetPixelFormat";
    case DisplayOp::kLock:
      return "Lock";
    case DisplayOp::kUnlock:
      return "Unlock";
    case DisplayOp::kIsLost:
      return "IsLost";
    case DisplayOp::kRestore:
      return "Restore";
    case DisplayOp::kBlt:
      return "Blt";
    case DisplayOp::kFlip:
      return "Flip";
    case DisplayOp::kGetAttachedSurface:
      return "GetAttachedSurface";
    case DisplayOp::kSetPalette:
      return "SetPalette";
    case DisplayOp::kUpdateOverlay:
      return "UpdateOverlay";
    case DisplayOp::kSetColorKey:
      return "SetColorKey";
    case DisplayOp::kPaletteSetEntries:
      return "PaletteSetEntries";
    case DisplayOp::kPaletteGetEntries:
      return "PaletteGetEntries";
  }
  return "?";
}

// ---- pixel formats -------------------------------------------------------------------

PixelFormat PixelFormatPal8() {
  // The masks stay 0, since an 8-bit pixel is an index and not a colour.
  PixelFormat f;
  f.flags = DDPF_PALETTEINDEXED8 | DDPF_RGB;
  f.rgbBitCount = 8;
  return f;
}

namespace {
PixelFormat Rgb(uint32_t bits, uint32_t r, uint32_t g, uint32_t b) {
  PixelFormat f;
  f.flags = DDPF_RGB;
  f.rgbBitCount = bits;
  f.redMask = r;
  f.greenMask = g;
  f.blueMask = b;
  return f;
}
}  // namespace

// 555 and 565 both report 16 bits, so only the masks tell them apart in SameFormat: red is 0x7C00
// in one and 0xF800 in the other.
PixelFormat PixelFormat555() { return Rgb(16, 0x7C00, 0x3E0, 0x1F); }
PixelFormat PixelFormat565() { return Rgb(16, 0xF800, 0x7E0, 0x1F); }
PixelFormat PixelFormat888() { return Rgb(32, 0xFF0000, 0xFF00, 0xFF); }

// Bytes of pixels in a row, without padding. A YUY2 pair shares one 4-byte word, so an odd width
// is rounded up: width 5 gives (5 + 1) / 2 * 4 = 12 bytes, where a 16-bit RGB row takes 10.
uint32_t FormatRowBytes(const PixelFormat& format, uint32_t width) {
  if (format.flags & DDPF_FOURCC) return (width + 1) / 2 * 4;  // whole Y0 U Y1 V words
  return width * static_cast<uint32_t>(FormatBytesPerPixel(format));
}

PixelFormat PixelFormatYuy2() {
  PixelFormat f;
  f.flags = DDPF_FOURCC;
  f.fourCc = kFourCcYuy2;
  // 16 is the average storage of a pixel: 4 bytes for each pair.
  f.rgbBitCount = 16;
  return f;
}

// If either format has a four-character code, both must have one and the codes must match; masks
// and bit counts are then ignored. Otherwise bit count and masks decide, and the palette flag is
// not compared.
bool SameFormat(const PixelFormat& a, const PixelFormat& b) {
  if ((a.flags & DDPF_FOURCC) || (b.flags & DDPF_FOURCC)) {
    return (a.flags & DDPF_FOURCC) && (b.flags & DDPF_FOURCC) && a.fourCc == b.fourCc;
  }
  return a.rgbBitCount == b.rgbBitCount && a.redMask == b.redMask && a.greenMask == b.greenMask &&
         a.blueMask == b.blueMask;
}

// The four-character-code test comes first, so such a format counts as 2 whatever its bit count
// says. Anything above 16 bits is stored in 4 bytes.
int32_t FormatBytesPerPixel(const PixelFormat& format) {
  if (format.flags & DDPF_FOURCC) return 2;
  if (format.rgbBitCount <= 8) return 1;
  if (format.rgbBitCount <= 16) return 2;
  return 4;
}

// ---- state ---------------------------------------------------------------------------

bool MemoryDisplayState::TakeFault(DisplayOp op, int32_t surface, Result* code, bool* lose) {
  *lose = false;
  // The first fault that matches the operation and the surface (0 in the fault matches any)
  // decides alone: while its skip count runs down the call goes through, and later matching faults
  // are not looked at. With skip 2 and times 1, calls one and two pass, the third fails and the
  // fourth passes again. When this returns false, *code has not been written.
  for (size_t i = 0; i < faults.size(); ++i) {
    DisplayFault& f = faults[i];
    if (f.op != op || (f.surface != 0 && f.surface != surface)) continue;
    if (f.skip > 0) {
      --f.skip;
      return false;
    }
    *code = f.code;
    *lose = f.loseSurface;
    // A times of 0 never counts down, so such a fault stays until ClearFaults. The entry may
    // vanish here, which is why code and lose are copied out before.
    if (f.times > 0 && --f.times == 0) faults.erase(faults.begin() + static_cast<ptrdiff_t>(i));
    return true;
  }
  return false;
}

// For calls with no surface to lose: the fault's code is the result and its lose flag is dropped.
bool MemoryDisplayState::FailWithFault(DisplayCall* call, int32_t surface) {
  Result code;
  bool lose;
  if (!TakeFault(call->op, surface, &code, &lose)) return false;
  call->result = code;
  return true;
}

// A fault that loses the surface does not end the call here. It sets *lost and returns false, so
// the caller goes on to its own checks, and those that look at lost_ answer DDERR_SURFACELOST.
// Only a plain fault returns true, with the result filled in.
bool MemoryDisplayState::FailUnlessLost(DisplayCall* call, int32_t surface, bool* lost) {
  Result code;
  bool lose;
  if (!TakeFault(call->op, surface, &code, &lose)) return false;
  if (lose) {
    *lost = true;
    return false;
  }
  call->result = code;
  return true;
}

// ---- palette -------------------------------------------------------------------------

MemoryPalette::MemoryPalette(std::shared_ptr<MemoryDisplayState> state, const PaletteEntry* entries)
    : state_(std::move(state)) {
  // Copies the whole palette, so entries must point to a full 256; with null the entries keep
  // their initial values.
  if (entries != nullptr) std::memcpy(entries_, entries, sizeof entries_);
  ++state_->liveObjects;
}

MemoryPalette::~MemoryPalette() { --state_->liveObjects; }

std::vector<PaletteEntry> MemoryPalette::entries() const {
  Guard g(state_->mutex);
  return std::vector<PaletteEntry>(entries_, entries_ + 256);
}

uint32_t MemoryPalette::refCount() const {
  Guard g(state_->mutex);
  return refs_;
}

uint32_t MemoryPalette::AddRef() {
  Guard g(state_->mutex);
  return ++refs_;
}

uint32_t MemoryPalette::Release() {
  // The local reference keeps the state, and with it the mutex, alive through "delete this". It is
  // declared before the guard so that the guard unlocks first and the state can go afterwards.
  std::shared_ptr<MemoryDisplayState> keep = state_;
  Guard g(keep->mutex);
  uint32_t left = --refs_;
  if (left == 0) delete this;
  return left;
}

Result MemoryPalette::SetEntries(uint32_t flags, uint32_t first, uint32_t count,
                                 const PaletteEntry* entries) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kPaletteSetEntries, 0, flags);
  call.value = count;
  if (state_->FailWithFault(&call, 0)) return state_->Log(call);
  // Testing first before subtracting keeps 256 - first from wrapping below zero. With first 250, a
  // count of 6 fits and 7 is refused; first 256 with count 0 passes and copies nothing.
  if (entries == nullptr || first > 256 || count > 256 - first) {
    call.result = DDERR_INVALIDPARAMS;
  } else {
    std::memcpy(entries_ + first, entries, count * sizeof(PaletteEntry));
  }
  return state_->Log(call);
}

Result MemoryPalette::GetEntries(uint32_t first, uint32_t count, PaletteEntry* entries) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kPaletteGetEntries, 0);
  call.value = count;
  if (state_->FailWithFault(&call, 0)) return state_->Log(call);
  if (entries == nullptr || first > 256 || count > 256 - first) {
    call.result = DDERR_INVALIDPARAMS;
  } else {
    std::memcpy(entries, entries_ + first, count * sizeof(PaletteEntry));
  }
  return state_->Log(call);
}

// Null for a null pointer and also for a palette of another implementation, so callers that must
// tell the two apart compare the original pointer as well.
MemoryPalette* AsMemoryPalette(DisplayPalette* palette) {
  return dynamic_cast<MemoryPalette*>(palette);
}

// ---- surface -------------------------------------------------------------------------

MemorySurface::MemorySurface(std::shared_ptr<MemoryDisplayState> state, int32_t id, uint32_t caps,
                             uint32_t width, uint32_t height, const PixelFormat& format)
    : state_(std::move(state)),
      id_(id),
      caps_(caps),
      width_(width),
      height_(height),
      format_(format) {
  const auto rowBytes = static_cast<int32_t>(FormatRowBytes(format, width));
  // Rows start on multiples of 4 bytes: an 8-bit row of 5 pixels gets (5 + 3) & ~3 = 8. The
  // configured padding is added after that, a negative one counting as 0, so callers have to step
  // by pitch and not by width.
  pitch_ = ((rowBytes + 3) & ~3) + std::max(state_->config.pitchPadding, 0);
  // One block holds guard, pixels, guard. The pixels start as zeros, and the guard bytes at both
  // ends let GuardsIntact notice writes outside the rows.
  memory_.assign(static_cast<size_t>(pitch_) * height + 2 * kGuardBytes, 0);
  std::fill(memory_.begin(), memory_.begin() + kGuardBytes, kGuardValue);
  std::fill(memory_.end() - kGuardBytes, memory_.end(), kGuardValue);
  // A plain pointer without a reference: the list must not keep surfaces alive, and the destructor
  // takes the entry out again.
  state_->surfaces.push_back(this);
  ++state_->liveObjects;
}

MemorySurface::~MemorySurface() {
  auto& list = state_->surfaces;
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  --state_->liveObjects;
}

// Runs with the mutex held, just before the surface is deleted. The back buffer's link to this
// surface is cut before its reference is dropped, because a caller may still hold the back buffer,
// and its own FreeLocked would otherwise write through front_ to freed memory.
void MemorySurface::FreeLocked() {
  if (back_ != nullptr) {
    back_->front_ = nullptr;
    back_->Release();
    back_ = nullptr;
  }
  if (front_ != nullptr) front_->back_ = nullptr;
  if (palette_ != nullptr) palette_->Release();
  palette_ = nullptr;
  // Lets CreateSurface make a new primary surface; only one may exist at a time.
  if (caps_ & DDSCAPS_PRIMARYSURFACE) state_->primaryExists = false;
}

uint32_t MemorySurface::refCount() const {
  Guard g(state_->mutex);
  return refs_;
}

bool MemorySurface::locked() const {
  Guard g(state_->mutex);
  return locked_;
}

bool MemorySurface::lost() const {
  Guard g(state_->mutex);
  return lost_;
}

// Loss spreads from the front to its back buffer but not the other way: called on a back buffer,
// it marks that surface alone.
void MemorySurface::Lose() {
  Guard g(state_->mutex);
  lost_ = true;
  if (back_ != nullptr) back_->lost_ = true;
}

// y is not checked and must be below the height. The pointer carries no reference, and since Flip
// swaps the memory blocks, after a flip it points into the other surface's pixels.
uint8_t* MemorySurface::Row(uint32_t y) {
  Guard g(state_->mutex);
  return Origin() + static_cast<size_t>(pitch_) * y;
}

std::vector<uint8_t> MemorySurface::Pixels() const {
  Guard g(state_->mutex);
  const size_t rowBytes = FormatRowBytes(format_, width_);
  // The copy is tightly packed: pitch padding is left out, so row y starts at rowBytes * y
  // whatever the pitch.
  std::vector<uint8_t> out(rowBytes * height_);
  for (uint32_t y = 0; y < height_; ++y) {
    std::memcpy(out.data() + rowBytes * y, Origin() + static_cast<size_t>(pitch_) * y, rowBytes);
  }
  return out;
}

// Writes the pitch padding between rows as well, but leaves both guard areas as they are.
void MemorySurface::Fill(uint8_t value) {
  Guard g(state_->mutex);
  std::fill(memory_.begin() + kGuardBytes, memory_.end() - kGuardBytes, value);
}

bool MemorySurface::GuardsIntact() const {
  Guard g(state_->mutex);
  // Walks both guard areas in one loop, the front one from the first byte forwards and the rear
  // one from the last byte backwards.
  for (int32_t i = 0; i < kGuardBytes; ++i) {
    if (memory_[static_cast<size_t>(i)] != kGuardValue) return false;
    if (memory_[memory_.size() - 1 - static_cast<size_t>(i)] != kGuardValue) return false;
  }
  return true;
}

MemorySurface::OverlayState MemorySurface::overlay() const {
  Guard g(state_->mutex);
  return overlay_;
}

uint32_t MemorySurface::AddRef() {
  Guard g(state_->mutex);
  return ++refs_;
}

uint32_t MemorySurface::Release() {
  // Holds the state until the guard has unlocked, as in MemoryPalette::Release. FreeLocked may
  // call Release on the back buffer and the palette, which lock the same mutex again; this works
  // because it is recursive.
  std::shared_ptr<MemoryDisplayState> keep = state_;
  Guard g(keep->mutex);
  uint32_t left = --refs_;
  if (left == 0) {
    FreeLocked();
    delete this;
  }
  return left;
}

Result MemorySurface::GetSurfaceDesc(SurfaceDesc* desc) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kGetSurfaceDesc, id_);
  Result code;
  bool lose;
  // A plain fault fails the call, while a losing fault lets it succeed and marks the surface lost
  // on the way: a description can be read from a lost surface.
  if (state_->TakeFault(call.op, id_, &code, &lose) && !lose) {
    call.result = code;
  } else if (desc == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else {
    if (lose) lost_ = true;
    desc->width = width_;
    desc->height = height_;
    desc->pitch = pitch_;
    // The pixel address is handed out by Lock alone.
    desc->pixels = nullptr;
    desc->format = format_;
  }
  return state_->Log(call);
}

Result MemorySurface::GetPixelFormat(PixelFormat* format) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kGetPixelFormat, id_);
  Result code;
  bool lose;
  if (state_->TakeFault(call.op, id_, &code, &lose) && !lose) {
    call.result = code;
  } else if (format == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else {
    if (lose) lost_ = true;
    *format = format_;
  }
  return state_->Log(call);
}

Result MemorySurface::Lock(SurfaceDesc* desc, uint32_t flags) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kLock, id_, flags);
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  if (desc == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else if (lost_) {
    // Loss is tested before the lock state, so a surface that is both locked and lost answers
    // DDERR_SURFACELOST.
    call.result = DDERR_SURFACELOST;
  } else if (locked_) {
    // Locks do not nest: a second Lock is refused at once, whatever the flags, and one Unlock
    // frees the surface.
    call.result = DDERR_SURFACEBUSY;
  } else {
    locked_ = true;
    desc->width = width_;
    desc->height = height_;
    desc->pitch = pitch_;
    desc->pixels = Origin();
    desc->format = format_;
  }
  return state_->Log(call);
}

Result MemorySurface::Unlock() {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kUnlock, id_);
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  // lost_ is not tested here, so a surface lost while locked can still be unlocked, and a losing
  // fault takes effect without failing this call.
  if (!locked_) {
    call.result = DDERR_NOTLOCKED;
  } else {
    locked_ = false;
  }
  return state_->Log(call);
}

Result MemorySurface::IsLost() {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kIsLost, id_);
  // A losing fault on this operation makes the loss show up in this very answer, because lost_ is
  // set before it is read below. A plain fault returns its code and leaves the surface as it was.
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  if (lost_) {
    call.result = DDERR_SURFACELOST;
  }
  return state_->Log(call);
}

Result MemorySurface::Restore() {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kRestore, id_);
  Result code;
  bool lose;
  if (state_->TakeFault(call.op, id_, &code, &lose)) {
    // A failed restore leaves the surface lost (a lose fault keeps or makes it lost).
    if (lose) lost_ = true;
    call.result = lose ? DDERR_SURFACELOST : code;
  } else {
    // Only the flag is cleared; the pixels keep what they held before the loss.
    lost_ = false;
    if (back_ != nullptr) back_->lost_ = false;  // the whole flip chain comes back
  }
  return state_->Log(call);
}

Result MemorySurface::Blt(const Rect* dst, DisplaySurface* src, const Rect* srcRect, uint32_t flags,
                          uint32_t fillColour) {
  Guard g(state_->mutex);
  MemorySurface* source = AsMemorySurface(src);
  DisplayCall call = MakeCall(DisplayOp::kBlt, id_, flags);
  call.other = source != nullptr ? source->id_ : 0;
  call.value = fillColour;
  // The comma keeps both assignments under the if. hasDst and hasSrc let the log tell a null
  // rectangle from one whose edges are all 0.
  if (dst != nullptr) call.dst = *dst, call.hasDst = true;
  if (srcRect != nullptr) call.src = *srcRect, call.hasSrc = true;
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  // Null is a valid source, as for a colour fill, but a surface of another implementation is not:
  // the copy needs the members of MemorySurface.
  if (src != nullptr && source == nullptr) {
    call.result = DDERR_INVALIDOBJECT;
  } else {
    call.result = BltLocked(dst, source, srcRect, flags, fillColour);
  }
  return state_->Log(call);
}

Result MemorySurface::Flip(DisplaySurface* override, uint32_t flags) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kFlip, id_, flags);
  bool lose = false;
  // The loss goes into a local flag instead of lost_, because Lose must pass it on to the back
  // buffer too. The lost_ test further down then gives the result.
  const bool failed = state_->FailUnlessLost(&call, id_, &lose);
  if (lose) Lose();  // the whole flip chain
  if (failed) return state_->Log(call);
  if (back_ == nullptr) {
    // An override is accepted only if it is the back buffer itself; any other surface, a foreign
    // one included, is refused below.
    call.result = DDERR_NOTFLIPPABLE;
  } else if (override != nullptr && AsMemorySurface(override) != back_) {
    call.result = DDERR_INVALIDPARAMS;
  } else if (lost_ || back_->lost_) {
    call.result = DDERR_SURFACELOST;
  } else if (locked_ || back_->locked_) {
    // The swap would give the pixels a lock holder is writing to the other surface, so neither of
    // the two may be locked.
    call.result = DDERR_SURFACEBUSY;
  } else {
    // The contents change places while the surface objects, their ids and their references stay.
    // The back buffer afterwards holds the picture that was shown before.
    std::swap(memory_, back_->memory_);
    if (state_->config.keepRecords) {
      FlipRecord record;
      record.surface = id_;
      // Taken after the swap, so the record holds the picture now shown. The palette is copied
      // too, since its entries can change later; without a palette the record's stays empty.
      record.pixels = Pixels();
      if (palette_ != nullptr) {
        record.palette.assign(palette_->entries_, palette_->entries_ + 256);
      }
      state_->flips.push_back(std::move(record));
    }
  }
  return state_->Log(call);
}

Result MemorySurface::GetAttachedSurface(uint32_t caps, DisplaySurface** surface) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kGetAttachedSurface, id_, caps);
  Result code;
  bool lose;
  if (state_->TakeFault(call.op, id_, &code, &lose) && !lose) {
    call.result = code;
  } else if (surface == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else if (!(caps & DDSCAPS_BACKBUFFER) || back_ == nullptr) {
    call.result = DDERR_NOTFOUND;
  } else {
    // The caller gets a reference of its own and has to release it, apart from the one the front
    // surface holds.
    ++back_->refs_;
    *surface = back_;
  }
  return state_->Log(call);
}

Result MemorySurface::SetPalette(DisplayPalette* palette) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kSetPalette, id_);
  MemoryPalette* p = AsMemoryPalette(palette);
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  // A null palette is allowed and detaches the current one, though only on an 8-bit surface that
  // is not lost.
  if (palette != nullptr && p == nullptr) {
    call.result = DDERR_INVALIDOBJECT;
  } else if (FormatBytesPerPixel(format_) != 1) {
    call.result = DDERR_NOTPALETTIZED;
  } else if (lost_) {
    call.result = DDERR_SURFACELOST;
  } else {
    // The new palette gains its reference before the old one loses its own; in the other order,
    // setting the same palette again could free it in between.
    if (p != nullptr) ++p->refs_;
    if (palette_ != nullptr) palette_->Release();
    palette_ = p;
  }
  return state_->Log(call);
}

Result MemorySurface::UpdateOverlay(const Rect* srcRect, DisplaySurface* dst, const Rect* dstRect,
                                    uint32_t flags, uint32_t ddfx) {
  Guard g(state_->mutex);
  MemorySurface* target = AsMemorySurface(dst);
  DisplayCall call = MakeCall(DisplayOp::kUpdateOverlay, id_, flags);
  call.other = target != nullptr ? target->id_ : 0;
  call.value = ddfx;
  if (dstRect != nullptr) call.dst = *dstRect, call.hasDst = true;
  if (srcRect != nullptr) call.src = *srcRect, call.hasSrc = true;
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  if (!(caps_ & DDSCAPS_OVERLAY)) {
    call.result = DDERR_NOTAOVERLAYSURFACE;
  } else if (lost_) {
    call.result = DDERR_SURFACELOST;
  } else if (flags & DDOVER_HIDE) {
    overlay_.shown = false;
  } else if (flags & DDOVER_SHOW) {
    const Rect s = srcRect != nullptr
                       ? *srcRect
                       : Rect{0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_)};
    if (target == nullptr) {
      call.result = DDERR_INVALIDPARAMS;
    } else if (target->lost_) {
      call.result = DDERR_SURFACELOST;
    } else {
      const Rect d = dstRect != nullptr ? *dstRect
                                        : Rect{0, 0, static_cast<int32_t>(target->width_),
                                               static_cast<int32_t>(target->height_)};
      // Both rectangles must lie within their surfaces. Nothing has been stored up to here, so a
      // refused call leaves the overlay as it was.
      if (!RectInside(s, width_, height_) || !RectInside(d, target->width_, target->height_)) {
        call.result = DDERR_INVALIDRECT;
      } else {
        overlay_.shown = true;
        overlay_.src = s;
        overlay_.dst = d;
        overlay_.ddfx = (flags & DDOVER_DDFX) ? ddfx : 0;
        // Kept as an id and not as a pointer, so the overlay holds no reference and cannot dangle
        // when the target is freed.
        overlay_.dstSurface = target->id_;
      }
    }
  }
  return state_->Log(call);
}

Result MemorySurface::SetColorKey(uint32_t flags, uint32_t low, uint32_t high) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kSetColorKey, id_, flags);
  call.value = low;
  if (state_->FailUnlessLost(&call, id_, &lost_)) return state_->Log(call);
  if (lost_) {
    call.result = DDERR_SURFACELOST;
  } else {
    // One key is kept for each surface, and a later call replaces it, flags included.
    overlay_.colorKeyFlags = flags;
    overlay_.colorKeyLow = low;
    overlay_.colorKeyHigh = high;
  }
  return state_->Log(call);
}

MemorySurface* AsMemorySurface(DisplaySurface* surface) {
  return dynamic_cast<MemorySurface*>(surface);
}

// ---- device --------------------------------------------------------------------------

class MemoryDisplayDevice : public DisplayDevice {
 public:
  explicit MemoryDisplayDevice(std::shared_ptr<MemoryDisplayState> state)
      : state_(std::move(state)) {
    ++state_->liveObjects;
  }

  uint32_t AddRef() override {
    Guard g(state_->mutex);
    return ++refs_;
  }

  uint32_t Release() override {
    // Keeps the mutex alive past the deletion, as in MemoryPalette::Release.
    std::shared_ptr<MemoryDisplayState> keep = state_;
    Guard g(keep->mutex);
    uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  Result QueryDevice2(DisplayDevice** device2) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kQueryDevice2, 0);
    if (!Fault(&call)) {
      if (device2 == nullptr) {
        call.result = DDERR_INVALIDPARAMS;
      } else {
        // Both pointers name the same object, so each of them needs its own Release.
        ++refs_;
        *device2 = this;
      }
    }
    return state_->Log(call);
  }

  Result SetCooperativeLevel(WindowHandle, uint32_t flags) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kSetCooperativeLevel, 0, flags);
    if (!Fault(&call)) state_->cooperativeLevel = flags;
    return state_->Log(call);
  }

  Result SetDisplayMode(uint32_t width, uint32_t height, uint32_t bits) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kSetDisplayMode, 0, bits);
    if (!Fault(&call)) {
      MemoryDisplayConfig& c = state_->config;
      PixelFormat format;
      bool known = true;
      // 24 and 32 bits both give the 32-bit format, and 16 takes the layout the configuration
      // names, 555 or 565 for example.
      switch (bits) {
        case 8:
          format = PixelFormatPal8();
          break;
        case 15:
          format = PixelFormat555();
          break;
        case 16:
          format = c.format16;
          break;
        case 24:
        case 32:
          format = PixelFormat888();
          break;
        default:
          known = false;
          break;
      }
      if (!known || width == 0 || height == 0 || width > kMaxMemorySurfaceSide ||
          height > kMaxMemorySurfaceSide) {
        call.result = DDERR_INVALIDMODE;
      } else {
        // Applies to surfaces created from now on; existing ones keep the size and format they
        // were made with. A refused mode leaves the configuration unchanged.
        c.width = width;
        c.height = height;
        c.format = format;
      }
    }
    return state_->Log(call);
  }

  Result RestoreDisplayMode() override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kRestoreDisplayMode, 0);
    // The return value is not needed, as a fault has already put its code into call.result. The
    // mode in the configuration is not touched.
    Fault(&call);
    return state_->Log(call);
  }

  Result CreateSurface(const SurfaceRequest& request, DisplaySurface** surface) override;

  Result CreatePalette(uint32_t flags, const PaletteEntry* entries,
                       DisplayPalette** palette) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kCreatePalette, 0, flags);
    if (!Fault(&call)) {
      if (palette == nullptr || !(flags & DDPCAPS_8BIT)) {
        call.result = DDERR_INVALIDPARAMS;
      } else {
        *palette = new MemoryPalette(state_, entries);
      }
    }
    return state_->Log(call);
  }

  Result GetCaps(DisplayCaps* hardware, DisplayCaps* emulated) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kGetCaps, 0);
    if (!Fault(&call)) {
      if (hardware != nullptr) hardware->caps = state_->config.hardwareCaps;
      if (emulated != nullptr) emulated->caps = state_->config.emulatedCaps;
    }
    return state_->Log(call);
  }

  Result GetFourCcCodes(uint32_t* count, uint32_t* codes) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kGetFourCcCodes, 0);
    if (!Fault(&call)) {
      if (count == nullptr) {
        call.result = DDERR_INVALIDPARAMS;
      } else {
        // YUY2 is the one code this display can report, and either of the two hardware bits is
        // enough for it.
        const uint32_t available =
            (state_->config.hardwareCaps & (DDCAPS_BLTFOURCC | DDCAPS_OVERLAYFOURCC)) ? 1 : 0;
        // codes is written only if there is room, but *count becomes the number available in any
        // case. A caller can thus ask with null codes first and then call again with a buffer.
        if (codes != nullptr && *count > 0 && available > 0) codes[0] = kFourCcYuy2;
        *count = available;
      }
    }
    return state_->Log(call);
  }

  Result WaitForVerticalBlank(uint32_t flags) override {
    Guard g(state_->mutex);
    DisplayCall call = MakeCall(DisplayOp::kWaitForVerticalBlank, 0, flags);
    Fault(&call);
    return state_->Log(call);
  }

 private:
  ~MemoryDisplayDevice() override { --state_->liveObjects; }

  // True (with call->result set) when a fault makes this call fail; surface is the id
  // the fault must name (0: the device itself).
  bool Fault(DisplayCall* call, int32_t surface = 0) {
    Result code;
    bool lose;
    if (!state_->TakeFault(call->op, surface, &code, &lose)) return false;
    // A device has no lost flag to set, so a losing fault simply becomes DDERR_SURFACELOST.
    call->result = lose ? DDERR_SURFACELOST : code;
    return true;
  }

  // Shared with the display and with the surfaces and palettes made here, so these objects may be
  // released in any order, even after the display is gone.
  std::shared_ptr<MemoryDisplayState> state_;
  uint32_t refs_ = 1;
};

Result MemoryDisplayDevice::CreateSurface(const SurfaceRequest& request, DisplaySurface** surface) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kCreateSurface, 0, request.caps);
  const MemoryDisplayConfig& c = state_->config;
  const uint32_t caps = request.caps;
  // Passing the next id lets a fault name a surface before it exists. A refused call uses up no
  // id, so the retry is checked against the same one.
  if (Fault(&call, state_->nextId)) return state_->Log(call);  // the surface it would create
  if (surface == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
    return state_->Log(call);
  }
  *surface = nullptr;
  // Size and format of a primary surface come from the current display mode; the request's own are
  // not read.
  if (caps & DDSCAPS_PRIMARYSURFACE) {
    if (state_->primaryExists) {
      call.result = DDERR_PRIMARYSURFACEALREADYEXISTS;
      return state_->Log(call);
    }
    // The flip bit without a back buffer count gives a plain primary surface, on which Flip
    // answers DDERR_NOTFLIPPABLE.
    const bool chain = (caps & DDSCAPS_FLIP) && request.backBufferCount > 0;
    if (chain && request.backBufferCount != 1) {
      call.result = DDERR_INVALIDPARAMS;  // one back buffer is all this display keeps
      return state_->Log(call);
    }
    auto* primary = new MemorySurface(state_, state_->nextId++, caps, c.width, c.height, c.format);
    if (chain) {
      // The back buffer takes the id right after the primary's. Its first reference belongs to the
      // primary, which drops it in FreeLocked.
      auto* back = new MemorySurface(state_, state_->nextId++, DDSCAPS_BACKBUFFER, c.width,
                                     c.height, c.format);
      primary->back_ = back;
      back->front_ = primary;
    }
    state_->primaryExists = true;
    // Puts the new id into the log entry; a refused creation is logged with 0.
    call.surface = primary->id_;
    *surface = primary;
    return state_->Log(call);
  }
  if (!(caps & (DDSCAPS_OFFSCREENPLAIN | DDSCAPS_OVERLAY))) {
    call.result = DDERR_INVALIDCAPS;
    return state_->Log(call);
  }
  if (request.width == 0 || request.height == 0) {
    call.result = DDERR_INVALIDPARAMS;
    return state_->Log(call);
  }
  if (request.width > kMaxMemorySurfaceSide || request.height > kMaxMemorySurfaceSide) {
    call.result = DDERR_TOOBIGSIZE;
    return state_->Log(call);
  }
  PixelFormat format = c.format;
  if (request.hasPixelFormat) {
    format = request.format;
    if (format.flags & DDPF_FOURCC) {
      if (format.fourCc != kFourCcYuy2) {
        call.result = DDERR_INVALIDPIXELFORMAT;
        return state_->Log(call);
      }
      // The standard description replaces the caller's, so a wrong bit count or stray masks in the
      // request do no harm later.
      format = PixelFormatYuy2();
      // Overlays and plain surfaces need different hardware bits, so YUY2 may work for one and be
      // refused for the other.
      const uint32_t needed = (caps & DDSCAPS_OVERLAY) ? DDCAPS_OVERLAYFOURCC : DDCAPS_BLTFOURCC;
      if (!(c.hardwareCaps & needed)) {
        call.result = DDERR_UNSUPPORTEDFORMAT;
        return state_->Log(call);
      }
    } else if (format.rgbBitCount != 8 && format.rgbBitCount != 16 && format.rgbBitCount != 32) {
      call.result = DDERR_INVALIDPIXELFORMAT;
      return state_->Log(call);
    }
  }
  // Reached by overlays in RGB or in the display's own format; a YUY2 overlay without this bit has
  // already been refused above as an unsupported format.
  if ((caps & DDSCAPS_OVERLAY) && !(c.hardwareCaps & DDCAPS_OVERLAYFOURCC)) {
    call.result = DDERR_NOOVERLAYHW;
    return state_->Log(call);
  }
  auto* created =
      new MemorySurface(state_, state_->nextId++, caps, request.width, request.height, format);
  call.surface = created->id_;
  *surface = created;
  return state_->Log(call);
}

// ---- display system ------------------------------------------------------------------

MemoryDisplay::MemoryDisplay(const MemoryDisplayConfig& config)
    : state_(std::make_shared<MemoryDisplayState>()) {
  state_->config = config;
}

MemoryDisplay::~MemoryDisplay() = default;

Result MemoryDisplay::EnumerateDevices(EnumCallback callback, void* context) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kEnumerateDevices, 0);
  if (state_->FailWithFault(&call, 0)) return state_->Log(call);
  if (callback == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else {
    // Clamped because the count indexes tables of four entries: a configured 9 lists 4 devices, a
    // negative number none.
    const int32_t count = std::clamp(state_->config.deviceCount, 0, kMaxDevices);
    for (int32_t i = 0; i < count; ++i) {
      DisplayDeviceInfo info;
      info.id = i == 0 ? nullptr : &kDeviceIds[i];
      info.description = kDeviceDescriptions[i];
      info.driverName = kDeviceDrivers[i];
      // The callback runs with the mutex held. It may call the display again on the same thread,
      // as the mutex is recursive, and such calls reach the log before this one.
      if (callback(info, context) == 0) break;
    }
  }
  return state_->Log(call);
}

Result MemoryDisplay::CreateDevice(const void* id, DisplayDevice** device) {
  Guard g(state_->mutex);
  DisplayCall call = MakeCall(DisplayOp::kCreateDevice, 0);
  const int32_t count = std::clamp(state_->config.deviceCount, 0, kMaxDevices);
  // Ids are compared by address, so only null or a pointer handed out by EnumerateDevices is
  // accepted. With a count of 2, that means null and the address of entry 1; with a count of 0
  // even null is refused.
  bool known = id == nullptr && count > 0;
  for (int32_t i = 1; i < count; ++i) known = known || id == &kDeviceIds[i];
  if (state_->FailWithFault(&call, 0)) return state_->Log(call);
  if (device == nullptr) {
    call.result = DDERR_INVALIDPARAMS;
  } else if (!known) {
    call.result = DDERR_INVALIDDIRECTDRAWGUID;
  } else {
    *device = new MemoryDisplayDevice(state_);
  }
  return state_->Log(call);
}

void MemoryDisplay::AddFault(const DisplayFault& fault) {
  Guard g(state_->mutex);
  // Added at the end: among faults that match the same call, the one added first is used up before
  // the next gets its turn.
  state_->faults.push_back(fault);
}

void MemoryDisplay::ClearFaults() {
  Guard g(state_->mutex);
  state_->faults.clear();
}

void MemoryDisplay::LoseAllSurfaces() {
  Guard g(state_->mutex);
  // Marks back buffers and offscreen surfaces too, since the list holds every living surface of
  // this display.
  for (MemorySurface* s : state_->surfaces) s->lost_ = true;
}

std::vector<DisplayCall> MemoryDisplay::Calls() const {
  Guard g(state_->mutex);
  return state_->calls;
}

int32_t MemoryDisplay::CountCalls(DisplayOp op, int32_t surface) const {
  Guard g(state_->mutex);
  int32_t n = 0;
  for (const DisplayCall& c : state_->calls) {
    // Surface 0 counts the operation on all surfaces; refused calls count as well.
    if (c.op == op && (surface == 0 || c.surface == surface)) ++n;
  }
  return n;
}

void MemoryDisplay::ClearCalls() {
  Guard g(state_->mutex);
  state_->calls.clear();
}

std::vector<FlipRecord> MemoryDisplay::Flips() const {
  Guard g(state_->mutex);
  return state_->flips;
}

int32_t MemoryDisplay::LiveObjects() const {
  Guard g(state_->mutex);
  // Devices, surfaces and palettes not yet freed. After a clean shutdown this is 0, and a larger
  // number means a missing Release.
  return state_->liveObjects;
}

MemorySurface* MemoryDisplay::FindSurface(int32_t id) const {
  Guard g(state_->mutex);
  for (MemorySurface* s : state_->surfaces) {
    // No reference is added, so the pointer is valid only while somebody else keeps the surface
    // alive.
    if (s->id_ == id) return s;
  }
  return nullptr;
}

MemoryDisplayConfig MemoryDisplay::Config() const {
  Guard g(state_->mutex);
  return state_->config;
}

void MemoryDisplay::SetHardwareCaps(uint32_t caps) {
  Guard g(state_->mutex);
  state_->config.hardwareCaps = caps;
}

// Uses the same public calls as the engine, so injected faults and the log apply here too. On
// failure everything made so far is released and an empty chain is returned.
MemoryDisplay::Chain MemoryDisplay::CreateChain(bool backBuffer) {
  Chain chain;
  if (CreateDevice(nullptr, &chain.device) != kOk) return Chain{};
  SurfaceRequest request;
  request.caps = DDSCAPS_PRIMARYSURFACE;
  if (backBuffer) {
    request.caps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    request.backBufferCount = 1;
  }
  if (chain.device->CreateSurface(request, &chain.primary) != kOk) {
    ReleaseChain(&chain);
    return Chain{};
  }
  // Gives the chain its own reference to the back buffer, which ReleaseChain drops separately from
  // the primary's.
  if (backBuffer && chain.primary->GetAttachedSurface(DDSCAPS_BACKBUFFER, &chain.back) != kOk) {
    ReleaseChain(&chain);
    return Chain{};
  }
  return chain;
}

// Copes with a partly built chain by skipping null members. The chain is emptied at the end, so a
// second call does nothing.
void MemoryDisplay::ReleaseChain(Chain* chain) {
  if (chain->back != nullptr) chain->back->Release();
  if (chain->primary != nullptr) chain->primary->Release();
  if (chain->device != nullptr) chain->device->Release();
  *chain = Chain{};
}

}  // namespace kinemor
