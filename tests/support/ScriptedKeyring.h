#pragma once

#include "PasswordKeyring.h"

#include <QHash>
#include <QTimer>

// A keyring with no Secret Service behind it: it holds its entries in
// memory and answers every call on the next turn of the event loop, in the
// state the test gives it (a locked keyring refuses, a silent one never
// answers and the call runs into its time limit). Each call is recorded.
class ScriptedKeyring final : public PasswordKeyring
{
public:
    enum class State { Unlocked, Locked, Absent, Silent };

    State state = State::Unlocked;
    QHash<QString, QString> entries;
    QStringList calls; // "read key", "write key" or "remove key"
    // Writes are taken but not kept, as by a Secret Service without a
    // default collection; reads then find nothing.
    bool forgetsWrites = false;

protected:
    void startJob(Ticket ticket, Operation operation, const QString &key, const QString &password) override
    {
        const char *const names[] = { "read ", "write ", "remove " };
        calls << QString::fromLatin1(names[int(operation)]) + key;
        if (state == State::Silent) {
            return;
        }
        Result result;
        switch (state) {
        case State::Unlocked:
            if (operation == Operation::Write) {
                if (!forgetsWrites) {
                    entries.insert(key, password);
                }
                result.status = Status::Ok;
            } else if (operation == Operation::Remove) {
                result.status = entries.remove(key) ? Status::Ok : Status::NotFound;
            } else if (entries.contains(key)) {
                result = { Status::Ok, entries.value(key), {} };
            } else {
                result.status = Status::NotFound;
            }
            break;
        case State::Locked:
            result.status = Status::Locked;
            break;
        case State::Absent:
        case State::Silent:
            result.status = Status::Unavailable;
            break;
        }
        QTimer::singleShot(0, this, [this, ticket, result] { finish(ticket, result); });
    }
};
