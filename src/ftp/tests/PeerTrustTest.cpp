/*
 * Tests PeerTrust's trust files directly: remembering a certificate or an SSH host key for each
 * host, checking presented material against the stored entry, adding hosts to a plain list, and
 * refusing bad input. Each case works in its own QTemporaryDir and compares the file bytes, which
 * fixes the format. There is one line for each host and kind, lines the code does not understand
 * keep their place, and a replaced entry moves to the end. Checks return Unknown, Trusted or
 * Changed depending on whether the host has an entry and whether the type and material match it.
 */
#include "PeerTrust.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class PeerTrustTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each host keeps one identity of each kind; trusting anew replaces it
    // and leaves the other hosts and the other file alone.
    void rememberAndCheck()
    {
        QTemporaryDir dir;
        // The certificate and known-hosts paths are set; the plain and TLS host lists stay empty.
        const FtpTrustFiles files { dir.filePath(u"certificates"_s), dir.filePath(u"known_hosts"_s), {}, {} };
        PeerIdentity certificate;
        certificate.hostKey = u"ftp.example.jp:21"_s;
        // Kind is left at its default; checks against files.certificates show that the default
        // lands in that file.
        certificate.material = "DER one";
        PeerIdentity key;
        key.kind = PeerIdentity::Kind::HostKey;
        key.hostKey = u"ftp.example.jp:22"_s;
        key.keyType = u"ssh-ed25519"_s;
        // The explicit length 13 keeps the embedded nul byte; the plain C-string constructor would
        // stop at the nul.
        key.material = QByteArray("blob\0with nul", 13);

        const QByteArray x509 = PeerTrust::certificateType();
        // Before any remember call, the host has no entry.
        QCOMPARE(PeerTrust::check(files.certificates, certificate.hostKey, x509, "DER one"), PeerTrust::Match::Unknown);
        QVERIFY(PeerTrust::remember(files, certificate).ok);
        QVERIFY(PeerTrust::remember(files, key).ok);
        PeerIdentity other = certificate;
        other.hostKey = u"other.example.jp:990"_s;
        other.material = "DER two";
        QVERIFY(PeerTrust::remember(files, other).ok);

        QCOMPARE(PeerTrust::check(files.certificates, certificate.hostKey, x509, "DER one"), PeerTrust::Match::Trusted);
        // Same host, different material: Changed, not Unknown.
        QCOMPARE(PeerTrust::check(files.certificates, certificate.hostKey, x509, "DER two"), PeerTrust::Match::Changed);
        // Same name on another port is another host, so Unknown.
        QCOMPARE(PeerTrust::check(files.certificates, u"ftp.example.jp:990"_s, x509, "DER one"),
                 PeerTrust::Match::Unknown);
        QCOMPARE(PeerTrust::check(files.knownHosts, key.hostKey, "ssh-ed25519", key.material),
                 PeerTrust::Match::Trusted);
        // Same key bytes with another key type also count as Changed.
        QCOMPARE(PeerTrust::check(files.knownHosts, key.hostKey, "ssh-rsa", key.material), PeerTrust::Match::Changed);

        certificate.material = "DER three";
        QVERIFY(PeerTrust::remember(files, certificate).ok);
        QCOMPARE(PeerTrust::check(files.certificates, certificate.hostKey, x509, "DER three"),
                 PeerTrust::Match::Trusted);
        // Replacing one host's entry leaves the other host trusted.
        QCOMPARE(PeerTrust::check(files.certificates, other.hostKey, x509, "DER two"), PeerTrust::Match::Trusted);
        QFile written(files.certificates);
        QVERIFY(written.open(QIODevice::ReadOnly));
        // Two lines for two hosts: the replacement did not add a third line, and the SSH key went
        // to the other file.
        QCOMPARE(written.readAll().count('\n'), 2);
        // Neither group nor others may read the certificates file.
        QCOMPARE(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions {});
    }

    // A host name cannot add a word to its line, and a file that cannot be
    // written is told.
    void refusals()
    {
        QTemporaryDir dir;
        PeerIdentity certificate;
        // The space would add a word to the host's line, so remember must refuse it.
        certificate.hostKey = u"evil.example.jp:21 x509"_s;
        certificate.material = "DER";
        QVERIFY(!PeerTrust::remember({ dir.filePath(u"certificates"_s), {}, {}, {} }, certificate).ok);
        certificate.hostKey = u"ftp.example.jp:21"_s;
        // The parent directory does not exist, and remember must report a failure with a message.
        const FtpResult unwritable
            = PeerTrust::remember({ dir.filePath(u"missing/certificates"_s), {}, {}, {} }, certificate);
        QVERIFY(!unwritable.ok);
        QVERIFY(!unwritable.message.isEmpty());
    }

    // A rewrite keeps every line it does not understand, in its place; a
    // file too large to read is told, not cut.
    void rewritesKeepOtherLines()
    {
        QTemporaryDir dir;
        const FtpTrustFiles files { dir.filePath(u"certificates"_s), {}, dir.filePath(u"plain_ftp_hosts"_s), {} };
        const QByteArray kept = "# my own note\n"
                                "FTP.Example.JP:21 x509 REVFUiBvbGQ=\n"
                                "odd line without three words\n"
                                "\n"
                                "ftp.example.jp:21 x509 REVFUiBvbGQ=\n"
                                "other.example.jp:21 x509 REVFUiB0d28=\n";
        QFile file(files.certificates);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kept);
        file.close();
        PeerIdentity certificate;
        certificate.hostKey = u"ftp.example.jp:21"_s;
        certificate.material = "DER new";
        QVERIFY(PeerTrust::remember(files, certificate).ok);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Only the exact "ftp.example.jp:21" line is removed, and the new entry is appended last;
        // the differently cased host line stays, so matching here is case-sensitive.
        QCOMPARE(file.readAll(),
                 QByteArray("# my own note\n"
                            "FTP.Example.JP:21 x509 REVFUiBvbGQ=\n"
                            "odd line without three words\n"
                            "\n"
                            "other.example.jp:21 x509 REVFUiB0d28=\n"
                            "ftp.example.jp:21 x509 REVSIG5ldw==\n"));
        file.close();

        QVERIFY(!PeerTrust::listed(files.plainFtpHosts, u"ftp.example.jp:21"_s));
        QFile hosts(files.plainFtpHosts);
        QVERIFY(hosts.open(QIODevice::WriteOnly));
        // No trailing newline: the expected content below shows one inserted before the appended
        // host.
        hosts.write("# hosts without TLS\nold.example.jp:21");
        hosts.close();
        QVERIFY(PeerTrust::addHost(files.plainFtpHosts, u"ftp.example.jp:21"_s).ok);
        // Adding the same host twice must write it once.
        QVERIFY(PeerTrust::addHost(files.plainFtpHosts, u"ftp.example.jp:21"_s).ok);
        QVERIFY(PeerTrust::listed(files.plainFtpHosts, u"ftp.example.jp:21"_s));
        QVERIFY(!PeerTrust::listed(files.plainFtpHosts, u"ftp.example.jp:2121"_s));
        QVERIFY(hosts.open(QIODevice::ReadOnly));
        QCOMPARE(hosts.readAll(), QByteArray("# hosts without TLS\nold.example.jp:21\nftp.example.jp:21\n"));
        hosts.close();

        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Append));
        // Appends 5 MiB so the file exceeds what remember will read.
        file.write(QByteArray(5 * 1024 * 1024, '#'));
        file.close();
        const qint64 size = file.size();
        const FtpResult tooLarge = PeerTrust::remember(files, certificate);
        QVERIFY(!tooLarge.ok);
        QVERIFY2(tooLarge.message.contains(u"大きすぎて読めない"_s), qPrintable(tooLarge.message));
        // The refused rewrite must not touch the file; its size stays the same.
        QCOMPARE(file.size(), size);
    }
};

QTEST_GUILESS_MAIN(PeerTrustTest)
#include "PeerTrustTest.moc"
