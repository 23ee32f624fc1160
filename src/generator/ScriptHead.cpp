#include "ScriptHead.h"

#include "MailAddress.h"

#include <QFile>
#include <QStringList>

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
    uR"($file = @fopen("cnt.txt","r+") or die("カウンタの設定が間違っている可能性があります。");)",
    uR"(flock($file, LOCK_EX);)",
    uR"($strBuffer = fgets($file);)",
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
    uR"(if ($Total < 999999999) {)",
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
    uR"(fclose($file);)",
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

} // namespace

namespace ScriptHead {

QString visitorPattern()
{
    return QStringLiteral("opc.*.yahoo.co.jp");
}

QString php7Head()
{
    static const QString head = [] {
        // The file is pure ASCII, so the page's code page keeps every byte.
        QString text = QString::fromLatin1(readPhp7Head()).remove(u'\r');
        if (!text.endsWith(u'\n')) {
            text += u'\n';
        }
        return text.replace(u'\n', QStringLiteral("\r\n"));
    }();
    return head;
}

QString buildScriptHead(CounterType type, const QString &mailAddress, ServerPhp php)
{
    const QString crlf = QStringLiteral("\r\n");
    QString head = QStringLiteral("<?php") + crlf;
    // An address that could break the PHP string it stands in is treated as
    // no address at all, as the address check refuses it.
    const QString mail = mailAddress.trimmed();
    if (!mail.isEmpty() && MailAddress::isSafe(mail)) {
        for (const char16_t *line : kNotification) {
            head += QString::fromUtf16(line)
                        .replace(QStringLiteral("{VISITOR_PATTERN}"), visitorPattern())
                        .replace(QStringLiteral("{MAIL}"), mail)
                + crlf;
        }
    }
    const QString scale = type == CounterType::Type1 ? QStringLiteral("20") : QStringLiteral("50");
    const bool php7 = php == ServerPhp::Php7;
    for (const char16_t *line : kCounting) {
        const char16_t *text = php7 && line == kBarLength ? kBarLengthPhp7 : line;
        head += QString::fromUtf16(text).replace(QStringLiteral("{SCALE}"), scale) + crlf;
        if (php7 && line == kCountBufferFields) {
            head += QString::fromUtf16(kPadFields) + crlf;
        }
    }
    return head;
}

} // namespace ScriptHead
