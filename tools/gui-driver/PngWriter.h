// Encodes an image as PNG: 8-bit RGB, no interlacing, every row with filter
// type 0, the pixels in a zlib stream of stored (uncompressed) deflate
// blocks. Screenshots of dialogs are small, so size does not matter here;
// what matters is that any PNG reader (and a person) can open the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::gui {

// rgb: height rows of width pixels, 3 bytes each (red, green, blue), top row
// first. Returns the whole file's bytes; empty when the sizes are 0, do not
// match rgb or exceed what PNG allows.
std::vector<uint8_t> EncodePng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb);

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t Adler32(const uint8_t* data, size_t size, uint32_t adler = 1);

}  // namespace corvane::gui
