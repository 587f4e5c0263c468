// The bitmap writer.
#include "gui/plots/bitmap_file.h"

#include <string_view>

#include "platform/recio/replacing_file.h"

namespace tbk::plots {

// Builds an uncompressed 24-bit bitmap completely in memory, then hands the finished bytes to the
// file writer in one call. The header fields have no offsets of their own: each lands where the
// previous append ended, so their order and widths are the format. One row size feeds both the
// sizes in the headers and the padding of the pixel rows, which keeps the two in agreement.
void PutWord(std::vector<unsigned char>& out, std::uint16_t w) {
  out.push_back(static_cast<unsigned char>(w & 0xFF));
  out.push_back(static_cast<unsigned char>(w >> 8));
}

void PutLong(std::vector<unsigned char>& out, std::uint32_t v) {
  PutWord(out, static_cast<std::uint16_t>(v & 0xFFFF));
  PutWord(out, static_cast<std::uint16_t>(v >> 16));
}

// Integer division rounds up to the next multiple of 4: width 5 gives (15 + 3) / 4 * 4 = 16, width
// 4 stays at 12.
std::uint32_t BitmapRowBytes(int width) {
  return (static_cast<std::uint32_t>(width) * 3 + 3) / 4 * 4;
}

std::vector<unsigned char> BitmapFileBytes(const QImage& image) {
  // Gives every pixel the 32-bit layout that the QRgb cast in the pixel loop relies on, whatever
  // format the caller's image has.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const int width = rgb.width();
  const int height = rgb.height();
  const std::uint32_t row_bytes = BitmapRowBytes(width);
  const std::uint32_t image_size = row_bytes * static_cast<std::uint32_t>(height);
  const std::uint32_t offset = kBitmapFileHeaderSize + kBitmapInfoHeaderSize;
  std::vector<unsigned char> out;
  out.reserve(offset + image_size);
  PutWord(out, 0x4D42);  // "BM"
  PutLong(out, offset + image_size);
  PutWord(out, 0);
  PutWord(out, 0);
  PutLong(out, offset);
  PutLong(out, kBitmapInfoHeaderSize);
  PutLong(out, static_cast<std::uint32_t>(width));
  PutLong(out, static_cast<std::uint32_t>(height));
  PutWord(out, 1);   // planes
  PutWord(out, 24);  // bits a pixel
  PutLong(out, 0);   // no compression
  PutLong(out, image_size);
  PutLong(out, 0);  // resolutions
  PutLong(out, 0);
  PutLong(out, 0);  // colours used: no table
  PutLong(out, 0);  // colours important
  // A positive height in the header means the bottom row is stored first.
  for (int y = height - 1; y >= 0; --y) {
    const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    const std::size_t start = out.size();
    for (int x = 0; x < width; ++x) {
      out.push_back(static_cast<unsigned char>(qBlue(line[x])));
      out.push_back(static_cast<unsigned char>(qGreen(line[x])));
      out.push_back(static_cast<unsigned char>(qRed(line[x])));
    }
    // Appends the 0 to 3 zero bytes that complete the row.
    out.resize(start + row_bytes, 0);
  }
  return out;
}

std::string WritePictureBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  // A temporary file beside the picture, renamed over it: a link of that name is replaced.
  return recio::WriteWholeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string WriteBitmapFile(const std::string& path, const QImage& image) {
  return WritePictureBytes(path, BitmapFileBytes(image));
}

}  // namespace tbk::plots
