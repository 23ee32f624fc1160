/*
 * Shared helpers for sessions: fixed user-facing failure texts, a check that a name is one plain
 * entry of the current folder, absolute-path arithmetic for sessions that track their own remote
 * folder, and reading a local file into upload bytes. changeFolder builds on resolve, which builds
 * on isPlainName, so a refused name never reaches the server.
 */
#include "TransferCommon.h"

#include <QFile>
#include <QUrl>

namespace TransferCommon {

QString failureText(Failure failure)
{
    switch (failure) {
    case Failure::HostNotFound:
        return QStringLiteral("サーバーが見つかりません。");
    case Failure::CannotConnect:
        return QStringLiteral("サーバーに接続できません。");
    case Failure::LoginDenied:
        return QStringLiteral("ログインできません。ユーザー名とパスワードを確認してください。");
    case Failure::NoAnswer:
        return QStringLiteral("サーバーが応答しません。");
    case Failure::FolderRefused:
        return QStringLiteral("フォルダに移動できません。");
    case Failure::FileNotFound:
        return QStringLiteral("ファイルが見つかりません。");
    case Failure::FileNotStored:
        return QStringLiteral("ファイルを保存できません。");
    case Failure::ConnectionLost:
        return QStringLiteral("サーバーとの接続が切れました。");
    }
    // Reached only for a value outside the enumerators, since every case returns; the caller then
    // gets an empty text.
    return {};
}

QString renameRefused()
{
    return QStringLiteral("サーバーが名前の変更を断りました。フォルダの書き込み権限を確かめ、それでも変わらないときは"
                          "ファイル名の変更が許されているかをサーバーの管理者（プロバイダ）に問い合わせてください。");
}

QString fileTooLarge()
{
    return QStringLiteral("ファイルが大きすぎます。");
}

QString listingTooLarge(const FtpListingLimits &limits)
{
    return QStringLiteral("フォルダの一覧が大きすぎるため、読むのをやめました（上限%1MB・%2件）。")
        .arg(limits.maxBytes / (1024 * 1024))
        .arg(limits.maxEntries);
}

bool isPlainName(const QByteArray &name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0')
        && !name.contains('\r') && !name.contains('\n');
}

QByteArray resolve(const QByteArray &cwd, const QByteArray &name)
{
    // cwd is taken as absolute, with no trailing slash except at the root. From /a/b the last
    // slash is at 2, giving /a; from /www it is at 0, giving /; the root has no parent, so the
    // result is empty.
    if (name == "..") {
        if (cwd == "/") {
            return {};
        }
        const qsizetype slash = cwd.lastIndexOf('/');
        return slash <= 0 ? QByteArray("/") : cwd.left(slash);
    }
    if (!isPlainName(name)) {
        return {};
    }
    // Avoids a double slash at the root: / and www give /www, while /www and x give /www/x.
    return (cwd == "/" ? QByteArray("/") : cwd + '/') + name;
}

FtpResult changeFolder(QByteArray &cwd, const QByteArray &name, bool aborted,
                       const std::function<FtpResult(const QByteArray &target)> &enter)
{
    const QByteArray target = resolve(cwd, name);
    if (target.isEmpty()) {
        return FtpResult::failure(failureText(Failure::FolderRefused));
    }
    // The target is resolved first, so even when aborted a .. above the root is still refused.
    if (aborted && name == "..") {
        cwd = target;
        return FtpResult::success();
    }
    FtpResult entered = enter(target);
    if (entered.ok) {
        // cwd moves only once enter has succeeded; on failure it stays where it was.
        cwd = target;
    }
    return entered;
}

FtpResult uploadBytes(const QString &localPath, const QByteArray &remoteName, TransferType type, QByteArray &data)
{
    if (!isPlainName(remoteName)) {
        return FtpResult::failure(failureText(Failure::FileNotStored));
    }
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly)) {
        return FtpResult::failure(QStringLiteral("「%1」を読めません。").arg(localPath));
    }
    data = file.readAll();
    if (type == TransferType::Ascii) {
        // Only CR LF pairs become LF and lone CRs stay, so a\r\nb\r\n becomes a\nb\n.
        data.replace("\r\n", "\n");
    }
    return FtpResult::success();
}

QByteArray asciiHost(const QString &host)
{
    const QByteArray ace = QUrl::toAce(host);
    // QUrl::toAce gives empty bytes for a name it cannot convert, and the UTF-8 form is then used
    // as it is.
    return ace.isEmpty() ? host.toUtf8() : ace;
}

} // namespace TransferCommon
