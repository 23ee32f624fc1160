/*
 * Produces the iframe markup that embeds the counter page: a frame size for each layout, the tag
 * the user pastes, which points at the server script, and the host page for the local preview,
 * which points at the preview counter page.
 */
#include "CounterTag.h"

namespace CounterTag {

namespace {

QString iframe(const QString &source, const FrameSize &size)
{
    return QStringLiteral(
               R"(<IFRAME src="%1" width="%2" height="%3" frameborder="0" scrolling="NO" marginwidth="0" marginheight="0"></IFRAME>)")
        .arg(source, size.width, size.height);
}

} // namespace

FrameSize frameSize(CounterType type)
{
    if (type == CounterType::Type1) {
        // The sizes match the outer table of each layout's page: 287 by 64 for Type 1, 177 by 83
        // otherwise.
        return { QStringLiteral("287"), QStringLiteral("64") };
    }
    return { QStringLiteral("177"), QStringLiteral("83") };
}

QString buildCounterTag(const FrameSize &size)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("<!--Veltarunoカウンター-->") + crlf
        + iframe(QStringLiteral("vel_cgi/velcnt/velcnt.php"), size) + crlf + QStringLiteral("<!--カウンター-->") + crlf
        + QStringLiteral("<!--表示されない時は一旦ブラウザを閉じて再度ひらいてみてください。") + crlf
        + QStringLiteral("   velcnt.php　のパスが間違っていないか確認してください。-->");
}

QString buildPreviewHost(const FrameSize &size)
{
    const QString crlf = QStringLiteral("\r\n");
    return QStringLiteral("<html><head></head><body><!--Veltarunoカウンター-->") + crlf
        + iframe(QStringLiteral("prev2.html"), size) + crlf + QStringLiteral("<!--カウンター--></body></html>") + crlf;
}

} // namespace CounterTag
