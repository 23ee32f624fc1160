#include "AppPaths.h"
#include "CurlFtp.h"
#include "MainWindow.h"
#include "QtDialogs.h"
#include "SettingsDocument.h"

#include <QApplication>
#include <QByteArrayList>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char usageEnglish[] = "Usage: velcounter [--tryout | --help | --version]\n"
                            "Designs a web access counter and installs it on your web space over FTP.\n"
                            "\n"
                            "  --tryout   start together with a try-out web space on this machine\n"
                            "             (FTP and PHP on loopback ports, stopped when the program closes)\n"
                            "  --help     show this help and exit\n"
                            "  --version  show the version and exit\n";

const char usageJapanese[] = "使い方: velcounter [--tryout | --help | --version]\n"
                             "アクセスカウンターを作り、FTPでお使いのWebスペースに設置します。\n"
                             "\n"
                             "  --tryout   このパソコンの中だけで動くお試しサイトと一緒に起動します\n"
                             "             （FTPとPHPをループバックのポートで動かし、プログラムを閉じると止めます）\n"
                             "  --help     この説明を表示して終了します\n"
                             "  --version  バージョンを表示して終了します\n";

// The language of messages as the C library would choose it: LANGUAGE's
// first entry, then LC_ALL, LC_MESSAGES and LANG. LANGUAGE counts only where
// a locale is set at all, as in gettext.
bool japaneseMessages()
{
    const auto value = [](const char *name) { return qgetenv(name).toStdString(); };
    std::string locale = value("LC_ALL");
    if (locale.empty()) {
        locale = value("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = value("LANG");
    }
    if (locale.empty() || locale == "C" || locale == "POSIX") {
        return false;
    }
    if (const std::string language = value("LANGUAGE"); !language.empty()) {
        locale = language.substr(0, language.find(':'));
    }
    return locale.rfind("ja", 0) == 0;
}

const char *usage()
{
    return japaneseMessages() ? usageJapanese : usageEnglish;
}

enum class StartMode { Window, Tryout, Help, Version, Refused };

StartMode modeOfOption(const char *option)
{
    if (std::strcmp(option, "--tryout") == 0) {
        return StartMode::Tryout;
    }
    if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
        return StartMode::Help;
    }
    if (std::strcmp(option, "--version") == 0) {
        return StartMode::Version;
    }
    return StartMode::Refused;
}

// One option at most. Qt's own options are refused as well: a typo must not
// pass silently.
StartMode startModeFor(int argc, char *argv[])
{
    if (argc <= 1) {
        return StartMode::Window;
    }
    return argc == 2 ? modeOfOption(argv[1]) : StartMode::Refused;
}

// The first argument that makes the command line wrong.
const char *refusedArgument(int argc, char *argv[])
{
    return argc > 2 && modeOfOption(argv[1]) != StartMode::Refused ? argv[2] : argv[1];
}

// The installed script lies in ../share/velcounter beside bin/; a build-tree
// program uses the one the build put in share/velcounter.
QString tryoutScript(const QString &executable)
{
    const QString installed = QFileInfo(executable).absolutePath() + QStringLiteral("/../share/velcounter/tryout.py");
    if (QFileInfo::exists(installed)) {
        return QFileInfo(installed).canonicalFilePath();
    }
    const QString built = QStringLiteral(VEL_BINARY_DIR "/share/velcounter/tryout.py");
    return QFileInfo::exists(built) ? built : QString();
}

// Hands this process over to the try-out script, which starts the servers,
// runs this program again without options and stops the servers when it
// closes. Returns only when the script cannot be run.
void execTryout()
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString script = tryoutScript(executable);
    const char python[] = "/usr/bin/python3";
    if (!script.isEmpty() && ::access(python, X_OK) == 0) {
        const QByteArray scriptPath = QFile::encodeName(script);
        const QByteArray programPath = QFile::encodeName(executable);
        const char *arguments[] = { python, scriptPath.constData(), "--program", programPath.constData(), nullptr };
        ::execv(python, const_cast<char *const *>(arguments));
    }
    std::fputs("velcounter: お試しサイトを起動できません。python3パッケージをインストールしてください"
               "（sudo apt install python3 php-cli python3-pyftpdlib）。プログラムだけを起動します。\n"
               "velcounter: cannot start the try-out web space; install the python3 package "
               "(sudo apt install python3 php-cli python3-pyftpdlib). Starting the program alone.\n",
               stderr);
}

int g_signalPipe[2] = { -1, -1 };

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP close the window, so the settings are saved
// when the desktop session ends. The handlers are in place
// from the start; a signal that comes early waits in the pipe for the window.
void catchTerminationSignals()
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0) {
        return;
    }
    struct sigaction action
    {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : { SIGTERM, SIGINT, SIGHUP }) {
        ::sigaction(signal, &action, nullptr);
    }
}

// A signal or the end of the desktop session closes quietly: every setting
// saved at once, the keyring given a few seconds, no question asked; then
// the program ends, also when a box of its own is open.
void closeOnTerminationSignals(MainWindow &window)
{
    QObject::connect(&window, &MainWindow::closedQuietly, &window, [] { QCoreApplication::exit(0); });
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, [&window] { window.closeQuietly(); });
    if (g_signalPipe[0] < 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char byte = 0;
        [[maybe_unused]] const auto got = ::read(g_signalPipe[0], &byte, 1);
        window.closeQuietly();
    });
}

bool haveDisplay()
{
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Centred, with the title bar on the screen even where the window is as
// tall as the screen.
void centreOnScreen(QWidget &window)
{
    if (const QScreen *screen = window.screen()) {
        const QRect available = screen->availableGeometry();
        QPoint place = available.center() - window.frameGeometry().center() + window.pos();
        place.setX(std::max(place.x(), available.left()));
        place.setY(std::max(place.y(), available.top()));
        window.move(place);
    }
}

// What tryout.py hands over when it runs the program next to its servers.
struct TryoutSpace
{
    QString ftpHost;
    QString user;
    QString password;
    QString site;
    QString settingsFolder; // the try-out's own settings, apart from the user's
    QString missingPackages; // set instead of the others when the servers could not start
};

std::optional<TryoutSpace> tryoutSpace()
{
    const auto value = [](const char *name) { return qEnvironmentVariable(name); };
    TryoutSpace space { value("VELCOUNTER_TRYOUT_FTP_HOST"), value("VELCOUNTER_TRYOUT_USER"),
                        value("VELCOUNTER_TRYOUT_PASSWORD"), value("VELCOUNTER_TRYOUT_SITE"),
                        value("VELCOUNTER_TRYOUT_SETTINGS"), value("VELCOUNTER_TRYOUT_MISSING") };
    // Not passed on to anything the program starts.
    for (const char *name : { "VELCOUNTER_TRYOUT_FTP_HOST", "VELCOUNTER_TRYOUT_USER", "VELCOUNTER_TRYOUT_PASSWORD",
                              "VELCOUNTER_TRYOUT_SITE", "VELCOUNTER_TRYOUT_SETTINGS", "VELCOUNTER_TRYOUT_MISSING" }) {
        qunsetenv(name);
    }
    if (space.missingPackages.isEmpty() && (space.ftpHost.isEmpty() || space.settingsFolder.isEmpty())) {
        return std::nullopt;
    }
    return space;
}

// The try-out's login goes into page 3, ready for 接続; its site address
// into 詳細設定, ready for 動作確認. Its throw-away password stays in its own
// settings file, out of the user's keyring.
void fillInTryout(MainWindow &window, const TryoutSpace &space)
{
    CounterSettings settings = window.document().settings();
    settings.server.passwordStore = PasswordStore::SettingsFile;
    settings.connectInfo = { space.ftpHost, space.user, space.password };
    settings.server.siteAddress = space.site;
    // The try-out's FTP server runs on this machine and offers no TLS: its
    // own settings say plain FTP, so that connecting asks nothing.
    settings.server.security = FtpSecurity::PlainFtp;
    window.document().apply(settings);
    window.showPage(MainWindow::Page::Server);
    window.setWindowTitle(window.windowTitle() + QStringLiteral("（お試しサイト）"));
}

void tellMissingPackages(Dialogs &dialogs, const QString &packages)
{
    dialogs.message(QStringLiteral("お試しサイトに必要なパッケージがないため、プログラムだけを起動しました。\r\n"
                                   "インストールするには: sudo apt install %1\r\n\r\n"
                                   "The try-out web space needs packages that are not installed, so the program "
                                   "started alone.\r\nTo install them: sudo apt install %1")
                        .arg(packages),
                    QStringLiteral("お試しサイト"), Dialogs::Icon::Exclamation);
}

} // namespace

int main(int argc, char *argv[])
{
    const StartMode mode = startModeFor(argc, argv);
    switch (mode) {
    case StartMode::Help:
        std::fputs(usage(), stdout);
        return 0;
    case StartMode::Version:
        std::fputs("velcounter " VEL_VERSION "\n", stdout);
        return 0;
    case StartMode::Refused:
        std::fprintf(stderr,
                     japaneseMessages() ? "velcounter: 知らないオプションか引数です：'%s'\n%s"
                                        : "velcounter: unknown option or argument '%s'\n%s",
                     refusedArgument(argc, argv), usage());
        return 2;
    case StartMode::Window:
    case StartMode::Tryout:
        break;
    }
    if (!haveDisplay()) {
        std::fputs(
            japaneseMessages()
                ? "velcounter: "
                  "画面（ディスプレイ）が見つかりません。デスクトップから起動するか、xvfb-runの下で起動してください。\n"
                : "velcounter: no display found; start it from a desktop session or under xvfb-run.\n",
            stderr);
        return 1;
    }
    if (mode == StartMode::Tryout) {
        execTryout();
    }
    catchTerminationSignals();
    // Chromium refuses to run as root inside its sandbox.
    if (::geteuid() == 0) {
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--no-sandbox")) {
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags + " --no-sandbox");
        }
    }
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--disable-gpu")) {
        flags += " --disable-gpu";
    }
    // The preview is told to a screen reader in words; the browser's own
    // tree of its page would only be an empty document.
    if (!flags.contains("--disable-renderer-accessibility")) {
        flags += " --disable-renderer-accessibility";
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    MainWindow::prepareBrowser();
    // The browser engine reports its graphics set-up on every start.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("velcounter"));
    QApplication::setOrganizationName(QStringLiteral("velcounter"));
    QtDialogs::loadQtTranslations();

    const std::optional<TryoutSpace> tryout = tryoutSpace();
    const bool ownTryoutSettings = tryout && !tryout->settingsFolder.isEmpty();
    if (ownTryoutSettings) {
        QDir().mkpath(tryout->settingsFolder);
    }
    const AppPaths paths = ownTryoutSettings
        ? AppPaths::forFolder(tryout->settingsFolder)
        : AppPaths::forExecutable(QApplication::applicationDirPath(),
                                  QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));

    // One instance per folder of settings. The lock names the holder's process,
    // so a lock left behind by a crash does not block the next start.
    QLockFile lock(paths.appDir + QStringLiteral("velcounter.lock"));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(0)) {
        return 0;
    }

    QtDialogs dialogs;
    CurlFtpConnector ftp;
    MainWindow window(paths, dialogs, ftp);
    dialogs.setParent(&window);
    window.startUp();
    if (ownTryoutSettings) {
        fillInTryout(window, *tryout);
    }
    closeOnTerminationSignals(window);
    centreOnScreen(window);
    window.show();
    window.activateWindow();
    if (tryout && !tryout->missingPackages.isEmpty()) {
        QTimer::singleShot(0, &window,
                           [&dialogs, packages = tryout->missingPackages] { tellMissingPackages(dialogs, packages); });
    }
    return QApplication::exec();
}
