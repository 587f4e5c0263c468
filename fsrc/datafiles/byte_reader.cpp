// The bounded byte reader (see byte_reader.h).
#include "fsrc/datafiles/byte_reader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/recio/units.h"

namespace tbk {

namespace {

constexpr int kReadFailure = 9;

// The unsigned number held in the n bytes at b, low byte first.
template <class T>
T LowByteFirstValue(const unsigned char* b, int n) {
  T v = 0;
  for (int k = n - 1; k >= 0; --k) v = (v << 8) | b[k];
  return v;
}

}  // namespace

bool ByteReader::Seek(std::size_t position) {
  if (position > bytes_.size()) return false;
  position_ = position;
  return true;
}

bool ByteReader::Skip(std::size_t n) {
  if (n > remaining()) return false;
  position_ += n;
  return true;
}

bool ByteReader::Take(std::size_t n, ByteReader& part) {
  if (n > remaining()) return false;
  part = ByteReader(bytes_.subspan(position_, n), high_byte_first_);
  position_ += n;
  return true;
}

bool ByteReader::Bytes(std::size_t n, std::span<const unsigned char>& out) {
  if (n > remaining()) return false;
  out = bytes_.subspan(position_, n);
  position_ += n;
  return true;
}

bool ByteReader::Text(std::size_t n, std::string& out) {
  std::span<const unsigned char> raw;
  if (!Bytes(n, raw)) return false;
  out.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
  return true;
}

bool ByteReader::Number(std::size_t n, unsigned char* out) {
  if (n > remaining()) return false;
  const unsigned char* p = bytes_.data() + position_;
  if (high_byte_first_) {
    for (std::size_t k = 0; k < n; ++k) out[k] = p[n - 1 - k];
  } else {
    std::memcpy(out, p, n);
  }
  position_ += n;
  return true;
}

bool ByteReader::U8(unsigned& v) {
  unsigned char b[1];
  if (!Number(1, b)) return false;
  v = b[0];
  return true;
}

bool ByteReader::U16(unsigned& v) {
  unsigned char b[2];
  if (!Number(2, b)) return false;
  v = LowByteFirstValue<unsigned>(b, 2);
  return true;
}

bool ByteReader::U32(std::uint32_t& v) {
  unsigned char b[4];
  if (!Number(4, b)) return false;
  v = LowByteFirstValue<std::uint32_t>(b, 4);
  return true;
}

bool ByteReader::U64(std::uint64_t& v) {
  unsigned char b[8];
  if (!Number(8, b)) return false;
  v = LowByteFirstValue<std::uint64_t>(b, 8);
  return true;
}

bool ByteReader::I8(int& v) {
  unsigned u = 0;
  if (!U8(u)) return false;
  v = static_cast<int>(static_cast<std::int8_t>(u));
  return true;
}

bool ByteReader::I16(int& v) {
  unsigned u = 0;
  if (!U16(u)) return false;
  v = static_cast<int>(static_cast<std::int16_t>(u));
  return true;
}

bool ByteReader::I32(std::int32_t& v) {
  std::uint32_t u = 0;
  if (!U32(u)) return false;
  v = static_cast<std::int32_t>(u);
  return true;
}

bool ByteReader::F32(float& v) {
  std::uint32_t u = 0;
  if (!U32(u)) return false;
  std::memcpy(&v, &u, sizeof v);
  return true;
}

bool ByteReader::F64(double& v) {
  std::uint64_t u = 0;
  if (!U64(u)) return false;
  std::memcpy(&v, &u, sizeof v);
  return true;
}

bool FitsInRemaining(const ByteReader& reader, std::uint64_t n, std::uint64_t m) {
  if (n == 0 || m == 0) return true;
  if (n > UINT64_MAX / m) return false;
  return n * m <= reader.remaining();
}

int LoadUnitBytes(int unit, std::vector<unsigned char>& bytes) {
  bytes.clear();
  if (recio::RewindUnit(unit) != recio::kOk) return kReadFailure;
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(recio::UnitPath(unit), ec);
  if (ec || size > static_cast<std::uintmax_t>(bytes.max_size())) return kReadFailure;
  try {
    bytes.resize(static_cast<std::size_t>(size));
  } catch (const std::bad_alloc&) {
    bytes.clear();
    return kReadFailure;
  }
  if (size > 0 && recio::ReadBytes(unit, bytes.data(), bytes.size()) != recio::kOk) {
    bytes.clear();
    return kReadFailure;
  }
  return 0;
}

}  // namespace tbk
