// An RGB picture in memory for zeb picture: pixels, lines, text in a small
// pixel font, and the PNG encoding written through the one output writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/output_file.h"

namespace zeb::cli {

struct Rgb {
  uint8_t r, g, b;
};

class Image {
 public:
  Image(int width, int height, Rgb background);
  void Set(int x, int y, Rgb c);
  void VerticalLine(int x, int y0, int y1, Rgb c);
  void HorizontalLine(int x0, int x1, int y, Rgb c);
  // Letters (as capitals), digits and . , - + : / ( ) % _ in a 3 x 5 pixel
  // font scaled by 2: 8 pixels a character, 10 high. Returns the width.
  int Text(int x, int y, const std::string& text, Rgb c);
  static int TextWidth(const std::string& text) { return 8 * static_cast<int>(text.size()); }
  bool WritePng(files::OutputFile& file, std::string& error) const;

 private:
  int width_, height_;
  std::vector<Rgb> pixels_;
};

}  // namespace zeb::cli
