#include "Installer.h"

#include "CounterPages.h"
#include "Dialogs.h"
#include "FtpSession.h"
#include "PreviewFiles.h"
#include "TextFile.h"

#include <QDir>
#include <QFile>

namespace Installer {

namespace {

const QByteArray kCgiFolder = "vel_cgi";
const QByteArray kCounterFolder = "velcnt";
const QString kCounterFile = QStringLiteral("cnt.txt");
const QString kPageFile = QStringLiteral("velcnt.php");

// Enters the folder, creating it when the listing does not show it.
bool ensureRemoteFolder(InstallHost &host, FtpSession &session, const QByteArray &name)
{
    const QList<RemoteRow> rows = host.listedRows();
    const bool listed = std::any_of(
        rows.begin(), rows.end(), [&name](const RemoteRow &row) { return row.letter == u"D" && row.rawName == name; });
    if (!listed) {
        session.createDirectory(name);
    }
    if (!session.setCurrentDirectory(name).ok) {
        return false;
    }
    host.listRemoteDirectory();
    return true;
}

struct Failure
{
    QString text;
};

std::optional<Failure> uploadFailure(const FtpResult &result, const QString &file)
{
    if (result.ok) {
        return std::nullopt;
    }
    QString text = QStringLiteral("「%1」をサーバーに保存できませんでした。").arg(file);
    if (!result.message.isEmpty()) {
        text += QStringLiteral("\r\n") + result.message;
    }
    if (!result.reply.isEmpty()) {
        text += QStringLiteral("\r\nサーバーの応答：") + QString::fromLatin1(result.reply);
    }
    return Failure { text };
}

} // namespace

QString confirmationText()
{
    return QStringList {
        QStringLiteral("現在表示しているディレクトリに、Veltarunoカウンタのサーバー用データを作成します。"),
        QStringLiteral("カウンタを設置するHTMLファイルと同じディレクトリになっていない場合は、"),
        QStringLiteral("【キャンセル】を押して移動してください。"),
        QString(),
        QStringLiteral("現在のディレクトリに【vel_cgi】フォルダを作成し、必要データ（約７KB）を作成します。"),
        QStringLiteral("既に存在する場合は上書きします。(アクセス数表示は変わりません)"),
        QString(),
        QStringLiteral("処理を続けてもよろしいですか？"),
    }
        .join(QStringLiteral("\r\n"));
}

void InstallCounter(InstallHost &host, CounterSource &source, Dialogs &dialogs, const QString &workDir)
{
    QDir().mkpath(workDir);
    FtpSession *session = host.session();
    if (!session) {
        dialogs.message(QStringLiteral("サーバに接続されていません。"), QStringLiteral("作成できません"),
                        Dialogs::Icon::Exclamation);
        return;
    }
    if (dialogs.message(confirmationText(), QStringLiteral("確認メッセージ"), Dialogs::Icon::None,
                        Dialogs::Buttons::OkCancel)
        != Dialogs::Answer::Ok) {
        return;
    }

    bool entered = false;
    std::optional<Failure> failure;
    if (ensureRemoteFolder(host, *session, kCgiFolder) && ensureRemoteFolder(host, *session, kCounterFolder)) {
        entered = true;
        const QList<RemoteRow> rows = host.listedRows();
        const bool counterMissing = std::none_of(
            rows.begin(), rows.end(), [](const RemoteRow &row) { return row.rawName == kCounterFile.toLatin1(); });
        const bool overwrite = source.overwriteCounter();
        CounterSeed::WriteCounterSeed(workDir, source.counts(), overwrite);
        if (counterMissing || overwrite) {
            failure = uploadFailure(
                session->putFile(workDir + kCounterFile, kCounterFile.toLatin1(), TransferType::Ascii), kCounterFile);
            if (!failure) {
                const FtpResult chmod = session->command("site chmod 666 cnt.txt");
                if (!chmod.ok) {
                    failure = Failure { QStringLiteral("「cnt.txt」を書き込み可能（666）にできませんでした。")
                                        + (chmod.reply.isEmpty() ? QString()
                                                                 : QStringLiteral("\r\nサーバーの応答：")
                                                   + QString::fromLatin1(chmod.reply)) };
                }
            }
        }
        if (!failure) {
            const ColorSet colors = source.rereadColors();
            const QString address = source.validateMailAddress();
            const QString page = buildCounterPage(source.counterType(), PageMode::Server, colors, address);
            TextFile::writeItem(workDir + kPageFile, page);
            failure = uploadFailure(session->putFile(workDir + kPageFile, kPageFile.toLatin1(), TransferType::Ascii),
                                    kPageFile);
            if (!failure) {
                source.renderImages(colors);
                for (const QString &image : { PreviewFiles::barImageName(), PreviewFiles::logoImageName() }) {
                    failure = uploadFailure(session->putFile(workDir + image, image.toLatin1(), TransferType::Binary),
                                            image);
                    if (failure) {
                        break;
                    }
                }
            }
        }
        session->setCurrentDirectory("..");
        session->setCurrentDirectory("..");
    }

    for (const QString &file :
         { kPageFile, kCounterFile, PreviewFiles::barImageName(), PreviewFiles::logoImageName() }) {
        QFile::remove(workDir + file);
    }
    host.listRemoteDirectory();
    host.setWaitCursor(false);
    if (!entered) {
        return;
    }
    if (failure) {
        dialogs.message(failure->text, QStringLiteral("設置できません"), Dialogs::Icon::Exclamation);
        return;
    }
    dialogs.message(QStringLiteral("必要ファイルのアップロードが完了しました。\r\nCGI呼び出し用のタグを、呼び出し元のht"
                                   "mlファイルに設置し\r\n動作確認を行ってください。"),
                    QStringLiteral("設置完了"), Dialogs::Icon::Information);
}

} // namespace Installer
