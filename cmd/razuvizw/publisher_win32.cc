#include "publisher_win32.h"

#include <windows.h>
// After windows.h.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <vector>

#include "format.h"
#include "platform_win32.h"

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

std::wstring subjectOf(PCCERT_CONTEXT cert) {
  DWORD size = CertNameToStrW(kEncoding, &cert->pCertInfo->Subject, CERT_X500_NAME_STR, nullptr, 0);
  std::wstring subject(size, L'\0');
  CertNameToStrW(kEncoding, &cert->pCertInfo->Subject, CERT_X500_NAME_STR, subject.data(), size);
  if (!subject.empty()) subject.pop_back();  // its terminating null
  return subject;
}

// The signer's certificate in the signature's own store.
std::optional<std::wstring> signerIn(HCERTSTORE store, HCRYPTMSG message) {
  DWORD size = 0;
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size)) return {};
  std::vector<BYTE> buffer(size);
  if (!CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) return {};
  const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
  CERT_INFO wanted{};
  wanted.Issuer = signer->Issuer;
  wanted.SerialNumber = signer->SerialNumber;
  PCCERT_CONTEXT cert =
      CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr);
  if (cert == nullptr) return {};
  std::wstring subject = subjectOf(cert);
  CertFreeCertificateContext(cert);
  return subject;
}

// WinVerifyTrust's verdict: 0 when Windows trusts the file's signature.
LONG trustOf(const std::wstring& path) {
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // The check runs unattended and may be offline: no fetch of revocation lists.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  auto* noWindow = static_cast<HWND>(INVALID_HANDLE_VALUE);
  LONG verdict = WinVerifyTrust(noWindow, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(noWindow, &action, &data);
  return verdict;
}

}  // namespace

std::optional<std::wstring> signerSubject(const std::wstring& path) {
  HCERTSTORE store = nullptr;
  HCRYPTMSG message = nullptr;
  if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path.c_str(),
                        CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED, CERT_QUERY_FORMAT_FLAG_BINARY,
                        0, nullptr, nullptr, nullptr, &store, &message, nullptr)) {
    return {};
  }
  std::optional<std::wstring> subject = signerIn(store, message);
  CryptMsgClose(message);
  CertCloseStore(store, 0);
  return subject;
}

Status checkSamePublisher(const std::wstring& running, const std::wstring& setup) {
  std::optional<std::wstring> publisher = signerSubject(running);
  if (!publisher) return {};
  std::string wanted = platform::toUTF8(*publisher);
  if (LONG verdict = trustOf(setup); verdict != 0) {
    return errorf("not signed as Windows trusts (WinVerifyTrust status %d), as razuviz is by %s",
                  static_cast<long>(verdict), wanted);
  }
  std::optional<std::wstring> signer = signerSubject(setup);
  if (!signer || *signer != *publisher) {
    return errorf("signed by %s, not by %s", signer ? platform::toUTF8(*signer) : "nobody", wanted);
  }
  return {};
}
