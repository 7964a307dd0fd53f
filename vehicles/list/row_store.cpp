/*
 * Keeps result rows as packed byte runs inside large blocks and reads their fields back. `append`
 * first sums the row's exact size, takes that much from `reserve`, then writes each field as a
 * length prefix followed by its bytes, or as a single NULL marker byte. A row has no table of
 * offsets, so `storedField` decodes every earlier prefix to reach its field, while `storedFields`
 * decodes a whole row in one pass.
 */
#include "row_store.h"

#include <cstring>

namespace {

constexpr std::size_t kBlockSize = std::size_t(4) << 20;
constexpr std::uint8_t kNull = 0xFB;
constexpr std::uint8_t kTwoBytes = 0xFC;
constexpr std::uint8_t kThreeBytes = 0xFD;
constexpr std::uint8_t kEightBytes = 0xFE;

// A length below the NULL marker (0 to 250) takes one byte; larger ones take a marker plus 2, 3 or
// 8 length bytes, so a length of 300 takes 3.
std::size_t prefixSize(unsigned long length) {
  if (length < kNull) return 1;
  if (length <= 0xFFFF) return 3;
  if (length <= 0xFFFFFF) return 4;
  return 9;
}

std::uint8_t* writePrefix(std::uint8_t* out, unsigned long length) {
  const auto putBytes = [&](std::uint8_t marker, int count) {
    *out++ = marker;
    // Little-endian: a length of 300 is written as FC 2C 01.
    for (int i = 0; i < count; ++i) *out++ = std::uint8_t(std::uint64_t(length) >> (8 * i));
  };
  if (length < kNull) {
    *out++ = std::uint8_t(length);
  } else if (length <= 0xFFFF) {
    putBytes(kTwoBytes, 2);
  } else if (length <= 0xFFFFFF) {
    putBytes(kThreeBytes, 3);
  } else {
    putBytes(kEightBytes, 8);
  }
  return out;
}

// Reads one prefix at `p`; returns the field's length, moves `p` past the prefix.
std::uint64_t readPrefix(const std::uint8_t*& p, bool* null) {
  const std::uint8_t first = *p++;
  *null = first == kNull;
  // A first byte below the NULL marker is the length itself; for NULL, `count` stays zero and the
  // length read is 0.
  if (first < kNull) return first;
  int count = 0;
  if (first == kTwoBytes) count = 2;
  if (first == kThreeBytes) count = 3;
  if (first == kEightBytes) count = 8;
  std::uint64_t length = 0;
  for (int i = 0; i < count; ++i) length |= std::uint64_t(*p++) << (8 * i);
  return length;
}

}  // namespace

std::uint8_t* RowArena::reserve(std::size_t size) {
  if (size > left_) {
    // A row over a quarter block (1 MiB) gets a block of exactly its size; a smaller row that does
    // not fit starts a fresh 4 MiB block, and the old block's tail goes unused.
    const std::size_t block = size > kBlockSize / 4 ? size : kBlockSize;
    blocks_.emplace_back(new std::uint8_t[block]);
    // `free_` and `left_` are left alone here, so later small rows still fill the current block.
    if (block == size) return blocks_.back().get();  // a very long row keeps a block of its own
    free_ = blocks_.back().get();
    left_ = block;
  }
  std::uint8_t* at = free_;
  free_ += size;
  left_ -= size;
  return at;
}

const std::uint8_t* RowArena::append(const char* const* values, const unsigned long* lengths,
                                     int count) {
  std::size_t size = 0;
  // Example: the fields "ABC" and NULL need 1+3 and 1 bytes and are stored as 03 'A' 'B' 'C' FB.
  for (int i = 0; i < count; ++i) size += values[i] ? prefixSize(lengths[i]) + lengths[i] : 1;
  std::uint8_t* row = reserve(size);
  std::uint8_t* out = row;
  for (int i = 0; i < count; ++i) {
    if (!values[i]) {
      *out++ = kNull;
      continue;
    }
    out = writePrefix(out, lengths[i]);
    std::memcpy(out, values[i], lengths[i]);
    out += lengths[i];
  }
  return row;
}

StoredField storedField(const std::uint8_t* row, int index) {
  const std::uint8_t* p = row;
  bool null = false;
  for (int i = 0; i < index; ++i) {
    const std::uint64_t length = readPrefix(p, &null);
    // A NULL field has no bytes after its marker, so there is nothing to skip.
    if (!null) p += length;
  }
  const std::uint64_t length = readPrefix(p, &null);
  if (null) return {};
  // The view points into the arena's block and stays valid only while the arena lives.
  return {std::string_view(reinterpret_cast<const char*>(p), std::size_t(length)), false};
}

void storedFields(const std::uint8_t* row, int count, StoredField* fields) {
  const std::uint8_t* p = row;
  for (int i = 0; i < count; ++i) {
    bool null = false;
    const std::uint64_t length = readPrefix(p, &null);
    fields[i] =
        null ? StoredField{}
             : StoredField{std::string_view(reinterpret_cast<const char*>(p), std::size_t(length)),
                           false};
    if (!null) p += length;
  }
}
