/*
 * Gives screen readers their own account of the window's controls through a Qt accessibility
 * factory keyed on class name. It covers the main window, the clickable logo, the preview, the
 * separating lines and plain labels. For any other class the factory returns nullptr, so Qt's own
 * choice stands. Qt offers the object's most-derived class name first and then each base class
 * name, so a QLabel subclass with no entry of its own still gets the label interface. install
 * registers the factory once per process. Separator and PreviewPicture add no behaviour; they
 * exist so that their class names reach the factory.
 */
#include "Accessibility.h"

#include "Widgets.h"

#include <QAccessibleWidget>
#include <QLabel>
#include <QTextDocumentFragment>

namespace {

// A label says its own text and nothing else: an empty one has no name.
class LabelAccessible final : public QAccessibleWidget
{
public:
    explicit LabelAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }

    // The name is the label's explicit accessible name if set. Otherwise it is the label's text as
    // plain words: rich text is stripped through QTextDocumentFragment, line breaks become spaces
    // and every '&' is dropped. For example, "&Save\r\nnow" gives "Save now". An empty label
    // yields an empty name rather than its group's caption.
    QString text(QAccessible::Text kind) const override
    {
        const auto *label = static_cast<const QLabel *>(widget());
        switch (kind) {
        case QAccessible::Name: {
            if (!label->accessibleName().isEmpty()) {
                return label->accessibleName();
            }
            QString text = label->text();
            // AutoText follows the same Qt::mightBeRichText guess that QLabel uses to decide
            // whether to render the text as HTML.
            if (label->textFormat() == Qt::RichText
                || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text))) {
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            }
            // CRLF is replaced before lone LF so that a CRLF pair becomes a single space, not two.
            return text.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(u'\n', u' ').remove(u'&');
        }
        case QAccessible::Description:
            return label->accessibleDescription();
        default:
            return QAccessibleWidget::text(kind);
        }
    }

    QList<std::pair<QAccessibleInterface *, QAccessible::Relation>>
    relations(QAccessible::Relation match) const override
    {
        QList<std::pair<QAccessibleInterface *, QAccessible::Relation>> found = QAccessibleWidget::relations(match);
        const auto *label = static_cast<const QLabel *>(widget());
        // When Labelled relations are asked for and a buddy is set (CountPage sets one for each
        // count caption), the buddy's interface is appended to whatever the base class found.
        if ((match & QAccessible::Labelled) && label->buddy()) {
            found.append({ QAccessible::queryAccessibleInterface(label->buddy()), QAccessible::Labelled });
        }
        return found;
    }
};

// A line between groups of controls.
class SeparatorAccessible final : public QAccessibleWidget
{
public:
    explicit SeparatorAccessible(QWidget *line)
        : QAccessibleWidget(line, QAccessible::Separator)
    {
    }
    // Every text kind, name included, is empty.
    QString text(QAccessible::Text) const override { return {}; }
};

// The logo: a link to the maker's home page that Enter, Space or a screen
// reader's action opens.
class LinkAccessible final : public QAccessibleWidget
{
public:
    explicit LinkAccessible(ClickableLabel *link)
        : QAccessibleWidget(link, QAccessible::Link)
    {
        // Lists the widget's clicked() signal as the one through which it acts on others.
        addControllingSignal(QStringLiteral("clicked()"));
    }
    QString text(QAccessible::Text kind) const override
    {
        return kind == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(kind);
    }
    // Press is the only action offered. doAction emits clicked() just as a mouse click would, and
    // it ignores any other action name.
    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action == pressAction()) {
            Q_EMIT static_cast<ClickableLabel *>(widget())->clicked();
        }
    }
};

// The preview: a picture of the counter with words for it, not the browser's
// view and document inside it; it never holds the focus.
class PreviewAccessible final : public QAccessibleWidget
{
public:
    explicit PreviewAccessible(QWidget *view)
        : QAccessibleWidget(view, QAccessible::Graphic)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return widget()->accessibleName();
        case QAccessible::Description:
            return widget()->accessibleDescription();
        default:
            return {};
        }
    }
    // The focus flags are cleared whatever the widget itself reports, so the preview is never
    // announced as focusable.
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.focusable = false;
        state.focused = false;
        return state;
    }
    // Reporting no children, and nothing at any point or under focus, hides everything embedded
    // inside the preview.
    int childCount() const override { return 0; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *focusChild() const override { return nullptr; }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    // The main window is a plain widget, which Qt would call a filler.
    if (className == u"MainWindow") {
        // Each static_cast rests on the class-name test above it.
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::Window);
    }
    if (className == u"ClickableLabel") {
        return new LinkAccessible(static_cast<ClickableLabel *>(object));
    }
    if (className == u"PreviewPicture") {
        return new PreviewAccessible(static_cast<QWidget *>(object));
    }
    if (className == u"Separator") {
        return new SeparatorAccessible(static_cast<QWidget *>(object));
    }
    if (className == u"QLabel") {
        return new LabelAccessible(static_cast<QLabel *>(object));
    }
    return nullptr;
}

} // namespace

namespace Accessibility {

void install()
{
    // A function-local static is initialised only once, so later calls to install do not register
    // the factory again; Q_UNUSED only silences the unused-variable warning.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace Accessibility

Separator::Separator(QWidget *parent)
    : QFrame(parent)
{
    // A sunken horizontal line; its class name is what makes the factory treat it as a separator.
    setFrameShape(QFrame::HLine);
    setFrameShadow(QFrame::Sunken);
}

PreviewPicture::PreviewPicture(QWidget *parent)
    : QWidget(parent)
{
}
