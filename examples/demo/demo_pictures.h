// Writing the demo's pictures.
#pragma once

#include <QImage>
#include <QString>

#include <cstdio>
#include <string>

// Saves image as a PNG file at path; says so on stderr when it cannot.
inline bool SavePng(const QImage& image, const std::string& path) {
  if (image.save(QString::fromStdString(path), "PNG")) return true;
  std::fprintf(stderr, "could not write %s\n", path.c_str());
  return false;
}
