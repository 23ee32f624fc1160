#pragma once

#include <QFrame>

// What a screen reader is told about the window's own kinds of control,
// where Qt's defaults say the wrong thing: a control in a group box without
// a name of its own would take the group's caption, so a line or an empty
// label inside a page was read as the page's name.
namespace Accessibility {

// Once, before the window's controls are first asked about.
void install();

} // namespace Accessibility

// A separating line: a separator to a screen reader, with no name.
class Separator final : public QFrame
{
    Q_OBJECT

public:
    explicit Separator(QWidget *parent);
};

// The place of the preview: a picture of the counter to a screen reader,
// with words for it as its description, in place of the browser inside it.
class PreviewPicture final : public QWidget
{
    Q_OBJECT

public:
    explicit PreviewPicture(QWidget *parent);
};
