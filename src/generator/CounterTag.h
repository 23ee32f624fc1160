#pragma once

#include "CounterTypes.h"

#include <QString>

namespace CounterTag {

struct FrameSize
{
    QString width;
    QString height;
};

FrameSize frameSize(CounterType type);

// The five lines the user pastes into the site's page; no CR LF at the end.
QString buildCounterTag(const FrameSize &size);
// The three lines of the preview's host page, each with CR LF.
QString buildPreviewHost(const FrameSize &size);

} // namespace CounterTag
