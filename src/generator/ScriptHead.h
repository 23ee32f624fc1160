#pragma once

#include "CounterTypes.h"

#include <QString>

namespace ScriptHead {

// The host-name pattern of a visitor who gets the notification mail.
QString visitorPattern();

// The counting script that opens a server page, every line ending in CR LF.
// With a mail address it first mails the owner about matching visitors.
QString buildScriptHead(CounterType type, const QString &mailAddress);

} // namespace ScriptHead
