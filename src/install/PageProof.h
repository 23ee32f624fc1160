#pragma once

#include "PageCheck.h"

#include <QByteArray>
#include <QString>
#include <atomic>

// Proves that a page of the site shows the counter: fetches the page at its
// web address as a visitor's browser would, finds the counter's frame in
// what the server sends, fetches the address the frame points at and reads
// it as PageCheck reads the counter page. The call blocks; it is meant for
// a worker thread. Fetching the counter counts one view.
namespace PageProof {

enum class Outcome {
    Shows, // the page frames the counter, and the counter works
    InvalidAddress, // no usable site address: message says why
    PageNoAnswer, // the page did not answer: pageReason
    PageStatus, // the page answered other than 200 (404: not at that address)
    TagMissing, // what the server sends has no counter frame
    CounterFailed, // the frame's address does not give a working counter: counter says how
    Cancelled,
};

struct Result
{
    Outcome outcome = Outcome::InvalidAddress;
    QString message; // InvalidAddress: why, fit for the user
    QString pageUrl; // the page's address
    QString pageFinalUrl; // after redirects
    int pageStatus = 0;
    PageCheck::NoAnswerReason pageReason = PageCheck::NoAnswerReason::None;
    QString pageTransportError;
    int timeoutMs = 0;
    QString src; // the frame's src as the page writes it
    QString baseHref; // the page's <base href>, when it has one
    QString counterUrl; // the frame's src resolved against the page (and its base)
    QString expectedCounterUrl; // where the counter was installed
    PageCheck::Result counter; // the frame's address, fetched and read

    bool shows() const { return outcome == Outcome::Shows; }
    // The frame points somewhere else than the counter that was installed.
    bool elsewhere() const
    {
        return !counterUrl.isEmpty() && !expectedCounterUrl.isEmpty() && counterUrl != expectedCounterUrl;
    }
};

// The page's web address: the site address (the install folder's) and the
// page's path below it; empty, with the reason in *problem, when the site
// address is not usable.
QString pageAddress(const QString &siteAddress, const QByteArray &pagePath, QString *problem = nullptr);

// What the page and the frame's address sent back, read. The counter's
// answer is read only when the page frames a counter; pageUrl is where the
// page was fetched (after redirects), siteAddress where the counter was
// installed (may be empty).
Result classifyAnswers(const QString &pageUrl, const PageCheck::Answer &page, const PageCheck::Answer &counter,
                       const QString &siteAddress = {});

// Fetches the page and, when it frames the counter, the frame's address.
Result provePage(const QString &siteAddress, const QByteArray &pagePath, const PageCheck::Options &options = {},
                 const std::atomic<bool> *cancel = nullptr);

struct Report
{
    bool warning = false;
    QString text; // lines joined by "\n"
};
Report reportFor(const Result &result);

} // namespace PageProof
