/*
 * Sends a finished Message over one libcurl easy session: the settings become the server URL, TLS
 * and login options and timeouts, the envelope becomes MAIL FROM and the RCPT list, and the body
 * is pulled through ReadCallback. Both callbacks write into one Session that lives on Send's stack
 * for the whole perform. Send then reads that Session to sort the outcome into success, an
 * attachment read error, or a libcurl failure with the server's last error reply. A certificate
 * file set for tests is shared process-wide under a mutex and copied once per send.
 */
#include "platform/mail/smtp.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string_view>

#include "platform/text.h"

namespace platform::mail {
namespace {

// Port 465 selects the smtps scheme only when secure is set; any other port with secure relies on
// required STARTTLS instead.
constexpr int kDefaultPort = 25;
constexpr int kImplicitTlsPort = 465;

std::mutex g_ca_mutex;
std::string g_ca_file;

std::string TrustedCertificates() {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  return g_ca_file;
}

// call_once keeps curl_global_init to a single run per process even when several threads send at
// once.
void InitializeCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What one session saw, shared with libcurl's callbacks.
struct Session {
  Message* message = nullptr;
  bool authenticate = false;
  bool auth_sent = false;        // an AUTH command went to the server
  bool auth_skipped = false;     // data was due but no AUTH had been sent
  win::DWORD read_error = 0;     // reading the attached file failed
  std::string last_reply;        // the server's last reply line
};

// Watches the conversation: whether AUTH was sent, and the server's last
// reply for error texts. Commands are looked at only for their verb, so the
// credentials AUTH carries are never kept.
int DebugCallback(CURL*, curl_infotype type, char* data, size_t size,
                  void* user) {
  auto* session = static_cast<Session*>(user);
  const std::string_view text(data, size);
  if (type == CURLINFO_HEADER_OUT) {
    if (text.size() >= 5 && (text.substr(0, 5) == "AUTH " ||
                             text.substr(0, 5) == "auth ")) {
      session->auth_sent = true;
    }
  } else if (type == CURLINFO_HEADER_IN) {
    // Keeps the reply up to its first line break, cut to 200 characters: "535 Authentication
    // failed\r\n" is kept as "535 Authentication failed".
    std::string_view line = text.substr(0, text.find_first_of("\r\n"));
    session->last_reply.assign(line.substr(0, 200));
  }
  return 0;
}

size_t ReadCallback(char* buffer, size_t size, size_t items, void* user) {
  auto* session = static_cast<Session*>(user);
  // The server has taken sender and recipients without the asked-for
  // authentication: it offered none, so the credentials never left and the
  // message goes without them. A server that refused them ended the session
  // before this point.
  if (session->authenticate && !session->auth_sent) session->auth_skipped = true;
  std::size_t count = 0;
  // A zero count tells libcurl that DATA is complete. CURL_READFUNC_ABORT makes curl_easy_perform
  // fail, and Send then checks read_error before the CURLcode.
  const win::DWORD error = session->message->Read(buffer, size * items, &count);
  if (error != win::ERROR_SUCCESS) {
    session->read_error = error;
    return CURL_READFUNC_ABORT;
  }
  return count;
}

SendResult SmtpFailure(CURLcode code, const std::string& detail) {
  SendResult result;
  result.kind = SendResult::Kind::kSmtp;
  result.smtp_code = static_cast<int>(code);
  std::string text = curl_easy_strerror(code);
  if (!detail.empty()) text += " (" + detail + ")";
  result.text = FromUtf8(text);
  return result;
}

std::string Bracketed(const std::string& address) {
  return "<" + address + ">";
}

// The server's URL; false when the host name cannot be one.
bool BuildUrl(const SmtpSettings& settings, CURLU* url) {
  const int port = settings.port >= 1 && settings.port <= 65535
                       ? settings.port
                       : kDefaultPort;
  const bool implicit_tls = settings.secure && port == kImplicitTlsPort;
  std::string host = settings.host;
  // An empty host never reaches front(), because find(':') already gives npos for it.
  if (host.find(':') != std::string::npos && host.front() != '[') {
    host = "[" + host + "]";  // an IPv6 address
  }
  return !settings.host.empty() &&
         curl_url_set(url, CURLUPART_SCHEME, implicit_tls ? "smtps" : "smtp",
                      0) == CURLUE_OK &&
         curl_url_set(url, CURLUPART_HOST, host.c_str(), 0) == CURLUE_OK &&
         curl_url_set(url, CURLUPART_PORT, std::to_string(port).c_str(), 0) ==
             CURLUE_OK;
}

// Rounds up to whole seconds, so 1500 becomes 2, 1 becomes 1 and 0 stays 0.
long Seconds(long milliseconds) { return (milliseconds + 999) / 1000; }

}  // namespace

void SetTrustedCertificatesForTesting(const std::string& pem_file) {
  std::lock_guard<std::mutex> lock(g_ca_mutex);
  g_ca_file = pem_file;
}

SendResult Send(const SmtpSettings& settings, Message& message) {
  InitializeCurl();
  // The message must be laid out before ReadCallback starts calling Read.
  message.Finish();

  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || !BuildUrl(settings, url.get())) {
    return SmtpFailure(CURLE_URL_MALFORMAT,
                       "not a server name: " + settings.host);
  }
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return SmtpFailure(CURLE_FAILED_INIT, std::string());
  CURL* c = curl.get();

  Session session;
  session.message = &message;
  session.authenticate = settings.authenticate;
  char error_buffer[CURL_ERROR_SIZE] = {};

  std::unique_ptr<curl_slist, ListDeleter> recipients;
  for (const std::string& address : message.Recipients()) {
    curl_slist* list =
        curl_slist_append(recipients.get(), Bracketed(address).c_str());
    if (!list) return SmtpFailure(CURLE_OUT_OF_MEMORY, std::string());
    // curl_slist_append returns the same head once the list is non-empty. Calling reset with that
    // pointer without release first would free the live list. On failure the old list stays owned
    // and is freed.
    recipients.release();
    recipients.reset(list);
  }
  const std::string sender = Bracketed(message.Sender());

  curl_easy_setopt(c, CURLOPT_CURLU, url.get());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // An empty proxy stops libcurl from taking a proxy from the environment.
  curl_easy_setopt(c, CURLOPT_PROXY, "");  // mail goes to the server directly
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
  // CURLUSESSL_ALL makes the session fail when TLS cannot be set up, rather than falling back to
  // plain text.
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   settings.secure ? static_cast<long>(CURLUSESSL_ALL)
                                   : static_cast<long>(CURLUSESSL_NONE));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string ca_file = TrustedCertificates();
  if (!ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, ca_file.c_str());
  if (settings.authenticate) {
    curl_easy_setopt(c, CURLOPT_USERNAME, settings.user_name.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, settings.password.c_str());
  }
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, sender.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadCallback);
  curl_easy_setopt(c, CURLOPT_READDATA, &session);
  // DebugCallback is only called when verbose output is on.
  curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
  curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, DebugCallback);
  curl_easy_setopt(c, CURLOPT_DEBUGDATA, &session);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, settings.connect_timeout_ms);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT,
                   Seconds(settings.response_timeout_ms));
  // A transfer below 1 byte per second for the stall time is given up.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                   Seconds(settings.stall_timeout_ms));

  const CURLcode code = curl_easy_perform(c);
  if (code == CURLE_OK) {
    SendResult result;
    result.unauthenticated = session.auth_skipped;
    return result;
  }
  // The attachment error is checked first, because the abort it caused shows up only as a generic
  // libcurl code.
  if (session.read_error != 0) {
    SendResult result;
    result.kind = SendResult::Kind::kAttachment;
    result.attachment_error = session.read_error;
    return result;
  }
  std::string detail = error_buffer;
  // Only 4xx and 5xx replies are added. For example "Login denied" and "535 Authentication failed"
  // become "Login denied: 535 Authentication failed".
  if (!session.last_reply.empty() &&
      (session.last_reply[0] == '4' || session.last_reply[0] == '5')) {
    detail += (detail.empty() ? "" : ": ") + session.last_reply;
  }
  SendResult result = SmtpFailure(code, detail);
  result.unauthenticated = session.auth_skipped;
  return result;
}

}  // namespace platform::mail
