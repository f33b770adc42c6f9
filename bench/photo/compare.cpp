// Our decoders against speed anchors on 12 photographs at 640 x 480: BLW, DXR
// and FEH key frames against TurboJPEG (accurate DCT, 4:2:0) at about the same
// bits per pixel, the FEH motion frame and the KRN inter frame against a
// memcpy of their output, the KRN LZ unpacker against LZ4. Every decode is
// checked before anything is timed; the table gives speed ratios (anchor time
// / our time, medians over interleaved rounds) and the goals.
// jpeglib.h needs size_t and FILE declared before it.
// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <lz4.h>
#include <turbojpeg.h>

#include <cstring>
#include <memory>

#include "base/pixel_format.h"
#include "base/play_context.h"
#include "bench/harness.h"
#include "codecs/blw/blw.h"
#include "codecs/blw/blw_encoder.h"
#include "codecs/dxr/dxr.h"
#include "codecs/dxr/dxr_encoder.h"
#include "codecs/feh/feh.h"
#include "codecs/feh/feh_encoder.h"
#include "codecs/feh/feh_internal.h"
#include "codecs/krn/krn.h"
#include "codecs/krn/krn_encoder.h"
#include "codecs/krn/krn_internal.h"

namespace kinemor {
namespace {

using bench::Photo;
using bench::Require;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kW = 640, kH = 480;
// Held as 64 bits so that sizes derived from it, such as three or four bytes per pixel, are
// computed without narrow intermediates.
constexpr int64_t kPixels = int64_t{kW} * kH;
// At 640 x 480, 1 bit per pixel is 38400 bytes a frame. The lossy codecs and the JPEG anchor are
// all searched to this rate, so their decoders get about the same amount of coded data.
constexpr double kTargetBits = 1.0;

// A display of one pixel format and output mode, with its target picture.
struct Display {
  MovieDesc desc{};
  // The unique_ptr keeps the context on the heap and makes Display non-copyable. That protects
  // target, which points into pixels and would go on pointing at the original after a copy.
  std::unique_ptr<PlayContext> ctx = std::make_unique<PlayContext>();
  Bytes pixels;
  OutputTarget target;

  Display(const DisplayFormat& f, int32_t outputMode = OUTPUT_RGB) {
    ctx->outputMode = outputMode;
    desc.gamma = 100;
    UseFormat(f, &desc, ctx.get());
    desc.movieWidth = kW;
    desc.movieHeight = kH;
    // In any mode other than RGB the format's own pixel size does not count: the surface then
    // takes 2 bytes per pixel.
    const int32_t bytes = outputMode != OUTPUT_RGB ? 2 : f.bytesPerPixel;
    pixels.assign(static_cast<size_t>(kPixels) * bytes, 0);
    target = OutputTarget{pixels.data(), kW * bytes, kW, kH, bytes};
  }
  // Runs for every Display, whichever codec it was used with, so both calls have to accept a
  // context in which their codec never decoded anything.
  ~Display() {
    FehReleaseBuffers(ctx.get());
    KrnReleaseBuffers(ctx.get());
  }
  // Byte 4 of the payload holds the quantiser. It goes into the context first because the decoder
  // reads it there, and a Display that decodes many frames would otherwise keep the value of the
  // last one.
  void Blw(const Bytes& p) {
    ctx->frameQuantiser = p[4];
    BlwDecodeFrame(ctx.get(), p.data(), static_cast<int32_t>(p.size()), target);
  }
  // Beside the quantiser in byte 4, byte 7 carries the clamp flag. The mask leaves 0 or 2. The
  // payload must have at least 8 bytes, which is not tested here.
  void Dxr(const Bytes& p) {
    ctx->frameQuantiser = p[4];
    ctx->dxrClampOutput = p[7] & 2;
    DxrDecodeFrame(ctx.get(), p.data(), static_cast<int32_t>(p.size()), target);
  }
  void Feh(const Bytes& p, int32_t frameType) {
    FehDecodeFrame(ctx.get(), p.data(), static_cast<int32_t>(p.size()), target, frameType);
  }
  // PSNR of a 32-bit (blue, green, red, x) picture against the photograph.
  double Psnr32(const Photo& photo) const {
    Bytes rgb(static_cast<size_t>(3 * kPixels));
    for (int64_t i = 0; i < kPixels; ++i) {
      // Each pixel is stored as blue, green, red, x, so offset 2 - c picks red for c = 0 and blue
      // for c = 2. The fixed step of 4 bytes means this works only on a 32-bit Display.
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = pixels[4 * i + 2 - c];
    }
    return bench::Psnr(rgb.data(), photo.rgb.data(), rgb.size());
  }
};

// The photograph moved by (dx, dy), edges repeated: a pan.
Photo Pan(const Photo& p, int32_t dx, int32_t dy) {
  // Starting from a copy takes over the name and size; the loops then replace every pixel.
  Photo q = p;
  for (int32_t y = 0; y < kH; ++y) {
    for (int32_t x = 0; x < kW; ++x) {
      // Each pixel is fetched from (x + dx, y + dy), so the content moves left and up for positive
      // values. With dx = 2 the columns 637, 638 and 639 all read source column 639.
      const int32_t sx = std::clamp(x + dx, 0, kW - 1), sy = std::clamp(y + dy, 0, kH - 1);
      std::memcpy(&q.rgb[3 * (y * kW + x)], &p.rgb[3 * (sy * kW + sx)], 3);
    }
  }
  return q;
}

// 8-bit palettised form: a 6 x 7 x 6 palette of evenly spread levels.
struct Palettised {
  Bytes indices;
  Bytes palette;  // 252 x r, g, b
};
Palettised Palettise(const Photo& p) {
  Palettised r;
  constexpr int32_t kLevels[3] = {6, 7, 6};
  for (int32_t i = 0; i < 6 * 7 * 6; ++i) {
    // Splits the index into its red, green and blue levels. Index 100 gives 2, 2 and 4, since 2 *
    // 42 + 2 * 6 + 4 = 100, and its colour is 102, 85, 204.
    const int32_t idx[3] = {i / 42, (i / 6) % 7, i % 6};
    for (int c = 0; c < 3; ++c)
      r.palette.push_back(static_cast<uint8_t>(idx[c] * 255 / (kLevels[c] - 1)));
  }
  r.indices.resize(static_cast<size_t>(kPixels));
  for (int64_t i = 0; i < kPixels; ++i) {
    int32_t q[3];
    // Adding 127 rounds to the nearest level. A red value of 128 gives (640 + 127) / 255 = 3,
    // which stands for 153.
    for (int c = 0; c < 3; ++c) q[c] = (p.rgb[3 * i + c] * (kLevels[c] - 1) + 127) / 255;
    // The inverse of the split above. The largest value is 5 * 42 + 6 * 6 + 5 = 251, so every
    // index fits in a byte and lies within the 252 palette entries.
    r.indices[i] = static_cast<uint8_t>(q[0] * 42 + q[1] * 6 + q[2]);
  }
  return r;
}

Bytes JpegAt(tjhandle tj, const Photo& p, int32_t quality) {
  // A null pointer with size 0 makes TurboJPEG allocate the output itself. The buffer then belongs
  // to the library's allocator, so it is copied and given back with tjFree.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  Require(tjCompress2(tj, p.rgb.data(), kW, 0, kH, TJPF_RGB, &out, &size, TJSAMP_420, quality,
                      TJFLAG_ACCURATEDCT) == 0,
          "TurboJPEG compress");
  Bytes b(out, out + size);
  tjFree(out);
  return b;
}

// libjpeg-turbo's own 5-6-5 output (the TurboJPEG API has no 16-bit format).
struct Jpeg565 {
  jpeg_decompress_struct info{};
  jpeg_error_mgr error{};
  // The error manager has to be in place before the decompressor is created, since creation can
  // already report errors. Because info points at the error member, the object must not be copied
  // or moved. The standard handler ends the program on a fatal error.
  Jpeg565() {
    info.err = jpeg_std_error(&error);
    jpeg_create_decompress(&info);
  }
  ~Jpeg565() { jpeg_destroy_decompress(&info); }
  // One decompressor serves all calls, and each call must run through to jpeg_finish_decompress
  // before the next can start. The image has to be kW wide, and out must hold 2 bytes for each of
  // its pixels.
  void Decode(const Bytes& jpeg, uint8_t* out) {
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    // Set after jpeg_read_header, which fills in defaults and would overwrite earlier choices.
    // JDCT_ISLOW is the accurate integer DCT, matching the flag used with TurboJPEG.
    info.out_color_space = JCS_RGB565;
    info.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
      // The library writes straight into the output row, so no copy is added to the time of the
      // anchor.
      JSAMPROW row = out + static_cast<size_t>(info.output_scanline) * kW * 2;
      jpeg_read_scanlines(&info, &row, 1);
    }
    // Allowed only once all scanlines have been read, which the loop above ensures.
    jpeg_finish_decompress(&info);
  }
};

struct Fixture {
  Bytes blw, dxr, fehKey, jpeg;
  Bytes fehKeyPicture;      // the encoder's decoded picture buffer
  Bytes fehPanKey, fehPan;  // FEH key frame and a not-kept motion frame of a pan
  Bytes fehPanPicture;
  Palettised krn, krnPanned;
  // Both compress the same index picture, one with each packer, so the two unpackers produce
  // identical output.
  Bytes krnLz, lz4;
  Bytes krnKey, krnInterTo, krnInterBack;  // key of krn, inter frames there and back
};

double Bits(const Bytes& b) { return 8.0 * static_cast<double>(b.size()) / kPixels; }

// Makes every payload for one photograph. For each lossy codec the quality search encodes the
// picture again and again, and the setting found is then encoded once more to keep. A failed
// TurboJPEG, LZ4 or KRN encode ends the program here, before anything is timed.
Fixture Build(const Photo& p, tjhandle tj) {
  Fixture f;
  auto blwAt = [&](int32_t q) {
    BlwEncodeOptions o;
    o.quantiser = q;
    return BlwEncodeFrame(p.rgb.data(), kW, kH, 3 * kW, nullptr, o);
  };
  // BLW grows finer, and so larger, as its quantiser rises; that is what the true argument tells
  // the search.
  f.blw = blwAt(bench::SearchQuality(0, 100, true, kTargetBits, kPixels,
                                     [&](int32_t q) { return blwAt(q).size(); }));
  // Converted once, outside the search, because the planes do not depend on the quantiser.
  const DxrPicture dxrPicture = DxrPictureFromRgb(p.rgb.data(), kW, kH, 3 * kW);
  // Quantiser bytes 0 to 106 grow finer, except 100 (flat weights): knob k skips it.
  auto dxrAt = [&](int32_t k) { return DxrEncodeFrame(dxrPicture, {k < 100 ? k : k + 1, true}); };
  // Knob values up to 99 are used as they are, 100 becomes 101, and 105 becomes 106, so the search
  // sees an unbroken scale.
  f.dxr = dxrAt(bench::SearchQuality(0, 105, true, kTargetBits, kPixels,
                                     [&](int32_t k) { return dxrAt(k).size(); }));
  const FehPlanes planes = FehPlanesFromRgb(p.rgb.data(), kW, kH, 3 * kW);
  auto fehAt = [&](int32_t q) {
    FehEncoderOptions o;
    o.quantiser = q;
    // A new encoder for every trial, so that no state from one quantiser reaches the next.
    FehEncoder e(o);
    return e.EncodeKey(planes);
  };
  // For FEH a larger quantiser is coarser and the frame shrinks, hence false: the search moves
  // towards larger values while the frame is still too big.
  const int32_t fehQ = bench::SearchQuality(1, 127, false, kTargetBits, kPixels,
                                            [&](int32_t q) { return fehAt(q).size(); });
  {
    FehEncoderOptions o;
    o.quantiser = fehQ;
    FehEncoder e(o);
    f.fehKey = e.EncodeKey(planes);
    f.fehKeyPicture = e.decoded();
    // Set after the first encoder was built, so it applies to the pan encoder only. A range of 4
    // covers the pan of (2, 1).
    o.searchRange = 4;
    FehEncoder pan(o);
    // The pan encoder needs its own key frame, because the motion frame is predicted from what
    // this encoder decoded. A decoder has to be given the pair in the same order.
    f.fehPanKey = pan.EncodeKey(planes);
    const Photo moved = Pan(p, 2, 1);
    f.fehPan = pan.EncodeNotKept(FehPlanesFromRgb(moved.rgb.data(), kW, kH, 3 * kW));
    f.fehPanPicture = pan.decoded();
  }
  f.jpeg = JpegAt(tj, p, bench::SearchQuality(1, 100, true, kTargetBits, kPixels, [&](int32_t q) {
                    return JpegAt(tj, p, q).size();
                  }));

  f.krn = Palettise(p);
  f.krnPanned = Palettise(Pan(p, 2, 1));
  // Lossless, so there is no rate to search for: the stream is as long as the picture makes it.
  f.krnLz = KrnPackLz(f.krn.indices.data(), static_cast<int32_t>(kPixels));
  // LZ4_compressBound gives the worst-case size, so compression can't fail for lack of room. The
  // vector is cut to the real length afterwards, which matters because its size is passed to the
  // decoder as the stream length.
  f.lz4.resize(static_cast<size_t>(LZ4_compressBound(static_cast<int>(kPixels))));
  const int lz4Bytes = LZ4_compress_fast(
      reinterpret_cast<const char*>(f.krn.indices.data()), reinterpret_cast<char*>(f.lz4.data()),
      static_cast<int>(kPixels), static_cast<int>(f.lz4.size()), 1);
  Require(lz4Bytes > 0, "LZ4 compress");
  f.lz4.resize(static_cast<size_t>(lz4Bytes));
  f.krnKey = KrnEncodeKeyFrame(kW, kH, f.krn.indices.data(), f.krn.palette.data(), 252);
  KrnInterOptions io;
  io.searchRange = 4;
  // The second frame undoes the first: applying both brings a context back to the picture it
  // started from. The timed loop can thus repeat the pair without decoding the key frame again.
  f.krnInterTo = KrnEncodeInterFrame(kW, kH, f.krn.indices.data(), f.krnPanned.indices.data(), io);
  f.krnInterBack =
      KrnEncodeInterFrame(kW, kH, f.krnPanned.indices.data(), f.krn.indices.data(), io);
  Require(!f.krnKey.empty() && !f.krnInterTo.empty() && !f.krnInterBack.empty(), "KRN encode");
  return f;
}

// Running means over the photographs. They start at 0 because main adds each photograph's share in
// turn.
struct Psnrs {
  double blw = 0, dxr = 0, feh = 0, jpeg = 0;
  double blwBits = 0, dxrBits = 0, fehBits = 0, jpegBits = 0;
};

}  // namespace
}  // namespace kinemor

// Runs in fixed stages: load the photographs, encode them all, verify every decoder, print rates
// and quality, then time the rows and print the table. A failed check ends the program with an
// error before timing starts.
int main(int argc, char** argv) {
  using namespace kinemor;
  // An optional argument times only the rows whose name contains it.
  const std::string filter = argc > 1 ? argv[1] : "";
  // A case-sensitive substring test. With no argument every ordinary row runs; with "BLW" both BLW
  // output formats do.
  auto want = [&](const std::string& what) {
    return filter.empty() || what.find(filter) != std::string::npos;
  };
  // Rows timed only when the argument names them (not in the default table).
  auto asked = [&](const std::string& what) {
    return !filter.empty() && what.find(filter) != std::string::npos;
  };
  const std::vector<Photo> photos = bench::LoadPhotos(12, kW, kH);
  tjhandle tjc = tjInitCompress();
  tjhandle tj = tjInitDecompress();
  std::vector<Fixture> fx;
  for (const Photo& p : photos) fx.push_back(Build(p, tjc));
  // Compression ends here. The decompression handle lives on to the end, because the anchor
  // lambdas use it.
  tjDestroy(tjc);
  const size_t n = photos.size();

  // Correctness first, and the quality of each codec at its setting.
  Psnrs q;
  {
    // All three codecs draw into this one Display, so each PSNR is taken straight after its
    // decode, before the next codec overwrites the pixels.
    Display d32(kRgb888);
    Bytes rgb(static_cast<size_t>(3 * kPixels));
    for (size_t i = 0; i < n; ++i) {
      d32.Blw(fx[i].blw);
      // Adding a share of 1 / n per photograph gives the mean of the dB values, not the PSNR of
      // the pooled error.
      q.blw += d32.Psnr32(photos[i]) / n;
      d32.Dxr(fx[i].dxr);
      q.dxr += d32.Psnr32(photos[i]) / n;
      d32.Feh(fx[i].fehKey, FRAME_FEH_KEY);
      // The picture buffer must match the encoder's byte for byte. A PSNR test alone would let
      // small drift through, and motion frames would then build on it.
      Require(
          std::equal(fx[i].fehKeyPicture.begin(), fx[i].fehKeyPicture.end(), d32.ctx->fehReference),
          "FEH key frame decodes differently from the encoder's picture");
      q.feh += d32.Psnr32(photos[i]) / n;
      Require(tjDecompress2(tj, fx[i].jpeg.data(), fx[i].jpeg.size(), rgb.data(), kW, 0, kH,
                            TJPF_RGB, TJFLAG_ACCURATEDCT) == 0,
              "TurboJPEG decode");
      q.jpeg += bench::Psnr(rgb.data(), photos[i].rgb.data(), rgb.size()) / n;
      q.blwBits += Bits(fx[i].blw) / n;
      q.dxrBits += Bits(fx[i].dxr) / n;
      q.fehBits += Bits(fx[i].fehKey) / n;
      q.jpegBits += Bits(fx[i].jpeg) / n;
      Bytes out(static_cast<size_t>(kPixels));
      Require(KrnUnpackLz(fx[i].krnLz.data(), static_cast<int32_t>(fx[i].krnLz.size()), out.data(),
                          static_cast<int32_t>(kPixels)) == kPixels &&
                  out == fx[i].krn.indices,
              "KRN LZ unpack");
      Require(LZ4_decompress_safe(reinterpret_cast<const char*>(fx[i].lz4.data()),
                                  reinterpret_cast<char*>(out.data()),
                                  static_cast<int>(fx[i].lz4.size()),
                                  static_cast<int>(kPixels)) == kPixels &&
                  out == fx[i].krn.indices,
              "LZ4 decompress");
    }
    // A coarse floor on the mean over all photographs, meant for grossly wrong output. Written as
    // v > 22, it also fails on NaN.
    for (double v : {q.blw, q.dxr, q.feh, q.jpeg}) Require(v > 22, "decoded pictures too far off");
  }
  std::printf("%zu photographs from %s at %d x %d\n", n, bench::kPhotoFolder, kW, kH);
  std::printf("%-10s %8s %8s\n", "codec", "bits/px", "PSNR dB");
  std::printf("%-10s %8.3f %8.2f\n%-10s %8.3f %8.2f\n%-10s %8.3f %8.2f\n%-10s %8.3f %8.2f\n\n",
              "BLW", q.blwBits, q.blw, "DXR", q.dxrBits, q.dxr, "FEH key", q.fehBits, q.feh,
              "TurboJPEG", q.jpegBits, q.jpeg);

  // One timed call decodes the whole set, so a call covers 12 * 307200 pixels, or 3.6864
  // megapixels.
  const double mp = n * kPixels / 1e6;
  std::vector<bench::Row> rows;
  // Shared by the anchors and sized for 4 bytes per pixel, the widest format among them.
  Bytes scratch(static_cast<size_t>(kPixels) * 4);
  // The returned lambda outlives this call, so format is captured by value. The fixtures, the
  // handle and the buffer are captured by reference and stay alive until the rows are done.
  auto tjTo = [&](int format) {
    return [&, format] {
      for (const Fixture& f : fx) {
        tjDecompress2(tj, f.jpeg.data(), f.jpeg.size(), scratch.data(), kW, 0, kH, format,
                      TJFLAG_ACCURATEDCT);
      }
    };
  };
  const std::function<void()> tj32 = tjTo(TJPF_BGRX);
  Jpeg565 jpeg565;
  const std::function<void()> tj565 = [&] {
    for (const Fixture& f : fx) jpeg565.Decode(f.jpeg, scratch.data());
  };
  // With row alignment 4 the planes need no padding, as 640 and 320 are both multiples of 4. They
  // fill 1.5 bytes per pixel of the scratch buffer.
  const std::function<void()> tjYuv = [&] {
    for (const Fixture& f : fx) {
      tjDecompressToYUV2(tj, f.jpeg.data(), f.jpeg.size(), scratch.data(), kW, 4, kH,
                         TJFLAG_ACCURATEDCT);
    }
  };
  for (const DisplayFormat* format : {&kRgb888, &kRgb565}) {
    Display d(*format);
    // Compares addresses: the loop runs over pointers to the two format objects themselves, so
    // identity tells them apart.
    const bool wide = format == &kRgb888;
    const std::function<void()>& anchor = wide ? tj32 : tj565;
    const std::string to = wide ? " -> 32-bit" : " -> 5-6-5";
    const std::string anchorName = wide ? "TurboJPEG -> 32-bit" : "libjpeg-turbo -> RGB565";
    if (want("BLW frame" + to))
      rows.push_back({"BLW frame" + to, anchorName,
                      bench::Interleave(
                          [&] {
                            // One context takes all the photographs in turn, which works because
                            // each frame stands alone and brings its own quantiser.
                            for (const Fixture& f : fx) d.Blw(f.blw);
                          },
                          anchor),
                      mp, "MP/s", 1.2});
    if (want("DXR frame" + to))
      rows.push_back({"DXR frame" + to, anchorName,
                      bench::Interleave(
                          [&] {
                            for (const Fixture& f : fx) d.Dxr(f.dxr);
                          },
                          anchor),
                      mp, "MP/s", 1.2});
    if (want("FEH key frame" + to))
      rows.push_back({"FEH key frame" + to, anchorName,
                      bench::Interleave(
                          [&] {
                            // Key frames do not depend on earlier ones, so a single context is
                            // enough here. The motion rows below need one context per photograph.
                            for (const Fixture& f : fx) d.Feh(f.fehKey, FRAME_FEH_KEY);
                          },
                          anchor),
                      mp, "MP/s", 1.2});
  }
  {
    // The overlay mode makes the surface YUY2. Its anchor stops at planar YUV, so neither side
    // converts to RGB.
    Display d(kRgb565, OUTPUT_OVERLAY);
    if (want("DXR frame -> YUY2"))
      rows.push_back({"DXR frame -> YUY2", "TurboJPEG -> planar YUV",
                      bench::Interleave(
                          [&] {
                            for (const Fixture& f : fx) d.Dxr(f.dxr);
                          },
                          tjYuv),
                      mp, "MP/s", 1.2});
  }
  {
    // FEH motion: each photograph's own context holds its key frame as the reference.
    std::vector<std::unique_ptr<Display>> ds;
    for (size_t i = 0; i < n; ++i) {
      ds.push_back(std::make_unique<Display>(kRgb888));
      // The key frame sets the reference and the not-kept frame leaves it alone. The motion frame
      // can therefore be decoded any number of times from here on, with the same result each time.
      ds[i]->Feh(fx[i].fehPanKey, FRAME_FEH_KEY);
      ds[i]->Feh(fx[i].fehPan, FRAME_FEH_NOT_KEPT);
      Require(
          std::equal(fx[i].fehPanPicture.begin(), fx[i].fehPanPicture.end(), ds[i]->ctx->fehExtra),
          "FEH motion frame decodes differently from the encoder's picture");
    }
    const size_t frameBytes = static_cast<size_t>(kPixels) * 4;
    Bytes from(frameBytes, 1);
    if (want("FEH motion frame (pan) -> 32-bit"))
      rows.push_back({"FEH motion frame (pan) -> 32-bit", "memcpy of the 32-bit frame",
                      bench::Interleave(
                          [&] {
                            // Goes round all contexts, so each call also moves to another set of
                            // reference, picture and pixel buffers for every frame.
                            for (size_t i = 0; i < n; ++i)
                              ds[i]->Feh(fx[i].fehPan, FRAME_FEH_NOT_KEPT);
                          },
                          [&] {
                            for (size_t i = 0; i < n; ++i)
                              std::memcpy(ds[i]->pixels.data(), from.data(), frameBytes);
                          }),
                      mp, "MP/s", 0.25});
    // Rows timed only when the argument names them: the output pass of the
    // same frames alone, on the 12 contexts and on one (a player showing one
    // movie), and the whole frame on one context.
    auto output = [&](size_t i) {
      // Reads the picture that the last motion decode left in fehExtra, so it has to run before
      // anything else writes to that buffer.
      FehOutputPicture(ds[i]->ctx.get(), ds[i]->ctx->fehExtra, kW, kH, kW, ds[i]->target);
    };
    auto copy = [&](size_t i) { std::memcpy(ds[i]->pixels.data(), from.data(), frameBytes); };
    if (asked("FEH output pass (pan) -> 32-bit"))
      rows.push_back({"FEH output pass (pan) -> 32-bit", "memcpy of the 32-bit frame",
                      bench::Interleave(
                          [&] {
                            for (size_t i = 0; i < n; ++i) output(i);
                          },
                          [&] {
                            for (size_t i = 0; i < n; ++i) copy(i);
                          }),
                      mp, "MP/s", 0.0});
    // A call handles one frame here, so the units per call are mp / n, or 0.3072 megapixels.
    if (asked("FEH one context: motion frame (pan) -> 32-bit"))
      rows.push_back({"FEH one context: motion frame (pan) -> 32-bit", "memcpy of the 32-bit frame",
                      bench::Interleave([&] { ds[0]->Feh(fx[0].fehPan, FRAME_FEH_NOT_KEPT); },
                                        [&] { copy(0); }),
                      mp / n, "MP/s", 0.25});
    if (asked("FEH one context: output pass (pan) -> 32-bit"))
      rows.push_back({"FEH one context: output pass (pan) -> 32-bit", "memcpy of the 32-bit frame",
                      bench::Interleave([&] { output(0); }, [&] { copy(0); }), mp / n, "MP/s",
                      0.0});
    // The macroblock walk alone, without the output pass: the picture units
    // written into each context's picture buffer (more rounds than the other
    // rows, for steadier medians).
    if (asked("FEH walk alone (pan)")) {
      // The headers are read and checked once in advance, so the timed part contains only the
      // macroblock walk.
      std::vector<FehHeader> headers(n);
      for (size_t i = 0; i < n; ++i) {
        Require(FehReadHeader(fx[i].fehPan.data(), static_cast<int32_t>(fx[i].fehPan.size()),
                              &headers[i]),
                "FEH motion header");
      }
      // Half the length of the 32-bit source buffer, so the copy below stays within it.
      const size_t pictureBytes = static_cast<size_t>(kPixels) * 2;
      rows.push_back(
          {"FEH walk alone (pan)", "memcpy of the picture units",
           bench::Interleave(
               [&] {
                 for (size_t i = 0; i < n; ++i) {
                   const PlayContext& c = *ds[i]->ctx;
                   FehPicture pic;
                   // Reads from the reference and writes to the extra buffer, as a not-kept frame
                   // does, so repeated walks start from the same state.
                   pic.reference = c.fehReference;
                   pic.target = c.fehExtra;
                   pic.width = headers[i].bufferWidth;
                   pic.height = headers[i].bufferHeight;
                   // The walk starts behind the header, so the pointer advances and the length
                   // shrinks by the same kFehHeaderBytes.
                   FehDecodePicture(fx[i].fehPan.data() + kFehHeaderBytes,
                                    static_cast<int32_t>(fx[i].fehPan.size()) - kFehHeaderBytes,
                                    headers[i].quantiser, pic, true);
                 }
               },
               [&] {
                 // This copy overwrites the decoded pictures in fehExtra. The row must therefore
                 // stay behind the output-pass rows, which read them.
                 for (size_t i = 0; i < n; ++i)
                   std::memcpy(ds[i]->ctx->fehExtra, from.data(), pictureBytes);
               },
               61),
           mp, "MP/s", 0.0});
    }
  }
  {
    // Both unpackers write into the same buffer, so neither gains from where its output lies.
    Bytes out(static_cast<size_t>(kPixels));
    // Indices take one byte per pixel, so the megapixel count also serves as megabytes of output.
    if (want("KRN key frame LZ unpack"))
      rows.push_back({"KRN key frame LZ unpack", "LZ4 decompress (level 1)",
                      bench::Interleave(
                          [&] {
                            for (const Fixture& f : fx) {
                              KrnUnpackLz(f.krnLz.data(), static_cast<int32_t>(f.krnLz.size()),
                                          out.data(), static_cast<int32_t>(kPixels));
                            }
                          },
                          [&] {
                            for (const Fixture& f : fx) {
                              LZ4_decompress_safe(reinterpret_cast<const char*>(f.lz4.data()),
                                                  reinterpret_cast<char*>(out.data()),
                                                  static_cast<int>(f.lz4.size()),
                                                  static_cast<int>(kPixels));
                            }
                          }),
                      mp, "MB/s", 1.0});
  }
  {
    // KRN inter frames there and back, each written as 5-6-5 pixels.
    std::vector<std::unique_ptr<Display>> ds;
    for (size_t i = 0; i < n; ++i) {
      ds.push_back(std::make_unique<Display>(kRgb565));
      PlayContext* ctx = ds[i]->ctx.get();
      const Bytes& key = fx[i].krnKey;
      // The order matters: the header comes first, then the key picture, then the pixel table that
      // 5-6-5 output looks indices up in, and only then inter frames.
      Require(KrnReadKeyHeader(ctx, key.data(), static_cast<int32_t>(key.size())) == 0,
              "KRN key header");
      KrnDecodeKeyFrame(ctx, key.data(), static_cast<int32_t>(key.size()));
      KrnBuildPixelTable(ctx);
      KrnDecodeInterFrame(ctx, fx[i].krnInterTo.data(),
                          static_cast<int32_t>(fx[i].krnInterTo.size()));
      Require(std::equal(fx[i].krnPanned.indices.begin(), fx[i].krnPanned.indices.end(),
                         ctx->krnCurrent),
              "KRN inter frame");
      // Checked in both directions. After this the context holds the first picture again, which is
      // where the timed loop expects to begin.
      KrnDecodeInterFrame(ctx, fx[i].krnInterBack.data(),
                          static_cast<int32_t>(fx[i].krnInterBack.size()));
      Require(std::equal(fx[i].krn.indices.begin(), fx[i].krn.indices.end(), ctx->krnCurrent),
              "KRN inter frame back");
    }
    const size_t frameBytes = static_cast<size_t>(kPixels) * 2;
    Bytes from(frameBytes, 1);
    if (want("KRN inter frame -> 5-6-5"))
      rows.push_back({"KRN inter frame -> 5-6-5", "memcpy of the 16-bit frame",
                      bench::Interleave(
                          [&] {
                            for (size_t i = 0; i < n; ++i) {
                              PlayContext* ctx = ds[i]->ctx.get();
                              // There must come before back, since each frame applies only to the
                              // picture the other one leaves. Ending on the way back makes the
                              // next call start correctly.
                              for (const Bytes* p : {&fx[i].krnInterTo, &fx[i].krnInterBack}) {
                                KrnDecodeInterFrame(ctx, p->data(),
                                                    static_cast<int32_t>(p->size()));
                                // Each of the two decodes is followed by its own output, so a call
                                // yields two frames per photograph and the row counts 2 * mp.
                                KrnWriteFrame(ctx, ds[i]->target);
                              }
                            }
                          },
                          [&] {
                            for (size_t i = 0; i < n; ++i) {
                              // Two copies, to match the two frames written on the other side.
                              for (int k = 0; k < 2; ++k)
                                std::memcpy(ds[i]->pixels.data(), from.data(), frameBytes);
                            }
                          }),
                      2 * mp, "MP/s", 0.5});
    // Timed only when named: the same on one context, as a player showing one movie has.
    if (asked("KRN one context: inter frame -> 5-6-5"))
      rows.push_back({"KRN one context: inter frame -> 5-6-5", "memcpy of the 16-bit frame",
                      bench::Interleave(
                          [&] {
                            PlayContext* ctx = ds[0]->ctx.get();
                            // The same pair on the first context alone. The units per call drop to
                            // 2 * mp / n, or 0.6144 megapixels.
                            for (const Bytes* p : {&fx[0].krnInterTo, &fx[0].krnInterBack}) {
                              KrnDecodeInterFrame(ctx, p->data(), static_cast<int32_t>(p->size()));
                              KrnWriteFrame(ctx, ds[0]->target);
                            }
                          },
                          [&] {
                            for (int k = 0; k < 2; ++k)
                              std::memcpy(ds[0]->pixels.data(), from.data(), frameBytes);
                          }),
                      2 * mp / n, "MP/s", 0.5});
  }
  // Safe to release only after the last row is timed, because the TurboJPEG anchors hold the
  // handle by reference.
  tjDestroy(tj);
  // The goals are only reported. The exit code is 0 even if a row prints NOT MET.
  bench::PrintTable(rows);
  return 0;
}
