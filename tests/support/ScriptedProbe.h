#pragma once

#include "LengthProbe.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <stdexcept>

namespace counttest {

// How one file answers: "not yet" (0) for the first `pollsUntilKnown` reads, then `length`
// (-1: no length, 0: never an answer); what the probe tells besides, once it has answered:
// `reason` and `estimated`. With `failOnHandOver` the hand-over itself throws.
struct Answer
{
    Answer(double l = -1, int polls = 2, bool fail = false, const char* why = "",
           bool estimate = false)
        : length(l), pollsUntilKnown(polls), failOnHandOver(fail), reason(QString::fromUtf8(why)),
          estimated(estimate)
    {
    }

    double length;
    int pollsUntilKnown;
    bool failOnHandOver;
    QString reason;
    bool estimated;
};

// A length probe that answers each path as `answers` says; a path not in it has no length.
class ScriptedProbe : public klw::LengthProbe, public klw::LengthDetails
{
public:
    std::map<QByteArray, Answer> answers;
    QList<QByteArray> handedOver;
    // Called at each hand-over with the number of hand-overs so far, before a failure is thrown.
    std::function<void(int)> onHandOver;

    void makeReady() override {}
    void handOver(const QByteArray& path) override
    {
        handedOver << path;
        const auto known = answers.find(path);
        m_current = known != answers.end() ? known->second : Answer();
        m_reads = 0;
        if (onHandOver)
            onHandOver(int(handedOver.size()));
        if (m_current.failOnHandOver)
            throw std::runtime_error("Das Gerät ist nicht bereit");
    }
    double selectionEnd() override
    {
        return m_reads++ < m_current.pollsUntilKnown ? 0.0 : m_current.length;
    }
    QString lastReason() const override { return answered() ? m_current.reason : QString(); }
    bool lastEstimated() const override { return answered() && m_current.estimated; }

private:
    bool answered() const { return m_reads > m_current.pollsUntilKnown; }

    Answer m_current;
    int m_reads = 0;
};

} // namespace counttest
