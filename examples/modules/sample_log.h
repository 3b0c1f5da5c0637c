// The record that the sample module library keeps in the file named by
// KWSAMPLE_LOG: one JSON object a line, "event" naming what happened ("call"
// with the entry's six arguments, "result", "show", "activate", "close").
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kwsample {

// The lines of one event, in order; none while the file is missing.
inline std::vector<QJsonObject> Events(const std::filesystem::path& log, const std::string& event) {
  std::vector<QJsonObject> found;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    if (object.value("event").toString().toStdString() == event)
      found.push_back(std::move(object));
  }
  return found;
}

} // namespace kwsample
