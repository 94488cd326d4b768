/*
 * Runs a real SMTP server on loopback for mail tests and reads back what it received. The
 * constructor spawns python3 with the smtp_server.py script from KT_MAIL_TEST_DIR, with its output
 * going to server.log in a fresh temp folder, and waits for the script to write its port into a
 * file there. Mails() reads the numbered .env/.eml pairs from that same folder. ParseMail breaks a
 * received message into headers, body and attachment with GMime. TLS options share one self-signed
 * certificate, made once per process by openssl and deleted when the program ends.
 */
#include "tests/mail/loopback_smtp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gmime/gmime.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "tests/support/temp_root.h"

extern char** environ;

namespace kttest {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::string MakeTempDir(const char* stem) {
  // Uses TMPDIR when it is set and non-empty, else /tmp. mkdtemp fills in the XXXXXX in place, and
  // an empty string means failure, which every caller checks.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

// Starts argv with its output going to log; the child's pid or -1.
pid_t Spawn(const std::vector<std::string>& args, const std::string& log) {
  // argv points into the strings of args, so args must outlive the posix_spawn call. The trailing
  // nullptr is the terminator that posix_spawn requires.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, the log is opened as stdout in append mode, and dup2 then sends stderr to the
  // same file.
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  // posix_spawn does no PATH search, so args[0] must be a full path, as kPython and
  // /usr/bin/openssl are.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Returns the child's exit code, or -1 when it cannot be started, cannot be waited for, or ends by
// a signal.
int RunQuietly(const std::vector<std::string>& args) {
  const pid_t pid = Spawn(args, "/dev/null");
  if (pid < 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The certificate folder, removed when the test program ends.
struct CertificateDir {
  std::string path;
  ~CertificateDir() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
};

const std::string& Certificates() {
  // A function-local static, so its destructor removes the folder when the program exits.
  static CertificateDir dir;
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = MakeTempDir("kestrune-test-cert");
    if (path.empty()) return;
    const int rc = RunQuietly(
        {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes",
         "-keyout", path + "/key.pem", "-out", path + "/cert.pem", "-days",
         "2", "-subj", "/CN=kestrune-test", "-addext",
         "subjectAltName=IP:127.0.0.1"});
    if (rc == 0) dir.path = path;
  });
  return dir.path;
}

// Returns the header as written, without decoding, for example still in encoded-word form.
// Trailing CR/LF and one leading space are removed, and the result is empty when the header is
// absent.
std::string RawHeader(GMimeObject* object, const char* name) {
  GMimeHeaderList* headers = g_mime_object_get_header_list(object);
  GMimeHeader* header = g_mime_header_list_get_header(headers, name);
  if (!header) return std::string();
  const char* raw = g_mime_header_get_raw_value(header);
  std::string value = raw ? raw : "";
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) {
    value.pop_back();
  }
  if (!value.empty() && value.front() == ' ') value.erase(0, 1);
  return value;
}

std::string Decoded(GMimePart* part) {
  GMimeDataWrapper* content = g_mime_part_get_content(part);
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  // The byte array belongs to the memory stream, so it is copied before the stream is released.
  std::string result(reinterpret_cast<const char*>(bytes->data), bytes->len);
  g_object_unref(out);
  return result;
}

// Walks multiparts depth-first. A part with a filename or a non-text type counts as the
// attachment, and any other part counts as the body. Each match overwrites the last, so only the
// final attachment and final body are kept.
void ReadPart(GMimeObject* object, ParsedMail* mail) {
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
      ReadPart(g_mime_multipart_get_part(multipart, i), mail);
    }
    return;
  }
  if (!GMIME_IS_PART(object)) return;
  GMimePart* part = GMIME_PART(object);
  const char* filename = g_mime_part_get_filename(part);
  if (filename != nullptr || !GMIME_IS_TEXT_PART(object)) {
    mail->has_attachment = true;
    mail->attachment_name = filename ? filename : "";
    mail->attachment = Decoded(part);
    mail->attachment_encoding =
        g_mime_content_encoding_to_string(g_mime_part_get_content_encoding(part));
    return;
  }
  char* text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
  mail->body = text ? text : "";
  g_free(text);
  const char* charset =
      g_mime_object_get_content_type_parameter(object, "charset");
  mail->body_charset = charset ? charset : "";
}

}  // namespace

// An empty string means the server can run. Otherwise the reason is returned, so a test can skip.
std::string LoopbackSmtp::Unavailable() {
  if (access(kPython, X_OK) != 0) return "no /usr/bin/python3";
  if (RunQuietly({kPython, "-c", "import aiosmtpd"}) != 0) {
    return "python3-aiosmtpd is not installed";
  }
  return std::string();
}

std::string LoopbackSmtp::CertificateFile() {
  const std::string& dir = Certificates();
  return dir.empty() ? std::string() : dir + "/cert.pem";
}

// On any failure the constructor returns early without having read a port.
LoopbackSmtp::LoopbackSmtp(const SmtpServerOptions& options) {
  dir_ = MakeTempDir("kestrune-test-smtp");
  if (dir_.empty()) return;
  std::vector<std::string> args = {kPython, KT_MAIL_TEST_DIR "/smtp_server.py",
                                   "--port-file", dir_ + "/port", "--out",
                                   dir_};
  if (options.starttls || options.implicit_tls) {
    const std::string& certs = Certificates();
    if (certs.empty()) return;
    args.insert(args.end(), {"--cert", certs + "/cert.pem", "--key",
                             certs + "/key.pem"});
  }
  if (options.implicit_tls) args.push_back("--implicit-tls");
  if (options.port != 0) {
    args.insert(args.end(), {"--port", std::to_string(options.port)});
  }
  if (options.require_starttls) args.push_back("--require-starttls");
  if (options.no_auth) args.push_back("--no-auth");
  if (!options.user.empty()) {
    args.insert(args.end(),
                {"--user", options.user, "--password", options.password});
  }
  pid_ = Spawn(args, dir_ + "/server.log");
  if (pid_ < 0) return;
  // Polls every 20 ms for up to 20 seconds. The port file may be missing or not yet written, and a
  // failed read just retries.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream in(dir_ + "/port");
    if (in >> port_) return;
    port_ = 0;
    int status = 0;
    // WNOHANG checks without blocking. If the script has already exited, it will never write a
    // port, so waiting further is pointless.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {  // the server died
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LoopbackSmtp::~LoopbackSmtp() {
  if (pid_ > 0) {
    // The kill is followed by waitpid so the child is reaped rather than left as a zombie.
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  if (!dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
}

std::vector<ReceivedMail> LoopbackSmtp::Mails() const {
  std::vector<ReceivedMail> mails;
  // Files are numbered from 1, and the list stops at the first missing .env file.
  for (int n = 1;; ++n) {
    const std::string base = dir_ + "/" + std::to_string(n);
    std::ifstream env(base + ".env");
    if (!env) break;
    ReceivedMail mail;
    mail.data = ReadFileBytes(base + ".eml");
    std::string line;
    while (std::getline(env, line)) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq);
      const std::string value = line.substr(eq + 1);
      if (key == "mail_from") mail.mail_from = value;
      // rcpt may repeat, one line per recipient. tls is true only for the exact value "1".
      if (key == "rcpt") mail.rcpt_tos.push_back(value);
      if (key == "auth_user") mail.auth_user = value;
      if (key == "tls") mail.tls = value == "1";
    }
    mails.push_back(std::move(mail));
  }
  return mails;
}

ParsedMail ParseMail(const std::string& data) {
  static std::once_flag once;
  // GMime is initialised once per process, before the first parse.
  std::call_once(once, [] { g_mime_init(); });
  ParsedMail mail;
  GMimeStream* stream = g_mime_stream_mem_new_with_buffer(data.data(), data.size());
  GMimeParser* parser = g_mime_parser_new_with_stream(stream);
  GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
  // Unparsable data yields a default-constructed ParsedMail.
  if (message != nullptr) {
    GMimeObject* object = GMIME_OBJECT(message);
    const char* subject = g_mime_message_get_subject(message);
    mail.subject = subject ? subject : "";
    mail.raw_subject = RawHeader(object, "Subject");
    mail.x_mailer = RawHeader(object, "X-Mailer");
    mail.to = RawHeader(object, "To");
    mail.from = RawHeader(object, "From");
    mail.date = RawHeader(object, "Date");
    mail.message_id = RawHeader(object, "Message-Id");
    ReadPart(g_mime_message_get_mime_part(message), &mail);
    g_object_unref(message);
  }
  g_object_unref(parser);
  g_object_unref(stream);
  return mail;
}

int UnusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // sin_port is still zero from the value-initialisation, so bind lets the kernel choose a free
  // port. The socket is closed before returning, so the port is only likely to stay free. The
  // result is 0 on failure.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace kttest
