#pragma once

#include <QString>

struct ClearTextRisk;
struct PeerIdentity;

// The words of the questions a connection asks before it trusts what the
// server showed or goes on without encryption; the page asks them and acts
// on the answer.
namespace TrustQuestion {

struct Question
{
    QString text;
    QString title;
    // Exclamation icon with キャンセル as the default; otherwise no icon and OK.
    bool warning = false;
    // The tick box that keeps the answer for the server; empty when the
    // question has none.
    QString keepBox;
};

// Whether to trust a certificate or SSH host key nothing vouches for yet.
Question forPeer(const PeerIdentity &peer);
// Whether to go on without encryption.
Question forClearText(const ClearTextRisk &risk);

} // namespace TrustQuestion
