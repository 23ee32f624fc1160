/*
 * Checks the TLS server certificate of a curl transfer through OpenSSL's verify callback, and
 * describes the certificate to the user when it is refused. attach resets per-transfer state and
 * installs setUpContext. setUpContext stores this object in an SSL_CTX ex-data slot and installs
 * verify. verify fetches the object back through that slot and records the leaf in DER and the
 * first chain error. For a host that already has a line in the trust file, curl's own peer and
 * name checks are turned off, and only a trusted match is accepted. After a failed transfer,
 * unverifiedPeer turns the recorded leaf into a PeerIdentity with its fingerprint, names, dates
 * and problems.
 */
#include "CertificateCheck.h"

#include "PeerTrust.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

int contextIndex()
{
    // One ex-data slot, allocated on first use and shared by every context, carries the
    // CertificateCheck pointer from setUpContext to verify.
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

QByteArray derOf(X509 *certificate)
{
    // With a null output pointer, i2d_X509 allocates the buffer itself; it must go back through
    // OPENSSL_free once copied.
    unsigned char *bytes = nullptr;
    const int size = i2d_X509(certificate, &bytes);
    if (size <= 0) {
        return {};
    }
    QByteArray der(reinterpret_cast<const char *>(bytes), size);
    OPENSSL_free(bytes);
    return der;
}

QString nameText(const X509_NAME *name)
{
    BIO *out = BIO_new(BIO_s_mem());
    // RFC 2253 order and escaping, except that bytes above 0x7F are kept so UTF-8 names read as
    // text, with ", " between fields.
    X509_NAME_print_ex(out, name, 0, (XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB) | XN_FLAG_SEP_CPLUS_SPC);
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    QString text = QString::fromUtf8(data, qsizetype(size));
    BIO_free(out);
    return text;
}

QString timeText(const ASN1_TIME *time)
{
    tm parts {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1) {
        return {};
    }
    // struct tm counts years from 1900 and months from 0, hence the offsets; the time is UTC and
    // is shown in local time.
    const QDateTime utc(QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday),
                        QTime(parts.tm_hour, parts.tm_min, parts.tm_sec), Qt::UTC);
    return utc.toLocalTime().toString(QStringLiteral("yyyy/MM/dd HH:mm"));
}

bool namesHost(X509 *certificate, const QByteArray &host)
{
    // An IP literal is matched against the address entries first; otherwise the host is matched as
    // a DNS name.
    return X509_check_ip_asc(certificate, host.constData(), 0) == 1
        || X509_check_host(certificate, host.constData(), size_t(host.size()), 0, nullptr) == 1;
}

} // namespace

CertificateCheck::CertificateCheck(QString trustFile, QString hostKey, QByteArray host)
    : m_trustFile(std::move(trustFile))
    , m_hostKey(std::move(hostKey))
    , m_host(std::move(host))
{
    // No certificate is empty: any line for the host tells "Changed".
    m_pinned = available() && !m_trustFile.isEmpty()
        && PeerTrust::check(m_trustFile, m_hostKey, PeerTrust::certificateType(), {}) != PeerTrust::Match::Unknown;
}

bool CertificateCheck::available()
{
    // Ex-data and the verify callback are OpenSSL calls, so everything here depends on curl being
    // built with OpenSSL.
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    return info && info->ssl_version && QByteArray(info->ssl_version).startsWith("OpenSSL/");
}

void CertificateCheck::attach(CURL *handle)
{
    // The previous transfer's state is cleared, so each handshake is judged on its own.
    m_leaf.clear();
    m_chainError = X509_V_OK;
    m_rejected = false;
    // A trusted certificate is checked here alone; curl's checks would
    // refuse it as the store does not vouch for it.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, m_pinned ? 0L : 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, m_pinned ? 0L : 2L);
    // Without OpenSSL only curl's own checks run, m_leaf stays empty, and unverifiedPeer has
    // nothing to describe.
    if (available()) {
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, setUpContext);
        curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, this);
    }
}

CURLcode CertificateCheck::setUpContext(CURL *, void *sslContext, void *self)
{
    auto *context = static_cast<SSL_CTX *>(sslContext);
    SSL_CTX_set_ex_data(context, contextIndex(), self);
    // verify decides for every certificate of the chain; with SSL_VERIFY_PEER a 0 from it aborts
    // the handshake.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, verify);
    return CURLE_OK;
}

int CertificateCheck::verify(int preverified, X509_STORE_CTX *store)
{
    // The SSL is reached from the store context through OpenSSL's index, then this object from its
    // SSL_CTX through contextIndex.
    auto *ssl = static_cast<SSL *>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto *self
        = ssl ? static_cast<CertificateCheck *>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex())) : nullptr;
    // With no object to record into, the certificate is refused.
    if (!self) {
        return 0;
    }
    self->m_leaf = derOf(X509_STORE_CTX_get0_cert(store));
    // When pinned, the trust file alone decides and OpenSSL's verdict is ignored; otherwise
    // OpenSSL's verdict stands.
    const bool accepted = self->m_pinned ? self->trusted(self->m_leaf) : preverified == 1;
    if (!accepted) {
        // Only the first refusal's error is kept, as the reason the chain failed.
        if (!self->m_rejected) {
            self->m_chainError = X509_STORE_CTX_get_error(store);
        }
        self->m_rejected = true;
    }
    return accepted ? 1 : 0;
}

bool CertificateCheck::trusted(const QByteArray &der)
{
    // Called once for each certificate of the chain, each time on the same leaf.
    if (der != m_checkedDer) {
        // The result is cached by DER, so the trust file is read again only when the leaf changes.
        m_checkedDer = der;
        m_checkedTrusted = !der.isEmpty()
            && PeerTrust::check(m_trustFile, m_hostKey, PeerTrust::certificateType(), der) == PeerTrust::Match::Trusted;
    }
    return m_checkedTrusted;
}

std::optional<PeerIdentity> CertificateCheck::unverifiedPeer(CURLcode code) const
{
    // An identity is offered only after a failed transfer that saw a leaf, and only when verify
    // refused it or curl reported a peer verification failure.
    if (m_leaf.isEmpty() || code == CURLE_OK || (!m_rejected && code != CURLE_PEER_FAILED_VERIFICATION)) {
        return std::nullopt;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(m_leaf.constData());
    // A leaf that cannot be parsed yields no identity.
    X509 *certificate = d2i_X509(nullptr, &bytes, long(m_leaf.size()));
    if (!certificate) {
        return std::nullopt;
    }
    PeerIdentity peer;
    peer.kind = PeerIdentity::Kind::Certificate;
    peer.hostKey = m_hostKey;
    peer.material = m_leaf;
    const PeerTrust::Match match = PeerTrust::check(m_trustFile, m_hostKey, PeerTrust::certificateType(), m_leaf);
    // Every result other than Changed is shown as New.
    peer.status = match == PeerTrust::Match::Changed ? PeerIdentity::Status::Changed : PeerIdentity::Status::New;
    // SHA-256 of the DER, as upper-case hex pairs joined by colons.
    peer.fingerprint
        = QString::fromLatin1(QCryptographicHash::hash(m_leaf, QCryptographicHash::Sha256).toHex(':').toUpper());
    peer.subject = nameText(X509_get_subject_name(certificate));
    peer.issuer = nameText(X509_get_issuer_name(certificate));
    peer.validFrom = timeText(X509_get0_notBefore(certificate));
    peer.validTo = timeText(X509_get0_notAfter(certificate));

    QStringList problems;
    if (peer.status == PeerIdentity::Status::Changed) {
        problems << QStringLiteral("以前に信頼した証明書とは別の証明書です。");
    }
    switch (m_chainError) {
    case X509_V_OK:
    // Date errors are left to the check below, which tells an expired certificate from one not yet
    // valid.
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
        break;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        problems << QStringLiteral("自己署名の証明書です（認証局が保証していません）。");
        break;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        problems << QStringLiteral("発行元の認証局を確認できません。");
        break;
    default:
        problems << QString::fromUtf8(X509_verify_cert_error_string(m_chainError));
        break;
    }
    // X509_cmp_current_time is negative when the time lies in the past.
    if (X509_cmp_current_time(X509_get0_notAfter(certificate)) < 0) {
        problems << QStringLiteral("有効期限が切れています。");
    } else if (X509_cmp_current_time(X509_get0_notBefore(certificate)) > 0) {
        problems << QStringLiteral("まだ有効期間に入っていません。");
    }
    // The name is checked here even when pinned, where curl's host check is off.
    if (!namesHost(certificate, m_host)) {
        problems << QStringLiteral("接続先「%1」の証明書ではありません（名前が一致しません）。")
                        .arg(QString::fromUtf8(m_host));
    }
    // A refusal with no known cause still gets a line, so problem is never empty.
    if (problems.isEmpty()) {
        problems << QStringLiteral("証明書を確認できません。");
    }
    peer.problem = problems.join(QLatin1Char('\n'));
    // The parsed certificate is freed; peer keeps only the DER and the texts.
    X509_free(certificate);
    return peer;
}
