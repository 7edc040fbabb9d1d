#include "download/fetch/transfer_options.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "download/fetch/curl_checked.h"
#include "download/fetch/header_callback.h"
#include "download/fetch/session_handle.h"
#include "download/fetch/socket_callback.h"
#include "download/fetch/timer_callback.h"
#include "download/fetch/write_callback.h"
#include "platform/network/certificate_trust.h"
#include "platform/text/file_names.h"

namespace kalvora {
namespace {

constexpr const char* allowed_protocols = "http,https";

void set_certificate_checks(CURL* curl, const download_options& options) {
  set_option(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  set_option(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const platform::certificate_trust trust = platform::system_certificate_trust();
  if (trust.system_store)
    set_option(curl, CURLOPT_SSL_OPTIONS,
               static_cast<long>(CURLSSLOPT_NATIVE_CA | CURLSSLOPT_REVOKE_BEST_EFFORT));
  if (options.certificate_authority_file.empty()) return;
  // libcurl copies the text, so the temporary may go at once.
  set_option(curl, CURLOPT_CAINFO,
             platform::utf8_from_path(options.certificate_authority_file).c_str());
  // Only the file is trusted, not the system's folder of roots beside it.
  if (trust.root_folder) set_option(curl, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
}

// A company's proxy asks who the user is with Negotiate (Kerberos) or NTLM
// and answers 407 to everyone else. The system's proxy settings come with
// the logged-on user's sign-in: through SSPI the empty name and password
// ":" stand for that user, whose password is never read. libcurl tries no
// method the proxy didn't offer, and a proxy that asks nothing is never sent
// credentials.
void set_proxy_sign_in(CURL* curl) {
  set_option(curl, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_NEGOTIATE | CURLAUTH_NTLM));
  set_option(curl, CURLOPT_PROXYUSERPWD, ":");
}

}  // namespace

// Set once: libcurl refuses a new buffer size while it still holds the buffer
// of an earlier transfer, and curl_easy_reset would put every option back.
void set_session_options(session_handle& session, const download_options& options) {
  CURL* curl = session.curl.get();
  set_option(curl, CURLOPT_ERRORBUFFER, static_cast<char*>(session.error_buffer));
  set_option(curl, CURLOPT_PROTOCOLS_STR, allowed_protocols);
  set_option(curl, CURLOPT_BUFFERSIZE, static_cast<long>(body_block_size));
  set_certificate_checks(curl, options);
  set_option(curl, CURLOPT_WRITEFUNCTION, &write_body);
  set_option(curl, CURLOPT_HEADERFUNCTION, &read_header);
  // libcurl's sockets and timer go to the session's wait, so that the
  // window's events wake a transfer that waits on the network.
  CURLM* multi = session.multi.get();
  set_multi_option(multi, CURLMOPT_SOCKETFUNCTION, &on_socket, "CURLMOPT_SOCKETFUNCTION");
  set_multi_option(multi, CURLMOPT_SOCKETDATA, static_cast<void*>(&session.watch),
                   "CURLMOPT_SOCKETDATA");
  set_multi_option(multi, CURLMOPT_TIMERFUNCTION, &on_timer, "CURLMOPT_TIMERFUNCTION");
  set_multi_option(multi, CURLMOPT_TIMERDATA, static_cast<void*>(&session.watch),
                   "CURLMOPT_TIMERDATA");
}

void set_transfer_options(session_handle& session, transfer& state) {
  CURL* curl = session.curl.get();
  set_option(curl, CURLOPT_WRITEDATA, static_cast<void*>(&state));
  set_option(curl, CURLOPT_HEADERDATA, static_cast<void*>(&state));
}

std::vector<std::string> set_address(session_handle& session, const std::string& address,
                                     const platform::keep_waiting& go_on) {
  CURL* curl = session.curl.get();
  session.error_buffer[0] = '\0';
  set_option(curl, CURLOPT_URL, address.c_str());
  // Where the system names a proxy for each address (Windows' Internet
  // Settings, automatic configuration), libcurl reads none of it; "" is a
  // direct connection. Elsewhere libcurl reads the proxy variables itself,
  // for each address it is given.
  std::optional<std::vector<std::string>> proxies =
      session.proxy->for_link(address, go_on, *session.watch.wait);
  if (!proxies) return {};
  set_option(curl, CURLOPT_PROXY, proxies->empty() ? "" : proxies->front().c_str());
  // libcurl reads NO_PROXY itself unless this is set: a "*" left there by
  // a developer tool or a login script would send every link past the
  // proxy that the system names. The bypass list has judged the host.
  set_option(curl, CURLOPT_NOPROXY, "");
  set_proxy_sign_in(curl);
  if (proxies->empty()) return {};
  proxies->erase(proxies->begin());
  return std::move(*proxies);
}

void use_proxy(session_handle& session, const std::string& proxy) {
  session.error_buffer[0] = '\0';
  set_option(session.curl.get(), CURLOPT_PROXY, proxy.c_str());
}

}  // namespace kalvora
