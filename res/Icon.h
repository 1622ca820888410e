#pragma once
// The application icon's description.
#include <array>
#include <cstdint>

// The application icon (resource 128): three lottery balls, a large red one in front bearing
// 12, a blue one behind it on the left bearing 7 and a green one behind it on the right.
// Described on a 32 x 32 grid, so it can be drawn at 16 and 32 pixels and at any larger size.
namespace res {

struct IconBall {
    float cx, cy, radius;  // on the 32 x 32 grid
    uint32_t rgb;          // the ball's colour
    int number;            // 0: no number shown
    float labelRadius;     // the white disc that carries the number, on the 32 x 32 grid
    float labelX, labelY;  // its centre: on a ball behind, where the front ball leaves it free
};

// Back to front.
inline constexpr std::array<IconBall, 3> kIconBalls = {{
    {22.0f, 11.0f, 9.5f, 0x1f9e3au, 0, 0.0f, 0.0f, 0.0f},      // green, behind on the right
    {10.0f, 10.5f, 9.5f, 0x2457d6u, 7, 4.8f, 8.0f, 7.2f},      // blue, behind on the left
    {16.0f, 20.5f, 11.0f, 0xd62424u, 12, 6.6f, 16.0f, 20.5f},  // red, in front
}};

// Digits 0 to 9 as 3 x 5 pixel glyphs (bit 2 is the left column), for the 16-pixel picture,
// where a scaled font would blur into the ball.
inline constexpr uint8_t kSmallDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

}  // namespace res
