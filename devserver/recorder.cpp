/*
 * Writes one compact JSON line per message or connection event to an append-only file, each
 * stamped with UTC time in milliseconds. Message lines hold ids and attributes, with the two named
 * password values masked. The two streams appear only as a size and a SHA-256, so their contents
 * never reach the file. With no file, events are dropped, but message counts are still kept for
 * the server's stats.
 */
#include "devserver/recorder.h"

#include <sodium.h>

#include <QDateTime>
#include <QJsonDocument>

#include "core/runtime/xml_stream.h"
#include "devserver/protocol.h"
#include "devserver/sqlite_db.h"

namespace devserver {

namespace {

QString Q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QJsonObject AttributeObject(std::string_view element) {
  QJsonObject object;
  for (const auto& [name, value] : ParseAttributes(element)) {
    // Only these two names are masked, and always as "***" whatever the value's length.
    const bool secret = name == "password" || name == "login_qqpassword";
    object.insert(Q(name), secret ? QStringLiteral("***") : Q(value));
  }
  return object;
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
  // hex has room for 64 digits and the NUL that sodium_bin2hex writes.
  return hex;
}

Recorder::Recorder(const std::string& path) {
  if (path.empty()) return;
  // "a" appends to an existing record; "e" is glibc's close-on-exec flag.
  file_ = std::fopen(path.c_str(), "ae");
  if (!file_) throw DevError("cannot open the record file " + path);
}

Recorder::~Recorder() {
  if (file_) std::fclose(file_);
}

void Recorder::Message(std::uint64_t connection, std::string_view kind, std::string_view direction,
                       const TXmlStream& message) {
  // Counted before the file check so stats work without recording; "dropped" adds to neither
  // count.
  if (direction == "in") ++in_;
  if (direction == "out") ++out_;
  if (!file_) return;
  QJsonObject line;
  line.insert("conn", static_cast<qint64>(connection));
  line.insert("kind", Q(kind));
  line.insert("dir", Q(direction));
  line.insert("op", Q(message.Operate));
  line.insert("classid", Q(message.ClassId));
  line.insert("clientid", Q(message.ClientId));
  line.insert("serverid", Q(message.ServerId));
  line.insert("values", AttributeObject(message.ValueElement));
  line.insert("items", AttributeObject(message.ItemElement));
  const std::string_view master = message.MasterStream.View(), detail = message.DetailStream.View();
  line.insert("master", static_cast<qint64>(master.size()));
  line.insert("master_sha256", Q(Sha256Hex(master)));
  line.insert("detail", static_cast<qint64>(detail.size()));
  line.insert("detail_sha256", Q(Sha256Hex(detail)));
  Write(std::move(line));
}

void Recorder::Event(std::uint64_t connection, std::string_view event, QJsonObject details) {
  if (!file_) return;
  // conn and event replace any keys of the same name in details.
  details.insert("conn", static_cast<qint64>(connection));
  details.insert("event", Q(event));
  Write(std::move(details));
}

void Recorder::Write(QJsonObject line) {
  // The time is added last, so it replaces any "time" already in the line.
  line.insert("time", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
  const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file_);
  // Flushed after each line so the file is current while the server runs.
  std::fflush(file_);
}

}  // namespace devserver
