// Pictures from a folder as texture tiles: each is decoded with libavformat/libavcodec,
// scaled, and mirrored into a seamless tile (the mirror image wraps without an edge).
#include <algorithm>
#include <filesystem>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "platform/AvError.h"
#include "tools/vantrel-synth/Textures.h"
#include "tools/vantrel-synth/TsWriter.h"

namespace {

// Counts pictures that were added, not files looked at: a file that fails to decode or scale uses
// up none of the 32 places.
constexpr int kMaxPhotos = 32;

// The first picture of the file, or null.
FramePtr DecodePicture(const std::string& path) {
  // The context starts as null, so avformat_open_input allocates it, and frees it itself when
  // opening fails. Ownership therefore passes to `input` only after that check.
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  AvFormatPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return nullptr;
  int stream = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (stream < 0) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(input->streams[stream]->codecpar->codec_id);
  if (!codec) return nullptr;
  AvCodecPtr decoder(avcodec_alloc_context3(codec));
  if (avcodec_parameters_to_context(decoder.get(), input->streams[stream]->codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    return nullptr;
  AvPacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  bool flushed = false;
  // Feeds one packet per turn and returns the first frame that comes out. A decoder may hold its
  // frame back until it knows the input has ended, so when reading stops a null packet drains it
  // and one last receive follows before giving up.
  while (!flushed) {
    int rc = av_read_frame(input.get(), packet.get());
    if (rc < 0) {
      avcodec_send_packet(decoder.get(), nullptr);
      flushed = true;
    } else {
      bool ours = packet->stream_index == stream;
      if (ours) avcodec_send_packet(decoder.get(), packet.get());
      // av_read_frame hands over a reference with each packet, so it is released here for packets
      // of other streams too, before `continue` skips the receive.
      av_packet_unref(packet.get());
      if (!ours) continue;
    }
    if (avcodec_receive_frame(decoder.get(), frame.get()) == 0) return frame;
  }
  return nullptr;
}

// Scales the picture to size x size in 4:2:0 and returns the planes' copies.
bool Scale(const AVFrame* picture, int size, std::vector<uint8_t>* y, std::vector<uint8_t>* u,
           std::vector<uint8_t>* v) {
  SwsPtr sws(sws_getContext(
      picture->width, picture->height, static_cast<AVPixelFormat>(picture->format), size, size,
      AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!sws) return false;
  // The rows are packed without padding, so each stride equals its plane's width. Chroma has half
  // the size both ways; 128 is its neutral value.
  y->assign(static_cast<size_t>(size) * size, 0);
  u->assign(static_cast<size_t>(size / 2) * (size / 2), 128);
  v->assign(u->size(), 128);
  uint8_t* dst[4] = {y->data(), u->data(), v->data(), nullptr};
  int strides[4] = {size, size / 2, size / 2, 0};
  return sws_scale(sws.get(), picture->data, picture->linesize, 0, picture->height, dst, strides) > 0;
}

// A tile of twice the picture's size: the picture and its mirror images.
std::vector<uint8_t> Mirror(const std::vector<uint8_t>& plane, int size) {
  int n = 2 * size;
  std::vector<uint8_t> tile(static_cast<size_t>(n) * n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      // With size 4, columns 0 to 7 read source columns 0 1 2 3 3 2 1 0. Both the middle and the
      // wrap from column 7 back to 0 join equal pixels, which is what hides the seam.
      int sx = x < size ? x : n - 1 - x, sy = y < size ? y : n - 1 - y;
      tile[static_cast<size_t>(y) * n + x] = plane[static_cast<size_t>(sy) * size + sx];
    }
  return tile;
}

// Stretches luma to the full range, as the procedural tiles are.
void Stretch(std::vector<uint8_t>& plane) {
  std::vector<uint8_t> sorted(plane);
  // Cuts off about 1 % at each end so that a few extreme pixels don't set the range: 10000 pixels
  // give ranks 100 and 9899. The plane must not be empty.
  size_t lo = sorted.size() / 100, hi = sorted.size() - 1 - lo;
  std::nth_element(sorted.begin(), sorted.begin() + lo, sorted.end());
  int low = sorted[lo];
  std::nth_element(sorted.begin(), sorted.begin() + hi, sorted.end());
  // Keeping high above low avoids a division by zero on a flat picture, which becomes all 0. With
  // low 16 and high 235, a pixel of 125 becomes 109 * 255 / 219 = 126.
  int high = std::max<int>(sorted[hi], low + 1);
  for (uint8_t& p : plane) p = static_cast<uint8_t>(std::clamp((p - low) * 255 / (high - low), 0, 255));
}

}  // namespace

// Appends to the set and leaves its earlier tiles alone. A picture is added only after it decoded
// and scaled both times, so a false return means that nothing was added.
bool AddPhotoTextures(const std::string& folder, TextureSet* set, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) {
    *error = "cannot read the folder '" + folder + "': " + ec.message();
    return false;
  }
  // Directory order is unspecified; sorting fixes which pictures are taken and the order of their
  // tiles.
  std::sort(files.begin(), files.end());
  int logLevel = av_log_get_level();
  // The log level is global to the library, so the loop below must leave through its end, where
  // the old level is put back.
  av_log_set_level(AV_LOG_QUIET);
  int added = 0;
  for (const fs::path& file : files) {
    if (added == kMaxPhotos) break;
    FramePtr picture = DecodePicture(file.string());
    if (!picture) continue;
    std::vector<uint8_t> y, u, v, smallY, smallU, smallV;
    // Two scalings, because luma and chroma tiles have their own sizes. Luma is taken at half a
    // tile and doubled by Mirror; chroma comes from a picture of the full chroma tile size, whose
    // 4:2:0 planes are already half as large.
    if (!Scale(picture.get(), kTileSize / 2, &y, &u, &v) ||
        !Scale(picture.get(), kChromaTileSize, &smallY, &smallU, &smallV))
      continue;
    Stretch(y);
    ChromaTile chroma;
    chroma.u = Mirror(smallU, kChromaTileSize / 2);
    chroma.v = Mirror(smallV, kChromaTileSize / 2);
    chroma.gain = 1.0;
    set->luma.push_back(Mirror(y, kTileSize / 2));
    // Must come before the chroma tile is pushed: the current size is the index that tile is about
    // to get.
    set->ownChroma.push_back(static_cast<int>(set->chroma.size()));
    set->chroma.push_back(std::move(chroma));
    ++added;
  }
  av_log_set_level(logLevel);
  if (added == 0) {
    *error = "no readable picture in '" + folder + "'";
    return false;
  }
  return true;
}
