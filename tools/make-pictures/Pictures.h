#pragma once
// The pictures a machine run loads: the drum's wallpaper and one picture per ball.
#include <QImage>
#include <QString>

namespace pictures {

constexpr int kBallPictureWidth = 256;   // once around the ball
constexpr int kBallPictureHeight = 128;  // pole to pole
constexpr int kWallpaperSize = 512;
constexpr int kHighestNumber = 35;

// The colour of ball n's shell, one of its own for every number.
QRgb BallColor(int number);

// The picture wrapped around ball `number`: its number upright on a white patch, centred on
// the side the camera sees (u = 0.5, v = 0.5) and again on the far side (u = 0), drawn so
// that it looks undistorted from straight ahead.
QImage BallPicture(int number);

// A calm tiled pattern for the drum's walls.
QImage Wallpaper();

// Writes "WallPaper.bmp" and "1.bmp" to "35.bmp" into `folder` as 24-bit BMP files. Returns
// false, with the reason in `error`, when a file cannot be written.
bool WriteAll(const QString& folder, QString* error);

}  // namespace pictures
