#include "ScriptHead.h"

#include "MailAddress.h"
#include "TimeZones.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <span>

// At global scope, as the resource initialiser must be.
static QByteArray readPhp7Head()
{
    Q_INIT_RESOURCE(generator);
    QFile file(QStringLiteral(":/generator/php7_head.php"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

const char16_t *const kNotification[] = {
    uR"($host = gethostbyaddr($_SERVER['REMOTE_ADDR']);)",
    uR"(if( ereg("{VISITOR_PATTERN}", $host) ) {)",
    uR"(  $mlFrom = 'From: {MAIL}';)",
    uR"(  $mlTo = '{MAIL}';)",
    uR"(  $mlTitle = '[Veltarunoカウンタ]Yahooサーファーが訪れました';)",
    uR"(  $mlMes = "Yahooサーファーらしき人が訪れた可能性があります。\n";)",
    uR"(  $mlMes = $mlMes."\n";)",
    uR"(  $mlMes = $mlMes."訪問日時：".date("Y/m/d G:i:s")."\n";)",
    uR"(  $mlMes = $mlMes."ホスト名：".$host;)",
    uR"(    mb_internal_encoding("sjis");)",
    uR"(    $rcd = mb_send_mail($mlTo, $mlTitle, $mlMes, $mlFrom);)",
    uR"(})",
};

const char16_t kCountBufferFields[] = uR"($ct = count($aryBuffer);)";
const char16_t kOpenFile[]
    = uR"($file = @fopen("cnt.txt","r+") or die("カウンタの設定が間違っている可能性があります。");)";
const char16_t kLockFile[] = uR"(flock($file, LOCK_EX);)";
const char16_t kReadLine[] = uR"($strBuffer = fgets($file);)";
const char16_t kRaiseTotal[] = uR"(if ($Total < 999999999) {)";
const char16_t kCloseFile[] = uR"(fclose($file);)";
const char16_t kBarLength[] = uR"(        $gh[$i] = floor({SCALE} * $count[$i] / $tmp);)";

// PHP 8 warns of the fields a short line lacks and refuses "" in arithmetic:
// for PHP 7 and later the missing fields are read as the empty ones PHP 5
// made of them, and a bar takes its figure as a number.
const char16_t kPadFields[] = uR"($aryBuffer = array_pad($aryBuffer, 9, "");)";
const char16_t kBarLengthPhp7[] = uR"(        $gh[$i] = floor({SCALE} * (float)$count[$i] / $tmp);)";

const char16_t *const kCounting[] = {
    uR"(if (!file_exists("cnt.txt")){)",
    uR"(    echo "cnt.txtが見つかりません。";)",
    uR"(    exit;)",
    uR"(})",
    kOpenFile,
    kLockFile,
    kReadLine,
    uR"($strBuf = split("\n", $strBuffer);)",
    uR"($strBuffer = $strBuf[0];)",
    uR"($strBuffer = chop($strBuffer);)",
    uR"($aryBuffer = split(",", $strBuffer);)",
    kCountBufferFields,
    uR"(if ($ct < 6) {)",
    uR"(    $Total = 0;)",
    uR"(    $Day = date("d");)",
    uR"(    $count[0] = 0;)",
    uR"(    $count[1] = 0;)",
    uR"(    $count[2] = 0;)",
    uR"(    $count[3] = 0;)",
    uR"(    $count[4] = 0;)",
    uR"(    $count[5] = 0;)",
    uR"(    $count[6] = 0;)",
    uR"(} else {)",
    uR"(    $Total = $aryBuffer[0];)",
    uR"(    $Day = $aryBuffer[1];)",
    uR"(    $count[0] = $aryBuffer[2];)",
    uR"(    $count[1] = $aryBuffer[3];)",
    uR"(    $count[2] = $aryBuffer[4];)",
    uR"(    $count[3] = $aryBuffer[5];)",
    uR"(    $count[4] = $aryBuffer[6];)",
    uR"(    $count[5] = $aryBuffer[7];)",
    uR"(    $count[6] = $aryBuffer[8];)",
    uR"(})",
    kRaiseTotal,
    uR"(    $Total++;)",
    uR"(})",
    uR"(if ($Day == date("d")) {)",
    uR"(    if ($count[0] < 99999) {)",
    uR"(        $count[0]++;)",
    uR"(    })",
    uR"(} else {)",
    uR"(    $Day = date("d");)",
    uR"(    $count[6] = $count[5];)",
    uR"(    $count[5] = $count[4];)",
    uR"(    $count[4] = $count[3];)",
    uR"(    $count[3] = $count[2];)",
    uR"(    $count[2] = $count[1];)",
    uR"(    $count[1] = $count[0];)",
    uR"(    $count[0] = 1;)",
    uR"(})",
    uR"(rewind($file);)",
    uR"(fputs($file, $Total.",".$Day.",".$count[0].",".$count[1].",".$count[2].",".$count[3].",".$count[4].",".$count[5].",".$count[6]."\n");)",
    uR"(flock($file, LOCK_UN);)",
    kCloseFile,
    uR"($tmp = $count[0];)",
    uR"(for ($i = 1;$i<7;$i++) {)",
    uR"(    if ($tmp < $count[$i]) {)",
    uR"(        $tmp = $count[$i];)",
    uR"(    })",
    uR"(})",
    uR"(if ($tmp > 0 ) {)",
    uR"(    for ($i = 0;$i<7;$i++) {)",
    kBarLength,
    uR"(    })",
    uR"(} else {)",
    uR"(    for ($i = 0;$i<7;$i++) {)",
    uR"(        $gh[$i] = 1;)",
    uR"(    })",
    uR"(})",
    uR"(?>)",
};

// With a counting option on, a view that is not counted opens the file for
// reading, holds a shared lock for the one read, writes nothing, and shows
// the figures as a counted view would see them today, its own view left out.
const char16_t kOpenFileQuiet[]
    = uR"($file = @fopen("cnt.txt",$velcnt_count ? "r+" : "r") or die("カウンタの設定が間違っている可能性があります。");)";
const char16_t kLockFileQuiet[] = uR"(flock($file, $velcnt_count ? LOCK_EX : LOCK_SH);)";
const char16_t *const kAfterReadQuiet[] = {
    uR"(if (!$velcnt_count) {)",
    uR"(    flock($file, LOCK_UN);)",
    uR"(    fclose($file);)",
    uR"(})",
};
const char16_t kCountOnly[] = uR"(if ($velcnt_count) {)";
const char16_t *const kShowOnlyQuiet[] = {
    uR"(} elseif ($Day != date("d")) {)", uR"(    $count[6] = $count[5];)", uR"(    $count[5] = $count[4];)",
    uR"(    $count[4] = $count[3];)",     uR"(    $count[3] = $count[2];)", uR"(    $count[2] = $count[1];)",
    uR"(    $count[1] = $count[0];)",     uR"(    $count[0] = 0;)",         uR"(})",
};

// Runs before the page's first byte, so that it may set cookies; leaves
// $velcnt_count, whether this view counts. {PATTERNS} are the options' blocks.
// The request is read with getenv(), which Apache's module, CGI and FastCGI
// all answer from the request's CGI variables: a page that names $_SERVER
// makes PHP build that whole array on every view, which under Apache costs
// half of what a minimal counter costs. Only where getenv() has no request,
// as under PHP's own development server, is the array built, on demand (the
// filter extension's lookup builds it; $GLOBALS then holds it).
const char16_t *const kCountingStart[] = {
    uR"(<?php)",
    uR"(if (!function_exists('velcnt_request')) {)",
    uR"(    // The request's CGI variables, one at a time: PHP builds its whole server)",
    uR"(    // array on every view of a page that names it.)",
    uR"(    function velcnt_request($name))",
    uR"(    {)",
    uR"(        static $fromEnv = null;)",
    uR"(        if ($fromEnv === null) {)",
    uR"(            $fromEnv = function_exists('getenv') && getenv('REQUEST_METHOD') !== false;)",
    uR"(            if (!$fromEnv && function_exists('filter_has_var')) {)",
    uR"(                filter_has_var(INPUT_SERVER, 'REQUEST_METHOD');)",
    uR"(            })",
    uR"(        })",
    uR"(        $value = $fromEnv ? getenv($name) : (isset($GLOBALS['_SERVER'][$name]) ? $GLOBALS['_SERVER'][$name] : false);)",
    uR"(        return $value === false ? '' : (string)$value;)",
    uR"(    })",
    uR"(    // Cookies belong to the counter's folder and go to no other site.)",
    uR"(    function velcnt_cookie())",
    uR"(    {)",
    uR"(        $path = trim(str_replace('\\', '/', dirname(velcnt_request('SCRIPT_NAME'))), '/');)",
    uR"(        $path = $path === '' || $path === '.' ? '/' : '/' . implode('/', array_map('rawurlencode', explode('/', $path))) . '/';)",
    uR"(        $https = velcnt_request('HTTPS');)",
    uR"(        return '; Path=' . $path . ($https !== '' && $https !== '0' && strtolower($https) !== 'off' ? '; Secure' : '') . '; HttpOnly; SameSite=Lax';)",
    uR"(    })",
    uR"(})",
    uR"(// Which views count. A HEAD request never does.)",
    uR"($velcnt_count = velcnt_request('REQUEST_METHOD') !== 'HEAD';)",
};
// {LINK}: SHA-256 of the owner secret; {MARK}: the owner cookie's value. The
// secret itself is not in the page.
const char16_t *const kCountingOwner[] = {
    uR"(if (isset($_GET['owner']) && is_string($_GET['owner']) && hash_equals('{LINK}', hash('sha256', $_GET['owner']))) {)",
    uR"(    header('Set-Cookie: velcnt_owner={MARK}; Expires=' . gmdate('D, d M Y H:i:s', time() + 31536000) . ' GMT; Max-Age=31536000' . velcnt_cookie(), false);)",
    uR"(    header('Cache-Control: no-store');)",
    uR"(    echo '<html><head><title>ミルテナ</title></head><body>このブラウザからのアクセスは、これからは数えません。</body></html>';)",
    uR"(    exit;)",
    uR"(})",
    uR"(if ($velcnt_count && isset($_COOKIE['velcnt_owner']) && is_string($_COOKIE['velcnt_owner']) && hash_equals('{MARK}', $_COOKIE['velcnt_owner'])) {)",
    uR"(    $velcnt_count = false;)",
    uR"(})",
};
const char16_t *const kCountingRobots[] = {
    uR"($velcnt_agent = strtolower(trim(velcnt_request('HTTP_USER_AGENT')));)",
    uR"(if ($velcnt_count && ($velcnt_agent === '' || preg_match('~{ROBOTS}~', $velcnt_agent))) {)",
    uR"(    $velcnt_count = false;)",
    uR"(})",
};
// The cookie holds the counter's date and lasts until its next midnight, in
// the zone the page counts its days in. Browsers take Max-Age before Expires
// and count it on their own clock, so a browser whose clock is wrong still
// keeps the cookie until that midnight.
const char16_t *const kCountingReloads[] = {
    uR"($velcnt_now = time();)",
    uR"($velcnt_day = date('Ymd', $velcnt_now);)",
    uR"(if ($velcnt_count && isset($_COOKIE['velcnt_day']) && $_COOKIE['velcnt_day'] === $velcnt_day) {)",
    uR"(    $velcnt_count = false;)",
    uR"(} elseif ($velcnt_count) {)",
    uR"(    $velcnt_end = strtotime('tomorrow', $velcnt_now);)",
    uR"(    header('Set-Cookie: velcnt_day=' . $velcnt_day . '; Expires=' . gmdate('D, d M Y H:i:s', $velcnt_end) . ' GMT; Max-Age=' . ($velcnt_end - $velcnt_now) . velcnt_cookie(), false);)",
    uR"(})",
};

QString sha256Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

} // namespace

namespace ScriptHead {

QString robotPattern()
{
    // Names count as whole words only, so that a phone named CUBOT_X30 or
    // Pinterest's own in-app browser ("[Pinterest/Android]") is counted.
    // clang-format off
    static const char *const kNames[] = {
        // search engines
        "googlebot", "google-inspectiontool", "googleother", "storebot-google", "adsbot-google",
        "mediapartners-google", "apis-google", "feedfetcher-google", "google-read-aloud", "bingbot", "bingpreview",
        "msnbot", "adidxbot", "slurp", "y!j", "ichiro", "baiduspider", "yandexbot", "yandeximages", "yandexmobilebot",
        "duckduckbot", "applebot", "seznambot", "yeti", "daumoa", "petalbot", "bytespider", "360spider", "yisouspider",
        "coccocbot", "qwantify", "mojeekbot", "exabot",
        // collectors for language models
        "gptbot", "chatgpt-user", "oai-searchbot", "claudebot", "claude-web", "anthropic-ai", "perplexitybot",
        "amazonbot", "ccbot", "cohere-ai", "diffbot",
        // site analysers and monitors
        "ahrefsbot", "semrushbot", "mj12bot", "dotbot", "rogerbot", "blexbot", "dataforseobot", "serpstatbot",
        "uptimerobot", "pingdom", "gtmetrix", "lighthouse", "headlesschrome", "phantomjs",
        // link previewers
        "facebookexternalhit", "facebookcatalog", "meta-externalagent", "meta-externalfetcher", "facebot",
        "twitterbot", "linkedinbot", "slackbot", "slack-imgproxy", "discordbot", "telegrambot", "whatsapp",
        "skypeuripreview", "embedly", "iframely", "redditbot", "pinterestbot", "vkshare", "cardyb",
        // programs and libraries
        "curl", "wget", "python", "aiohttp", "httpx", "libwww", "lwp", "go-http-client", "java", "okhttp", "httpie",
        "powershell", "windowspowershell", "node-fetch", "axios", "undici", "scrapy", "httpclient", "guzzlehttp",
        "postmanruntime", "feedfetcher",
        // what robots call themselves
        "bot", "robot", "crawler", "crawl", "spider", "scraper", "archiver", "preview", "validator",
    };
    // clang-format on
    QStringList names;
    for (const char *name : kNames) {
        names << QRegularExpression::escape(QString::fromLatin1(name));
    }
    // Besides the names: a home page in the User-Agent ("+http://..."), which
    // crawlers give and browsers never do; a product token "…bot/2.1"; and
    // "compatible; …bot".
    return QStringLiteral("://|(?:bot|spider|crawler)/|compatible; ?[a-z0-9._ -]*(?:bot|spider|crawler)(?![a-z0-9])|"
                          "(?<![a-z0-9])(?:%1)(?![a-z0-9])")
        .arg(names.join(u'|'));
}

QString ownerLinkHash(const QString &secret)
{
    return sha256Hex(secret);
}

QString ownerMark(const QString &secret)
{
    return sha256Hex(QStringLiteral("velcnt owner:") + secret);
}

QString countingBlock(const CountingOptions &counting)
{
    QString block;
    const auto add = [&block](std::span<const char16_t *const> lines) {
        for (const char16_t *line : lines) {
            block += QString::fromUtf16(line) + QStringLiteral("\r\n");
        }
    };
    add(kCountingStart);
    if (counting.skipOwner && !counting.ownerSecret.isEmpty()) {
        add(kCountingOwner);
    }
    if (counting.skipRobots) {
        add(kCountingRobots);
    }
    if (counting.skipReloads) {
        add(kCountingReloads);
    }
    block += QStringLiteral("?>\r\n");
    if (counting.skipOwner && !counting.ownerSecret.isEmpty()) {
        block.replace(QStringLiteral("{LINK}"), ownerLinkHash(counting.ownerSecret))
            .replace(QStringLiteral("{MARK}"), ownerMark(counting.ownerSecret));
    }
    return block.replace(QStringLiteral("{ROBOTS}"), robotPattern());
}

QString visitorPattern()
{
    return QStringLiteral("opc.*.yahoo.co.jp");
}

bool mailsOwner(const QString &mailAddress)
{
    // An address that could break the PHP string it stands in is treated as
    // no address at all, as the address check refuses it.
    const QString mail = mailAddress.trimmed();
    return !mail.isEmpty() && MailAddress::isSafe(mail);
}

QString php7Head(bool visitorAddress, const QString &timeZone)
{
    static const QString head = [] {
        // The file is pure ASCII, so the page's code page keeps every byte.
        QString text = QString::fromLatin1(readPhp7Head()).remove(u'\r');
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
        return text.replace(u'\n', QStringLiteral("\r\n"));
    }();
    // php-cli has no visitor. Only a page that reads the address names
    // $_SERVER here: PHP fills it in for every view of a script that names it.
    static const QString withVisitor
        = QString(head).insert(head.lastIndexOf(QStringLiteral("?>")),
                               QStringLiteral("// php-cli has no visitor.\r\n"
                                              "if (!isset($_SERVER['REMOTE_ADDR'])) {\r\n"
                                              "    $_SERVER['REMOTE_ADDR'] = '127.0.0.1';\r\n"
                                              "}\r\n"));
    QString text = visitorAddress ? withVisitor : head;
    if (!TimeZones::isZoneId(timeZone)) {
        return text;
    }
    // Right after the content type, ahead of the first date() of a view; the
    // id's letters need no escaping in a PHP string.
    const qsizetype header = text.indexOf(QStringLiteral("header('Content-Type"));
    return text.insert(text.indexOf(QStringLiteral("\r\n"), header) + 2,
                       QStringLiteral("// The counter's days begin at midnight in the owner's time zone; a server\r\n"
                                      "// that does not know the zone keeps its own.\r\n"
                                      "@date_default_timezone_set('%1');\r\n")
                           .arg(timeZone));
}

QString buildScriptHead(CounterType type, const QString &mailAddress, ServerPhp php, const CountingOptions &counting)
{
    const QString crlf = QStringLiteral("\r\n");
    QString head = QStringLiteral("<?php") + crlf;
    const QString mail = mailAddress.trimmed();
    if (mailsOwner(mail)) {
        for (const char16_t *line : kNotification) {
            head += QString::fromUtf16(line)
                        .replace(QStringLiteral("{VISITOR_PATTERN}"), visitorPattern())
                        .replace(QStringLiteral("{MAIL}"), mail)
                + crlf;
        }
    }
    const QString scale = type == CounterType::Type1 ? QStringLiteral("20") : QStringLiteral("50");
    const bool php7 = php == ServerPhp::Php7;
    const bool quiet = php7 && counting.anyOn();
    const auto add = [&head, &crlf](const char16_t *line) { head += QString::fromUtf16(line) + crlf; };
    for (const char16_t *line : kCounting) {
        const char16_t *text = php7 && line == kBarLength ? kBarLengthPhp7 : line;
        if (quiet && line == kOpenFile) {
            text = kOpenFileQuiet;
        } else if (quiet && line == kLockFile) {
            text = kLockFileQuiet;
        } else if (quiet && line == kRaiseTotal) {
            add(kCountOnly);
        }
        head += QString::fromUtf16(text).replace(QStringLiteral("{SCALE}"), scale) + crlf;
        if (php7 && line == kCountBufferFields) {
            add(kPadFields);
        }
        if (quiet && line == kReadLine) {
            std::ranges::for_each(kAfterReadQuiet, add);
        } else if (quiet && line == kCloseFile) {
            std::ranges::for_each(kShowOnlyQuiet, add);
        }
    }
    return head;
}

} // namespace ScriptHead
