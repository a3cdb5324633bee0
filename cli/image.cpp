/*
 * Draws into an in-memory RGB pixel buffer and encodes it as PNG with libpng. Set clips every
 * write to the picture, and the line and text methods draw only through it. Text scales a 3 x 5
 * bitmap font by 2. WritePng sends libpng's errors through a long jump and its output through the
 * given OutputFile, so a failed write comes back as false with the file's reason.
 */
#include "cli/image.h"

#include <png.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace zeb::cli {

namespace {

// Each glyph is five rows of three pixels, top to bottom.
const std::map<char, const char*>& Glyphs() {
  // Each string holds 15 characters, read row by row: a pixel is at index row * 3 + col, with '1'
  // for a lit pixel.
  static const std::map<char, const char*> glyphs = {
      {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
      {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001001001001"},
      {'8', "111101111101111"}, {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
      {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"}, {'F', "111100110100100"},
      {'G', "011100101101011"}, {'H', "101101111101101"}, {'I', "111010010010111"}, {'J', "001001001101010"},
      {'K', "101101110101101"}, {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
      {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"}, {'R', "110101110101101"},
      {'S', "011100010001110"}, {'T', "111010010010010"}, {'U', "101101101101111"}, {'V', "101101101101010"},
      {'W', "101101111111101"}, {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
      {'s', "000011100001110"}, {'.', "000000000000010"}, {',', "000000000010100"}, {'-', "000000111000000"},
      {'+', "000010111010000"}, {':', "000010000010000"}, {'/', "001001010100100"}, {'(', "010100100100010"},
      {')', "010001001001010"}, {'%', "101001010100101"}, {'_', "000000000000111"}};
  return glyphs;
}

}  // namespace

// Pixels are stored row by row, width * height of them, and all start as the background.
Image::Image(int width, int height, Rgb background)
    : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, background) {}

void Image::Set(int x, int y, Rgb c) {
  // Points outside the picture are dropped, so shapes may run past its edges.
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = c;
}

void Image::VerticalLine(int x, int y0, int y1, Rgb c) {
  // Either end may be the top; min and max put them in order.
  for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y) Set(x, y, c);
}

void Image::HorizontalLine(int x0, int x1, int y, Rgb c) {
  // Unlike VerticalLine, this draws nothing when x0 is greater than x1.
  for (int x = x0; x <= x1; ++x) Set(x, y, c);
}

int Image::Text(int x, int y, const std::string& text, Rgb c) {
  const int start = x;
  for (char ch : text) {
    // Lowercase letters other than 's' are drawn as capitals. A character with no glyph draws
    // nothing but still takes its place.
    auto glyph = Glyphs().find(ch == 's' ? ch : static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
    if (glyph != Glyphs().end())
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (glyph->second[row * 3 + col] == '1')
            for (int dy = 0; dy < 2; ++dy)
              for (int dx = 0; dx < 2; ++dx) Set(x + 2 * col + dx, y + 2 * row + dy, c);
    // Each character takes six pixels of glyph and two of gap, so "ab" is 16 wide, which matches
    // TextWidth.
    x += 8;
  }
  return x - start;
}

namespace {

// Passed to libpng as the io pointer, so WriteBytes can write to the file and leave the file's
// reason in the caller's error.
struct Sink {
  files::OutputFile& file;
  std::string& error;
};
// Errors jump back to the setjmp in WritePng; warnings are dropped.
void Stop(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void Ignore(png_structp, png_const_charp) {}
void WriteBytes(png_structp png, png_bytep bytes, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  // On a failed write the file's reason is already in error, and png_error then leaves through
  // Stop.
  if (!sink->file.Write(bytes, size, sink->error)) png_error(png, "write failed");
}

}  // namespace

bool Image::WritePng(files::OutputFile& file, std::string& error) const {
  // The encoder's own messages would not start with "zeb picture:"; the reason is in `error`.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Stop, Ignore);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // A failure to create either libpng struct ends in the same message.
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    error = "cannot start the PNG encoder";
    return false;
  }
  Sink sink{file, error};
  // Execution comes back here with a nonzero value after any libpng error. The structs are freed,
  // and error keeps the write's reason if one was set.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (error.empty()) error = "the PNG encoder failed";
    return false;
  }
  png_set_write_fn(png, &sink, WriteBytes, nullptr);
  png_set_IHDR(png, info, width_, height_, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Each row goes out as width consecutive r, g, b triples, the layout that 8-bit
  // PNG_COLOR_TYPE_RGB expects.
  for (int y = 0; y < height_; ++y)
    png_write_row(png, reinterpret_cast<png_const_bytep>(pixels_.data() + static_cast<size_t>(y) * width_));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace zeb::cli
