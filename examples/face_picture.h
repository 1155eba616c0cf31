/*
 * Paints each pixel of a 480×640 BGRA image by testing it against layered shapes. Every pixel
 * starts as the wall gradient, and then the jumper, neck, face, hair, eyes, irises and smile
 * overwrite it in that order, so the later shape wins wherever two overlap.
 */
#pragma once

// A generated picture of a person facing the camera, for the demo and the screen gallery.

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/image/image.h"

namespace vorla::examples {

inline constexpr int kPictureWidth = 480;
inline constexpr int kPictureHeight = 640;

// A person in front of a plain wall: what the front camera sees.
inline platform::Image facePicture() {
  // Four bytes a pixel and rows packed with no padding, hence the stride of width × 4 passed to
  // fromBGRA.
  std::vector<uint8_t> pixels(static_cast<size_t>(kPictureWidth) * kPictureHeight * 4);
  const double cx = kPictureWidth / 2.0, cy = kPictureHeight * 0.45;
  // With these sizes the face ellipse is centred at (240, 288), with radii of 124.8 and 172.8
  // pixels.
  const double rx = kPictureWidth * 0.26, ry = kPictureHeight * 0.27;
  for (int y = 0; y < kPictureHeight; ++y) {
    for (int x = 0; x < kPictureWidth; ++x) {
      uint8_t* p = &pixels[(static_cast<size_t>(y) * kPictureWidth + x) * 4];
      const double t = static_cast<double>(y) / kPictureHeight;
      // Wall: a soft blue-grey gradient (BGRA).
      p[0] = static_cast<uint8_t>(150 - 40 * t);
      p[1] = static_cast<uint8_t>(135 - 35 * t);
      p[2] = static_cast<uint8_t>(120 - 30 * t);
      p[3] = 255;
      const double fx = (x - cx) / rx, fy = (y - cy) / ry;
      const double shoulders = (x - cx) / (kPictureWidth * 0.48);
      // The jumper's ellipse is centred 2% below the bottom edge, so only its upper part, the
      // shoulders, shows.
      const double sy = (y - kPictureHeight * 1.02) / (kPictureHeight * 0.32);
      if (shoulders * shoulders + sy * sy < 1) {  // a dark jumper
        p[0] = 90, p[1] = 60, p[2] = 50;
      }
      if (y > cy && std::abs(x - cx) < rx * 0.45 && y < cy + ry * 1.35) {  // neck
        p[0] = 130, p[1] = 165, p[2] = 210;
      }
      if (fx * fx + fy * fy < 1) {  // face
        p[0] = 150, p[1] = 185, p[2] = 230;
        // Negative above a curve that sits at fy = -0.55 in the middle and drops toward the sides;
        // at x = 240 that means the rows above about 193.
        const double hair = fy + 0.55 - 0.15 * fx * fx;
        if (hair < 0) p[0] = 40, p[1] = 50, p[2] = 70;
      }
      for (const double ex : {cx - rx * 0.4, cx + rx * 0.4}) {  // eyes
        const double dx = (x - ex) / (rx * 0.16), dy = (y - (cy - ry * 0.1)) / (ry * 0.07);
        if (dx * dx + dy * dy < 1) p[0] = 245, p[1] = 245, p[2] = 245;
        const double ix = (x - ex) / (rx * 0.07), iy = (y - (cy - ry * 0.1)) / (ry * 0.065);
        if (ix * ix + iy * iy < 1) p[0] = 60, p[1] = 70, p[2] = 40;
      }
      const double mx = (x - cx) / (rx * 0.38), my = (y - (cy + ry * 0.45)) / (ry * 0.1);
      if (mx * mx + my * my < 1 && my > 0) p[0] = 90, p[1] = 90, p[2] = 190;  // smile
    }
  }
  return platform::Image::fromBGRA(pixels.data(), kPictureWidth, kPictureHeight,
                                   static_cast<size_t>(kPictureWidth) * 4);
}

}  // namespace vorla::examples
