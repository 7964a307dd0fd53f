#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

// Rows of a result kept compactly: each row is one run of bytes inside a large block, its
// fields one after the other as length-prefixed texts (the client protocol's own encoding).
// 100,000 rows of 186 columns then cost little more than their text, with no object per cell.
// Blocks never move, so a row's address stays valid for as long as the arena lives.
class RowArena {
 public:
  // Copies one row of `count` fields (nullptr: NULL) and returns where it now lives.
  const std::uint8_t* append(const char* const* values, const unsigned long* lengths, int count);

 private:
  std::uint8_t* reserve(std::size_t size);

  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
  std::uint8_t* free_ = nullptr;
  std::size_t left_ = 0;
};

// One field of a stored row: its text, or NULL.
struct StoredField {
  std::string_view text;
  bool null = true;
};

// The field at `index` of a row stored by RowArena.
StoredField storedField(const std::uint8_t* row, int index);
// The first `count` fields of a row in one pass, for readers of whole rows.
void storedFields(const std::uint8_t* row, int count, StoredField* fields);
