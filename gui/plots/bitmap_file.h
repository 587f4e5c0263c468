// Windows bitmap files of plot pictures: the 14-byte file header ("BM", the file's size, the
// offset of the pixels), the 40-byte information header (width, height, one plane, 24 bits a
// pixel, no compression, the image's size, resolutions 0, no colour table) and the pixel rows
// from the bottom up, blue, green, red, each row padded to a multiple of 4 bytes.
#pragma once

#include <QtGui/QImage>
#include <cstdint>
#include <string>
#include <vector>

namespace tbk::plots {

inline constexpr std::size_t kBitmapFileHeaderSize = 14;
inline constexpr std::size_t kBitmapInfoHeaderSize = 40;

// A 16-bit word and a 32-bit long appended to a file's bytes, low byte first (the bitmap and
// metafile headers).
void PutWord(std::vector<unsigned char>& out, std::uint16_t w);
void PutLong(std::vector<unsigned char>& out, std::uint32_t v);

// The bytes of one pixel row: three a pixel, padded to a multiple of 4.
std::uint32_t BitmapRowBytes(int width);

// The whole file of the image.
std::vector<unsigned char> BitmapFileBytes(const QImage& image);

// Writes the bytes of a picture to a file created or truncated; "" when written, else the
// system's reason. A file begun but not completed is removed.
std::string WritePictureBytes(const std::string& path, const std::vector<unsigned char>& bytes);

// Writes the image as a bitmap file (created or truncated); "" when written, else the
// system's reason. A file begun but not completed is removed.
std::string WriteBitmapFile(const std::string& path, const QImage& image);

}  // namespace tbk::plots
