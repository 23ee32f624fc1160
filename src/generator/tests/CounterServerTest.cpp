// The generated page, served for real by PHP 8 with its clock moved by
// libfaketime: the page for PHP 7 and later as a rented host runs it (no
// prelude, every error shown), the page for PHP 5 with the compatibility
// prelude.

#include "CounterPages.h"
#include "CounterReadback.h"
#include "CounterSeed.h"
#include "CounterSettings.h"
#include "Cp932.h"
#include "HostileInputs.h"
#include "ScriptHead.h"
#include "TestProcesses.h"
#include "TextFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Path to the compatibility prelude. phpOptions hands it to PHP as auto_prepend_file only when
// setup.prelude is set, which the constructor does for the page for PHP 5. VEL_SOURCE_DIR is a
// build-time string macro joined to the rest of the literal.
const QString kPrelude = QStringLiteral(VEL_SOURCE_DIR "/src/generator/php/posix_compat.php");
// Library that setClock preloads into every PHP process to move its clock. initTestCase skips the
// whole test when this file is absent, so no test ever runs on the real clock.
const QString kFakeTime = QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1");
const QString kVisitorHost = QStringLiteral("opc123.ppp.yahoo.co.jp");

// Sets a process's clock to the given UTC time, in the zone UTC.
void setClock(QProcessEnvironment &env, const QString &utcTime)
{
    // Preloading the library into php reaches its forked workers and children as well, since they
    // inherit the environment.
    env.insert(u"LD_PRELOAD"_s, kFakeTime);
    // The leading "@" starts the faked clock at that moment and lets it run on, so seconds keep
    // passing during a test. This is why notificationMail matches the seconds of the visit time
    // loosely.
    env.insert(u"FAKETIME"_s, u"@"_s + utcTime);
    // With the zone set to UTC, the given time is also the local time PHP sees, unless phpOptions
    // sets date.timezone through serverZone.
    env.insert(u"TZ"_s, u"UTC"_s);
}

// Label used at the front of data tags; any value other than Php7 is named as the page for PHP 5.
QString modeName(ServerPhp php)
{
    return php == ServerPhp::Php7 ? u"php 7+"_s : u"php 5"_s;
}

// Every message PHP printed into a page, plain or as HTML.
QStringList phpMessages(const QString &page)
{
    // With display_errors on, PHP's HTML errors wrap the prefix in <b>…</b>, so an optional </b>
    // may sit before the colon. Each match runs to the end of its line and is cut to 200
    // characters to keep failure output short.
    static const QRegularExpression message(u"(Fatal error|Parse error|Warning|Notice|Deprecated)(</b>)?:.*"_s);
    QStringList out;
    for (auto it = message.globalMatch(page); it.hasNext();) {
        // captured() with no argument is the whole match, prefix included.
        out << it.next().captured().left(200);
    }
    // An empty list means the page printed no PHP message; every test that calls this uses it that
    // way.
    return out;
}

// One HTTP answer as fetch parses it from curl's -i output.
struct Reply
{
    // Second word of the status line; 0 when the line cannot be read as a number.
    int status = 0;
    // Value of the last Content-Type header, trimmed, with its parameters such as charset kept.
    QByteArray contentType;
    // Everything after the first blank line, still in the bytes the server sent.
    QByteArray body;
};

// Test fixture that owns a temporary folder holding site/ and mail/ and one PHP process serving
// it. The intended order is: set setup, counting, timeZone or serverZone; then writePage and
// writeCounter; then either start or startFpm and fetch or view, or runCli or askCgi without a
// server. Messages gathers PHP output from every page viewed. The destructor kills the server's
// whole process group.
class PhpSite
{
public:
    // How the server runs PHP: a host's defaults for the page of PHP 7 and
    // later; the prelude and hidden errors for the page of PHP 5.
    struct Setup
    {
        // Whether phpOptions adds the prelude as auto_prepend_file.
        bool prelude;
        // On: display_errors, error_reporting=-1 and no output buffer. Off: display_errors=0 only.
        bool showErrors;
    };

    // Everything the site writes lives under this folder and goes with the fixture.
    QTemporaryDir root;
    // Set by start or startFpm; url and askCgi's FastCGI connection read it.
    quint16 port = 0;
    QProcess server;
    // Fixed at construction; it picks the page variant writePage builds and the default setup.
    const ServerPhp php;
    // Not const: php5PageOnABareServer swaps it for a run without the prelude. It must change
    // before start, because phpOptions reads it then.
    Setup setup;
    // What PHP printed into the pages viewed.
    QStringList messages;
    CountingOptions counting; // for the page for PHP 7 and later
    QString timeZone; // the zone the page for PHP 7 and later counts its days in
    QString serverZone; // PHP's own date.timezone; empty: the host's setting

    // The page for PHP 7 and later runs bare with errors shown; the page for PHP 5 gets the
    // prelude and hidden errors.
    explicit PhpSite(ServerPhp serverPhp)
        : php(serverPhp)
        , setup(serverPhp == ServerPhp::Php7 ? Setup { false, true } : Setup { true, false })
    {
        // mail/ has to exist before the server starts, because sendmail_path writes each mail's
        // file into it.
        QDir(root.path()).mkpath(u"site"_s);
        QDir(root.path()).mkpath(u"mail"_s);
    }
    // The server ran under setsid, so its process group id is its own pid. A negative pid to kill
    // reaches that group, including any workers the server forked.
    ~PhpSite()
    {
        // The server forks workers; they go with its process group.
        if (server.processId() > 0) {
            ::kill(-pid_t(server.processId()), SIGKILL);
        }
        // Reaps the killed process, waiting up to five seconds. With no process started this
        // returns at once.
        server.waitForFinished(5000);
    }
    // With no name this yields the site folder path itself, used as a working directory and as php
    // -S's document root.
    QString site(const QString &name = {}) const { return root.filePath(u"site/"_s + name); }

    // Rebuilds and overwrites the page each call, so one fixture can host a series of pages, as
    // shiftJisQuoteBytes does. counting and timeZone are read here, so set them first.
    void writePage(CounterType type, const QString &mail = {},
                   const ColorSet &colors = CounterSettings::defaultColorCodes())
    {
        TextFile::writeItem(site(u"velcnt.php"_s),
                            buildCounterPage(type, PageMode::Server, colors, mail, php, counting, timeZone));
    }
    // The file is truncated first. Empty bytes leave an empty counter file, which the counting
    // table treats as its own case.
    void writeCounter(const QByteArray &bytes)
    {
        QFile file(site(u"cnt.txt"_s));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(bytes);
    }
    // "<missing>" stands for a file that cannot be read, whether absent or a folder. The
    // notification test compares against it when no counter file was written.
    QByteArray counterFile() const
    {
        QFile file(site(u"cnt.txt"_s));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    // Splits only on LF, so a line written with CR LF keeps its trailing CR; several tests chop it
    // before comparing. An empty file gives an empty line.
    QByteArray counterLine() const { return counterFile().split('\n').constFirst(); }

    // Returns flat pairs of "-d" and "name=value". startFpm and askCgi take every second entry,
    // starting at index 1, as a setting, so anything added here must keep that pairing.
    QStringList phpOptions() const
    {
        QStringList options;
        // The page for PHP 5 calls functions PHP 8 lacks; the prelude defines them.
        if (setup.prelude) {
            options << u"-d"_s << u"auto_prepend_file="_s + kPrelude;
        }
        // Set either way so the host's php.ini cannot decide whether messages reach the page.
        options << u"-d"_s << (setup.showErrors ? u"display_errors=1"_s : u"display_errors=0"_s);
        if (setup.showErrors) {
            // Also PHP's own default of no output buffer, where Debian's
            // php.ini holds 4 KB back: a header sent after the first output
            // then fails, as it does on a host without a buffer.
            options << u"-d"_s << u"error_reporting=-1"_s << u"-d"_s << u"output_buffering=0"_s;
        }
        // Left empty, PHP keeps whatever zone the host's php.ini sets.
        if (!serverZone.isEmpty()) {
            options << u"-d"_s << u"date.timezone="_s + serverZone;
        }
        return options;
    }

    // Runs the page once with php-cli in its folder; the exit code goes to exitCode.
    QByteArray runCli(int *exitCode) const
    {
        // php-cli runs in the site folder so the page's relative cnt.txt resolves there.
        QProcess cli;
        cli.setWorkingDirectory(site());
        cli.start(u"php"_s, phpOptions() << u"velcnt.php"_s);
        // Up to a minute. A run that never ends leaves a non-normal exit, which becomes -1 below.
        cli.waitForFinished(60000);
        *exitCode = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
        return cli.readAllStandardOutput();
    }

    // Serves the site with the clock set to the given UTC time. With a
    // visitor host, 127.0.0.2 resolves to it inside the server's namespace.
    bool start(const QString &utcTime, bool visitorHost = false)
    {
        // Each start picks a fresh port; url and fetch use it.
        port = TestProcesses::freePort();
        // The mail command runs through a shell. "$$" is that shell's pid, so each message lands
        // in its own mail.<pid> file and mails() can count them one by one.
        QStringList php = QStringList { u"php"_s, u"-S"_s, u"127.0.0.1:%1"_s.arg(port), u"-t"_s, site() } + phpOptions()
            << u"-d"_s << u"sendmail_path=cat > "_s + root.filePath(u"mail/mail.$$"_s);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        setClock(env, utcTime);
        // Lets the built-in server fork workers so requests run side by side.
        // concurrentViewsLoseNoCount relies on this to make views overlap on the counter file.
        env.insert(u"PHP_CLI_SERVER_WORKERS"_s, u"4"_s);
        server.setProcessEnvironment(env);
        // The server's own log lines go to the test's stderr instead of piling up unread in a
        // pipe.
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A new session makes the server a process-group leader, which the destructor's group kill
        // relies on.
        server.setChildProcessModifier([] { ::setsid(); });
        if (visitorHost) {
            QFile hosts(root.filePath(u"hosts"_s));
            hosts.open(QIODevice::WriteOnly);
            hosts.write("127.0.0.1 localhost\n127.0.0.2 " + kVisitorHost.toLatin1() + "\n");
            hosts.close();
            // unshare -m gives the server a private mount namespace. Inside it, sh bind-mounts the
            // temporary hosts file over /etc/hosts and then execs php. $0 is the hosts path and
            // "$@" is the php command line, program name included, so the real /etc/hosts is never
            // touched.
            server.start(u"unshare"_s,
                         QStringList { u"-m"_s, u"sh"_s, u"-c"_s, u"mount --bind \"$0\" /etc/hosts && exec \"$@\""_s,
                                       hosts.fileName() }
                             + php);
        } else {
            // takeFirst removes "php" from the list, so it becomes the program and the rest become
            // its arguments.
            server.start(php.takeFirst(), php);
        }
        // True only once the process has started and the port accepts connections; tests QVERIFY
        // this before sending requests.
        return server.waitForStarted() && TestProcesses::waitForPort(port);
    }

    // Runs PHP's FastCGI process manager for the site instead, with the
    // clock set to the given UTC time; askCgi(…, true) sends it requests.
    bool startFpm(const QString &utcTime)
    {
        // Same port handling as start; askCgi with fpm connects here.
        port = TestProcesses::freePort();
        QFile conf(root.filePath(u"fpm.conf"_s));
        conf.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // daemonize = no keeps php-fpm in the foreground so QProcess tracks it and the destructor
        // can kill its group. pm = static with two children keeps the pool small and fixed.
        conf.write("[global]\nerror_log = " + root.filePath(u"fpm.log"_s).toUtf8() + "\ndaemonize = no\n[site]\n"
                   + "listen = 127.0.0.1:" + QByteArray::number(port) + "\npm = static\npm.max_children = 2\n");
        // Running as root, the pool needs an explicit user. The -R flag below lets php-fpm accept
        // that.
        if (::geteuid() == 0) {
            conf.write("user = root\n");
        }
        const QStringList options = phpOptions();
        // Odd entries of phpOptions are the settings. Each is split at its first '=', so
        // "display_errors=1" becomes php_admin_value[display_errors] = 1, and
        // "auto_prepend_file=/x=y" keeps "/x=y" whole as its value.
        for (qsizetype i = 1; i < options.size(); i += 2) {
            const QByteArray setting = options.at(i).toUtf8();
            const qsizetype equals = setting.indexOf('=');
            conf.write("php_admin_value[" + setting.left(equals) + "] = " + setting.mid(equals + 1) + "\n");
        }
        // Closed so the whole file is on disk before php-fpm reads it with -y.
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // FPM reads the clock variables once, at start. Every request it serves then runs on this
        // faked time, unlike php-cgi, which askCgi clocks per request.
        setClock(env, utcTime);
        server.setProcessEnvironment(env);
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.setChildProcessModifier([] { ::setsid(); });
        // -R allows running as root; -y names the pool configuration written above.
        server.start(fpmProgram(), { u"-R"_s, u"-y"_s, conf.fileName() });
        // The port check matters because FPM needs time to open its listening socket after the
        // process starts.
        return server.waitForStarted() && TestProcesses::waitForPort(port);
    }
    // Looks only in /usr/sbin for this one name. An empty result makes countingOptions skip its
    // php-fpm rows.
    static QString fpmProgram() { return QStandardPaths::findExecutable(u"php-fpm8.2"_s, { u"/usr/sbin"_s }); }

    // Valid only after start has set the port.
    QString url() const { return u"http://127.0.0.1:%1/velcnt.php"_s.arg(port); }

    Reply fetch(bool fromVisitorHost = false)
    {
        // -s hides the progress meter and -i puts the response head in front of the body, which
        // the parsing below splits apart. --max-time caps each request at 20 seconds.
        QStringList args { u"-s"_s, u"-i"_s, u"--max-time"_s, u"20"_s };
        if (fromVisitorHost) {
            args << u"--interface"_s << u"127.0.0.2"_s;
        }
        const QByteArray response = TestProcesses::run(u"curl"_s, args << url());
        // The first blank line ends the head. If none is found, end is -1: the body is left empty
        // and left(-1) keeps the whole response as the head.
        const qsizetype end = response.indexOf("\r\n\r\n");
        Reply reply;
        reply.body = end < 0 ? QByteArray() : response.mid(end + 4);
        const QList<QByteArray> head = response.left(end).split('\n');
        // From "HTTP/1.1 200 OK", value(1) is "200". A missing word gives an empty array and so 0.
        reply.status = head.constFirst().split(' ').value(1).toInt();
        for (const QByteArray &line : head) {
            if (line.toLower().startsWith("content-type:")) {
                // 13 is the length of "content-type:". The rest is trimmed, leaving the header's
                // value with its parameters.
                reply.contentType = line.mid(13).trimmed();
            }
        }
        // Pages are decoded as CP932 before the scan, so every message a page prints builds up in
        // messages across views.
        messages << phpMessages(Cp932::decode(reply.body));
        return reply;
    }
    // Same request as fetch, keeping only the body decoded as CP932.
    QString view(bool fromVisitorHost = false) { return Cp932::decode(fetch(fromVisitorHost).body); }

    // One entry per file in mail/, which is one mail per sendmail run; an empty list means nothing
    // was sent.
    QList<QByteArray> mails() const
    {
        QList<QByteArray> out;
        const QDir dir(root.filePath(u"mail"_s));
        for (const QString &name : dir.entryList(QDir::Files)) {
            QFile file(dir.filePath(name));
            file.open(QIODevice::ReadOnly);
            out << file.readAll();
        }
        return out;
    }
};

// Decodes the RFC 2047 words of a header value.
QString decodeHeader(const QByteArray &value)
{
    // Matches an encoded word =?charset?B|Q?text?=, capturing the charset, the encoding letter in
    // either case, and the encoded text.
    static const QRegularExpression word(u"=\\?([^?]+)\\?([BbQq])\\?([^?]*)\\?="_s);
    QString out;
    qsizetype at = 0;
    const QString text = QString::fromLatin1(value);
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Text between two encoded words that is only whitespace is dropped, so adjacent words
        // join into one string. Other text, such as an address after a name, is kept.
        const QString between = text.mid(at, m.capturedStart() - at);
        if (!between.trimmed().isEmpty()) {
            out += between;
        }
        QByteArray raw = m.captured(3).toLatin1();
        // B is Base64. Q is percent-style decoding with '=' as the escape after underscores become
        // spaces, so "a_b=3F" decodes to "a b?".
        raw = m.captured(2).toUpper() == u"B"_s ? QByteArray::fromBase64(raw)
                                                : QByteArray::fromPercentEncoding(raw.replace('_', ' '), '=');
        // The decoder is built from the word's own charset name, so each word may carry its own
        // encoding.
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        out += decoder.decode(raw);
        at = m.capturedEnd();
    }
    // Any plain text after the last encoded word is kept as it stands.
    return out + text.mid(at);
}

// Fields of one mail as parseMail reads them, each already decoded to text.
struct Mail
{
    QString to;
    QString from;
    QString subject;
    QString body;
};

// Splits a raw mail into head and body, unfolds continued header lines, decodes To, From and
// Subject, and decodes the body by its declared transfer encoding and charset.
Mail parseMail(const QByteArray &bytes)
{
    // Looks for an LF blank line first and falls back to CR LF, since a mail may use either line
    // ending.
    const qsizetype split = bytes.indexOf("\n\n") >= 0 ? bytes.indexOf("\n\n") : bytes.indexOf("\r\n\r\n");
    QByteArray head = bytes.left(split);
    // trimmed drops the blank line itself and any trailing newline from the body.
    QByteArray body = bytes.mid(split).trimmed();
    // A header line that goes on over several lines continues with a newline and then a space or
    // tab; joining them makes one line per header before splitting.
    head.replace("\r\n", "\n").replace("\n ", " ").replace("\n\t", " ");
    Mail mail;
    // Used when no Content-Type names a charset.
    QByteArray charset = "UTF-8";
    bool base64 = false;
    for (const QByteArray &line : head.split('\n')) {
        // A line without a colon gets -1 here: its name is then the whole trimmed line and matches
        // none of the headers below.
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "to") {
            mail.to = decodeHeader(value);
        } else if (name == "from") {
            mail.from = decodeHeader(value);
        } else if (name == "subject") {
            mail.subject = decodeHeader(value);
        } else if (name == "content-type" && value.contains("charset=")) {
            // Takes the text after charset=, drops quotes and cuts at the next ';'. For example,
            // text/plain; charset="UTF-8"; format=flowed gives UTF-8.
            charset = value.mid(value.indexOf("charset=") + 8).replace('"', "").split(';').constFirst().trimmed();
        } else if (name == "content-transfer-encoding") {
            // Only base64 is decoded; any other transfer encoding leaves the body bytes as they
            // are.
            base64 = value.toLower() == "base64";
        }
    }
    if (base64) {
        body = QByteArray::fromBase64(body);
    }
    QStringDecoder decoder(charset.constData());
    // Body lines are compared against a pattern built with LF, so CR LF becomes LF here.
    mail.body = QString(decoder.decode(body)).replace(u"\r\n"_s, u"\n"_s);
    return mail;
}

// Secret given to the page through CountingOptions. A query of owner=<this value> marks a browser
// as the owner's, and ScriptHead::ownerMark derives the cookie value the tests expect from it.
const QString kOwnerSecret = u"0123456789abcdef0123456789abcdef"_s;
// A desktop browser's agent string: the default for Visit and the agent for concurrent views,
// counted as a person by the robot checks.
const QByteArray kBrowser = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
                            "Chrome/120.0.0.0 Safari/537.36";

// One request of a visit and what the counter file and the page show after it.
struct Visit
{
    // HEAD makes ask pass -I, and makes askCgi set REQUEST_METHOD to HEAD.
    QByteArray method = "GET";
    // askCgi sends no User-Agent at all when this is empty.
    QByteArray agent = kBrowser;
    QByteArray cookies {}; // the Cookie header; empty for none
    QByteArray query {}; // after "velcnt.php?"
    QByteArray after {}; // the counter line after the request
    QByteArray shown {}; // the total the page shows; empty for none (HEAD, the owner page)
    QByteArray setsCookie {}; // the start of the one Set-Cookie expected, or empty for none
};

// One response split for countingOptions and the CGI checks.
struct Answer
{
    // Status line and headers, without the blank line.
    QByteArray head;
    QByteArray body;
    QList<QByteArray> cookies; // Set-Cookie values
};

// An HTTP answer split into its head and body, with the cookies it sets.
Answer readAnswer(const QByteArray &response)
{
    const qsizetype end = response.indexOf("\r\n\r\n");
    Answer answer { response.left(end), end < 0 ? QByteArray() : response.mid(end + 4), {} };
    for (const QByteArray &line : answer.head.split('\n')) {
        if (line.toLower().startsWith("set-cookie:")) {
            // 11 is the length of "set-cookie:"; every such header adds one entry, in order.
            answer.cookies << line.mid(11).trimmed();
        }
    }
    return answer;
}

// Sends one Visit to the running php -S or FPM-less server with curl, with the visit's agent,
// cookies, method and query.
Answer ask(const PhpSite &site, const Visit &visit)
{
    QStringList args { u"-s"_s, u"-i"_s, u"--max-time"_s,
                       u"20"_s, u"-H"_s, u"User-Agent: "_s + QString::fromLatin1(visit.agent) };
    if (visit.method == "HEAD") {
        // -I sends HEAD and takes the head only, so the body stays empty and shownTotal gives
        // nothing.
        args << u"-I"_s;
    }
    if (!visit.cookies.isEmpty()) {
        args << u"-H"_s << u"Cookie: "_s + QString::fromLatin1(visit.cookies);
    }
    // -g turns off curl's URL globbing, so queries such as owner[]=… reach the page with their
    // brackets.
    args << u"-g"_s << site.url() + (visit.query.isEmpty() ? QString() : u"?"_s + QString::fromLatin1(visit.query));
    return readAnswer(TestProcesses::run(u"curl"_s, args));
}

// The same request as a web server hands it to PHP's CGI program, or with
// fpm over FastCGI to the site's PHP-FPM, which is how rented hosts run PHP
// besides Apache's module: the request as CGI variables, the page's headers
// in front of its body. The CGI program's clock is the given UTC time (FPM
// has its own, set when it starts).
Answer askCgi(const PhpSite &site, const Visit &visit, const QString &utcTime, bool fpm = false)
{
    // Starts from an empty environment, so the CGI program sees only PATH, the clock and the
    // request's variables below and nothing from the test's own environment.
    QProcessEnvironment env;
    env.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
    if (!fpm) {
        // php-cgi takes no options on a request: the test's settings go in
        // an ini file read after the host's php.ini.
        const QString iniDir = site.root.filePath(u"cgi-ini"_s);
        QDir().mkpath(iniDir);
        QFile ini(iniDir + u"/test.ini"_s);
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const QStringList options = site.phpOptions();
        // Same pairing as in startFpm: every second entry of phpOptions is a name=value line,
        // which is also valid ini syntax.
        for (qsizetype i = 1; i < options.size(); i += 2) {
            ini.write(options.at(i).toUtf8() + '\n');
        }
        ini.close();
        // A leading path separator keeps PHP's default scan folder and adds this one after it, so
        // the host's settings load first and the test's override them.
        env.insert(u"PHP_INI_SCAN_DIR"_s, u":"_s + iniDir);
        // php-cgi starts anew for each request, so each call can carry its own time;
        // daysInTheOwnersZone uses this to view the page at several moments.
        setClock(env, utcTime);
    }
    env.insert(u"GATEWAY_INTERFACE"_s, u"CGI/1.1"_s);
    env.insert(u"SERVER_PROTOCOL"_s, u"HTTP/1.1"_s);
    env.insert(u"SERVER_NAME"_s, u"127.0.0.1"_s);
    env.insert(u"SERVER_PORT"_s, u"80"_s);
    env.insert(u"REMOTE_ADDR"_s, u"127.0.0.1"_s);
    // php-cgi refuses to run a script unless this is present, since it guards against being called
    // directly instead of through a web server.
    env.insert(u"REDIRECT_STATUS"_s, u"200"_s);
    env.insert(u"REQUEST_METHOD"_s, QString::fromLatin1(visit.method));
    env.insert(u"SCRIPT_NAME"_s, u"/velcnt.php"_s);
    // The absolute path php-cgi loads the page from.
    env.insert(u"SCRIPT_FILENAME"_s, site.site(u"velcnt.php"_s));
    // Passed as given; an empty query means no query string.
    env.insert(u"QUERY_STRING"_s, QString::fromLatin1(visit.query));
    env.insert(u"REQUEST_URI"_s,
               u"/velcnt.php"_s + (visit.query.isEmpty() ? QString() : u"?"_s + QString::fromLatin1(visit.query)));
    // A client without the header sends none.
    if (!visit.agent.isEmpty()) {
        env.insert(u"HTTP_USER_AGENT"_s, QString::fromLatin1(visit.agent));
    }
    if (!visit.cookies.isEmpty()) {
        // Sent exactly as written, so "a=1; b=2" reaches PHP's cookie parser unchanged.
        env.insert(u"HTTP_COOKIE"_s, QString::fromLatin1(visit.cookies));
    }
    QProcess cgi;
    cgi.setProcessEnvironment(env);
    cgi.setWorkingDirectory(site.site());
    if (fpm) {
        // cgi-fcgi hands its environment on as the request's variables.
        cgi.start(u"cgi-fcgi"_s, { u"-bind"_s, u"-connect"_s, u"127.0.0.1:%1"_s.arg(site.port) });
    } else {
        // No arguments: php-cgi takes the script and the request from the environment set above.
        cgi.start(u"php-cgi"_s, {});
    }
    // Up to a minute; stdout holds whatever was written by then.
    cgi.waitForFinished(60000);
    const QByteArray output = cgi.readAllStandardOutput();
    // Without a Status line the web server answers 200.
    static const QRegularExpression status(u"^Status: (\\d+)"_s, QRegularExpression::MultilineOption);
    // If no blank line is found, indexOf gives -1 and left(-1) searches the whole output.
    const QString code = status.match(QString::fromLatin1(output.left(output.indexOf("\r\n\r\n")))).captured(1);
    // A status line is prepended so the result looks like an HTTP response: "Status: 404 Not
    // Found" gives "HTTP/1.1 404", and no Status line gives "HTTP/1.1 200". readAnswer then splits
    // it like curl's output.
    return readAnswer("HTTP/1.1 " + (code.isEmpty() ? QByteArray("200") : code.toLatin1()) + "\r\n" + output);
}

// A view of the site's page through PHP's CGI program at the given UTC time.
struct Timed
{
    // Passed to askCgi as its clock, so the page runs at exactly this UTC moment.
    QString utcTime;
    QByteArray cookies {}; // the Cookie header; empty for none
    QByteArray after {}; // the counter line after the view
    QByteArray setsCookie {}; // the reload cookie's value and expiry, up to its Path; empty for none
};

// The first run of digits and commas inside <B>…</B>, as the page prints its total. "<B> 1,234
// </B>" gives "1,234"; a body without one, such as a HEAD answer, gives an empty array, matching
// Visit.shown left empty.
QByteArray shownTotal(const QByteArray &body)
{
    static const QRegularExpression total(u"<B>\\s*([0-9,]+)\\s*</B>"_s);
    return total.match(QString::fromLatin1(body)).captured(1).toLatin1();
}

} // namespace

// Lets QTest data columns hold these list types.
Q_DECLARE_METATYPE(QList<Visit>)
Q_DECLARE_METATYPE(QList<Timed>)

class CounterServerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A skip here skips every test function, since each one starts a faked-time server or CGI run.
    void initTestCase()
    {
        if (!QFile::exists(kFakeTime)) {
            QSKIP("libfaketime is not installed");
        }
    }

    // One view of a page over a given counter file, on a given day.
    void counting_data()
    {
        // Which page variant is written and run.
        QTest::addColumn<ServerPhp>("php");
        // Counter file bytes before the single view.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("now");
        // The first line of the counter file after the view, with no CR.
        QTest::addColumn<QByteArray>("after");
        // Whether the page reaches its closing </body></html>.
        QTest::addColumn<bool>("completes");

        // Adds each case twice, once per page variant. Completes is true for the page for PHP 7
        // and later, and for the page for PHP 5 unless the case passes false.
        const auto row = [](const char *name, const QByteArray &before, const QString &now, const QByteArray &after,
                            bool php5Completes = true) {
            for (const ServerPhp php : { ServerPhp::Php7, ServerPhp::Php5 }) {
                QTest::addRow("%s: %s", qPrintable(modeName(php)), name)
                    << php << before << now << after << (php == ServerPhp::Php7 || php5Completes);
            }
        };
        // A seed of only CR LF counts as no data: the first view writes total 1, day 05 in two
        // digits, today 1, and zeros for the six older days.
        row("empty seed starts from zero", "\r\n", u"2026-12-05 10:00:00"_s, "1,05,1,0,0,0,0,0,0");
        row("empty file starts from zero", QByteArray(), u"2026-12-05 10:00:00"_s, "1,05,1,0,0,0,0,0,0");
        // The day field is written back as it was read: 5 stays 5, so only totals change.
        row("same day counts on, day written back as read", "100,5,10,1,2,3,4,5,6\r\n", u"2026-12-05 23:59:00"_s,
            "101,5,11,1,2,3,4,5,6");
        // Read as numbers, the file's 05 and the clock's day 5 are the same day, so counting goes
        // on without a shift.
        row("two-digit day equals the seed's one-digit day", "100,05,10,1,2,3,4,5,6\n", u"2026-12-05 00:00:01"_s,
            "101,05,11,1,2,3,4,5,6");
        // On the 6th, today's 10 moves into yesterday's slot, each older figure moves one place,
        // and the oldest (6) drops off: 101,06,1,10,1,2,3,4,5.
        row("new day shifts once", "100,5,10,1,2,3,4,5,6\r\n", u"2026-12-06 08:00:00"_s, "101,06,1,10,1,2,3,4,5");
        // Only "a different day" is seen, not how many days passed, so three idle days still move
        // the figures by one place.
        row("three idle days still shift once", "100,5,10,1,2,3,4,5,6\r\n", u"2026-12-08 08:00:00"_s,
            "101,08,1,10,1,2,3,4,5");
        // Only the day of the month is stored, so 5 January reads as the same day as 5 December
        // and nothing moves.
        row("same day of the next month does not shift", "100,5,10,1,2,3,4,5,6\r\n", u"2027-01-05 08:00:00"_s,
            "101,5,11,1,2,3,4,5,6");
        // At the caps, 999999999 and 99999, the view still runs but the figures stay as they are.
        row("total and today stop at their caps", "999999999,5,99999,1,2,3,4,5,6\r\n", u"2026-12-05 12:00:00"_s,
            "999999999,5,99999,1,2,3,4,5,6");
        // The capped 99999 moves to yesterday and today starts again at 1; the total stays at its
        // cap.
        row("a capped day moves on a new day", "999999999,5,99999,1,2,3,4,5,6\r\n", u"2026-12-06 12:00:00"_s,
            "999999999,06,1,99999,1,2,3,4,5");
        // Fewer than six fields count as no data, so the view starts a fresh line from 1.
        row("five fields count as no data", "7,5,1,2,3\r\n", u"2026-12-05 12:00:00"_s, "1,05,1,0,0,0,0,0,0");
        // With seven fields, the two missing older days are written back as empty fields.
        row("seven fields write back empty ones", "10,5,1,2,3,4,5\r\n", u"2026-12-05 12:00:00"_s, "11,5,2,2,3,4,5,,");
        // Six fields: after the shift the last two slots are still empty and written that way.
        row("six fields on a new day", "10,5,1,2,3,4\r\n", u"2026-12-06 12:00:00"_s, "11,06,1,1,2,3,4,,");
        // The page for PHP 5 stops at floor("") on PHP 8 once the line is written.
        row("written-back empty fields count as zero", "11,5,2,2,3,4,5,,\n", u"2026-12-05 12:00:00"_s,
            "12,5,3,2,3,4,5,,", false);
        // Only the first nine fields are written back; the tenth and eleventh are lost.
        row("fields after the ninth are dropped", "10,5,1,2,3,4,5,6,7,8,9\r\n", u"2026-12-05 12:00:00"_s,
            "11,5,2,2,3,4,5,6,7");
    }
    // One view against one seed: checks whether the page reached its end, that no message was
    // printed, and the written counter line.
    void counting()
    {
        QFETCH(ServerPhp, php);
        QFETCH(QByteArray, before);
        QFETCH(QString, now);
        QFETCH(QByteArray, after);
        QFETCH(bool, completes);
        PhpSite site(php);
        site.writePage(CounterType::Type1);
        site.writeCounter(before);
        QVERIFY(site.start(now));
        const QString page = site.view();
        // The PHP 5 setup hides errors, so a page that stops early prints nothing; only the
        // missing end shows it.
        QCOMPARE(page.trimmed().endsWith(u"</body></html>"_s), completes);
        // With errors hidden, an empty list says nothing for the PHP 5 page, but for the page for
        // PHP 7 and later every notice would show here.
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'\n')));
        // Compared without chopping a CR, so these rows also check that the page writes its line
        // without one.
        QCOMPARE(site.counterLine(), after);
    }

    void figuresAndBarsPrintedByTheLayout_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CounterType>("type");
        QTest::addColumn<QByteArray>("counter");
        QTest::addColumn<QString>("barAttribute");
        QTest::addColumn<QStringList>("bars");
        for (const ServerPhp php : { ServerPhp::Php7, ServerPhp::Php5 }) {
            const QByteArray mode = modeName(php).toLatin1();
            // After the view: 11, 5, 0, 20, 0, 0, 20, today first.
            QTest::addRow("%s: type 1, oldest on the left, scale 20", mode.constData())
                << php << CounterType::Type1 << QByteArray("1234566,5,10,5,0,20,0,0,20\r\n") << u"height"_s
                << QStringList { u"20"_s, u"0"_s, u"0"_s, u"20"_s, u"0"_s, u"5"_s, u"11"_s };
            QTest::addRow("%s: type 2, today at the top, scale 50", mode.constData())
                << php << CounterType::Type2 << QByteArray("1234566,5,10,5,0,20,0,0,20\r\n") << u"width"_s
                << QStringList { u"27"_s, u"12"_s, u"0"_s, u"50"_s, u"0"_s, u"0"_s, u"50"_s };
            QTest::addRow("%s: missing fields give empty figures and no bar", mode.constData())
                << php << CounterType::Type1 << QByteArray("1234566,5,10,5,0,20,0\r\n") << u"height"_s
                << QStringList { u"0"_s, u"0"_s, u"0"_s, u"20"_s, u"0"_s, u"5"_s, u"11"_s };
        }
    }
    void figuresAndBarsPrintedByTheLayout()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CounterType, type);
        QFETCH(QByteArray, counter);
        QFETCH(QString, barAttribute);
        QFETCH(QStringList, bars);
        PhpSite site(php);
        site.writePage(type);
        site.writeCounter(counter);
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        const QString page = site.view();
        QStringList seen;
        // Each bar is the 1-pixel image stretched; group 1 is its width and group 2 its height, in
        // page order.
        const QRegularExpression bar(u"cnt1x1\\.jpg\" width=\"(\\d+)\" height=\"(\\d+)\""_s);
        for (auto it = bar.globalMatch(page); it.hasNext();) {
            const auto m = it.next();
            // Type 1 varies heights and type 2 varies widths, so only the attribute that carries
            // the figure is collected.
            seen << (barAttribute == u"height"_s ? m.captured(2) : m.captured(1));
        }
        QCOMPARE(seen, bars);
        // The seed total 1234566 plus this view gives 1234567, which number_format prints with
        // commas.
        QVERIFY(page.contains(u"1,234,567"_s)); // the total through number_format
        // Today's 10 plus this view is 11, printed as a bare number.
        QVERIFY(page.contains(u">11</FONT>"_s)); // today's bar figure, unformatted
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'\n')));
    }

    // The page for PHP 7 and later declares its code page, so the labels read
    // right; PHP 8 labels the page for PHP 5 with its own default, UTF-8.
    void contentTypeAndLabels_data()
    {
        // Which page variant runs.
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CounterType>("type");
        // The exact Content-Type header the page is expected to send.
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QStringList>("labels");
        // Whether the labels survive being decoded by the declared charset.
        QTest::addColumn<bool>("readable");
        QTest::newRow("php 7+: type 1 declares Shift_JIS")
            << ServerPhp::Php7 << CounterType::Type1 << QByteArray("text/html; charset=Shift_JIS")
            << QStringList { u"今日"_s, u"昨日"_s, u"一昨日"_s, u"合計"_s, u"Veltarunoカウンター"_s } << true;
        QTest::newRow("php 7+: type 2 declares Shift_JIS")
            << ServerPhp::Php7 << CounterType::Type2 << QByteArray("text/html; charset=Shift_JIS")
            << QStringList { u"今日"_s, u"昨日"_s, u"Veltarunoカウンター"_s } << true;
        QTest::newRow("php 5: labelled UTF-8 by PHP 8, the labels garble")
            << ServerPhp::Php5 << CounterType::Type1 << QByteArray("text/html; charset=UTF-8")
            << QStringList { u"今日"_s, u"昨日"_s, u"一昨日"_s, u"合計"_s } << false;
    }
    void contentTypeAndLabels()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CounterType, type);
        QFETCH(QByteArray, contentType);
        QFETCH(QStringList, labels);
        QFETCH(bool, readable);
        PhpSite site(php);
        site.writePage(type);
        // Day 5 matches the clock's day, so the view counts on and the total becomes 52803.
        site.writeCounter("52802,5,525,522,243,42,534,1210,5234\r\n");
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        const Reply reply = site.fetch();
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.contentType, contentType);
        // Decoded as a browser would, by the declared charset.
        const QByteArray charset = contentType.mid(contentType.indexOf("charset=") + 8).toLower();
        // CP932 is used for Shift_JIS because the page's bytes are written in that code page.
        const QString page = charset == "shift_jis" ? Cp932::decode(reply.body) : QString::fromUtf8(reply.body);
        for (const QString &label : labels) {
            // For the PHP 5 row each label must be missing, since CP932 bytes read as UTF-8 do not
            // give the characters back.
            QVERIFY2(page.contains(label) == readable, qPrintable(label));
        }
        // The total is ASCII, so it reads right under either charset.
        QVERIFY(page.contains(u"52,803"_s));
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'\n')));
    }

    // Why the page for PHP 5 needs the prelude: PHP 8 has no split().
    void php5PageOnABareServer_data()
    {
        // Whether this run shows errors in the page.
        QTest::addColumn<bool>("showErrors");
        // The HTTP status expected.
        QTest::addColumn<int>("status");
        // Whether the error text appears in the body.
        QTest::addColumn<bool>("errorInPage");
        QTest::newRow("errors shown: the fatal error ends the page") << true << 200 << true;
        QTest::newRow("errors hidden: HTTP 500") << false << 500 << false;
    }
    void php5PageOnABareServer()
    {
        QFETCH(bool, showErrors);
        QFETCH(int, status);
        QFETCH(bool, errorInPage);
        PhpSite site(ServerPhp::Php5);
        // Drops the prelude, keeping only the error choice. This has to happen before start,
        // because phpOptions is read then.
        site.setup = { false, showErrors };
        site.writePage(CounterType::Type1);
        site.writeCounter("100,5,10,1,2,3,4,5,6\r\n");
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        const Reply reply = site.fetch();
        // With errors shown, output has already begun when PHP stops, so the status stays 200;
        // with them hidden, the server reports 500.
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body.contains("Call to undefined function split()"), errorInPage);
        QVERIFY(!reply.body.contains("</body></html>"));
        // The file is unchanged byte for byte, CR LF included, so the page stops before it writes
        // anything.
        QCOMPARE(site.counterFile(), QByteArray("100,5,10,1,2,3,4,5,6\r\n"));
    }

    // A counter file the page cannot use stops it after the first line, with
    // the page's own message; a missing one is not created.
    void unusableCounterFile_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CounterType>("type");
        // True puts a folder where cnt.txt should be, instead of leaving it absent.
        QTest::addColumn<bool>("folderInItsPlace");
        QTest::addColumn<QString>("message");
        // The page's own message for an absent file.
        const QString missing = u"cnt.txtが見つかりません。"_s;
        // The page's own message for a file it cannot open.
        const QString unopenable = u"カウンタの設定が間違っている可能性があります。"_s;
        for (const ServerPhp php : { ServerPhp::Php7, ServerPhp::Php5 }) {
            const QByteArray mode = modeName(php).toLatin1();
            QTest::addRow("%s: missing", mode.constData()) << php << CounterType::Type1 << false << missing;
            QTest::addRow("%s: a folder cannot be opened", mode.constData())
                << php << CounterType::Type2 << true << unopenable;
        }
    }
    void unusableCounterFile()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CounterType, type);
        QFETCH(bool, folderInItsPlace);
        QFETCH(QString, message);
        PhpSite site(php);
        site.writePage(type);
        if (folderInItsPlace) {
            // The folder makes cnt.txt exist while it can never be opened as a file.
            QVERIFY(QDir(site.site()).mkdir(u"cnt.txt"_s)); // exists, but cannot be opened for writing
        }
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        // The whole page is the head line, CR LF, then the message with no closing tags, so
        // nothing else may print before or after it.
        QCOMPARE(site.view(),
                 u"<html><head><title>ミルテナ</title></head><body oncontextmenu=\"return false\">\r\n"_s + message);
        // The folder is left in place.
        QCOMPARE(QFileInfo(site.site(u"cnt.txt"_s)).isDir(), folderInItsPlace);
        // With no folder, the page has not created a counter file either.
        QCOMPARE(QFile::exists(site.site(u"cnt.txt"_s)), folderInItsPlace);
    }

    void notificationMail_data()
    {
        QTest::addColumn<ServerPhp>("php");
        // Whether a counter seed exists before the views.
        QTest::addColumn<bool>("withCounterFile");
        for (const ServerPhp php : { ServerPhp::Php7, ServerPhp::Php5 }) {
            const QByteArray mode = modeName(php).toLatin1();
            QTest::addRow("%s: counting works", mode.constData()) << php << true;
            QTest::addRow("%s: counter file missing, mail still sent", mode.constData()) << php << false;
        }
    }
    void notificationMail()
    {
        QFETCH(ServerPhp, php);
        QFETCH(bool, withCounterFile);
        // Without a working mount namespace and without root, the visitor could not be given a
        // host name, so the test cannot run.
        if (TestProcesses::run(u"unshare"_s, { u"-m"_s, u"true"_s }).isNull() && ::geteuid() != 0) {
            QSKIP("needs a mount namespace to give the visitor a host name");
        }
        PhpSite site(php);
        // The address becomes both the recipient and the sender of each notification, as the
        // checks below expect.
        site.writePage(CounterType::Type1, u"owner@example.jp"_s);
        if (withCounterFile) {
            // A bare seed, so three counted views bring the total to 3.
            site.writeCounter("\r\n");
        }
        // The clock starts at 09:08:07 UTC, which in UTC also sets the visit time the mail body
        // prints.
        QVERIFY(site.start(u"2026-12-05 09:08:07"_s, true));
        site.view(false); // from 127.0.0.1, localhost: no mail
        QCOMPARE(site.mails().size(), 0);
        // Two views from the visitor's address give two mails; each goes to its own file through
        // the shell's pid.
        site.view(true);
        site.view(true);
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'\n')));
        const QList<QByteArray> mails = site.mails();
        QCOMPARE(mails.size(), 2);
        // mails() lists files by name, so which mail comes first is not tied to view order; both
        // carry the same text apart from the time.
        const Mail mail = parseMail(mails.constFirst());
        QCOMPARE(mail.to, u"owner@example.jp"_s);
        QCOMPARE(mail.from, u"owner@example.jp"_s);
        QCOMPARE(mail.subject, u"[Veltarunoカウンタ]Yahooサーファーが訪れました"_s);
        // The hour is printed without a leading zero (9, not 09). The seconds are matched loosely
        // because the faked clock has been running since start.
        QVERIFY2(
            QRegularExpression(
                u"^Yahooサーファーらしき人が訪れた可能性があります。\n\n訪問日時：2026/12/05 9:08:\\d\\d\nホスト名："_s
                + QRegularExpression::escape(kVisitorHost) + u"$"_s)
                .match(mail.body)
                .hasMatch(),
            qPrintable(mail.body));
        // All three views counted, the local one too. Without a seed the file stays missing and
        // the mails are still sent.
        QCOMPARE(site.counterLine(), withCounterFile ? QByteArray("3,05,3,0,0,0,0,0,0") : QByteArray("<missing>"));
    }

    // php-cli has no visitor address; the page for PHP 7 and later still
    // runs through without a message, the notification block included.
    void commandLineRun()
    {
        // Type 2 with a notification address, so the mail block runs even with no visitor address.
        PhpSite site(ServerPhp::Php7);
        site.writePage(CounterType::Type2, u"owner@example.jp"_s);
        site.writeCounter("\r\n");
        int exitCode = -1;
        // Output is decoded as CP932, as a browser would read the page.
        const QString out = Cp932::decode(site.runCli(&exitCode));
        QCOMPARE(exitCode, 0);
        // The page ends with CR LF after its closing tags.
        QVERIFY2(out.endsWith(u"</body></html>\r\n"_s), qPrintable(out.right(300)));
        QVERIFY2(phpMessages(out).isEmpty(), qPrintable(phpMessages(out).join(u'\n')));
        // A bare seed counted once starts the line with total 1.
        QVERIFY(site.counterLine().startsWith("1,"));
    }

    // A visit of several requests to the page for PHP 7 and later, the
    // counter file after each; the server's day is 5 December 2026.
    void countingOptions_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<CountingOptions>("counting");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<Visit>>("visits");
        // The reload cookie for 5 December: from the 10:00 view to midnight UTC is 14 hours, so
        // Max-Age is 14 × 3600 = 50400 and Expires names 6 December 00:00.
        const QByteArray dayCookie
            = "velcnt_day=20261205; Expires=Sun, 06 Dec 2026 00:00:00 GMT; Max-Age=50400; Path=/; "
              "HttpOnly; "
              "SameSite=Lax";
        // The owner cookie the page sets for the right secret; a browser sending it is not
        // counted.
        const QByteArray owner = "velcnt_owner=" + ScriptHead::ownerMark(kOwnerSecret).toLatin1();
        // A mark made from a different secret; the page treats a browser sending it as a stranger
        // and counts it.
        const QByteArray oldOwner
            = "velcnt_owner=" + ScriptHead::ownerMark(u"00000000000000000000000000000000"_s).toLatin1();
        // The query of the owner link.
        const QByteArray secret = "owner=" + kOwnerSecret.toLatin1();
        // Seed on day 05, the server's day, so no row shifts unless its file says otherwise.
        const QByteArray start = "100,05,10,1,2,3,4,5,6\r\n";
        // Reloads, robots and the owner all skipped, with the secret set.
        const CountingOptions all { true, true, true, kOwnerSecret };

        // Each table also runs on PHP's CGI program and on PHP-FPM, as hosts
        // run PHP, where the page reads the request from its CGI variables.
        for (const char *way : { "php -S", "php-cgi", "php-fpm" }) {
            // Every switch off: even a crawler and the owner link add one each, and no cookie is
            // set.
            QTest::addRow("%s: all off: every request counts, crawlers and the owner link too", way)
                << QString::fromLatin1(way) << CountingOptions { false, false, false, kOwnerSecret } << start
                << QList<Visit> {
                       { .after = "101,05,11,1,2,3,4,5,6", .shown = "101" },
                       { .cookies = "velcnt_day=20261205", .after = "102,05,12,1,2,3,4,5,6", .shown = "102" },
                       // No HEAD row: this page prints its first line before it
                       // counts, and PHP may end the script there once the client
                       // has hung up after the headers.
                       { .agent = "Googlebot/2.1 (+http://www.google.com/bot.html)",
                         .after = "103,05,13,1,2,3,4,5,6",
                         .shown = "103" },
                       { .query = secret, .after = "104,05,14,1,2,3,4,5,6", .shown = "104" },
                   };
            // One counted view per browser per day. The day cookie is found among other cookies.
            // An older day's cookie, or the name sent as an array, counts again and is set anew.
            // HEAD leaves the file and sets nothing. With robots not skipped, curl counts.
            QTest::addRow("%s: reloads: once per browser and server day; HEAD never", way)
                << QString::fromLatin1(way) << CountingOptions { true, false, false, {} } << start
                << QList<Visit> {
                       { .after = "101,05,11,1,2,3,4,5,6", .shown = "101", .setsCookie = dayCookie },
                       { .cookies = "velcnt_day=20261205", .after = "101,05,11,1,2,3,4,5,6", .shown = "101" },
                       { .cookies = "other=1; velcnt_day=20261205", .after = "101,05,11,1,2,3,4,5,6", .shown = "101" },
                       { .cookies = "velcnt_day=20261204",
                         .after = "102,05,12,1,2,3,4,5,6",
                         .shown = "102",
                         .setsCookie = dayCookie },
                       { .cookies = "velcnt_day[]=20261205",
                         .after = "103,05,13,1,2,3,4,5,6",
                         .shown = "103",
                         .setsCookie = dayCookie },
                       { .method = "HEAD", .after = "103,05,13,1,2,3,4,5,6" },
                       { .agent = "curl/7.88.1",
                         .after = "104,05,14,1,2,3,4,5,6",
                         .shown = "104",
                         .setsCookie = dayCookie },
                   };
            // A file of the 4th and a browser already counted on the 5th: the page shows the
            // file's total without shifting or writing. The next, uncounted browser shifts the
            // file to 05 and counts.
            QTest::addRow("%s: reloads: a counted browser on a file of an earlier day sees today as 0, writes nothing",
                          way)
                << QString::fromLatin1(way) << CountingOptions { true, false, false, {} }
                << QByteArray("100,04,10,1,2,3,4,5,6\r\n")
                << QList<Visit> {
                       { .cookies = "velcnt_day=20261205", .after = "100,04,10,1,2,3,4,5,6", .shown = "100" },
                       { .after = "101,05,1,10,1,2,3,4,5", .shown = "101", .setsCookie = dayCookie },
                   };
            // Only the exact secret, sent as a plain value, marks the browser. A secret one
            // character off, the array form or an empty value count like any visit. The right link
            // sets a one-year cookie (365 × 86400 = 31536000) instead of showing a total. Then the
            // owner's cookie is not counted, but another secret's mark or a mark cut short counts.
            QTest::addRow("%s: owner: the right link marks the browser, a wrong one changes nothing", way)
                << QString::fromLatin1(way) << CountingOptions { false, false, true, kOwnerSecret } << start
                << QList<Visit> {
                       { .query = "owner=0123456789abcdef0123456789abcdee",
                         .after = "101,05,11,1,2,3,4,5,6",
                         .shown = "101" },
                       { .query = "owner[]=" + kOwnerSecret.toLatin1(),
                         .after = "102,05,12,1,2,3,4,5,6",
                         .shown = "102" },
                       { .query = "owner=", .after = "103,05,13,1,2,3,4,5,6", .shown = "103" },
                       { .query = secret,
                         .after = "103,05,13,1,2,3,4,5,6",
                         .setsCookie = owner
                             + "; Expires=Sun, 05 Dec "
                               "2027 10:00:00 GMT; Max-Age=31536000; "
                               "Path=/; HttpOnly; SameSite=Lax" },
                       { .cookies = owner, .after = "103,05,13,1,2,3,4,5,6", .shown = "103" },
                       { .cookies = oldOwner, .after = "104,05,14,1,2,3,4,5,6", .shown = "104" },
                       { .cookies = owner.left(owner.size() - 1), .after = "105,05,15,1,2,3,4,5,6", .shown = "105" },
                   };
            // Builds one visit per agent. counted goes up only for the people, so each expected
            // line follows from how many people came before.
            QList<Visit> robots;
            // Starts at the seed's total; reassigned for each agent in the loop.
            QByteArray total = "100";
            int counted = 0;
            for (const auto &[agent, counts] : std::initializer_list<std::pair<QByteArray, bool>> {
                     { "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)", false },
                     { "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)", false },
                     { "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)", false },
                     { "Y!J-WSC/1.0", false },
                     { "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)", false },
                     { "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)", false },
                     { "Twitterbot/1.0", false },
                     { "Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)", false },
                     { "WhatsApp/2.23.20.0", false },
                     { "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0",
                       false },
                     { "curl/7.88.1", false },
                     { "Wget/1.21.3", false },
                     { "python-requests/2.31.0", false },
                     { "Go-http-client/1.1", false },
                     { "", false },
                     { "   ", false },
                     { kBrowser, true },
                     { "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
                       "Gecko) "
                       "Version/17.0 Mobile/15E148 Safari/604.1",
                       true },
                     { "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0", true },
                 }) {
                // The sixteen crawler, previewer, client and empty agents leave 100 and 10; the
                // three browsers that follow them give 101,05,11, then 102,05,12, then 103,05,13.
                counted += counts ? 1 : 0;
                total = QByteArray::number(100 + counted);
                robots << Visit { .agent = agent,
                                  .after = total + ",05," + QByteArray::number(10 + counted) + ",1,2,3,4,5,6",
                                  .shown = total };
            }
            // Only robots skipped, so people are counted on every request, with no reload cookie.
            QTest::addRow("%s: robots: crawlers, previewers, command-line clients and no User-Agent", way)
                << QString::fromLatin1(way) << CountingOptions { false, true, false, {} } << start << robots;
            // HEAD and a crawler come first and change nothing. The first browser counts and gets
            // the day cookie; with that cookie, or with the owner's mark, it does not count;
            // another secret's mark counts and is given the day cookie.
            QTest::addRow("%s: all on: a browser counts once; the owner, crawlers and HEAD never", way)
                << QString::fromLatin1(way) << all << start
                << QList<Visit> {
                       { .method = "HEAD", .after = "100,05,10,1,2,3,4,5,6" },
                       { .agent = "Googlebot/2.1", .after = "100,05,10,1,2,3,4,5,6", .shown = "100" },
                       { .after = "101,05,11,1,2,3,4,5,6", .shown = "101", .setsCookie = dayCookie },
                       { .cookies = "velcnt_day=20261205", .after = "101,05,11,1,2,3,4,5,6", .shown = "101" },
                       { .cookies = owner, .after = "101,05,11,1,2,3,4,5,6", .shown = "101" },
                       { .cookies = oldOwner,
                         .after = "102,05,12,1,2,3,4,5,6",
                         .shown = "102",
                         .setsCookie = dayCookie },
                   };
            // An uncounted view leaves a CR LF seed as an empty line and shows 0. The next,
            // counted view starts the line at 1.
            QTest::addRow("%s: all on: an empty file is read, not started, by a view that is not counted", way)
                << QString::fromLatin1(way) << all << QByteArray("\r\n")
                << QList<Visit> {
                       { .agent = "", .after = "", .shown = "0" },
                       { .after = "1,05,1,0,0,0,0,0,0", .shown = "1", .setsCookie = dayCookie },
                   };
        }
    }
    // Runs one table's visits in order against one fixture, checking each visit's status,
    // messages, counter line, shown total and cookies.
    void countingOptions()
    {
        QFETCH(QString, way);
        QFETCH(CountingOptions, counting);
        QFETCH(QByteArray, before);
        QFETCH(QList<Visit>, visits);
        PhpSite site(ServerPhp::Php7);
        // Set before writePage, because the options are built into the page.
        site.counting = counting;
        site.writePage(CounterType::Type1);
        site.writeCounter(before);
        const QString now = u"2026-12-05 10:00:00"_s;
        // php-cgi needs no running server: askCgi starts it for each request.
        const bool cgi = way == u"php-cgi"_s;
        const bool fpm = way == u"php-fpm"_s;
        if (cgi && QStandardPaths::findExecutable(u"php-cgi"_s).isEmpty()) {
            QSKIP("php-cgi is not installed (scripts/setup.sh installs it)");
        }
        if (fpm && (PhpSite::fpmProgram().isEmpty() || QStandardPaths::findExecutable(u"cgi-fcgi"_s).isEmpty())) {
            QSKIP("php8.2-fpm or libfcgi-bin is not installed (scripts/setup.sh installs both)");
        }
        if (fpm) {
            QVERIFY(site.startFpm(now));
        } else if (!cgi) {
            QVERIFY(site.start(now));
        }
        for (qsizetype n = 0; n < visits.size(); ++n) {
            const Visit &visit = visits.at(n);
            // php-cgi and FPM get the visit as CGI variables; php -S gets it over HTTP through
            // curl.
            const Answer answer = cgi || fpm ? askCgi(site, visit, now, fpm) : ask(site, visit);
            const QByteArray where = "request " + QByteArray::number(n + 1) + ": ";
            // askCgi builds this status line from the CGI Status header, so every way is held to
            // the same check.
            QVERIFY2(answer.head.startsWith("HTTP/1.1 200"), (where + answer.head).constData());
            // CGI bodies are not CP932-decoded here; the message prefixes are ASCII, so a Latin-1
            // read still finds them.
            QVERIFY2(phpMessages(QString::fromLatin1(answer.body)).isEmpty(),
                     (where + answer.body.left(400)).constData());
            // A file the page left alone keeps the seed's CR LF.
            QByteArray line = site.counterLine();
            // A line the page has not rewritten still carries the seed's CR.
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            QVERIFY2(line == visit.after, (where + site.counterLine()).constData());
            QVERIFY2(shownTotal(answer.body) == visit.shown, (where + shownTotal(answer.body)).constData());
            // Exactly one cookie, equal to the expected one, or none at all, so an extra
            // Set-Cookie fails the row.
            QVERIFY2(answer.cookies == (visit.setsCookie.isEmpty() ? QList<QByteArray>() : QList { visit.setsCookie }),
                     (where + answer.cookies.join(" | ")).constData());
            // The owner link's row has an empty shown total, so this checks the page's
            // confirmation text instead.
            if (counting.skipOwner && visit.query == "owner=" + kOwnerSecret.toLatin1()) {
                QVERIFY2(Cp932::decode(answer.body).contains(u"このブラウザからのアクセスは、これからは数えません。"_s),
                         (where + answer.body).constData());
            }
        }
    }

    // Crawler names count as whole words: phones and the in-app browsers of
    // social apps are people and count; crawlers, link previewers and
    // programs do not. The page for PHP 7 and later with ロボットを数えない,
    // run by PHP's CGI program.
    void robotsByWholeWords_data()
    {
        // Sent as the only User-Agent, or as none when empty.
        QTest::addColumn<QByteArray>("agent");
        // Whether the view adds one.
        QTest::addColumn<bool>("counts");
        // Helpers that add a row expected to count (a person) or not (a robot).
        const auto person = [](const char *name, const QByteArray &agent) { QTest::newRow(name) << agent << true; };
        const auto robot = [](const char *name, const QByteArray &agent) { QTest::newRow(name) << agent << false; };
        // clang-format off
        person("CUBOT_X30 phone", "Mozilla/5.0 (Linux; Android 11; CUBOT_X30) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.144 Mobile Safari/537.36");
        person("CUBOT NOTE 30 phone", "Mozilla/5.0 (Linux; Android 12; CUBOT NOTE 30) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.6045.193 Mobile Safari/537.36");
        person("CUBOT P40 web view", "Mozilla/5.0 (Linux; Android 10; CUBOT_P40 Build/QP1A.190711.020; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/119.0.6045.163 Mobile Safari/537.36");
        person("CUBOT KINGKONG, Build tag", "Mozilla/5.0 (Linux; Android 9; CUBOT KING KONG 3 Build/PPR1.180610.011) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 Mobile Safari/537.36");
        person("Pinterest in-app, Android", "Mozilla/5.0 (Linux; Android 13; SM-G991B Build/TP1A.220624.014; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36 [Pinterest/Android]");
        person("Pinterest in-app, iOS", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 [Pinterest/iOS]");
        person("Instagram in-app, iOS", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 Instagram 309.0.0.28.112 (iPhone14,5; iOS 17_1; ja_JP; ja; scale=3.00; 1170x2532; 541635890)");
        person("Instagram in-app, Android", "Mozilla/5.0 (Linux; Android 13; Pixel 7 Build/TQ3A.230901.001; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/118.0.5993.111 Mobile Safari/537.36 Instagram 307.0.0.34.111 Android (33/13; 420dpi; 1080x2400; Google/google; Pixel 7; panther; panther; ja_JP; 532277016)");
        person("LINE in-app, iOS", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 Safari Line/13.21.0");
        person("LINE in-app, Android", "Mozilla/5.0 (Linux; Android 13; SO-51C Build/61.2.A.0.472; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36 Line/13.21.1/IAB");
        person("Facebook in-app, iOS", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 [FBAN/FBIOS;FBDV/iPhone14,5;FBMD/iPhone;FBSN/iOS;FBSV/17.1;FBSS/3;FBID/phone;FBLC/ja_JP;FBOP/5;FBRV/0]");
        person("Facebook in-app, Android", "Mozilla/5.0 (Linux; Android 13; SO-51C Build/61.2.A.0.472; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36 [FB_IAB/FB4A;FBAV/445.0.0.34.118;]");
        person("Twitter in-app, Android", "Mozilla/5.0 (Linux; Android 13; Pixel 6 Build/TQ3A.230901.001; wv) AppleWebKit/537.36 (KHTML, like Gecko) Version/4.0 Chrome/120.0.6099.144 Mobile Safari/537.36 TwitterAndroid");
        person("TikTok in-app", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 musical_ly_32.5.0 JsSdk/2.0 NetType/WIFI Channel/App Store ByteLocale/ja Region/JP isDarkMode/0 WKWebView/1 RevealType/Dialog BytedanceWebview/d8a21c6");
        person("Yahoo! JAPAN app", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Mobile/15E148 YJApp-IOS jp.co.yahoo.ipn.appli/4.46.0");
        person("Google app", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) GSA/295.0.590048842 Mobile/15E148 Safari/604.1");
        person("Safari on an iPhone", "Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1");
        person("Samsung Internet", "Mozilla/5.0 (Linux; Android 13; SAMSUNG SM-S911B) AppleWebKit/537.36 (KHTML, like Gecko) SamsungBrowser/23.0 Chrome/115.0.0.0 Mobile Safari/537.36");
        person("Edge on Windows", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36 Edg/120.0.2210.91");
        person("Firefox on Linux", "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0");
        person("Yandex Browser", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/118.0.0.0 YaBrowser/23.11.0.0 Safari/537.36");
        person("Internet Explorer, compatible", "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.1; Trident/6.0)");
        robot("Googlebot", "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)");
        robot("Googlebot smartphone", "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.71 Mobile Safari/537.36 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)");
        robot("Googlebot-Image", "Googlebot-Image/1.0");
        robot("Google-InspectionTool", "Mozilla/5.0 (compatible; Google-InspectionTool/1.0)");
        robot("Mediapartners-Google", "Mediapartners-Google");
        robot("bingbot", "Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)");
        robot("Yahoo! Slurp", "Mozilla/5.0 (compatible; Yahoo! Slurp; http://help.yahoo.com/help/us/ysearch/slurp)");
        robot("Yahoo! JAPAN Y!J-WSC", "Y!J-WSC/1.0");
        robot("Yahoo! JAPAN Y!J-BRW", "Y!J-BRW/1.0 (https://www.yahoo-help.jp/app/answers/detail/p/595/a_id/42716)");
        robot("goo ichiro", "ichiro/3.0 (http://help.goo.ne.jp/door/crawler.html)");
        robot("Baiduspider", "Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)");
        robot("YandexBot", "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)");
        robot("DuckDuckBot", "DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)");
        robot("Applebot", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_5) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/13.1.1 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)");
        robot("Pinterestbot", "Mozilla/5.0 (compatible; Pinterestbot/1.0; +http://www.pinterest.com/bot.html)");
        robot("Bytespider, no address", "Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; Bytespider; spider-feedback@bytedance.com)");
        robot("PetalBot", "Mozilla/5.0 (Linux; Android 7.0;) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)");
        robot("GPTBot", "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; GPTBot/1.0; +https://openai.com/gptbot)");
        robot("ClaudeBot, a mail address", "Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; +claudebot@anthropic.com)");
        robot("AhrefsBot", "Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)");
        robot("SemrushBot", "Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)");
        robot("Sogou web spider", "Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)");
        robot("Mail.RU_Bot", "Mozilla/5.0 (compatible; Linux x86_64; Mail.RU_Bot/2.0; +https://help.mail.ru/webmaster/indexing/robots)");
        robot("UptimeRobot", "Mozilla/5.0 (compatible; UptimeRobot/2.0; http://www.uptimerobot.com/)");
        robot("facebookexternalhit", "facebookexternalhit/1.1 (+http://www.facebook.com/externalhit_uatext.php)");
        robot("meta-externalagent", "meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)");
        robot("Twitterbot", "Twitterbot/1.0");
        robot("Slackbot link expander", "Slackbot-LinkExpanding 1.0 (+https://api.slack.com/robots)");
        robot("Discordbot", "Mozilla/5.0 (compatible; Discordbot/2.0; +https://discordapp.com)");
        robot("TelegramBot", "TelegramBot (like TwitterBot)");
        robot("LinkedInBot", "LinkedInBot/1.0 (compatible; Mozilla/5.0; Apache-HttpClient +http://www.linkedin.com)");
        robot("WhatsApp preview", "WhatsApp/2.23.20.0 A");
        robot("LINE link preview", "facebookexternalhit/1.1;line-poker/1.0");
        robot("Headless Chrome", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/120.0.6099.109 Safari/537.36");
        robot("Lighthouse", "Mozilla/5.0 (Linux; Android 11; moto g power (2022)) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/119.0.0.0 Mobile Safari/537.36 Chrome-Lighthouse");
        robot("curl", "curl/7.88.1");
        robot("Wget", "Wget/1.21.3");
        robot("python-requests", "python-requests/2.31.0");
        robot("Go http client", "Go-http-client/1.1");
        robot("Java", "Java/17.0.2");
        robot("Apache HttpClient", "Apache-HttpClient/4.5.14 (Java/17.0.2)");
        robot("okhttp", "okhttp/4.12.0");
        robot("PowerShell", "Mozilla/5.0 (Windows NT 10.0; Microsoft Windows 10.0.22621; ja-JP) PowerShell/7.4.0");
        robot("no User-Agent", "");
        // clang-format on
    }
    void robotsByWholeWords()
    {
        QFETCH(QByteArray, agent);
        QFETCH(bool, counts);
        if (QStandardPaths::findExecutable(u"php-cgi"_s).isEmpty()) {
            QSKIP("php-cgi is not installed (scripts/setup.sh installs it)");
        }
        PhpSite site(ServerPhp::Php7);
        // Only robots are skipped, so no reload cookie is involved and each agent gets one fresh
        // view.
        site.counting = { .skipRobots = true };
        site.writePage(CounterType::Type1);
        site.writeCounter("100,05,10,1,2,3,4,5,6\r\n");
        // Every other field keeps its default: GET, no cookies, no query.
        const Answer answer = askCgi(site, { .agent = agent }, u"2026-12-05 10:00:00"_s);
        QVERIFY2(phpMessages(QString::fromLatin1(answer.body)).isEmpty(), answer.body.left(400).constData());
        // A person moves the total from 100 to 101; a robot leaves it at 100.
        QCOMPARE(shownTotal(answer.body), counts ? QByteArray("101") : QByteArray("100"));
        QByteArray line = site.counterLine();
        if (line.endsWith('\r')) {
            line.chop(1);
        }
        // The whole line must move, or stay, with the total.
        QCOMPARE(line, counts ? QByteArray("101,05,11,1,2,3,4,5,6") : QByteArray("100,05,10,1,2,3,4,5,6"));
    }

    // The page counts its days in the owner's zone, whatever the server's
    // PHP is set to: views at 23:30 and 00:30 in Japan land on two days, and
    // the reload cookie lasts until Japan's midnight, its Max-Age and its
    // Expires telling the same moment. Each view through PHP's CGI program
    // with the clock at its own time.
    void daysInTheOwnersZone_data()
    {
        // Zone the page counts its days in; empty leaves it to PHP's setting.
        QTest::addColumn<QString>("zone");
        // PHP's date.timezone through phpOptions.
        QTest::addColumn<QString>("serverZone");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QList<Timed>>("views");
        // Seed on day 05.
        const QByteArray start = "100,05,10,1,2,3,4,5,6\r\n";
        // 23:30 on the 5th in Japan, ten minutes later with the cookie, then 00:30 on the 6th.
        const QList<Timed> japan {
            { .utcTime = u"2026-12-05 14:30:00"_s,
              .after = "101,05,11,1,2,3,4,5,6",
              .setsCookie = "velcnt_day=20261205; Expires=Sat, 05 Dec 2026 15:00:00 GMT; Max-Age=1800" },
            { .utcTime = u"2026-12-05 14:40:00"_s, .cookies = "velcnt_day=20261205", .after = "101,05,11,1,2,3,4,5,6" },
            { .utcTime = u"2026-12-05 15:30:00"_s,
              .cookies = "velcnt_day=20261205",
              .after = "102,06,1,11,1,2,3,4,5",
              .setsCookie = "velcnt_day=20261206; Expires=Sun, 06 Dec 2026 15:00:00 GMT; Max-Age=84600" },
        };
        // 14:30 UTC is 23:30 in Tokyo, and the cookie ends at 15:00 UTC, Tokyo's midnight: Max-Age
        // 1800. At 15:30 UTC Tokyo is on the 6th, so the 5th's cookie no longer holds: the view
        // counts, the figures shift, and the new cookie lasts 23.5 hours (84600) to 15:00 UTC on
        // the 6th.
        QTest::newRow("page in Asia/Tokyo, server in UTC: 23:30 and 00:30 in Japan are two days")
            << u"Asia/Tokyo"_s << u"UTC"_s << start << japan;
        // Same views, same results, though PHP is set to another zone.
        QTest::newRow("page in Asia/Tokyo, server in America/New_York: the page's zone holds")
            << u"Asia/Tokyo"_s << u"America/New_York"_s << start << japan;
        // In UTC, 14:30 and 15:30 are both on the 5th: the cookie runs 9.5 hours (34200) to
        // midnight, and the second view with it is not counted.
        QTest::newRow("left to the server in UTC: both views on its 5th, the cookie until its midnight")
            << QString() << u"UTC"_s << start
            << QList<Timed> {
                   { .utcTime = u"2026-12-05 14:30:00"_s,
                     .after = "101,05,11,1,2,3,4,5,6",
                     .setsCookie = "velcnt_day=20261205; Expires=Sun, 06 Dec 2026 00:00:00 GMT; Max-Age=34200" },
                   { .utcTime = u"2026-12-05 15:30:00"_s,
                     .cookies = "velcnt_day=20261205",
                     .after = "101,05,11,1,2,3,4,5,6" },
               };
        // Clocks go back at 02:00 on 1 November 2026 in New York: that day
        // has 25 hours, and the cookie lasts all of them.
        QTest::newRow("page in America/New_York on the day clocks go back: 24 h 30 min to midnight")
            << u"America/New_York"_s << u"UTC"_s << QByteArray("100,31,10,1,2,3,4,5,6\r\n")
            << QList<Timed> {
                   { .utcTime = u"2026-11-01 04:30:00"_s,
                     .after = "101,01,1,10,1,2,3,4,5",
                     .setsCookie = "velcnt_day=20261101; Expires=Mon, 02 Nov 2026 05:00:00 GMT; Max-Age=88200" },
               };
    }
    // Views the page at each moment in turn through php-cgi, checking the counter line and that
    // the one cookie's Max-Age and Expires agree.
    void daysInTheOwnersZone()
    {
        QFETCH(QString, zone);
        QFETCH(QString, serverZone);
        QFETCH(QByteArray, before);
        QFETCH(QList<Timed>, views);
        if (QStandardPaths::findExecutable(u"php-cgi"_s).isEmpty()) {
            QSKIP("php-cgi is not installed (scripts/setup.sh installs it)");
        }
        PhpSite site(ServerPhp::Php7);
        // Only reloads are skipped, so the cookie decides each view.
        site.counting = { .skipReloads = true };
        site.timeZone = zone;
        // Also reaches PHP through the ini file askCgi writes.
        site.serverZone = serverZone;
        site.writePage(CounterType::Type1);
        site.writeCounter(before);
        for (qsizetype n = 0; n < views.size(); ++n) {
            const Timed &view = views.at(n);
            // Each view carries only its cookies, with the default browser agent.
            const Answer answer = askCgi(site, { .cookies = view.cookies }, view.utcTime);
            const QByteArray where = "view " + QByteArray::number(n + 1) + ": ";
            QVERIFY2(phpMessages(QString::fromLatin1(answer.body)).isEmpty(),
                     (where + answer.body.left(400)).constData());
            QByteArray line = site.counterLine();
            if (line.endsWith('\r')) {
                line.chop(1);
            }
            QVERIFY2(line == view.after, (where + line).constData());
            if (view.setsCookie.isEmpty()) {
                QVERIFY2(answer.cookies.isEmpty(), (where + answer.cookies.join(" | ")).constData());
                continue;
            }
            QCOMPARE(answer.cookies.size(), 1);
            const QByteArray cookie = answer.cookies.constFirst();
            // The attributes after the expiry are fixed, so the whole cookie is compared.
            QVERIFY2(cookie == view.setsCookie + "; Path=/; HttpOnly; SameSite=Lax", (where + cookie).constData());
            // Max-Age counts to the very moment Expires names.
            static const QRegularExpression expiry(u"Expires=([^;]+) GMT; Max-Age=(\\d+)"_s);
            const QRegularExpressionMatch m = expiry.match(QString::fromLatin1(cookie));
            QVERIFY(m.hasMatch());
            // The C locale reads the English day and month names whatever the system locale is.
            QDateTime expires = QLocale::c().toDateTime(m.captured(1), u"ddd, dd MMM yyyy HH:mm:ss"_s);
            expires.setTimeZone(QTimeZone::utc());
            // The view's time is parsed as UTC to match the faked clock askCgi set.
            QDateTime viewed = QDateTime::fromString(view.utcTime, u"yyyy-MM-dd HH:mm:ss"_s);
            viewed.setTimeZone(QTimeZone::utc());
            // For the first Tokyo view, 14:30 plus 1800 seconds must be exactly the 15:00 that
            // Expires names.
            QVERIFY2(expires.isValid() && viewed.addSecs(m.captured(2).toLongLong()) == expires,
                     (where + cookie).constData());
        }
    }

    // Figures read back are installed as the server holds them, dated by
    // the server's day they belong to, wherever and whenever the computer
    // that moves them is: the page then counts on from there, moving them
    // one place on its own first new day. Typed figures are dated today
    // where the page counts its days.
    void seedMeetsThePage_data()
    {
        QTest::addColumn<QByteArray>("serverFile"); // read back; empty: the figures below typed
        QTest::addColumn<QString>("zone"); // the page's
        QTest::addColumn<QDateTime>("computerNow");
        QTest::addColumn<QList<Timed>>("views");
        // A server file dated the 13th with nine fields and an LF ending.
        const QByteArray file = "500,13,50,40,30,20,10,5,1\n";
        // Builds a UTC moment in December 2026 for the computer's clock.
        const auto utc = [](int day, int hour, int minute) {
            return QDateTime(QDate(2026, 12, day), QTime(hour, minute), Qt::UTC);
        };
        // At 23:10 UTC on the 13th the page counts on as the 13th. At 00:10 on the 14th it shifts
        // once: 502,14,1,51,….
        const QList<Timed> onThe13th {
            { .utcTime = u"2026-12-13 23:10:00"_s, .after = "501,13,51,40,30,20,10,5,1" },
            { .utcTime = u"2026-12-14 00:10:00"_s, .after = "502,14,1,51,40,30,20,10,5" },
        };
        // The computer's clock as shown: Tokyo is on the 14th, Los Angeles on the 12th.
        QTest::newRow("read back, computer ahead (Tokyo's 14th, server's 13th): counts on as the 13th")
            << file << QString() << utc(13, 23, 0) << onThe13th;
        QTest::newRow("read back, computer behind (Los Angeles' 12th, server's 13th): counts on as the 13th")
            << file << QString() << utc(13, 1, 0) << onThe13th;
        // 23:10 UTC is already the 14th in Tokyo, so the page sees the file's 13th as an earlier
        // day and shifts once on that first view.
        QTest::newRow("read back, page in Asia/Tokyo: still the file's own day, moved on the page's next")
            << file << u"Asia/Tokyo"_s << utc(13, 23, 0)
            << QList<Timed> { { .utcTime = u"2026-12-13 23:10:00"_s, .after = "501,14,1,50,40,30,20,10,5" } };
        // Installed on the 15th and viewed that day: still only one shift, as the page itself
        // would do.
        QTest::newRow("read back, installed two server days later: moved one place, as the page moves it")
            << file << QString() << utc(15, 9, 0)
            << QList<Timed> { { .utcTime = u"2026-12-15 10:00:00"_s, .after = "501,15,1,50,40,30,20,10,5" } };
        // No file read back: the default counts are dated Tokyo's 14th, and a view at 08:10 Tokyo
        // time on the 14th counts on without a shift.
        QTest::newRow("typed, page in Asia/Tokyo, server in UTC: seed and page both on Tokyo's 14th")
            << QByteArray() << u"Asia/Tokyo"_s << utc(13, 23, 0)
            << QList<Timed> { { .utcTime = u"2026-12-13 23:10:00"_s, .after = "501,14,51,40,30,20,10,5,1" } };
    }
    // Builds the seed the way the program does, from figures read back or typed, writes it into
    // the site, and checks how the page counts on from it.
    void seedMeetsThePage()
    {
        QFETCH(QByteArray, serverFile);
        QFETCH(QString, zone);
        QFETCH(QDateTime, computerNow);
        QFETCH(QList<Timed>, views);
        if (QStandardPaths::findExecutable(u"php-cgi"_s).isEmpty()) {
            QSKIP("php-cgi is not installed (scripts/setup.sh installs it)");
        }
        // The typed figures: total 500, today 50, then the older days.
        CounterSeed::Counts counts { u"500"_s, u"50"_s, u"40"_s, u"30"_s, u"20"_s, u"10"_s, u"5"_s, u"1"_s };
        QString countDay;
        if (!serverFile.isEmpty()) {
            // A server file that cannot be parsed fails the row here.
            const std::optional<CounterReadback::Counts> read = CounterReadback::parse(serverFile);
            QVERIFY(read);
            const CounterReadback::StartingValues taken = CounterReadback::startingValues(*read);
            QVERIFY2(taken.problems.isEmpty(), qPrintable(taken.problems.join(u'\n')));
            // Figures and their day come from the file read back; typed figures leave countDay
            // empty.
            counts = taken.counts;
            countDay = taken.countDay;
        }
        PhpSite site(ServerPhp::Php7);
        site.timeZone = zone;
        // PHP in UTC, so the page's own zone is the only zone in play.
        site.serverZone = u"UTC"_s;
        site.writePage(CounterType::Type1);
        // The seed's day comes from the file's day, the page's zone and the computer's moment
        // together, which is what the rows vary.
        QVERIFY(CounterSeed::writeCounterSeed(site.site(), counts, true,
                                              CounterSeed::seedDay(countDay, zone, computerNow)));
        for (qsizetype n = 0; n < views.size(); ++n) {
            const Timed &view = views.at(n);
            // An empty Visit means a GET from the default browser with no cookies, so every view
            // is counted.
            const Answer answer = askCgi(site, {}, view.utcTime);
            QVERIFY2(phpMessages(QString::fromLatin1(answer.body)).isEmpty(), answer.body.left(400).constData());
            // Compared without a chop: after a view, the line is the one the page wrote.
            QCOMPARE(site.counterLine(), view.after);
        }
    }

    // The page as first written holds nothing of the options; the owner
    // secret itself never reaches a page.
    void countingOptionsOffLeavePagesAlone()
    {
        // Every option on, with the secret.
        const CountingOptions on { true, true, true, kOwnerSecret };
        for (const CounterType type : kCounterTypes) {
            const ColorSet colors = CounterSettings::defaultColorCodes();
            // The page for PHP 5 comes out the same whether or not options are passed.
            QCOMPARE(buildCounterPage(type, PageMode::Server, colors, {}, ServerPhp::Php5, on),
                     buildCounterPage(type, PageMode::Server, colors, {}, ServerPhp::Php5));
            // A secret with every switch off builds the same page for PHP 7 and later as no
            // options at all.
            QCOMPARE(
                buildCounterPage(type, PageMode::Server, colors, {}, ServerPhp::Php7, { .ownerSecret = kOwnerSecret }),
                buildCounterPage(type, PageMode::Server, colors, {}, ServerPhp::Php7));
            // Even with every option on, the page never holds the secret itself.
            QVERIFY(!buildCounterPage(type, PageMode::Server, colors, {}, ServerPhp::Php7, on).contains(kOwnerSecret));
        }
    }

    void concurrentViewsLoseNoCount_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CountingOptions>("counting");
        QTest::newRow("php 7+") << ServerPhp::Php7 << CountingOptions();
        QTest::newRow("php 5") << ServerPhp::Php5 << CountingOptions();
        // With reloads skipped, only views without a cookie count.
        QTest::newRow("php 7+, every option on, half the views reloads")
            << ServerPhp::Php7 << CountingOptions { true, true, true, kOwnerSecret };
    }
    // Sends 2000 browser views, 16 at a time, and checks that the total matches the count of
    // counted views and that every page is complete and quiet.
    void concurrentViewsLoseNoCount()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CountingOptions, counting);
        PhpSite site(php);
        site.counting = counting;
        site.writePage(CounterType::Type1);
        // Day 5 matches the clock, so no view shifts the figures and only total and today grow.
        site.writeCounter("1000,5,100,0,0,0,0,0,0\r\n");
        QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
        QTemporaryDir pages;
        QProcess curl;
        QElapsedTimer timer;
        timer.start();
        // Two groups of 1,000 in one parallel run, both from a browser: the
        // second carries today's reload cookie.
        const QString browser = QString::fromLatin1(kBrowser);
        // -Z runs the transfers in parallel, at most 16 at once. [1-1000] makes curl send 1000
        // requests, and #1 in each -o name is replaced by that request's number, so each page gets
        // its own file. --next starts a second group of 1000 that sends today's reload cookie with
        // -b.
        curl.start(u"curl"_s,
                   { u"-s"_s, u"-Z"_s, u"--parallel-max"_s, u"16"_s, u"-A"_s, browser, site.url() + u"?a=[1-1000]"_s,
                     u"-o"_s, pages.filePath(u"a#1.html"_s), u"--next"_s, u"-A"_s, browser, u"-b"_s,
                     u"velcnt_day=20261205"_s, site.url() + u"?b=[1-1000]"_s, u"-o"_s, pages.filePath(u"b#1.html"_s) });
        // Allows five minutes for all 2000 transfers.
        QVERIFY(curl.waitForFinished(300000));
        qInfo("%s: 2000 views, 16 at a time: %lld ms", qPrintable(QString::fromLatin1(QTest::currentDataTag())),
              timer.elapsed());
        // No option: 1000 + 2000 = 3000 and 100 + 2000 = 2100. With reloads skipped, the 1000
        // views with the cookie are not counted: 2000 and 1100. The concurrent views must not
        // overwrite each other's counts.
        QCOMPARE(site.counterLine(),
                 counting.skipReloads ? QByteArray("2000,5,1100,0,0,0,0,0,0") : QByteArray("3000,5,2100,0,0,0,0,0,0"));
        int complete = 0;
        for (const QString &name : QDir(pages.path()).entryList(QDir::Files)) {
            QFile file(pages.filePath(name));
            file.open(QIODevice::ReadOnly);
            const QString page = Cp932::decode(file.readAll());
            // Each file must reach the page's last tags; a worker that stopped early leaves a
            // short file.
            complete += page.trimmed().endsWith(u"</body></html>"_s) ? 1 : 0;
            // Messages from all pages go into the fixture's list so one check covers them.
            site.messages << phpMessages(page);
        }
        // Every one of the 2000 pages was saved and complete.
        QCOMPARE(complete, 2000);
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.mid(0, 5).join(u'\n')));
    }

    // Judged by the bytes written: every non-ASCII character whose CP932 form
    // holds a backslash or a quote, in every colour slot and in the address,
    // right before a closing quote and before an attempt to run code. Page k
    // puts character (k + slot) mod N in each slot, so N pages cover every pair.
    void shiftJisQuoteBytes_data()
    {
        QTest::addColumn<ServerPhp>("php");
        QTest::addColumn<CounterType>("type");
        for (const ServerPhp php : { ServerPhp::Php7, ServerPhp::Php5 }) {
            const QByteArray mode = modeName(php).toLatin1();
            QTest::addRow("%s: type 1", mode.constData()) << php << CounterType::Type1;
            QTest::addRow("%s: type 2", mode.constData()) << php << CounterType::Type2;
        }
    }
    void shiftJisQuoteBytes()
    {
        QFETCH(ServerPhp, php);
        QFETCH(CounterType, type);
        QStringList risky;
        // Runs over every BMP code point from 0x80 up, including surrogates and unassigned ones,
        // which the encoder rejects through ok.
        for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
            const QString text = QString(QChar(char16_t(c)));
            bool ok = false;
            const QByteArray bytes = Cp932::encode(text, &ok);
            // A character is kept when its CP932 bytes hold a backslash, a single quote or a
            // double quote, each of which can end or escape a quoted string in the page.
            if (ok && (bytes.contains('\\') || bytes.contains('\'') || bytes.contains('"'))) {
                risky << text;
            }
        }
        // At least 50 such characters, ソ among them, so the scan cannot silently come up empty.
        QVERIFY2(risky.size() >= 50 && risky.contains(u"ソ"_s), qPrintable(risky.join(QString())));

        // One fixture for all pages: writePage and writeCounter rewrite its files each round.
        PhpSite site(php);
        QStringList faults;
        for (qsizetype k = 0; k < risky.size(); ++k) {
            ColorSet colors;
            for (int slot = 0; slot < kColorSlotCount; ++slot) {
                // With N risky characters, page k puts character (k + slot) mod N in each slot.
                // For N = 60, k = 59 and slot 2, that is character 1.
                const QString &c = risky.at((k + slot) % risky.size());
                // The character sits right before a closing double quote, followed by a PHP
                // concatenation that would print int(42) if the quote ended a string.
                colors.at(slot) = u"#0"_s + c + u"\".var_dump(6*7).\""_s + c;
            }
            // The address tries to close a statement and a block and run var_dump, with the risky
            // character at its end.
            const QString mail = u".@time().time();}var_dump(6*7);if(0){//"_s + risky.at(k);
            site.writePage(type, mail, colors);
            site.writeCounter("\r\n");
            int lintCode = -1;
            // php -l checks that the written page parses.
            const QByteArray lint = TestProcesses::run(u"php"_s, { u"-l"_s, site.site(u"velcnt.php"_s) }, &lintCode);
            int runCode = -1;
            // Runs the page once on php-cli, with the bare setup for PHP 7 and later or the
            // prelude for PHP 5.
            const QByteArray out = site.runCli(&runCode);
            QString fault;
            // Only the first fault is recorded, in this order: does not parse, runs injected code,
            // ends early, prints a message.
            if (lintCode != 0) {
                fault = u"does not parse: "_s + QString::fromLatin1(lint.trimmed());
            } else if (out.contains("int(42)")) {
                fault = u"runs code"_s;
            } else if (runCode != 0 || !out.trimmed().endsWith("</body></html>")) {
                fault = u"ends early: "_s + Cp932::decode(out.right(80));
            } else if (const QStringList said = phpMessages(Cp932::decode(out)); !said.isEmpty()) {
                fault = u"prints "_s + said.constFirst();
            }
            if (!fault.isEmpty()) {
                // Names the character and its code point as four hex digits, such as U+30BD.
                faults << u"%1 (U+%2) %3"_s.arg(risky.at(k))
                              .arg(int(risky.at(k).at(0).unicode()), 4, 16, QChar(u'0'))
                              .arg(fault);
            }
        }
        // Reports how many pages failed, with the first five faults.
        QVERIFY2(
            faults.isEmpty(),
            qPrintable(u"%1 of %2 pages:\n"_s.arg(faults.size()).arg(risky.size()) + faults.mid(0, 5).join(u"\n"_s)));
    }

    // No text typed into a colour or address field breaks the page.
    void hostileInputs_data()
    {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("mail");
        // Each hostile colour code fills every colour slot, with no address.
        for (const HostileInputs::Color &row : HostileInputs::colorCodes()) {
            QTest::newRow(row.name) << row.code << QString();
        }
        // Each hostile address goes with a plain red colour.
        for (const HostileInputs::Address &row : HostileInputs::mailAddresses()) {
            QTest::newRow(row.name) << u"#FF0000"_s << row.address;
        }
    }
    void hostileInputs()
    {
        QFETCH(QString, color);
        QFETCH(QString, mail);
        // Each input runs through both page variants and both layouts, each on a fresh fixture and
        // server.
        for (const auto &[php, type] :
             { std::pair { ServerPhp::Php7, CounterType::Type1 }, std::pair { ServerPhp::Php7, CounterType::Type2 },
               std::pair { ServerPhp::Php5, CounterType::Type1 }, std::pair { ServerPhp::Php5, CounterType::Type2 } }) {
            PhpSite site(php);
            ColorSet colors = CounterSettings::defaultColorCodes();
            // Every slot gets the same text.
            colors.fill(color);
            site.writePage(type, mail, colors);
            site.writeCounter("\r\n");
            int exitCode = -1;
            // The page must parse before it is served.
            const QByteArray lint = TestProcesses::run(u"php"_s, { u"-l"_s, site.site(u"velcnt.php"_s) }, &exitCode);
            QVERIFY2(exitCode == 0, lint.constData());
            QVERIFY(site.start(u"2026-12-05 10:00:00"_s));
            // A single view over a bare seed.
            const QString page = site.view();
            QVERIFY2(page.trimmed().endsWith(u"</body></html>"_s), qPrintable(page.right(300)));
            // PHP source must not leak into the output, as it would if the input broke the page's
            // own code out of its PHP tags.
            QVERIFY(!page.contains(u"<?php"_s));
            QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'\n')));
            // The bare seed counted once: total 1 on day 05.
            QCOMPARE(site.counterLine(), QByteArray("1,05,1,0,0,0,0,0,0"));
        }
    }
};

// Runs the tests without a GUI application object; the tests here need no windows.
QTEST_GUILESS_MAIN(CounterServerTest)
#include "CounterServerTest.moc"
