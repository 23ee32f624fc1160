#pragma once

#include "TestProcesses.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// Certificates for FTPS tests, made with the openssl command: a test
// authority with a server certificate for 127.0.0.1 that it signed, one it
// signed for another name ("provider", as a shared host shows its provider's
// server name), one it signed for 127.0.0.1 that has expired ("expired",
// made under libfaketime), one with an RSA key for 127.0.0.1 ("rsa"), and two self-signed certificates for 127.0.0.1
// ("self" and "other", for a server whose certificate changed).
class TestCertificates
{
public:
    QTemporaryDir dir;

    // Empty on success, otherwise what failed.
    QString make()
    {
        // The extensions of a certificate the authority signs for that name.
        const auto writeExtensions = [this](const QString &name, const QByteArray &altName) {
            QFile file(path(name + QStringLiteral(".ext")));
            return file.open(QIODevice::WriteOnly)
                && file.write("basicConstraints=CA:FALSE\nsubjectAltName=" + altName + '\n') > 0;
        };
        if (!writeExtensions(QStringLiteral("server"), "IP:127.0.0.1")
            || !writeExtensions(QStringLiteral("rsa"), "IP:127.0.0.1")
            || !writeExtensions(QStringLiteral("provider"), "DNS:ftp.example-provider.jp")) {
            return QStringLiteral("cannot write the certificate extensions in ") + dir.path();
        }
        const QStringList key { QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes") };
        // A key and a signing request for name.
        const auto request = [&](const QString &name, const QString &commonName) {
            return QStringList { QStringLiteral("req"),
                                 QStringLiteral("-subj"),
                                 QStringLiteral("/CN=") + commonName,
                                 QStringLiteral("-out"),
                                 path(name + QStringLiteral(".csr")),
                                 QStringLiteral("-keyout"),
                                 path(name + QStringLiteral(".key")) }
            + key;
        };
        // The authority's signature on name's request, as the certificate out.
        const auto signedByAuthority = [this](const QString &name, const QString &out) {
            return QStringList { QStringLiteral("x509"),
                                 QStringLiteral("-req"),
                                 QStringLiteral("-days"),
                                 QStringLiteral("2"),
                                 QStringLiteral("-in"),
                                 path(name + QStringLiteral(".csr")),
                                 QStringLiteral("-CA"),
                                 pem(QStringLiteral("ca")),
                                 QStringLiteral("-CAkey"),
                                 path(QStringLiteral("ca.key")),
                                 QStringLiteral("-CAcreateserial"),
                                 QStringLiteral("-extfile"),
                                 path(name + QStringLiteral(".ext")),
                                 QStringLiteral("-out"),
                                 pem(out) };
        };
        const QStringList selfSigned { QStringLiteral("req"),     QStringLiteral("-x509"),
                                       QStringLiteral("-days"),   QStringLiteral("2"),
                                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") };
        const QList<QStringList> steps {
            QStringList { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=VelCounter Test CA") }
                + key + files(QStringLiteral("ca")),
            request(QStringLiteral("server"), QStringLiteral("127.0.0.1")),
            signedByAuthority(QStringLiteral("server"), QStringLiteral("server")),
            // RSA, as vsftpd's stock cipher list (ECDHE-RSA only) needs.
            QStringList { QStringLiteral("req"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                          QStringLiteral("-out"), path(QStringLiteral("rsa.csr")), QStringLiteral("-keyout"),
                          path(QStringLiteral("rsa.key")), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                          QStringLiteral("-nodes") },
            signedByAuthority(QStringLiteral("rsa"), QStringLiteral("rsa")),
            request(QStringLiteral("provider"), QStringLiteral("ftp.example-provider.jp")),
            signedByAuthority(QStringLiteral("provider"), QStringLiteral("provider")),
            selfSigned + QStringList { QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1/O=Self One") } + key
                + files(QStringLiteral("self")),
            selfSigned + QStringList { QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1/O=Self Two") } + key
                + files(QStringLiteral("other")),
        };
        for (const QStringList &step : steps) {
            int code = -1;
            QByteArray errors;
            TestProcesses::run(QStringLiteral("openssl"), step, &code, 30000, &errors);
            if (code != 0) {
                return QStringLiteral("openssl %1: %2").arg(step.join(u' '), QString::fromUtf8(errors));
            }
        }
        // The server's key again, in a certificate that ran out a week ago.
        // libfaketime is preloaded rather than run through its faketime
        // command, whose shared memory names can clash between runs.
        QProcess expired;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"),
                           QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"));
        environment.insert(QStringLiteral("FAKETIME"), QStringLiteral("-10d"));
        expired.setProcessEnvironment(environment);
        expired.start(QStringLiteral("openssl"),
                      signedByAuthority(QStringLiteral("server"), QStringLiteral("expired")));
        const bool signedOk
            = expired.waitForFinished(30000) && expired.exitStatus() == QProcess::NormalExit && expired.exitCode() == 0;
        if (!signedOk || !QFile::copy(path(QStringLiteral("server.key")), path(QStringLiteral("expired.key")))) {
            return QStringLiteral("openssl under libfaketime: %1")
                .arg(QString::fromUtf8(expired.readAllStandardError()));
        }
        return {};
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    QString pem(const QString &name) const { return path(name + QStringLiteral(".pem")); }
    QString caFile() const { return pem(QStringLiteral("ca")); }

    // The options of tools/ftpserver.py for a server showing that certificate;
    // mode: offered, required or implicit.
    QStringList serverOptions(const QString &name, const QString &mode) const
    {
        return { QStringLiteral("--tls-cert"), pem(name),
                 QStringLiteral("--tls-key"),  path(name + QStringLiteral(".key")),
                 QStringLiteral("--tls"),      mode };
    }

    // "AB:CD:...", as openssl x509 -fingerprint -sha256 tells it.
    QString fingerprint(const QString &name) const
    {
        const QByteArray out
            = TestProcesses::run(QStringLiteral("openssl"),
                                 { QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                                   QStringLiteral("-sha256"), QStringLiteral("-in"), pem(name) });
        return QString::fromLatin1(out.mid(out.indexOf('=') + 1).trimmed());
    }

    // The certificate's DER bytes, as the trust file stores them.
    QByteArray der(const QString &name) const
    {
        return TestProcesses::run(QStringLiteral("openssl"),
                                  { QStringLiteral("x509"), QStringLiteral("-in"), pem(name),
                                    QStringLiteral("-outform"), QStringLiteral("DER") });
    }

private:
    QStringList files(const QString &name) const
    {
        return { QStringLiteral("-keyout"), path(name + QStringLiteral(".key")), QStringLiteral("-out"), pem(name) };
    }
};
