/*
 * Gives a test an HTTP and HTTPS server and talks to it mostly through files in one folder. The
 * constructor starts the server script with new certificates or, where
 * KALVORA_LOOPBACK_SERVER_STATE is defined, joins a server that already runs; both ways read the
 * word "ready" and five ports in a fixed order. After that, content is served by writing it under
 * the root folder, addresses are put together from the ports, and the received requests are parsed
 * from a log with one JSON object a line.
 */
#include "tests/support/loopback_server.h"

#include "platform/text/file_names.h"

#include <QByteArray>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kalvora::testing {
namespace {

// Only the Linux tests start the server themselves; under Wine CTest does.
[[maybe_unused]] QString text(const std::filesystem::path& path) {
  return QString::fromStdString(platform::utf8_from_path(path));
}

#ifdef _WIN32
// curl's Schannel back end checks a custom authority's certificates against
// DNS names only, so addresses name the host rather than its address; plain
// HTTP ones too, as their redirects lead on to HTTPS under the same name.
constexpr std::string_view loopback_host = "localhost";
#else
constexpr std::string_view loopback_host = "127.0.0.1";
#endif

#ifndef KALVORA_LOOPBACK_SERVER_STATE
// Runs in `folder`, so the bare file names among the arguments are read and written there. Throws
// with the command's own output when it fails.
void run_openssl(const std::filesystem::path& folder, const QStringList& arguments) {
  QProcess openssl;
  openssl.setWorkingDirectory(text(folder));
  // Puts the error output into what readAll returns below, so that the exception can show it.
  openssl.setProcessChannelMode(QProcess::MergedChannels);
  openssl.start(QStringLiteral(KALVORA_OPENSSL_EXECUTABLE), arguments);
  // waitForFinished is false both for a program that couldn't start and for one still running
  // after 30 seconds. The exit status is checked before the code, which means nothing after a
  // crash.
  if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
      openssl.exitCode() != 0) {
    throw std::runtime_error("openssl " + arguments.join(' ').toStdString() +
                             " failed: " + openssl.readAll().toStdString());
  }
}

// Elliptic-curve keys take milliseconds, so every test process can afford
// certificates of its own.
QStringList new_certificate(const QString& name, const QString& host_names) {
  // As they stand, these arguments make a self-signed certificate; with -CA and -CAkey added, the
  // authority signs it instead. -nodes leaves the key without a passphrase, which nobody could
  // type in a test.
  return {"req",  "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
          "-nodes", "-days", "2", "-keyout", name + ".key", "-out", name + ".pem",
          "-subj", "/CN=" + name, "-addext", "subjectAltName=" + host_names,
          "-addext", "basicConstraints=critical,CA:FALSE"};
}

void make_certificates(const std::filesystem::path& folder) {
  // The authority comes first, since the next two commands read its key and certificate.
  run_openssl(folder, {"req", "-x509", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-keyout",
                       "authority.key", "-out", "authority.pem", "-subj",
                       "/CN=Kalvora test authority"});
  const QStringList signed_by_authority = {"-CA", "authority.pem", "-CAkey", "authority.key"};
  run_openssl(folder, new_certificate("server", "IP:127.0.0.1,DNS:localhost,DNS:cdn.localhost") +
                          signed_by_authority);
  // Signed by the same authority as the server's certificate, so the host name is the one thing
  // wrong with it.
  run_openssl(folder, new_certificate("wrong_host", "DNS:wrong-host.invalid") +
                          signed_by_authority);
  // The reverse case: its names fit the host, but no authority signed it. Each of the two bad
  // certificates thus tests one reason for refusal.
  run_openssl(folder, new_certificate("untrusted", "IP:127.0.0.1,DNS:localhost"));
}
#endif

std::string url(std::string_view scheme, int port, std::string_view path,
                std::string_view host = "127.0.0.1") {
  return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port) + "/" +
         std::string(path);
}

#ifdef KALVORA_LOOPBACK_SERVER_STATE
// Empties the folder but keeps the folder itself. Errors are ignored, and a missing folder has
// nothing to remove.
void remove_contents(const std::filesystem::path& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    std::filesystem::remove_all(entry.path(), ignored);
}
#endif

}  // namespace

#ifdef KALVORA_LOOPBACK_SERVER_STATE

// CTest started the server before the tests (loopback_fixture.py), and the
// tests that use it take turns: each starts with an empty root and sees only
// the requests made after it began.
loopback_server::loopback_server()
    : folder_(platform::path_from_utf8(KALVORA_LOOPBACK_SERVER_STATE)),
      root_(folder_ / "root"),
      log_file_(folder_ / "requests.log"),
      certificate_authority_file_(folder_ / "authority.pem") {
  std::ifstream state(folder_ / "server.txt");
  std::string ready;
  state >> ready >> http_port_ >> https_port_ >> wrong_host_port_ >> untrusted_port_ >>
      refused_port_;
  // A missing file leaves `ready` empty; a port that is missing or not a number puts the stream in
  // a failed state.
  if (ready != "ready" || !state)
    throw std::runtime_error("the loopback server of the test run is not running: no " +
                             platform::utf8_from_path(folder_ / "server.txt"));
  remove_contents(root_);
  std::error_code no_log_yet;
  const auto log_size = std::filesystem::file_size(log_file_, no_log_yet);
  // With 1200 bytes left by earlier tests, reading later starts at byte 1200. Without a log the
  // start stays at 0.
  if (!no_log_yet) log_start_ = log_size;
}

// Removes just what was served; the server runs on for the next test.
loopback_server::~loopback_server() { remove_contents(root_); }

#else

loopback_server::loopback_server() {
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kalvora-server-XXXXXX"));
  if (!folder.isValid()) throw std::runtime_error("cannot create the server's folder");
  // `folder` goes out of scope at the end of this constructor, while the server needs the folder
  // until the destructor removes it.
  folder.setAutoRemove(false);
  folder_ = platform::path_from_utf8(folder.path().toStdString());
  root_ = folder_ / "root";
  log_file_ = folder_ / "requests.log";
  certificate_authority_file_ = folder_ / "authority.pem";
  std::filesystem::create_directories(root_);
  // Done before the script starts, as its command line points to this folder for the certificates.
  make_certificates(folder_);

  process_ = std::make_unique<QProcess>();
  // Written to a file rather than a pipe that nobody reads, which could fill
  // up and stall the server.
  process_->setStandardErrorFile(text(folder_ / "server.err"));
  process_->start(QStringLiteral(KALVORA_PYTHON_EXECUTABLE),
                  {QStringLiteral(KALVORA_LOOPBACK_SERVER_SCRIPT), "--root", text(root_),
                   "--certificates", text(folder_), "--log", text(log_file_)});
  QByteArray line;
  // A read may return part of the line, so pieces are joined until the newline. The 30 seconds
  // count for each wait, not for the whole start; a timeout or an early exit ends the loop and is
  // caught by the check below.
  while (!line.endsWith('\n') && process_->waitForReadyRead(30000)) {
    line += process_->readLine();
  }
  std::istringstream words(line.toStdString());
  std::string ready;
  words >> ready >> http_port_ >> https_port_ >> wrong_host_port_ >> untrusted_port_ >>
      refused_port_;
  if (ready != "ready" || !words) {
    std::ifstream errors(folder_ / "server.err");
    std::stringstream message;
    message << "the loopback server did not start: " << errors.rdbuf();
    throw std::runtime_error(message.str());
  }
}

loopback_server::~loopback_server() {
  // The script stops when its standard input closes.
  process_->closeWriteChannel();
  // The script gets 5 seconds to stop by itself before it is killed. Its end is awaited either
  // way, so that it isn't still using the folder when that is removed.
  if (!process_->waitForFinished(5000)) {
    process_->kill();
    process_->waitForFinished(5000);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

#endif

std::string as_query(std::string_view text) {
  std::string query;
  for (const char c : text) {
    // isalnum is undefined for negative values, which a plain char above 127 can have. The escape
    // needs the unsigned value as well: a space becomes "%20" and the two bytes of a UTF-8 "é"
    // become "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
      query += c;
    } else {
      // Room for the percent sign, two digits and the terminating zero.
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      query += escape;
    }
  }
  return query;
}

std::string loopback_server::http_url(std::string_view path) const {
  return url("http", http_port_, path, loopback_host);
}

std::string loopback_server::https_url(std::string_view path) const {
  return url("https", https_port_, path, loopback_host);
}

std::string loopback_server::wrong_host_https_url(std::string_view path) const {
  return url("https", wrong_host_port_, path, loopback_host);
}

std::string loopback_server::untrusted_https_url(std::string_view path) const {
  return url("https", untrusted_port_, path, loopback_host);
}

std::string loopback_server::refused_url(std::string_view path) const {
  return url("http", refused_port_, path);
}

void loopback_server::serve(std::string_view path, std::string_view bytes) const {
  // `path` must not begin with "/": operator/ would then drop `root_` and the file would land
  // outside it.
  const std::filesystem::path file = root_ / platform::path_from_utf8(path);
  std::filesystem::create_directories(file.parent_path());
  std::ofstream stream(file, std::ios::binary | std::ios::trunc);
  stream.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushed before the check, since a failed write may not show while the bytes are still in the
  // buffer.
  if (!stream.flush()) throw std::runtime_error("cannot write " + platform::utf8_from_path(file));
}

void loopback_server::release(std::string_view path) const {
  // The signal is an empty file beside the content: "big.bin" is released by "big.bin.release".
  serve(std::string(path) + ".release", "");
}

// Reads the log anew on each call, from where this server's part begins, so a later call also
// returns the requests made since. A log that doesn't exist yet gives an empty list.
std::vector<logged_request> loopback_server::requests() const {
  std::vector<logged_request> requests;
  std::ifstream log(log_file_);
  log.seekg(static_cast<std::streamoff>(log_start_));
  std::string line;
  while (std::getline(log, line)) {
    // A line that isn't a JSON object parses to an empty one and still adds a request, with empty
    // fields and port 0.
    const QJsonObject entry =
        QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    logged_request request;
    request.method = entry["method"].toString().toStdString();
    request.path = entry["path"].toString().toStdString();
    request.client_port = entry["client_port"].toInt();
    const QJsonObject headers = entry["headers"].toObject();
    for (auto header = headers.begin(); header != headers.end(); ++header) {
      request.headers[header.key().toStdString()] = header.value().toString().toStdString();
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

}  // namespace kalvora::testing
