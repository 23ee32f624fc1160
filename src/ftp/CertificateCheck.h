#pragma once

#include "FtpSession.h"

#include <curl/curl.h>
#include <optional>

// The server certificate of an FTPS session, as its TLS handshakes show it.
// Without a certificate the user trusted for the host, curl verifies against
// the system's store and this only keeps what the handshake showed, so that a
// certificate that fails can be put to the user. With one, that certificate
// alone is accepted, on the control and on every data connection, by its
// exact bytes.
class CertificateCheck
{
    Q_DISABLE_COPY_MOVE(CertificateCheck)

public:
    // trustFile: the user's trusted certificates; hostKey: "host:port" as
    // there; host: the name or address the certificate must be issued for.
    CertificateCheck(QString trustFile, QString hostKey, QByteArray host);

    // libcurl does TLS on OpenSSL, whose handshake this can watch.
    static bool available();
    // A certificate the user trusted decides, not the system's store.
    bool pinned() const { return m_pinned; }
    // Installs the check on a handle about to perform.
    void attach(CURL *handle);
    // When code ended a connection because of the server's certificate: what
    // the user is to judge.
    std::optional<PeerIdentity> unverifiedPeer(CURLcode code) const;

private:
    static CURLcode setUpContext(CURL *, void *sslContext, void *self);
    static int verify(int preverified, struct x509_store_ctx_st *store);
    bool trusted(const QByteArray &der);

    QString m_trustFile;
    QString m_hostKey;
    QByteArray m_host;
    bool m_pinned = false;
    // From the latest handshake.
    QByteArray m_leaf; // DER
    int m_chainError = 0; // X509_V_OK
    bool m_rejected = false;
    // The last certificate compared with the trusted one, and the verdict.
    QByteArray m_checkedDer;
    bool m_checkedTrusted = false;
};
