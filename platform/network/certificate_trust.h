// Where the system's TLS library finds the roots it trusts, which differs
// between Windows' Schannel and the OpenSSL of other systems.
#pragma once

namespace kalvora::platform {

struct certificate_trust {
  // The roots are the system's own store, which holds those users and their
  // companies trust, and revocation is checked only where its servers
  // answer: a proxy that blocks them must not fail every download.
  bool system_store = false;
  // Besides a file of roots, the TLS library reads a folder of them, which
  // must be switched off for the file alone to be trusted.
  bool root_folder = false;
};

// Returns how this system's TLS library trusts servers; a plain value.
certificate_trust system_certificate_trust();

}  // namespace kalvora::platform
