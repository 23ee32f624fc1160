/*
 * Builds the wording, title, warning flag and keep-answer tick box for the two questions a
 * connection asks: whether to trust a certificate or SSH host key that is new or has changed, and
 * whether to go on without encryption. Each function puts its text together from fixed lines, CRLF
 * line breaks and fields of the struct it is given, and the caller uses the warning flag to pick
 * the icon and default button. Neither function keeps any state.
 */
#include "TrustQuestion.h"

#include "FtpSession.h"

namespace TrustQuestion {

Question forPeer(const PeerIdentity &peer)
{
    // Two flags steer every choice below: certificate picks certificate or host-key wording, and
    // changed picks the warning text, the warning title and the warning flag.
    const bool certificate = peer.kind == PeerIdentity::Kind::Certificate;
    const bool changed = peer.status == PeerIdentity::Status::Changed;
    QString text;
    if (changed) {
        text = certificate ? QStringLiteral("警告：このサーバーの証明書が、以前に信頼したものから変わっています。\r\n")
                           : QStringLiteral("警告：このサーバーの鍵が、以前に信頼したものから変わっています。\r\n");
        text += QStringLiteral("別のサーバーがなりすましている（通信が盗まれている）おそれがあります。"
                               "サーバーの会社から変更の知らせがないかぎり、接続しないでください。\r\n\r\n");
    } else if (certificate) {
        text = QStringLiteral("このサーバーの証明書は、信頼できる認証局に確認されていません。\r\n");
    } else {
        text = QStringLiteral("このサーバーに初めて接続します。サーバーの鍵を確かめてください。\r\n");
    }
    // Bare line feeds in the problem text become CRLF, so the whole message uses one kind of line
    // break. An SSH key's problem text is never shown, even when it is set.
    if (certificate && !peer.problem.isEmpty()) {
        text += QString(peer.problem).replace(u'\n', QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    }
    text += QStringLiteral("\r\nホスト：%1\r\n").arg(peer.hostKey);
    if (certificate) {
        // The multi-argument arg fills %1 to %4 in order, so the subject, issuer and the two
        // validity dates must stay in this order.
        text += QStringLiteral("発行先：%1\r\n発行者：%2\r\n有効期間：%3～%4\r\n")
                    .arg(peer.subject, peer.issuer, peer.validFrom, peer.validTo);
    } else {
        text += QStringLiteral("鍵の種類：%1\r\n").arg(peer.keyType);
    }
    text += QStringLiteral("SHA-256フィンガープリント：\r\n%1\r\n\r\n").arg(peer.fingerprint);
    text += changed ? QStringLiteral("それでも新しいものを信頼して接続しますか？（ふつうはキャンセルです）")
                    : QStringLiteral("信頼してこのサーバーに接続しますか？（OKで信頼して記録します）");
    const QString title = changed
        ? (certificate ? QStringLiteral("警告：証明書が変わりました")
                       : QStringLiteral("警告：サーバーの鍵が変わりました"))
        : (certificate ? QStringLiteral("証明書の確認") : QStringLiteral("サーバーの鍵の確認"));
    // The warning flag is simply changed: a new identity is asked with no icon and OK as the
    // default, a changed one as a warning with Cancel. forPeer never offers a keep box.
    return { text, title, changed, {} };
}

Question forClearText(const ClearTextRisk &risk)
{
    QString text;
    QString title = QStringLiteral("暗号化なしの接続");
    switch (risk.kind) {
    case ClearTextRisk::Kind::NoTls:
        text = QStringLiteral("このサーバーは暗号化（FTPS）に対応していません。\r\n"
                              "このまま接続すると、パスワードとファイルが暗号化されずに送られ、"
                              "途中で読まれたり書き換えられたりするおそれがあります。\r\n");
        break;
    case ClearTextRisk::Kind::TlsLost:
        title = QStringLiteral("警告：暗号化できなくなりました");
        text = QStringLiteral("警告：以前は暗号化（FTPS）で接続したこのサーバーが、今回は暗号化を断りました。\r\n"
                              "別のサーバーがなりすましている（通信が盗まれている）おそれがあります。"
                              "サーバーの会社から変更の知らせがないかぎり、接続しないでください。\r\n");
        break;
    case ClearTextRisk::Kind::DataInTheClear:
        text = QStringLiteral(
            "このサーバーはデータの暗号化（PROT P）を断りました。\r\n"
            "パスワードは暗号化して送りましたが、このまま続けると一覧とファイルが暗号化されずに送られ、"
            "途中で読まれたり書き換えられたりするおそれがあります。\r\n");
        break;
    }
    text += QStringLiteral("\r\nホスト：%1\r\n\r\n").arg(risk.hostKey);
    text += QStringLiteral("それでも暗号化なしで接続しますか？（ふつうはキャンセルです）");
    // Like a changed certificate, a lost encryption is asked each time.
    const QString keepBox
        = risk.kind == ClearTextRisk::Kind::TlsLost ? QString() : QStringLiteral("このサーバーでは今後確認しない");
    // Every clear-text question is a warning. Only TlsLost has an empty keep box, so that answer
    // cannot be kept for the server.
    return { text, title, true, keepBox };
}

} // namespace TrustQuestion
