// Whether a downloaded setup comes from the publisher of the running agent:
// when razuvizw.exe carries an Authenticode signature, the setup must carry
// one that Windows trusts (WinVerifyTrust), by a certificate of the same
// subject. An unsigned agent (a build of one's own, a test build) checks
// nothing more than the feed's signature and the download's SHA-256.
#pragma once

#include <optional>
#include <string>

#include "error.h"

// The subject of the certificate that signed `path` ("CN=..., O=..."); nullopt
// when the file carries no signature.
std::optional<std::wstring> signerSubject(const std::wstring& path);

// Fails with the reason of a refusal ("not signed by <subject>", ...) when
// `setup` may not be run by the agent at `running`.
Status checkSamePublisher(const std::wstring& running, const std::wstring& setup);
